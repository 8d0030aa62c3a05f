/*
 * Checks the flash model through bus cycles, from whole banks on a 32-bit or 16-bit bus down to a
 * single part. Writes carry commands and data and return a fault text, empty when the cycle was
 * taken; results show in the status, the array bytes and the block records. The caller owns the
 * clock and passes the time with each call, so a test begins an operation, moves the time to its
 * end and then reads. Blocks start locked, so an erase or program meant to succeed needs an unlock
 * first.
 */
#include "board/flash_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace board {
namespace {

// One row of the parameterised tests. The 32-bit bus has two 16-bit parts side by side, so a block
// looks twice as large there as on the 16-bit bus: 0x4000 against 0x2000 bytes.
struct Bus {
    const char* name;
    FlashBus bus;
    unsigned width;           // bytes per command cycle
    uint32_t parameter_block; // bytes, as the bus sees a block
    uint32_t main_block;
    size_t blocks;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const Bus& bus, std::ostream* out) {
    *out << bus.name;
}

const Bus BUSES[] = {
    {"bus32", FlashBus::Bits32, 4, 0x4000, 0x20000, 71},
    {"bus16", FlashBus::Bits16, 2, 0x2000, 0x10000, 135},
};

constexpr uint32_t SR_READY = FLASH_SR_READY;
constexpr uint32_t SR_ERASE = FLASH_SR_ERASE_ERROR;
constexpr uint32_t SR_PROGRAM = FLASH_SR_PROGRAM_ERROR;
constexpr uint32_t SR_LOCKED = FLASH_SR_LOCKED;

// Gives each test a fresh bank and a clock at 0. Members are initialised in the order they are
// declared, so bus and timing must stay above bank, which is built from both.
class FlashBankTest : public ::testing::TestWithParam<Bus> {
protected:
    const Bus& bus = GetParam();
    const FlashTiming timing = BOOT_BLOCK_TYPICAL;
    FlashBank bank{bus.bus, timing};
    VirtualTime now = 0;

    // A value as every part on the bus sees it: once per part.
    uint32_t each(uint32_t per_part) const {
        // On the 32-bit bus 0x60 becomes 0x00600060. The value must fit in 16 bits, or the two
        // halves would run into each other.
        return bus.width == 4 ? per_part | (per_part << 16) : per_part;
    }
    std::string write(uint32_t offset, uint32_t value) {
        return bank.write(offset, bus.width, value, now);
    }
    std::string command(uint32_t offset, uint8_t c) { return write(offset, each(c)); }
    // A fault is recorded without stopping the test, and the value is returned all the same.
    uint32_t read(uint32_t offset) {
        const BusRead got = bank.read(offset, bus.width, now);
        EXPECT_EQ(got.fault, "");
        return got.value;
    }
    // Takes no virtual time with the typical timing, so a command may follow at once. The part
    // then returns status, not data. A failed ASSERT leaves this helper only; the calling test
    // runs on.
    void unlock(uint32_t offset) {
        ASSERT_EQ(command(offset, FLASH_CMD_LOCK_SETUP), "");
        ASSERT_EQ(command(offset, FLASH_CMD_CONFIRM), "");
    }
    // Offset of block `index` as the bus sees it.
    uint32_t block(size_t index) const { return bank.blocks().at(index).offset; }
    // Looks at the array directly and not through a bus cycle, so it works while the part returns
    // status and does not disturb a command sequence. The range must lie inside the bank.
    bool all_bytes(uint32_t offset, uint32_t size, uint8_t value) const {
        const auto bytes = bank.bytes().subspan(offset, size);
        return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == value; });
    }
};

