// Ctrl-C (SIGINT), SIGTERM and SIGHUP while a serial tool runs its exchange.
//
// Dying inside a signal would leave the serial device raw at the run's speed, the trace unwritten
// in its buffer and the low-latency setting changed. So while the handlers are installed, a stop
// signal only notes its number. No call is restarted after it (no SA_RESTART): a wait in poll,
// sleep or read returns, the device backend's retry loops see the note and give up, and the next
// port access raises the one stop of the run (port_stop.h) with the reason
// "interrupted (SIGINT)". The run then passes its normal finish, and the tool ends with status
// 128 + the signal's number, as a shell reports a program the signal ended.
#pragma once

#include <csignal>
#include <string>

class StopSignals {
public:
    // Installs the handlers; a signal noted before is forgotten.
    StopSignals();
    // Puts the earlier handlers back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previous_[3];
};

namespace stop_signals_detail {
extern volatile std::sig_atomic_t noted_signal; // written only by the handlers
} // namespace stop_signals_detail

// The stop signal that arrived while handlers were installed, 0 when none did.
inline int stop_signal() {
    return stop_signals_detail::noted_signal;
}

// Why a run the signal `number` stopped ended: "interrupted (SIGINT)".
std::string stop_signal_reason(int number);

// Raises the stop of the run (port_stop.h) that the signal `number` asks for.
[[noreturn]] void raise_signal_stop(int number);

// Raises the stop of the run that a noted stop signal asks for. It comes before every port
// access, a hundred million of them in a simulated download, so the look is inline and the
// raise out of line.
inline void stop_run_if_signalled() {
    if (const int number = stop_signal()) {
        raise_signal_stop(number);
    }
}
