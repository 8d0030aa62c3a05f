// The board FLASH: two banks of 8 MB built from 16-bit parts with the Intel/Sharp command set,
// either one part on a 16-bit data bus or two parts side by side on a 32-bit bus.
#pragma once

#include <stdint.h>

constexpr uint32_t FLASH_BANK0 = 0x70000000;
constexpr uint32_t FLASH_BANK_SIZE = 0x00800000; // also the address bit that selects bank 1

// Block geometry of every part: eight parameter blocks of 4K words at the bottom, then main
// blocks of 32K words. Two parts side by side double the byte sizes.
constexpr uint32_t FLASH_SMALL_BLOCK_32 = 0x4000; // a parameter block on the 32-bit bus
constexpr uint32_t FLASH_SMALL_BLOCKS = 8;

// Command bytes. A part takes a command in the low byte of its halfword; on the 32-bit bus the
// same byte goes to both parts at once (bits 0-7 and 16-23 of the word).
constexpr uint8_t FLASH_LOCK_SETUP = 0x60;    // block lock setup; 0xD0 next unlocks the block
constexpr uint8_t FLASH_CONFIRM = 0xD0;       // unlock confirm, erase confirm
constexpr uint8_t FLASH_READ_ARRAY = 0xFF;    // back to reading the memory array
constexpr uint8_t FLASH_ERASE_SETUP = 0x20;   // block erase setup, confirmed by 0xD0
constexpr uint8_t FLASH_PROGRAM_SETUP = 0x40; // word program setup, the data write follows
constexpr uint8_t FLASH_CLEAR_STATUS = 0x50;  // clear the status register's error bits
// Status register bit 7 of a part: its write state machine is ready.
constexpr uint16_t FLASH_STATUS_READY = 0x0080;

// Which data bus the FLASH sits on; read once at start-up from the status word's strap bits.
struct FlashBusWidth {
    uint32_t bus16; // 1: one part on a 16-bit bus; 0: two parts on a 32-bit bus
};

// Waits until the parts of the bank report ready, then clears their status.
void flash_wait(FlashBusWidth bus, uint32_t bank);

// The end of bank 1: no length that arrives makes the update erase or program past it.
constexpr uint32_t FLASH_BANKS_SIZE = 2 * FLASH_BANK_SIZE;

// Command "F", once its length matched the checked one: erases the blocks the length needs
// ("!"), then receives, checks ("@" asks again), programs and reads back each 1024-byte block
// ("#"), and ends with "^" if any read-back differed and "*".
void flash_update(FlashBusWidth bus, uint32_t length);
