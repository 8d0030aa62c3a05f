// The one seam between the serial tools and a UART: byte-wide reads and writes of I/O ports.
//
// Everything download and serput do to a 16550 is a register access at base + offset. The
// backends behind this interface are the real x86 I/O ports, a register model over an
// operating-system serial device, the simulated PC UART, and the scripted UART of the tests.
#pragma once

#include <cstdint>

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    // The tool ran `rounds` rounds of an empty counting loop between two accesses (download's
    // probe pause). On a PC that time has passed by itself; a simulated PC lets it pass.
    virtual void counting_loop(uint32_t rounds) { (void)rounds; }
    // A wait that just read `port` may let the reads that would follow pass unmade: up to
    // `at_most` of those reads that would return what the last one did and change nothing but
    // the time. Returns how many passed. A simulated PC knows when its UART's status can next
    // change and lets a poll loop's time pass at once; a backend that cannot know lets none
    // pass, and the wait reads on.
    virtual uint64_t pass_unchanged_reads(uint16_t port, uint64_t at_most) {
        (void)port;
        (void)at_most;
        return 0;
    }
};
