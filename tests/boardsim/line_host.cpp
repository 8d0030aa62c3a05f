/*
 * Holds one descriptor, from a connected socket or an opened terminal, and exchanges bytes with
 * the other end. expect and next take their input from pending_, which receive refills when it
 * does not yet hold enough. Both turn their time-out into a fixed deadline first, so input that
 * trickles in cannot stretch the wait.
 */
#include "line_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>

LineHost LineHost::connect_socket(const std::string& path, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is not written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Each try takes a new socket, because the state of one whose connect failed is
        // unspecified.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return LineHost(fd);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // Checked after the attempt, so even a zero time-out tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return LineHost(-1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LineHost LineHost::open_terminal(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. A failed open
    // leaves -1, which valid() reports.
    return LineHost(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

LineHost::LineHost(LineHost&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

LineHost::~LineHost() {
    close();
}

void LineHost::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Lets the destructor run after an explicit close without closing a descriptor number that
        // may since have been reused.
        fd_ = -1;
    }
}

bool LineHost::set_speed(speed_t speed) {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) {
        return false;
    }
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool LineHost::send(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        // write may accept only part of the bytes, so the loop goes on with the remainder.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool LineHost::send(std::string_view text) {
    return send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool LineHost::receive(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd input{fd_, POLLIN, 0};
    // The cast drops fractions, so less than one millisecond left counts as timed out.
    if (left.count() <= 0 || ::poll(&input, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> LineHost::expect(std::string_view text,
                                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole buffer is searched again after each read, since the text may arrive split over
    // several.
    while (pending_.find(text) == std::string::npos) {
        if (!receive(deadline)) {
            return std::nullopt;
        }
    }
    const size_t end = pending_.find(text) + text.size();
    std::string taken = pending_.substr(0, end);
    // Bytes behind the match stay for the next call: with "ok> 5" pending, expecting "> " returns
    // "ok> " and leaves "5".
    pending_.erase(0, end);
    return taken;
}

std::optional<uint8_t> LineHost::next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.empty()) {
        if (!receive(deadline)) {
            return std::nullopt;
        }
    }
    const auto value = static_cast<uint8_t>(pending_.front());
    pending_.erase(0, 1);
    return value;
}
