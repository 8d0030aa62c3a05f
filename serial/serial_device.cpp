#include "serial/serial_device.h"

#include "base/stop_signals.h"
#include "serial/raw_terminal.h"

// The kernel's own terminal structures (termios2 carries a speed in baud); <termios.h> must
// not be included beside them.
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct StandardSpeed {
    int baud;
    tcflag_t code;
};

// Rates with a classic terminal code. Others go to the kernel as a number (BOTHER); a reader of
// the settings then finds them only through termios2, so the common rates keep their codes.
constexpr StandardSpeed STANDARD_SPEEDS[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

tcflag_t size_flag(int data_bits) {
    switch (data_bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t parity_flags(Parity parity) {
    switch (parity) {
        case Parity::odd:
            return PARENB | PARODD;
        case Parity::even:
            return PARENB;
        case Parity::mark: // stick parity: the bit is always 1
            return PARENB | CMSPAR | PARODD;
        case Parity::space: // stick parity: the bit is always 0
            return PARENB | CMSPAR;
        case Parity::none:
            break;
    }
    return 0;
}

void set_speed(termios2& t, int baud) {
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT)); // input speed follows the output speed
    tcflag_t code = BOTHER;
    for (const StandardSpeed& s : STANDARD_SPEEDS) {
        if (s.baud == baud) {
            code = s.code;
        }
    }
    t.c_cflag |= code;
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
}

// Repeats a call a signal interrupted, unless it was a stop signal.
int ioctl_retrying(int fd, unsigned long request, long argument) {
    while (ioctl(fd, request, argument) != 0) {
        if (errno != EINTR || stop_signal() != 0) {
            return errno;
        }
    }
    return 0;
}

timespec to_timespec(std::chrono::nanoseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

Failure in_use(const std::string& path) {
    return Failure{"The serial device '" + path +
                   "' is in use by another program (another download or serput?)."};
}

} // namespace

Result<std::unique_ptr<SerialDevice>> SerialDevice::open(const std::string& path,
                                                         SerialSettingsCalls& settings_calls) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) {
        return in_use(path); // another run holds it with TIOCEXCL
    }
    if (fd < 0) {
        return Failure{"Cannot open the serial device '" + path + "': " + std::strerror(errno) +
                       "."};
    }
    std::unique_ptr<SerialDevice> device(new SerialDevice(path, fd));
    // Two runs on one line would both be accepted and both hang, each taking the other's replies.
    // TIOCEXCL (set below) refuses a second open, but not to root. An exclusive advisory lock on
    // the open device holds against every process that asks for it, root included, and goes with
    // the descriptor when the process ends however it ends: no stale lock file is left behind as
    // with the UUCP lock files in /run/lock, which also need a group of their own to write. The
    // lock is taken before the settings are touched, so a refused run leaves the line alone.
    // A device whose file system has no locks (rare for a device node) still gets TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return in_use(path);
    }
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return Failure{"Cannot use '" + path + "' as a serial device: " +
                       (errno == ENOTTY ? std::string("it is not a terminal device")
                                        : std::string(std::strerror(errno))) +
                       "."};
    }
    device->before_ = std::make_unique<termios2>(settings);
    make_raw(settings);
    if (ioctl(fd, TCSETS2, &settings) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        return Failure{"Cannot set up the serial device '" + path + "': " + std::strerror(errno) +
                       "."};
    }
    device->exclusive_ = true;
    device->low_latency_.emplace(fd, settings_calls);
    return device;
}

SerialDevice::SerialDevice(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

SerialDevice::~SerialDevice() {
    // However the run ended, the line leaves with the settings it came with: a terminal program
    // that uses it next finds its own speed, not the run's. What was sent has drained by now
    // (DevicePortIo settles its output first), so the speed changes behind the last byte.
    restore_settings();
    low_latency_.reset(); // while the descriptor is still open
    if (exclusive_) {
        ioctl(fd_, TIOCNXCL); // let the next program open it, even while others hold it open
    }
    ::close(fd_);
}

int SerialDevice::configure(const LineFormat& format, std::optional<int> baud) {
    termios2 settings{};
    if (ioctl(fd_, TCGETS2, &settings) != 0) {
        return errno;
    }
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    settings.c_cflag |= size_flag(format.data_bits) | parity_flags(format.parity);
    if (format.stop_bits == 2) {
        settings.c_cflag |= CSTOPB;
    }
    if (baud) {
        set_speed(settings, *baud);
    }
    return ioctl(fd_, TCSETS2, &settings) == 0 ? 0 : errno;
}

int SerialDevice::write_all(std::span<const uint8_t> bytes) {
    return ::write_all(fd_, bytes);
}

int SerialDevice::drain() {
    if (stop_signal() != 0) {
        return EINTR; // the wait could last as long as the queue takes to leave at a low speed
    }
    return ioctl_retrying(fd_, TCSBRK, 1); // what tcdrain() does: wait, send no break
}

int SerialDevice::discard_input() {
    return ioctl_retrying(fd_, TCFLSH, TCIFLUSH);
}

int SerialDevice::discard_output() {
    return ioctl_retrying(fd_, TCFLSH, TCOFLUSH);
}

ReadOutcome SerialDevice::read_some(std::span<uint8_t> into, std::chrono::nanoseconds wait) {
    if (wait > std::chrono::nanoseconds::zero()) {
        pollfd input{fd_, POLLIN, 0};
        const timespec timeout = to_timespec(wait);
        const int ready = ::ppoll(&input, 1, &timeout, nullptr);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            return {};
        }
        if (ready < 0) {
            return {0, errno};
        }
    }
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n > 0) {
        return {static_cast<size_t>(n), 0};
    }
    if (n == 0) {
        return {0, EIO}; // end of file on a terminal: it hung up
    }
    return {0, errno == EAGAIN || errno == EINTR ? 0 : errno};
}

int SerialDevice::wait_while_connected(std::chrono::nanoseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (auto left = wait; left > std::chrono::nanoseconds::zero();
         left = until - std::chrono::steady_clock::now()) {
        // No events asked for: poll reports a hang-up (POLLHUP, POLLERR) all the same.
        pollfd line{fd_, 0, 0};
        const timespec timeout = to_timespec(left);
        const int ready = ::ppoll(&line, 1, &timeout, nullptr);
        if (ready > 0) {
            return EIO;
        }
        if (ready < 0 && (errno != EINTR || stop_signal() != 0)) {
            return errno;
        }
    }
    return 0;
}

std::optional<int> SerialDevice::unsent() const {
    int count = 0;
    if (ioctl(fd_, TIOCOUTQ, &count) != 0) {
        return std::nullopt;
    }
    return count;
}

void SerialDevice::put_back() {
    discard_output();
    restore_settings();
}

void SerialDevice::restore_settings() {
    if (before_) {
        ioctl(fd_, TCSETS2, before_.get());
    }
}
