// The UART as a register model over an operating-system serial device (device_port_io.h). No
// I/O-port permission is asked for; the device is opened with the user's own rights.
#pragma once

#include "serial/device_port_io.h"
#include "serial/port_backend.h"

#include <cstdio>
#include <memory>
#include <string>

class DevicePortBackend final : public PortBackend {
public:
    // `on_fault` hears of the device failing in the middle of the run.
    DevicePortBackend(std::string path, DeviceFaultHandler on_fault);
    Result<PortIo*> open(uint16_t base) override;
    void drain() override;
    // After a stop (a signal, a failed device), the device gets its earlier settings back.
    void finish(const PortStop* stop) override;

private:
    std::string path_;
    DeviceFaultHandler on_fault_;
    std::unique_ptr<DevicePortIo> io_;
};

// What the tools do when their serial device fails mid-run (unplugged, hung up): they tell the
// user on `console` and stop the run (port_stop.h), since every wait of the exchange would
// otherwise last for ever.
DeviceFaultHandler stop_run_on_device_fault(std::FILE* console);
