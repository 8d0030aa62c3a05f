#include "boardsim/pty_line.h"

#include "serial/raw_terminal.h"

// The kernel's own terminal structure termios2 carries the speeds as numbers, whatever the host
// set (classic speed codes and arbitrary rates alike); <termios.h> must not be included beside it.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace boardsim {
namespace {

// How often the master is looked at while no program has the slave open: a master without a
// slave reports a hang-up at once, so it cannot be waited on.
constexpr int OPEN_POLL_MS = 5;

std::string failed(const char* doing) {
    return std::string("cannot ") + doing + ": " + std::strerror(errno);
}

} // namespace

Result<std::unique_ptr<PtyLine>> PtyLine::open() {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) {
        return Failure{failed("create a pseudo-terminal")};
    }
    char name[128];
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0) {
        return Failure{failed("set up the pseudo-terminal")};
    }
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return Failure{failed("make the pseudo-terminal non-blocking")};
    }
    // Opening and closing the slave once puts the pair in its "slave closed" state, which the
    // master reports as a hang-up until the host opens it; a slave never opened reports nothing.
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios2 settings{};
    if (!slave || ::ioctl(slave.get(), TCGETS2, &settings) != 0) {
        return Failure{failed(("open the pseudo-terminal " + std::string(name)).c_str())};
    }
    make_raw(settings);
    if (::ioctl(slave.get(), TCSETS2, &settings) != 0) {
        return Failure{failed("set the pseudo-terminal to raw mode")};
    }
    return std::unique_ptr<PtyLine>(new PtyLine(std::move(master), name));
}

Result<HostWait> PtyLine::wait_for_host(SignalWatch& signals) {
    while (true) {
        pollfd master{master_.get(), POLLIN, 0};
        if (::poll(&master, 1, 0) < 0 && errno != EINTR) {
            return Failure{failed("watch the pseudo-terminal")};
        }
        // Open now, or opened, written and closed again since the last look.
        if ((master.revents & POLLHUP) == 0 || (master.revents & POLLIN) != 0) {
            return HostWait::Arrived;
        }
        pollfd signal{signals.fd(), POLLIN, 0};
        ::poll(&signal, 1, OPEN_POLL_MS);
        signals.collect();
        if (signals.stop_requested()) {
            return HostWait::Stopped;
        }
    }
}

std::optional<HostSpeeds> PtyLine::host_speeds() const {
    termios2 settings{};
    // Mode requests on the master reach the slave's settings, the ones the host set.
    if (::ioctl(master_.get(), TCGETS2, &settings) != 0 || settings.c_ospeed == 0) {
        return std::nullopt;
    }
    const speed_t receiving = settings.c_ispeed != 0 ? settings.c_ispeed : settings.c_ospeed;
    return HostSpeeds{board::bit_time_at(settings.c_ospeed), board::bit_time_at(receiving)};
}

} // namespace boardsim
