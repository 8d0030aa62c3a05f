#include "board/serial_line.h"

namespace board {
namespace {

// Level of the line while bit `index` of a character is on it: the start bit is 0, then the data
// bits least significant first, then the stop bit and the idle line, both 1.
bool level_of_bit(uint8_t value, VirtualTime index) {
    if (index == 0) {
        return false;
    }
    if (index <= 8) {
        return ((value >> (index - 1)) & 1) != 0;
    }
    return true;
}

// Samples ten bit times of `receiver_bit_time` in their middles; `bit_at` maps a time since the
// start edge to the index of the sender's bit on the line at that time.
template <typename BitAt>
ReceivedCharacter sample(uint8_t value, VirtualTime receiver_bit_time, BitAt bit_at) {
    uint8_t received = 0;
    for (VirtualTime k = 1; k <= 8; ++k) {
        if (level_of_bit(value, bit_at(k * receiver_bit_time + receiver_bit_time / 2))) {
            received = static_cast<uint8_t>(received | (1u << (k - 1)));
        }
    }
    const bool stop = level_of_bit(value, bit_at(9 * receiver_bit_time + receiver_bit_time / 2));
    return {received, !stop};
}

} // namespace

ReceivedCharacter receive_character(const LineByte& byte, VirtualTime receiver_bit_time) {
    if (byte.bit_time == receiver_bit_time) {
        return {byte.value, false};
    }
    return sample(byte.value, receiver_bit_time, [&](VirtualTime t) { return t / byte.bit_time; });
}

CutCharacter cut_character(uint8_t value, VirtualTime cut, VirtualTime old_bit_time,
                           VirtualTime new_bit_time) {
    const VirtualTime old_length = character_time(old_bit_time);
    if (cut >= old_length) {
        return {value, old_length};
    }
    // The bit on the line at the cut starts over at the new speed, and so do the ones behind it.
    const VirtualTime bits_before = cut / old_bit_time;
    auto bit_at = [&](VirtualTime t) {
        return t < cut ? t / old_bit_time : bits_before + (t - cut) / new_bit_time;
    };
    const VirtualTime duration = cut + (BITS_PER_CHARACTER - bits_before) * new_bit_time;
    return {sample(value, old_bit_time, bit_at).value, duration};
}

} // namespace board
