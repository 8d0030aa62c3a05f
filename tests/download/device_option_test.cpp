// --device and --trace: the downloader with the backends the program chooses, over a
// pseudo-terminal with a scripted board on its far end.
#include "download/port_choice.h"
#include "download_run.h"
#include "serial/device_port_backend.h"
#include "support/pty_board.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

// The value rises by 7 and wraps at 256: byte 0 is 1, byte 36 is 253, byte 37 is 260 - 256 = 4. As
// 7 is odd, 256 neighbouring bytes are all different, so a byte lost or doubled on the way shows
// in the comparison.
std::array<uint8_t, BOOT_IMAGE_LENGTH> boot_program() {
    std::array<uint8_t, BOOT_IMAGE_LENGTH> boot{};
    for (size_t i = 0; i < boot.size(); ++i) {
        boot[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return boot;
}

// Gathers the backend's faults in a list for the test to look at. The factory's lambda and the
// fault handler inside it keep a pointer to this object, so it must outlive the sessions made from
// it.
struct ChosenPorts {
    std::vector<std::string> faults;
    PortSessionFactory factory() {
        return [this](const DownloadOptions& options, const ConsoleStreams& out) {
            return PortSession(choose_port_backend(
                options, [this](const std::string& m) { faults.push_back(m); }, out));
        };
    }
};

TEST(DeviceOption, ProgramsTheBoardOverAPseudoTerminalWithATrace) {
    TempDir dir;
    const std::string image = dir.file("app.img").string();
    const std::string trace = dir.file("line.log").string();
    std::vector<uint8_t> data(1500);
    for (size_t i = 0; i < data.size(); ++i) {
        // The shifted part makes the two blocks differ: byte 0 is 0, while byte 1024 is 1024 ^ 128
        // = 1152, cut to 128. A block written in the other's place would show.
        data[i] = static_cast<uint8_t>(i ^ (i >> 3));
    }
    write_file(image, data);
    const auto boot = boot_program();

    PtyPair line;
    // Taken before the board and the run can change the line, for the comparison after the run.
    const LineSeen before = line.line();
    PtyBoard board(line);
    ChosenPorts ports;
    const RunResult r = run_download_in_process(
        {"--device=" + line.slave_path(), image, "2", "57600", "--trace=" + trace}, ports.factory(),
        boot);
    // The checks below read what the board recorded, so its part has to be over first.
    board.finish();

    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(r.console.ends_with("\rSuccessfully programmed '" + image + "'.\n")) << r.console;
    EXPECT_EQ(board.failure, "");
    EXPECT_TRUE(
        std::equal(boot.begin(), boot.end(), board.boot_program.begin(), board.boot_program.end()));
    // The loader is spoken to at 9600 although 57600 was asked for; the speed from the command
    // line shows from the probe on.
    EXPECT_EQ(board.loader_baud, 9600);
    EXPECT_EQ(board.probe_baud, 57600);
    EXPECT_EQ(board.flash_length, 2048u);
    std::vector<uint8_t> expected = data;
    // 1500 bytes round up to two blocks of 1024; the 548 bytes behind the data reach the FLASH as
    // zeros.
    expected.resize(2048, 0);
    EXPECT_EQ(board.flash, expected);
    EXPECT_EQ(board.refused_sendings, 0u);
    EXPECT_TRUE(ports.faults.empty());
    // Regression: a run that ended by itself left the line at its speed, 57600 here.
    EXPECT_EQ(line.line(), before) << "the line's settings are put back";

    const std::string log = text_of(trace);
    EXPECT_NE(log.find("  success: Programmed 2048 bytes in "), std::string::npos)
        << "the trace ends with how the run ended:\n"
        << log.substr(log.rfind('\n', log.size() - 2));
    // 115200 divided by the divisor gives the speed: 115200 / 12 = 9600 and 115200 / 2 = 57600.
    // Both must show, as the run changes speed on the way.
    for (const char* part :
         {"LCR <- 03  8N1, divisor 12: 9600 baud\n", "LCR <- 03  8N1, divisor 2: 57600 baud\n",
          "in  3C '<'", "in  21 '!'", "in  23 '#'", "in  2A '*'"}) {
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    }
}

// Regression: a serial device that failed mid-run ended the program from inside the port access,
// so the run never passed its finish and the trace lost its tail.
TEST(DeviceOption, DeviceThatFailsMidRunStopsTheRunWithTheTraceComplete) {
    TempDir dir;
    const std::string image = dir.file("app.img").string();
    const std::string trace = dir.file("line.log").string();
    write_file(image, std::vector<uint8_t>(1500, 0x5A));
    PtyPair line;
    const LineSeen untouched = line.line();
    // The far end goes away once the host has set the line up and waits for the loader. The new
    // line settings come with the divisor, a few register writes before the wait: the far end
    // gives the host ample time to reach the wait before it goes.
    std::thread far_end([&line, untouched] {
        // Gives up after 500 rounds of 10 ms, about 5 s, and closes the far end all the same, so a
        // host that never sets the line up cannot keep this thread looping and the join below
        // waiting.
        for (int i = 0; i < 500 && line.line() == untouched; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line.close_far_end();
    });
    char* told_text = nullptr;
    size_t told_size = 0;
    // The pointer and size of a memory stream hold good only after a flush or a close, so neither
    // is read until the fclose below.
    FILE* told = open_memstream(&told_text, &told_size);
    const RunResult r = run_download_in_process(
        {"--device=" + line.slave_path(), image, "--trace=" + trace},
        [told](const DownloadOptions& options, const ConsoleStreams& out) {
            // Where ChosenPorts only collects faults, this handler has to stop the run, with its
            // text going into the memory stream.
            return PortSession(choose_port_backend(options, stop_run_on_device_fault(told), out));
        },
        boot_program());
    // The thread uses `line`, and a std::thread destroyed while still joinable ends the program:
    // the join must come before any assertion that can leave the test.
    far_end.join();
    std::fclose(told);
    // Copied by length before the free: the buffer that open_memstream allocated belongs to the
    // caller.
    const std::string fault(told_text, told_size);
    std::free(told_text);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "Waiting for the board to wakeup...\nFailed to program '" + image + "'.\n")
        << "the verdict after the reason";
    const std::string named = "\nThe serial device '" + line.slave_path() + "' failed while ";
    EXPECT_TRUE(fault.starts_with(named) && fault.ends_with(".\n")) << fault;

    std::istringstream log(text_of(trace));
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);) {
        lines.push_back(l);
    }
    // ASSERT, not EXPECT: the last two lines are read next, which needs two to be there.
    ASSERT_GE(lines.size(), 2u);
    // The trace holds the reason without its outer newlines: substr(1, size - 2) drops the first
    // and the last character.
    EXPECT_TRUE(lines.back().ends_with("  stopped: " + fault.substr(1, fault.size() - 2)))
        << lines.back();
    EXPECT_NE(lines[lines.size() - 2].find("  LSR read "), std::string::npos)
        << "the wait the stop cut short: " << lines[lines.size() - 2];
}

