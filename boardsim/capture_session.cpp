/*
 * Copies the host's bytes to a file in one loop: check for a stop signal, read until nothing is
 * waiting, then sleep in poll until bytes, a hang-up, a signal or the idle deadline. A hang-up or
 * an expired idle limit ends the capture as a success, while a stop signal or an error returns
 * early with ok still false.
 */
#include "boardsim/capture_session.h"

#include "boardsim/unique_fd.h"
#include "serial/raw_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace boardsim {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

CaptureOutcome capture_line(HostLine& line, SignalWatch& signals, const std::string& file,
                            std::chrono::milliseconds idle_limit) {
    CaptureOutcome outcome;
    const UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
        outcome.error = "cannot create '" + file + "': " + std::strerror(errno);
        return outcome;
    }
    const Result<HostWait> waited = line.wait_for_host(signals);
    if (!waited || *waited == HostWait::Stopped) {
        // A wait that holds a value got here only as Stopped; one without a value means the line
        // failed.
        outcome.stopped = static_cast<bool>(waited);
        outcome.error = waited.reason();
        return outcome;
    }
    std::array<uint8_t, 65536> buffer{};
    std::optional<Clock::time_point> last_byte;
    while (true) {
        signals.collect();
        if (signals.stop_requested()) {
            outcome.stopped = true;
            return outcome;
        }
        const StreamResult read = read_stream(line.stream(), buffer);
        if (read.status == StreamStatus::Moved) {
            if (const int write_error = write_all(out.get(), std::span(buffer).first(read.count))) {
                outcome.error = "cannot write to '" + file + "': " + std::strerror(write_error);
                return outcome;
            }
            outcome.bytes += read.count;
            last_byte = Clock::now();
            // Reads again without polling, so the idle limit is only tested once the line has run
            // dry.
            continue;
        }
        if (read.status == StreamStatus::HungUp) {
            break;
        }
        if (read.status == StreamStatus::Failed) {
            outcome.error =
                std::string("cannot read from the host line: ") + std::strerror(read.error);
            return outcome;
        }
        int timeout_ms = -1; // before the first byte: as long as the sender takes to start
        if (last_byte) {
            // Rounding up keeps a remainder of 0.4 ms from becoming a zero timeout, which would
            // make the loop spin until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*last_byte + idle_limit -
                                                                           Clock::now());
            if (left.count() <= 0) {
                break;
            }
            timeout_ms = static_cast<int>(left.count());
        }
        pollfd watched[] = {{line.stream(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        // A hang-up ends the capture only when nothing is readable, so bytes still buffered are
        // read first. A timeout or a signal just goes round again, to the checks above.
        if (::poll(watched, 2, timeout_ms) > 0 && (watched[0].revents & POLLIN) == 0 &&
            (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    outcome.ok = true;
    return outcome;
}

} // namespace boardsim
