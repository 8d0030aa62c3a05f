// Ctrl-C, SIGTERM and SIGHUP in the middle of a run, sent to the programs as a user's shell or a
// `timeout` sends them: the run passes its finish instead of dying with the line raw.
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto STOPPED = 10s; // a program has ended this long after the signal

std::string last_line(const std::string& text) {
    const size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

// A program run with standard output and error in files of their own.
struct ProgramRun {
    TempDir dir;
    std::unique_ptr<ChildProcess> process;

    void start(std::vector<std::string> argv) {
        process = std::make_unique<ChildProcess>(
            argv, ChildProcess::Options{ChildProcess::Stream::into(dir.file("out")),
                                        ChildProcess::Stream::into(dir.file("err")), dir.path()});
        ASSERT_TRUE(process->started()) << process->error();
    }
    std::string out() const { return text_of(dir.file("out")); }
    std::string err() const { return text_of(dir.file("err")); }
    // True once `ready` holds, checked every few milliseconds for a few seconds.
    static bool soon(const std::function<bool()>& ready) {
        for (int i = 0; i < 1000 && !ready(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return ready();
    }
};

// What the FLASH holds, by how far the run came: untouched while download waits for the loader,
// partly erased or written once the erase began.
const std::string FLASH_AS_IT_WAS = " before anything reached the board: the FLASH is as it was.\n";
const std::string PARTIAL_IMAGE = " after the erase began: the FLASH is now partly erased or "
                                  "written. Reset the board and run download again.\n";

struct StopSignal {
    int number;
    const char* name;
};
const StopSignal STOP_SIGNALS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// Regression: the run died inside the signal, the serial device left raw at the run's speed and
// the trace empty (`timeout 4 download --device=... --trace=t.txt` left t.txt at 0 bytes).
TEST(InterruptedRun, DownloadOnADevicePutsTheLineBackAndEndsTheTraceWithWhy) {
    for (const StopSignal& signal : STOP_SIGNALS) {
        SCOPED_TRACE(signal.name);
        PtyPair line; // nobody answers on the far end
        const LineSeen untouched = line.line();
        ProgramRun run;
        write_file(run.dir.file("app.img"), test_image(3000));
        run.start({DOWNLOAD_PROGRAM, "--device", line.slave_path(), "app.img", "--trace=t.txt"});
        ASSERT_TRUE(ProgramRun::soon([&] { return line.line() != untouched; })) << "no line set-up";
        std::this_thread::sleep_for(200ms); // into the wait for the loader
        run.process->send_signal(signal.number);

        EXPECT_EQ(run.process->wait(STOPPED), 128 + signal.number);
        EXPECT_EQ(run.err(), "\nInterrupted (" + std::string(signal.name) + ")" + FLASH_AS_IT_WAS);
        EXPECT_TRUE(run.out().ends_with("Waiting for the board to wakeup...")) << run.out();
        EXPECT_EQ(last_line(text_of(run.dir.file("t.txt"))).substr(14),
                  "stopped: interrupted (" + std::string(signal.name) + ")");
        EXPECT_EQ(line.line(), untouched);
    }
}

// The simulated board is driven as fast as the host computes, with a port access all the time;
// a large image on the 16-bit bus runs long enough to be interrupted while it is programmed.
TEST(InterruptedRun, SimulatedDownloadStopsTheSameWay) {
    ProgramRun run;
    ASSERT_TRUE(write_test_image(run.dir.file("big.img"), 4u << 20));
    run.start({DOWNLOAD_PROGRAM, "--sim", "--sim-bus", "16", "big.img"});
    ASSERT_TRUE(ProgramRun::soon([&] { return run.out().find("Erasing") != std::string::npos; }))
        << run.out();
    run.process->send_signal(SIGINT);
    EXPECT_EQ(run.process->wait(STOPPED), 130);
    EXPECT_TRUE(run.err().ends_with("\nInterrupted (SIGINT)" + PARTIAL_IMAGE)) << run.err();
    EXPECT_NE(run.err().find("Simulated run:"), std::string::npos) << "the summary still comes";
}

// Frames on their way to the second stage stop the same way: the stage's answers are read on
// the same port.
TEST(InterruptedRun, CompressedDownloadStopsTheSameWay) {
    ProgramRun run;
    ASSERT_TRUE(write_test_image(run.dir.file("big.img"), 1u << 20));
    run.start({DOWNLOAD_PROGRAM, "--sim", "--compress", "big.img"});
    ASSERT_TRUE(ProgramRun::soon([&] {
        return run.out().find("Programming the FLASH") != std::string::npos;
    })) << run.out();
    std::this_thread::sleep_for(300ms); // into the frames
    run.process->send_signal(SIGINT);
    EXPECT_EQ(run.process->wait(STOPPED), 130);
    EXPECT_TRUE(run.err().ends_with("\nInterrupted (SIGINT)" + PARTIAL_IMAGE)) << run.err();
}

// serput waits for its bytes to leave the line (hours at divisor -1: about 2 bit/s) or for room
// in the device (a large file nobody reads); either wait ends at the signal.
TEST(InterruptedRun, SerputOnADevicePutsTheLineBackAndTellsWhatWasSent) {
    struct Case {
        const char* what;
        size_t size;
        const char* divisor;
        std::string sent; // the start of the count on standard error
    };
    const Case cases[] = {
        {"waiting for the line", 300, "/d:-1", "306 bytes"},
        {"waiting for room", 256 * 1024, "/d:1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair line;
        const LineSeen untouched = line.line();
        ProgramRun run;
        write_file(run.dir.file("in.bin"), test_image(c.size));
        run.start({SERPUT_PROGRAM, "in.bin", "/1", c.divisor, "--device", line.slave_path()});
        ASSERT_TRUE(ProgramRun::soon([&] { return line.line() != untouched; })) << "no line set-up";
        std::this_thread::sleep_for(300ms);
        run.process->send_signal(SIGINT);

        EXPECT_EQ(run.process->wait(STOPPED), 130);
        const std::string told = "\nserput: interrupted (SIGINT) after " + c.sent;
        EXPECT_TRUE(run.err().starts_with(told) &&
                    run.err().ends_with(" bytes of the stream were sent.\n"))
            << run.err();
        EXPECT_EQ(line.line(), untouched);
    }
}

} // namespace
