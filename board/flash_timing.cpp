#include "board/flash_timing.h"

namespace board {
namespace {

// splitmix64: small, fast, and the same sequence on every platform and library.
uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

} // namespace

FlashTimingModel FlashTimingModel::reseeded(uint64_t n) const {
    FlashTimingModel model = *this;
    uint64_t state = seed ^ (n * 0xD1B54A32D192ED03u);
    model.seed = next_random(state);
    return model;
}

VirtualTime FlashTimer::draw(VirtualTime FlashTiming::*operation) {
    const VirtualTime typical = typical_.*operation;
    const VirtualTime maximum = maximum_.*operation;
    switch (mode_) {
        case FlashTimingMode::Typical:
            return typical;
        case FlashTimingMode::Worst:
            return maximum;
        case FlashTimingMode::Random:
            break;
    }
    if (maximum <= typical) {
        return typical;
    }
    return typical + next_random(state_) % (maximum - typical + 1);
}

} // namespace board
