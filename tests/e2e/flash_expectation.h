// What the board's FLASH must hold after a download, and test images and FLASH contents to
// download with.
#pragma once

#include "support/test_image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr size_t FLASH_BYTES = 16u << 20;

// A FLASH that held something before the download: no byte is 0xFF, so an erased byte stands out.
std::vector<uint8_t> used_flash();

// The bytes the board erases for an image of `image_length` bytes: whole blocks from the start,
// 16 KiB blocks then 128 KiB ones on the 32-bit bus, 8 KiB then 64 KiB on the 16-bit bus, the
// small ones again at the start of the second 8 MiB bank.
size_t erased_length(size_t image_length, bool bus16);

// The FLASH after `image` was programmed into a FLASH that held `before`: the image from the
// first byte, zeros to the end of its last 1024-byte block, 0xFF to the end of the erased
// blocks, and everything behind them as it was.
std::vector<uint8_t> expected_flash(std::span<const uint8_t> image,
                                    const std::vector<uint8_t>& before, bool bus16);

// "" when equal, else where and how they first differ.
std::string first_difference(const std::vector<uint8_t>& actual,
                             const std::vector<uint8_t>& expected);
