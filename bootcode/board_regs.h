// System registers of the board's ARM controller, as the boot program uses them, and the
// volatile accessors that reach them. Every register is a 32-bit word unless a byte access is
// named; the port data and direction registers also take byte stores, one port per byte.
#pragma once

#include <stdint.h>

// Port data registers: ports 0 to 3, one byte each at 0x80000000 to 0x80000003.
constexpr uint32_t PORT_DATA = 0x80000000;
constexpr uint32_t PORT0_DATA = PORT_DATA + 0;
constexpr uint32_t PORT3_DATA = PORT_DATA + 3;
constexpr uint8_t PORT3_PIN0 = 0x01; // the pin the completion signal toggles
// Port direction registers, each 0x40 above its data register (a set bit makes the pin an output).
constexpr uint32_t PORT_DIR = 0x80000040;
constexpr uint32_t PORT0_DIR = PORT_DIR + 0;
constexpr uint32_t PORT3_DIR = PORT_DIR + 3;
// Port 4: data and direction, written as words.
constexpr uint32_t PORT4_DATA = 0x80000080;
constexpr uint32_t PORT4_DIR = 0x800000C0;

// System status (read only).
constexpr uint32_t SYS_STATUS = 0x80000140;
constexpr uint32_t STATUS_RX_EMPTY = 1u << 22;  // the UART holds no received byte
constexpr uint32_t STATUS_TX_FULL = 1u << 23;   // the UART cannot take another byte to send
constexpr uint32_t STATUS_BUS_WIDTH = 3u << 27; // FLASH data bus width strap, bits 27-28
constexpr uint32_t STATUS_BUS_16 = 1u << 28;    // strap value of a 16-bit bus (bit 28 alone)

// System configuration word (write only); written before any FLASH access.
constexpr uint32_t SYS_CONFIG = 0x80000180;

// UART data: bits 0-7 are the byte; on reading, the bits above are flags the boot code ignores.
constexpr uint32_t UART_DATA = 0x80000480;
// UART line configuration: divisor N in the low bits (speed = 230400 / (N + 1) bit/s) and the
// frame format above it.
constexpr uint32_t UART_LINE = 0x800004C0;
constexpr uint32_t LINE_8N1 = 0x70000;  // bits 16-18: 8 data bits, no parity, 1 stop bit
constexpr uint32_t LINE_CLOCK = 230400; // bit/s at divisor 0

inline uint32_t read32(uint32_t address) {
    return *reinterpret_cast<volatile const uint32_t*>(address);
}
inline uint16_t read16(uint32_t address) {
    return *reinterpret_cast<volatile const uint16_t*>(address);
}
inline uint8_t read8(uint32_t address) {
    return *reinterpret_cast<volatile const uint8_t*>(address);
}
inline void write32(uint32_t address, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}
inline void write16(uint32_t address, uint16_t value) {
    *reinterpret_cast<volatile uint16_t*>(address) = value;
}
inline void write8(uint32_t address, uint8_t value) {
    *reinterpret_cast<volatile uint8_t*>(address) = value;
}
