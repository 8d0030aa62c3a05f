#include "bit_times.h"
#include "board/board.h"
#include "protocol/rom_loader.h"
#include "snippets.h"
#include "support/board_harness.h"
#include "support/lamp_recorder.h"
#include "support/line_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace board {
namespace {

using Outcome = BoardHarness::Outcome;

std::unique_ptr<Board> make_board(const BoardConfig& config) {
    std::string error;
    auto board = Board::create(config, error);
    EXPECT_TRUE(board) << error;
    return board;
}

BoardConfig running(const std::vector<uint8_t>& program) {
    BoardConfig config;
    config.preloaded_program = program;
    return config;
}

TEST(Board, FaultsNameTheAccessAndTheInstruction) {
    struct Case {
        uint8_t number;
        const char* what;
        bool has_access;
        AccessKind access;
        uint32_t address;
        unsigned size;
        uint32_t pc;
    };
    const Case cases[] = {
        {0, "the board has nothing", true, AccessKind::Read, 0x90000000, 4, 0x1000010C},
        {1, "the board has nothing", true, AccessKind::Write, 0x6FFFFFFC, 4, 0x1000014C},
        {2, "beyond the end of RAM", true, AccessKind::Read, 0x10009600, 1, 0x1000018C},
        {3, "beyond the end of RAM", true, AccessKind::Write, 0x100097FE, 2, 0x100001CC},
        {4, "no register", true, AccessKind::Write, 0x80000200, 4, 0x1000020C},
        {5, "read-only", true, AccessKind::Write, 0x80000140, 4, 0x1000024C},
        {6, "before the configuration word", true, AccessKind::Read, 0x70000000, 4, 0x1000028C},
        {7, "8N1", true, AccessKind::Write, 0x800004C0, 4, 0x100002CC},
        {8, "fetch outside plain RAM", false, AccessKind::Fetch, 0, 0, 0x70000010},
        {9, "fetch where nothing is mapped", true, AccessKind::Fetch, 0x20000000, 0, 0x20000000},
        {10, "undefined instruction", false, AccessKind::Fetch, 0, 0, 0x1000038C},
        {11, "software interrupt", false, AccessKind::Fetch, 0, 0, 0x100003CC},
        {12, "different commands", true, AccessKind::Write, 0x70000000, 4, 0x10000418},
    };
    for (const Case& c : cases) {
        BoardConfig config = running(snippet_faults);
        config.preloaded_program[4] = c.number;
        auto board = make_board(config);
        ASSERT_EQ(board->run_until(milliseconds(1)), RunEnd::Faulted) << int(c.number);
        const BoardFault& fault = *board->fault();
        EXPECT_NE(fault.what.find(c.what), std::string::npos)
            << int(c.number) << ": " << fault.describe();
        EXPECT_EQ(fault.has_access, c.has_access) << int(c.number);
        if (c.has_access) {
            EXPECT_EQ(fault.access, c.access) << int(c.number);
            EXPECT_EQ(fault.address, c.address) << int(c.number);
            if (c.access != AccessKind::Fetch) {
                EXPECT_EQ(fault.size, c.size) << int(c.number);
            }
        }
        EXPECT_EQ(fault.pc, c.pc) << int(c.number) << ": " << fault.describe();
        EXPECT_TRUE(fault.pc_exact) << int(c.number);
        EXPECT_EQ(board->state(), BoardState::Faulted);
        const VirtualTime stopped_at = board->now();
        EXPECT_EQ(board->run_until(seconds(1)), RunEnd::Faulted) << "a faulted board stays stopped";
        EXPECT_EQ(board->now(), stopped_at);
    }
}

// A board after a reset in the normal boot, with `program` at the start of FLASH bank 0.
std::unique_ptr<Board> flash_booted(const std::vector<uint8_t>& program) {
    BoardConfig config;
    config.boot = BootMode::Flash;
    auto board = make_board(config);
    std::copy(program.begin(), program.end(), board->flash_bank(0).raw_bytes().begin());
    return board;
}

TEST(BoardFlashBoot, RunsTheFlashFromResetShowingLampsAndUartText) {
    auto board = flash_booted(snippet_flash_boot);
    LampRecorder lamps;
    LineRecorder line;
    board->set_lamp_sink(&lamps);
    board->set_line_sink(&line);
    EXPECT_EQ(board->run_until(seconds(1)), RunEnd::Halted);
    EXPECT_EQ(board->run_until(seconds(1)), RunEnd::TimeReached) << "the UART sends on";

    uint32_t reset_status = 0;
    std::memcpy(&reset_status, board->ram().data(), 4);
    EXPECT_EQ(reset_status, 0xD3u) << "supervisor mode, IRQ and FIQ masked, ARM state";
    std::string text;
    for (const LineByte& byte : line.bytes) {
        text += static_cast<char>(byte.value);
        EXPECT_EQ(byte.bit_time, BT_9600) << "the UART's reset speed";
    }
    EXPECT_EQ(text, "hi from FLASH\n");
    ASSERT_EQ(lamps.changes.size(), 2u) << "the direction write alone lights nothing";
    EXPECT_EQ(lamps.changes[0].lamps, 0x09);
    EXPECT_EQ(lamps.changes[1].lamps, 0xF0);
    EXPECT_LT(lamps.changes[0].at, lamps.changes[1].at);
    EXPECT_EQ(board->lamps(), 0xF0);
}

// A stray pointer in a program run from FLASH: the report names the access and the instruction.
TEST(BoardFlashBoot, UnknownAccessesStopTheRunWithTheirAddressAndPc) {
    struct Case {
        uint8_t number; // of the faults snippet
        const char* what;
        AccessKind access;
        uint32_t address;
        const char* described;
    };
    const Case cases[] = {
        {0, "the board has nothing", AccessKind::Read, 0x90000000,
         "read of 4 bytes at 0x90000000; PC 0x7000010C"},
        {1, "the board has nothing", AccessKind::Write, 0x6FFFFFFC, "to 0x6FFFFFFC; PC 0x7000014C"},
        {4, "no register", AccessKind::Write, 0x80000200, "to 0x80000200; PC 0x7000020C"},
        {12, "runs from FLASH", AccessKind::Write, 0x70000000,
         "write of 0x00500060 (4 bytes) to 0x70000000; PC 0x70000418"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> program = snippet_faults;
        program[4] = c.number;
        auto board = flash_booted(program);
        ASSERT_EQ(board->run_until(milliseconds(1)), RunEnd::Faulted) << int(c.number);
        const BoardFault& fault = *board->fault();
        EXPECT_NE(fault.what.find(c.what), std::string::npos) << fault.describe();
        EXPECT_EQ(fault.access, c.access) << int(c.number);
        EXPECT_EQ(fault.address, c.address) << int(c.number);
        EXPECT_NE(fault.describe().find(c.described), std::string::npos) << fault.describe();
    }
}

TEST(Board, BusWidthPinsWireTheFlash) {
    for (uint32_t pins = 0; pins < 4; ++pins) {
        BoardConfig config;
        config.bus_width_pins = pins;
        auto board = make_board(config);
        EXPECT_EQ(board->flash_bank(1).bus(),
                  pins == BUS_PINS_16 ? FlashBus::Bits16 : FlashBus::Bits32)
            << pins;
    }
}

TEST(Board, RomLoaderTakesExactly2048BytesAndStartsThem) {
    auto board = make_board(BoardConfig{});
    BoardHarness host(*board);
    ASSERT_EQ(host.expect("<", milliseconds(2)), Outcome::Done);
    EXPECT_EQ(host.received()[0].end, character_time(BT_9600));
    EXPECT_EQ(host.received()[0].bit_time, BT_9600);

    std::vector<uint8_t> image = snippet_uart_echo;
    image.resize(BOOT_IMAGE_LENGTH, 0);
    host.send(image);
    const VirtualTime last_image_byte = host.queued_until();
    host.send("x"); // not part of the image: the program started by the loader echoes it
    ASSERT_EQ(host.expect(">y", seconds(3)), Outcome::Done);
    EXPECT_EQ(host.received_text(), "<>y");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board->ram().begin()));
    EXPECT_EQ(host.received()[1].end, last_image_byte + character_time(BT_9600));
    EXPECT_LT(host.received()[2].end - (host.queued_until() + character_time(BT_9600)),
              microseconds(1));
}

