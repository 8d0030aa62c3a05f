// download --sim: the UART is the simulated PC UART of a SimSession, wired to a simulated board
// that runs the real boot code. No I/O port permission is asked for. After the exchange the
// backend tells a summary and, with --sim-flash, writes the FLASH contents to a file. What it has
// to say goes to the tool (sim_port_factory.h), which prints it on standard error.
//
// A run that can never end by itself (the board faulted, or the two ends wait for each other for
// good) is stopped by the session; this backend then tells the reason and raises a stop
// (serial/port_stop.h), as the user would end a download that hangs on a real board. The finish
// tells the summary and writes the FLASH file all the same.
//
// With --sim-run, a download that succeeded is followed by a run of the programmed image: the board
// is reset in its normal boot and runs from FLASH for the set simulated time (cosim/flash_run.h).
// Its lamp rows and what it sends on its UART go to the console, after the verdict, or to the
// files --sim-lamps and --sim-uart-out name (written whole at the end of the run); a told line
// says how the run ended. A fault of the program ends it with the fault's report.
//
// The FLASH file replaces its earlier contents only once it is written whole (hostio/
// output_file.h), and it is written at the end of the exchange, before the verdict: a run whose
// FLASH file could not be written stops, and never reports success.
#pragma once

#include "cosim/sim_session.h"
#include "download/sim/sim_options.h"
#include "download/sim/sim_port_factory.h"
#include "hostio/file_handle.h"
#include "hostio/output_file.h"
#include "serial/port_backend.h"

#include <chrono>
#include <memory>

class SimPortBackend final : public PortBackend {
public:
    SimPortBackend(SimOptions options, SimConsole console)
        : options_(std::move(options)), console_(std::move(console)) {}

    std::optional<std::string> prepare(uint16_t base) override;
    Result<PortIo*> open(uint16_t base) override;
    // Writes the FLASH file; a stop when it could not be written.
    void drain() override;
    void finish(const PortStop* stop) override;
    // With --sim-run: the run of the programmed image; the reason when it faulted or its files
    // could not be written.
    std::optional<std::string> after_success() override;
    // The simulated PC's time.
    const Clock& clock() const override { return session_->clock(); }

private:
    [[noreturn]] void stopped(const std::string& reason);
    // Writes the FLASH file if one was asked for and it was not written yet: the reason when it
    // could not be written whole.
    std::optional<std::string> write_flash_file();

    SimOptions options_;
    SimConsole console_;
    board::BoardConfig board_config_;
    std::unique_ptr<cosim::SimSession> session_;
    FileHandle flash_in_; // read into the board's FLASH when the session is made
    OutputFile flash_out_;
    OutputFile lamps_out_;
    OutputFile uart_out_;
    std::chrono::steady_clock::time_point started_;
};
