// The board's line on a unix stream socket: boardsim listens at a path and serves the first
// program that connects (an emulated PC whose UART's far end is a socket connects as a client).
//
// A socket carries bytes and nothing else: no line speed, no line settings. The host's UART is
// taken to run at whatever speed the board's UART runs at, so no character is ever garbled by a
// speed mismatch on this line.
//
// A file already at the path is removed only when it is a socket nobody listens on (one left
// behind by a run that did not end cleanly); anything else there is an error. The socket file
// is removed again when the line is destroyed.
#pragma once

#include "boardsim/host_line.h"
#include "boardsim/unique_fd.h"

#include <sys/types.h>

#include <memory>

namespace boardsim {

class SocketLine final : public HostLine {
public:
    // Listening at `path`, or a one-line reason.
    static Result<std::unique_ptr<SocketLine>> listen(const std::string& path);
    ~SocketLine() override;
    SocketLine(const SocketLine&) = delete;
    SocketLine& operator=(const SocketLine&) = delete;

    const std::string& address() const override { return path_; }
    // Accepts one connection; the socket then takes no other.
    Result<HostWait> wait_for_host(SignalWatch& signals) override;
    int stream() const override { return connection_.get(); }
    std::optional<HostSpeeds> host_speeds() const override { return std::nullopt; }

private:
    SocketLine(std::string path, UniqueFd listener, dev_t device, ino_t inode)
        : path_(std::move(path)), listener_(std::move(listener)), device_(device), inode_(inode) {}

    std::string path_;
    UniqueFd listener_;
    UniqueFd connection_;
    // The socket file we made, so that only that one is removed.
    dev_t device_;
    ino_t inode_;
};

} // namespace boardsim
