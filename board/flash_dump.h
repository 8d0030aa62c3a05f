// The board's whole FLASH as one file: bank 0 then bank 1, 16 MiB, FLASH byte 0x70000000 + k at
// file offset k.
#pragma once

#include "board/board.h"

#include <string>

namespace boardsim {

// False with a one-line reason naming the file in `error` when it cannot be written completely.
bool write_flash_dump(const Board& board, const std::string& path, std::string& error);

} // namespace boardsim