TEST_P(FlashBankTest, BlockGeometryFollowsTheBusWidth) {
    const auto blocks = bank.blocks();
    ASSERT_EQ(blocks.size(), bus.blocks);
    uint32_t offset = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].offset, offset) << i;
        EXPECT_EQ(blocks[i].size, i < 8 ? bus.parameter_block : bus.main_block) << i;
        EXPECT_TRUE(blocks[i].locked) << "every block is locked at power-up";
        offset += blocks[i].size;
    }
    // The running offset proves that blocks neither overlap nor leave gaps. Both buses reach the
    // same total: 8 * 0x4000 + 63 * 0x20000 and 8 * 0x2000 + 127 * 0x10000 are both 0x800000.
    EXPECT_EQ(offset, FlashBank::BYTES);
}

TEST_P(FlashBankTest, LockedBlockRefusesEraseAndProgramAndKeepsItsData) {
    // Filled behind the command interface, because a locked block could not be programmed with the
    // pattern.
    std::fill_n(bank.raw_bytes().begin(), bus.parameter_block, 0x5A);
    ASSERT_EQ(command(0, FLASH_CMD_ERASE_SETUP), "");
    ASSERT_EQ(command(0, FLASH_CMD_CONFIRM), "");
    // The clock has not moved: a refused erase is ready at once, with the reason in the status.
    EXPECT_EQ(read(0), each(SR_READY | SR_ERASE | SR_LOCKED));
    // Error bits stay set until cleared; without this the erase error would still show in the
    // program status below.
    ASSERT_EQ(command(0, FLASH_CMD_CLEAR_STATUS), "");
    ASSERT_EQ(command(0x40, FLASH_CMD_PROGRAM_SETUP), "");
    ASSERT_EQ(write(0x40, 0), "");
    EXPECT_EQ(read(0), each(SR_READY | SR_PROGRAM | SR_LOCKED));
    EXPECT_TRUE(all_bytes(0, bus.parameter_block, 0x5A));
    EXPECT_EQ(bank.blocks()[0].erases, 0u);
}

TEST_P(FlashBankTest, EraseIsBusyForTheBlockTimeThenLeavesOnlyThatBlockErased) {
    struct Case {
        size_t index;
        VirtualTime busy;
    };
    // Block 1 is a parameter block and block 8 the first main block. Both have a neighbour on each
    // side, which the checks at start - 0x100 and start + size rely on.
    for (const Case c : {Case{1, timing.parameter_block_erase}, Case{8, timing.main_block_erase}}) {
        // Zeros make erased bytes stand out as 0xFF, and wipe what the previous case erased.
        std::fill(bank.raw_bytes().begin(), bank.raw_bytes().end(), 0x00);
        const uint32_t start = block(c.index);
        const uint32_t size = bank.blocks()[c.index].size;
        unlock(start + 0x10); // any address in the block
        ASSERT_EQ(command(0, FLASH_CMD_READ_ARRAY), "");
        ASSERT_EQ(command(start, FLASH_CMD_ERASE_SETUP), "");
        // The confirm goes to the last bus cycle of the block, 0x7FFC for block 1 on the 32-bit
        // bus: setup and confirm need the same block, not the same address.
        ASSERT_EQ(command(start + size - bus.width, FLASH_CMD_CONFIRM), "");
        const VirtualTime begun = now;
        // next_event gives the absolute time at which the erase ends, not the time left.
        EXPECT_EQ(bank.next_event(now), begun + c.busy);
        now = begun + c.busy - 1;
        EXPECT_EQ(read(start), 0u) << "a read while busy returns status: not ready";
        EXPECT_EQ(read(0), 0u) << "the status reads the same at every address";
        now = begun + c.busy;
        EXPECT_EQ(read(0), each(SR_READY));
        ASSERT_EQ(command(0, FLASH_CMD_READ_ARRAY), "");
        EXPECT_TRUE(all_bytes(start, size, 0xFF)) << c.index;
        EXPECT_TRUE(all_bytes(start - 0x100, 0x100, 0x00)) << "the block before is untouched";
        EXPECT_TRUE(all_bytes(start + size, 0x100, 0x00)) << "the block behind is untouched";
        EXPECT_EQ(bank.blocks()[c.index].erases, 1u);
        EXPECT_FALSE(bank.blocks()[c.index].locked);
        EXPECT_TRUE(bank.blocks()[0].locked);
    }
}

