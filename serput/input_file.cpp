#include "serput/input_file.h"

#include <sys/stat.h>

namespace {

// The largest n whose n + 6 still fits the 32-bit length field.
constexpr uint64_t MAX_SENDABLE_SIZE = 0xFFFFFFFFull - 6;

} // namespace

bool fits_length_field(uint64_t bytes) {
    return bytes <= MAX_SENDABLE_SIZE;
}

bool same_file(std::FILE* open_file, const std::string& other_name) {
    struct stat open_info {};
    struct stat other_info {};
    if (fstat(fileno(open_file), &open_info) != 0 || stat(other_name.c_str(), &other_info) != 0) {
        return false;
    }
    return open_info.st_dev == other_info.st_dev && open_info.st_ino == other_info.st_ino;
}
