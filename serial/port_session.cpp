#include "serial/port_session.h"

PortSession::PortSession(std::unique_ptr<PortBackend> backend, PrivilegeDrop give_up)
    : backend_(std::move(backend)), give_up_(std::move(give_up)) {}

std::optional<std::string> PortSession::give_up_privileges(std::optional<uint16_t> base) {
    base_ = base;
    if (base_) {
        backend_->claim(*base_);
    }
    return give_up_();
}

std::optional<std::string> PortSession::prepare() {
    return base_ ? backend_->prepare(*base_) : std::nullopt;
}

Result<PortIo*> PortSession::open() {
    if (!base_) {
        return Failure{"No UART was asked for."};
    }
    return backend_->open(*base_);
}

void PortSession::finish(const PortStop* stop) {
    backend_->finish(stop);
}
