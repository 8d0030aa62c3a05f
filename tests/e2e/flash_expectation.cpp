/*
 * Works out what the FLASH should hold and compares a file with it, without building a full
 * expected copy. The constructor fixes where the image's last block and the erased blocks end;
 * copy_to fills a requested stretch from those bounds, and first_difference calls it once per
 * piece. The used FLASH and its file are built on first use and shared by later callers.
 */
#include "flash_expectation.h"

#include "protocol/exchange.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr size_t BANK = 8u << 20;
constexpr size_t PIECE = 1u << 20; // of the FLASH file compared at a time

} // namespace

const std::vector<uint8_t>& used_flash() {
    // 0, 1, ..., 250 over and over, made by doubling the copied part (fast in a debug build too).
    static const std::vector<uint8_t> flash = [] {
        std::vector<uint8_t> bytes(FLASH_BYTES);
        constexpr size_t PERIOD = 251;
        for (size_t i = 0; i < PERIOD; ++i) {
            bytes[i] = static_cast<uint8_t>(i);
        }
        for (size_t done = PERIOD; done < bytes.size();) {
            // Copying whole periods keeps the pattern in phase: 251 bytes, then 502, then 1004.
            // The length never exceeds `done`, so source and target do not overlap, as memcpy
            // requires.
            const size_t n = std::min(done / PERIOD * PERIOD, bytes.size() - done);
            std::memcpy(bytes.data() + done, bytes.data(), n);
            done += n;
        }
        return bytes;
    }();
    return flash;
}

const std::filesystem::path& used_flash_file() {
    // Must come before `file`, whose initializer writes into this directory.
    static const TempDir dir;
    static const std::filesystem::path file = [] {
        std::filesystem::path path = dir.file("used_flash.bin");
        write_file(path, used_flash());
        return path;
    }();
    return file;
}

size_t erased_length(size_t image_length, bool bus16) {
    const size_t small = bus16 ? 8u << 10 : 16u << 10;
    const size_t large = bus16 ? 64u << 10 : 128u << 10;
    size_t erased = 0;
    // For 150 KiB on the 32-bit bus, eight 16 KiB blocks reach 128 KiB and one large block ends at
    // 256 KiB; on the 16-bit bus the end is 64 + 2 * 64 = 192 KiB.
    while (erased < image_length) {
        erased += erased % BANK < 8 * small ? small : large;
    }
    return erased;
}

// erased_end_ is computed from blocks_end_, so the class must keep declaring blocks_end_ first:
// members are initialized in declaration order.
FlashExpectation::FlashExpectation(std::span<const uint8_t> image, std::span<const uint8_t> before,
                                   bool bus16)
    : image_(image), before_(before), blocks_end_(whole_blocks_length(image.size())),
      erased_end_(erased_length(blocks_end_, bus16)) {}

void FlashExpectation::copy_to(size_t offset, std::span<uint8_t> out) const {
    // The regions in FLASH order; `bytes` is indexed by FLASH offset, a null one means `fill`.
    struct Region {
        size_t end;
        const uint8_t* bytes;
        uint8_t fill;
    };
    // The ends must not decrease. When `before` stops short of the erased end, std::max makes its
    // region empty, so its pointer is not read.
    const Region regions[] = {
        {image_.size(), image_.data(), 0},
        {blocks_end_, nullptr, 0x00},
        {erased_end_, nullptr, 0xFF},
        {std::max(erased_end_, before_.size()), before_.data(), 0},
        {FLASH_BYTES, nullptr, 0xFF},
    };
    const size_t end = offset + out.size();
    size_t at = offset;
    for (const Region& region : regions) {
        if (at >= region.end) {
            continue;
        }
        const size_t n = std::min(region.end, end) - at;
        uint8_t* to = out.data() + (at - offset);
        if (region.bytes != nullptr) {
            std::memcpy(to, region.bytes + at, n);
        } else {
            std::memset(to, region.fill, n);
        }
        at += n;
        if (at == end) {
            return;
        }
    }
}

std::string first_difference(const std::filesystem::path& flash, const FlashExpectation& expected,
                             size_t from) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(flash, error);
    if (error) {
        return "no FLASH file '" + flash.string() + "': " + error.message();
    }
    if (size != FLASH_BYTES) {
        return "FLASH of " + std::to_string(size) + " bytes, expected " +
               std::to_string(FLASH_BYTES);
    }
    std::ifstream in(flash, std::ios::binary);
    std::vector<uint8_t> actual(PIECE);
    std::vector<uint8_t> wanted(PIECE);
    const size_t first_piece = from / PIECE * PIECE;
    in.seekg(static_cast<std::streamoff>(first_piece));
    for (size_t offset = first_piece; offset < FLASH_BYTES; offset += PIECE) {
        if (!in.read(reinterpret_cast<char*>(actual.data()), PIECE)) {
            return "cannot read '" + flash.string() + "'";
        }
        expected.copy_to(offset, wanted);
        // Only the first piece can start before `from`: with `from` 0x12000 it is read from offset
        // 0 and its first 0x12000 bytes go uncompared.
        const size_t skipped = offset < from ? from - offset : 0;
        if (std::memcmp(actual.data() + skipped, wanted.data() + skipped, PIECE - skipped) == 0) {
            continue;
        }
        size_t at = skipped;
        // Needs no bound, because memcmp has just found a difference at or after `skipped`.
        while (actual[at] == wanted[at]) {
            ++at;
        }
        char text[96];
        std::snprintf(text, sizeof text, "FLASH byte 0x%08zX is 0x%02X, expected 0x%02X",
                      0x70000000 + offset + at, actual[at], wanted[at]);
        return text;
    }
    return "";
}
