// download --sim: the UART is the simulated PC UART of a SimSession, wired to a simulated board
// that runs the real boot code. No I/O port permission is asked for. After the exchange a summary
// goes to standard error and, with --sim-flash, the FLASH contents to a file.
//
// A run that can never end by itself (the board faulted, or the two ends wait for each other for
// good) is stopped by the session; this backend then tells the reason and raises a stop
// (serial/port_stop.h), as the user would end a download that hangs on a real board. The finish
// prints the summary and writes the FLASH file all the same.
//
// The FLASH file replaces its earlier contents only once it is written whole (hostio/
// output_file.h), and it is written at the end of the exchange, before the verdict: a run whose
// FLASH file could not be written stops, and never reports success.
#pragma once

#include "cosim/sim_session.h"
#include "download/sim_options.h"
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
    // The simulated PC's time.
    const Clock& clock() const override { return session_->clock(); }

private:
    [[noreturn]] void stopped(const std::string& reason);
    // Writes the FLASH file if one was asked for and it was not written yet: the reason when it
    // could not be written whole.
    std::optional<std::string> write_flash_file();

    SimOptions options_;
    std::unique_ptr<boardsim::SimSession> session_;
    OutputFile flash_out_;
    std::chrono::steady_clock::time_point started_;
};
