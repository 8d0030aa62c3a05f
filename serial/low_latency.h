// Low receive latency on a serial device. Many USB serial adapters hold received bytes for up
// to 16 ms before they pass them on, hoping for more to fill a USB packet; the download exchange
// waits for a one-byte reply after every 1028-byte block, so that wait alone would cost up to
// 18 % of the line's time at 115200 baud. Where the driver lets us, we ask for low latency
// (ASYNC_LOW_LATENCY in the kernel's per-port serial settings) and put the old setting back when
// the device is closed. A driver without those settings (a pseudo-terminal) refuses the call;
// the device then works as it is, only slower.
#pragma once

#include <linux/serial.h>
#include <optional>

// The kernel's per-port serial settings (TIOCGSERIAL and TIOCSSERIAL). A seam, so that tests can
// record the calls and play a driver that has the settings.
class SerialSettingsCalls {
public:
    virtual ~SerialSettingsCalls() = default;
    // Each returns 0 or an errno.
    virtual int get(int fd, serial_struct& settings) = 0;
    virtual int set(int fd, const serial_struct& settings) = 0;
};

// The calls as the kernel answers them.
SerialSettingsCalls& kernel_serial_settings();

// Low latency on the open device `fd` for as long as this lives; the device's own setting
// afterwards. A refusal at either end is harmless and silent.
class LowLatency {
public:
    LowLatency(int fd, SerialSettingsCalls& calls);
    ~LowLatency();
    LowLatency(const LowLatency&) = delete;
    LowLatency& operator=(const LowLatency&) = delete;

private:
    int fd_;
    SerialSettingsCalls& calls_;
    std::optional<serial_struct> before_; // the settings to put back; none when we changed none
};
