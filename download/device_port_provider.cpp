/*
 * Reaches the board through a serial device. prepare() must come first: it notes the base address
 * and drops privileges, so that open() runs without them.
 */
#include "download/device_port_provider.h"

#include "serial/direct_port_io.h"

DevicePortProvider::DevicePortProvider(std::string path, DeviceFaultHandler on_fault)
    : path_(std::move(path)), on_fault_(std::move(on_fault)) {}

std::optional<std::string> DevicePortProvider::prepare(uint16_t base) {
    base_ = base;
    if (auto error = drop_borrowed_privileges()) {
        return "Cannot give up set-user-ID privileges: " + *error;
    }
    return std::nullopt;
}

PortIo* DevicePortProvider::open(std::string& error) {
    DevicePortIo::Opened opened = DevicePortIo::open(path_, base_, on_fault_);
    io_ = std::move(opened.io);
    error = opened.error;
    // The provider keeps ownership, so the pointer must not outlive it.
    return io_.get();
}
