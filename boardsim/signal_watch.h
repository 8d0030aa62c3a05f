// The signals boardsim answers, taken as events instead of interrupting it: SIGINT, SIGTERM and
// SIGHUP stop it (the socket file is removed on the way out), SIGUSR1 is the board's reset
// button. They are blocked for the process and read from a descriptor that poll() can wait on.
#pragma once

#include "boardsim/unique_fd.h"

#include <signal.h>

#include <optional>
#include <string>
#include <utility>

namespace boardsim {

class SignalWatch {
public:
    SignalWatch() = default;
    // Restores the signal mask found at start.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Blocks the signals and opens the descriptor; the reason when that failed.
    std::optional<std::string> start();
    int fd() const { return fd_.get(); }
    // Takes in the signals that have arrived.
    void collect();
    bool stop_requested() const { return stop_; }
    // True once for each time the reset button was pressed (presses in a row count once).
    bool take_reset() { return std::exchange(reset_, false); }

private:
    sigset_t previous_{};
    bool blocked_ = false;
    UniqueFd fd_;
    bool stop_ = false;
    bool reset_ = false;
};

} // namespace boardsim
