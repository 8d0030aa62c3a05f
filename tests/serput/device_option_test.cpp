// --device: the stream through a serial device, here a pseudo-terminal whose far end the test
// reads.
#include "serput_run.h"

#include "serial/device_choice.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;

TEST(SerputDevice, StreamArrivesWholeAtTheFarEndAtTheChosenSpeed) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    std::vector<uint8_t> data(5000);
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 ^ (i >> 7));
        sum += data[i];
    }
    write_file(in, data);
    const std::vector<uint8_t> stream = framed(data);
    PtyPair line;
    const LineSeen before = line.line();
    // The speed as the stream arrives: the sender waits for its bytes to leave the line, almost
    // a second at 57600 baud, before it closes the device.
    LineSeen while_sending{};
    auto far_end = std::async(std::launch::async, [&] {
        std::vector<uint8_t> got = line.read_far_end(1, 10s);
        while_sending = line.line();
        const std::vector<uint8_t> rest = line.read_far_end(stream.size() - 1, 10s);
        got.insert(got.end(), rest.begin(), rest.end());
        return got;
    });

    const SerputRun run =
        run_serput_in_process({in.string(), "/2", "--device=" + line.slave_path(), "/d:2"});
    EXPECT_EQ(run.status, 0);
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "checksum:0x%x\n", sum & 0xFFFF);
    EXPECT_EQ(run.text, "MODE:Divider=2\n" + transfer_text(5000) + checksum);
    EXPECT_EQ(far_end.get(), stream);
    EXPECT_TRUE(line.read_far_end(1, 0ms).empty()) << "nothing after the stream";
    EXPECT_EQ(while_sending, (LineSeen{57600, 8, 'N', 1}));
    EXPECT_EQ(line.line(), before) << "the line's settings are put back after the run";
    EXPECT_EQ(run.port_requests, (std::vector<std::optional<uint16_t>>{0x2F8}));
    EXPECT_TRUE(run.device_faults.empty());
}

TEST(SerputDevice, DeviceIsOpenedOnlyWhenAPortIsUsedAndRefusedInOneLine) {
    TempDir dir;
    const auto in = dir.file("in.bin").string();
    const auto out = dir.file("out.bin").string();
    write_file(in, {'a', 'b', 'c'});
    const std::string missing_device = "--device=/nonexistent/ttyUSB0";
    const std::string abc_lines = transfer_text(3) + "checksum:0x126\n";
    const std::string missing = dir.file("missing").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
        std::string report;
    };
    const Case cases[] = {
        {{in, "/1", missing_device},
         1,
         "",
         "\nCannot open the serial device '/nonexistent/ttyUSB0': No such file or directory.\n"},
        {{missing_device, missing, "/1"},
         1,
         "\nCan't find the file.\n",
         "'" + missing + "': No such file or directory\n"},
        {{in, "/0", missing_device}, 0, abc_lines, ""},
        {{in, "/1", missing_device, "/f:" + out}, 0, "MODE:Destination=the file\n" + abc_lines, ""},
        // An empty path fell back to the I/O ports: to the real COM port, run as root.
        {{in, "/1", "--device="}, 1, "", "\n--device needs the path of a serial device.\n"},
        {{"--device=", in, "/0"}, 1, "", "\n--device needs the path of a serial device.\n"},
        // Regression: "--device PATH" left the path as a word of its own (the input file).
        {{"--device", "/nonexistent/ttyUSB0", in, "/1"},
         1,
         "",
         "\nCannot open the serial device '/nonexistent/ttyUSB0': No such file or directory.\n"},
        {{in, "/1", "--device"},
         1,
         "",
         "\n--device needs a value: --device=VALUE, or --device VALUE when VALUE does not begin "
         "with --.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const SerputRun run = run_serput_in_process(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.text, c.text);
        EXPECT_EQ(run.report, c.report);
    }
}

// Regression: a reader that closed right after it had the whole stream failed the run with
// "Input/output error", after serput had slept out the line time it estimated (hours with the
// divisor -1, about 2 bit/s). Run as a program, so that the old sleep ends with the test.
TEST(SerputDevice, ReaderThatHangsUpAfterTheWholeStreamEndsTheRunAtOnceWithoutFailure) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const std::vector<uint8_t> data = {'a', 'b', 'c'};
    write_file(in, data);
    const std::vector<uint8_t> stream = framed(data);
    PtyPair line;
    ChildProcess serput({SERPUT_PATH, in.string(), "/1", "/d:-1", "--device", line.slave_path()});
    EXPECT_EQ(line.read_far_end(stream.size(), 10s), stream);
    line.close_far_end();
    EXPECT_EQ(serput.wait(10s), 0) << serput.output();
    EXPECT_TRUE(serput.output().ends_with(transfer_text(3) + "checksum:0x126\n"))
        << serput.output();
}

TEST(SerputDevice, EnvironmentNamesTheDeviceWhenTheCommandLineDoesNot) {
    TempDir dir;
    const auto in = dir.file("in.bin").string();
    write_file(in, {'a', 'b', 'c'});
    const ScopedEnvironment environment(DEVICE_ENVIRONMENT_VARIABLE, "/nonexistent/ttyUSB7");
    const std::string cannot_open = "\nCannot open the serial device '/nonexistent/ttyUSB";
    const std::string no_such = "': No such file or directory.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
        std::string report;
    };
    const Case cases[] = {
        {{in, "/1"}, 1, "", cannot_open + "7" + no_such},
        {{in, "/1", "--device=/nonexistent/ttyUSB0"}, 1, "", cannot_open + "0" + no_such},
        {{in, "/0"}, 0, transfer_text(3) + "checksum:0x126\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const SerputRun run = run_serput_in_process(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.text, c.text);
        EXPECT_EQ(run.report, c.report);
    }
}

} // namespace
