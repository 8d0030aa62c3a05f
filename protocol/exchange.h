// The download exchange between the host and the board's boot program, as both ends put it on
// the serial line: the one definition that the host, the boot program, the test boards and the
// scripted hosts of the tests include.
//
// After the ROM loader has started the boot program (rom_loader.h), the boot program sends
// BOOT_PROMPT and waits for a command byte:
// - CMD_LINE_SPEED and a speed code: the board switches its UART at once and drops every byte
//   until the host's PROBE arrives at the new speed, which it answers with BOOT_PROMPT.
// - CMD_CHECK and the image length (LENGTH_FIELD_BYTES, least significant first): the board
//   answers boot_check_value of the BOOT_IMAGE_LENGTH bytes as they sit in its RAM followed by
//   the length as it took it (CHECK_VALUE_BYTES, least significant first), and keeps the length.
// - CMD_FLASH and the image length (LENGTH_FIELD_BYTES, least significant first, whole blocks):
//   a length other than the one the last CMD_CHECK took is refused with BOOT_PROMPT, like a byte
//   that is no command, and nothing is erased (before any CMD_CHECK, CMD_FLASH itself is refused
//   that way and its length bytes are taken as commands). Otherwise the board erases what the
//   length needs (never past the end of the second bank, whatever the length) and sends
//   REPLY_ERASED. Then the host sends each BLOCK_LENGTH-byte block followed by its block_sum
//   (BLOCK_SUM_BYTES, least significant first); the board answers REPLY_BAD_SUM (send it again) or
//   REPLY_BLOCK_DONE. After the last block: REPLY_VERIFY_FAILED if any block read back differently,
//   then REPLY_COMPLETE; the boot program then signals completion on its port pins and takes no
//   further command.
// - The service commands, which leave the boot program at its prompt when they are done:
//   CMD_LAYOUT: the board answers its FLASH bus width in bits (16 or 32).
//   CMD_SUM, CMD_READ, CMD_ERASE and CMD_WRITE, each followed by a FLASH range: its start and
//   length as offsets into the FLASH (LENGTH_FIELD_BYTES each, least significant first, whole
//   blocks, inside both banks) and range_guard of the command and the two fields. A range whose
//   guard does not match, or that is no whole blocks of the FLASH, is refused with BOOT_PROMPT:
//   a damaged range never reaches the FLASH.
//   CMD_SUM answers range_sum: the CRC-32 of the command, the two fields and the FLASH bytes,
//     so that an answer belongs to its question.
//   CMD_READ sends the range block by block, each block's BLOCK_LENGTH bytes followed by its
//     read_block_sum (the block's offset is in it), with no pause for the host.
//   CMD_ERASE erases every erase block (flash_blocks.h) the range touches and sends
//     REPLY_ERASED.
//   CMD_WRITE answers REPLY_ERASED once it took the range, which must be erased, and programs it
//     from blocks as CMD_FLASH does after REPLY_ERASED: each block and its block_sum,
//     REPLY_BAD_SUM or REPLY_BLOCK_DONE, and after the last REPLY_VERIFY_FAILED if any read back
//     differently, then REPLY_COMPLETE. Until REPLY_ERASED the host sends no block: a refused
//     range would take the block's bytes for commands.
//   CMD_RUN_STAGE takes a range of start 0 whose length is a program's (whole blocks, at most
//     STAGE_ROOM), then the program's bytes and stage_sum of them: the board puts the bytes into
//     RAM at STAGE_ADDRESS, behind its own buffers, and calls their first byte (ARM state, r0 1
//     on the 16-bit FLASH bus, 0 on the 32-bit one) only when the sum matches, so that a program
//     damaged on the line never runs. When the program returns, the board is at its prompt.
// - Any other byte is answered with BOOT_PROMPT and changes nothing.
//
// Why the check: the ROM loader takes the boot program with no check of its own, and the length
// after CMD_FLASH decides how much FLASH is erased. One byte damaged on the line could start a
// wrong program or an erase of megabytes. So before the FLASH is touched, the host sends the
// length with CMD_CHECK and compares the answer with the value of the boot program it sent: a
// damaged boot program, a damaged length or a board that does not answer ends the run before
// the erase. The length then goes again after CMD_FLASH, as it always did, and the board erases
// only when the two agree: a length damaged in either sending is caught, and a sound run's
// exchange from CMD_FLASH on is unchanged. The board answers only to a length, never asks the
// host to confirm one, so no new wait stands between CMD_FLASH and the erase.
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
constexpr uint8_t CMD_CHECK = 'C';      // the image length follows; asks for the check value
constexpr uint8_t CMD_FLASH = 'F';      // the image length follows
constexpr uint8_t CMD_LAYOUT = 'L';     // asks for the FLASH bus width
constexpr uint8_t CMD_SUM = 'S';        // a range follows; asks for the CRC-32 of its bytes
constexpr uint8_t CMD_READ = 'R';       // a range follows; asks for its bytes
constexpr uint8_t CMD_ERASE = 'E';      // a range follows; erases the erase blocks it touches
constexpr uint8_t CMD_WRITE = 'W';      // a range follows; its blocks follow as after "!"
constexpr uint8_t CMD_RUN_STAGE = 'X';  // a program for RAM follows; runs it when it came whole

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

