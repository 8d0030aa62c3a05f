#include "hostio/flash_contents_file.h"

#include "hostio/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

Result<std::vector<uint8_t>> read_flash_contents(const std::string& name, size_t capacity) {
    const InputFile file = open_input_file(name);
    if (file.problem == InputProblem::cannot_open || file.problem == InputProblem::directory) {
        const int error = file.problem == InputProblem::directory ? EISDIR : file.error;
        return Failure{"Cannot read the FLASH contents from '" + name +
                       "': " + std::strerror(error) + "."};
    }
    if (file.problem == InputProblem::not_regular) {
        return Failure{"Cannot read the FLASH contents: " + file.reason};
    }
    // One byte more than fits tells a file that is too large.
    std::vector<uint8_t> contents(capacity + 1);
    contents.resize(std::fread(contents.data(), 1, contents.size(), file.file.get()));
    if (std::ferror(file.file.get())) {
        return Failure{"Cannot read the FLASH contents from '" + name +
                       "': " + std::strerror(errno) + "."};
    }
    if (contents.size() > capacity) {
        return Failure{"'" + name + "' is larger than the board's " +
                       std::to_string(capacity >> 20) + " MiB of FLASH."};
    }
    return contents;
}
