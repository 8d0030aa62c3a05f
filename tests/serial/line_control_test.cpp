// Line control bits as a 16550 reads them, and the speed a divisor gives.
#include "serial/line_control.h"

#include <gtest/gtest.h>

namespace {

// Bits 0x80 (divisor latch) and 0x40 (break) do not change the format: 0x83 reads like 0x03, and
// 0x41 is 6N1.
TEST(LineControl, FormatBitsAndSpeeds) {
    const std::pair<uint8_t, const char*> formats[] = {
        {0x03, "8N1"}, {0x83, "8N1"}, {0x00, "5N1"}, {0x04, "5N2"}, {0x1B, "8E1"},
        {0x0E, "7O2"}, {0x2B, "8M1"}, {0x3B, "8S1"}, {0x0A, "7O1"}, {0x41, "6N1"},
    };
    for (const auto& [lcr, name] : formats) {
        EXPECT_EQ(line_format_name(line_format_from_lcr(lcr)), name) << int{lcr};
    }
    // The speed is 115200 over the divisor, rounded to nearest: 115200 / 65535 is about 1.76 and
    // gives 2.
    const std::pair<uint16_t, int> speeds[] = {
        {1, 115200}, {3, 38400}, {4, 28800}, {7, 16457}, {12, 9600}, {0xFFFF, 2},
    };
    for (const auto& [divisor, baud] : speeds) {
        EXPECT_EQ(baud_for_divisor(divisor), baud) << divisor;
    }
}

} // namespace
