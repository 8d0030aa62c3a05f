/*
 * Keeps the last stop signal in one flag: the handler only stores the number, and
 * raise_signal_stop turns it into a PortStop exception later, in ordinary code.
 */
#include "base/stop_signals.h"

#include "serial/port_stop.h"

volatile std::sig_atomic_t stop_signals_detail::noted_signal = 0;

namespace {

using stop_signals_detail::noted_signal;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Runs in signal context, so it only writes a sig_atomic_t; a second signal replaces the first
// number.
extern "C" void note_stop_signal(int number) {
    noted_signal = number;
}

} // namespace

StopSignals::StopSignals() {
    // Cleared before the handlers go in: clearing afterwards could lose a signal that had just
    // arrived.
    noted_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking call returns with EINTR
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], &action, &previous_[i]);
    }
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], &previous_[i], nullptr);
    }
}

std::string stop_signal_reason(int number) {
    const char* name = number == SIGINT    ? "SIGINT"
                       : number == SIGTERM ? "SIGTERM"
                       : number == SIGHUP  ? "SIGHUP"
                                           : nullptr;
    return "interrupted (" + (name ? std::string(name) : "signal " + std::to_string(number)) + ")";
}

void raise_signal_stop(int number) {
    throw PortStop(stop_signal_reason(number), number);
}
