// The sender's UART on the real x86 I/O ports.
#pragma once

#include "serput/serput.h"

#include <cstdint>
#include <optional>

// Asks the kernel for the chosen UART's ports (when one is needed), then gives up any
// set-user-ID identity, so that the files named on the command line are opened with the user's
// own rights.
PortAccess open_direct_port(std::optional<uint16_t> uart_base);
