// Image bytes for tests that move data to the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes that use every value and follow no pattern a fault could hide in (xorshift32).
std::vector<uint8_t> test_image(size_t length);
