// Waits for the board's answer that end after a bound of the host's clock.
//
// From the loader's ">" until the erase starts, a sound boot program answers within milliseconds;
// a boot program damaged on the line may never answer at all. These waits poll the line status
// as the other waits do, and give up once the clock (the host's, or the simulated PC's in a
// co-simulation) has reached the deadline.
#pragma once

#include "serial/clock.h"
#include "serial/uart.h"

#include <chrono>
#include <cstdint>
#include <optional>

// How long a sound boot program may take to answer; far above the few milliseconds it needs.
constexpr std::chrono::seconds BOOT_ANSWER_BOUND{3};

struct AnswerDeadline {
    const Clock& clock;
    std::chrono::nanoseconds at;

    static AnswerDeadline from_now(const Clock& clock, std::chrono::nanoseconds bound) {
        return {clock, clock.now() + bound};
    }
    bool passed() const { return clock.now() >= at; }
};

// The next received byte, or none when the deadline passed first.
std::optional<uint8_t> receive_before(UartPort port, const AnswerDeadline& deadline);

// Receives and discards bytes until `wanted` (consumed too); false when the deadline passed
// first.
bool wait_for_byte_before(UartPort port, uint8_t wanted, const AnswerDeadline& deadline);
