/*
 * Table-driven checks of parse_flash_timing, which gets a text and a fallback seed and returns a
 * mode with a seed, or a failure that quotes the text.
 */
#include "cosim/flash_timing_choice.h"

#include <gtest/gtest.h>

namespace cosim {
namespace {

// Differs from the 1 of the modes without a seed and from the seeds written out below, so a result
// shows which source it came from.
constexpr uint64_t FAULT_SEED = 42;

TEST(FlashTimingChoice, ModesAndSeeds) {
    struct Case {
        const char* text;
        board::FlashTimingMode mode;
        uint64_t seed;
    };
    // The passed seed counts only for a bare "random"; a number after the colon replaces it, in
    // decimal or hex (0x10 is 16).
    const Case cases[] = {
        {"", board::FlashTimingMode::Typical, 1},
        {"typical", board::FlashTimingMode::Typical, 1},
        {"worst", board::FlashTimingMode::Worst, 1},
        {"random", board::FlashTimingMode::Random, FAULT_SEED},
        {"random:7", board::FlashTimingMode::Random, 7},
        {"random:0x10", board::FlashTimingMode::Random, 16},
    };
    for (const Case& c : cases) {
        const Result<board::FlashTimingModel> model = parse_flash_timing(c.text, FAULT_SEED);
        ASSERT_TRUE(model) << c.text << ": " << model.reason();
        EXPECT_EQ(model->mode, c.mode) << c.text;
        EXPECT_EQ(model->seed, c.seed) << c.text;
    }
}

TEST(FlashTimingChoice, MistakesNameTheText) {
    // The last number exceeds 18446744073709551615, the largest uint64_t, and must be refused
    // rather than wrapped or clamped.
    for (const char* text : {"fast", "Worst", "random:", "random:x", "random7", "worst:1",
                             "random:99999999999999999999"}) {
        const Result<board::FlashTimingModel> model = parse_flash_timing(text, FAULT_SEED);
        ASSERT_FALSE(model) << text;
        EXPECT_NE(model.reason().find(std::string("'") + text + "'"), std::string::npos)
            << model.reason();
    }
}

} // namespace
} // namespace cosim
