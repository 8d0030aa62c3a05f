// Board programs as users write them, run from FLASH on the simulated board every way it can run
// them: download --sim-run on the virtual clock and boardsim paced to the wall clock, each with
// the model's shortcuts (the clock jumping over a polling loop, an endless loop taken as a halt)
// and without them. The shortcuts are only sound where no program can tell, so every way must
// show the same UART text and the same lamp rows at the same board times.
#include "served_board.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Program {
    const char* name;
    const char* exe;
    const char* run_seconds; // of simulated time through --sim-run
    // What the text must hold, so that a run that shows nothing cannot pass.
    const char* text_holds;
};

const Program PROGRAMS[] = {
    {"counted_delay", COUNTED_DELAY_EXE, "0.1", "step 11\r\n"},
    // One polling loop that waits without a count and then, called again, counts its rounds to
    // a limit: only the waiting may be skipped.
    {"counted_poll", COUNTED_POLL_EXE, "0.2", "counted 170\r\n"},
    // Reads the receive status in a loop that also counts, between counted delays.
    {"rx_drain", RX_DRAIN_EXE, "0.5", "count 2 rx 0 sum 0\r\n"},
    {"demo", DEMO_EXE, "4", "hello from the board"},
};

void PrintTo(const Program& p, std::ostream* out) {
    *out << p.name;
}

// The program's image, made by Sectfill from its PE executable.
std::filesystem::path image_of(const Program& program, const TempDir& dir) {
    const std::filesystem::path exe = dir.file(std::string(program.name) + ".exe");
    std::filesystem::copy_file(program.exe, exe);
    ChildProcess sectfill({SECTFILL_PATH, "/nologo", exe.string()});
    EXPECT_EQ(sectfill.wait(10s), std::optional<int>(0)) << sectfill.output();
    return dir.file(std::string(program.name) + ".img");
}

struct Shown {
    std::string text;
    std::string lamps;
};

// download --sim --sim-run: the program's text and lamp rows over its run.
Shown sim_run(const std::string& seconds, const std::filesystem::path& image, const TempDir& dir,
              bool shortcuts) {
    const std::string tag = shortcuts ? "with" : "without";
    const std::filesystem::path text = dir.file(tag + ".text");
    const std::filesystem::path lamps = dir.file(tag + ".lamps");
    std::vector<std::string> command = {DOWNLOAD_PROGRAM,
                                        image.string(),
                                        "1",
                                        "115200",
                                        "--sim",
                                        "--sim-run=" + seconds,
                                        "--sim-uart-out=" + text.string(),
                                        "--sim-lamps=" + lamps.string()};
    if (!shortcuts) {
        command.push_back("--sim-no-shortcuts");
    }
    ChildProcess download(command);
    EXPECT_EQ(download.wait(120s), std::optional<int>(0)) << download.output();
    return Shown{text_of(text), text_of(lamps)};
}

// boardsim --boot=flash for about `wall` of real time: the text it showed and its lamp rows.
Shown boardsim_run(const std::filesystem::path& flash, const TempDir& dir, bool shortcuts,
                   std::chrono::milliseconds wall) {
    const std::filesystem::path lamps = dir.file(shortcuts ? "served-with" : "served-without");
    std::vector<std::string> args = {"--pty",
                                     "--boot=flash",
                                     "--reset=0",
                                     "--flash-in=" + flash.string(),
                                     "--lamps=" + lamps.string(),
                                     "--show-uart"};
    if (!shortcuts) {
        args.push_back("--no-shortcuts");
    }
    Served served(args);
    EXPECT_FALSE(served.address.empty()) << served.process.output();
    {
        // The board runs while the host holds the line open.
        const int host = ::open(served.address.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(host, 0) << served.address;
        std::this_thread::sleep_for(wall);
        ::close(host);
    }
    EXPECT_EQ(served.process.wait(10s), std::optional<int>(0)) << served.process.output();
    // Where it serves, the program's text, then boardsim's line on a line of its own.
    std::string text = served.process.output();
    text = text.substr(text.find('\n') + 1);
    const size_t end = text.find("boardsim: the host closed the line");
    text = text.substr(0, end == std::string::npos ? text.size() : end);
    return Shown{text, text_of(lamps)};
}

// `part` is where `whole` begins, but for a last row or character cut by the end of the run.
void expect_begins(const std::string& whole, std::string part, const char* what) {
    const size_t last_row = part.rfind('\n', part.size() > 1 ? part.size() - 2 : 0);
    if (!part.empty() && !whole.starts_with(part) && last_row != std::string::npos) {
        part = part.substr(0, last_row + 1);
    }
    EXPECT_TRUE(whole.starts_with(part)) << what << ":\n"
                                         << part << "\nis not where\n"
                                         << whole << "\nbegins";
}

class ProgramRuns : public testing::TestWithParam<Program> {};

TEST_P(ProgramRuns, ShowTheSameWithAndWithoutTheShortcuts) {
    const Program& program = GetParam();
    TempDir dir;
    const std::filesystem::path image = image_of(program, dir);
    const Shown with = sim_run(program.run_seconds, image, dir, true);
    const Shown without = sim_run(program.run_seconds, image, dir, false);
    EXPECT_NE(with.text.find(program.text_holds), std::string::npos) << with.text;
    EXPECT_FALSE(with.lamps.empty());
    EXPECT_EQ(with.text, without.text);
    EXPECT_EQ(with.lamps, without.lamps);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramRuns, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<Program>& param_info) {
                             return std::string(param_info.param.name);
                         });

// boardsim, paced to the wall clock, shows what --sim-run shows on the virtual clock, up to the
// time it ran, with the shortcuts and without them.
TEST(ProgramRunsOnBoardsim, ShowWhatSimRunShowsAtTheSameBoardTimes) {
    for (const Program& program : {PROGRAMS[1], PROGRAMS[2]}) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        const std::filesystem::path image = image_of(program, dir);
        // Longer than boardsim runs.
        const Shown reference = sim_run("1", image, dir, true);
        for (const bool shortcuts : {true, false}) {
            SCOPED_TRACE(shortcuts ? "with the shortcuts" : "without them");
            const Shown served = boardsim_run(image, dir, shortcuts, 400ms);
            EXPECT_FALSE(served.lamps.empty());
            expect_begins(reference.lamps, served.lamps, "boardsim's lamp rows");
            expect_begins(reference.text, served.text, "boardsim's text");
        }
    }
}

} // namespace
