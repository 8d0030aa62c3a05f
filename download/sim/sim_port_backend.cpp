/*
 * Runs a download against a simulated board in place of a serial port. prepare parses the
 * settings, opens the files and creates the session; open starts the wall-clock timing and hands
 * that session out as the port. At the end of the exchange drain writes the FLASH file, finish
 * tells the summary, and after_success can run the programmed image on the same board. These steps
 * share session_, board_config_ and the output files, so prepare must have succeeded before the
 * others are called.
 */
#include "download/sim/sim_port_backend.h"

#include "download/sim/sim_summary.h"

#include "base/text_format.h"
#include "board/flash_dump.h"
#include "boardprog/board_map.h"
#include "cosim/core_timing_choice.h"
#include "cosim/flash_run.h"
#include "cosim/flash_timing_choice.h"
#include "hostio/flash_contents_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>

std::optional<std::string> SimPortBackend::prepare(uint16_t base) {
    const Result<cosim::FaultPlan> faults =
        cosim::parse_fault_list(options_.faults, cosim::FaultRoad::Sim);
    if (!faults) {
        return "Cannot use --sim-fault: " + faults.reason() + ". See 'download --help'.";
    }
    // The fault list has to be parsed before this, because its seed is an input to the timing
    // choice.
    const Result<board::FlashTimingModel> timing =
        cosim::parse_flash_timing(options_.flash_timing, faults->seed);
    if (!timing) {
        return "Cannot use --sim-timing: " + timing.reason() + ". See 'download --help'.";
    }
    const Result<board::CoreTiming> core = cosim::parse_core_timing(options_.core_clock);
    if (!core) {
        return "Cannot use --sim-cpu-clock: " + core.reason() + ". See 'download --help'.";
    }
    cosim::SimConfig config;
    config.board.flash_timing = *timing;
    config.board.core_timing = *core;
    config.board.shortcuts = options_.shortcuts;
    config.port_access = board::from_nanoseconds(std::chrono::nanoseconds(options_.port_access_ns));
    if (!options_.flash_in.empty()) {
        Result<FileHandle> contents = open_flash_contents(options_.flash_in, FLASH_SIZE);
        if (!contents) {
            return contents.reason();
        }
        // The member keeps the handle open beyond this block; the configuration receives only what
        // get() returns, and the session reads from it further down.
        flash_in_ = std::move(*contents);
        config.flash_contents = flash_in_.get();
    }
    // Opened now, so a file that cannot be written is reported before anything happens; its
    // earlier contents stay until the run has written it whole, so it may also be the file of
    // the FLASH contents, which the session reads when it is made.
    if (!options_.flash_out.empty()) {
        if (const int open_error = flash_out_.open(options_.flash_out)) {
            return "Cannot write the FLASH contents to '" + options_.flash_out +
                   "': " + std::strerror(open_error) + ".";
        }
    }
    // A file whose name is empty is never opened; after_success later tells this by its null
    // stream and falls back to the console.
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
        options_.bus_width == 16 ? board::BUS_PINS_16 : board::BUS_PINS_32;
    config.faults = *faults;
    config.uart_base = base;
    // Copied only now that timing, shortcuts and bus width are all set. The faults are applied to
    // this copy, which after_success passes to run_flash; the session gets the board settings as
    // they are, with the fault plan beside them.
    board_config_ = config.board;
    config.faults.apply_to(board_config_);
    Result<std::unique_ptr<cosim::SimSession>> session = cosim::SimSession::create(config);
    if (!session) {
        return "Cannot set up the simulated board: " + session.reason() + ".";
    }
    session_ = std::move(*session);
    // The handler captures `this`, so the backend must neither move nor go away while the session
    // can still call it.
    session_->set_stop_handler([this](const std::string& reason) { stopped(reason); });
    return std::nullopt;
}

