// The boardsim program run as its users run it, a child process serving the board, and the
// address it serves on (a pseudo-terminal's path or a unix socket's) as its first line tells it.
#pragma once

#include "support/child_process.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The FLASH file boardsim reads and writes (--flash-in, --flash-out): both banks, 16 MiB.
constexpr size_t FLASH_FILE_BYTES = 16 * 1024 * 1024;

// Bytes for an image or a stream that differ from seed to seed and follow no short period.
std::vector<uint8_t> seeded_bytes(size_t size, uint32_t seed);

// The boardsim program with `args`.
std::vector<std::string> boardsim_command(const std::vector<std::string>& args);

// boardsim with `args`, and the address it printed (empty when it printed none in time).
struct Served {
    ChildProcess process;
    std::string address;

    explicit Served(const std::vector<std::string>& args);
};
