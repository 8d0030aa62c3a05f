// How the downloader reaches its UART. Access is prepared before the image file is opened (so
// privileges that port access needed can be dropped before any user file is touched) and the
// port is used only after the file was opened (so an unopenable file is reported first).
#pragma once

#include "serial/clock.h"
#include "serial/port_io.h"

#include <cstdint>
#include <optional>
#include <string>

class PortProvider {
public:
    virtual ~PortProvider() = default;
    // Called once the command line has been checked. An error here is fatal at once.
    virtual std::optional<std::string> prepare(uint16_t base) = 0;
    // Called after the image file was opened: the port, or null with the reason in `error`.
    virtual PortIo* open(std::string& error) = 0;
    // Called after the exchange, before the verdict is printed (for summaries of a backend).
    virtual void finish() {}
    // The clock the port's time passes on, once it is open: a trace of the port reads it.
    virtual const Clock& clock() const { return real_clock(); }
};
