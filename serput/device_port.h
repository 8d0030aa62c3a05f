// The sender's UART as a register model over an operating-system serial device (--device).
#pragma once

#include "serial/device_port_io.h"
#include "serput/serput.h"

#include <cstdint>
#include <optional>
#include <string>

// Gives up any set-user-ID identity first, so that the device is opened with the user's own
// rights, then opens it when a UART is needed at all. `on_fault` hears of the device failing
// while the stream is sent.
PortAccess open_device_port(const std::string& path, std::optional<uint16_t> uart_base,
                            const DeviceFaultHandler& on_fault);
