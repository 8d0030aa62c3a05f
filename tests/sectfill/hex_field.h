// A number that objdump prints in hex without a prefix (a section's size, VMA, file offset).
#pragma once

#include <cstdint>
#include <string>

inline uint64_t Hex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}
