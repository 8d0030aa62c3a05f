// Downloads on a faulty line or board: the protocol recovers where it can, fails where it must,
// and never reports success unless the FLASH holds the image. Runs that would wait for ever are
// stopped by the simulation with the reason.
#include "download_run.h"
#include "flash_expectation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Byte positions the PC sends: the 2048 bytes of boot code, "I", "B" and the speed code, a probe
// or two, "C" and the length, "F" and the length, then 1028 bytes a block.
constexpr int SPEED_CODE = 2050;
constexpr int IN_THE_FIRST_BLOCK = 2600;
constexpr int AFTER_THE_SECOND_BLOCK = 5000;

// The FLASH as it leaves the factory.
constexpr std::span<const uint8_t> BLANK;

const std::string FAILURE = "\r" + std::string(30, ' ') + "\rFailed to program 'image.img'.\n";

struct FaultyDownload {
    TempDir dir;
    std::vector<uint8_t> image;

    explicit FaultyDownload(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
        write_file(dir.file("image.img"), image);
    }
    DownloadRun run(const std::string& faults) {
        DownloadRun r = run_sim_download(dir, {"image.img", "--sim-fault=" + faults});
        // Whatever happened: a success message only over the right FLASH contents.
        if (r.console.find(SUCCESS) != std::string::npos) {
            EXPECT_EQ(first_difference(r.flash, FlashExpectation(image, BLANK, false)), "")
                << "success reported over a wrong FLASH";
        }
        return r;
    }
};

TEST(SimFaults, DamagedOrLostBlockBytesAreSentAgain) {
    struct Case {
        std::string fault;
        std::string counted;
    };
    const Case cases[] = {
        {"corrupt@" + std::to_string(IN_THE_FIRST_BLOCK), "PC bytes lost 0, damaged 1"},
        // The board waits for the lost byte; the PC's filler after a silent try completes the
        // block.
        {"drop@" + std::to_string(IN_THE_FIRST_BLOCK), "PC bytes lost 1, damaged 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FaultyDownload d(test_image(3072));
        const DownloadRun r = d.run(c.fault);
        EXPECT_EQ(r.status, 0) << r.report;
        EXPECT_TRUE(r.console.ends_with(SUCCESS)) << r.console;
        EXPECT_NE(r.report.find(c.counted), std::string::npos) << r.report;
    }
}

TEST(SimFaults, SilentBoardFailsAfterItsReplyTriesWithoutAVerdict) {
    FaultyDownload d(test_image(3072));
    const DownloadRun r = d.run("silent@" + std::to_string(AFTER_THE_SECOND_BLOCK));
    EXPECT_EQ(r.status, 1);
    // Two blocks were answered, the third never was.
    EXPECT_TRUE(r.console.ends_with("\b\b\b\b\b 66%)" + FAILURE)) << r.console;
    EXPECT_NE(r.report.find("unheard"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find("stopped"), std::string::npos) << "the download ended by itself";
    EXPECT_NE(r.report.find("The board fell silent during block 3 of 3: no reply after 16 tries."),
              std::string::npos)
        << r.report;
}

// A byte too many that reaches the board in a block shifts its framing: every sending of the
// block is rejected. The download gives up after 16 and says why, long before the simulation's
// watch would stop it.
TEST(SimFaults, ByteTooManyEndsTheRunAfterSixteenRejectionsWithTheReason) {
    for (const std::string kind : {"extra@", "double@"}) {
        SCOPED_TRACE(kind);
        FaultyDownload d(test_image(3072));
        const DownloadRun r = d.run(kind + std::to_string(IN_THE_FIRST_BLOCK));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.console.ends_with("(  0%)" + FAILURE)) << r.console;
        EXPECT_NE(r.report.find("The board rejected block 1 of 3 16 times in a row"),
                  std::string::npos)
            << r.report;
        EXPECT_NE(r.report.find("bytes the line added: 1 among the PC's"), std::string::npos)
            << r.report;
        EXPECT_EQ(r.report.find("stopped"), std::string::npos) << r.report;
    }
}

// A board that never answers: the hint after 5 s of simulated time, and --timeout ends the wait
// with its reason before the simulation would stop the run.
TEST(SimFaults, UnansweredLoaderGetsTheHintAndTheTimeoutEndsTheWait) {
    FaultyDownload d(test_image(3072));
    const DownloadRun r =
        run_sim_download(d.dir, {"image.img", "--sim-fault=silent@0", "--timeout=8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.console.ends_with("Waiting for the board to wakeup...\r" + std::string(34, ' ') +
                                    "\rFailed to program 'image.img'.\n"))
        << r.console;
    EXPECT_NE(r.report.find("\nNo answer from the board yet. Reset the board into its serial boot "
                            "loader;"),
              std::string::npos)
        << r.report;
    EXPECT_NE(r.report.find("--timeout ended the wait for the answer of the board's serial boot "
                            "loader after 8 s.\n"),
              std::string::npos)
        << r.report;
    EXPECT_EQ(r.report.find("stopped"), std::string::npos) << r.report;
}

TEST(SimFaults, StuckFlashBitIsFoundByTheReadBack) {
    std::vector<uint8_t> image = test_image(3072);
    image[0x10] |= 0x08;
    FaultyDownload d(image);
    const DownloadRun r = d.run("stuck=0x70000010:3:0");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.console.ends_with(FAILURE)) << r.console;
    EXPECT_NE(r.report.find("The board's read-back after programming found a difference"),
              std::string::npos)
        << r.report;
    std::vector<uint8_t> programmed = image;
    programmed[0x10] &= static_cast<uint8_t>(~0x08);
    EXPECT_EQ(first_difference(r.flash, FlashExpectation(programmed, BLANK, false)), "");
}

