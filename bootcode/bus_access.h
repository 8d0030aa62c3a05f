// Volatile reads and writes of the board's registers and FLASH, at the addresses of the board
// map. Each access is one bus cycle of the width its name says.
#pragma once

#include "boardprog/board_map.h"

#include <stdint.h>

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
