#include "cosim/core_timing_choice.h"

#include <charconv>
#include <cmath>
#include <string>

namespace cosim {
namespace {

// Cores of this class were built for up to about 130 MHz; below 1 MHz no board of this kind ran.
constexpr double MIN_MHZ = 1;
constexpr double MAX_MHZ = 200;

} // namespace

Result<board::CoreTiming> parse_core_timing(std::string_view text) {
    if (text.empty()) {
        return board::DEFAULT_CORE_TIMING;
    }
    if (text == "slow") {
        return board::SLOW_CORE_TIMING;
    }
    double mhz = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(mhz) &&
        mhz >= MIN_MHZ && mhz <= MAX_MHZ) {
        return board::core_timing_at(static_cast<uint64_t>(std::llround(mhz * 1e6)));
    }
    return Failure{"the core clock is MHZ (1 to 200) or slow, not '" + std::string(text) + "'"};
}

} // namespace cosim
