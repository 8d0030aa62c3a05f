#include "booted_board.h"

#include "bootcode/boot_code.h"
#include "support/host_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

namespace bootcode_test {
namespace {

using board::Board;
using board::FlashBank;

constexpr uint8_t UNTOUCHED = 0xA5; // FLASH contents before the update, unlike erased FLASH
constexpr uint8_t ERASED = 0xFF;

// The completion signal: eleven pulses of port 3 pin 0 by read-modify-write (port 3 holds 0x01
// from start-up), the port writes between, eleven pulses of the whole port, the endless store.
std::vector<Write> completion_signal() {
    std::vector<Write> writes;
    for (int pulse = 0; pulse < 11; ++pulse) {
        writes.push_back({0x80000003, 1, 0x01, 10000});
        writes.push_back({0x80000003, 1, 0x00, 10000});
    }
    writes.push_back({0x80000000, 1, 0x00});
    writes.push_back({0x80000040, 1, 0xFF});
    writes.push_back({0x80000043, 1, 0x00});
    for (int pulse = 0; pulse < 11; ++pulse) {
        writes.push_back({0x80000003, 1, 0xFF, 10000});
        writes.push_back({0x80000003, 1, 0x00, 10000});
    }
    writes.push_back({0x80000000, 1, 0x00, 0});
    return writes;
}

// The register writes of a whole run: start-up, the speed switch to 115200 bit/s, the signal.
void expect_run_writes(const Board& board) {
    std::vector<Write> writes = STARTUP_WRITES;
    writes.push_back({LINE_REGISTER, 4, 0x00070001});
    const std::vector<Write> signal = completion_signal();
    writes.insert(writes.end(), signal.begin(), signal.end());
    expect_writes(board.register_writes(), writes);
}

// A board at 115200 bit/s with its FLASH filled with UNTOUCHED, ready for "F".
struct FastBoard {
    BootedBoard booted;

    explicit FastBoard(const board::BoardConfig& config) : booted(config) {
        if (!booted.ready()) {
            return;
        }
        for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
            auto bytes = booted.board().flash_bank(bank).raw_bytes();
            std::fill(bytes.begin(), bytes.end(), UNTOUCHED);
        }
        std::string error;
        if (!board::change_speed(booted.host(), '5', error)) {
            ADD_FAILURE() << error;
        }
    }
    bool ready() const {
        return booted.ready() && booted.board().line_configuration() == 0x00070001;
    }
};

board::BoardConfig config_for(uint32_t pins) {
    board::BoardConfig config;
    config.bus_width_pins = pins;
    return config;
}

// Checks which blocks the erase pass reached: the first `erased` blocks of the bank were unlocked
// and erased once, all others were left locked and alone.
void expect_erased_blocks(const FlashBank& bank, size_t erased) {
    const auto blocks = bank.blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("block at offset 0x" +
                     (std::stringstream() << std::hex << blocks[i].offset).str());
        EXPECT_EQ(blocks[i].erases, i < erased ? 1u : 0u);
        EXPECT_EQ(blocks[i].locked, i >= erased);
    }
}

// Checks the contents of a bank: `image` from its first byte, the rest of the first `erased`
// blocks erased, everything else untouched.
void expect_bank_contents(const FlashBank& bank, size_t erased, std::span<const uint8_t> image) {
    std::vector<uint8_t> expected(FlashBank::BYTES, UNTOUCHED);
    const auto blocks = bank.blocks();
    if (erased > 0) {
        const auto& last = blocks[erased - 1];
        std::fill_n(expected.begin(), last.offset + last.size, ERASED);
    }
    std::copy(image.begin(), image.end(), expected.begin());
    const auto actual = bank.bytes();
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (mismatch.first != expected.end()) {
        const auto offset = mismatch.first - expected.begin();
        ADD_FAILURE() << "FLASH differs first at bank offset 0x" << std::hex << offset << ": 0x"
                      << int(*mismatch.second) << " instead of 0x" << int(*mismatch.first)
                      << std::dec << "; "
                      << std::count_if(
                             expected.begin(), expected.end(),
                             [&, i = size_t{0}](uint8_t e) mutable { return e != actual[i++]; })
                      << " bytes differ";
    }
}

