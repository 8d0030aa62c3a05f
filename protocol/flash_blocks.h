// The erase blocks of the board's FLASH, as the boot program erases them and the host counts
// them: each bank begins with FLASH_PARAMETER_BLOCKS small parameter blocks that together make
// one main block, and main blocks follow to its end. The 16-bit bus has one part where the 32-bit
// bus has two side by side, so every block there is half as large. Offsets count from the start
// of the FLASH; bank 1 lies directly behind bank 0 and begins with small blocks again.
//
// Freestanding and constexpr only: the boot program's cross build includes it too.
#pragma once

#include "boardprog/board_map.h"

#include <stdint.h>

struct EraseBlock {
    uint32_t start; // offset into the FLASH
    uint32_t size;
};

// The erase block that holds FLASH offset `offset`; bus16 is 1 on the 16-bit bus, 0 on the
// 32-bit one.
constexpr EraseBlock erase_block_at(uint32_t offset, uint32_t bus16) {
    const uint32_t small_block = FLASH_PARAMETER_BLOCK_32 >> bus16;
    const uint32_t large_block = small_block * FLASH_PARAMETER_BLOCKS;
    const uint32_t in_bank = offset & (FLASH_BANK_SIZE - 1);
    const uint32_t size = in_bank < large_block ? small_block : large_block;
    return {offset & ~(size - 1), size};
}

static_assert(FLASH_PARAMETER_BLOCKS * FLASH_PARAMETER_BLOCK_32 == FLASH_MAIN_BLOCK_32);
