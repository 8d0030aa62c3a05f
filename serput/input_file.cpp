#include "serput/input_file.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The largest n whose n + 6 still fits the 32-bit length field.
constexpr uint64_t MAX_SENDABLE_SIZE = 0xFFFFFFFFull - 6;

} // namespace

FileHandle open_input(const std::string& name) {
    FileHandle in(std::fopen(name.c_str(), "rb"));
    if (!in) {
        return in;
    }
    struct stat info {};
    if (fstat(fileno(in.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        return nullptr;
    }
    return in;
}

InputSize measure_input_size(std::FILE* in) {
    if (fseeko(in, 0, SEEK_END) != 0) {
        return {SizeCheck::unseekable, 0, errno};
    }
    const off_t end = ftello(in);
    if (end < 0 || fseeko(in, 0, SEEK_SET) != 0) {
        return {SizeCheck::unseekable, 0, errno};
    }
    const off_t start = ftello(in);
    if (start < 0) {
        return {SizeCheck::unseekable, 0, errno};
    }
    const auto bytes = static_cast<uint64_t>(end - start);
    return {bytes > MAX_SENDABLE_SIZE ? SizeCheck::too_large : SizeCheck::fits, bytes, 0};
}

bool same_file(std::FILE* open_file, const std::string& other_name) {
    struct stat open_info {};
    struct stat other_info {};
    if (fstat(fileno(open_file), &open_info) != 0 || stat(other_name.c_str(), &other_info) != 0) {
        return false;
    }
    return open_info.st_dev == other_info.st_dev && open_info.st_ino == other_info.st_ino;
}
