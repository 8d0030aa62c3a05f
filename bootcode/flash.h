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
