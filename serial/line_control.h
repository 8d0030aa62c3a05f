// The line that the 16550's line control register and divisor describe.
#pragma once

#include "serial/serial_device.h"

#include <cstdint>
#include <string>

LineFormat line_format_from_lcr(uint8_t lcr);

// The usual short name of a format: "8N1", "7E2", "8M1" for mark parity.
std::string line_format_name(const LineFormat& format);

// The line speed for a divisor: the 1.8432 MHz clock / 16 / divisor, to the nearest baud. The
// divisor must not be 0.
int baud_for_divisor(uint16_t divisor);
