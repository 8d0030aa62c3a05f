// The boot program's service commands on the simulated board, byte by byte: the answers a sound
// range gets, and that a range the board must not act on (a damaged guard, outside the FLASH, no
// whole blocks) gets its prompt alone and leaves the FLASH as it was.
#include "booted_board.h"

#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bootcode_test {
namespace {

using Outcome = board::BoardHarness::Outcome;

// Bytes that differ from one offset to the next, in both banks.
void fill_flash(board::Board& b) {
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        const std::span<uint8_t> bytes = b.flash_bank(bank).raw_bytes();
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + bank);
        }
    }
}

// The FLASH's bytes from `offset` on, across the banks.
std::vector<uint8_t> flash_at(const board::Board& b, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> bytes;
    for (uint32_t at = offset; at < offset + length; ++at) {
        bytes.push_back(b.flash_bank(at / FLASH_BANK_SIZE).bytes()[at % FLASH_BANK_SIZE]);
    }
    return bytes;
}

std::string le32(uint32_t value) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>(value >> shift);
    }
    return text;
}

std::string range(uint8_t command, uint32_t start, uint32_t length, uint32_t guard_change = 0) {
    return std::string(1, static_cast<char>(command)) + le32(start) + le32(length) +
           le32(range_guard(command, start, length) ^ guard_change);
}

class FlashService : public ::testing::TestWithParam<BusCase> {
protected:
    FlashService() : booted_(GetParam().pins) { fill_flash(booted_.board()); }
    BootedBoard booted_;
};

TEST_P(FlashService, LayoutSumAndReadAnswerWhatTheFlashHolds) {
    ASSERT_TRUE(booted_.ready());
    booted_.host().send("L");
    EXPECT_EQ(booted_.answers_within(ANSWER_WAIT),
              std::string(1, GetParam().bus16 ? 16 : 32) + "?");
    // Across the end of bank 0.
    const uint32_t start = FLASH_BANK_SIZE - BLOCK_LENGTH;
    const uint32_t length = 2 * BLOCK_LENGTH;
    const std::vector<uint8_t> bytes = flash_at(booted_.board(), start, length);
    booted_.host().send(range(CMD_SUM, start, length));
    EXPECT_EQ(booted_.answers_within(ANSWER_WAIT),
              le32(range_sum(start, length, bytes.data())) + "?");
    booted_.host().send(range(CMD_READ, start, length));
    std::string expected;
    for (uint32_t block = 0; block < length; block += BLOCK_LENGTH) {
        expected.append(bytes.begin() + block, bytes.begin() + block + BLOCK_LENGTH);
        expected += le32(read_block_sum(start + block, bytes.data() + block, BLOCK_LENGTH));
    }
    EXPECT_EQ(booted_.answers_within(board::milliseconds(3000)), expected + "?");
}

// The guard damaged in each of its bits' bytes, a range past the FLASH's end or across its end,
// and ranges of no whole blocks: the prompt alone, for every command that takes a range.
TEST_P(FlashService, RangeTheBoardMustNotActOnGetsThePromptAlone) {
    ASSERT_TRUE(booted_.ready());
    const std::vector<uint8_t> before = flash_at(booted_.board(), 0, 4 * BLOCK_LENGTH);
    for (const uint8_t command : {CMD_SUM, CMD_READ, CMD_ERASE, CMD_WRITE}) {
        SCOPED_TRACE(std::string("command ") + static_cast<char>(command));
        const std::string refused[] = {
            range(command, 0, BLOCK_LENGTH, 0x00000001),
            range(command, 0, BLOCK_LENGTH, 0x80000000),
            range(command, FLASH_SIZE, BLOCK_LENGTH),
            range(command, FLASH_SIZE - BLOCK_LENGTH, 2 * BLOCK_LENGTH),
            range(command, BLOCK_LENGTH, 0xFFFFFC00),
            range(command, 4, BLOCK_LENGTH),
            range(command, 0, BLOCK_LENGTH + 4),
        };
        for (const std::string& bytes : refused) {
            booted_.host().send(bytes);
            EXPECT_EQ(booted_.answers_within(ANSWER_WAIT), "?");
        }
    }
    EXPECT_TRUE(flash_at(booted_.board(), 0, 4 * BLOCK_LENGTH) == before);
}

// Erase and write of a range across the end of bank 0: the programming walks on from the last
// block of bank 0 into the first of bank 1, as a whole download past 8 MiB does, at the cost of
// two blocks instead of eight megabytes on the line.
TEST_P(FlashService, EraseAndWriteGoOnFromBank0IntoBank1) {
    ASSERT_TRUE(booted_.ready());
    const uint32_t start = FLASH_BANK_SIZE - BLOCK_LENGTH;
    const uint32_t length = 2 * BLOCK_LENGTH;
    booted_.host().send(range(CMD_ERASE, start, length));
    EXPECT_EQ(booted_.answers_within(board::milliseconds(10000)), "!?");
    EXPECT_TRUE(std::ranges::all_of(flash_at(booted_.board(), start, length),
                                    [](uint8_t b) { return b == 0xFF; }));
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + i / 256);
    }
    booted_.host().send(range(CMD_WRITE, start, length));
    EXPECT_EQ(booted_.answers_within(ANSWER_WAIT), "!");
    std::string answers;
    for (uint32_t block = 0; block < length; block += BLOCK_LENGTH) {
        booted_.host().send(std::span(image).subspan(block, BLOCK_LENGTH));
        booted_.host().send(le32(block_sum(image.data() + block, BLOCK_LENGTH)));
        answers += booted_.answers_within(board::milliseconds(3000));
    }
    EXPECT_EQ(answers, "##*?");
    EXPECT_TRUE(flash_at(booted_.board(), start, length) == image);
}

INSTANTIATE_TEST_SUITE_P(BothBuses, FlashService, ::testing::ValuesIn(BUS_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace bootcode_test
