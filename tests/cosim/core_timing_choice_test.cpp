/*
 * Table-driven checks of parse_core_timing, which turns a clock text into a board::CoreTiming or a
 * failed Result.
 */
#include "cosim/core_timing_choice.h"

#include <gtest/gtest.h>

namespace cosim {
namespace {

TEST(CoreTimingChoice, ClocksAndTheSlowBoard) {
    struct Case {
        const char* text;
        board::CoreTiming timing;
    };
    // The last field is one less than the cycles a 90 ns access takes: at 200 MHz a cycle lasts 5
    // ns, so 18 cycles give 17.
    const Case cases[] = {
        {"", board::DEFAULT_CORE_TIMING},
        {"36.864", board::DEFAULT_CORE_TIMING},
        {"slow", board::SLOW_CORE_TIMING},
        // The usual 90 ns FLASH: 7 cycles at 73.728 MHz, 2 at 20 MHz, 1 at 1 MHz.
        {"73.728", board::CoreTiming{73'728'000, 1, 6}},
        {"20", board::CoreTiming{20'000'000, 1, 1}},
        {"1", board::CoreTiming{1'000'000, 1, 0}},
        {"200", board::CoreTiming{200'000'000, 1, 17}},
    };
    for (const Case& c : cases) {
        const Result<board::CoreTiming> timing = parse_core_timing(c.text);
        ASSERT_TRUE(timing) << c.text << ": " << timing.reason();
        EXPECT_EQ(*timing, c.timing) << c.text;
    }
}

TEST(CoreTimingChoice, MistakesNameTheText) {
    // 0.5 and 201 lie just beyond the accepted 1 and 200. "nan" needs its own case because it
    // compares false with both limits.
    for (const char* text : {"0.5", "201", "fast", "Slow", "36.864MHz", "-20", "nan", " 20"}) {
        const Result<board::CoreTiming> timing = parse_core_timing(text);
        ASSERT_FALSE(timing) << text;
        EXPECT_NE(timing.reason().find(std::string("'") + text + "'"), std::string::npos)
            << timing.reason();
    }
}

} // namespace
} // namespace cosim
