/*
 * Calls the register model directly, with no program running: a test passes an address, a size
 * and, for writes, a virtual time. An empty string, from a write or in a read's fault, means the
 * access was accepted. The registers work on the fixture's own UART, so tests also move that
 * UART's time and feed its line to change what the registers show.
 */
#include "board/system_registers.h"

#include <gtest/gtest.h>

#include <string>

namespace board {
namespace {

class SystemRegistersTest : public ::testing::Test {
protected:
    // Declared before registers, whose constructor takes it.
    BoardUart uart{bit_time_of_line(LINE_9600)};
    SystemRegisters registers{uart, BUS_PINS_32};

    uint32_t read(uint32_t address, unsigned size = 4) {
        const BusRead got = registers.read(address, size);
        EXPECT_EQ(got.fault, "") << std::hex << address;
        return got.value;
    }
};

TEST_F(SystemRegistersTest, StatusReportsBusPinsAndBothFifos) {
    // The pins land from bit 27 up: pins = 2 gives 0x10000000 beside the empty receive flag.
    for (uint32_t pins = 0; pins < 4; ++pins) {
        SystemRegisters board(uart, pins);
        const BusRead status = board.read(REG_SYS_STATUS, 4);
        EXPECT_EQ(status.value, (pins << 27) | STATUS_RX_EMPTY);
        EXPECT_FALSE(status.side_effect);
    }
    // The UART's time stands still here, so 17 bytes fill the transmitter and the 18th is refused.
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(registers.write(REG_UART_DATA, 4, 'x', 0), "");
    }
    EXPECT_EQ(read(REG_SYS_STATUS), STATUS_RX_EMPTY | STATUS_TX_FULL);
    EXPECT_NE(registers.write(REG_UART_DATA, 4, 'x', 0), "")
        << "a byte lost to a full FIFO is reported";

    ASSERT_TRUE(uart.deliver(LineByte{'A', uart.bit_time(), character_time(uart.bit_time())}));
    uart.advance(character_time(uart.bit_time()));
    EXPECT_EQ(read(REG_SYS_STATUS) & STATUS_RX_EMPTY, 0u);
    // Read directly, since the helper drops side_effect.
    const BusRead data = registers.read(REG_UART_DATA, 4);
    EXPECT_EQ(data.value, 'A');
    EXPECT_TRUE(data.side_effect);
}

TEST_F(SystemRegistersTest, PortsTakeByteAndWordAccess) {
    // Bytes are little-endian: offset 3 holds 0x01, offset 1 holds 0xC0.
    ASSERT_EQ(registers.write(REG_PORT_DATA, 4, 0x0100C001, 0), "");
    EXPECT_EQ(read(REG_PORT_DATA + 3, 1), 0x01u);
    EXPECT_EQ(read(REG_PORT_DATA + 1, 1), 0xC0u);
    // The two narrow writes merge into one word, and the top byte, never written, stays 0.
    ASSERT_EQ(registers.write(REG_PORT_DIR + 2, 1, 0xAB, 0), "");
    ASSERT_EQ(registers.write(REG_PORT_DIR + 0, 2, 0xFA01, 0), "");
    EXPECT_EQ(read(REG_PORT_DIR), 0x00ABFA01u);
}

TEST_F(SystemRegistersTest, LogFoldsIdenticalWritesAndLeavesOutUartData) {
    // The UART writes between the equal port writes must not break the run, so t = 10, 20, 30 fold
    // into one entry with count 3.
    for (VirtualTime t = 10; t <= 30; t += 10) {
        ASSERT_EQ(registers.write(REG_PORT_DATA + 3, 1, 0xFF, t), "");
        ASSERT_EQ(registers.write(REG_UART_DATA, 4, '?', t), "");
    }
    ASSERT_EQ(registers.write(REG_PORT_DATA + 3, 1, 0x00, 40), "");
    const std::vector<RegisterWrite>& log = registers.writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].address, 0x80000003u);
    EXPECT_EQ(log[0].size, 1u);
    EXPECT_EQ(log[0].value, 0xFFu);
    EXPECT_EQ(log[0].count, 3u);
    EXPECT_EQ(log[0].first, 10u);
    EXPECT_EQ(log[0].last, 30u);
    EXPECT_EQ(log[1].value, 0x00u);
}

// Regression: a program blinking its lamps for a long run grew the log without end.
TEST_F(SystemRegistersTest, LogKeepsTheLatestWritesOfALongRun) {
    const VirtualTime last = 10 * LOGGED_WRITES_KEPT;
    for (VirtualTime t = 0; t <= last; ++t) {
        // The value alternates with t, so neighbouring writes never fold and each would need its
        // own entry.
        ASSERT_EQ(registers.write(REG_PORT_DATA, 1, static_cast<uint32_t>(t & 1), t), "");
    }
    const std::vector<RegisterWrite>& log = registers.writes();
    EXPECT_LE(log.size(), LOGGED_WRITES_KEPT);
    ASSERT_FALSE(log.empty());
    // The newest write must survive the trimming.
    EXPECT_EQ(log.back().first, last);
}

TEST_F(SystemRegistersTest, LineConfigurationSetsTheUartSpeed) {
    // Both accepted words fit 230400 / (low half + 1): 1 gives 115200, 7 gives 28800.
    ASSERT_EQ(registers.write(REG_UART_LINE, 4, 0x00070001, 0), "");
    EXPECT_EQ(uart.bit_time(), bit_time_at(115200));
    ASSERT_EQ(registers.write(REG_UART_LINE, 4, 0x00070007, 0), "");
    EXPECT_EQ(uart.bit_time(), bit_time_at(28800));
    EXPECT_NE(registers.write(REG_UART_LINE, 4, 0x00060001, 0), "");
    EXPECT_EQ(uart.bit_time(), bit_time_at(28800)) << "a refused value changes nothing";
    EXPECT_EQ(registers.line(), 0x00070007u);
}

TEST_F(SystemRegistersTest, AccessesTheModelDoesNotKnowAreReported) {
    EXPECT_FALSE(registers.configured());
    // A refused configuration word must not count as configured.
    EXPECT_NE(registers.write(REG_SYS_CONFIG, 4, 0x15, 0), "");
    EXPECT_FALSE(registers.configured());
    EXPECT_EQ(registers.write(REG_SYS_CONFIG, 4, SYS_CONFIG_WORD, 0), "");
    EXPECT_TRUE(registers.configured());

    EXPECT_NE(registers.write(REG_SYS_STATUS, 4, 0, 0), "");
    EXPECT_NE(registers.write(REGISTERS_BASE + 0x200, 4, 0, 0), "");
    EXPECT_NE(registers.write(REG_PORT_DATA + 1, 4, 0, 0), "") << "unaligned";
    EXPECT_NE(registers.read(REGISTERS_BASE + 0x4C4, 4).fault, "");
}

} // namespace
} // namespace board
