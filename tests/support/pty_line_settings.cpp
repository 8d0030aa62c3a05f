// Kept apart from pty_pair.cpp: the kernel's termios2 structures clash with <termios.h>.
#include "support/pty_pair.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

LineSeen read_line_settings(int terminal_fd) {
    termios2 t{};
    // On failure the caller gets zeros in every field, so the baud is 0.
    if (ioctl(terminal_fd, TCGETS2, &t) != 0) {
        return {};
    }
    char parity = 'N';
    if ((t.c_cflag & PARENB) != 0) {
        const bool odd = (t.c_cflag & PARODD) != 0;
        // CMSPAR turns odd parity into mark and even parity into space.
        if ((t.c_cflag & CMSPAR) != 0) {
            parity = odd ? 'M' : 'S';
        } else {
            parity = odd ? 'O' : 'E';
        }
    }
    const int sizes[] = {5, 6, 7, 8};
    // The size bits sit at bits 4 and 5: CS8 is 0x30, and 0x30 >> 4 = 3 picks 8.
    return {static_cast<int>(t.c_ospeed), sizes[(t.c_cflag & CSIZE) >> 4], parity,
            (t.c_cflag & CSTOPB) != 0 ? 2 : 1};
}
