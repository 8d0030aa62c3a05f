// The serial line seen from one UART: characters leave a transmitter with the speed it runs at,
// and a receiver set to another speed makes garbage of them, as a real UART does.
//
// This is the seam between the board's UART and whatever sits at the other end of its line: a
// test harness, a simulated PC UART, a pseudo-terminal. The line itself has no delay: a character
// ends at the receiver when its stop bit ends at the transmitter.
#pragma once

#include "board/virtual_time.h"

#include <cstdint>

namespace board {

// One 8N1 character on the line.
struct LineByte {
    uint8_t value;        // the data bits the sender put on the line
    VirtualTime bit_time; // the sender's bit time, that is its speed
    VirtualTime end;      // when the stop bit ends
    bool operator==(const LineByte&) const = default;
};

// The receiving end of a transmitter. Called once per character, in order, when the character
// has completely left the transmitter (at `byte.end`, in virtual time).
class LineSink {
public:
    virtual void line_byte(const LineByte& byte) = 0;

protected:
    ~LineSink() = default;
};

// What a receiver makes of a character.
struct ReceivedCharacter {
    uint8_t value;
    bool framing_error; // the receiver found a 0 where it expected the stop bit
    bool operator==(const ReceivedCharacter&) const = default;
};

// A receiver running with `receiver_bit_time` takes the falling edge of the start bit as its
// reference and samples the line in the middle of each of its own ten bit times. At the sender's
// speed it gets the character unchanged; at another speed it gets whatever the line held at its
// sampling points (the line idles high behind the stop bit).
ReceivedCharacter receive_character(const LineByte& byte, VirtualTime receiver_bit_time);

// A transmitter whose speed is changed while it shifts a character out: the bits before `cut`
// (ticks after the start edge) went out with `old_bit_time`; the bit on the line at the cut
// starts over with `new_bit_time`, and so do the ones behind it. Returns what a receiver at the
// old speed gets and when the character ends.
struct CutCharacter {
    uint8_t value;
    VirtualTime duration; // from the start edge to the end of the stop bit
};
CutCharacter cut_character(uint8_t value, VirtualTime cut, VirtualTime old_bit_time,
                           VirtualTime new_bit_time);

} // namespace board
