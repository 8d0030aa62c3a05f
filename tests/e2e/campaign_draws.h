// What the seeded line-fault campaigns (the whole download's and its other tasks') draw their
// runs from, and how `make campaign` sizes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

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

// The draws of run `index` of the campaign `seed`: the same run for the same two numbers, on
// every machine with the same standard library.
class RunDice {
public:
    RunDice(uint64_t seed, uint64_t index) {
        std::seed_seq sequence{seed, index};
        random_.seed(sequence);
    }

    // One of 0 to end - 1.
    size_t below(size_t end) { return std::uniform_int_distribution<size_t>(0, end - 1)(random_); }
    // One of first to last, as a --sim-fault number.
    std::string between(size_t first, size_t last) {
        return std::to_string(std::uniform_int_distribution<size_t>(first, last)(random_));
    }
    // One of the words of `words`.
    template <typename Word, size_t N>
    Word pick(const Word (&words)[N]) {
        return words[below(N)];
    }
    // Noise throughout, of one kind at one rate.
    std::string noise() { return std::string(pick(NOISE)) + pick(NOISE_RATES); }

private:
    std::mt19937_64 random_;
};

} // namespace campaign
