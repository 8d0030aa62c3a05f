// The board's whole FLASH as one file: bank 0 then bank 1, 16 MiB, FLASH byte 0x70000000 + k at
// file offset k; and such a file's contents put into a board before it runs.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <cstdio>
#include <span>

namespace board {

// Writes the FLASH to `file` from its current position; the caller closes it. False when a write
// failed (errno tells why).
bool write_flash_contents(const Board& board, std::FILE* file);

// Puts `contents` (at most 16 MiB) into the FLASH from 0x70000000 on, before the board runs;
// the rest stays as it is.
void load_flash_contents(Board& board, std::span<const uint8_t> contents);

// The same straight from `file`, read from its current position to its end or to the end of the
// FLASH, whichever comes first: megabytes go once from the file into the banks. False when a
// read failed (errno tells why); the banks then hold what was read before it.
bool load_flash_contents(Board& board, std::FILE* file);

} // namespace board