std::string block_answers(size_t length) {
    return "!" + std::string(length / 1024, '#') + "*";
}

// How far the erase pass must reach: blocks of bank 0 and of bank 1, per bus width.
struct LengthCase {
    const char* name;
    uint32_t length;
    size_t blocks32[2];
    size_t blocks16[2];
};
const LengthCase LENGTH_CASES[] = {
    {"Empty", 0, {0, 0}, {0, 0}},
    {"OneBlock", 1024, {1, 0}, {1, 0}},
    {"SmallEraseBlock", 0x4000, {1, 0}, {2, 0}},
    {"IntoTheMainBlocks", 0x20400, {9, 0}, {10, 0}},
};
void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << c.name;
}
// Past the end of bank 0: all its blocks and the first of bank 1.
const LengthCase BANK_CHANGE = {"IntoBank1", 0x800400, {71, 1}, {135, 1}};

// One update of `length` bytes, checked in full: the answers, the blocks erased and unlocked,
// the FLASH contents, the completion signal and the halt.
void check_update(const BusCase& bus, const LengthCase& c,
                  const board::FlashTimingModel& timing = {},
                  const board::CoreTiming& core = board::DEFAULT_CORE_TIMING) {
    board::BoardConfig config = config_for(bus.pins);
    config.flash_timing = timing;
    config.core_timing = core;
    FastBoard fast(config);
    ASSERT_TRUE(fast.ready());
    const std::vector<uint8_t> image = test_image(c.length);
    EXPECT_EQ(flash_image(fast.booted.host(), image), block_answers(c.length));
    ASSERT_TRUE(run_until_halted(fast.booted.host()));

    Board& board = fast.booted.board();
    const size_t* erased = bus.bus16 ? c.blocks16 : c.blocks32;
    const size_t in_bank0 = std::min<size_t>(image.size(), FlashBank::BYTES);
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        SCOPED_TRACE("bank " + std::to_string(bank));
        expect_erased_blocks(board.flash_bank(bank), erased[bank]);
        const auto part =
            bank == 0 ? std::span(image).first(in_bank0) : std::span(image).subspan(in_bank0);
        expect_bank_contents(board.flash_bank(bank), erased[bank], part);
    }
    expect_run_writes(board);
}

class FlashUpdate : public ::testing::TestWithParam<std::tuple<BusCase, LengthCase>> {};

TEST_P(FlashUpdate, ErasesWhatTheImageNeedsProgramsItAndSignalsCompletion) {
    check_update(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, FlashUpdate,
                         ::testing::Combine(::testing::ValuesIn(BUS_CASES),
                                            ::testing::ValuesIn(LENGTH_CASES)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    std::get<1>(test.param).name;
                         });

class FlashUpdateOnBus : public ::testing::TestWithParam<BusCase> {};

// 8 MiB and a block through the line at 115200 bit/s: a longer-running test. The block that ends
// bank 0 is read back after read array went to bank 0, the last one is programmed in bank 1.
TEST_P(FlashUpdateOnBus, ImageRunsIntoTheSecondBank_Long) {
    check_update(GetParam(), BANK_CHANGE);
}

// The erase pass alone walks from the end of bank 0 into bank 1, as the programming pass does after
// it: the length of an image one block into bank 1 erases all of bank 0 and the first block of
// bank 1 before any block is sent. The long test above takes the blocks there too; this one
// costs only the erase.
TEST_P(FlashUpdateOnBus, EraseGoesOnAtTheStartOfBank1) {
    FastBoard fast(config_for(GetParam().pins));
    ASSERT_TRUE(fast.ready());
    board::HarnessLine line(fast.booted.host());
    host_script::FlashReplies replies;
    std::string error;
    ASSERT_TRUE(host_script::check_boot_code(line, std::span(boot_code, boot_code_size),
                                             BANK_CHANGE.length, error))
        << error;
    EXPECT_TRUE(host_script::start_flash_update(line, BANK_CHANGE.length, replies, error)) << error;
    EXPECT_EQ(replies.received, "!");
    const size_t* erased = GetParam().bus16 ? BANK_CHANGE.blocks16 : BANK_CHANGE.blocks32;
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        SCOPED_TRACE("bank " + std::to_string(bank));
        expect_erased_blocks(fast.booted.board().flash_bank(bank), erased[bank]);
        expect_bank_contents(fast.booted.board().flash_bank(bank), erased[bank], {});
    }
}

