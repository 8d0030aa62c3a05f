// The real 16550 at its x86 I/O address.
#pragma once

#include "download/port_provider.h"
#include "serial/direct_port_io.h"

#include <memory>

// Owns the port permission and the access built on it; io_ is declared last and so destroyed
// before the permission it uses.
class DirectPortProvider final : public PortProvider {
public:
    std::optional<std::string> prepare(uint16_t base) override;
    PortIo* open(std::string& error) override;

private:
    std::unique_ptr<IoPortPermission> permission_;
    std::unique_ptr<DirectPortIo> io_;
};
