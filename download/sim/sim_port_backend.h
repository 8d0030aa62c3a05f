// download --sim: the UART is the simulated PC UART of a SimSession, wired to a simulated board
// that runs the real boot code. No I/O port permission is asked for. After the exchange a summary
// goes to standard error and, with --sim-flash, the FLASH contents to a file.
//
// A run that can never end by itself (the board faulted, or the two ends wait for each other for
// good) is stopped by the session; this backend then tells the reason and raises a stop
// (serial/port_stop.h), as the user would end a download that hangs on a real board. The finish
// prints the summary and writes the FLASH file all the same.
//
// With --sim-run, a download that succeeded is followed by a run of the programmed image: the board
// is reset in its normal boot and runs from FLASH for the set simulated time (cosim/flash_run.h).
// Its lamp rows and what it sends on its UART go to standard output, after the verdict, or to
// the files --sim-lamps and --sim-uart-out name (written whole at the end of the run); a line on
// standard error tells how the run ended. A fault of the program ends it with the fault's report.
//
// The FLASH file replaces its earlier contents only once it is written whole (hostio/
// output_file.h), and it is written at the end of the exchange, before the verdict: a run whose
// FLASH file could not be written stops, and never reports success.
#pragma once

#include "cosim/sim_session.h"
#include "download/sim/sim_options.h"
#include "hostio/output_file.h"
#include "serial/port_backend.h"

#include <chrono>
#include <memory>

class SimPortBackend final : public PortBackend {
public:
    explicit SimPortBackend(SimOptions options) : options_(std::move(options)) {}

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
    boardsim::BoardConfig board_config_;
    std::unique_ptr<boardsim::SimSession> session_;
    OutputFile flash_out_;
    OutputFile lamps_out_;
    OutputFile uart_out_;
    std::chrono::steady_clock::time_point started_;
};
