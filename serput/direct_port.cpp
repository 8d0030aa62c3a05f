/*
 * Asks for the port permission while any borrowed identity is still held, then drops that identity
 * on every path, whether the ports were granted, refused or not needed.
 */
#include "serput/direct_port.h"

#include "serial/direct_port_io.h"

#include <memory>
#include <utility>

namespace {

// The port permission and the port accesses it allows, kept together for the whole run.
class PermittedPortIo final : public PortIo {
public:
    explicit PermittedPortIo(std::unique_ptr<IoPortPermission> permission)
        : permission_(std::move(permission)), io_(*permission_) {}
    uint8_t in(uint16_t port) override { return io_.in(port); }
    void out(uint16_t port, uint8_t value) override { io_.out(port, value); }

private:
    // Must stay declared before io_, which is built from *permission_; destruction runs in
    // reverse, so the permission outlives its user.
    std::unique_ptr<IoPortPermission> permission_;
    DirectPortIo io_;
};

} // namespace

PortAccess open_direct_port(std::optional<uint16_t> uart_base) {
    PortAccess access;
    if (uart_base) {
        auto permission = std::make_unique<IoPortPermission>(*uart_base);
        if (permission->granted()) {
            access.io = std::make_unique<PermittedPortIo>(std::move(permission));
        } else {
            access.refusal = permission->refusal();
        }
    }
    if (auto error = drop_borrowed_privileges()) {
        access.privilege_error = *error;
    }
    return access;
}