TEST_P(FlashBankTest, ProgrammingCanOnlyClearBits) {
    unlock(0);
    // The second value has ones where the first already cleared bits, and those must stay 0:
    // 0x12F0F0F0 & 0xFF0F0FFF is 0x120000F0, and 0xF0F0 & 0x0FFF is 0x00F0.
    const uint32_t first = bus.width == 4 ? 0x12F0F0F0 : 0xF0F0;
    const uint32_t second = bus.width == 4 ? 0xFF0F0FFF : 0x0FFF;
    for (const uint32_t value : {first, second}) {
        ASSERT_EQ(command(0x20, FLASH_CMD_PROGRAM_SETUP), "");
        ASSERT_EQ(write(0x20, value), "");
        EXPECT_EQ(bank.next_event(now), now + timing.word_program);
        // The second round needs the part ready again; a program setup sent earlier would meet a
        // busy part.
        now += timing.word_program;
        EXPECT_EQ(read(0x20), each(SR_READY)) << "the part reads status until read array";
    }
    ASSERT_EQ(command(0, FLASH_CMD_READ_ARRAY), "");
    EXPECT_EQ(read(0x20), first & second);
    EXPECT_EQ(read(0x20 + bus.width), bus.width == 4 ? 0xFFFFFFFF : 0xFFFF);
}

TEST_P(FlashBankTest, ClearStatusDoesNotReturnToReadArray) {
    unlock(0);
    ASSERT_EQ(command(0, FLASH_CMD_CLEAR_STATUS), "");
    // The unlock left the part in status mode. Had clear status ended that mode, this would read
    // the erased array, all ones, as the last read does.
    EXPECT_EQ(read(0x100), each(SR_READY));
    ASSERT_EQ(command(0, FLASH_CMD_READ_ARRAY), "");
    EXPECT_EQ(read(0x100), each(0xFFFF));
}

TEST_P(FlashBankTest, BusyPartTakesNothingButReadStatus) {
    // Without the unlock the erase would be refused at once and the part would never be busy. The
    // clock then stands still, so the erase is running for both commands below.
    unlock(0);
    ASSERT_EQ(command(0, FLASH_CMD_ERASE_SETUP), "");
    ASSERT_EQ(command(0, FLASH_CMD_CONFIRM), "");
    EXPECT_EQ(command(0, FLASH_CMD_READ_STATUS), "");
    EXPECT_NE(command(0, FLASH_CMD_CLEAR_STATUS).find("busy"), std::string::npos);
}

TEST_P(FlashBankTest, WritesThePartsDoNotTakeAreReported) {
    struct Case {
        std::vector<uint8_t> commands;
        const char* reported;
    };
    const Case cases[] = {
        {{0x12}, "unknown command 0x12"},
        {{FLASH_CMD_READ_IDENTIFIER}, "not modelled"},
        {{FLASH_CMD_CONFIRM}, "without an erase or lock setup"},
        {{FLASH_CMD_ERASE_SETUP, FLASH_CMD_READ_ARRAY}, "instead of the confirm"},
        {{FLASH_CMD_LOCK_SETUP, FLASH_CMD_LOCK_DOWN}, "lock-down"},
    };
    for (const Case& c : cases) {
        // Only the answer to the last command counts; those before it just set up the state in
        // which it is wrong.
        std::string last;
        for (const uint8_t command_byte : c.commands) {
            last = command(0, command_byte);
        }
        EXPECT_NE(last.find(c.reported), std::string::npos) << last;
        // Clears the error bits and goes back to the array, so that no case starts in the state
        // the one before it left.
        command(0, FLASH_CMD_CLEAR_STATUS);
        command(0, FLASH_CMD_READ_ARRAY);
    }
    EXPECT_NE(bank.write(1, 1, 0xFF, now).find("byte write"), std::string::npos);
}

