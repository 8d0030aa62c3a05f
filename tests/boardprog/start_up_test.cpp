// A program built by kit_add_board_program, converted by Sectfill and booted from FLASH: the
// start-up code must have put the initialised data into RAM, cleared .bss, given main a stack
// and, when main returns, left the core in its loop that does nothing. And the linker script a
// program links with as it is must lay it out by the board map.

#include "flash_boot.h"
#include "support/child_process.h"
#include "support/nm_symbols.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <utility>

namespace {

using namespace board;
using namespace std::chrono_literals;

// nm: "10000000 D table"
std::map<std::string, uint64_t> symbols_of(const std::string& elf) {
    ChildProcess nm({ARM_NM_PATH, elf});
    EXPECT_EQ(nm.wait(10s), std::optional<int>(0));
    return nm_symbols(nm.output());
}

uint32_t ram_word(const board::Board& board, uint64_t address) {
    uint32_t value = 0;
    std::memcpy(&value, board.ram().data() + (address - RAM_BASE), sizeof value);
    return value;
}

TEST(BoardProgramStartUp, DataInRamThenMainThenTheBoardRests) {
    const std::vector<uint8_t> image = sectfill_image(BOARD_SAMPLE_EXE);
    ASSERT_FALSE(image.empty());
    auto board = board_booting(image);
    ASSERT_TRUE(board);
    ASSERT_EQ(board->run_until(board::milliseconds(10)), board::RunEnd::Halted)
        << (board->fault() ? board->fault()->describe() : "main did not return");

    std::map<std::string, uint64_t> symbols = symbols_of(BOARD_SAMPLE_ELF);
    ASSERT_TRUE(symbols.count("table") && symbols.count("zeros"));
    ASSERT_GE(symbols["table"], RAM_BASE);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ram_word(*board, symbols["table"] + 4 * i), i + 1) << "table[" << i << "]";
    }
    EXPECT_EQ(ram_word(*board, symbols["zeros"] + 4 * 7), 4u)
        << "main's store: zeros[7] = table[3]";
    // The RAM powers up holding no known value: the start-up code must have cleared .bss.
    for (uint32_t i = 0; i < 512; ++i) {
        if (i != 7) {
            ASSERT_EQ(ram_word(*board, symbols["zeros"] + 4 * i), 0u) << "zeros[" << i << "]";
        }
    }
}

// board_program.ld writes the board map's numbers again, for a program that links with it as it
// is, and lays out FLASH, RAM and the stack by them.
TEST(BoardProgramLayout, LinkerScriptHoldsTheBoardMapsNumbers) {
    std::map<std::string, uint64_t> symbols = symbols_of(BOARD_SAMPLE_ELF);
    const std::pair<const char*, uint64_t> numbers[] = {
        {"FLASH_BASE", FLASH_BASE}, {"FLASH_SIZE", FLASH_SIZE},           {"RAM_BASE", RAM_BASE},
        {"RAM_SIZE", RAM_SIZE},     {"__stack_top", RAM_BASE + RAM_SIZE},
    };
    for (const auto& [name, value] : numbers) {
        ASSERT_TRUE(symbols.count(name)) << name;
        EXPECT_EQ(symbols[name], value) << name;
    }
}

} // namespace
