/*
 * Drives the PC's UART model through its register offsets in virtual time, without a board. A
 * small fixture programs the divisor and hooks a recorder to the transmit side. Tests then write
 * registers, feed received characters in with deliver(), and move the clock with at(), after which
 * line status, received bytes and the recorded line are compared with exact bit-time sums.
 * Characters are stamped with the time they end, so checks sit on that instant or one unit before
 * it.
 */
#include "cosim/pc_uart.h"
#include "serial/uart.h"

#include "support/line_recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace cosim {
namespace {

constexpr board::VirtualTime BT_115200 = board::bit_time_at(115200);
constexpr board::VirtualTime BT_9600 = board::bit_time_at(9600);

// A UART with its divisor set as download sets it, at time 0.
struct Uart {
    PcUart uart;
    board::LineRecorder line;
    board::VirtualTime now = 0;

    // The latch bytes can be written only between the two LCR writes: with DLAB clear, the same
    // offsets reach THR and IER. Divisor 259 is split into DLL 3 and DLM 1.
    explicit Uart(uint16_t divisor, bool fifos = true) {
        uart.set_sink(&line);
        write(UART_LCR, LCR_DLAB);
        write(UART_DLL, static_cast<uint8_t>(divisor));
        write(UART_DLM, static_cast<uint8_t>(divisor >> 8));
        write(UART_LCR, LCR_8N1);
        write(UART_FCR, fifos ? FCR_ENABLE_AND_CLEAR : 0);
    }
    void at(board::VirtualTime t) {
        now = t;
        uart.advance(t);
    }
    void write(uint8_t offset, uint8_t value) { uart.write(offset, value); }
    uint8_t read(uint8_t offset) { return uart.read(offset); }
};

TEST(PcUart, DlabSelectsTheDivisorLatchAndTheDivisorSetsTheSpeed) {
    Uart u(3, false);
    EXPECT_EQ(u.uart.bit_time(), board::bit_time_at(38400));
    // IER shares its offset with DLM, so its value must survive the divisor change below.
    u.write(UART_IER, 0x05);
    u.write(UART_SCR, 0x5A);
    EXPECT_EQ(u.read(UART_IER), 0x05);
    EXPECT_EQ(u.read(UART_SCR), 0x5A);
    EXPECT_EQ(u.read(UART_IIR), IIR_NONE_PENDING);
    u.write(UART_LCR, LCR_DLAB | LCR_8N1);
    EXPECT_EQ(u.read(UART_DLL), 3);
    EXPECT_EQ(u.read(UART_DLM), 0);
    u.write(UART_DLM, 0x01); // divisor 259, and IER untouched
    u.write(UART_LCR, LCR_8N1);
    EXPECT_EQ(u.uart.divisor(), 259);
    EXPECT_EQ(u.read(UART_IER), 0x05);
    u.write(UART_FCR, FCR_ENABLE_AND_CLEAR);
    EXPECT_EQ(u.read(UART_IIR), IIR_NONE_PENDING | IIR_FIFOS_ON);
}

TEST(PcUart, TransmitterShiftsOneCharacterAtATimeAndReportsThreAndTemt) {
    for (const bool fifos : {false, true}) {
        SCOPED_TRACE(fifos ? "FIFOs on" : "FIFOs off");
        Uart u(1, fifos);
        EXPECT_EQ(u.read(UART_LSR), LSR_THRE | LSR_TEMT);
        u.write(UART_THR, 'a'); // straight into the shift register
        EXPECT_EQ(u.read(UART_LSR), LSR_THRE);
        u.write(UART_THR, 'b');
        u.write(UART_THR, 'c'); // without FIFOs the holding register is full: lost
        EXPECT_EQ(u.read(UART_LSR), 0);
        const board::VirtualTime character = board::character_time(BT_115200);
        // One time unit early, nothing may have been recorded yet.
        u.at(character - 1);
        EXPECT_TRUE(u.line.bytes.empty()) << "a character arrives when its stop bit ends";
        u.at(3 * character);
        // One jump of the clock covers all three ends, yet each character must carry its own end
        // time, back to back, not the time of the jump.
        const std::vector<board::LineByte> expected_fifo = {{'a', BT_115200, character},
                                                            {'b', BT_115200, 2 * character},
                                                            {'c', BT_115200, 3 * character}};
        const std::vector<board::LineByte> expected_single(expected_fifo.begin(),
                                                           expected_fifo.begin() + 2);
        EXPECT_EQ(u.line.bytes, fifos ? expected_fifo : expected_single);
        EXPECT_EQ(u.read(UART_LSR), LSR_THRE | LSR_TEMT);
    }
}

TEST(PcUart, SpeedChangeWhileShiftingGarblesTheCharacter) {
    Uart u(2);
    u.write(UART_THR, 0x0F);
    u.at(5 * board::bit_time_at(57600)); // start bit and d0-d3 are out
    u.write(UART_LCR, LCR_DLAB | LCR_8N1);
    u.write(UART_DLL, 1);
    u.write(UART_LCR, LCR_8N1);
    u.at(board::seconds(1));
    ASSERT_EQ(u.line.bytes.size(), 1u);
    // Data goes out lowest bit first, so d0-d3 are sampled as 1. The other five bits pass at
    // double speed: counted in 57600 bit times, d4-d7 fill 5.0 to 7.0, then stop bit and idle line
    // are high. Samples at 5.5 and 6.5 read 0, those at 7.5 and 8.5 read 1, giving 0xCF.
    EXPECT_EQ(u.line.bytes[0].value, 0xCF); // as a receiver at 57600 bit/s samples it
    EXPECT_EQ(u.line.bytes[0].end, 5 * board::bit_time_at(57600) + 5 * BT_115200);
}

TEST(PcUart, ReceiverTakesCharactersWhenTheyEndAtItsOwnSpeed) {
    Uart u(1);
    const board::VirtualTime character = board::character_time(BT_115200);
    ASSERT_TRUE(u.uart.deliver({'x', BT_115200, character}));
    ASSERT_TRUE(
        u.uart.deliver({0xFF, BT_9600, 2 * character})); // a slow character: no stop bit seen
    EXPECT_FALSE(u.uart.deliver({'y', BT_115200, character})) << "out of order";
    EXPECT_EQ(u.uart.next_event(), character);
    u.at(character - 1);
    EXPECT_EQ(u.read(UART_LSR) & LSR_DR, 0);
    u.at(character);
    EXPECT_EQ(u.read(UART_LSR), LSR_DR | LSR_THRE | LSR_TEMT);
    EXPECT_EQ(u.read(UART_RBR), 'x');
    u.at(2 * character);
    EXPECT_EQ(u.read(UART_LSR), LSR_DR | LSR_FE | LSR_FIFO_ERROR | LSR_THRE | LSR_TEMT);
    // A start bit at 9600 lasts twelve bit times at 115200, so every sample of the character falls
    // in it: the data reads 0x00 and the stop bit is low.
    EXPECT_EQ(u.read(UART_RBR), 0x00);
    EXPECT_EQ(u.read(UART_LSR), LSR_THRE | LSR_TEMT);
    EXPECT_EQ(u.read(UART_RBR), 0x00) << "an empty receiver gives the last byte again";
    EXPECT_FALSE(u.uart.deliver({'z', BT_115200, character})) << "in the receiver's past";
}

TEST(PcUart, FullReceiverLosesACharacterAndReportsOverrunOnce) {
    const board::VirtualTime character = board::character_time(BT_115200);
    for (const bool fifos : {false, true}) {
        SCOPED_TRACE(fifos ? "FIFOs on" : "FIFOs off");
        Uart u(1, fifos);
        const size_t room = fifos ? PcUart::FIFO_DEPTH : 1;
        // Sends one character more than fits, each valued by its index, so the byte read at the
        // end tells which one was lost.
        for (size_t i = 0; i <= room; ++i) {
            u.uart.deliver({static_cast<uint8_t>(i), BT_115200, (i + 1) * character});
        }
        u.at((room + 1) * character);
        EXPECT_EQ(u.read(UART_LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);
        EXPECT_EQ(u.read(UART_LSR) & LSR_OE, 0) << "reading LSR clears OE";
        EXPECT_EQ(u.uart.overruns(), 1u);
        // The FIFO keeps what it has; the single holding register keeps the newest character.
        EXPECT_EQ(u.read(UART_RBR), fifos ? 0 : room);
    }
}

TEST(PcUart, FifoControlEmptiesTheQueuesButNotTheShiftRegister) {
    Uart u(1);
    const board::VirtualTime character = board::character_time(BT_115200);
    // Ends halfway through 'a', so the FIFO reset below finds a received byte, two queued bytes
    // and a busy shift register together.
    u.uart.deliver({'r', BT_115200, character / 2});
    u.write(UART_THR, 'a');
    u.write(UART_THR, 'b');
    u.write(UART_THR, 'c');
    u.at(character / 2);
    EXPECT_EQ(u.read(UART_LSR), LSR_DR);
    u.write(UART_FCR, FCR_ENABLE_AND_CLEAR);
    // DR is gone and THRE is back because both queues are empty; TEMT stays clear while 'a' is
    // still shifting.
    EXPECT_EQ(u.read(UART_LSR), LSR_THRE);
    // Long enough for 'b' and 'c' to show up had they survived the reset.
    u.at(board::seconds(1));
    ASSERT_EQ(u.line.bytes.size(), 1u);
    EXPECT_EQ(u.line.bytes[0].value, 'a');
}

} // namespace
} // namespace cosim
