#include "flash_expectation.h"

#include "protocol/exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t BANK = 8u << 20;

} // namespace

std::vector<uint8_t> used_flash() {
    // 0, 1, ..., 250 over and over, made by doubling the copied part (fast in a debug build too).
    std::vector<uint8_t> flash(FLASH_BYTES);
    constexpr size_t PERIOD = 251;
    for (size_t i = 0; i < PERIOD; ++i) {
        flash[i] = static_cast<uint8_t>(i);
    }
    for (size_t done = PERIOD; done < flash.size();) {
        const size_t n = std::min(done / PERIOD * PERIOD, flash.size() - done);
        std::memcpy(flash.data() + done, flash.data(), n);
        done += n;
    }
    return flash;
}

size_t erased_length(size_t image_length, bool bus16) {
    const size_t small = bus16 ? 8u << 10 : 16u << 10;
    const size_t large = bus16 ? 64u << 10 : 128u << 10;
    size_t erased = 0;
    while (erased < image_length) {
        erased += erased % BANK < 8 * small ? small : large;
    }
    return erased;
}

std::vector<uint8_t> expected_flash(std::span<const uint8_t> image,
                                    const std::vector<uint8_t>& before, bool bus16) {
    std::vector<uint8_t> flash = before;
    const size_t blocks_end = whole_blocks_length(image.size());
    std::fill(flash.begin(),
              flash.begin() + static_cast<std::ptrdiff_t>(erased_length(blocks_end, bus16)), 0xFF);
    std::fill(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(blocks_end), 0x00);
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

std::string first_difference(const std::vector<uint8_t>& actual,
                             const std::vector<uint8_t>& expected) {
    if (actual.size() != expected.size()) {
        return "FLASH of " + std::to_string(actual.size()) + " bytes, expected " +
               std::to_string(expected.size());
    }
    if (std::memcmp(actual.data(), expected.data(), actual.size()) == 0) {
        return "";
    }
    size_t at = 0;
    while (actual[at] == expected[at]) {
        ++at;
    }
    char text[96];
    std::snprintf(text, sizeof text, "FLASH byte 0x%08zX is 0x%02X, expected 0x%02X",
                  0x70000000 + at, actual[at], expected[at]);
    return text;
}
