#include "serial/direct_port_backend.h"

void DirectPortBackend::claim(uint16_t base) {
    permission_ = std::make_unique<IoPortPermission>(base);
}

Result<PortIo*> DirectPortBackend::open(uint16_t) {
    if (!permission_) {
        return Failure{"No UART was prepared."};
    }
    if (!permission_->granted()) {
        return Failure{permission_->refusal()};
    }
    io_ = std::make_unique<DirectPortIo>(*permission_);
    return io_.get();
}
