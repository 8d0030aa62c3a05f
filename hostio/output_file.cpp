#include "hostio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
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

// The write function of a stream that gathers its bytes in a vector (the cookie).
ssize_t gather(void* cookie, const char* data, size_t size) {
    try {
        static_cast<std::vector<char>*>(cookie)->insert(
            static_cast<std::vector<char>*>(cookie)->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return static_cast<ssize_t>(size);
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
    // A rename would give the name a new file, which the other names of the old one never see.
    if (exists && existing.st_nlink > 1) {
        return open_in_place(target.string());
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // No file can be made beside it (a read-only folder): the file itself may still be
        // writable.
        return exists ? open_in_place(target.string()) : errno;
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

int OutputFile::open_in_place(const std::string& target) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // fdopen leaves the file's bytes as they are, whatever its mode says.
    FileHandle file(fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        close(fd);
        return error;
    }
    auto gathered = std::make_unique<std::vector<char>>();
    cookie_io_functions_t functions{};
    functions.write = gather;
    FileHandle stream(fopencookie(gathered.get(), "wb", functions));
    if (!stream) {
        return errno;
    }
    stream_ = std::move(stream);
    gathered_ = std::move(gathered);
    in_place_ = std::move(file);
    target_ = target;
    return 0;
}

int OutputFile::commit_in_place() {
    if (std::fflush(stream_.get()) != 0) {
        return errno;
    }
    const int target = fileno(in_place_.get());
    const auto length = static_cast<off_t>(gathered_->size());
    // The room the new contents need, taken before a byte of the old ones is overwritten.
    if (const int error = length > 0 ? posix_fallocate(target, 0, length) : 0) {
        return error;
    }
    for (off_t at = 0; at < length;) {
        const ssize_t written =
            pwrite(target, gathered_->data() + at, static_cast<size_t>(length - at), at);
        if (written < 0) {
            return errno;
        }
        at += written;
    }
    if (ftruncate(target, length) != 0 || fsync(target) != 0) {
        return errno;
    }
    return std::fclose(in_place_.release()) == 0 ? 0 : errno;
}

int OutputFile::commit() {
    if (!stream_) {
        return EBADF;
    }
    if (in_place_) {
        const int error = commit_in_place();
        discard();
        return error;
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
    in_place_.reset();
    gathered_.reset();
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}
