/*
 * Opens a file by name and then judges the open descriptor, so the checks and the later reads
 * concern the same file even if the name changes hands. The type is checked first, then the size,
 * then blocking mode is restored, and last a stdio stream takes the descriptor over. Until then a
 * refusal leaves the closing to Descriptor.
 */
#include "hostio/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor unless a stream took it over.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Asked only once regular files and directories are ruled out, so the last return covers what is
// left.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

InputFile refused(InputProblem problem, int error, std::string reason) {
    InputFile input;
    input.problem = problem;
    input.error = error;
    input.reason = std::move(reason);
    return input;
}

} // namespace

InputFile open_input_file(const std::string& name) {
    const std::string quoted = "'" + name + "'";
    Descriptor in{open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (in.fd < 0 || fstat(in.fd, &info) != 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        return refused(InputProblem::cannot_open, error, quoted + ": " + std::strerror(error));
    }
    if (S_ISDIR(info.st_mode)) {
        return refused(InputProblem::directory, 0, quoted + " is a directory, not a file.");
    }
    if (!S_ISREG(info.st_mode)) {
        return refused(InputProblem::not_regular, 0,
                       quoted + " is " + kind_of(info.st_mode) + ", not a regular file.");
    }
    // Files under /proc and /sys report a size that has nothing to do with what they hold.
    uint8_t beyond = 0;
    // For a stated size of 100 this asks for the byte at offset 100, where a regular file has
    // ended and gives 0. pread leaves the file position at the start, where the stream must begin.
    if (pread(in.fd, &beyond, 1, info.st_size) > 0) {
        return refused(InputProblem::not_regular, 0,
                       quoted + " holds more than the " + std::to_string(info.st_size) +
                           " bytes its size says: not a regular file's contents.");
    }
    const int flags = fcntl(in.fd, F_GETFL);
    if (flags < 0 || fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        return refused(InputProblem::cannot_open, error, quoted + ": " + std::strerror(error));
    }
    InputFile input;
    input.file.reset(fdopen(in.fd, "rb"));
    if (!input.file) {
        const int error = errno;
        return refused(InputProblem::cannot_open, error, quoted + ": " + std::strerror(error));
    }
    // The stream closes the descriptor from here on; a second close could hit another file that
    // got the same number.
    in.fd = -1;
    input.size = static_cast<uint64_t>(info.st_size);
    return input;
}

// Device and inode are compared together, since inode numbers repeat across file systems. A name
// that leads nowhere gives false.
bool names_open_file(const std::string& name, std::FILE* file) {
    struct stat named {};
    struct stat open {};
    return stat(name.c_str(), &named) == 0 && fstat(fileno(file), &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
