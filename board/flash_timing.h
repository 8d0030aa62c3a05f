// How long the board's FLASH parts stay busy: a part's typical and maximum figure of each
// operation (its description, flash_part_type.h, has them from its datasheet), and which of them
// a run uses.
//
// Each part draws its own time for each operation, so the two parts of a 32-bit bank finish
// apart, as two chips do. `Typical` takes the typical figure every time, `Worst` the maximum,
// `Random` a time spread evenly between the two, from a seeded generator of each part: the same
// seed gives the same run.
#pragma once

#include "board/virtual_time.h"

#include <cstdint>
#include <optional>

namespace board {

// One figure for each timed operation of a part.
struct FlashTiming {
    VirtualTime word_program = 0;
    VirtualTime parameter_block_erase = 0;
    VirtualTime main_block_erase = 0;
    VirtualTime block_unlock = 0; // 0: the lock bit clears with the second write
};

enum class FlashTimingMode { Typical, Worst, Random };

// The times a run's parts take: the choice between their two figures.
struct FlashTimingModel {
    FlashTimingModel() = default;
    // Every operation takes exactly the given time, in every part, whatever its figures.
    FlashTimingModel(const FlashTiming& times) : fixed(times) {}

    FlashTimingMode mode = FlashTimingMode::Typical;
    uint64_t seed = 1;
    std::optional<FlashTiming> fixed;

    // The same model with a seed of its own for the `n`th of several parts or banks.
    FlashTimingModel reseeded(uint64_t n) const;
};

// The busy times of one part, drawn operation by operation.
class FlashTimer {
public:
    // `typical` and `maximum`: the part's figures.
    FlashTimer(const FlashTimingModel& model, const FlashTiming& typical,
               const FlashTiming& maximum)
        : mode_(model.mode), typical_(model.fixed.value_or(typical)),
          maximum_(model.fixed.value_or(maximum)), state_(model.seed) {}

    // How long this operation takes this time, e.g. draw(&FlashTiming::word_program).
    VirtualTime draw(VirtualTime FlashTiming::*operation);

private:
    FlashTimingMode mode_;
    FlashTiming typical_;
    FlashTiming maximum_;
    uint64_t state_;
};

} // namespace board
