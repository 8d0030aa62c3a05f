// A FLASH part type as the model knows it: its block layout, its command set and status bits, and
// the typical and maximum busy time of each operation. FlashPart runs any part from such a
// description; a part of another type is another description, and the bank (flash_bank.h) says
// which part the board puts on each bus.
//
// The board's parts: 16-bit boot-block parts of the Advanced+ Boot Block family, with the command
// set and block layout of the board map (boardprog/board_map.h), two 28F320C3 side by side on the
// 32-bit bus or one 28F640C3 on the 16-bit bus. Their times are the family's, datasheet order
// number 290645, table "Program and erase timings", at VPP = VCC (2.7 V to 3.6 V, no 12 V
// programming supply), which is how the board powers them:
//   word program            22 us typical,   200 us maximum
//   4-Kword block erase     0.5 s typical,   4 s maximum
//   32-Kword block erase    1 s typical,     5 s maximum
// Block lock and unlock take effect with their second write: the datasheet gives no time for
// them (the part stays ready), so both figures of the unlock are 0 here. A part whose lock bits
// take time to clear sets `block_unlock`; the part is then busy that long.
#pragma once

#include "board/flash_timing.h"
#include "boardprog/board_map.h"

#include <cstdint>

namespace board {

// The blocks of a part, in its 16-bit words: parameter blocks at the bottom, then main blocks up
// to its end.
struct FlashGeometry {
    uint32_t words; // the part's size
    uint32_t parameter_blocks;
    uint32_t parameter_block_words;
    uint32_t main_block_words;
};

// The byte of each command, as the part takes it on the low byte of a write.
struct FlashCommandSet {
    uint8_t read_array;
    uint8_t read_status;
    uint8_t clear_status;      // clears the error bits
    uint8_t erase_setup;       // then `confirm` at an address in the block
    uint8_t program_setup;     // then the data at its address
    uint8_t program_setup_alt; // the same, by its second code
    uint8_t lock_setup;        // then `lock`, `confirm` (unlock) or `lock_down` in the block
    uint8_t confirm;
    uint8_t lock;
    uint8_t lock_down;       // not modelled: reported when used
    uint8_t read_identifier; // not modelled: reported when used
    uint8_t query;           // not modelled: reported when used
    uint8_t suspend;         // not modelled: reported when used
};

// The bits of the part's status register.
struct FlashStatusBits {
    uint16_t ready;         // the write state machine is ready
    uint16_t erase_error;   // erase failed, or a bad command sequence
    uint16_t program_error; // program failed, or a bad command sequence
    uint16_t locked;        // refused: the block is locked
};

struct FlashPartType {
    FlashGeometry geometry;
    FlashCommandSet commands;
    FlashStatusBits status;
    FlashTiming typical;
    FlashTiming maximum;
};

// ---- The Advanced+ Boot Block family ---------------------------------------------------------

inline constexpr FlashCommandSet BOOT_BLOCK_COMMANDS{
    FLASH_CMD_READ_ARRAY,  FLASH_CMD_READ_STATUS,     FLASH_CMD_CLEAR_STATUS,
    FLASH_CMD_ERASE_SETUP, FLASH_CMD_PROGRAM_SETUP,   FLASH_CMD_PROGRAM_SETUP_ALT,
    FLASH_CMD_LOCK_SETUP,  FLASH_CMD_CONFIRM,         FLASH_CMD_LOCK,
    FLASH_CMD_LOCK_DOWN,   FLASH_CMD_READ_IDENTIFIER, FLASH_CMD_QUERY,
    FLASH_CMD_SUSPEND,
};
inline constexpr FlashStatusBits BOOT_BLOCK_STATUS{FLASH_SR_READY, FLASH_SR_ERASE_ERROR,
                                                   FLASH_SR_PROGRAM_ERROR, FLASH_SR_LOCKED};
inline constexpr FlashTiming BOOT_BLOCK_TYPICAL{microseconds(22), milliseconds(500),
                                                milliseconds(1000), 0};
inline constexpr FlashTiming BOOT_BLOCK_MAXIMUM{microseconds(200), seconds(4), seconds(5), 0};

// The family in the size `words`.
constexpr FlashPartType boot_block_part(uint32_t words) {
    return {{words, FLASH_PARAMETER_BLOCKS, FLASH_PARAMETER_BLOCK_WORDS, FLASH_MAIN_BLOCK_WORDS},
            BOOT_BLOCK_COMMANDS,
            BOOT_BLOCK_STATUS,
            BOOT_BLOCK_TYPICAL,
            BOOT_BLOCK_MAXIMUM};
}

inline constexpr FlashPartType FLASH_28F320C3 = boot_block_part(0x200000); // 32 Mbit
inline constexpr FlashPartType FLASH_28F640C3 = boot_block_part(0x400000); // 64 Mbit

} // namespace board
