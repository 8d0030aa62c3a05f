// download --sim: the UART is the simulated PC UART of a SimSession, wired to a simulated board
// that runs the real boot code. No I/O port permission is asked for. After the exchange a summary
// goes to standard error and, with --sim-flash, the FLASH contents to a file.
//
// A run that can never end by itself (the board faulted, or the two ends wait for each other for
// good) is stopped by the session; this provider then reports the reason, prints the summary,
// writes the FLASH file and ends the program with status 1, as the user would end a download that
// hangs on a real board.
#pragma once

#include "cosim/sim_session.h"
#include "download/port_provider.h"
#include "download/sim_options.h"

#include <chrono>
#include <cstdio>
#include <memory>

class SimPortProvider final : public PortProvider {
public:
    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };

    explicit SimPortProvider(SimOptions options) : options_(std::move(options)) {}

    std::optional<std::string> prepare(uint16_t base) override;
    PortIo* open(std::string& error) override;
    void finish() override;
    // The simulated PC's time.
    const Clock& clock() const override { return session_->clock(); }

private:
    void report();
    [[noreturn]] void stopped(const std::string& reason);

    SimOptions options_;
    std::unique_ptr<boardsim::SimSession> session_;
    std::unique_ptr<FILE, FileCloser> flash_out_;
    std::chrono::steady_clock::time_point started_;
};
