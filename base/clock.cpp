/*
 * Reads and sleeps on std::chrono::steady_clock, both measured from that clock's own epoch, so a
 * time from now() plus a span can be passed straight to sleep_until().
 */
#include "base/clock.h"

#include <thread>

namespace {

class SteadyClock final : public Clock {
public:
    std::chrono::nanoseconds now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep_until(std::chrono::nanoseconds t) override {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(t)));
    }
};

} // namespace

Clock& real_clock() {
    static SteadyClock clock;
    return clock;
}
