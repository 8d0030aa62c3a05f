// Virtual time in the host's units: what a clock over the simulation reports and waits for.
#include "board/virtual_time.h"

#include <gtest/gtest.h>

namespace board {
namespace {

TEST(VirtualTime, ConvertsToAndFromNanosecondsRoundingDownWithoutOverflow) {
    constexpr VirtualTime SIXTY_YEARS = seconds(60ULL * 365 * 86400);
    struct Case {
        VirtualTime ticks;
        int64_t nanoseconds;
        VirtualTime back; // the ticks of those nanoseconds
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0},                        // a tick is less than a nanosecond
        {microseconds(1) - 1, 999, 9206}, // 999 ns are 9206.784 ticks
        {microseconds(1), 1000, microseconds(1)},
        {seconds(3) + 5, 3'000'000'000, seconds(3)},
        {SIXTY_YEARS, 60LL * 365 * 86400 * 1'000'000'000, SIXTY_YEARS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(to_nanoseconds(c.ticks).count(), c.nanoseconds);
        EXPECT_EQ(from_nanoseconds(std::chrono::nanoseconds(c.nanoseconds)), c.back);
    }
}

} // namespace
} // namespace board
