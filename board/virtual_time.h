// Virtual time of the simulated board and of everything wired to it.
//
// One tick is 1/9.216 GHz. The unit makes every period of this system a whole number of ticks:
// a core cycle at 73.728 MHz is 125 ticks, a bit on the board's line at 230,400 bit/s 40,000
// (so 230400 / (N + 1) bit/s is 40,000 * (N + 1) ticks), a bit at the PC's 115200 / divisor
// bit/s 80,000 * divisor, a microsecond 9,216. A uint64_t counts 63 years of it.
#pragma once

#include <chrono>
#include <cstdint>

namespace board {

using VirtualTime = uint64_t;

constexpr VirtualTime TICKS_PER_SECOND = 9'216'000'000;
constexpr VirtualTime TICKS_PER_MILLISECOND = TICKS_PER_SECOND / 1'000;
constexpr VirtualTime TICKS_PER_MICROSECOND = TICKS_PER_SECOND / 1'000'000;
// "No event pending": later than any time a run can reach.
constexpr VirtualTime NEVER = UINT64_MAX;

constexpr VirtualTime microseconds(uint64_t n) {
    return n * TICKS_PER_MICROSECOND;
}
constexpr VirtualTime milliseconds(uint64_t n) {
    return n * TICKS_PER_MILLISECOND;
}
constexpr VirtualTime seconds(uint64_t n) {
    return n * TICKS_PER_SECOND;
}
constexpr double to_seconds(VirtualTime t) {
    return static_cast<double>(t) / TICKS_PER_SECOND;
}

// The same instant in the host's time units, and back; both round down. Split into whole
// microseconds and the rest so that no product overflows.
constexpr std::chrono::nanoseconds to_nanoseconds(VirtualTime t) {
    return std::chrono::nanoseconds(
        static_cast<int64_t>(t / TICKS_PER_MICROSECOND * 1000 +
                             t % TICKS_PER_MICROSECOND * 1000 / TICKS_PER_MICROSECOND));
}
constexpr VirtualTime from_nanoseconds(std::chrono::nanoseconds t) {
    const auto ns = static_cast<VirtualTime>(t.count());
    return ns / 1000 * TICKS_PER_MICROSECOND + ns % 1000 * TICKS_PER_MICROSECOND / 1000;
}

// Bit time of a serial line running at `baud` bit/s.
constexpr VirtualTime bit_time_at(uint32_t baud) {
    return TICKS_PER_SECOND / baud;
}
// Nominal speed of a line with the given bit time, in bit/s.
constexpr double baud_of(VirtualTime bit_time) {
    return static_cast<double>(TICKS_PER_SECOND) / static_cast<double>(bit_time);
}

// A character is ten bit times on the line: start bit, eight data bits, stop bit (8N1).
constexpr VirtualTime BITS_PER_CHARACTER = 10;
constexpr VirtualTime character_time(VirtualTime bit_time) {
    return BITS_PER_CHARACTER * bit_time;
}

} // namespace board