// The check value after CMD_CHECK: the CRC-32 (the reflected polynomial 0xEDB88320, the one of
// zip and Ethernet) of the boot program's BOOT_IMAGE_LENGTH bytes and then the four length bytes.
// A CRC-32 changes with every damaged byte and with every pair of damaged bytes in these 2052
// bytes (the tests check all of them), where a plain sum misses a pair that cancels out. Worked
// bit by bit: a table would cost the boot program 1 KB of its 2048 bytes, and out of line, so
// that the boot program holds one copy of the bit loop for its two uses.
constexpr size_t CHECK_VALUE_BYTES = 4;
constexpr uint32_t CHECK_POLYNOMIAL = 0xEDB88320;
[[gnu::noinline]] constexpr uint32_t check_value_step(uint32_t crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc >> 1) ^ (CHECK_POLYNOMIAL & (0u - (crc & 1u)));
    }
    return crc;
}
constexpr uint32_t boot_check_value(const uint8_t* boot_program, uint32_t length) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < BOOT_IMAGE_LENGTH; ++i) {
        crc = check_value_step(crc, boot_program[i]);
    }
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        crc = check_value_step(crc, static_cast<uint8_t>(length >> shift));
    }
    return ~crc;
}

// After a service command: the range's start, length and guard.
constexpr size_t RANGE_FIELD_BYTES = 3 * LENGTH_FIELD_BYTES;

// The CRC-32 of the check value carried on over more bytes, before its final inversion: the
// service commands' guards and sums are the same CRC as the boot program's check.
constexpr uint32_t CRC_START = 0xFFFFFFFF;
constexpr uint32_t crc_le32(uint32_t crc, uint32_t value) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        crc = check_value_step(crc, static_cast<uint8_t>(value >> shift));
    }
    return crc;
}
constexpr uint32_t crc_bytes(uint32_t crc, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        crc = check_value_step(crc, bytes[i]);
    }
    return crc;
}
// The CRC of a service command and its range so far; range_guard is its final value.
constexpr uint32_t range_crc(uint8_t command, uint32_t start, uint32_t length) {
    return crc_le32(crc_le32(check_value_step(CRC_START, command), start), length);
}
constexpr uint32_t range_guard(uint8_t command, uint32_t start, uint32_t length) {
    return ~range_crc(command, start, length);
}
// CMD_SUM's answer for the FLASH bytes of the range.
constexpr uint32_t range_sum(uint32_t start, uint32_t length, const uint8_t* flash_bytes) {
    return ~crc_bytes(range_crc(CMD_SUM, start, length), flash_bytes, length);
}
// What follows each block CMD_READ sends: the CRC-32 of its offset and its bytes.
constexpr uint32_t read_block_sum(uint32_t offset, const uint8_t* bytes, size_t length) {
    return ~crc_bytes(crc_le32(CRC_START, offset), bytes, length);
}
// CMD_RUN_STAGE's program: where it goes, behind the boot program, its block buffer and the
// service commands' CRC tables, and how long it may be, leaving its stack room at the top.
constexpr uint32_t STAGE_ADDRESS = BOOT_IMAGE_ADDRESS + 0x1C00;
constexpr uint32_t STAGE_STACK_ROOM = 0x100;
constexpr uint32_t STAGE_ROOM = RAM_BASE + RAM_SIZE - STAGE_STACK_ROOM - STAGE_ADDRESS;
// What follows CMD_RUN_STAGE's program: the CRC-32 of the command, the range and the program.
constexpr uint32_t stage_sum(const uint8_t* program, uint32_t length) {
    return ~crc_bytes(range_crc(CMD_RUN_STAGE, 0, length), program, length);
}
// CMD_LAYOUT's answers.
constexpr uint8_t LAYOUT_BUS_16 = 16;
constexpr uint8_t LAYOUT_BUS_32 = 32;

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
