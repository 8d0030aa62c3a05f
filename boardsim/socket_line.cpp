/*
 * Gives the board a line on a unix socket that serves a single host. listen() checks the path,
 * clears away a dead socket left there, and binds a new one; wait_for_host() then accepts one
 * connection and closes the listener. The object remembers which file it created, so that its
 * destructor removes that file and no other.
 */
#include "boardsim/socket_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace boardsim {
namespace {

std::string reason() {
    return std::strerror(errno);
}

// The path must leave room for a closing zero byte, which the zeroed structure supplies. On Linux
// sun_path holds 108 bytes, so 107 is the longest path accepted.
Result<sockaddr_un> make_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return Failure{"the socket path '" + path + "' is empty or longer than " +
                       std::to_string(sizeof address.sun_path - 1) + " bytes"};
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Makes the path free for a new socket: nothing there, or a socket that nobody listens on. The
// reason when it cannot be made free.
std::optional<std::string> clear_stale_socket(const std::string& path, const sockaddr_un& address) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return "cannot look at '" + path + "': " + reason();
    }
    if (!S_ISSOCK(status.st_mode)) {
        return "'" + path + "' exists and is not a socket; it is left alone";
    }
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe &&
        ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return "another program listens on '" + path + "'";
    }
    // A refused connection is the one answer taken as proof that nobody listens. On any other
    // error, including a failure to create the probe, the file is kept.
    if (errno != ECONNREFUSED) {
        return "cannot tell whether the socket '" + path + "' is in use: " + reason();
    }
    if (::unlink(path.c_str()) != 0) {
        return "cannot remove the stale socket '" + path + "': " + reason();
    }
    return std::nullopt;
}

} // namespace

Result<std::unique_ptr<SocketLine>> SocketLine::listen(const std::string& path) {
    const Result<sockaddr_un> made = make_address(path);
    if (!made) {
        return Failure{made.reason()};
    }
    const sockaddr_un& address = *made;
    if (auto in_the_way = clear_stale_socket(path, address)) {
        return Failure{*in_the_way};
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) {
        return Failure{"cannot create a socket: " + reason()};
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Failure{"cannot create the socket '" + path + "': " + reason()};
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return Failure{"cannot look at the new socket '" + path + "': " + reason()};
    }
    // Built before ::listen() is called, so that if that fails the destructor removes the file
    // bind() has just created.
    std::unique_ptr<SocketLine> line(
        new SocketLine(path, std::move(listener), status.st_dev, status.st_ino));
    if (::listen(line->listener_.get(), 1) != 0) {
        return Failure{"cannot listen on '" + path + "': " + reason()};
    }
    return line;
}

SocketLine::~SocketLine() {
    struct stat status {};
    // Another program may have replaced the file meanwhile; device and inode together tell whether
    // it is still this one.
    if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ &&
        status.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

Result<HostWait> SocketLine::wait_for_host(SignalWatch& signals) {
    while (!signals.stop_requested()) {
        pollfd watched[] = {{listener_.get(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
            return Failure{"cannot wait for a connection: " + reason()};
        }
        signals.collect();
        // Also covers an interrupted poll(), which leaves revents at zero; the loop condition then
        // looks at the stop flag.
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        connection_ =
            UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (connection_) {
            // With the listener closed, later connection attempts are refused instead of waiting
            // in its queue.
            listener_.reset();
            return HostWait::Arrived;
        }
        // The client can be gone between poll() and accept4(). That is no failure of the line, so
        // the wait goes on.
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            return Failure{"cannot accept a connection on '" + path_ + "': " + reason()};
        }
    }
    return HostWait::Stopped;
}

} // namespace boardsim
