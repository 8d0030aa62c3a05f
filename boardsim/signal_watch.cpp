/*
 * Blocks four signals and turns them into two flags, stop and reset, which callers read after
 * collect() has drained the descriptor.
 */
#include "boardsim/signal_watch.h"

#include <sys/signalfd.h>

#include <cerrno>
#include <cstring>

namespace boardsim {

SignalWatch::~SignalWatch() {
    if (blocked_) {
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
}

std::optional<std::string> SignalWatch::start() {
    sigset_t watched;
    sigemptyset(&watched);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        sigaddset(&watched, number);
    }
    // Blocking comes before the descriptor is opened: an unblocked signal would take its default
    // action and end the process.
    if (sigprocmask(SIG_BLOCK, &watched, &previous_) != 0) {
        return std::string("cannot block signals: ") + std::strerror(errno);
    }
    blocked_ = true;
    fd_ = UniqueFd(signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        return std::string("cannot watch signals: ") + std::strerror(errno);
    }
    return std::nullopt;
}

void SignalWatch::collect() {
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so the loop ends once no signal is pending.
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            reset_ = true;
        } else {
            stop_ = true;
        }
    }
}

} // namespace boardsim