TEST(SimFaults, RunsThatCannotEndAreStoppedWithTheReason) {
    struct Case {
        std::string fault;
        std::string stopped; // who ended the run
        std::string reason;
    };
    const std::string simulation = "The simulated download was stopped: ";
    const Case cases[] = {
        // The boot code's first instruction arrives damaged: the board faults on it, and download
        // says what that means.
        {"corrupt@3,seed=2", simulation + "the simulated board stopped: ",
         "The boot program stopped the board: it was damaged on its way to the board. Reset the "
         "board and run again.\n"},
        // The board switches to another speed than the PC: its answer to the check never comes,
        // and download ends the run itself before the erase.
        {"corrupt@" + std::to_string(SPEED_CODE),
         "No answer within 3 s while waiting for the boot program's check value: ",
         "Reset the board"},
        {"never-ready=0x70000000", simulation,
         "the board waits for a FLASH block that never gets ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FaultyDownload d(test_image(3072));
        const DownloadRun r = d.run(c.fault);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console.find("programmed"), std::string::npos) << r.console;
        EXPECT_TRUE(r.console.ends_with("Failed to program 'image.img'.\n")) << r.console;
        EXPECT_NE(r.report.find(c.stopped), std::string::npos) << r.report;
        EXPECT_NE(r.report.find(c.reason), std::string::npos) << r.report;
        EXPECT_EQ(r.flash.empty() ? 0 : std::filesystem::file_size(r.flash), FLASH_BYTES)
            << "the FLASH is written out even so";
    }
}

