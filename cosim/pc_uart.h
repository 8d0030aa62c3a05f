// The PC's 16550 UART as the serial tools program it: receiver buffer and transmitter holding
// register, interrupt enable, FIFO control, line control with the divisor latch behind DLAB, line
// status, and the modem and scratch registers that the tools never touch.
//
// The line runs at 115200 / divisor bit/s (the 1.8432 MHz clock divided by 16); a divisor of 0
// counts as 65,536. With the FIFOs off, one byte waits to be sent (THR) and one received byte
// waits to be read (RBR); FCR bit 0 turns on 16-byte FIFOs in both directions, and switching it
// either way empties both, as on the chip.
//
// Transmit: a byte written to THR goes into the shift register as soon as it is free and leaves
// in ten bit times at the speed in force; the line's far end gets it when its stop bit ends.
// THRE is set while the holding register (or the transmit FIFO) is empty, TEMT while the shift
// register is idle too. A divisor change while a character is being shifted out garbles it
// (serial_line.h); a byte written to a full holding register or FIFO is lost.
// Receive: a character enters RBR (or the receive FIFO) when its stop bit ends, as the receiver
// samples it at its own speed, so one sent at another speed arrives garbled, with a framing error
// when the stop bit reads 0. A character that finds no room is lost and sets OE: with the FIFOs
// off it replaces the unread byte, with them on it is dropped. Reading RBR with nothing received
// returns the byte read last.
//
// Like the board's UART the model is evaluated lazily: its owner calls advance(now) before every
// access, and next_event() says when it changes state by itself.
// Register reads and writes take effect at the time of the last advance().
// Not modelled: frame formats other than 8N1 (LCR's format bits are kept but characters always
// go out as 8N1), parity, break, interrupts (IER is only stored; IIR always reads "none
// pending"), the FIFO trigger levels, the modem lines (MSR reads 0, loopback is not wired).
#pragma once

#include "board/serial_line.h"
#include "board/uart_shifter.h"
#include "board/virtual_time.h"
#include "serial/uart_regs.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace cosim {

// Bit time of the PC UART at `divisor`.
constexpr board::VirtualTime pc_bit_time(uint16_t divisor) {
    return board::bit_time_at(UART_BASE_BAUD) * (divisor == 0 ? 65536u : divisor);
}

class PcUart {
public:
    static constexpr size_t FIFO_DEPTH = 16;
    static constexpr uint16_t POWER_UP_DIVISOR = 12; // 9600 bit/s until the divisor is written

    PcUart() = default;

    // Where transmitted characters go, each when its stop bit ends; nullptr drops them.
    void set_sink(board::LineSink* sink) { shifter_.set_sink(sink); }
    // A character from the far end. Characters come in the order they end, and none may end
    // before the UART's present time; one that breaks either rule is refused (false).
    bool deliver(const board::LineByte& byte) { return shifter_.deliver(byte); }

    // Brings both directions up to `now`.
    void advance(board::VirtualTime now);
    // The next time the model changes state by itself, or NEVER.
    board::VirtualTime next_event() const { return shifter_.next_event(); }
    // When the character being shifted out ends, or NEVER.
    board::VirtualTime next_departure() const { return shifter_.next_departure(); }

    // A register access at the present time, by offset from the base (0-7).
    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);
    // What LSR reads now, without the read's side effect (clearing OE).
    uint8_t line_status() const;

    board::VirtualTime bit_time() const { return shifter_.bit_time(); }
    uint16_t divisor() const { return divisor_; }
    uint64_t overruns() const { return overruns_; }

private:
    struct Received {
        uint8_t value;
        bool framing_error;
    };

    size_t depth() const { return fifos_on_ ? FIFO_DEPTH : 1; }
    void take_arrival(const board::ReceivedCharacter& got);
    void write_fifo_control(uint8_t value);
    void set_divisor(uint16_t divisor);
    uint8_t read_receiver();
    void push_received(const Received& r);
    void pop_received();
    void clear_received();

    board::UartShifter shifter_{pc_bit_time(POWER_UP_DIVISOR)};
    uint8_t lcr_ = 0;
    uint8_t ier_ = 0;
    uint8_t mcr_ = 0;
    uint8_t scr_ = 0;
    uint16_t divisor_ = POWER_UP_DIVISOR;
    bool fifos_on_ = false;
    bool overrun_ = false; // OE, until LSR is read
    uint64_t overruns_ = 0;
    uint8_t last_read_ = 0;
    std::deque<Received> received_;
    size_t framing_errors_ = 0; // characters in `received_` that have one
};

} // namespace cosim
