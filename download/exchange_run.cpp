#include "download/exchange_run.h"

#include "download/console_reporter.h"
#include "download/host_exchange.h"

#include <unistd.h>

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
    // The seconds of a long wait are rewritten in place where the report is a terminal.
    ConsoleReporter reporter(out.console, out.report, isatty(fileno(out.report)) != 0);
    WaitWatch watch(ports.clock(), reporter, options.timeout);
    const DownloadContext context{boot_program, options.stamp ? &stamp : nullptr, reporter, watch};
    RunEnd end;
    end.outcome = ports.run([&] {
        return download_image({**io, request.base}, request.baud.divisor, request.baud.baud_code,
                              image.length, image.file.get(), context);
    });
    image.file.reset();
    end.signal = ports.stopped_by_signal();
    return end;
}
