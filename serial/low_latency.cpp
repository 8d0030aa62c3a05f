/*
 * Reads the port's whole settings structure, sets one flag and writes it back; the destructor
 * writes the first copy again, so the descriptor must still be open then.
 */
#include "serial/low_latency.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace {

class KernelSerialSettings final : public SerialSettingsCalls {
public:
    int get(int fd, serial_struct& settings) override {
        // errno means something only after a failed call, so success is turned into 0 here.
        return ioctl(fd, TIOCGSERIAL, &settings) == 0 ? 0 : errno;
    }
    int set(int fd, const serial_struct& settings) override {
        return ioctl(fd, TIOCSSERIAL, &settings) == 0 ? 0 : errno;
    }
};

} // namespace

SerialSettingsCalls& kernel_serial_settings() {
    static KernelSerialSettings kernel;
    return kernel;
}

LowLatency::LowLatency(int fd, SerialSettingsCalls& calls) : fd_(fd), calls_(calls) {
    serial_struct settings{};
    if (calls_.get(fd_, settings) != 0 || (settings.flags & ASYNC_LOW_LATENCY) != 0) {
        return;
    }
    const serial_struct before = settings;
    // Only a flag a user may change: the driver takes it without special rights.
    settings.flags |= static_cast<int>(ASYNC_LOW_LATENCY);
    // Kept only once the driver has accepted the change, so a refused set leaves the destructor
    // nothing to undo.
    if (calls_.set(fd_, settings) == 0) {
        before_ = before;
    }
}

LowLatency::~LowLatency() {
    if (before_) {
        calls_.set(fd_, *before_);
    }
}
