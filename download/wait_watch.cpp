/*
 * Judges a wait each time a poll finds nothing and keeps the observer informed meanwhile.
 * idle_poll lets through one poll in CHECK_EVERY to idle_round, which measures the time since the
 * start against the limits; the Wait's destructor reports the end.
 */
#include "download/wait_watch.h"

namespace {

// Polls between two readings of the clock. A status poll takes a microsecond or more on every
// backend, so the watch looks at least every few milliseconds.

} // namespace

WaitWatch::WaitWatch(const Clock& clock, ExchangeObserver& observer,
                     std::optional<std::chrono::nanoseconds> timeout)
    : clock_(clock), observer_(observer), timeout_(timeout) {}

WaitWatch::Wait::Wait(WaitWatch& watch, const WaitPlan& plan)
    : watch_(watch), plan_(plan), started_(watch.clock_.now()), last_seen_(started_),
      next_second_(started_ + std::chrono::seconds(1)) {}

WaitWatch::Wait::~Wait() {
    watch_.observer_.wait_ended();
}

bool WaitWatch::Wait::idle_poll() {
    if (++polls_ % CHECK_EVERY != 0) {
        return false;
    }
    return idle_round();
}

bool WaitWatch::Wait::idle_round() {
    last_seen_ = watch_.clock_.now();
    const std::chrono::nanoseconds lasted = last_seen_ - started_;
    // Tested before the timeout: when one reading finds both passed, the wait ends as bound.
    if (plan_.bound && lasted >= *plan_.bound) {
        end_ = WaitEnd::bound;
        return true;
    }
    if (watch_.timeout_ && lasted >= *watch_.timeout_) {
        end_ = WaitEnd::timeout;
        return true;
    }
    if (plan_.hint && !hinted_ && lasted >= HINT_AFTER) {
        hinted_ = true;
        watch_.observer_.wait_unanswered();
    }
    if (plan_.shows_time && last_seen_ >= next_second_) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(lasted);
        watch_.observer_.wait_lasted(seconds);
        // Counted from the start, so late looks don't add up: seen at 3.4 s, it tells 3 and is
        // next due at 4 s.
        next_second_ = started_ + seconds + std::chrono::seconds(1);
    }
    return false;
}
