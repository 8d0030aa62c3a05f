/*
 * Ties one DevicePortIo to a run: open creates and owns it, lending the caller a raw pointer,
 * while drain and finish do nothing until it exists.
 */
#include "serial/device_port_backend.h"

DevicePortBackend::DevicePortBackend(std::string path, DeviceFaultHandler on_fault)
    : path_(std::move(path)), on_fault_(std::move(on_fault)) {}

Result<PortIo*> DevicePortBackend::open(uint16_t base) {
    Result<std::unique_ptr<DevicePortIo>> opened = DevicePortIo::open(path_, base, on_fault_);
    if (!opened) {
        return Failure{opened.reason()};
    }
    io_ = std::move(*opened);
    return io_.get();
}

void DevicePortBackend::drain() {
    if (io_) {
        io_->drain();
    }
}

void DevicePortBackend::finish(const PortStop* stop) {
    if (stop != nullptr && io_) {
        io_->abandon();
    }
}

DeviceFaultHandler stop_run_on_device_fault(std::FILE* console) {
    return [console](const std::string& message) {
        std::fprintf(console, "\n%s\n", message.c_str());
        std::fflush(console);
        // When the model's fail() calls this handler, it has already marked itself dead, so
        // unwinding through it sends nothing more.
        throw PortStop(message);
    };
}
