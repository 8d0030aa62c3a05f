/*
 * Reaches the UART through I/O ports: prepare() obtains the permission, and open() builds the
 * access on it.
 */
#include "download/direct_port_provider.h"

std::optional<std::string> DirectPortProvider::prepare(uint16_t base) {
    // Asked for before the privileges go, because the permission needs them; a refusal is reported
    // by open().
    permission_ = std::make_unique<IoPortPermission>(base);
    if (auto error = drop_borrowed_privileges()) {
        return "Cannot give up set-user-ID privileges: " + *error;
    }
    return std::nullopt;
}

PortIo* DirectPortProvider::open(std::string& error) {
    if (!permission_ || !permission_->granted()) {
        error = permission_ ? permission_->refusal() : "No UART was prepared.";
        return nullptr;
    }
    io_ = std::make_unique<DirectPortIo>(*permission_);
    return io_.get();
}
