// The board's line through an operating-system serial device (serial/device_port_io.h): no
// I/O-port permission is asked for, and the device is opened with the user's own rights, after
// the image file.
#pragma once

#include "download/port_provider.h"
#include "serial/device_port_io.h"

#include <memory>
#include <string>

class DevicePortProvider final : public PortProvider {
public:
    // `on_fault` hears of a device failure in the middle of the run.
    DevicePortProvider(std::string path, DeviceFaultHandler on_fault);
    std::optional<std::string> prepare(uint16_t base) override;
    PortIo* open(std::string& error) override;

private:
    std::string path_;
    DeviceFaultHandler on_fault_;
    uint16_t base_ = 0;
    std::unique_ptr<DevicePortIo> io_;
};
