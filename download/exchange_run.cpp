/*
 * Prepares the port, then gathers what the exchange needs and runs it inside the port session.
 * Whatever can fail without the board comes first: the image is loaded and the read-back's file
 * opened before the port is. The observers form a chain in which the wait watch and the exchange
 * tell StageRecord, which passes everything on to the console reporter. The exchange's result, the
 * stop signal and the furthest stage are then collected into a RunEnd.
 */
#include "download/exchange_run.h"

#include "stage/stage_code.h"

#include "download/console_reporter.h"
#include "download/flash_tasks.h"
#include "download/host_exchange.h"
#include "hostio/output_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Hands everything the exchange tells on to the console's reporter, and keeps the stage it began
// last: a stop unwinds the exchange, and this is then the account of how far the board got.
class StageRecord final : public ExchangeObserver {
public:
    explicit StageRecord(ExchangeObserver& inner) : inner_(inner) {}
    std::optional<ExchangeStage> reached() const { return reached_; }

    // The furthest stage: a task compares the FLASH again after it programmed it.
    void stage_started(ExchangeStage stage) override {
        // The comparison relies on the enumerators standing in the order of the exchange. A
        // compare that follows blocks leaves blocks recorded; value_or lets the first stage count
        // as it is.
        reached_ = std::max(reached_.value_or(stage), stage);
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
    // Held by reference, so the inner observer must outlive this record.
    ExchangeObserver& inner_;
    std::optional<ExchangeStage> reached_;
};

// The image as a download writes it: the file's bytes padded with zeros to whole blocks, stamped
// when the options ask for it; the reason when the file could not be read.
Result<std::vector<uint8_t>> whole_image(CheckedImage& image, ImageStamp* stamp) {
    // The extra BLOCK_BUFFER_LENGTH bytes let the stamping loop copy a full buffer from any offset
    // below `got` without running past the end.
    std::vector<uint8_t> bytes(static_cast<size_t>(image.length) + BLOCK_BUFFER_LENGTH);
    const size_t got =
        std::fread(bytes.data(), 1, static_cast<size_t>(image.length), image.file.get());
    if (std::ferror(image.file.get())) {
        // Zeros in place of unreadable bytes would be compared or programmed as the image.
        return Failure{std::string("The image file could not be read: ") + std::strerror(errno) +
                       "."};
    }
    // A file that ended early without a read error is filled up with zeros from `got` on.
    std::fill(bytes.begin() + static_cast<long>(got), bytes.end(), 0);
    // Goes block by block until the stamp is marked as applied; a null stamp skips the loop.
    for (size_t at = 0; stamp != nullptr && !stamp->image_stamp_applied && at < got;
         at += BLOCK_LENGTH) {
        std::array<uint8_t, BLOCK_BUFFER_LENGTH> block{};
        std::copy_n(bytes.begin() + static_cast<long>(at), BLOCK_BUFFER_LENGTH, block.begin());
        // Clears what the copy took from beyond this block or beyond the file's bytes. Only
        // BLOCK_LENGTH bytes go back afterwards, so the following block stays as it was read.
        std::fill(block.begin() + static_cast<long>(std::min(BLOCK_LENGTH, got - at)), block.end(),
                  0);
        apply_image_stamp(block, *stamp);
        std::copy_n(block.begin(), BLOCK_LENGTH, bytes.begin() + static_cast<long>(at));
    }
    // Drops the spare room again: callers get exactly image.length bytes.
    bytes.resize(static_cast<size_t>(image.length));
    return bytes;
}

// The range of --read and --erase as offsets into the FLASH: whole blocks, the whole FLASH when
// --erase has no --length.
FlashSpan task_span(const DownloadOptions& options) {
    // Without --start the offset is 0. An erase given only a start 0x10000 above FLASH_BASE gets
    // the span {0x10000, FLASH_SIZE - 0x10000}, up to the end of the FLASH.
    const uint32_t start = options.start.value_or(FLASH_BASE) - FLASH_BASE;
    const uint32_t length = options.length
                                ? static_cast<uint32_t>(whole_blocks_length(*options.length))
                                : FLASH_SIZE - start;
    return {start, length};
}

// Writes the bytes read into the file, whole or not at all.
void write_read_file(const std::string& name, OutputFile& file, const std::vector<uint8_t>& bytes,
                     size_t length, DownloadOutcome& outcome) {
    int error = std::fwrite(bytes.data(), 1, length, file.stream()) == length ? 0 : errno;
    // A short write skips commit(), which is called only once all the bytes were handed to the
    // stream.
    if (error == 0) {
        error = file.commit();
    }
    if (error != 0) {
        outcome.failure = DownloadFailure::output_failed;
        outcome.detail = "Could not write '" + name + "': " + std::strerror(error) + ".";
    }
}

} // namespace

