#include "download/run_report.h"

#include "base/stop_signals.h"

#include <cctype>

namespace {

// A run ended by Ctrl-C, SIGTERM or SIGHUP, told on the report after the console's unfinished
// line with what the FLASH holds: nothing reaches it before the erase, which the board begins
// only once its boot program has checked itself and the image length.
void report_interrupted(int signal, std::optional<ExchangeStage> reached,
                        const ConsoleStreams& out) {
    std::string reason = stop_signal_reason(signal);
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    if (!reached || *reached == ExchangeStage::loader) {
        reason += " before anything reached the board: the FLASH is as it was.";
    } else if (*reached == ExchangeStage::boot_program || *reached == ExchangeStage::compare ||
               *reached == ExchangeStage::read) {
        reason += " before the erase: the FLASH is as it was. Reset the board before you run "
                  "download again.";
    } else {
        reason += " after the erase began: the FLASH is now partly erased or written. Reset the "
                  "board and run download again.";
    }
    report_line(out, "\n" + reason);
}

// The console's verdict on a task that succeeded; none for a download, which has its own.
std::optional<std::string> task_verdict(const DownloadRequest& request) {
    const DownloadOptions& options = request.options;
    switch (options.task) {
        case FlashTask::download:
        case FlashTask::changed:
            return std::nullopt;
        case FlashTask::verify:
            return "The FLASH holds '" + request.image_name + "'.";
        case FlashTask::read:
            return "Read " + std::to_string(*options.length) + " bytes of the FLASH into '" +
                   *options.read_file + "'.";
        case FlashTask::erase:
            return "Erased the FLASH.";
    }
    return std::nullopt;
}

// The console's verdict on a task that failed.
std::string task_failed(const DownloadRequest& request, const DownloadOutcome& outcome) {
    const DownloadOptions& options = request.options;
    switch (options.task) {
        case FlashTask::verify:
            return outcome.failure == DownloadFailure::flash_differs
                       ? "The FLASH differs from '" + request.image_name + "'."
                       : "Failed to verify '" + request.image_name + "'.";
        case FlashTask::read:
            return "Failed to read the FLASH into '" + *options.read_file + "'.";
        case FlashTask::erase:
            return "Failed to erase the FLASH.";
        case FlashTask::download:
        case FlashTask::changed:
            break;
    }
    return "Failed to program '" + request.image_name + "'.";
}

// The verdict on an exchange that succeeded, and what the backend does after it.
int report_success(const DownloadOutcome& outcome, const DownloadRequest& request,
                   int32_t image_length, const AfterSuccess& after_success,
                   const ConsoleStreams& out) {
    // The simulated board's summary, which has the simulated figures too, was told already; a
    // task's own summary says what the board did.
    if (!request.options.sim.enabled || !outcome.summary.empty()) {
        std::fprintf(
            out.report, "%s\n",
            run_summary(outcome, image_length, static_cast<uint32_t>(request.baud.baud_rate))
                .c_str());
    }
    if (const std::optional<std::string> verdict = task_verdict(request)) {
        std::fprintf(out.console, "%s\n", verdict->c_str());
        return EXIT_OK;
    }
    std::fprintf(out.console, "Successfully programmed '%s'.\n", request.image_name.c_str());
    if (const std::optional<std::string> after = after_success()) {
        std::fflush(out.console);
        std::fprintf(out.report, "%s\n", after->c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int report_run(const RunEnd& end, const DownloadRequest& request, int32_t image_length,
               const AfterSuccess& after_success, const ConsoleStreams& out) {
    if (end.signal != 0) {
        report_interrupted(end.signal, end.reached, out);
        return 128 + end.signal;
    }
    if (!end.outcome) {
        // Stopped: the backend that stopped the run (the serial device failed, the simulated
        // board stopped) has said why on the report; the console's line is still open. A sound
        // boot program never stops the board: it was damaged on the line and ran astray.
        if (end.board_stopped) {
            report_line(out, std::string("The boot program stopped the board: it was damaged on "
                                         "its way to the board. Reset the board and run again."));
        }
        std::fprintf(out.console, "\n%s\n", task_failed(request, DownloadOutcome{}).c_str());
        return EXIT_FAILED;
    }
    std::fflush(out.console);
    if (!end.outcome->failed()) {
        return report_success(*end.outcome, request, image_length, after_success, out);
    }
    std::fprintf(out.report, "%s\n", failure_reason(*end.outcome).c_str());
    std::fflush(out.report);
    std::fprintf(out.console, "%s\n", task_failed(request, *end.outcome).c_str());
    return EXIT_FAILED;
}
