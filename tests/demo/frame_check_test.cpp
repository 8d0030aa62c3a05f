// The demo board program's stream check, fed streams that serput wrote into a file, whole and
// damaged: the verdict must come on the stream's last byte (or, for a length field no stream can
// have, on the field's last byte), and the answer line must give the count and the sums.

extern "C" {
#include "frame_check.h"
}

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>

namespace {

using namespace std::chrono_literals;

struct Framed {
    std::vector<uint8_t> stream;
    unsigned checksum; // as serput reported it
};

// The framed stream serput writes for `data`, and the checksum it prints.
Framed FramedBySerput(const std::vector<uint8_t>& data) {
    TempDir dir;
    write_file(dir.file("data.bin"), data);
    ChildProcess serput({SERPUT_PATH, dir.file("data.bin").string(), "/0",
                         "/f:" + dir.file("stream.bin").string()});
    EXPECT_EQ(serput.wait(10s), std::optional<int>(0)) << serput.output();
    std::smatch match;
    const std::regex checksum("checksum:0x([0-9a-f]+)");
    EXPECT_TRUE(std::regex_search(serput.output(), match, checksum)) << serput.output();
    return {read_file(dir.file("stream.bin")),
            match.empty() ? 0u : static_cast<unsigned>(std::stoul(match[1], nullptr, 16))};
}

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

void SetLengthField(std::vector<uint8_t>& stream, uint32_t length) {
    for (unsigned i = 0; i < 4; ++i) {
        stream[i] = static_cast<uint8_t>(length >> (8 * i));
    }
}

TEST(FrameCheck, StreamsFromSerputWholeAndDamaged) {
    // 2048 bytes whose sum passes 65536 several times: the sum is taken modulo 65536.
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 200);
    }
    const Framed framed = FramedBySerput(data);
    ASSERT_EQ(framed.stream.size(), data.size() + 6);
    const std::string sum = Hex4(framed.checksum);
    const std::string whole = "received 2048 bytes, checksum " + sum + " OK\r\n";

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        frame_state state;
        size_t taken;
        std::string report;
    };
    const size_t end = framed.stream.size();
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
         [](std::vector<uint8_t>& s) { SetLengthField(s, 5); }, FRAME_BAD_LENGTH, 4,
         "length field 5 BAD: a stream has 6 to 16777222 bytes\r\n"},
        {"a length field past the largest stream",
         [](std::vector<uint8_t>& s) { SetLengthField(s, FRAME_MAX_DATA + 7); }, FRAME_BAD_LENGTH,
         4, "length field 16777223 BAD: a stream has 6 to 16777222 bytes\r\n"},
        {"a length field whose n + 6 wrapped round",
         [](std::vector<uint8_t>& s) { SetLengthField(s, 0xFFFFFFFF); }, FRAME_BAD_LENGTH, 4,
         "length field 4294967295 BAD: a stream has 6 to 16777222 bytes\r\n"},
        {"a stream cut short", [](std::vector<uint8_t>& s) { s.pop_back(); }, FRAME_MORE, end - 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = framed.stream;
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
        {{0xFF}, "received 1 bytes, checksum 0x00ff OK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const Framed framed = FramedBySerput(c.data);
        const Verdict verdict = Check(framed.stream);
        EXPECT_EQ(verdict.state, FRAME_SUM_OK);
        EXPECT_EQ(verdict.taken, framed.stream.size());
        EXPECT_EQ(verdict.report, c.report);
    }
    // The largest length field the check takes: it waits for the data.
    std::vector<uint8_t> largest(4);
    SetLengthField(largest, FRAME_MAX_DATA + 6);
    EXPECT_EQ(Check(largest).state, FRAME_MORE);
}

// A second stream behind the first, as the program takes them one after the other: nothing of
// the first (its length, sum or received sum) may leak into the second's check.
TEST(FrameCheck, StartingAgainForgetsTheStreamBefore) {
    const Framed first = FramedBySerput(std::vector<uint8_t>(300, 0xEE));
    const Framed second = FramedBySerput({1, 2, 3});
    frame_check check;
    frame_check_start(&check);
    frame_state state = FRAME_MORE;
    for (const uint8_t byte : first.stream) {
        state = frame_check_take(&check, byte);
    }
    ASSERT_EQ(state, FRAME_SUM_OK);
    frame_check_start(&check);
    for (const uint8_t byte : second.stream) {
        state = frame_check_take(&check, byte);
    }
    EXPECT_EQ(state, FRAME_SUM_OK);
    char report[FRAME_REPORT_ROOM];
    frame_check_report(&check, state, report);
    EXPECT_STREQ(report, "received 3 bytes, checksum 0x0006 OK\r\n");
}

} // namespace
