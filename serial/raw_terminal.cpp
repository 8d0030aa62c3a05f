/*
 * Edits terminal settings in memory, which the caller must then apply itself, and writes a buffer
 * out in as many pieces as the descriptor takes.
 */
#include "serial/raw_terminal.h"

#include "base/stop_signals.h"

#include <asm/termbits.h>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

void make_raw(termios2& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                        IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE masks all the size bits, so they are cleared before CS8 goes in.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

int write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part: of 100 bytes with 60 taken, the next round offers the
            // last 40.
            bytes = bytes.subspan(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return errno;
        }
        // Reached when nothing was taken; sleeping here avoids spinning on EAGAIN.
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, -1) < 0 && (errno != EINTR || stop_signal() != 0)) {
            return errno; // EINTR: a stop signal (stop_signals.h) ends the wait for room
        }
    }
    return 0;
}
