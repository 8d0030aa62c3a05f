// A 16550 on a virtual line, for tests: it records every register access, models the
// transmitter's THRE/TEMT timing, and hands each byte that has left the line to a scripted far
// end, which can answer with bytes of its own.
//
// Time is counted in port accesses: every in() or out() is one tick. A byte written to THR
// enters the transmit FIFO (one place while FCR has not enabled the FIFOs, sixteen after), moves
// into the shift register when that is free, and leaves the line ticks_per_byte ticks later.
//
// Not modelled: interrupts, modem control, receive overrun and line errors, the FIFO trigger
// level. Received bytes wait in an unbounded queue.
#pragma once

#include "serial/port_io.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class ScriptedUart final : public PortIo {
public:
    struct Access {
        bool write;
        uint8_t offset;  // register offset from the base
        uint8_t value;   // value written, or value the read returned
        uint64_t repeat; // identical consecutive reads are folded into one record
        bool operator==(const Access&) const = default;
    };
    struct WireByte {
        uint8_t value;
        uint16_t divisor; // the divisor in force when the byte was written to THR
        bool operator==(const WireByte&) const = default;
    };

    explicit ScriptedUart(uint16_t base, uint64_t ticks_per_byte = 10);

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // Far end: called with each byte once it has completely left the line.
    std::function<void(const WireByte&)> on_wire_byte;
    // Queues bytes for the host to receive, the first after `delay` ticks, the rest one
    // character time apart.
    void send_to_host(const std::vector<uint8_t>& bytes, uint64_t delay = 0);

    const std::vector<Access>& accesses() const { return accesses_; }
    std::vector<Access> writes() const;
    const std::vector<WireByte>& wire() const { return wire_; }
    std::vector<uint8_t> wire_values() const;
    uint64_t lsr_reads() const { return lsr_reads_; }
    uint64_t ticks() const { return now_; }
    uint16_t divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }
    uint8_t lcr() const { return lcr_; }
    size_t pending_for_host() const { return rx_.size(); }

private:
    struct Pending {
        uint8_t value;
        uint64_t ready_at;
    };

    void tick();
    void advance_line();
    void record(bool write, uint8_t offset, uint8_t value);
    uint8_t line_status() const;

    uint16_t base_;
    uint64_t ticks_per_byte_;
    uint64_t now_ = 0;
    uint8_t lcr_ = 0, dll_ = 0, dlm_ = 0, ier_ = 0;
    bool fifo_enabled_ = false;
    std::deque<WireByte> tx_fifo_;
    bool shifting_ = false;
    WireByte shift_{};
    uint64_t shift_done_at_ = 0;
    std::deque<Pending> rx_;
    std::vector<Access> accesses_;
    std::vector<WireByte> wire_;
    uint64_t lsr_reads_ = 0;
};
