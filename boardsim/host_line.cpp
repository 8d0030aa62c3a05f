/*
 * Wraps single read and write calls on the host stream and sorts their results into the few
 * statuses callers act on.
 */
#include "boardsim/host_line.h"

#include <unistd.h>

#include <cerrno>

namespace boardsim {
namespace {

StreamResult failure(int error) {
    switch (error) {
        case EAGAIN:
        case EINTR:
            // An interrupted call moved nothing, so it counts as WouldBlock and the caller simply
            // tries again later.
            return {StreamStatus::WouldBlock};
        case EIO: // a pseudo-terminal master whose slave side was closed
        case EPIPE:
        case ECONNRESET:
            return {StreamStatus::HungUp};
        default:
            return {StreamStatus::Failed, 0, error};
    }
}

} // namespace

StreamResult read_stream(int fd, std::span<uint8_t> into) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n > 0) {
        return {StreamStatus::Moved, static_cast<size_t>(n)};
    }
    // End of file: the peer has closed, as distinct from EAGAIN, where the line is merely quiet.
    if (n == 0) {
        return {StreamStatus::HungUp};
    }
    return failure(errno);
}

StreamResult write_stream(int fd, std::span<const uint8_t> bytes) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
        return {StreamStatus::Moved, static_cast<size_t>(n)};
    }
    return failure(errno);
}

} // namespace boardsim
