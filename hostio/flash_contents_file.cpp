#include "hostio/flash_contents_file.h"

#include "hostio/input_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

namespace {

// Megabytes that a simulated run reads before it starts: in the small pages that fresh memory
// comes in, that is thousands of page faults, most of what reading them costs. The pages of
// `bytes` not touched yet may be huge ones; it is only advice, and memory the kernel will not
// give that way works the same.
void advise_huge_pages(std::span<uint8_t> bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size()) / page * page;
    if (first < end) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

std::string too_large(const std::string& name, size_t capacity) {
    return "'" + name + "' is larger than the board's " + std::to_string(capacity >> 20) +
           " MiB of FLASH.";
}

} // namespace

Result<FileHandle> open_flash_contents(const std::string& name, size_t capacity) {
    InputFile file = open_input_file(name);
    if (file.problem == InputProblem::cannot_open || file.problem == InputProblem::directory) {
        const int error = file.problem == InputProblem::directory ? EISDIR : file.error;
        return Failure{flash_contents_read_error(name, error)};
    }
    if (file.problem == InputProblem::not_regular) {
        return Failure{"Cannot read the FLASH contents: " + file.reason};
    }
    if (file.size > capacity) {
        return Failure{too_large(name, capacity)};
    }
    return std::move(file.file);
}

Result<std::vector<uint8_t>> read_flash_contents(const std::string& name, size_t capacity) {
    Result<FileHandle> file = open_flash_contents(name, capacity);
    if (!file) {
        return Failure{file.reason()};
    }
    // One byte more than fits tells a file that grew too large since it was opened.
    std::vector<uint8_t> contents;
    contents.reserve(capacity + 1);
    advise_huge_pages({contents.data(), contents.capacity()});
    contents.resize(capacity + 1);
    contents.resize(std::fread(contents.data(), 1, contents.size(), file->get()));
    if (std::ferror(file->get())) {
        return Failure{flash_contents_read_error(name, errno)};
    }
    if (contents.size() > capacity) {
        return Failure{too_large(name, capacity)};
    }
    return contents;
}

std::string flash_contents_read_error(const std::string& name, int error) {
    return "Cannot read the FLASH contents from '" + name + "': " + std::strerror(error) + ".";
}
