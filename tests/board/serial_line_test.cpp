#include "bit_times.h"
#include "board/serial_line.h"

#include <gtest/gtest.h>

namespace board {
namespace {

TEST(SerialLine, ReceiverSamplesWhatTheLineHoldsAtItsOwnSpeed) {
    struct Case {
        const char* name;
        uint8_t value;
        VirtualTime sender, receiver;
        ReceivedCharacter expected;
    };
    const Case cases[] = {
        {"same speed", 0xA5, BT_115200, BT_115200, {0xA5, false}},
        // The fast character is over before the slow receiver's first data sample: idle line.
        {"fast sender", 0x00, BT_115200, BT_9600, {0xFF, false}},
        // The fast receiver sees nothing but the slow start bit, stop bit included.
        {"slow sender", 0xFF, BT_9600, BT_115200, {0x00, true}},
        // Twice as fast: every sender bit is sampled twice, d0 d0 d1 d1 d2 d2 d3, stop on d3.
        {"half speed sender", 0x55, BT_57600, BT_115200, {0x66, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receive_character(LineByte{c.value, c.sender, 0}, c.receiver), c.expected)
            << c.name;
    }
}

TEST(SerialLine, CutCharacterKeepsTheBitsSentBeforeTheSpeedChange) {
    // 0x0F: start bit and d0-d3 go out at the old speed, the rest twice as fast, so a receiver at
    // the old speed samples d0-d3, then d5, d7 and the idle line.
    const CutCharacter cut = cut_character(0x0F, 5 * BT_57600, BT_57600, BT_115200);
    EXPECT_EQ(cut.value, 0xCF);
    EXPECT_EQ(cut.duration, 5 * BT_57600 + 5 * BT_115200);

    const CutCharacter late = cut_character(0x0F, character_time(BT_57600), BT_57600, BT_115200);
    EXPECT_EQ(late.value, 0x0F);
    EXPECT_EQ(late.duration, character_time(BT_57600));
}

} // namespace
} // namespace board
