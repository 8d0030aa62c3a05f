// The board FLASH as the boot program drives it: the banks, blocks and commands of the board map,
// on either data bus.
#pragma once

#include "boardprog/board_map.h"

#include <stdint.h>

// Which data bus the FLASH sits on; read once at start-up from the status word's strap bits.
struct FlashBusWidth {
    uint32_t bus16; // 1: one part on a 16-bit bus; 0: two parts on a 32-bit bus
};

// Writes `value` to the FLASH at `address`: a word on the 32-bit bus, its low halfword on the
// 16-bit one.
void flash_store(FlashBusWidth bus, uint32_t address, uint32_t value);

// Writes `command` to the parts at `address`, on the bus's width.
void flash_command(FlashBusWidth bus, uint32_t address, uint8_t command);

// Whether the parts of the bank report ready (the bank must be in its status mode).
inline bool flash_ready(FlashBusWidth bus, uint32_t bank) {
    if (bus.bus16) {
        return (*reinterpret_cast<volatile const uint16_t*>(bank) & FLASH_SR_READY) != 0;
    }
    constexpr uint32_t both_ready = FLASH_SR_READY | FLASH_SR_READY << 16;
    return (*reinterpret_cast<volatile const uint32_t*>(bank) & both_ready) == both_ready;
}

// Waits until the parts of the bank report ready, then clears their status.
void flash_wait(FlashBusWidth bus, uint32_t bank);

// Erases every erase block that holds a byte of the FLASH offsets from `start` to `end`, then
// sends "!".
void flash_erase(FlashBusWidth bus, uint32_t start, uint32_t end);

// Unlocks every erase block that holds a byte of the FLASH offsets from `start` to `end`, so that
// an erased one can be programmed without another erase.
void flash_unlock(FlashBusWidth bus, uint32_t start, uint32_t end);

// Programs `length` bytes from FLASH offset `start` on, which must be erased, from the blocks the
// host sends: "@" or "#" for each, "^" if any read back differently, then "*".
void flash_write(FlashBusWidth bus, uint32_t start, uint32_t length);

// Command "F", once its length matched the checked one: erases the blocks the length needs
// ("!"), then receives, checks ("@" asks again), programs and reads back each 1024-byte block
// ("#"), and ends with "^" if any read-back differed and "*". No length makes it erase or
// program past the end of bank 1.
void flash_update(FlashBusWidth bus, uint32_t length);
