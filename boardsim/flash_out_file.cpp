#include "boardsim/flash_out_file.h"

#include "board/flash_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace boardsim {
namespace {

std::string cannot_write(const std::string& path, int error) {
    return "cannot write the FLASH to '" + path + "': " + std::strerror(error);
}

} // namespace

Result<FlashOutFile> FlashOutFile::create(const std::string& path) {
    // The new file replaces a file; a folder would make it a file inside that folder's parent.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return Failure{cannot_write(path, EISDIR)};
        }
        // A file its owner made read-only is not written over.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            return Failure{cannot_write(path, errno)};
        }
    }
    // Beside the file, so that renaming it is one step of the file system.
    std::string partial_path = path + ".XXXXXX";
    const int fd = ::mkstemp(partial_path.data());
    if (fd < 0) {
        return Failure{cannot_write(path, errno)};
    }
    // mkstemp makes the file private; give it the permissions a new file normally gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::FILE* file = ::fchmod(fd, 0666 & ~mask) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(partial_path.c_str());
        return Failure{cannot_write(path, error)};
    }
    return FlashOutFile(path, std::move(partial_path), file);
}

FlashOutFile::FlashOutFile(FlashOutFile&& other) noexcept
    : path_(std::move(other.path_)), partial_path_(std::exchange(other.partial_path_, {})),
      file_(std::move(other.file_)) {}

FlashOutFile::~FlashOutFile() {
    file_.reset();
    if (!partial_path_.empty()) {
        ::unlink(partial_path_.c_str());
    }
}

std::optional<std::string> FlashOutFile::write(const Board& board) {
    bool written = write_flash_contents(board, file_.get()) && std::fflush(file_.get()) == 0 &&
                   ::fsync(::fileno(file_.get())) == 0;
    int error = errno;
    // Closing flushes the last buffer: its failure is a failed write too.
    if (std::fclose(file_.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written || ::rename(partial_path_.c_str(), path_.c_str()) != 0) {
        return cannot_write(path_, written ? errno : error);
    }
    partial_path_.clear();
    return std::nullopt;
}

} // namespace boardsim
