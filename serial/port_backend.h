// One way for a serial tool to reach its UART: the real I/O ports, a serial device, the
// simulated board, or any of them traced. PortSession (port_session.h) takes a backend through
// its steps in the same order for every tool.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "serial/port_io.h"
#include "serial/port_stop.h"

#include <cstdint>
#include <optional>
#include <string>

class PortBackend {
public:
    virtual ~PortBackend() = default;
    // Takes what only borrowed privileges allow for the UART at `base` (the I/O-port
    // permission), just before they are given up. A refusal is told later, by open().
    virtual void claim(uint16_t base) { (void)base; }
    // The backend's own set-up for the UART at `base`, with the user's rights and before any
    // file the user named is opened: the reason when the run cannot go on.
    virtual std::optional<std::string> prepare(uint16_t base) {
        (void)base;
        return std::nullopt;
    }
    // The UART's registers, or why they cannot be reached, in one line naming the port. The
    // port stays valid until the backend is destroyed.
    virtual Result<PortIo*> open(uint16_t base) = 0;
    // The end of the exchange, before its verdict is told: what it sent leaves the line, and
    // what else the run owes is done (a file it writes). A stop raised here ends the exchange
    // like one raised inside it.
    virtual void drain() {}
    // How an exchange that ended by itself went, in one line, told before the finish: a trace
    // ends with it, as it ends with the reason of a stop.
    virtual void ended(const std::string& how) { (void)how; }
    // After the exchange, on every way out of it; `stop` is set when a stop ended it.
    virtual void finish(const PortStop* stop) { (void)stop; }
    // After an exchange that succeeded, once its verdict has been told: what else the backend
    // does with the board it programmed (the simulated board runs the image). The reason when
    // that went wrong.
    virtual std::optional<std::string> after_success() { return std::nullopt; }
    // The clock the port's time passes on, once it is open: a trace of the port reads it.
    virtual const Clock& clock() const { return real_clock(); }
};
