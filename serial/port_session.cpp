#include "serial/port_session.h"

namespace {

// The backend's port, with the check for a stop signal before every access: one place for every
// backend (I/O ports, serial device, simulated board), and the stop comes at the next access
// after the signal, while the exchange waits in a poll of LSR or sends.
class SignalWatchedPortIo final : public PortIo {
public:
    explicit SignalWatchedPortIo(PortIo& inner) : inner_(inner) {}
    uint8_t in(uint16_t port) override {
        stop_run_if_signalled();
        return inner_.in(port);
    }
    void out(uint16_t port, uint8_t value) override {
        stop_run_if_signalled();
        inner_.out(port, value);
    }
    void counting_loop(uint32_t rounds) override { inner_.counting_loop(rounds); }
    uint64_t pass_unchanged_reads(uint16_t port, uint64_t at_most) override {
        stop_run_if_signalled();
        return inner_.pass_unchanged_reads(port, at_most);
    }

private:
    PortIo& inner_;
};

} // namespace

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
    // Noted from before the backend opens its port (a trace file is created there), so that no
    // signal can end the process between a file's creation and the run's finish.
    signals_ = std::make_unique<StopSignals>();
    const Result<PortIo*> io = backend_->open(*base_);
    if (!io) {
        return io;
    }
    watched_ = std::make_unique<SignalWatchedPortIo>(**io);
    return watched_.get();
}

void PortSession::finish(const PortStop* stop) {
    backend_->finish(stop);
}