TEST_P(FlashBankTest, BadCommandSequenceSetsBothErrorBits) {
    command(0, FLASH_CMD_ERASE_SETUP);
    command(0, FLASH_CMD_READ_ARRAY);
    // Block 0 is still locked, yet the lock bit is not expected: the broken sequence is reported,
    // not the lock.
    EXPECT_EQ(read(0), each(SR_READY | SR_ERASE | SR_PROGRAM));
}

TEST_P(FlashBankTest, StuckBitsFailEraseOrProgramInTheStatus) {
    // Arguments are byte offset, bit and the value it is stuck at. A bit stuck at 0 spoils an
    // erase, one stuck at 1 spoils a program. Both bytes lie in the lower half of a 32-bit word,
    // so there the error shows in the low half of the status alone.
    bank.stick_bit(0x11, 3, false);
    bank.stick_bit(0x21, 0, true);
    unlock(0);
    command(0, FLASH_CMD_ERASE_SETUP);
    command(0, FLASH_CMD_CONFIRM);
    now += timing.parameter_block_erase;
    EXPECT_EQ(read(0) & each(SR_ERASE), (bus.width == 4 ? 0x0020u : 0x20u))
        << "only the part with the bit fails";
    command(0, FLASH_CMD_CLEAR_STATUS);
    command(0x20, FLASH_CMD_PROGRAM_SETUP);
    // The cycle covers byte 0x21 on either bus, so the stuck bit is among those to be cleared.
    write(0x20, 0);
    now += timing.word_program;
    EXPECT_EQ(read(0) & each(SR_PROGRAM), (bus.width == 4 ? 0x0010u : 0x10u));
    // An erased 0xFF without bit 3 is 0xF7; a programmed 0x00 with bit 0 stuck high is 0x01. Byte
    // 0x20 shows that the rest of the cycle was still programmed.
    EXPECT_EQ(bank.bytes()[0x11], 0xF7);
    EXPECT_EQ(bank.bytes()[0x21], 0x01);
    EXPECT_EQ(bank.bytes()[0x20], 0x00);
}

TEST_P(FlashBankTest, NeverReadyBlockStaysBusy) {
    bank.make_never_ready(block(9) + 0x40);
    unlock(block(9));
    command(block(9), FLASH_CMD_ERASE_SETUP);
    command(block(9), FLASH_CMD_CONFIRM);
    // NEVER means there is no time to wait for; a caller that jumps to the next event must expect
    // it.
    EXPECT_EQ(bank.next_event(now), NEVER);
    now += seconds(1000);
    EXPECT_EQ(read(0), 0u);
}

