#include "download/exchange_run.h"

#include "download/console_reporter.h"
#include "download/host_exchange.h"

#include <unistd.h>

namespace {

// Hands everything the exchange tells on to the console's reporter, and keeps the stage it began
// last: a stop unwinds the exchange, and this is then the account of how far the board got.
class StageRecord final : public ExchangeObserver {
public:
    explicit StageRecord(ExchangeObserver& inner) : inner_(inner) {}
    std::optional<ExchangeStage> reached() const { return reached_; }

    void stage_started(ExchangeStage stage) override {
        reached_ = stage;
        inner_.stage_started(stage);
    }
    void stage_progress(ExchangeStage stage, int64_t done, int64_t total) override {
        inner_.stage_progress(stage, done, total);
    }
    void stage_ended(ExchangeStage stage, StageEnd end) override { inner_.stage_ended(stage, end); }
    void wait_unanswered() override { inner_.wait_unanswered(); }
    void wait_lasted(std::chrono::seconds lasted) override { inner_.wait_lasted(lasted); }
    void wait_ended() override { inner_.wait_ended(); }

private:
    ExchangeObserver& inner_;
    std::optional<ExchangeStage> reached_;
};

} // namespace

bool prepare_port(PortSession& ports, uint16_t base, const ConsoleStreams& out) {
    if (auto error = ports.give_up_privileges(base)) {
        report_line(out, "Cannot give up set-user-ID privileges: " + *error);
        return false;
    }
    if (auto error = ports.prepare()) {
        report_line(out, *error);
        return false;
    }
    return true;
}

std::optional<RunEnd> run_exchange(PortSession& ports, const DownloadRequest& request,
                                   CheckedImage& image,
                                   std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                                   const ConsoleStreams& out) {
    const Result<PortIo*> io = ports.open();
    if (!io) {
        report_line(out, io.reason());
        return std::nullopt;
    }
    const DownloadOptions& options = request.options;
    ImageStamp stamp;
    if (options.stamp) {
        stamp.image_stamp = *options.stamp;
    }
    ConsoleReporter reporter(
        out.console, out.report,
        {.console = isatty(fileno(out.console)) != 0, .report = isatty(fileno(out.report)) != 0});
    StageRecord record(reporter);
    WaitWatch watch(ports.clock(), record, options.timeout);
    const DownloadContext context{boot_program, options.stamp ? &stamp : nullptr, record, watch};
    const auto baud = static_cast<uint32_t>(request.baud.baud_rate);
    RunEnd end;
    end.outcome = ports.run(
        [&] {
            return download_image({**io, request.base}, request.baud.divisor,
                                  request.baud.baud_code, image.length, image.file.get(), context);
        },
        [&](const DownloadOutcome& outcome) { return outcome_line(outcome, image.length, baud); });
    image.file.reset();
    end.signal = ports.stopped_by_signal();
    end.board_stopped = ports.board_stopped();
    end.reached = record.reached();
    return end;
}
