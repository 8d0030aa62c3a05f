// Image bytes for tests and benchmarks that move data to the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// Bytes that use every value and follow no pattern a fault could hide in (xorshift32).
std::vector<uint8_t> test_image(size_t length);

// The same bytes written to the file `path`, a piece at a time however long it is; false when
// the file cannot be written.
bool write_test_image(const std::filesystem::path& path, uint64_t length);