struct EchoRun {
    std::vector<BoardHarness::Received> received;
    uint64_t instructions;
    VirtualTime now;
};

EchoRun echo_three_characters() {
    auto board = make_board(running(snippet_uart_echo));
    BoardHarness host(*board);
    EXPECT_EQ(host.run_for(milliseconds(1)), Outcome::Done);
    host.send("abc");
    EXPECT_EQ(host.expect("bcd", milliseconds(10)), Outcome::Done);
    EXPECT_EQ(host.run_for(milliseconds(1)), Outcome::Done);
    return {host.received(), board->instructions(), board->now()};
}

TEST(Board, PollingCoreSkipsToTheNextCharacterAndRunsAreRepeatable) {
    const EchoRun run = echo_three_characters();
    ASSERT_EQ(run.received.size(), 3u);
    const VirtualTime sent_from = milliseconds(1);
    for (size_t i = 0; i < 3; ++i) {
        // Each echo leaves right after its character arrived: a few instructions of core time.
        const VirtualTime arrived = sent_from + (i + 1) * character_time(BT_9600);
        EXPECT_LT(run.received[i].end - (arrived + character_time(BT_9600)), microseconds(1)) << i;
    }
    // 5 ms of virtual time, nearly all of it waiting, cost a few hundred instructions.
    EXPECT_LT(run.instructions, 500u);

    const EchoRun again = echo_three_characters();
    EXPECT_EQ(again.instructions, run.instructions);
    EXPECT_EQ(again.now, run.now);
    ASSERT_EQ(again.received.size(), run.received.size());
    for (size_t i = 0; i < run.received.size(); ++i) {
        EXPECT_EQ(again.received[i].value, run.received[i].value);
        EXPECT_EQ(again.received[i].end, run.received[i].end);
    }
}

