#include "board/flash_dump.h"

#include <cstdio>

namespace boardsim {

bool write_flash_contents(const Board& board, std::FILE* file) {
    bool written = true;
    for (unsigned bank = 0; written && bank < FLASH_BANKS; ++bank) {
        const auto bytes = board.flash_bank(bank).bytes();
        written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    return written;
}

} // namespace boardsim
