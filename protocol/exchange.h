// The download exchange between the host and the board's boot program, as both ends put it on
// the serial line: the one definition that the host, the boot program, the test boards and the
// scripted hosts of the tests include.
//
// After the ROM loader has started the boot program (rom_loader.h), the boot program sends
// BOOT_PROMPT and waits for a command byte:
// - CMD_LINE_SPEED and a speed code: the board switches its UART at once and drops every byte
//   until the host's PROBE arrives at the new speed, which it answers with BOOT_PROMPT.
// - CMD_FLASH and the image length (LENGTH_FIELD_BYTES, least significant first, whole blocks):
//   the board erases what the length needs and sends REPLY_ERASED. Then the host sends each
//   BLOCK_LENGTH-byte block followed by its block_sum (BLOCK_SUM_BYTES, least significant
//   first); the board answers REPLY_BAD_SUM (send it again) or REPLY_BLOCK_DONE. After the last
//   block: REPLY_VERIFY_FAILED if any block read back differently, then REPLY_COMPLETE; the boot
//   program then signals completion on its port pins and takes no further command.
// - Any other byte is answered with BOOT_PROMPT and changes nothing.
//
// Freestanding and constexpr only: the boot program's cross build includes it too.
#pragma once

#include "protocol/rom_loader.h"

#include <stddef.h>
#include <stdint.h>

// Boot program -> host: ready for a command; the answer to every byte that is no command.
constexpr uint8_t BOOT_PROMPT = '?';

// Host -> boot program. CMD_IDLE is no command: the host sends it only to have a prompt back.
constexpr uint8_t CMD_IDLE = 'I';
constexpr uint8_t CMD_LINE_SPEED = 'B'; // the next byte is a speed code
constexpr uint8_t PROBE = '-';          // at the new speed: asks for BOOT_PROMPT, ends the switch
constexpr uint8_t CMD_FLASH = 'F';      // the image length follows

// Boot program -> host, during the FLASH update.
constexpr uint8_t REPLY_ERASED = '!';        // the erase pass is done: send the blocks
constexpr uint8_t REPLY_BLOCK_DONE = '#';    // the block was programmed (and read back)
constexpr uint8_t REPLY_BAD_SUM = '@';       // the block's sum did not match: send it again
constexpr uint8_t REPLY_VERIFY_FAILED = '^'; // some block read back differently
constexpr uint8_t REPLY_COMPLETE = '*';      // the update is over

constexpr size_t LENGTH_FIELD_BYTES = 4; // after CMD_FLASH: the image length in bytes
constexpr size_t BLOCK_LENGTH = 1024;    // the image goes in blocks of this many bytes
constexpr size_t BLOCK_SUM_BYTES = 4;    // after each block: its block_sum
constexpr size_t BLOCK_SENDING_LENGTH = BLOCK_LENGTH + BLOCK_SUM_BYTES; // one block on the line

// The sum that follows a block: its bytes added up, modulo 2^32.
constexpr uint32_t block_sum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    return sum;
}

// The image length the host announces: the image rounded up to whole blocks.
constexpr size_t whole_blocks_length(size_t image_length) {
    return (image_length + BLOCK_LENGTH - 1) / BLOCK_LENGTH * BLOCK_LENGTH;
}

// The line speeds, in bit/s, that the speed codes "0", "1", ... select. The boot program gives
// the first, the loader's speed, also for any byte that is no code.
inline constexpr uint32_t LINE_SPEEDS[] = {9600, 19200, 28800, 38400, 57600, 115200};
constexpr size_t LINE_SPEED_COUNT = sizeof(LINE_SPEEDS) / sizeof(LINE_SPEEDS[0]);
constexpr uint8_t FIRST_SPEED_CODE = '0';
static_assert(LINE_SPEEDS[0] == LOADER_BAUD);

constexpr uint8_t speed_code(size_t index) {
    return static_cast<uint8_t>(FIRST_SPEED_CODE + index);
}
// The speed a code selects; 0 for a byte that is no speed code.
constexpr uint32_t line_speed_of(uint8_t code) {
    const size_t index = static_cast<size_t>(code - FIRST_SPEED_CODE);
    return code >= FIRST_SPEED_CODE && index < LINE_SPEED_COUNT ? LINE_SPEEDS[index] : 0;
}
// The speed the boot program switches to on `code`.
constexpr uint32_t boot_line_speed_of(uint8_t code) {
    return line_speed_of(code) != 0 ? line_speed_of(code) : LINE_SPEEDS[0];
}

// The host's wait for a block's reply: REPLY_TRIES tries of POLLS_PER_REPLY_TRY reads of its
// UART's line status, with SILENT_TRY_FILLER sent after each try that heard nothing. A board
// still waiting for bytes of the block that the line lost takes the fillers in their place,
// finds the sum wrong and asks for the block again.
constexpr int REPLY_TRIES = 16;
constexpr uint32_t POLLS_PER_REPLY_TRY = 0x40000;
constexpr uint8_t SILENT_TRY_FILLER = 0xFF;