// The base address was already given to the session in prepare. The returned pointer does not own
// the session; session_ does.
Result<PortIo*> SimPortBackend::open(uint16_t) {
    started_ = std::chrono::steady_clock::now();
    return session_.get();
}

// The exchange has ended by itself: the FLASH file is written before the verdict is told, so a
// run whose file is incomplete does not claim success.
void SimPortBackend::drain() {
    if (const std::optional<std::string> error = write_flash_file()) {
        console_.tell(*error + "\n");
        throw PortStop(*error);
    }
}

// The summary, and after a stop the FLASH file all the same.
void SimPortBackend::finish(const PortStop*) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    console_.tell(sim_summary(*session_, wall));
    // A write error is only told here, not thrown as in drain.
    if (const std::optional<std::string> error = write_flash_file()) {
        console_.tell(*error + "\n");
    }
}

std::optional<std::string> SimPortBackend::after_success() {
    if (options_.run_seconds == 0) {
        return std::nullopt;
    }
    // Rounded to the nearest nanosecond, so a fraction without an exact binary form does not lose
    // one by truncation: 0.5 s gives 500000000.
    const board::VirtualTime duration =
        board::from_nanoseconds(std::chrono::nanoseconds(std::llround(options_.run_seconds * 1e9)));
    std::fflush(console_.console);
    cosim::TextStream shown{console_.console};
    cosim::TextStream lamps{lamps_out_.stream()};
    cosim::TextStream uart{uart_out_.stream()};
    // Without files of their own, lamp rows and UART text go through the same `shown` object, so
    // its mid_line covers both.
    const Result<cosim::FlashRunEnd> end = cosim::run_flash(
        session_->board(), board_config_, duration, lamps.file != nullptr ? lamps : shown,
        uart.file != nullptr ? uart : shown);
    if (!end) {
        return "Cannot reset the simulated board: " + end.reason() + ".";
    }
    // Committed before the fault is looked at, so the files also keep the output of a run that the
    // image's fault cut short.
    for (auto [name, file] :
         {std::pair{&options_.lamps_out, &lamps_out_}, std::pair{&options_.uart_out, &uart_out_}}) {
        if (file->stream() == nullptr) {
            continue;
        }
        if (const int error = file->commit()) {
            return "Cannot write to '" + *name + "': " + std::strerror(error) + ".";
        }
    }
    if (shown.mid_line) {
        std::fputc('\n', console_.console);
    }
    std::fflush(console_.console);
    if (end->fault) {
        return "The programmed image stopped the board: " + end->fault->describe() + ".";
    }
    console_.tell(printf_string(
        "The programmed image ran for %.6f s of simulated time%s: %llu lamp changes, %llu bytes "
        "sent on the UART.\n",
        board::to_seconds(end->at), end->halted ? " (it ended in an endless loop)" : "",
        static_cast<unsigned long long>(end->lamp_changes),
        static_cast<unsigned long long>(end->uart_bytes)));
    return std::nullopt;
}

std::optional<std::string> SimPortBackend::write_flash_file() {
    if (flash_out_.stream() == nullptr) {
        return std::nullopt;
    }
    // Cleared first so that an older error is not reported for this write; a failure that sets no
    // errno is told as EIO.
    errno = 0;
    int error = 0;
    if (!board::write_flash_contents(session_->board(), flash_out_.stream())) {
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

// Never returns: both paths throw, which carries the stop out of the session call that invoked the
// handler. A board fault gets its own kind of PortStop, so it can be told apart from other stops.
void SimPortBackend::stopped(const std::string& reason) {
    console_.tell("\nThe simulated download was stopped: " + reason + ".\n");
    if (session_->board().fault()) {
        throw PortStop::board_stopped(reason);
    }
    throw PortStop(reason);
}

std::unique_ptr<PortBackend> make_sim_port_backend(const SimOptions& options, SimConsole console) {
    return std::make_unique<SimPortBackend>(options, std::move(console));
}
