// The I/O bases the suite's UARTs sit at: a PC's first two serial ports.
#pragma once

#include "serial/uart.h"

#include <cstdint>

inline constexpr uint16_t COM1 = com_port_base[0];
inline constexpr uint16_t COM2 = com_port_base[1];
