// The real 16550 at its x86 I/O address (direct_port_io.h). The port permission is claimed
// while the borrowed privileges last; a refusal is told when the port is opened.
#pragma once

#include "serial/direct_port_io.h"
#include "serial/port_backend.h"

#include <memory>

class DirectPortBackend final : public PortBackend {
public:
    void claim(uint16_t base) override;
    Result<PortIo*> open(uint16_t base) override;

private:
    std::unique_ptr<IoPortPermission> permission_;
    std::unique_ptr<DirectPortIo> io_;
};
