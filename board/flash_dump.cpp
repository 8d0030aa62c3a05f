/*
 * Moves the FLASH contents to and from a flat image, bank after bank, so image offsets run on
 * across the bank boundary. Loading writes the bytes directly, past the parts' commands, locks and
 * busy times.
 */
#include "board/flash_dump.h"

#include <algorithm>
#include <cstdio>

namespace board {

bool write_flash_contents(const Board& board, std::FILE* file) {
    bool written = true;
    for (unsigned bank = 0; written && bank < FLASH_BANKS; ++bank) {
        const auto bytes = board.flash_bank(bank).bytes();
        written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    return written;
}

void load_flash_contents(Board& board, std::span<const uint8_t> contents) {
    for (unsigned bank = 0; bank < FLASH_BANKS && !contents.empty(); ++bank) {
        // The last piece may be shorter than a bank.
        const size_t n = std::min<size_t>(FLASH_BANK_SIZE, contents.size());
        std::ranges::copy(contents.first(n), board.flash_bank(bank).raw_bytes().begin());
        contents = contents.subspan(n);
    }
}

bool load_flash_contents(Board& board, std::FILE* file) {
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        const std::span<uint8_t> bytes = board.flash_bank(bank).raw_bytes();
        const size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
        // A short read ends the load: the end of the file counts as success, a stream error does
        // not.
        if (n < bytes.size()) {
            return std::ferror(file) == 0;
        }
    }
    return true;
}

} // namespace board
