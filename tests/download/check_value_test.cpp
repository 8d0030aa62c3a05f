// The check value the boot program answers with (protocol/exchange.h) must change whenever one
// or two of the bytes it covers arrive damaged, wherever they sit.
#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr size_t CHECKED_BYTES = BOOT_IMAGE_LENGTH + LENGTH_FIELD_BYTES;

TEST(CheckValue, IsTheCrc32OfTheProgramAndTheLength) {
    // The CRC-32 of zip and Ethernet: "123456789" gives 0xCBF43926.
    const char digits[] = "123456789";
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < 9; ++i) {
        crc = check_value_step(crc, static_cast<uint8_t>(digits[i]));
    }
    EXPECT_EQ(~crc, 0xCBF43926u);

    std::array<uint8_t, BOOT_IMAGE_LENGTH> program{};
    program[7] = 0x5A;
    uint32_t stream = 0xFFFFFFFF;
    for (uint8_t b : program) {
        stream = check_value_step(stream, b);
    }
    for (uint8_t b : std::array<uint8_t, 4>{0x00, 0x0C, 0x00, 0x00}) {
        stream = check_value_step(stream, b);
    }
    EXPECT_EQ(boot_check_value(program.data(), 0x0C00), ~stream);
}

// The value is linear in the damage: a damage pattern goes unseen exactly when the contributions
// of its damaged bytes cancel. So every single damaged byte (255 ways at each of the 2052
// places) must give a contribution of its own, non-zero and unlike any other; then no byte and
// no pair of bytes can be damaged unseen.
TEST(CheckValue, EveryDamagedByteAndEveryPairOfDamagedBytesChangesIt) {
    // The contribution of bit b at the last place is one step from zero; each place further from
    // the end adds a step of a zero byte.
    std::array<uint32_t, 8> bits{};
    for (unsigned b = 0; b < 8; ++b) {
        bits[b] = check_value_step(0, static_cast<uint8_t>(1u << b));
    }
    std::vector<uint32_t> contributions;
    contributions.reserve(CHECKED_BYTES * 255);
    for (size_t place = CHECKED_BYTES; place-- > 0;) {
        for (unsigned damage = 1; damage < 256; ++damage) {
            uint32_t value = 0;
            for (unsigned b = 0; b < 8; ++b) {
                value ^= (damage >> b & 1u) != 0 ? bits[b] : 0;
            }
            contributions.push_back(value);
        }
        for (uint32_t& bit : bits) {
            bit = check_value_step(bit, 0);
        }
    }
    EXPECT_EQ(std::count(contributions.begin(), contributions.end(), 0u), 0);
    std::sort(contributions.begin(), contributions.end());
    EXPECT_EQ(std::adjacent_find(contributions.begin(), contributions.end()), contributions.end());
}

} // namespace
