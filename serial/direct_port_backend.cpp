/*
 * Splits access in two: claim requests the ports and keeps the outcome, and open reports a refusal
 * or builds the port object.
 */
#include "serial/direct_port_backend.h"

void DirectPortBackend::claim(uint16_t base) {
    permission_ = std::make_unique<IoPortPermission>(base);
}

// The base is ignored here, because claim has already fixed the ports.
Result<PortIo*> DirectPortBackend::open(uint16_t) {
    if (!permission_) {
        return Failure{"No UART was prepared."};
    }
    if (auto refusal = permission_->refusal()) {
        return Failure{*refusal};
    }
    io_ = std::make_unique<DirectPortIo>(*permission_);
    return io_.get();
}
