// download and serput with their serial-device backend on boardsim's pseudo-terminal: the
// real programs, the real boot code on the simulated board, the line paced in real time.
#include "served_board.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace std::chrono_literals;

// Upper limit for each wait on a program in these tests.
constexpr auto RUN = 60s;

// The speed is text because it serves both as a command-line argument and as part of the summary
// line the test looks for.
struct DeviceDownloadCase {
    const char* bus;
    const char* baud;
    uint32_t first_block; // bytes in the first erase block on that bus
};

// Runs one download per bus width, each against its own board and directory. The flash file is
// read only after both programs have ended, so the comparison sees the board's final contents.
TEST(DeviceEndToEnd, DownloadProgramsTheBoardOnAPseudoTerminal) {
    // 3000 bytes fall 72 short of the 3072 that the summary reports, so the run also covers the
    // filling of the last part.
    const std::vector<uint8_t> image = seeded_bytes(3000, 5);
    for (const DeviceDownloadCase& c : {DeviceDownloadCase{"32", "115200", 16 * 1024},
                                        DeviceDownloadCase{"16", "38400", 8 * 1024}}) {
        SCOPED_TRACE(std::string("bus ") + c.bus + ", " + c.baud + " baud");
        TempDir dir;
        write_file(dir.file("image.img"), image);
        Served board(
            {"--pty", std::string("--bus=") + c.bus, "--flash-out=" + dir.file("flash").string()});
        // An empty address means that boardsim announced none in time. The test stops here, as the
        // download would have no device to open.
        ASSERT_FALSE(board.address.empty()) << board.process.output();

        ChildProcess download({DOWNLOAD_PROGRAM, "--device=" + board.address,
                               dir.file("image.img").string(), "1", c.baud});
        EXPECT_EQ(download.wait(RUN), 0) << download.output();
        EXPECT_NE(download.output().find("Successfully programmed '" +
                                         dir.file("image.img").string() + "'."),
                  std::string::npos)
            << download.output();
        // The summary a device run reports, as a simulated one does.
        EXPECT_NE(download.output().find("Programmed 3072 bytes in "), std::string::npos)
            << download.output();
        EXPECT_NE(download.output().find(" bytes/s at " + std::string(c.baud) + " bit/s."),
                  std::string::npos)
            << download.output();
        EXPECT_EQ(board.process.wait(RUN), 0) << board.process.output();

        const std::vector<uint8_t> flash = read_file(dir.file("flash"));
        // This has to be an ASSERT: the three-iterator std::equal below reads expected.size()
        // bytes from flash without checking where flash ends.
        ASSERT_EQ(flash.size(), FLASH_FILE_BYTES);
        std::vector<uint8_t> expected = image;
        // Offsets 3000 to 3071 must be zero, and everything from 3072 to the end of the first
        // erase block must read as erased, 0xFF. That is 13312 such bytes for the 16 KiB block and
        // 5120 for the 8 KiB one.
        expected.resize(3072, 0);
        expected.resize(c.first_block, 0xFF);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
    }
}

// The tasks besides a whole download on the same road: --verify of an image the FLASH holds, and
// --read of a range from it, each with its own boot program on a board that came up afresh.
TEST(DeviceEndToEnd, VerifyAndReadWorkOnAPseudoTerminal) {
    const std::vector<uint8_t> flash = seeded_bytes(64 * 1024, 9);
    TempDir dir;
    write_file(dir.file("flash.bin"), flash);
    // The image is cut from the start of the flash contents, so the verify task has matching bytes
    // to find.
    write_file(dir.file("image.img"), std::vector<uint8_t>(flash.begin(), flash.begin() + 5120));
    const std::vector<std::vector<std::string>> tasks = {
        {dir.file("image.img").string(), "1", "115200", "--verify"},
        {"1", "115200", "--read=" + dir.file("out.bin").string(), "--start=0x70002000",
         "--length=5000"},
    };
    for (const std::vector<std::string>& task : tasks) {
        // The last argument tells the two tasks apart in a failure message: --verify or
        // --length=5000.
        SCOPED_TRACE(task.back());
        Served board({"--pty", "--flash-in=" + dir.file("flash.bin").string()});
        ASSERT_FALSE(board.address.empty()) << board.process.output();
        std::vector<std::string> args = {DOWNLOAD_PROGRAM, "--device=" + board.address};
        args.insert(args.end(), task.begin(), task.end());
        ChildProcess download(args);
        EXPECT_EQ(download.wait(RUN), 0) << download.output();
    }
    // Address 0x70002000 corresponds to offset 0x2000 in the flash file, so the expected bytes are
    // 8192 to 13191. They lie wholly behind the 5120 bytes used as the image.
    EXPECT_EQ(read_file(dir.file("out.bin")),
              std::vector<uint8_t>(flash.begin() + 0x2000, flash.begin() + 0x2000 + 5000));
}

// With framed set, the capture must hold a length before the data and a checksum after it;
// otherwise it must hold the data alone.
struct SerputCase {
    std::vector<std::string> options;
    bool framed;
};

// Sends the same 5000 bytes with and without framing and compares the whole capture, so a lost,
// added or altered byte anywhere fails the case.
TEST(DeviceEndToEnd, SerputStreamArrivesIntactOnAPseudoTerminal) {
    const std::vector<uint8_t> data = seeded_bytes(5000, 9);
    for (const SerputCase& c : {SerputCase{{}, true}, SerputCase{{"/g", "/d:1"}, false}}) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        TempDir dir;
        write_file(dir.file("data.bin"), data);
        Served capture({"--pty", "--capture=" + dir.file("captured").string()});
        ASSERT_FALSE(capture.address.empty()) << capture.process.output();

        std::vector<std::string> args{SERPUT_PROGRAM, dir.file("data.bin").string(), "/1",
                                      "--device=" + capture.address};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ChildProcess serput(args);
        EXPECT_EQ(serput.wait(RUN), 0) << serput.output();
        // The capture file is read only once boardsim has exited as well; the end of serput alone
        // does not show that the other side has finished writing.
        EXPECT_EQ(capture.process.wait(RUN), 0) << capture.process.output();

        std::vector<uint8_t> expected;
        if (c.framed) {
            // The length counts the whole frame: four length bytes, the data and two checksum
            // bytes. For 5000 bytes that is 5006, or 0x138E, sent low byte first as 8E 13 00 00.
            const uint32_t length = static_cast<uint32_t>(data.size() + 6);
            expected = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        }
        expected.insert(expected.end(), data.begin(), data.end());
        if (c.framed) {
            // The sum covers the data only, not the length bytes. It cannot overflow 32 bits,
            // being at most 5000 * 255 = 1275000, and just its low 16 bits follow the data, low
            // byte first.
            const uint32_t sum = std::accumulate(data.begin(), data.end(), 0u);
            expected.push_back(static_cast<uint8_t>(sum));
            expected.push_back(static_cast<uint8_t>(sum >> 8));
        }
        EXPECT_TRUE(read_file(dir.file("captured")) == expected);
    }
}

} // namespace