// Regression: a wait bounded by a count of polls was skipped like a plain poll, its count frozen,
// so it never ran out. Its rounds now all run: 10 cycles each (the status read with its wait
// state, TST, BEQ not taken, SUBS, BNE taken), 27.1 ms for 100,000 at 36.864 MHz. A byte that
// comes first ends the wait.
TEST(Board, WaitBoundedByACountRunsOutAfterItsRounds) {
    constexpr VirtualTime ROUNDS = 100'000 * 10 * 250;
    {
        auto board = make_board(running(snippet_counted_wait));
        BoardHarness host(*board);
        ASSERT_EQ(host.expect("T", milliseconds(100)), Outcome::Done);
        const VirtualTime sent = host.received()[0].end - character_time(BT_9600);
        EXPECT_GT(sent, ROUNDS);
        EXPECT_LT(sent, ROUNDS + microseconds(5));
        EXPECT_EQ(board->skipped_time(), 0u);
    }
    auto board = make_board(running(snippet_counted_wait));
    BoardHarness host(*board);
    EXPECT_EQ(host.run_for(milliseconds(5)), Outcome::Done);
    host.send("k");
    EXPECT_EQ(host.expect("k", milliseconds(10)), Outcome::Done);
}

// Regression: a polling read that a working loop made too (in a subroutine both call) was taken
// for a counted wait once that loop came round changed, and the plain wait that used it after
// ran every round: a compressed download spent most of its time there. The two loops differ in
// the length of their rounds, and the wait is skipped.
TEST(Board, WaitIsSkippedThoughAWorkingLoopPollsTheSameWay) {
    auto board = make_board(running(snippet_shared_poll));
    BoardHarness host(*board);
    EXPECT_EQ(host.run_for(milliseconds(5)), Outcome::Done);
    // The working loop's 16 rounds and a few of the wait's, not the 80,000 of 5 ms.
    EXPECT_LT(board->instructions(), 500u);
    EXPECT_GT(board->skipped_time(), milliseconds(4));
    host.send("k");
    EXPECT_EQ(host.expect("k", milliseconds(10)), Outcome::Done);
}

TEST(Board, TopOfRamTakesHalfwordAndWordAccessesAndSpinningForEverHalts) {
    auto board = make_board(running(snippet_ram_edges));
    BoardHarness host(*board);
    ASSERT_EQ(
        host.run_until([&] { return board->halted() && !host.received().empty(); }, seconds(10)),
        Outcome::Done);
    EXPECT_EQ(host.received_text(), "k");
    EXPECT_LT(board->instructions(), 5000u) << "the branch to itself is found after 2048 rounds";
}

TEST(Board, EndlessStoreLoopHaltsTheBoardButCountedStoresDoNot) {
    auto board = make_board(running(snippet_store_loops));
    // 30,000 counted stores take 5.7 ms of core time; the halt is found right after.
    ASSERT_EQ(board->run_until(milliseconds(10)), RunEnd::Halted);
    EXPECT_LT(board->now(), milliseconds(7));
    const std::vector<RegisterWrite>& log = board->register_writes();
    ASSERT_EQ(log.size(), 8u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i].address, 0x80000003u);
        EXPECT_EQ(log[i].value, i % 2 == 0 ? 0xFFu : 0x00u);
        EXPECT_EQ(log[i].count, 5000u) << i;
    }
    EXPECT_EQ(log[6].value, 0x01u);
    EXPECT_EQ(log[7].address, 0x80000000u);
    EXPECT_GE(log[7].count, RecurrenceWatcher<DeviceStore>::FIRST_SNAPSHOT * 2);

    // Halted: time goes on, the core does nothing more.
    const uint64_t instructions = board->instructions();
    EXPECT_EQ(board->run_until(board->now() + seconds(10)), RunEnd::TimeReached);
    EXPECT_EQ(board->instructions(), instructions);
}

