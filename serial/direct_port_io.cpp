/*
 * Asks the kernel for a UART's port range, keeps the result as an errno value, and does
 * single-byte reads and writes on those ports. The destructor gives the range back. On processors
 * other than x86 the same code builds, but permission is refused.
 */
#include "serial/direct_port_io.h"

#include "serial/uart_regs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define KIT_HAVE_IO_PORTS 1
#else
#define KIT_HAVE_IO_PORTS 0
#endif

IoPortPermission::IoPortPermission(uint16_t base) : base_(base) {
#if KIT_HAVE_IO_PORTS
    // A base of 0x3F8 covers ports 0x3F8 to 0x3FF. errno means something only after a failed call,
    // so success stores 0, which granted() tests for.
    error_ = ioperm(base, UART_REGISTER_COUNT, 1) == 0 ? 0 : errno;
#else
    error_ = ENOSYS;
#endif
}

IoPortPermission::~IoPortPermission() {
#if KIT_HAVE_IO_PORTS
    // A refused range was never opened, so there is nothing to hand back.
    if (granted()) {
        ioperm(base_, UART_REGISTER_COUNT, 0);
    }
#endif
}

std::optional<std::string> IoPortPermission::refusal() const {
    if (granted()) {
        return std::nullopt;
    }
    char port[16];
    std::snprintf(port, sizeof port, "0x%X", base_);
    std::string reason;
    switch (error_) {
        case EPERM:
            reason = "permission denied (direct port access needs root)";
            break;
        case ENOSYS:
            reason = "this system does not provide direct I/O-port access";
            break;
        default:
            reason = std::strerror(error_);
            break;
    }
    return std::string("Cannot access the UART at I/O port ") + port + ": " + reason +
           ". Use --device=PATH to reach the board through a serial device instead.";
}

DirectPortIo::DirectPortIo(const IoPortPermission& permission) {
    (void)permission; // only a holder of the permission may touch the ports
}

uint8_t DirectPortIo::in(uint16_t port) {
#if KIT_HAVE_IO_PORTS
    return inb(port);
#else
    (void)port;
    return 0xFF;
#endif
}

void DirectPortIo::out(uint16_t port, uint8_t value) {
#if KIT_HAVE_IO_PORTS
    // outb takes the value first and the port second, the reverse of this method's order.
    outb(value, port);
#else
    (void)port;
    (void)value;
#endif
}
