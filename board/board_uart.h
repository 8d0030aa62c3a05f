// The board's UART: one data register in front of a 16-byte receive FIFO and a 16-byte transmit
// FIFO, 8N1 at a speed of 230400 / (N + 1) bit/s set by the line configuration register.
//
// Receive: a character goes into the receive FIFO when its stop bit ends. One that arrives while
// the FIFO holds 16 is lost (overrun), as on the chip. A character sent at another speed arrives
// as the receiver samples it (serial_line.h), with a framing error when the stop bit reads 0.
// Transmit: a byte written goes into the transmit FIFO, from there into the shift register, and
// leaves in ten bit times at the speed in force when it starts. A speed change while a character
// is being shifted out garbles that character; the ones behind it go at the new speed.
//
// The model is evaluated lazily: its owner calls advance(now) before every access, and
// next_event() tells when its state changes next on its own.
//
// Data register read: bits 0-7 the character, bit 8 set when characters were lost before this
// one, bit 9 a framing error. (The chip's layout of these flags is not known; code that ignores
// bits 8 and up, as it must, sees no difference.) Reading an empty FIFO returns the last
// character again.
// Not modelled: other frame formats, parity, break, receive time-outs, interrupts, flow control.
#pragma once

#include "board/serial_line.h"
#include "board/uart_shifter.h"
#include "board/virtual_time.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace board {

class BoardUart {
public:
    static constexpr size_t FIFO_DEPTH = 16;
    static constexpr uint32_t DATA_OVERRUN = 1u << 8;       // characters were lost before this one
    static constexpr uint32_t DATA_FRAMING_ERROR = 1u << 9; // stop bit read as 0

    explicit BoardUart(VirtualTime bit_time);

    // Where transmitted characters go; nullptr drops them.
    void set_sink(LineSink* sink) { shifter_.set_sink(sink); }
    // A character from the far end. Characters come in the order they end, and none may end
    // before the UART's present time; one that breaks either rule is refused (false).
    bool deliver(const LineByte& byte) { return shifter_.deliver(byte); }

    // Brings both directions up to `now`: arrivals into the receive FIFO, characters off the line.
    void advance(VirtualTime now);
    // The next time the model changes state by itself, or NEVER.
    VirtualTime next_event() const { return shifter_.next_event(); }

    bool rx_empty() const { return rx_fifo_.empty(); }
    bool tx_full() const { return shifter_.waiting() >= FIFO_DEPTH; }
    // Nothing waiting in the transmit FIFO and nothing on the line.
    bool tx_idle() const { return shifter_.waiting() == 0 && !shifter_.shifting(); }

    uint32_t read_data();
    // A byte written at the present time; false when the transmit FIFO was full and it was lost.
    bool write_data(uint8_t value);
    void set_bit_time(VirtualTime bit_time) { shifter_.set_bit_time(bit_time); }
    VirtualTime bit_time() const { return shifter_.bit_time(); }

    uint64_t overruns() const { return overruns_; }

private:
    struct Received {
        uint8_t value;
        uint32_t flags;
    };

    void take_arrival(const ReceivedCharacter& got);

    UartShifter shifter_;
    std::deque<Received> rx_fifo_;
    bool lost_before_next_ = false;
    uint64_t overruns_ = 0;
    uint32_t last_read_ = 0;
};

} // namespace board
