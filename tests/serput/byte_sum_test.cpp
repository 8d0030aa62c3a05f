#include "serput/byte_sum.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sum runs sixteen bytes at a time with a byte-wise tail: every start alignment and every
// tail length must give the plain sum.
TEST(ByteSum, AnyAlignmentAndLengthGiveThePlainSum) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(255 - i * 7);
    }
    for (size_t start = 0; start < 17; ++start) {
        for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33},
                              size_t{255}, data.size() - start}) {
            uint32_t expected = 7;
            for (size_t i = start; i < start + length; ++i) {
                expected += data[i];
            }
            EXPECT_EQ(add_bytes(7, {data.data() + start, length}), expected)
                << "start " << start << ", length " << length;
        }
    }
}

TEST(ByteSum, WrapsModulo32Bits) {
    const std::vector<uint8_t> ff(64, 0xFF);
    EXPECT_EQ(add_bytes(0xFFFFFFF0u, ff), 0xFFFFFFF0u + 64u * 255u);
}

} // namespace