TEST_P(FlashUpdateOnBus, BadSumIsAskedForAgainAndTheResentBlockLandsInItsPlace) {
    FastBoard fast(config_for(GetParam().pins));
    ASSERT_TRUE(fast.ready());
    const std::vector<uint8_t> image = test_image(3 * 1024);
    // The sum is compared in all 32 bits: off by 0x10000 is a bad sum.
    EXPECT_EQ(flash_image(fast.booted.host(), image, 1), "!#@##*");
    ASSERT_TRUE(run_until_halted(fast.booted.host()));
    expect_bank_contents(fast.booted.board().flash_bank(0), 1, image);
    expect_run_writes(fast.booted.board());
}

// A FLASH bit that cannot be programmed as sent fails the read-back of its block; every block is
// still answered "#", and the verdict comes at the end. The read-back covers every block from its
// first word to its last.
TEST_P(FlashUpdateOnBus, StuckBitGivesCaretBeforeTheEnd) {
    const std::vector<uint8_t> image = test_image(3 * 1024);
    constexpr unsigned STUCK_BIT = 3;
    // The first word of the first block, the last byte of the middle and of the last block.
    for (const uint32_t stuck_at : {5u, 2047u, 3071u}) {
        SCOPED_TRACE("stuck bit in byte " + std::to_string(stuck_at));
        const bool image_level = (image[stuck_at] >> STUCK_BIT) & 1;
        board::BoardConfig config = config_for(GetParam().pins);
        config.stuck_flash_bits = {{FLASH_BASE + stuck_at, STUCK_BIT, !image_level}};
        FastBoard fast(config);
        ASSERT_TRUE(fast.ready());
        EXPECT_EQ(flash_image(fast.booted.host(), image), "!###^*");
        ASSERT_TRUE(run_until_halted(fast.booted.host()));
        std::vector<uint8_t> programmed = image;
        programmed[stuck_at] ^= 1u << STUCK_BIT;
        expect_bank_contents(fast.booted.board().flash_bank(0), 1, programmed);
        expect_run_writes(fast.booted.board());
    }
}

// "C" and a length: the check value of the program as it sits in RAM and of the length as it
// arrived, then the prompt; asked again, it answers for the new length. "F" then erases nothing
// unless its length is the one checked last: a length damaged in either sending is refused with
// the prompt, and so is "F" before any check.
TEST_P(FlashUpdateOnBus, CheckAnswersItsValueAndFlashTakesOnlyTheCheckedLength) {
    FastBoard fast(config_for(GetParam().pins));
    ASSERT_TRUE(fast.ready());
    auto& booted = fast.booted;
    // Before any check "F" is refused at once: its length bytes are commands of their own.
    booted.host().send("F" + le32(0xFFFFFFFF));
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?????") << "F before any check";
    for (uint32_t length : {0x01000000u, 0xFFFFFFFFu, 0x0C00u}) {
        SCOPED_TRACE(length);
        booted.host().send("C" + le32(length));
        EXPECT_EQ(booted.answers_within(ANSWER_WAIT),
                  le32(boot_check_value(boot_code, length)) + "?");
    }
    for (uint32_t damaged : {0x0C01u, 0x00010C00u, 0x0D00u, 0x01000C00u}) {
        booted.host().send("F" + le32(damaged));
        EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?") << damaged;
    }
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        expect_erased_blocks(booted.board().flash_bank(bank), 0);
    }
    // The checked length still stands.
    const std::vector<uint8_t> image = test_image(3 * 1024);
    board::HarnessLine line(booted.host());
    host_script::FlashReplies replies;
    std::string error;
    EXPECT_TRUE(host_script::start_flash_update(line, image.size(), replies, error) &&
                host_script::send_blocks(line, image, replies, error) &&
                host_script::await_verdict(line, replies, error))
        << error;
    // What the line script reads starts with the answers above, which it had not read yet.
    EXPECT_TRUE(replies.received.ends_with(std::string(5, BOOT_PROMPT) + "!###*"))
        << replies.received;
    expect_bank_contents(booted.board().flash_bank(0), 1, image);
}

