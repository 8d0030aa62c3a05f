#include "hostio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The process's umask; reading it means setting it, so it is set straight back.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The file a link leads to, or `path` itself when it is no link or cannot be resolved.
std::string resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string target = real;
    std::free(real);
    return target;
}

} // namespace

int OutputFile::open(const std::string& path) {
    discard();
    const std::filesystem::path name(path);
    if (name.filename().empty()) {
        return path.empty() ? ENOENT : EISDIR;
    }
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        stream_.reset(std::fopen(path.c_str(), "wb"));
        if (!stream_) {
            return errno;
        }
        target_ = path;
        return 0;
    }
    const std::filesystem::path target(exists ? resolved(path) : path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const mode_t mode = exists ? existing.st_mode & 07777 : 0666 & ~current_umask();
    FileHandle stream(fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr);
    if (!stream) {
        const int error = errno;
        close(fd);
        unlink(temporary.data());
        return error;
    }
    stream_ = std::move(stream);
    target_ = target.string();
    temporary_ = temporary.data();
    return 0;
}

int OutputFile::commit() {
    if (!stream_) {
        return EBADF;
    }
    int error = 0;
    if (std::fflush(stream_.get()) != 0) {
        error = errno;
    }
    // Renamed before its bytes are on the disk, the file could come back empty after a crash.
    if (error == 0 && !temporary_.empty() && fsync(fileno(stream_.get())) != 0) {
        error = errno;
    }
    if (std::fclose(stream_.release()) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && !temporary_.empty() &&
        std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error == 0) {
        temporary_.clear();
    }
    discard();
    return error;
}

void OutputFile::discard() {
    stream_.reset();
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}
