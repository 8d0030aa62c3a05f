/*
 * Checks the UART helpers by the exact port accesses they make, as well as by the bytes they move.
 * Tests that touch a port build their own ScriptedUart, so no state carries over; they wrap it in
 * a UartPort, queue host bytes if needed, call a helper and then inspect the access log, counters
 * or wire bytes. The model's time advances with port accesses, so polling is what lets bytes
 * arrive or leave.
 */
#include "com_ports.h"
#include "serial/uart.h"
#include "support/scripted_uart.h"

#include <gtest/gtest.h>

namespace {

using Access = ScriptedUart::Access;

// The log entry for one write. Equal LSR polls in a row fold into one entry with a higher repeat
// count, hence the 1 here.
Access wr(uint8_t offset, uint8_t value) {
    return {true, offset, value, 1};
}

TEST(Uart, RxReadyIsExactlyZeroOrOneFromOneLsrRead) {
    ScriptedUart uart(COM1);
    UartPort port{uart, COM1};
    EXPECT_EQ(uart_rx_ready(port), 0);
    uart.send_to_host({0x55});
    // LSR now reads DR together with THRE and TEMT (0x61): the answer is still 1.
    EXPECT_EQ(uart_rx_ready(port), 1);
    // The reads returned different values, so they stay two entries; a total of two shows no other
    // register was touched.
    EXPECT_EQ(uart.lsr_reads(), 2u);
    EXPECT_EQ(uart.accesses().size(), 2u);
}

// The wait discards 'x' and 0xFF, consumes '?' and leaves '!' as the one byte pending.
TEST(Uart, WaitForByteConsumesUpToTheWantedByteAndNoFurther) {
    ScriptedUart uart(COM1);
    UartPort port{uart, COM1};
    uart.send_to_host({'x', 0xFF, '?', '!'});
    uart_wait_for_byte(port, '?');
    EXPECT_EQ(uart.pending_for_host(), 1u);
    EXPECT_EQ(uart_receive_byte(port), '!');
}

TEST(Uart, DrainOnIdleLineIsOneLsrRead) {
    ScriptedUart uart(COM1);
    uart_drain({uart, COM1});
    EXPECT_EQ(uart.lsr_reads(), 1u);
    EXPECT_EQ(uart.accesses().size(), 1u);
}

TEST(Uart, DrainDiscardsEverythingWaiting) {
    ScriptedUart uart(COM1);
    UartPort port{uart, COM1};
    uart.send_to_host({1, 2, 3});
    // Reading LCR passes time without taking a byte from the receiver.
    for (int i = 0; i < 40; ++i) { // let all three arrive
        uart_read_reg(port, UART_LCR);
    }
    uart_drain(port);
    EXPECT_EQ(uart.pending_for_host(), 0u);
}

TEST(Uart, SendWithTemtWaitsForTheShiftRegisterEvenWhenThreIsSet) {
    ScriptedUart uart(COM1, 10);
    UartPort port{uart, COM1};
    uart_send_byte(port, 0xFF, LSR_TEMT);
    uart_send_byte(port, 0x00, LSR_TEMT);
    // Between the two THR writes, LSR read THRE alone (0x20) until the first byte left.
    const auto& log = uart.accesses();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], (Access{false, UART_LSR, 0x60, 1}));
    EXPECT_EQ(log[1], wr(UART_THR, 0xFF));
    EXPECT_EQ(log[2].value, LSR_THRE);
    EXPECT_GE(log[2].repeat, 8u);
    EXPECT_EQ(log[3], (Access{false, UART_LSR, 0x60, 1}));
    EXPECT_EQ(log[4], wr(UART_THR, 0x00));
    // The second byte is still in the shift register, so only the first has reached the wire.
    EXPECT_EQ(uart.wire_values(), (std::vector<uint8_t>{0xFF}));
}

TEST(Uart, SendWithThreDoesNotWaitForTheShiftRegister) {
    ScriptedUart uart(COM1, 10);
    UartPort port{uart, COM1};
    uart_send_byte(port, 'a', LSR_THRE);
    uart_send_byte(port, 'b', LSR_THRE);
    EXPECT_EQ(uart.accesses().size(), 4u); // LSR, THR, LSR, THR: no waiting
}

// DLL and DLM share offsets with THR and IER, so both divisor bytes must fall between the LCR
// write that opens the latch (0x83) and the one that closes it (0x03).
TEST(Uart, SetDivisorWritesFourRegistersInTheAskedOrder) {
    struct Case {
        bool high_first;
        std::vector<Access> expected;
    };
    const Case cases[] = {
        {false, {wr(UART_LCR, 0x83), wr(UART_DLL, 0x34), wr(UART_DLM, 0x12), wr(UART_LCR, 0x03)}},
        {true, {wr(UART_LCR, 0x83), wr(UART_DLM, 0x12), wr(UART_DLL, 0x34), wr(UART_LCR, 0x03)}},
    };
    for (const Case& c : cases) {
        ScriptedUart uart(COM1);
        uart_set_divisor({uart, COM1}, 0x1234, 0x83, 0x03, c.high_first);
        EXPECT_EQ(uart.accesses(), c.expected) << "high byte first: " << c.high_first;
        EXPECT_EQ(uart.divisor(), 0x1234);
    }
}

TEST(Uart, ByteFFTravelsLikeAnyOther) {
    ScriptedUart uart(COM1);
    UartPort port{uart, COM1};
    uart.send_to_host({0xFF});
    EXPECT_EQ(uart_receive_byte(port), 0xFF);
    uart_send_byte(port, 0xFF, LSR_TEMT);
    // A byte counts as on the wire only once it has left the shift register.
    uart_wait_tx_empty(port);
    EXPECT_EQ(uart.wire_values(), (std::vector<uint8_t>{0xFF}));
}

TEST(Uart, ComPortBases) {
    EXPECT_EQ(com_port_base, (std::array<uint16_t, 4>{0x3F8, 0x2F8, 0x3E8, 0x2E8}));
}

} // namespace