// A round of the counted store loop: STRB (2N, the store waiting for the register area), SUBS
// (1S) and the taken BNE (2S+1N) from RAM.
TEST(Board, CountedLoopTakesItsCyclesAndWaitStatesAtTheCoreClock) {
    struct Case {
        const char* name;
        CoreTiming timing;
        VirtualTime round;
    };
    for (const Case& c :
         {Case{"default", DEFAULT_CORE_TIMING, 7 * 250}, Case{"slow", SLOW_CORE_TIMING, 8 * 500},
          Case{"73.728 MHz", core_timing_at(73'728'000), 7 * 125}}) {
        SCOPED_TRACE(c.name);
        BoardConfig config = running(snippet_store_loops);
        config.core_timing = c.timing;
        auto board = make_board(config);
        ASSERT_EQ(board->run_until(milliseconds(20)), RunEnd::Halted);
        const RegisterWrite& first_level = board->register_writes()[0];
        EXPECT_EQ(first_level.last - first_level.first, 4999 * c.round);
        EXPECT_GT(board->core_time(), 30'000 * c.round);
        EXPECT_LE(board->core_time(), board->now());
    }
}

TEST(Board, FlashWaitSkipsTheEraseTime) {
    auto board = make_board(running(snippet_flash_erase));
    BoardHarness host(*board);
    ASSERT_EQ(host.expect("E", seconds(2)), Outcome::Done);
    const VirtualTime erase = BOOT_BLOCK_TYPICAL.parameter_block_erase;
    EXPECT_GT(host.received()[0].end, erase);
    EXPECT_LT(host.received()[0].end, erase + character_time(BT_9600) + microseconds(10));
    // Half a second of erase would be 36.9 million cycles: the core polled a handful of times, then
    // spent its instructions in the endless store loop until it was found halted.
    EXPECT_LT(board->instructions(), 10'000u);
    EXPECT_GT(board->skipped_time(), erase - milliseconds(1));
    const auto block = board->flash_bank(0).blocks()[0];
    EXPECT_EQ(block.erases, 1u);
    EXPECT_FALSE(block.locked);
    EXPECT_TRUE(board->flash_bank(0).blocks()[1].locked);
}

TEST(Board, NeverReadyFlashBlockKeepsTheCoreWaitingWithinTheBound) {
    BoardConfig config = running(snippet_flash_erase);
    config.never_ready_flash_blocks = {0x70000000};
    auto board = make_board(config);
    BoardHarness host(*board);
    EXPECT_EQ(host.expect("E", seconds(100)), Outcome::TimedOut);
    EXPECT_EQ(board->state(), BoardState::Running);
    EXPECT_EQ(board->now(), seconds(100));
    EXPECT_LT(board->instructions(), 200u);
}

TEST(Board, SpeedChangeCutsTheCharacterOnTheLine) {
    auto board = make_board(running(snippet_set_speed));
    BoardHarness host(*board);
    ASSERT_EQ(host.run_until([&] { return host.received().size() == 3; }, milliseconds(20)),
              Outcome::Done);
    const auto& got = host.received();
    EXPECT_EQ(got[0].bit_time, BT_9600);
    EXPECT_NE(got[0].value, 'a');
    EXPECT_EQ(got[1].value, 'b');
    EXPECT_EQ(got[1].bit_time, BT_115200);
    EXPECT_EQ(got[1].end, got[0].end + character_time(BT_115200));
    EXPECT_EQ(got[2].value, 'c');
    EXPECT_EQ(got[2].end, got[1].end + character_time(BT_115200));
    EXPECT_EQ(board->line_configuration(), 0x00070001u);
}

TEST(Board, RefusesCharactersThatWouldArriveInItsPast) {
    auto board = make_board(running(snippet_uart_echo));
    board->run_until(milliseconds(1));
    EXPECT_FALSE(board->line_receive(LineByte{'a', BT_9600, milliseconds(1) - 1}));
    EXPECT_TRUE(board->line_receive(LineByte{'a', BT_9600, milliseconds(2)}));
}

} // namespace
} // namespace board
