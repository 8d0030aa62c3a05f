/*
 * Brings a simulated board to the point where the boot code is loaded and prompting, and supplies
 * the host's side of the exchange for the tests. Construction makes the board, then its harness,
 * then loads the code, and stops at the first step that fails. Tests then send bytes through the
 * harness, run the board for some of its own time, and compare the characters received and the
 * register writes logged.
 */
#include "booted_board.h"

#include "bootcode/boot_code.h"
#include "protocol/exchange.h"
#include "support/host_steps.h"

#include <gtest/gtest.h>

namespace bootcode_test {
namespace {

using board::BoardHarness;
using Outcome = BoardHarness::Outcome;

// The completion signal takes some 25 ms of board time.
constexpr VirtualTime SIGNAL_WAIT = board::seconds(1);

} // namespace

BootedBoard::BootedBoard(board::BoardConfig config) {
    std::string error;
    board_ = board::Board::create(config, error);
    if (!board_) {
        ADD_FAILURE() << "cannot make the board: " << error;
        return;
    }
    // The harness works on *board_, so the board comes first. When creation failed, host_ stays
    // null and ready_ false, so a test must check ready() before it calls host().
    host_ = std::make_unique<BoardHarness>(*board_);
    ready_ = board::load_boot_code(*host_, std::span(boot_code, boot_code_size), error);
    if (!ready_) {
        ADD_FAILURE() << error;
    }
}

BootedBoard::BootedBoard(uint32_t bus_pins)
    : BootedBoard([&] {
          board::BoardConfig config;
          config.bus_width_pins = bus_pins;
          return config;
      }()) {}

// 0x00070001 gives the bytes 01 00 07 00, because the cast keeps the low eight bits of each
// shifted value.
std::string le32(uint32_t value) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>(value >> shift);
    }
    return text;
}

std::string range(uint8_t command, uint32_t start, uint32_t length, uint32_t guard_change) {
    return std::string(1, static_cast<char>(command)) + le32(start) + le32(length) +
           le32(range_guard(command, start, length) ^ guard_change);
}

std::string BootedBoard::received_since(size_t count) const {
    return host_->received_text().substr(count);
}

std::string BootedBoard::answers_within(VirtualTime duration) {
    const size_t before = host_->received().size();
    EXPECT_EQ(host_->run_for(duration), Outcome::Done);
    return received_since(before);
}

const std::vector<Write> STARTUP_WRITES = {
    {0x80000180, 4, 0x00000014}, {0x80000040, 4, 0x0000FA01}, {0x800000C0, 4, 0x00000007},
    {0x80000000, 4, 0x0100C001}, {0x80000080, 4, 0x00000000},
};

void expect_writes(const std::vector<board::RegisterWrite>& log,
                   const std::vector<Write>& expected) {
    // A different number of records ends the comparison here, which keeps the loop from indexing
    // past the log.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("register write record " + std::to_string(i));
        EXPECT_EQ(log[i].address, expected[i].address);
        EXPECT_EQ(log[i].size, expected[i].size);
        EXPECT_EQ(log[i].value, expected[i].value);
        if (expected[i].count != 0) {
            EXPECT_EQ(log[i].count, expected[i].count);
        }
    }
}

std::string flash_image(BoardHarness& host, std::span<const uint8_t> image,
                        std::optional<size_t> bad_sum_block) {
    EXPECT_EQ(image.size() % BLOCK_LENGTH, 0u);
    board::HarnessLine line(host);
    host_script::FlashReplies replies;
    std::string error;
    // The outcome is not checked here: the caller compares the replies, which stop where the
    // update did.
    host_script::program_flash(line, std::span(boot_code, boot_code_size), image, replies, error,
                               bad_sum_block);
    return replies.received;
}

bool run_until_halted(BoardHarness& host) {
    board::Board& board = host.board();
    return host.run_until([&] { return board.halted(); }, SIGNAL_WAIT) == Outcome::Done;
}

} // namespace bootcode_test
