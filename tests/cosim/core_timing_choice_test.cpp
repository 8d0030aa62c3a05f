#include "cosim/core_timing_choice.h"

#include <gtest/gtest.h>

namespace boardsim {
namespace {

TEST(CoreTimingChoice, ClocksAndTheSlowBoard) {
    struct Case {
        const char* text;
        CoreTiming timing;
    };
    const Case cases[] = {
        {"", DEFAULT_CORE_TIMING},
        {"36.864", DEFAULT_CORE_TIMING},
        {"slow", SLOW_CORE_TIMING},
        // The usual 90 ns FLASH: 7 cycles at 73.728 MHz, 2 at 20 MHz, 1 at 1 MHz.
        {"73.728", CoreTiming{73'728'000, 1, 6}},
        {"20", CoreTiming{20'000'000, 1, 1}},
        {"1", CoreTiming{1'000'000, 1, 0}},
        {"200", CoreTiming{200'000'000, 1, 17}},
    };
    for (const Case& c : cases) {
        const Result<CoreTiming> timing = parse_core_timing(c.text);
        ASSERT_TRUE(timing) << c.text << ": " << timing.reason();
        EXPECT_EQ(*timing, c.timing) << c.text;
    }
}

TEST(CoreTimingChoice, MistakesNameTheText) {
    for (const char* text : {"0.5", "201", "fast", "Slow", "36.864MHz", "-20", "nan", " 20"}) {
        const Result<CoreTiming> timing = parse_core_timing(text);
        ASSERT_FALSE(timing) << text;
        EXPECT_NE(timing.reason().find(std::string("'") + text + "'"), std::string::npos)
            << timing.reason();
    }
}

} // namespace
} // namespace boardsim