TEST(DeviceOption, UnusableDeviceOrTraceEndsTheRunBeforeTheLineIsTouched) {
    TempDir dir;
    const std::string image = dir.file("app.img").string();
    write_file(image, {1, 2, 3});
    PtyPair line;
    const LineSeen untouched = line.line();
    const std::string slave = "--device=" + line.slave_path();
    const std::string bad_trace = dir.file("no-such-dir/line.log").string();
    // Regression: a run that never reached the UART left its trace file empty, an earlier trace
    // emptied with it.
    const std::string earlier_trace = dir.file("earlier.log").string();
    write_file(earlier_trace, {'o', 'l', 'd'});
    const std::string new_trace = dir.file("new.log").string();
    struct Case {
        std::vector<std::string> args;
        std::string console;
        std::string report;
    };
    // The case with both a missing image and a missing device fixes the order of the checks: the
    // image is the one told of. The cases that name the real line fail on the port number or the
    // trace file, and must leave that line alone.
    const Case cases[] = {
        {{image, "--device=/nonexistent/ttyUSB0"},
         "",
         "Cannot open the serial device '/nonexistent/ttyUSB0': No such file or directory.\n"},
        {{image, "--device=/dev/null"},
         "",
         "Cannot use '/dev/null' as a serial device: it is not a terminal device.\n"},
        {{"--device=/nonexistent/ttyUSB0", "missing.img"},
         "Could not open file 'missing.img'.\n",
         "'missing.img': No such file or directory\n"},
        {{slave, image, "0"},
         "Invalid comm port.\n",
         "The comm port is 1, 2, 3 or 4 (COM1 to COM4), not '0'.\n"},
        {{slave, image, "--trace=" + bad_trace},
         "",
         "Could not create the trace file '" + bad_trace + "': No such file or directory.\n"},
        {{slave, image, "--trace=" + image},
         "",
         "The trace file '" + image + "' is the image itself.\n"},
        {{image, "--device=/nonexistent/ttyUSB0", "--trace=" + earlier_trace},
         "",
         "Cannot open the serial device '/nonexistent/ttyUSB0': No such file or directory.\n"},
        {{image, "--device=/dev/null", "--trace=" + new_trace},
         "",
         "Cannot use '/dev/null' as a serial device: it is not a terminal device.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ChosenPorts ports;
        const RunResult r = run_download_in_process(c.args, ports.factory(), boot_program());
        EXPECT_EQ(r.console, c.console);
        EXPECT_EQ(r.report, c.report);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(line.line(), untouched);
    // Unchanged settings alone would miss bytes sent without a change of speed, so the far end
    // gets 50 ms to receive one.
    EXPECT_TRUE(line.read_far_end(1, std::chrono::milliseconds(50)).empty());
    // One case named the image as the trace file too: creating the trace before finding that out
    // would have emptied the image.
    EXPECT_EQ(read_file(image), (std::vector<uint8_t>{1, 2, 3})) << "the image is left as it was";
    EXPECT_EQ(read_file(earlier_trace), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(new_trace));
}

} // namespace
