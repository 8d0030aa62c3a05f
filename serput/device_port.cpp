/*
 * Drops borrowed privileges before touching the path and returns at once if that fails; with no
 * UART base the drop is all that happens.
 */
#include "serput/device_port.h"

#include "serial/direct_port_io.h"

PortAccess open_device_port(const std::string& path, std::optional<uint16_t> uart_base,
                            const DeviceFaultHandler& on_fault) {
    PortAccess access;
    if (auto error = drop_borrowed_privileges()) {
        access.privilege_error = *error;
        return access;
    }
    if (uart_base) {
        DevicePortIo::Opened opened = DevicePortIo::open(path, *uart_base, on_fault);
        access.io = std::move(opened.io);
        access.refusal = opened.error;
    }
    return access;
}
