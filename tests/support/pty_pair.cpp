/*
 * Opens a raw pseudo-terminal pair and moves bytes through its master, while the slave descriptor
 * serves to read back the line settings. Both descriptors start at -1 and hold that value while
 * not open, which is how the closing code knows what to close.
 */
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    termios raw{};
    // Raw mode keeps the terminal from echoing or translating bytes, so binary data passes
    // unchanged.
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal pair: " << std::strerror(errno);
        return;
    }
    slave_path_ = name;
    // A program the test starts must not hold the far end too: it would never see a hang-up.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    close_far_end();
    if (slave_ >= 0) {
        close(slave_);
    }
}

std::vector<uint8_t> PtyPair::read_far_end(size_t count, std::chrono::milliseconds limit) const {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(1 << 16);
    while (bytes.size() < count) {
        pollfd input{master_, POLLIN, 0};
        // The limit starts anew on each pass, so it bounds the gap between arrivals and not the
        // whole read. A timeout or error returns the bytes gathered so far.
        if (poll(&input, 1, static_cast<int>(limit.count())) <= 0) {
            break;
        }
        // Never takes more than is still missing; later bytes stay in the terminal for the next
        // read.
        const ssize_t n = read(master_, chunk.data(), std::min(chunk.size(), count - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

void PtyPair::write_far_end(std::span<const uint8_t> bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n <= 0) {
            ADD_FAILURE() << "cannot write to the pseudo-terminal master: " << std::strerror(errno);
            return;
        }
        // write may accept only part of the data, so the rest goes round again.
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
}

void PtyPair::close_far_end() {
    if (master_ >= 0) {
        close(master_);
        // Makes a second call, such as the destructor's after a test's own, do nothing.
        master_ = -1;
    }
}

LineSeen PtyPair::line() const {
    return read_line_settings(slave_);
}
