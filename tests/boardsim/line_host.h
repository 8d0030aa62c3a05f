// The host's end of a line that boardsim serves, for tests that play the host themselves: a
// unix socket connected to it, or its pseudo-terminal opened like a serial device.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class LineHost {
public:
    // Connects, trying again until `timeout` has passed; valid() tells whether it worked.
    static LineHost connect_socket(const std::string& path, std::chrono::milliseconds timeout);
    static LineHost open_terminal(const std::string& path);
    LineHost(LineHost&& other) noexcept;
    ~LineHost();
    LineHost& operator=(LineHost&&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Terminal only: both speeds, e.g. B9600.
    bool set_speed(speed_t speed);
    bool send(std::span<const uint8_t> bytes);
    bool send(std::string_view text);
    // Reads until `text` has arrived behind what earlier expectations took; returns what arrived
    // up to and including it. None on time-out or hang-up.
    std::optional<std::string> expect(std::string_view text, std::chrono::milliseconds timeout);
    // The next byte received, waiting at most `timeout`.
    std::optional<uint8_t> next(std::chrono::milliseconds timeout);
    void close();

private:
    explicit LineHost(int fd) : fd_(fd) {}
    bool receive(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
};
