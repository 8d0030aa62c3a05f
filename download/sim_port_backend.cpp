/*
 * Runs a download against a simulated board in place of a serial port. prepare turns the options
 * into a configuration, opens the output files and creates the session; open hands that session
 * out as the port. The exchange then ends through drain and finish, or the session's stop handler
 * throws out of it, and after_success can run the programmed image on the same board. prepare must
 * have succeeded first, since finish, after_success and the FLASH writing dereference session_.
 */
#include "download/sim_port_backend.h"
#include "download/sim_port_factory.h"

#include "download/sim_summary.h"

#include "board/flash_dump.h"
#include "cosim/core_timing_choice.h"
#include "cosim/flash_run.h"
#include "cosim/flash_timing_choice.h"
#include "hostio/flash_contents_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t FLASH_BYTES = boardsim::FLASH_BANKS * boardsim::FlashBank::BYTES;

} // namespace

std::optional<std::string> SimPortBackend::prepare(uint16_t base) {
    // The fault list is parsed before the FLASH timing because its seed is passed on to that
    // parser.
    const Result<boardsim::FaultPlan> faults = boardsim::parse_fault_list(options_.faults);
    if (!faults) {
        return "Cannot use --sim-fault: " + faults.reason() + ". See 'download --help'.";
    }
    const Result<boardsim::FlashTimingModel> timing =
        boardsim::parse_flash_timing(options_.flash_timing, faults->seed);
    if (!timing) {
        return "Cannot use --sim-timing: " + timing.reason() + ". See 'download --help'.";
    }
    const Result<boardsim::CoreTiming> core = boardsim::parse_core_timing(options_.core_clock);
    if (!core) {
        return "Cannot use --sim-cpu-clock: " + core.reason() + ". See 'download --help'.";
    }
    boardsim::SimConfig config;
    config.board.flash_timing = *timing;
    config.board.core_timing = *core;
    config.port_access =
        boardsim::from_nanoseconds(std::chrono::nanoseconds(options_.port_access_ns));
    if (!options_.flash_in.empty()) {
        Result<std::vector<uint8_t>> contents = read_flash_contents(options_.flash_in, FLASH_BYTES);
        if (!contents) {
            return contents.reason();
        }
        config.flash_contents = std::move(*contents);
    }
    // Opened now, so a file that cannot be written is reported before anything happens; its
    // earlier contents stay until the run has written it whole. The FLASH contents were read
    // first: the two may be the same file.
    if (!options_.flash_out.empty()) {
        if (const int open_error = flash_out_.open(options_.flash_out)) {
            return "Cannot write the FLASH contents to '" + options_.flash_out +
                   "': " + std::strerror(open_error) + ".";
        }
    }
    for (auto [name, file] :
         {std::pair{&options_.lamps_out, &lamps_out_}, std::pair{&options_.uart_out, &uart_out_}}) {
        if (name->empty()) {
            continue;
        }
        if (const int open_error = file->open(*name)) {
            return "Cannot write to '" + *name + "': " + std::strerror(open_error) + ".";
        }
    }
    config.board.bus_width_pins =
        options_.bus_width == 16 ? boardsim::BUS_PINS_16 : boardsim::BUS_PINS_32;
    config.faults = *faults;
    config.uart_base = base;
    // after_success needs the board's configuration again for its run, so a copy is kept with the
    // faults applied. The session gets them separately, through config.faults.
    board_config_ = config.board;
    config.faults.apply_to(board_config_);
    Result<std::unique_ptr<boardsim::SimSession>> session = boardsim::SimSession::create(config);
    if (!session) {
        return "Cannot set up the simulated board: " + session.reason() + ".";
    }
    session_ = std::move(*session);
    // The handler holds this object's address, so the backend must stay where it is while the
    // session can call it. stopped throws, so the exception leaves through the session call that
    // ran the handler.
    session_->set_stop_handler([this](const std::string& reason) { stopped(reason); });
    return std::nullopt;
}

