// The 16550's line control and FIFO control bits, and the line they describe.
#pragma once

#include "serial/serial_device.h"

#include <cstdint>
#include <string>

constexpr uint8_t LCR_WORD_LENGTH = 0x03;   // data bits minus 5
constexpr uint8_t LCR_TWO_STOP_BITS = 0x04; // 2 stop bits (1.5 with 5 data bits)
constexpr uint8_t LCR_PARITY_ENABLE = 0x08;
constexpr uint8_t LCR_EVEN_PARITY = 0x10;
constexpr uint8_t LCR_STICK_PARITY = 0x20;  // parity bit fixed: 1 when odd is selected, else 0
constexpr uint8_t LCR_BREAK = 0x40;         // hold the line in the spacing state

constexpr uint8_t FCR_FIFO_ENABLE = 0x01;   // must be set for the other bits to act
constexpr uint8_t FCR_CLEAR_RECEIVE = 0x02;
constexpr uint8_t FCR_CLEAR_TRANSMIT = 0x04;
constexpr uint8_t FCR_TRIGGER_SHIFT = 6;    // bits 6-7: receive trigger at 1, 4, 8 or 14 bytes

LineFormat line_format_from_lcr(uint8_t lcr);

// The usual short name of a format: "8N1", "7E2", "8M1" for mark parity.
std::string line_format_name(const LineFormat& format);

// The line speed for a divisor: the 1.8432 MHz clock / 16 / divisor, to the nearest baud. The
// divisor must not be 0.
int baud_for_divisor(uint16_t divisor);
