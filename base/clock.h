// The clock the serial tools and their backends read time from.
//
// One clock is injected wherever time is read, so the parts of a run agree on it: the serial
// device backend paces its polls and waits for its output to leave the line by it, and a trace
// stamps its lines with it. On a PC that is the host's steady clock. In a co-simulation it is the
// simulated PC's virtual time (cosim/sim_session.h), which passes with every port access: a trace
// of a simulated run then shows how long the exchange would take over a real line, not how long
// the host took to compute it.
#pragma once

#include <chrono>

class Clock {
public:
    virtual ~Clock() = default;
    // Time since a fixed start of this clock.
    virtual std::chrono::nanoseconds now() const = 0;
    // Returns once now() has reached `t`, at once when it has.
    virtual void sleep_until(std::chrono::nanoseconds t) = 0;
};

// A span of a clock's time in seconds, as the messages that tell it print it.
inline double in_seconds(std::chrono::nanoseconds t) {
    return std::chrono::duration<double>(t).count();
}

// The host's steady clock, the one of the whole program.
Clock& real_clock();