// The base address already went into the session's configuration in prepare, so it is ignored
// here. Wall time counts from this call and leaves the set-up out. The pointer stays owned by
// session_.
Result<PortIo*> SimPortBackend::open(uint16_t) {
    started_ = std::chrono::steady_clock::now();
    return session_.get();
}

// The exchange has ended by itself: the FLASH file is written before the verdict is told, so a
// run whose file is incomplete does not claim success.
void SimPortBackend::drain() {
    if (const std::optional<std::string> error = write_flash_file()) {
        // Flushing first keeps the console's output ahead of the message when both streams go to
        // one place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", error->c_str());
        throw PortStop(*error);
    }
}

// The summary, and after a stop the FLASH file all the same.
void SimPortBackend::finish(const PortStop*) {
    // Taken before the file write below, so that write is not counted in the wall time.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::fputs(sim_summary(*session_, wall).c_str(), stderr);
    if (const std::optional<std::string> error = write_flash_file()) {
        std::fprintf(stderr, "%s\n", error->c_str());
    }
}

std::optional<std::string> SimPortBackend::after_success() {
    if (options_.run_seconds == 0) {
        return std::nullopt;
    }
    // Rounds to whole nanoseconds: 2.5 s becomes 2500000000. The option's limit of 3600 s gives
    // 3.6e12, well within 64 bits.
    const boardsim::VirtualTime duration = boardsim::from_nanoseconds(
        std::chrono::nanoseconds(std::llround(options_.run_seconds * 1e9)));
    std::fflush(stdout);
    boardsim::TextStream console{stdout};
    boardsim::TextStream lamps{lamps_out_.stream()};
    boardsim::TextStream uart{uart_out_.stream()};
    // A stream without a file falls back to the console. When neither has one, lamps and UART
    // share one TextStream object, so a single mid_line serves both.
    const Result<boardsim::FlashRunEnd> end = boardsim::run_flash(
        session_->board(), board_config_, duration, lamps.file != nullptr ? lamps : console,
        uart.file != nullptr ? uart : console);
    if (!end) {
        return "Cannot reset the simulated board: " + end.reason() + ".";
    }
    // The files are committed before the fault is looked at, so a program that faulted still
    // leaves its output up to that point.
    for (auto [name, file] :
         {std::pair{&options_.lamps_out, &lamps_out_}, std::pair{&options_.uart_out, &uart_out_}}) {
        if (file->stream() == nullptr) {
            continue;
        }
        if (const int error = file->commit()) {
            return "Cannot write to '" + *name + "': " + std::strerror(error) + ".";
        }
    }
    if (console.mid_line) {
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    if (end->fault) {
        return "The programmed image stopped the board: " + end->fault->describe() + ".";
    }
    std::fprintf(stderr,
                 "The programmed image ran for %.6f s of simulated time%s: %llu lamp changes, "
                 "%llu bytes sent on the UART.\n",
                 boardsim::to_seconds(end->at), end->halted ? " (it ended in an endless loop)" : "",
                 static_cast<unsigned long long>(end->lamp_changes),
                 static_cast<unsigned long long>(end->uart_bytes));
    return std::nullopt;
}

std::optional<std::string> SimPortBackend::write_flash_file() {
    // drain and finish both come here; a null stream means there is nothing to write.
    if (flash_out_.stream() == nullptr) {
        return std::nullopt;
    }
    // errno is cleared so that a stale value is not taken for this write's error; if the writer
    // fails without setting it, EIO stands in. It is read before discard, which could change it.
    errno = 0;
    int error = 0;
    if (!boardsim::write_flash_contents(session_->board(), flash_out_.stream())) {
        error = errno != 0 ? errno : EIO;
        flash_out_.discard();
    } else {
        error = flash_out_.commit();
    }
    if (error == 0) {
        return std::nullopt;
    }
    return "Cannot write the FLASH contents to '" + options_.flash_out +
           "': " + std::strerror(error) + ".";
}

void SimPortBackend::stopped(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nThe simulated download was stopped: %s.\n", reason.c_str());
    throw PortStop(reason);
}

std::unique_ptr<PortBackend> make_sim_port_backend(const SimOptions& options) {
    return std::make_unique<SimPortBackend>(options);
}
