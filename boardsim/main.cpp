// boardsim: serves the simulated board on a pseudo-terminal or a unix socket, for download and
// serput to program it through their device backends, or records what a sender puts on the line.
#include "boardsim/board_session.h"
#include "boardsim/capture_session.h"
#include "boardsim/flash_out_file.h"
#include "boardsim/pty_line.h"
#include "boardsim/server_options.h"
#include "boardsim/socket_line.h"
#include "hostio/flash_contents_file.h"
#include "hostio/output_file.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using namespace boardsim;

// Returns the exit status 1, so a caller can print the reason and leave with one `return
// fail(...)`. The message goes in as an argument, not as the format, so a '%' in a path is printed
// as it stands.
int fail(const std::string& message) {
    std::fprintf(stderr, "boardsim: %s\n", message.c_str());
    return 1;
}

// Turns the end of a session into one message and the exit status of the program: 0 for Completed
// and LineClosed, 1 for the other ends. Results go to standard output, failures to standard error.
int report(const SessionOutcome& outcome, const std::string& flash_out) {
    const double at = board::to_seconds(outcome.board_time);
    switch (outcome.end) {
        case SessionEnd::Completed:
            std::printf("boardsim: the board signalled completion (board time %.3f s, %llu bytes "
                        "from the host)\n",
                        at, static_cast<unsigned long long>(outcome.host_bytes));
            // Only tells where the contents went; nothing is written to the file here.
            if (!flash_out.empty()) {
                std::printf("boardsim: FLASH written to '%s'\n", flash_out.c_str());
            }
            return 0;
        case SessionEnd::BoardFault:
            return fail("board fault: " + outcome.detail);
        case SessionEnd::NoSignal:
            std::fprintf(
                stderr,
                "boardsim: the board stopped in an endless loop without the completion signal "
                "(board time %.3f s)\n",
                at);
            return 1;
        case SessionEnd::HostLeft:
            std::fprintf(stderr,
                         "boardsim: the host closed the line before the board finished (board time "
                         "%.3f s)\n",
                         at);
            return 1;
        // Unlike HostLeft, this is a good end: a normal boot runs until the host closes the line,
        // so the status is 0.
        case SessionEnd::LineClosed:
            std::fprintf(stderr, "boardsim: the host closed the line (board time %.3f s)\n", at);
            return 0;
        case SessionEnd::Stopped:
            return fail("stopped by a signal");
        case SessionEnd::Failed:
            return fail(outcome.detail);
    }
    // Reached only if `end` holds none of the values above; that counts as a failure.
    return 1;
}

// The line the options ask for.
Result<std::unique_ptr<HostLine>> open_line(const ServerOptions& options) {
    // The two openers return different Result types, and both arms of the conditional below must
    // have one type. This turns either into a Result of the base class pointer, passing the reason
    // on. It takes its argument by value so that the pointer can be moved out.
    const auto as_host_line = [](auto opened) -> Result<std::unique_ptr<HostLine>> {
        if (!opened) {
            return Failure{opened.reason()};
        }
        return std::unique_ptr<HostLine>(std::move(*opened));
    };
    return options.line == LineKind::Pty ? as_host_line(PtyLine::open())
                                         : as_host_line(SocketLine::listen(options.socket_path));
}

