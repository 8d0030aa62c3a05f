#include "download/console_reporter.h"
#include "download/wait_watch.h"
#include "support/memory_stream.h"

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

// The console of a reporter goes nowhere: these tests are about its report.
struct NoConsole {
    FILE* file = std::fopen("/dev/null", "w");
    ~NoConsole() { std::fclose(file); }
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
        NoConsole console;
        ConsoleReporter reporter(console.file, stderr, {});
        WaitWatch watch(clock, reporter, c.timeout);
        WaitWatch::Wait wait = watch.start({.awaited = "an answer", .bound = c.bound});
        EXPECT_EQ(wait_out(clock, wait, seconds(100)), c.lasted);
        EXPECT_EQ(wait.end(), c.end);
        if (c.end != WaitEnd::answered) {
            EXPECT_EQ(wait.lasted(), c.lasted);
        }
    }
}

// The hint comes once, five seconds into the wait; each wait of a run starts its own count. On a
// terminal that shows both streams it goes above the console's "Waiting..." line and shows that
// line again below it (regression: its leading newline stranded the line above the hint, where
// the loader's answer no longer cleared it); elsewhere it is a line of its own.
TEST(WaitWatch, HintIsToldOnceFiveSecondsIntoTheWait) {
    const std::string hint = "No answer from the board yet. Reset the board into its serial boot "
                             "loader; check the cable and the serial port or device path "
                             "(download --list).";
    struct Case {
        OnTerminal on_terminal;
        std::string report;
    };
    const Case cases[] = {
        {{}, "\n" + hint + "\n"},
        {{.console = true, .report = true}, "\r" + hint + "\nWaiting for the board to wakeup..."},
        {{.console = false, .report = true}, "\n" + hint + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ManualClock clock;
        MemoryStream report;
        NoConsole console;
        ConsoleReporter reporter(console.file, report.file, c.on_terminal);
        reporter.stage_started(ExchangeStage::loader);
        WaitWatch watch(clock, reporter, std::nullopt);
        clock.t += seconds(60); // time before the wait does not count
        {
            WaitWatch::Wait wait = watch.start({.awaited = "an answer", .hint = true});
            wait_out(clock, wait, milliseconds(4950));
            std::fflush(report.file);
            EXPECT_EQ(std::string(report.data, report.size), "");
            wait_out(clock, wait, seconds(30));
        }
        EXPECT_EQ(report.text(), c.report);
    }
}

TEST(WaitWatch, SecondsOfALongWaitAreRewrittenOnATerminalAndLinedElsewhere) {
    struct Case {
        bool terminal;
        nanoseconds answer_after;
        std::string report;
    };
    const Case cases[] = {
        {true, milliseconds(3500),
         "\rErasing the FLASH... 1 s\rErasing the FLASH... 2 s\rErasing the FLASH... 3 s\n"},
        {true, milliseconds(900), ""},
        {false, seconds(25), "Erasing the FLASH... 10 s\nErasing the FLASH... 20 s\n"},
        {false, seconds(9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ManualClock clock;
        MemoryStream report;
        {
            NoConsole console;
            ConsoleReporter reporter(console.file, report.file, {.report = c.terminal});
            reporter.stage_started(ExchangeStage::erase);
            WaitWatch watch(clock, reporter, std::nullopt);
            WaitWatch::Wait wait = watch.start({.awaited = "the erase", .shows_time = true});
            wait_out(clock, wait, c.answer_after);
        }
        EXPECT_EQ(report.text(), c.report);
    }
}

} // namespace
