// An operating-system serial device in raw mode: a USB serial adapter, a /dev/ttyS* port, or a
// pseudo-terminal. It carries bytes out and in, sets the line format and speed, and waits for
// output to drain; it knows nothing of 16550 registers (see device_port_io.h for those).
//
// The device is opened non-blocking and held exclusively: a second run on it, by any user, is
// refused with a line saying it is in use (an advisory lock, and TIOCEXCL as well). It is closed
// with the settings it had when it was opened.
// Raw mode: no echo, no line editing, no character translation, no software or hardware flow
// control, the modem lines ignored; a byte with a framing or parity error is read as it arrives.
// Linux only: speeds that are not among the classic terminal rates (28800 baud, or 115200/7)
// are set through the kernel's termios2 interface. The receive latency is lowered where the
// driver allows it (low_latency.h).
#pragma once

#include "base/result.h"
#include "serial/low_latency.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct termios2; // asm/termbits.h, which must not meet <termios.h>

enum class Parity { none, odd, even, mark, space };

struct LineFormat {
    int data_bits = 8; // 5 to 8
    Parity parity = Parity::none;
    int stop_bits = 1; // 1 or 2
    bool operator==(const LineFormat&) const = default;
};

// What a read brought: the bytes stored, or the errno of a failure (EIO when the device hung
// up, e.g. the far end of a pseudo-terminal closed it or the adapter was unplugged).
struct ReadOutcome {
    size_t count = 0;
    int error = 0;
};

class SerialDevice {
public:
    // The open device in raw mode, or a one-line reason that names it. `settings` are the
    // kernel's per-port serial settings, asked for low latency.
    static Result<std::unique_ptr<SerialDevice>>
    open(const std::string& path, SerialSettingsCalls& settings = kernel_serial_settings());
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    const std::string& path() const { return path_; }

    // Sets the format and, if given, the speed in baud; takes effect at once, so drain first.
    // Returns 0 or an errno.
    int configure(const LineFormat& format, std::optional<int> baud);
    // Hands every byte to the OS, waiting for room as long as it takes. Returns 0 or an errno.
    int write_all(std::span<const uint8_t> bytes);
    // Waits until every byte handed to the OS has left the line. Returns 0 or an errno; EINTR
    // when a stop signal arrived, before or during the wait.
    int drain();
    // Throws away what has arrived but not been read, or what was written but not yet sent.
    int discard_input();
    int discard_output();
    // Waits up to `wait` (0: not at all) for input and reads what has arrived into `into`.
    ReadOutcome read_some(std::span<uint8_t> into, std::chrono::nanoseconds wait);
    // Waits `wait` while the line stays up. Returns 0 after the wait, EIO as soon as the far end
    // hangs up, EINTR when a stop signal arrived (stop_signals.h).
    int wait_while_connected(std::chrono::nanoseconds wait);
    // The bytes written but not yet sent; none when the device cannot tell (a pseudo-terminal
    // whose far end hung up cannot).
    std::optional<int> unsent() const;
    // After a stopped run: throws away what was written but not sent, and puts back the settings
    // the device had before it was opened at once. A run that ends by itself gets them back when
    // the device is closed.
    void put_back();

private:
    SerialDevice(std::string path, int fd);
    void restore_settings();

    std::string path_;
    int fd_;
    std::unique_ptr<termios2> before_; // the settings found at open
    bool exclusive_ = false;           // TIOCEXCL set by this open, to be cleared when it closes
    std::optional<LowLatency> low_latency_;
};