// Sets up signals, files and line in that order, then captures or serves. Locals are destroyed in
// reverse order, so `line` goes before `signals`: the socket file is removed while the watched
// signals are still blocked.
int run(const ServerOptions& options) {
    SignalWatch signals;
    // Started before anything else, so that a stop signal during the set-up stays pending until a
    // later wait collects it, instead of ending the process midway.
    if (auto failure = signals.start()) {
        return fail(*failure);
    }
    // Tried before the line is served: the host must not program a board whose FLASH then
    // cannot be kept.
    std::optional<FlashOutFile> flash_out;
    if (!options.flash_out.empty()) {
        Result<FlashOutFile> created = FlashOutFile::create(options.flash_out);
        if (!created) {
            return fail(created.reason());
        }
        flash_out.emplace(std::move(*created));
    }
    SessionSettings settings;
    // Read before the line is opened, so a bad file is reported before a host can connect. The
    // limit is the size of all banks together: two of 8 MiB make 16 MiB.
    if (!options.flash_in.empty()) {
        Result<std::vector<uint8_t>> contents =
            read_flash_contents(options.flash_in, FLASH_BANKS * board::FlashBank::BYTES);
        if (!contents) {
            return fail(contents.reason());
        }
        settings.flash_contents = std::move(*contents);
    }
    // The lamp rows: to their file, written whole at the end, or in the normal boot to standard
    // error, which they share with the program's UART text (--show-uart).
    OutputFile lamps_file;
    // The settings get pointers to these streams, so they must live until serve_board() has
    // returned.
    cosim::TextStream lamps_to_file;
    cosim::TextStream console{stderr};
    cosim::TextStream* lamps = nullptr;
    // A file given with --lamps wins in both boot modes. Without one, the flash boot uses the
    // console and the serial boot leaves `lamps` null.
    if (!options.lamps_out.empty()) {
        if (const int error = lamps_file.open(options.lamps_out)) {
            return fail("cannot write to '" + options.lamps_out + "': " + std::strerror(error));
        }
        lamps_to_file.file = lamps_file.stream();
        lamps = &lamps_to_file;
    } else if (options.boot == board::BootMode::Flash) {
        lamps = &console;
    }
    Result<std::unique_ptr<HostLine>> opened = open_line(options);
    if (!opened) {
        return fail(opened.reason());
    }
    const std::unique_ptr<HostLine> line = std::move(*opened);
    const bool capture = !options.capture_file.empty();
    std::printf("boardsim: %s on %s\n", capture ? "capture" : "board", line->address().c_str());
    // Standard output is buffered when it is a pipe; without the flush, a script waiting for the
    // path would not see it while boardsim waits for the host.
    std::fflush(stdout);

    // Capture leaves before any board settings are filled in. The line is handed over without a
    // call to wait_for_host() here.
    if (capture) {
        const CaptureOutcome outcome =
            capture_line(*line, signals, options.capture_file, options.capture_idle);
        if (!outcome.ok) {
            return fail(outcome.stopped ? "stopped by a signal" : outcome.error);
        }
        std::printf("boardsim: captured %llu bytes in '%s'\n",
                    static_cast<unsigned long long>(outcome.bytes), options.capture_file.c_str());
        return 0;
    }
    const Result<HostWait> waited = line->wait_for_host(signals);
    if (!waited) {
        return fail(waited.reason());
    }
    if (*waited == HostWait::Stopped) {
        return fail("stopped by a signal");
    }
    settings.board.bus_width_pins = options.bus_width_pins;
    settings.board.boot = options.boot;
    settings.lamps = lamps;
    settings.uart_text = options.show_uart ? &console : nullptr;
    settings.board.flash_timing = options.flash_timing;
    settings.board.core_timing = options.core_timing;
    settings.board.shortcuts = options.shortcuts;
    settings.faults = options.faults;
    // Points into the optional above, or is null without --flash-out; the optional must stay in
    // place during the session.
    settings.flash_out = flash_out ? &*flash_out : nullptr;
    settings.reset_delay = options.reset_delay;
    // Only the pseudo-terminal has speeds to keep to the wall clock; on a socket the board runs as
    // fast as it can.
    settings.paced = options.line == LineKind::Pty;
    const SessionOutcome outcome = serve_board(*line, signals, settings);
    // The UART text or lamp rows may have stopped in the middle of a line; this keeps the report
    // from being joined to it.
    if (console.mid_line) {
        std::fputc('\n', stderr);
    }
    // The stream is null when --lamps was not given. If the commit fails, the outcome is still
    // printed but its status is dropped: a completed session then ends with 1, not 0.
    if (lamps_file.stream() != nullptr) {
        if (const int error = lamps_file.commit()) {
            report(outcome, options.flash_out);
            return fail("cannot write to '" + options.lamps_out + "': " + std::strerror(error));
        }
    }
    return report(outcome, options.flash_out);
}

} // namespace

int main(int argc, char** argv) {
    // A host that disappears shows as a failed write, not as a signal that ends the program
    // before it can report.
    std::signal(SIGPIPE, SIG_IGN);
    const Result<ServerOptions> options =
        parse_server_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "boardsim: %s\nTry 'boardsim --help'.\n", options.reason().c_str());
        return 1;
    }
    if (options->help) {
        std::fputs(SERVER_USAGE, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("boardsim %s\n", KIT_VERSION);
        return 0;
    }
    const int status = run(*options);
    std::fflush(stdout);
    return status;
}
