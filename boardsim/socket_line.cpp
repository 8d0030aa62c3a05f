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

bool make_address(const std::string& path, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the socket path '" + path + "' is empty or longer than " +
                std::to_string(sizeof address.sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Makes the path free for a new socket: nothing there, or a socket that nobody listens on.
bool clear_stale_socket(const std::string& path, const sockaddr_un& address, std::string& error) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = "cannot look at '" + path + "': " + reason();
        return false;
    }
    if (!S_ISSOCK(status.st_mode)) {
        error = "'" + path + "' exists and is not a socket; it is left alone";
        return false;
    }
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe &&
        ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        error = "another program listens on '" + path + "'";
        return false;
    }
    if (errno != ECONNREFUSED) {
        error = "cannot tell whether the socket '" + path + "' is in use: " + reason();
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        error = "cannot remove the stale socket '" + path + "': " + reason();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<SocketLine> SocketLine::listen(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (!make_address(path, address, error) || !clear_stale_socket(path, address, error)) {
        return nullptr;
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) {
        error = "cannot create a socket: " + reason();
        return nullptr;
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot create the socket '" + path + "': " + reason();
        return nullptr;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        error = "cannot look at the new socket '" + path + "': " + reason();
        return nullptr;
    }
    std::unique_ptr<SocketLine> line(
        new SocketLine(path, std::move(listener), status.st_dev, status.st_ino));
    if (::listen(line->listener_.get(), 1) != 0) {
        error = "cannot listen on '" + path + "': " + reason();
        return nullptr;
    }
    return line;
}

SocketLine::~SocketLine() {
    struct stat status {};
    if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ &&
        status.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

bool SocketLine::wait_for_host(SignalWatch& signals, std::string& error) {
    while (!signals.stop_requested()) {
        pollfd watched[] = {{listener_.get(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
            error = "cannot wait for a connection: " + reason();
            return false;
        }
        signals.collect();
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        connection_ =
            UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (connection_) {
            listener_.reset();
            return true;
        }
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            error = "cannot accept a connection on '" + path_ + "': " + reason();
            return false;
        }
    }
    return false;
}

} // namespace boardsim
