// The shift registers of a UART, the part that the board's UART and the PC's 16550 have alike.
//
// Receive: characters from the far end are shifted in and each is complete when its stop bit
// ends; the receiver samples it at its own speed (serial_line.h). What happens to it then, the
// receive FIFO or holding register and its overrun rule, is the UART's.
// Transmit: a byte goes into the shift register as soon as it is free, else it waits in line
// behind the ones before it (the transmit FIFO or holding register, whose size is the UART's),
// and leaves in ten bit times at the speed in force when it starts. A speed change while a
// character is being shifted out garbles it; the ones behind it go at the new speed.
//
// Evaluated lazily, like the UARTs around it: their owner brings them up to a time before every
// access, and next_event() says when the line changes state by itself.
#pragma once

#include "board/serial_line.h"
#include "board/virtual_time.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace board {

class UartShifter {
public:
    explicit UartShifter(VirtualTime bit_time) : bit_time_(bit_time) {}

    // Where transmitted characters go, each when its stop bit ends; nullptr drops them.
    void set_sink(LineSink* sink) { sink_ = sink; }
    // A character from the far end. Characters come in the order they end, and none may end
    // before the present time; one that breaks either rule is refused (false).
    bool deliver(const LineByte& byte);

    // Sends off the characters that end by `now` up to the next one received by then, and
    // returns that one as the receiver samples it. When none is left, the line is at `now`.
    // A character leaving and one arriving at the same instant: the transmitter goes first, so
    // the order of events does not depend on which end was evaluated last.
    std::optional<ReceivedCharacter> next_received(VirtualTime now);
    // The next time the line changes state by itself, or NEVER.
    VirtualTime next_event() const;
    // When the character being shifted out ends, or NEVER.
    VirtualTime next_departure() const { return shifting_ ? shifting_->end : NEVER; }

    // A byte for the transmitter at the present time: straight into an idle shift register, or
    // in line if fewer than `room` wait. False when there was no room and the byte is lost.
    bool transmit(uint8_t value, size_t room);
    // Bytes waiting for the shift register.
    size_t waiting() const { return waiting_.size(); }
    bool shifting() const { return shifting_.has_value(); }
    // Drops the bytes waiting; the character on the line goes on.
    void clear_waiting() { waiting_.clear(); }

    void set_bit_time(VirtualTime bit_time);
    VirtualTime bit_time() const { return bit_time_; }

private:
    struct Shifting {
        uint8_t value;
        VirtualTime bit_time;
        VirtualTime start;
        VirtualTime end;
    };

    void start_shifting(uint8_t value, VirtualTime start);
    void finish_shifting();

    VirtualTime now_ = 0;
    VirtualTime bit_time_;
    std::deque<LineByte> incoming_;
    std::deque<uint8_t> waiting_;
    std::optional<Shifting> shifting_;
    LineSink* sink_ = nullptr;
};

} // namespace board
