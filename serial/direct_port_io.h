// The real UART: x86 I/O ports reached with inb/outb after the kernel granted access to them.
//
// Linux hands out access to single I/O ports with ioperm(), which needs CAP_SYS_RAWIO (root,
// or a set-user-ID root install). The permission is requested once, for the eight registers of
// the chosen UART, before any user file is opened; a set-user-ID process then drops its
// privileges (privileges.h), and the granted ports stay accessible to it.
#pragma once

#include "serial/port_io.h"

#include <cstdint>
#include <optional>
#include <string>

// Access to the eight I/O ports of one UART for as long as this object lives.
class IoPortPermission {
public:
    explicit IoPortPermission(uint16_t base);
    ~IoPortPermission();
    IoPortPermission(const IoPortPermission&) = delete;
    IoPortPermission& operator=(const IoPortPermission&) = delete;

    bool granted() const { return error_ == 0; }
    uint16_t base() const { return base_; }
    // Why the kernel refused, in words a user can act on; none when granted.
    std::optional<std::string> refusal() const;

private:
    uint16_t base_;
    int error_;
};

// Byte port reads and writes on real hardware. Only ports inside a granted permission are used.
class DirectPortIo final : public PortIo {
public:
    explicit DirectPortIo(const IoPortPermission& permission);
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
};