bool prepare_port(PortSession& ports, uint16_t base, const ConsoleStreams& out) {
    // Both calls return an error text, so a value here means failure and an empty optional means
    // success.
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
    const DownloadOptions& options = request.options;
    // whole_image and the exchange's context share this one stamp by pointer, so it has to live
    // until ports.run returns, and a stamp already applied to the loaded image stays marked as
    // applied.
    ImageStamp stamp;
    if (options.stamp) {
        stamp.image_stamp = *options.stamp;
    }
    TaskRequest task;
    task.task = options.task;
    if (options.compress) {
        task.stage_program = std::span<const uint8_t>(stage_code, stage_code_size);
    }
    // These tasks need the whole image in memory. A plain download must stay out of this branch:
    // whole_image reads the file forward, and download_image is handed the same file.
    if (options.task == FlashTask::verify || options.task == FlashTask::changed ||
        options.compress) {
        Result<std::vector<uint8_t>> bytes = whole_image(image, options.stamp ? &stamp : nullptr);
        if (!bytes) {
            report_line(out, bytes.reason());
            return std::nullopt;
        }
        task.image = std::move(*bytes);
    }
    // Opened before the port, so a name that cannot be written ends the run before the exchange
    // begins.
    OutputFile read_file;
    if (options.read_file) {
        if (const int error = read_file.open(*options.read_file)) {
            report_line(out, "Could not write '" + *options.read_file +
                                 "': " + std::strerror(error) + ".");
            return std::nullopt;
        }
    }
    const Result<PortIo*> io = ports.open();
    if (!io) {
        report_line(out, io.reason());
        return std::nullopt;
    }
    ConsoleReporter reporter(
        out.console, out.report,
        {.console = isatty(fileno(out.console)) != 0, .report = isatty(fileno(out.report)) != 0});
    // Declared outside the exchange so that a stop which unwinds it leaves the reached stage
    // readable below.
    StageRecord record(reporter);
    WaitWatch watch(ports.clock(), record, options.timeout);
    const DownloadContext context{boot_program, options.stamp ? &stamp : nullptr, record, watch};
    const auto baud = static_cast<uint32_t>(request.baud.baud_rate);
    RunEnd end;
    std::vector<uint8_t> read_bytes;
    // The range comes from the options for these two tasks alone; read_bytes lives out here
    // because the exchange fills it through a pointer.
    if (options.task == FlashTask::read || options.task == FlashTask::erase) {
        task.span = task_span(options);
        task.read_into = &read_bytes;
    }
    // Takes two calls: the first carries out the exchange, the second words its outcome as one
    // line. Both capture by reference, so the locals above must last until run returns.
    end.outcome = ports.run(
        [&] {
            const UartPort port{**io, request.base};
            DownloadOutcome outcome =
                options.task == FlashTask::download && !options.compress
                    ? download_image(port, request.baud.divisor, request.baud.baud_code,
                                     image.length, image.file.get(), context)
                    : run_flash_task(port, request.baud.divisor, request.baud.baud_code, task,
                                     context);
            // Written inside the exchange's call, so a failed write becomes part of the outcome
            // that is worded and returned. The length is the one the user gave, not the span's
            // whole blocks: a --length ending one byte into a block puts only that byte of it in
            // the file.
            if (options.read_file && !outcome.failed()) {
                write_read_file(*options.read_file, read_file, read_bytes, *options.length,
                                outcome);
            }
            return outcome;
        },
        [&](const DownloadOutcome& outcome) { return outcome_line(outcome, image.length, baud); });
    image.file.reset();
    end.signal = ports.stopped_by_signal();
    end.board_stopped = ports.board_stopped();
    end.reached = record.reached();
    return end;
}
