/*
 * Drives BoardUart by hand in virtual time and checks both directions of the line. Written bytes
 * leave through the recorder attached as the sink; characters put on the line with deliver are
 * read back once advance has reached their end, with error flags beside the data bits. advance
 * takes an absolute time, so the tests keep a running end instead of a step.
 */
#include "bit_times.h"
#include "board/board_uart.h"

#include "support/line_recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace board {
namespace {

TEST(BoardUart, TransmitsTenBitTimesPerCharacterBackToBack) {
    BoardUart uart(BT_9600);
    LineRecorder line;
    uart.set_sink(&line);
    for (const uint8_t c : {'a', 'b', 'c'}) {
        ASSERT_TRUE(uart.write_data(c));
    }
    // One tick short of the third character's end: a byte reaches the sink when its character is
    // complete, not when it starts.
    uart.advance(character_time(BT_9600) * 3 - 1);
    EXPECT_EQ(line.bytes.size(), 2u);
    uart.advance(character_time(BT_9600) * 3);
    const std::vector<LineByte> expected = {
        {'a', BT_9600, character_time(BT_9600)},
        {'b', BT_9600, 2 * character_time(BT_9600)},
        {'c', BT_9600, 3 * character_time(BT_9600)},
    };
    EXPECT_EQ(line.bytes, expected);
    EXPECT_TRUE(uart.tx_idle());
}

TEST(BoardUart, TransmitFifoHoldsSixteenBehindTheShiftRegister) {
    BoardUart uart(BT_115200);
    ASSERT_TRUE(uart.write_data(0)); // straight into the shift register
    for (int i = 0; i < 16; ++i) {
        EXPECT_FALSE(uart.tx_full());
        ASSERT_TRUE(uart.write_data(static_cast<uint8_t>(i)));
    }
    EXPECT_TRUE(uart.tx_full());
    EXPECT_FALSE(uart.write_data(0xEE)) << "a byte written to a full FIFO is lost";
    uart.advance(character_time(BT_115200));
    EXPECT_FALSE(uart.tx_full());
}

TEST(BoardUart, ReceiveFifoOverrunLosesTheSeventeenthAndFlagsTheNext) {
    BoardUart uart(BT_115200);
    VirtualTime end = 0;
    for (int i = 0; i < 17; ++i) {
        end += character_time(BT_115200);
        ASSERT_TRUE(uart.deliver(LineByte{static_cast<uint8_t>(i), BT_115200, end}));
    }
    uart.advance(end);
    EXPECT_EQ(uart.overruns(), 1u);
    for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_FALSE(uart.rx_empty());
        EXPECT_EQ(uart.read_data(), i);
    }
    EXPECT_TRUE(uart.rx_empty());
    end += character_time(BT_115200);
    ASSERT_TRUE(uart.deliver(LineByte{0x42, BT_115200, end}));
    uart.advance(end);
    EXPECT_EQ(uart.read_data(), 0x42 | BoardUart::DATA_OVERRUN);
}

TEST(BoardUart, CharacterAtAnotherSpeedArrivesGarbledWithFramingError) {
    BoardUart uart(BT_115200);
    // One bit at 9600 lasts as long as twelve at 115200, so all ten samples of the receiver fall
    // in the low start bit: data 0x00 and no valid stop bit.
    ASSERT_TRUE(uart.deliver(LineByte{'?', BT_9600, character_time(BT_9600)}));
    uart.advance(character_time(BT_9600));
    EXPECT_EQ(uart.read_data(), 0x00 | BoardUart::DATA_FRAMING_ERROR);
}

TEST(BoardUart, RefusesCharactersOutOfOrderOrInThePast) {
    BoardUart uart(BT_115200);
    uart.advance(1000);
    EXPECT_FALSE(uart.deliver(LineByte{1, BT_115200, 999}));
    EXPECT_TRUE(uart.deliver(LineByte{1, BT_115200, 5000}));
    // 4000 is still ahead of the clock at 1000 but before the 5000 already queued, so order alone
    // refuses it.
    EXPECT_FALSE(uart.deliver(LineByte{2, BT_115200, 4000}));
}

} // namespace
} // namespace board
