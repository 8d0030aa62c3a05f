// What the board's FLASH must hold after a download, and test images and FLASH contents to
// download with.
#pragma once

#include "support/test_image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

constexpr size_t FLASH_BYTES = 16u << 20;

// A FLASH that held something before the download: no byte is 0xFF, so an erased byte stands out.
// Made once; the file holds the same bytes for download --sim-flash-in, which only reads it.
const std::vector<uint8_t>& used_flash();
const std::filesystem::path& used_flash_file();

// The bytes the board erases for an image of `image_length` bytes: whole blocks from the start,
// 16 KiB blocks then 128 KiB ones on the 32-bit bus, 8 KiB then 64 KiB on the 16-bit bus, the
// small ones again at the start of the second 8 MiB bank.
size_t erased_length(size_t image_length, bool bus16);

// The FLASH after `image` was programmed into a FLASH that held `before` (blank behind it, as
// --sim-flash-in loads a shorter file; empty for a FLASH as it leaves the factory): the image
// from the first byte, zeros to the end of its last 1024-byte block, 0xFF to the end of the
// erased blocks, and everything behind them as it was. Kept as those regions, not as a 16 MiB
// copy; `image` and `before` must outlive it.
class FlashExpectation {
public:
    FlashExpectation(std::span<const uint8_t> image, std::span<const uint8_t> before, bool bus16);

    // The expected bytes from FLASH offset `offset` on, as many as `out` holds.
    void copy_to(size_t offset, std::span<uint8_t> out) const;

private:
    std::span<const uint8_t> image_;
    std::span<const uint8_t> before_;
    size_t blocks_end_;
    size_t erased_end_;
};

// "" when the file `flash` holds the expected FLASH from offset `from` on, else where and how
// they first differ. The file is compared a piece at a time.
std::string first_difference(const std::filesystem::path& flash, const FlashExpectation& expected,
                             size_t from = 0);
