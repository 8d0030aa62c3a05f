#include "download/wait_watch.h"

namespace {

// Polls between two readings of the clock. A status poll takes a microsecond or more on every
// backend, so the watch looks at least every few milliseconds.
constexpr uint32_t CHECK_EVERY = 1024;

long long whole_seconds(std::chrono::nanoseconds t) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(t).count());
}

} // namespace

WaitWatch::WaitWatch(const Clock& clock, std::FILE* report, bool on_terminal,
                     std::optional<std::chrono::nanoseconds> timeout)
    : clock_(clock), report_(report), on_terminal_(on_terminal), timeout_(timeout) {}

WaitWatch::Wait::Wait(WaitWatch& watch, const WaitPlan& plan)
    : watch_(watch), plan_(plan), started_(watch.clock_.now()), last_seen_(started_),
      next_elapsed_(started_ + std::chrono::seconds(1)) {}

WaitWatch::Wait::~Wait() {
    if (shown_) {
        std::fputc('\n', watch_.report_);
        std::fflush(watch_.report_);
    }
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
    if (plan_.bound && lasted >= *plan_.bound) {
        end_ = WaitEnd::bound;
        return true;
    }
    if (watch_.timeout_ && lasted >= *watch_.timeout_) {
        end_ = WaitEnd::timeout;
        return true;
    }
    std::FILE* report = watch_.report_;
    if (plan_.hint != nullptr && !hinted_ && lasted >= HINT_AFTER) {
        hinted_ = true;
        // The console's line is still open ("Waiting for the board..."): the hint starts its own.
        std::fprintf(report, "\n%s\n", plan_.hint);
        std::fflush(report);
    }
    if (plan_.alive != nullptr && last_seen_ >= next_elapsed_) {
        // Over the console's line on a terminal, which the answer then ends; elsewhere a line now
        // and then, which reads well in a log.
        const std::chrono::nanoseconds period =
            watch_.on_terminal_ ? std::chrono::seconds(1) : ELAPSED_LINE_EVERY;
        if (watch_.on_terminal_) {
            std::fprintf(report, "\r%s %lld s", plan_.alive, whole_seconds(lasted));
            shown_ = true;
        } else if (lasted >= period) {
            std::fprintf(report, "%s %lld s\n", plan_.alive, whole_seconds(lasted));
        }
        std::fflush(report);
        next_elapsed_ = started_ + (lasted / period + 1) * period;
    }
    return false;
}
