#include "board/flash_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace boardsim {

bool write_flash_contents(const Board& board, std::FILE* file) {
    bool written = true;
    for (unsigned bank = 0; written && bank < FLASH_BANKS; ++bank) {
        const auto bytes = board.flash_bank(bank).bytes();
        written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    return written;
}

bool write_flash_dump(const Board& board, const std::string& path, std::string& error) {
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    bool written = file != nullptr && write_flash_contents(board, file.get());
    // Closing flushes the last buffer: its failure is a failed write too.
    if (written && std::fclose(file.release()) != 0) {
        written = false;
    }
    if (!written) {
        error = "cannot write the FLASH to '" + path + "': " + std::strerror(errno);
    }
    return written;
}

} // namespace boardsim
