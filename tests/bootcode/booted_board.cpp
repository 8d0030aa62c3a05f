#include "booted_board.h"

#include "bootcode/boot_code.h"
#include "support/host_steps.h"

#include <gtest/gtest.h>

#include <array>

namespace bootcode_test {
namespace {

using boardsim::BoardHarness;
using Outcome = BoardHarness::Outcome;

constexpr size_t BLOCK = 1024;
constexpr uint32_t SUM_OFF_BY = 0x10000;
// Erasing every block of both banks takes minutes of board time; a block takes well under one.
constexpr VirtualTime ERASE_WAIT = boardsim::seconds(600);
constexpr VirtualTime BLOCK_WAIT = boardsim::seconds(1);
// The completion signal takes some 25 ms of board time.
constexpr VirtualTime SIGNAL_WAIT = boardsim::seconds(1);

std::array<uint8_t, 4> little_endian(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// Waits for one character from the board and appends it; false on a time-out or fault.
bool take_answer(BoardHarness& host, VirtualTime timeout, std::string& answers) {
    uint8_t value = 0;
    if (host.next(value, timeout) != Outcome::Done) {
        return false;
    }
    answers.push_back(static_cast<char>(value));
    return true;
}

} // namespace

BootedBoard::BootedBoard(boardsim::BoardConfig config) {
    std::string error;
    board_ = boardsim::Board::create(config, error);
    if (!board_) {
        ADD_FAILURE() << "cannot make the board: " << error;
        return;
    }
    host_ = std::make_unique<BoardHarness>(*board_);
    ready_ = boardsim::load_boot_code(*host_, std::span(boot_code, boot_code_size), error);
    if (!ready_) {
        ADD_FAILURE() << error;
    }
}

BootedBoard::BootedBoard(uint32_t bus_pins) : BootedBoard([&] {
    boardsim::BoardConfig config;
    config.bus_width_pins = bus_pins;
    return config;
}()) {}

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

void expect_writes(const std::vector<boardsim::RegisterWrite>& log, const std::vector<Write>& expected) {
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

uint32_t block_sum(std::span<const uint8_t> block) {
    uint32_t sum = 0;
    for (const uint8_t byte : block) {
        sum += byte;
    }
    return sum;
}

std::string flash_image(BoardHarness& host, std::span<const uint8_t> image, std::optional<size_t> bad_sum_block) {
    EXPECT_EQ(image.size() % BLOCK, 0u);
    std::string answers;
    host.send("F");
    host.send(little_endian(static_cast<uint32_t>(image.size())));
    if (!take_answer(host, ERASE_WAIT, answers)) {
        return answers;
    }
    for (size_t offset = 0; offset < image.size(); offset += BLOCK) {
        const auto block = image.subspan(offset, BLOCK);
        const uint32_t sum = block_sum(block);
        if (bad_sum_block == offset / BLOCK) {
            host.send(block);
            host.send(little_endian(sum + SUM_OFF_BY));
            if (!take_answer(host, BLOCK_WAIT, answers) || answers.back() != '@') {
                return answers;
            }
        }
        host.send(block);
        host.send(little_endian(sum));
        if (!take_answer(host, BLOCK_WAIT, answers)) {
            return answers;
        }
    }
    while (answers.back() != '*' && take_answer(host, BLOCK_WAIT, answers)) {
    }
    return answers;
}

bool run_until_halted(BoardHarness& host) {
    boardsim::Board& board = host.board();
    return host.run_until([&] { return board.halted(); }, SIGNAL_WAIT) == Outcome::Done;
}

} // namespace bootcode_test
