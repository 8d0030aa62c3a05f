// The host's end of the board's serial line as boardsim offers it: a pseudo-terminal that a
// program opens as its serial device, or a unix socket that a program (or an emulated PC's
// UART) connects to. Either way the line is one non-blocking byte stream.
#pragma once

#include "base/result.h"
#include "board/virtual_time.h"
#include "boardsim/signal_watch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace boardsim {

// The speeds the host's UART runs at, as bit times.
struct HostSpeeds {
    board::VirtualTime sending;   // what the host sends goes at this speed
    board::VirtualTime receiving; // what the host receives is sampled at this speed
};

// How a wait for the host ended when the line did not fail.
enum class HostWait {
    Arrived, // a host is on the line
    Stopped, // a signal stopped boardsim
};

class HostLine {
public:
    virtual ~HostLine() = default;

    // What a program is given to reach the line: a device path or a socket path.
    virtual const std::string& address() const = 0;
    // Waits until a host is on the line, or a signal stops the wait; the reason when the line
    // failed.
    virtual Result<HostWait> wait_for_host(SignalWatch& signals) = 0;
    // The connected stream, non-blocking.
    virtual int stream() const = 0;
    // The speeds the host has set, when the line carries them; none when it does not (a socket,
    // or a terminal set to speed 0).
    virtual std::optional<HostSpeeds> host_speeds() const = 0;
};

enum class StreamStatus { Moved, WouldBlock, HungUp, Failed };

struct StreamResult {
    StreamStatus status;
    size_t count = 0; // bytes moved
    int error = 0;    // errno, when Failed
};

// One non-blocking read or write on the host stream. A terminal whose other side closed, a
// socket whose peer closed or reset it: HungUp.
StreamResult read_stream(int fd, std::span<uint8_t> into);
StreamResult write_stream(int fd, std::span<const uint8_t> bytes);

} // namespace boardsim
