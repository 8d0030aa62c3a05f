// The host's waits for the board, watched on the clock of the run.
//
// Several stages of the exchange wait for the board with no limit of their own: the loader's "<"
// (the user may reset the board after starting download), the boot program's start, the end of
// the erase (minutes for a large image on a 16-bit FLASH bus) and the verdict after the read-back.
// The waits stay unlimited by default, since a real board may take its time; the watch makes
// sure that none of them passes without a word to the exchange's observer
// (exchange_observer.h):
// - a wait that asks for it is told unanswered once, after HINT_AFTER without an answer;
// - a wait that asks for it tells its seconds as they pass;
// - --timeout ends any wait as a failure, and a wait may bring a bound of its own (a check that
//   must answer within seconds).
// Time is read from the port's clock (base/clock.h): the host's steady clock, or in a
// simulated run the simulated PC's time, so a simulated wait shows what a real one would.
// The waits poll the UART; the watch reads the clock once per CHECK_EVERY polls, since on the
// host a clock reading costs more than a status poll that a serial device answers from memory.
#pragma once

#include "base/clock.h"
#include "download/exchange_observer.h"

#include <chrono>
#include <cstdint>
#include <optional>

constexpr std::chrono::seconds HINT_AFTER{5};

// What a wait waits for, and what the observer hears while nothing comes.
struct WaitPlan {
    const char* awaited;     // the board's answer, for the reason: "the loader's '<'"
    bool hint = false;       // told unanswered once after HINT_AFTER
    bool shows_time = false; // its seconds are told as they pass
    std::optional<std::chrono::nanoseconds> bound = std::nullopt; // ends this wait on its own
};

// How a wait ended.
enum class WaitEnd {
    answered, // the board answered
    timeout,  // --timeout passed
    bound,    // the wait's own bound passed
};

class WaitWatch {
public:
    // `observer` hears of the waits that go on; `timeout` is --timeout, none for no limit.
    WaitWatch(const Clock& clock, ExchangeObserver& observer,
              std::optional<std::chrono::nanoseconds> timeout);

    const Clock& clock() const { return clock_; }
    std::optional<std::chrono::nanoseconds> timeout() const { return timeout_; }

    // One wait, from its start to its end.
    class Wait {
    public:
        // A poll that found nothing: whether the wait must end. Reads the clock once per
        // CHECK_EVERY polls.
        bool idle_poll();
        // After idle_poll: how many polls may pass unmade (uart_pass_idle_polls) before the
        // next that reads the clock, and the count of those that passed, as if made.
        uint64_t polls_until_clock() const { return CHECK_EVERY - 1 - polls_ % CHECK_EVERY; }
        void passed_idle_polls(uint64_t count) { polls_ += static_cast<uint32_t>(count); }
        // A round of a wait that polls seldom (the probe): reads the clock every time.
        bool idle_round();
        // Why the wait ended; WaitEnd::answered while it has not.
        WaitEnd end() const { return end_; }
        // How long it lasted until it was last looked at.
        std::chrono::nanoseconds lasted() const { return last_seen_ - started_; }
        const WaitPlan& plan() const { return plan_; }
        // Tells the observer that the wait ended.
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

    private:
        friend class WaitWatch;
        static constexpr uint32_t CHECK_EVERY = 1024;

        Wait(WaitWatch& watch, const WaitPlan& plan);

        WaitWatch& watch_;
        WaitPlan plan_;
        std::chrono::nanoseconds started_;
        std::chrono::nanoseconds last_seen_;
        std::chrono::nanoseconds next_second_;
        uint32_t polls_ = 0;
        bool hinted_ = false;
        WaitEnd end_ = WaitEnd::answered;
    };

    Wait start(const WaitPlan& plan) { return Wait(*this, plan); }

private:
    const Clock& clock_;
    ExchangeObserver& observer_;
    std::optional<std::chrono::nanoseconds> timeout_;
};