// The name becomes the suffix of each test, so names in BUSES must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothBuses, FlashBankTest, ::testing::ValuesIn(BUSES),
                         [](const ::testing::TestParamInfo<Bus>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST(FlashBank32, HalvesCarryingDifferentCommandsAreReported) {
    FlashBank bank(FlashBus::Bits32, BOOT_BLOCK_TYPICAL);
    // The low half carries 0x60 and the high half 0x50, so each part would get a command of its
    // own.
    EXPECT_NE(bank.write(0, 4, 0x00500060, 0).find("different commands"), std::string::npos);
}

TEST(FlashBank32, HalfwordCycleReachesOnePartOnly) {
    FlashBank bank(FlashBus::Bits32, BOOT_BLOCK_TYPICAL);
    // Offset 2 is the upper half of the word, which belongs to part 1; part 0 sees neither cycle.
    ASSERT_EQ(bank.write(2, 2, 0x60, 0), "");
    ASSERT_EQ(bank.write(2, 2, 0xD0, 0), "");
    EXPECT_FALSE(bank.parts()[1].blocks()[0].locked);
    EXPECT_TRUE(bank.parts()[0].blocks()[0].locked);
    EXPECT_TRUE(bank.blocks()[0].locked) << "the bus sees the block locked while one part is";
    // Part 1 now waits for program data while part 0 still expects a command, so one full word
    // would mean different things to the two.
    ASSERT_EQ(bank.write(2, 2, 0x40, 0), "");
    EXPECT_NE(bank.write(0, 4, 0x12345678, 0).find("out of step"), std::string::npos);
}

TEST(FlashBank16, WordAccessIsTwoHalfwordCycles) {
    FlashBank bank(FlashBus::Bits16, BOOT_BLOCK_TYPICAL);
    // The low half goes first. In the other order the confirm would arrive before its setup.
    ASSERT_EQ(bank.write(0, 4, 0x00D00060, 0), "") << "0x60 to offset 0, then 0xD0 to offset 2";
    EXPECT_FALSE(bank.blocks()[0].locked);
    // Back to the array; otherwise the read below would return status.
    ASSERT_EQ(bank.write(0, 2, 0xFF, 0), "");
    bank.raw_bytes()[4] = 0x11;
    bank.raw_bytes()[7] = 0x22;
    // Bytes 4 to 7 hold 11 FF FF 22, and the lowest address lands in the lowest bits.
    EXPECT_EQ(bank.read(4, 4, 0).value, 0x22FFFF11u);
}

// The busy time each part of a 32-bit bank takes for one word program, and for one erase of a
// parameter and of a main block.
struct PartTimes {
    // Each vector holds one time per part, in the order of the bank's parts.
    std::vector<VirtualTime> program, parameter_erase, main_erase;
};

// Runs a 32-bit bank through rounds of one program and two erases and keeps its own clock. Two
// instances built from the same model see the same operations in the same order, so their times
// can be compared round by round.
class TimedBank {
public:
    explicit TimedBank(const FlashTimingModel& model) : bank_(FlashBus::Bits32, model) {
        // One block for each operation of next(): block 0 is programmed, the other two erased. The
        // clock stays at 0 here, so the model's unlock must take no time.
        for (const uint32_t block : {0u, PARAMETER_BLOCK, MAIN_BLOCK}) {
            command(block, FLASH_CMD_LOCK_SETUP);
            command(block, FLASH_CMD_CONFIRM);
        }
    }

    PartTimes next() {
        PartTimes times;
        command(0x40, FLASH_CMD_PROGRAM_SETUP);
        // Programming zeros over zeros is allowed, so block 0 needs no erase between rounds.
        times.program = busy_times(bank_.write(0x40, 4, 0, now_));
        command(PARAMETER_BLOCK, FLASH_CMD_ERASE_SETUP);
        times.parameter_erase = busy_times(command(PARAMETER_BLOCK, FLASH_CMD_CONFIRM));
        command(MAIN_BLOCK, FLASH_CMD_ERASE_SETUP);
        times.main_erase = busy_times(command(MAIN_BLOCK, FLASH_CMD_CONFIRM));
        return times;
    }

private:
    static constexpr uint32_t PARAMETER_BLOCK = 0x4000; // block 1 on the 32-bit bus
    static constexpr uint32_t MAIN_BLOCK = 0x20000;     // block 8

    std::string command(uint32_t offset, uint8_t c) {
        const std::string fault = bank_.write(offset, 4, c | (uint32_t{c} << 16), now_);
        EXPECT_EQ(fault, "");
        return fault;
    }
    // How long each part stays busy from now; the bank then waits until both are ready.
    std::vector<VirtualTime> busy_times(const std::string& fault) {
        EXPECT_EQ(fault, "");
        std::vector<VirtualTime> times;
        // now_ moves only after the loop, so both times count from the same start. Parts busy for
        // 10 and 14 give {10, 14} and move the clock by 14; a shorter wait would send the next
        // command to a busy part.
        VirtualTime last = now_;
        for (const FlashPart& part : bank_.parts()) {
            times.push_back(part.next_event(now_) - now_);
            last = std::max(last, part.next_event(now_));
        }
        now_ = last;
        return times;
    }

    FlashBank bank_;
    VirtualTime now_ = 0;
};

TEST(FlashTiming, ModesTakeTheTypicalTheMaximumOrASpreadDrawnByEachPart) {
    struct Case {
        const char* name;
        FlashTimingMode mode;
        uint64_t seed;
    };
    const FlashTiming typical = BOOT_BLOCK_TYPICAL;
    const FlashTiming maximum = BOOT_BLOCK_MAXIMUM;
    for (const Case c :
         {Case{"typical", FlashTimingMode::Typical, 1}, Case{"worst", FlashTimingMode::Worst, 1},
          Case{"random", FlashTimingMode::Random, 1},
          Case{"random, seed 7", FlashTimingMode::Random, 7}}) {
        SCOPED_TRACE(c.name);
        FlashTimingModel model;
        model.mode = c.mode;
        model.seed = c.seed;
        TimedBank bank(model);
        // A twin from the same model, stepped in lockstep: a draw that depended on anything but
        // the seed and the operations would set the two apart.
        TimedBank replay(model);
        // Gathered over all rounds, because two random draws may happen to be equal in a single
        // one.
        bool parts_apart = false;
        for (int round = 0; round < 20; ++round) {
            const PartTimes times = bank.next();
            const PartTimes replayed = replay.next();
            EXPECT_EQ(times.program, replayed.program) << "the same seed gives the same times";
            EXPECT_EQ(times.main_erase, replayed.main_erase);
            for (int part = 0; part < 2; ++part) {
                const VirtualTime program = times.program[part];
                const VirtualTime parameter = times.parameter_erase[part];
                const VirtualTime main = times.main_erase[part];
                switch (c.mode) {
                    case FlashTimingMode::Typical:
                        EXPECT_EQ(program, typical.word_program);
                        EXPECT_EQ(parameter, typical.parameter_block_erase);
                        EXPECT_EQ(main, typical.main_block_erase);
                        break;
                    case FlashTimingMode::Worst:
                        EXPECT_EQ(program, maximum.word_program);
                        EXPECT_EQ(parameter, maximum.parameter_block_erase);
                        EXPECT_EQ(main, maximum.main_block_erase);
                        break;
                    case FlashTimingMode::Random:
                        EXPECT_GE(program, typical.word_program);
                        EXPECT_LE(program, maximum.word_program);
                        EXPECT_GE(parameter, typical.parameter_block_erase);
                        EXPECT_LE(parameter, maximum.parameter_block_erase);
                        EXPECT_GE(main, typical.main_block_erase);
                        EXPECT_LE(main, maximum.main_block_erase);
                        break;
                }
            }
            parts_apart = parts_apart || times.program[0] != times.program[1];
        }
        // Checked both ways: the fixed modes must never part the two, and the random mode must do
        // so at least once in 20 rounds.
        EXPECT_EQ(parts_apart, c.mode == FlashTimingMode::Random)
            << "only a spread lets the two parts of a bus finish apart";
    }
}

TEST(FlashTiming, SeedsAndBanksDrawTimesOfTheirOwn) {
    FlashTimingModel model;
    model.mode = FlashTimingMode::Random;
    // Builds a new bank on each call, so every result is the first draw of its parts and not a
    // later one of the same sequence.
    const auto first_programs = [](const FlashTimingModel& m) {
        return TimedBank(m).next().program;
    };
    model.seed = 1;
    const std::vector<VirtualTime> seed1 = first_programs(model);
    model.seed = 2;
    EXPECT_NE(first_programs(model), seed1);
    // Back to the first seed, so that reseeded() is the one difference from the bank that gave
    // seed1.
    model.seed = 1;
    EXPECT_NE(first_programs(model.reseeded(1)), seed1) << "the second bank is not the first";
}

// Parts whose lock bits take time to clear are busy after the unlock: the next command must
// wait for the ready bit, as after an erase.
TEST(FlashTiming, UnlockThatTakesTimeKeepsThePartBusy) {
    FlashTiming slow_unlock = BOOT_BLOCK_TYPICAL;
    slow_unlock.block_unlock = microseconds(700);
    FlashBank bank(FlashBus::Bits16, slow_unlock);
    ASSERT_EQ(bank.write(0, 2, FLASH_CMD_LOCK_SETUP, 0), "");
    ASSERT_EQ(bank.write(0, 2, FLASH_CMD_CONFIRM, 0), "");
    EXPECT_EQ(bank.next_event(0), microseconds(700));
    // A fresh array reads 0xFFFF, so 0 can only be the status with its ready bit clear.
    EXPECT_EQ(bank.read(0, 2, microseconds(699)).value, 0u) << "status, not ready";
    EXPECT_NE(bank.write(0, 2, FLASH_CMD_READ_ARRAY, microseconds(699)).find("busy"),
              std::string::npos);
    EXPECT_EQ(bank.read(0, 2, microseconds(700)).value, FLASH_SR_READY);
    // The same command that was refused one microsecond earlier is taken at exactly the end of the
    // unlock.
    EXPECT_EQ(bank.write(0, 2, FLASH_CMD_READ_ARRAY, microseconds(700)), "");
    EXPECT_FALSE(bank.blocks()[0].locked);
}

// A part of another type is another description: a part takes its blocks, command codes, status
// bits and times from its own, nothing from the board's parts.
TEST(FlashPartType, APartFollowsItsDescription) {
    // Starts from a known part and changes single fields. The lock setup and confirm codes stay as
    // they were, so the shared constants for them still work below.
    FlashPartType other = FLASH_28F320C3;
    // Sizes are in 16-bit words: 2 * 0x100 + 4 * 0x400 = 0x1200, so four main blocks follow the
    // two parameter blocks.
    other.geometry = {0x1200, 2, 0x100, 0x400}; // two 256-word parameter blocks, 1K-word main
    other.commands.erase_setup = 0x28;
    other.status.ready = 0x8000;
    other.typical.main_block_erase = milliseconds(7);
    // Two bytes per word. The part works on this memory through the lane, so the vector must
    // outlive it.
    std::vector<uint8_t> bytes(2 * other.geometry.words, 0x00);
    FlashPart part(other, HalfwordLane{bytes.data(), 2}, FlashTimingModel{});

    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const FlashPart::Block& block : part.blocks()) {
        blocks.emplace_back(block.first_word, block.words);
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0x100}, {0x100, 0x100}, {0x200, 0x400}, {0x600, 0x400}, {0xA00, 0x400}, {0xE00, 0x400}};
    EXPECT_EQ(blocks, expected);
    // Block 2 runs from 0x200 to 0x5FF, so this is its last word. Part offsets count words, where
    // bank offsets count bytes.
    EXPECT_EQ(part.block_of(0x5FF), 2u);

    EXPECT_NE(part.write(0x600, FLASH_CMD_ERASE_SETUP, 0).find("unknown command"),
              std::string::npos)
        << "the board's erase code is no command of this part";
    ASSERT_EQ(part.write(0x600, FLASH_CMD_LOCK_SETUP, 0), "");
    ASSERT_EQ(part.write(0x600, FLASH_CMD_CONFIRM, 0), "");
    ASSERT_EQ(part.write(0x600, 0x28, 0), "");
    // 0x700 lies in block 3, which runs from 0x600 to 0x9FF, so it confirms the setup sent to
    // 0x600.
    ASSERT_EQ(part.write(0x700, FLASH_CMD_CONFIRM, 0), "");
    EXPECT_EQ(part.next_event(0), milliseconds(7));
    EXPECT_EQ(part.status(milliseconds(7)), 0x8000u);
    EXPECT_EQ(part.blocks()[3].erases, 1u);
}

} // namespace
} // namespace board
