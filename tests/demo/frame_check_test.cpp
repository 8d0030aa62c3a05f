// The demo board program's stream check, fed streams that serput wrote into a file, whole and
// damaged: the verdict must come on the stream's last byte (or, for a length field no stream can
// have, on the field's last byte), and the answer line must give the count and the sums.

extern "C" {
#include "frame_check.h"
}

#include "serput_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

struct Verdict {
    frame_state state = FRAME_MORE;
    size_t taken = 0; // bytes fed up to and with the one that gave the verdict
    std::string report;
};

Verdict Check(const std::vector<uint8_t>& stream) {
    frame_check check;
    frame_check_start(&check);
    Verdict verdict;
    for (const uint8_t byte : stream) {
        ++verdict.taken;
        verdict.state = frame_check_take(&check, byte);
        if (verdict.state != FRAME_MORE) {
            char report[FRAME_REPORT_ROOM];
            frame_check_report(&check, verdict.state, report);
            verdict.report = report;
            break;
        }
    }
    return verdict;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

TEST(FrameCheck, StreamsFromSerputWholeAndDamaged) {
    // 2048 bytes whose sum passes 65536 several times: the sum is taken modulo 65536.
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 200);
    }
    const SerputStream framed = framed_by_serput(data);
    ASSERT_EQ(framed.bytes.size(), data.size() + 6);
    const std::string sum = Hex4(framed.checksum);
    const std::string whole = "received 2048 bytes, checksum " + sum + " OK\r\n";

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        frame_state state;
        size_t taken;
        std::string report;
    };
    const size_t end = framed.bytes.size();
    const Case cases[] = {
        {"whole", [](std::vector<uint8_t>&) {}, FRAME_SUM_OK, end, whole},
        {"a data byte changed", [](std::vector<uint8_t>& s) { ++s[4 + 1000]; }, FRAME_SUM_BAD, end,
         "received 2048 bytes, checksum " + Hex4((framed.checksum + 1) & 0xFFFF) +
             " BAD (the stream says " + sum + ")\r\n"},
        {"the high sum byte changed", [](std::vector<uint8_t>& s) { s.back() ^= 0x01; },
         FRAME_SUM_BAD, end,
         "received 2048 bytes, checksum " + sum + " BAD (the stream says " +
             Hex4(framed.checksum ^ 0x100) + ")\r\n"},
        {"a length field too short for its own framing",
         [](std::vector<uint8_t>& s) { set_length_field(s, 5); }, FRAME_BAD_LENGTH, 4,
         "length field 5 BAD: a stream has 6 to 16777222 bytes\r\n"},
        {"a length field past the largest stream",
         [](std::vector<uint8_t>& s) { set_length_field(s, FRAME_MAX_DATA + 7); }, FRAME_BAD_LENGTH,
         4, "length field 16777223 BAD: a stream has 6 to 16777222 bytes\r\n"},
        {"a length field whose n + 6 wrapped round",
         [](std::vector<uint8_t>& s) { set_length_field(s, 0xFFFFFFFF); }, FRAME_BAD_LENGTH, 4,
         "length field 4294967295 BAD: a stream has 6 to 16777222 bytes\r\n"},
        {"a stream cut short", [](std::vector<uint8_t>& s) { s.pop_back(); }, FRAME_MORE, end - 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = framed.bytes;
        c.damage(stream);
        const Verdict verdict = Check(stream);
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.taken, c.taken);
        EXPECT_EQ(verdict.report, c.report);
    }
}

TEST(FrameCheck, LengthsAtTheEdges) {
    struct Case {
        std::vector<uint8_t> data;
        std::string report;
    };
    const Case cases[] = {
        {{}, "received 0 bytes, checksum 0x0000 OK\r\n"},
        {{0xFF}, "received 1 byte, checksum 0x00ff OK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const SerputStream framed = framed_by_serput(c.data);
        const Verdict verdict = Check(framed.bytes);
        EXPECT_EQ(verdict.state, FRAME_SUM_OK);
        EXPECT_EQ(verdict.taken, framed.bytes.size());
        EXPECT_EQ(verdict.report, c.report);
    }
    // The largest length field the check takes: it waits for the data.
    std::vector<uint8_t> largest(4);
    set_length_field(largest, FRAME_MAX_DATA + 6);
    EXPECT_EQ(Check(largest).state, FRAME_MORE);
}

// A second stream behind the first, as the program takes them one after the other: nothing of
// the first (its length, sum or received sum) may leak into the second's check.
TEST(FrameCheck, StartingAgainForgetsTheStreamBefore) {
    const SerputStream first = framed_by_serput(std::vector<uint8_t>(300, 0xEE));
    const SerputStream second = framed_by_serput({1, 2, 3});
    frame_check check;
    frame_check_start(&check);
    frame_state state = FRAME_MORE;
    for (const uint8_t byte : first.bytes) {
        state = frame_check_take(&check, byte);
    }
    ASSERT_EQ(state, FRAME_SUM_OK);
    frame_check_start(&check);
    for (const uint8_t byte : second.bytes) {
        state = frame_check_take(&check, byte);
    }
    EXPECT_EQ(state, FRAME_SUM_OK);
    char report[FRAME_REPORT_ROOM];
    frame_check_report(&check, state, report);
    EXPECT_STREQ(report, "received 3 bytes, checksum 0x0006 OK\r\n");
}

} // namespace
