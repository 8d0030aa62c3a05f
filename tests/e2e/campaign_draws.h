// What the seeded line-fault campaigns (the whole download's and its other tasks') draw their
// runs from, and how `make campaign` sizes them.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace campaign {

// A whole number from the environment, or `fallback` when it is not set:
// LINE_FAULT_CAMPAIGN_RUNS and LINE_FAULT_CAMPAIGN_SEED.
inline uint64_t from_environment(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The parts' timing modes, the faults of one byte (with its position after '@') and the noise
// throughout (with its rate after '~'), in download's --sim-fault words.
inline const char* const TIMINGS[] = {"typical", "worst", "random"};
inline const char* const BYTE_FAULTS[] = {"corrupt@", "drop@", "extra@", "double@"};
inline const char* const NOISE[] = {"corrupt~", "drop~", "board-corrupt~", "board-drop~"};
inline const char* const NOISE_RATES[] = {"0.0005", "0.002"};

} // namespace campaign
