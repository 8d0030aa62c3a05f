/*
 * Checks how the boot code answers single bytes at its prompt, on both bus widths, and how it
 * changes the line speed, on the 32-bit bus. Tests boot a board of their own, send bytes, let it
 * run for ANSWER_WAIT and compare the new answers and, where it matters, their bit time, the line
 * word and the logged register writes.
 */
#include "booted_board.h"

#include "bootcode/boot_code.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bootcode_test {
namespace {

using Outcome = board::BoardHarness::Outcome;

class CommandLoop : public ::testing::TestWithParam<BusCase> {};

TEST_P(CommandLoop, PromptsExactlyOnceAfterStartUpWrites) {
    BootedBoard booted(GetParam().pins);
    ASSERT_TRUE(booted.ready());
    // The first prompt already came during the boot, so a further wait must bring nothing.
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "");
    EXPECT_EQ(booted.host().received_text(), "<>?");
    EXPECT_EQ(booted.host().received().back().bit_time, BIT_TIME_9600);
    expect_writes(booted.board().register_writes(), STARTUP_WRITES);
}

TEST_P(CommandLoop, RunsTheImageFromTheTableUnchanged) {
    BootedBoard booted(GetParam().pins);
    ASSERT_TRUE(booted.ready());
    const auto ram = booted.board().ram();
    // The board has run up to its prompt by now, so a byte the code overwrote in itself would show
    // here.
    EXPECT_TRUE(std::equal(boot_code, boot_code + boot_code_size, ram.begin()))
        << "the board's copy of the image differs from the boot_code table";
}

TEST_P(CommandLoop, EveryOtherByteGetsOnePromptAndChangesNothing) {
    BootedBoard booted(GetParam().pins);
    ASSERT_TRUE(booted.ready());
    booted.host().send("I");
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?");
    // The explicit length 5 carries the zero byte along, where a plain string would end; five
    // bytes must give five prompts.
    booted.host().send(std::string_view("-x?\0\xFF", 5));
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?????");
    EXPECT_EQ(booted.board().line_configuration(), board::LINE_9600);
    expect_writes(booted.board().register_writes(), STARTUP_WRITES);
}

INSTANTIATE_TEST_SUITE_P(BothBuses, CommandLoop, ::testing::ValuesIn(BUS_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

struct SpeedCase {
    char code;
    uint32_t line_word; // the word the board must store
    uint32_t baud;
};
// In each row the word's low byte plus one, times the baud, is 230400: 0x17 gives 24 * 9600 and
// 0x0B gives 12 * 19200. "/" and "6" are the characters just outside "0" to "5".
const SpeedCase SPEED_CASES[] = {
    {'0', 0x00070017, 9600},
    {'1', 0x0007000B, 19200},
    {'2', 0x00070007, 28800},
    {'3', 0x00070005, 38400},
    {'4', 0x00070003, 57600},
    {'5', 0x00070001, 115200},
    // Bytes outside "1".."5" give 9600 bit/s.
    {'6', 0x00070017, 9600},
    {'/', 0x00070017, 9600},
    {'B', 0x00070017, 9600},
};

// "I", "B" and the code back to back at 9600 bit/s, as download sends them: one "?" at 9600
// for "I", the switch, and the probe's "?" at the new speed.
TEST(LineSpeed, EveryCodeStoresItsLineWordAndAnswersTheProbeAtThatSpeed) {
    for (const SpeedCase& c : SPEED_CASES) {
        SCOPED_TRACE(std::string("code ") + c.code);
        // A new board for each code starts again at 9600 bit/s with only the start-up writes in
        // its log.
        BootedBoard booted(board::BUS_PINS_32);
        ASSERT_TRUE(booted.ready());
        auto& host = booted.host();
        const size_t before = host.received().size();
        const char command[] = {'I', 'B', c.code};
        host.send(std::string_view(command, sizeof command));
        ASSERT_EQ(host.run_for(ANSWER_WAIT), Outcome::Done);
        EXPECT_EQ(booted.received_since(before), "?");
        EXPECT_EQ(host.received().back().bit_time, BIT_TIME_9600);

        EXPECT_EQ(booted.board().line_configuration(), c.line_word);
        std::vector<Write> writes = STARTUP_WRITES;
        // Code "0" must store its word too: a sixth record is expected even where the speed stays
        // 9600.
        writes.push_back({LINE_REGISTER, 4, c.line_word});
        expect_writes(booted.board().register_writes(), writes);

        const VirtualTime new_bit_time = board::bit_time_at(c.baud);
        host.send_at(std::span(reinterpret_cast<const uint8_t*>("-"), 1), new_bit_time);
        EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?");
        EXPECT_EQ(host.received().back().bit_time, new_bit_time);
    }
}

// Until the probe, bytes are the noise of the speed switch, commands included; the first "-"
// ends the command and any further "-" is an ordinary byte.
TEST(LineSpeed, BytesBeforeTheProbeGetNoAnswer) {
    BootedBoard booted(board::BUS_PINS_32);
    ASSERT_TRUE(booted.ready());
    auto& host = booted.host();
    host.send("B5");
    ASSERT_EQ(host.run_for(ANSWER_WAIT), Outcome::Done);
    ASSERT_EQ(booted.board().line_configuration(), 0x00070001u);
    // The noise holds command letters. "BF" taken as a command would set 9600 bit/s, which the
    // line word checked at the end rules out.
    host.send("IBF?\xFF");
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "");
    host.send("-");
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?");
    host.send("-");
    EXPECT_EQ(booted.answers_within(ANSWER_WAIT), "?");
    EXPECT_EQ(booted.board().line_configuration(), 0x00070001u);
}

} // namespace
} // namespace bootcode_test
