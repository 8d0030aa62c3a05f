// The demo program as the board runs it: its PE converted by Sectfill, the image in FLASH, the
// board started in the normal boot. It must walk the light over the lamps, greet on the UART at
// 115200 bit/s, and answer streams from serput one after the other, whole or damaged, with the
// verdict on the line and on the lamps.

#include "board/board.h"
#include "serput_stream.h"
#include "support/board_harness.h"
#include "support/child_process.h"
#include "support/lamp_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace board;
using namespace std::chrono_literals;

std::vector<uint8_t> demo_image() {
    TempDir dir;
    std::filesystem::copy_file(BOARD_DEMO_EXE, dir.file("demo.exe"));
    ChildProcess sectfill({SECTFILL_PATH, "/nologo", dir.file("demo.exe").string()});
    EXPECT_EQ(sectfill.wait(10s), std::optional<int>(0)) << sectfill.output();
    return read_file(dir.file("demo.img"));
}

TEST(DemoOnTheBoard, GreetsThenAnswersEveryStream) {
    BoardConfig config;
    config.boot = BootMode::Flash;
    std::string error;
    auto board = Board::create(config, error);
    ASSERT_TRUE(board) << error;
    const std::vector<uint8_t> image = demo_image();
    ASSERT_FALSE(image.empty());
    std::copy(image.begin(), image.end(), board->flash_bank(0).raw_bytes().begin());
    LampRecorder lamps;
    board->set_lamp_sink(&lamps);
    BoardHarness host(*board);

    ASSERT_EQ(host.expect("hello from the board: send a file with serput at 115200 bit/s\r\n",
                          seconds(5)),
              BoardHarness::Outcome::Done)
        << host.received_text() << (board->fault() ? board->fault()->describe() : "");
    EXPECT_EQ(board->line_configuration(), LINE_8N1 | 1) << "8N1 at 115200 bit/s";
    const std::vector<uint8_t> walk = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                       0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x18};
    EXPECT_EQ(lamps.shown(), walk) << "the walk, then the two lamps that wait for a stream";

    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    const SerputStream framed = framed_by_serput(data);
    char sum[8];
    std::snprintf(sum, sizeof sum, "0x%04x", framed.checksum);
    char sum_plus_one[8];
    std::snprintf(sum_plus_one, sizeof sum_plus_one, "0x%04x", (framed.checksum + 1) & 0xFFFF);

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> stream;
        std::string answer;
        std::vector<uint8_t> lamps; // the changes from the stream's start to the answer
    };
    const Case cases[] = {
        {"whole",
         [&] { return framed.bytes; },
         std::string("received 3000 bytes, checksum ") + sum + " OK\r\n",
         {0xFF}},
        {"a data byte changed",
         [&] {
             std::vector<uint8_t> s = framed.bytes;
             ++s[4 + 2999];
             return s;
         },
         std::string("received 3000 bytes, checksum ") + sum_plus_one + " BAD (the stream says " +
             sum + ")\r\n",
         {0x18, 0xAA}},
        // The check ends with the length field: nothing of that stream follows it.
        {"an impossible length field",
         [] {
             std::vector<uint8_t> s(4);
             set_length_field(s, 2);
             return s;
         },
         "length field 2 BAD: a stream has 6 to 16777222 bytes\r\n",
         {0x18, 0x81}},
        {"whole again",
         [&] { return framed.bytes; },
         std::string("received 3000 bytes, checksum ") + sum + " OK\r\n",
         {0x18, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t shown_before = lamps.shown().size();
        host.send(c.stream());
        ASSERT_EQ(host.expect(c.answer, seconds(1)), BoardHarness::Outcome::Done)
            << host.received_text() << (board->fault() ? board->fault()->describe() : "");
        const std::vector<uint8_t> shown = lamps.shown();
        EXPECT_EQ(
            std::vector<uint8_t>(shown.begin() + static_cast<long>(shown_before), shown.end()),
            c.lamps)
            << "the verdict before stays lit until the stream begins";
        EXPECT_EQ(board->uart_overruns(), 0u) << "the program keeps up at 115200 bit/s";
    }
}

} // namespace
