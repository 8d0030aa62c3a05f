#include "boardsim/capture_session.h"

#include "boardsim/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace boardsim {
namespace {

using Clock = std::chrono::steady_clock;

bool write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

CaptureOutcome capture_line(HostLine& line, SignalWatch& signals, const std::string& file,
                            std::chrono::milliseconds idle_limit) {
    CaptureOutcome outcome;
    const UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
        outcome.error = "cannot create '" + file + "': " + std::strerror(errno);
        return outcome;
    }
    std::string error;
    if (!line.wait_for_host(signals, error)) {
        outcome.stopped = error.empty();
        outcome.error = error;
        return outcome;
    }
    std::array<uint8_t, 65536> buffer{};
    auto last_byte = Clock::now();
    while (true) {
        signals.collect();
        if (signals.stop_requested()) {
            outcome.stopped = true;
            return outcome;
        }
        const StreamResult read = read_stream(line.stream(), buffer);
        if (read.status == StreamStatus::Moved) {
            if (!write_all(out.get(), std::span(buffer).first(read.count))) {
                outcome.error = "cannot write to '" + file + "': " + std::strerror(errno);
                return outcome;
            }
            outcome.bytes += read.count;
            last_byte = Clock::now();
            continue;
        }
        if (read.status == StreamStatus::HungUp) {
            break;
        }
        if (read.status == StreamStatus::Failed) {
            outcome.error = std::string("cannot read from the host line: ") + std::strerror(read.error);
            return outcome;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_byte + idle_limit - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd watched[] = {{line.stream(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(left.count())) > 0 && (watched[0].revents & POLLIN) == 0 &&
            (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    outcome.ok = true;
    return outcome;
}

} // namespace boardsim
