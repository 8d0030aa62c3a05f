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
    for (const uint8_t command : {CMD_SUM, CMD_READ, CMD_ERASE, CMD_WRITE, CMD_RUN_STAGE}) {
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

// A program for RAM that sends "Z" and the bus width it was called with ("0" or "1"), then
// returns: five ARM instructions and the UART's address, padded to a block.
std::vector<uint8_t> greeting_program() {
    const uint32_t words[] = {
        0xE59F1010, // ldr r1, [pc, #16]   the UART's data register
        0xE2800030, // add r0, r0, #'0'    the bus width as a digit
        0xE3A0205A, // mov r2, #'Z'
        0xE5812000, // str r2, [r1]
        0xE5810000, // str r0, [r1]
        0xE12FFF1E, // bx lr
        REG_UART_DATA,
    };
    std::vector<uint8_t> program(BLOCK_LENGTH, 0);
    for (size_t i = 0; i < std::size(words); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            program[4 * i + shift / 8] = static_cast<uint8_t>(words[i] >> shift);
        }
    }
    return program;
}

std::string run_stage(const std::vector<uint8_t>& program) {
    const auto length = static_cast<uint32_t>(program.size());
    return range(CMD_RUN_STAGE, 0, length) + std::string(program.begin(), program.end()) +
           le32(stage_sum(program.data(), length));
}

// A sound program runs with the bus width and comes back to the prompt; one damaged on the line
// in its bytes or its sum never runs: the prompt alone.
TEST_P(FlashService, ProgramForRamRunsOnlyWhenItCameWhole) {
    ASSERT_TRUE(booted_.ready());
    const std::string sound = run_stage(greeting_program());
    const size_t program_at = 1 + RANGE_FIELD_BYTES;
    const struct {
        const char* name;
        size_t damaged_at; // the byte of the sending that arrives damaged
        std::string answer;
    } cases[] = {
        {"its first instruction", program_at + 3, "?"},
        {"the padding", program_at + BLOCK_LENGTH - 1, "?"},
        {"the sum", sound.size() - 1, "?"},
        {"sound", sound.size(), GetParam().bus16 ? "Z1?" : "Z0?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sending = sound;
        if (c.damaged_at < sending.size()) {
            sending[c.damaged_at] = static_cast<char>(sending[c.damaged_at] ^ 0x10);
        }
        booted_.host().send(sending);
        // At the loader's 9600 bit/s, ten bit times a byte.
        EXPECT_EQ(booted_.answers_within(BIT_TIME_9600 * 10 * sending.size() + ANSWER_WAIT),
                  c.answer);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBuses, FlashService, ::testing::ValuesIn(BUS_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace bootcode_test
