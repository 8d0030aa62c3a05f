// The board's whole FLASH as one file: bank 0 then bank 1, 16 MiB, FLASH byte 0x70000000 + k at
// file offset k.
#pragma once

#include "board/board.h"

#include <cstdio>

namespace boardsim {

// Writes the FLASH to `file` from its current position; the caller closes it. False when a write
// failed (errno tells why).
bool write_flash_contents(const Board& board, std::FILE* file);

} // namespace boardsim