// Regression: a stopped run used to end the program from inside the port access, and the trace
// lost what it had not yet written: the wait the stop cut short and the last bytes sent.
TEST(SimFaults, StoppedRunKeepsTheTraceToItsEnd) {
    FaultyDownload d(test_image(3072));
    const DownloadRun r =
        run_sim_download(d.dir, {"image.img", "--sim-fault=corrupt@3,seed=2", "--trace=line.log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.report.find("The simulated download was stopped: the simulated board stopped: "),
              std::string::npos)
        << r.report;

    std::ifstream trace(d.dir.file("line.log"));
    std::vector<std::string> lines;
    size_t sent = 0;
    for (std::string line; std::getline(trace, line);) {
        // "    0.164012  out 3C 00 ...  "<..."": the bytes, then their characters in quotes.
        std::istringstream words(line);
        std::string time, word;
        if (words >> time >> word && word == "out") {
            while (words >> word && word.front() != '"') {
                ++sent;
            }
        }
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.back().find("  stopped: the simulated board stopped: "), std::string::npos)
        << lines.back();
    EXPECT_NE(lines[lines.size() - 2].find("  LSR read "), std::string::npos)
        << "the wait for the loader's reply, cut short by the stop: " << lines[lines.size() - 2];
    EXPECT_EQ(sent, 2048u) << "every byte of the boot program is in the trace";
}

// Regression: a trace ended with the last byte it saw unless a stop ended the run, so it did not
// say whether the run had succeeded. Now every trace ends with how its run ended.
TEST(SimFaults, TraceEndsWithHowTheRunEnded) {
    std::vector<uint8_t> image = test_image(3072);
    image[0x10] |= 0x08;
    struct Case {
        std::string fault;
        std::string last; // the start of the trace's last line, after its time
    };
    const Case cases[] = {
        {"seed=1", "success: Programmed 3072 bytes in "},
        {"stuck=0x70000010:3:0", "failed: The board's read-back after programming found a "
                                 "difference: the FLASH does not hold the image."},
        {"corrupt@3,seed=2", "stopped: the simulated board stopped: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FaultyDownload d(image);
        run_sim_download(d.dir, {"image.img", "--sim-fault=" + c.fault, "--trace=line.log"}, false);
        std::ifstream trace(d.dir.file("line.log"));
        std::string last;
        for (std::string line; std::getline(trace, line);) {
            last = line;
        }
        // "    4.801762  success: ...": the time, two spaces, the note.
        const size_t note = last.find("  ", last.find_first_not_of(' '));
        ASSERT_NE(note, std::string::npos) << last;
        EXPECT_TRUE(last.substr(note + 2).starts_with(c.last)) << last;
    }
}

TEST(SimFaults, SettingsThatCannotBeUsedAreRefusedBeforeTheBoardIsTouched) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"image.img", "--sim-fault=drop@x"},
         "Cannot use --sim-fault: cannot use the fault 'drop@x'. See 'download --help'.\n"},
        {{"image.img", "--sim-flash-in=missing.bin"},
         "Cannot read the FLASH contents from 'missing.bin': No such file or directory.\n"},
        {{"image.img", "--sim-flash-in=big.bin"},
         "'big.bin' is larger than the board's 16 MiB of FLASH.\n"},
        {{"image.img", "--sim-bus=8"},
         "The FLASH bus of the simulated board is 16 or 32 bits wide, not '8'.\n"},
        {{"image.img", "--sim-timing=slow"},
         "Cannot use --sim-timing: the FLASH timing is typical, worst, random or random:SEED, "
         "not 'slow'. See 'download --help'.\n"},
        {{"image.img", "--sim-port-access=10"},
         "--sim-port-access takes nanoseconds from 50 to 100000, fast or slow, not '10'.\n"},
        {{"image.img", "--sim-cpu-clock=fast"},
         "Cannot use --sim-cpu-clock: the core clock is MHZ (1 to 200) or slow, not 'fast'. See "
         "'download --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FaultyDownload d(test_image(10));
        // One byte more than the FLASH holds, all zeros: a file of nothing but a hole.
        write_file(d.dir.file("big.bin"), {});
        std::filesystem::resize_file(d.dir.file("big.bin"), FLASH_BYTES + 1);
        const DownloadRun r = run_sim_download(d.dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.console.ends_with("*\n")) << "the banner alone: " << r.console;
        EXPECT_EQ(r.report, c.message);
    }
}

} // namespace
