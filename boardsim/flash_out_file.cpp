/*
 * Opens the output when the object is created, so a bad path yields a Failure instead of a
 * FlashOutFile, and later streams the FLASH into it and commits. Both stages word their errors
 * alike.
 */
#include "boardsim/flash_out_file.h"

#include "board/flash_dump.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace boardsim {
namespace {

std::string cannot_write(const std::string& path, int error) {
    return "cannot write the FLASH to '" + path + "': " + std::strerror(error);
}

} // namespace

Result<FlashOutFile> FlashOutFile::create(const std::string& path) {
    OutputFile file;
    if (const int error = file.open(path); error != 0) {
        return Failure{cannot_write(path, error)};
    }
    return FlashOutFile(path, std::move(file));
}

std::optional<std::string> FlashOutFile::write(const board::Board& board) {
    if (!board::write_flash_contents(board, file_.stream())) {
        // Saved first, because discarding the file may itself change errno.
        const int error = errno;
        file_.discard();
        return cannot_write(path_, error);
    }
    if (const int error = file_.commit(); error != 0) {
        return cannot_write(path_, error);
    }
    return std::nullopt;
}

} // namespace boardsim
