#include "download/wait_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

struct ManualClock final : Clock {
    nanoseconds t{seconds(1000)};
    nanoseconds now() const override { return t; }
    void sleep_until(nanoseconds until) override { t = std::max(t, until); }
};

// Rounds of a wait 100 ms apart until it ends or `limit` has passed; how long it lasted.
nanoseconds wait_out(ManualClock& clock, WaitWatch::Wait& wait, nanoseconds limit) {
    const nanoseconds start = clock.t;
    while (clock.t - start < limit && !wait.idle_round()) {
        clock.t += milliseconds(100);
    }
    return clock.t - start;
}

// The bound the bootcheck step gives its waits and the --timeout of the run: the first to pass
// ends the wait, as the kind it is; without either a wait goes on.
TEST(WaitWatch, TheFirstOfTimeoutAndBoundEndsAWait) {
    struct Case {
        std::optional<nanoseconds> timeout;
        std::optional<nanoseconds> bound;
        WaitEnd end;
        nanoseconds lasted;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, WaitEnd::answered, seconds(100)},
        {seconds(10), std::nullopt, WaitEnd::timeout, seconds(10)},
        {std::nullopt, seconds(3), WaitEnd::bound, seconds(3)},
        {seconds(10), seconds(3), WaitEnd::bound, seconds(3)},
        {seconds(2), seconds(3), WaitEnd::timeout, seconds(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lasted.count()));
        ManualClock clock;
        WaitWatch watch(clock, stderr, false, c.timeout);
        WaitWatch::Wait wait = watch.start({.awaited = "an answer", .bound = c.bound});
        EXPECT_EQ(wait_out(clock, wait, seconds(100)), c.lasted);
        EXPECT_EQ(wait.end(), c.end);
        if (c.end != WaitEnd::answered) {
            EXPECT_EQ(wait.lasted(), c.lasted);
        }
    }
}

// The hint comes once, five seconds into the wait; each wait of a run starts its own count.
TEST(WaitWatch, HintIsToldOnceFiveSecondsIntoTheWait) {
    ManualClock clock;
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    WaitWatch watch(clock, report, false, std::nullopt);
    clock.t += seconds(60); // time before the wait does not count
    {
        WaitWatch::Wait wait = watch.start({.awaited = "an answer", .hint = "Do this."});
        wait_out(clock, wait, milliseconds(4950));
        std::fflush(report);
        EXPECT_EQ(std::string(text, size), "");
        wait_out(clock, wait, seconds(30));
    }
    std::fclose(report);
    EXPECT_EQ(std::string(text, size), "\nDo this.\n");
    std::free(text);
}

TEST(WaitWatch, SecondsOfALongWaitAreRewrittenOnATerminalAndLinedElsewhere) {
    struct Case {
        bool terminal;
        nanoseconds answer_after;
        std::string report;
    };
    const Case cases[] = {
        {true, milliseconds(3500), "\rErasing... 1 s\rErasing... 2 s\rErasing... 3 s\n"},
        {true, milliseconds(900), ""},
        {false, seconds(25), "Erasing... 10 s\nErasing... 20 s\n"},
        {false, seconds(9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ManualClock clock;
        char* text = nullptr;
        size_t size = 0;
        FILE* report = open_memstream(&text, &size);
        {
            WaitWatch watch(clock, report, c.terminal, std::nullopt);
            WaitWatch::Wait wait = watch.start({.awaited = "the erase", .alive = "Erasing..."});
            wait_out(clock, wait, c.answer_after);
        }
        std::fclose(report);
        EXPECT_EQ(std::string(text, size), c.report);
        std::free(text);
    }
}

} // namespace
