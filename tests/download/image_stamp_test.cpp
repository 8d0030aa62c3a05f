#include "download/host_exchange.h"

#include <gtest/gtest.h>

namespace {

struct Buffer {
    std::array<uint8_t, BLOCK_BUFFER_LENGTH> bytes{};
    Buffer() {
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>('a' + i % 26);
        }
    }
    void marker(size_t at) {
        bytes[at] = ' ';
        if (at + 1 < bytes.size())
            bytes[at + 1] = '-';
        if (at + 2 < bytes.size())
            bytes[at + 2] = ' ';
    }
};

ImageStamp stamp_of(const char* text) {
    ImageStamp stamp;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        stamp.image_stamp[i] = static_cast<uint8_t>(text[i]);
    }
    return stamp;
}

TEST(ImageStamp, ScanPositionsAndCopies) {
    struct Case {
        std::vector<size_t> markers;
        std::vector<size_t> stamped_at; // where the 17 stamp bytes must land
        bool applied;
    };
    const Case cases[] = {
        {{10}, {13}, true},     {{10, 500}, {13, 503}, true},
        {{1005}, {1008}, true}, // the copy ends at 1024, the last block byte
        {{1010}, {1013}, true}, // six bytes run into the spare area
        {{1021}, {1024}, true}, // the last scan position: the whole stamp in the spare area
        {{1022}, {}, false},    {{1023}, {}, false},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        Buffer buffer;
        for (size_t at : c.markers) {
            buffer.marker(at);
        }
        Buffer expected = buffer;
        ImageStamp stamp = stamp_of("release 7 build 3");
        for (size_t at : c.stamped_at) {
            std::copy(stamp.image_stamp.begin(), stamp.image_stamp.end(),
                      expected.bytes.begin() + at);
        }
        apply_image_stamp(buffer.bytes, stamp);
        EXPECT_EQ(buffer.bytes, expected.bytes)
            << "first marker at " << (c.markers.empty() ? 0 : c.markers[0]);
        EXPECT_EQ(stamp.image_stamp_applied, c.applied);
    }
}

// Regression: a stamp holding " - " (or beginning with "- ", which the marker's last space
// completes) was found again by the scan and copied on and on to the end of the block.
TEST(ImageStamp, StampHoldingAMarkerIsCopiedOnceAndTheScanGoesOnBehindIt) {
    struct Case {
        const char* stamp;
        std::vector<size_t> markers;
        std::vector<size_t> stamped_at;
    };
    const Case cases[] = {
        {"v1 - rc", {10}, {13}},
        {"- x", {10}, {13}},
        {"v1 - rc", {10, 12}, {13}}, // overlapping markers: the first stamp covers the second
        {"- x", {10, 12}, {13}},
        {"v1 - rc", {10, 30}, {13, 33}},         // a marker right behind the stamp is still found
        {"v1 - rc", {1000, 1020}, {1003, 1023}}, // the second stamp runs into the spare area
        {"- - - - - - - - -", {1005}, {1008}},   // the copy ends at the block's last byte
        {"- - - - - - - - -", {1021}, {1024}},   // the last scan position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stamp << " at " << c.markers[0]);
        Buffer buffer;
        for (size_t at : c.markers) {
            buffer.marker(at);
        }
        Buffer expected = buffer;
        ImageStamp stamp = stamp_of(c.stamp);
        for (size_t at : c.stamped_at) {
            std::copy(stamp.image_stamp.begin(), stamp.image_stamp.end(),
                      expected.bytes.begin() + at);
        }
        apply_image_stamp(buffer.bytes, stamp);
        EXPECT_EQ(buffer.bytes, expected.bytes);
        EXPECT_TRUE(stamp.image_stamp_applied);
    }
}

TEST(ImageStamp, ZeroPaddedStampCannotStartANewMarker) {
    Buffer buffer;
    buffer.marker(100);
    ImageStamp stamp = stamp_of("v1");
    apply_image_stamp(buffer.bytes, stamp);
    EXPECT_EQ(buffer.bytes[103], 'v');
    EXPECT_EQ(buffer.bytes[104], '1');
    for (size_t i = 105; i < 120; ++i) {
        EXPECT_EQ(buffer.bytes[i], 0) << i;
    }
}

} // namespace