// Whatever length arrives (checked alike, as a board would take it), the update never erases or
// programs past the end of bank 1: every block of both banks is erased once, and the board then
// waits for the first block.
TEST_P(FlashUpdateOnBus, LengthPastBothBanksErasesBothBanksOnceAndNoFurther) {
    for (uint32_t length : {0x01000000u + 1024, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        FastBoard board(config_for(GetParam().pins));
        ASSERT_TRUE(board.ready());
        board::HarnessLine line(board.booted.host());
        std::string error;
        ASSERT_TRUE(
            host_script::check_boot_code(line, std::span(boot_code, boot_code_size), length, error))
            << error;
        host_script::FlashReplies replies;
        ASSERT_TRUE(host_script::start_flash_update(line, length, replies, error)) << error;
        for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
            const FlashBank& flash = board.booted.board().flash_bank(bank);
            expect_erased_blocks(flash, flash.blocks().size());
        }
        EXPECT_FALSE(board.booted.board().fault());
    }
}

INSTANTIATE_TEST_SUITE_P(BothBuses, FlashUpdateOnBus, ::testing::ValuesIn(BUS_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// The parts of a 32-bit bus each take their own time. A boot program that waits for one part's
// ready bit alone writes to the other while it is still busy, and the board faults; worst-case
// parts finish late but together, parts with a spread apart. On the slowest board (worst-case
// parts, the slow core) the read-back of a block takes longer than the host needs to hear its
// reply and start the next block: a reply sent before the read-back would have the next block's
// first byte arrive during it and be dropped with the fillers.
struct TimingCase {
    const char* name;
    board::FlashTimingMode mode;
    uint64_t seed;
    board::CoreTiming core = board::DEFAULT_CORE_TIMING;
};
const TimingCase TIMING_CASES[] = {
    {"Worst", board::FlashTimingMode::Worst, 1},
    {"Random", board::FlashTimingMode::Random, 1},
    {"RandomSeed7", board::FlashTimingMode::Random, 7},
    {"WorstSlowCore", board::FlashTimingMode::Worst, 1, board::SLOW_CORE_TIMING},
};
void PrintTo(const TimingCase& c, std::ostream* out) {
    *out << c.name;
}

class FlashUpdateTiming : public ::testing::TestWithParam<std::tuple<BusCase, TimingCase>> {};

TEST_P(FlashUpdateTiming, EveryPartIsReadyBeforeTheNextCommand) {
    board::FlashTimingModel timing;
    timing.mode = std::get<1>(GetParam()).mode;
    timing.seed = std::get<1>(GetParam()).seed;
    // IntoTheMainBlocks: both kinds of erase block, and 129 blocks of word programs.
    check_update(std::get<0>(GetParam()), LENGTH_CASES[3], timing, std::get<1>(GetParam()).core);
}

INSTANTIATE_TEST_SUITE_P(Modes, FlashUpdateTiming,
                         ::testing::Combine(::testing::ValuesIn(BUS_CASES),
                                            ::testing::ValuesIn(TIMING_CASES)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    std::get<1>(test.param).name;
                         });

// Status bits 27-28: bit 28 alone means a 16-bit bus, the three other values a 32-bit bus. The
// FLASH faults the board on accesses of the wrong width, so a wrong choice cannot program.
TEST(FlashBusWidth, StrapBitsChooseTheAccessWidth) {
    const std::vector<uint8_t> image = test_image(1024);
    for (uint32_t pins = 0; pins < 4; ++pins) {
        SCOPED_TRACE("status bits 27-28: " + std::to_string(pins));
        FastBoard fast(config_for(pins));
        ASSERT_TRUE(fast.ready());
        EXPECT_EQ(flash_image(fast.booted.host(), image), "!#*");
        EXPECT_FALSE(fast.booted.board().fault()) << fast.booted.board().fault()->describe();
        expect_bank_contents(fast.booted.board().flash_bank(0), 1, image);
    }
}

} // namespace
} // namespace bootcode_test
