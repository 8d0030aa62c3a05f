// How long the board's FLASH parts stay busy: the typical and the maximum figure of each
// operation, and which of them a run uses.
//
// The figures are those of the 16-bit boot-block parts with this command set and this block
// layout (eight 4-Kword parameter blocks, 32-Kword main blocks): the Advanced+ Boot Block family
// (28F320C3 on the 32-bit bus, 28F640C3 on the 16-bit bus), datasheet order number 290645, table
// "Program and erase timings", at VPP = VCC (2.7 V to 3.6 V, no 12 V programming supply), which
// is how the board powers them:
//   word program            22 us typical,   200 us maximum
//   4-Kword block erase     0.5 s typical,   4 s maximum
//   32-Kword block erase    1 s typical,     5 s maximum
// Block lock and unlock take effect with their second write: the datasheet gives no time for
// them (the part stays ready), so both figures of the unlock are 0 here. A part of the family
// whose lock bits take time to clear sets `block_unlock`; the part is then busy that long.
//
// Each part draws its own time for each operation, so the two parts of a 32-bit bank finish
// apart, as two chips do. `Typical` takes the typical figure every time, `Worst` the maximum,
// `Random` a time spread evenly between the two, from a seeded generator of each part: the same
// seed gives the same run.
#pragma once

#include "board/virtual_time.h"

#include <cstdint>

namespace boardsim {

// One figure for each timed operation of a part.
struct FlashTiming {
    VirtualTime word_program = microseconds(22);
    VirtualTime parameter_block_erase = milliseconds(500);
    VirtualTime main_block_erase = milliseconds(1000);
    VirtualTime block_unlock = 0;
};

constexpr FlashTiming TYPICAL_FLASH_TIMING{};
constexpr FlashTiming WORST_FLASH_TIMING{microseconds(200), seconds(4), seconds(5), 0};

enum class FlashTimingMode { Typical, Worst, Random };

// The times a run's parts take: the two figures and the choice between them.
struct FlashTimingModel {
    FlashTimingModel() = default;
    // Every operation takes exactly the given time, in every part.
    FlashTimingModel(const FlashTiming& fixed) : typical(fixed), maximum(fixed) {}

    FlashTiming typical = TYPICAL_FLASH_TIMING;
    FlashTiming maximum = WORST_FLASH_TIMING;
    FlashTimingMode mode = FlashTimingMode::Typical;
    uint64_t seed = 1;

    // The same model with a seed of its own for the `n`th of several parts or banks.
    FlashTimingModel reseeded(uint64_t n) const;
};

// The busy times of one part, drawn operation by operation.
class FlashTimer {
public:
    explicit FlashTimer(const FlashTimingModel& model) : model_(model), state_(model.seed) {}

    // How long this operation takes this time, e.g. draw(&FlashTiming::word_program).
    VirtualTime draw(VirtualTime FlashTiming::*operation);

private:
    FlashTimingModel model_;
    uint64_t state_;
};

} // namespace boardsim
