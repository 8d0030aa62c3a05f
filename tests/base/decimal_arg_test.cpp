/*
 * Runs parse_decimal_arg over a table of texts: leading blanks and signs, trailing junk, no digits
 * at all, and numbers too large for 32 bits.
 */
#include "base/decimal_arg.h"

#include <gtest/gtest.h>

namespace {

TEST(DecimalArg, ReadsLikeAtoiAndFlagsValuesBeyond32Bits) {
    struct Case {
        const char* text;
        // Too large a number keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
        int32_t value;
        // Tells 2147483648 from -2147483648, as both give INT32_MIN.
        bool overflowed;
    };
    const Case cases[] = {
        {"2", 2, false},
        {"2x", 2, false},
        {"COM1", 0, false},
        {"", 0, false},
        {" 3", 3, false},
        {"\t+4", 4, false},
        {"-1", -1, false},
        {"- 1", 0, false},
        {"57600xyz", 57600, false},
        {"2147483647", 2147483647, false},
        {"-2147483648", INT32_MIN, false},
        {"2147483648", INT32_MIN, true},
        {"4294967297", 1, true},
        {"70000", 70000, false},
        {"99999999999999999999999", -159383553, true},
    };
    for (const Case& c : cases) {
        const DecimalArg got = parse_decimal_arg(c.text);
        EXPECT_EQ(got.overflowed, c.overflowed) << '"' << c.text << '"';
        EXPECT_EQ(got.wrapped, c.value) << '"' << c.text << '"';
    }
}

} // namespace
