// Downloads that must succeed: the real protocol against the real boot code on the simulated
// board, for images of every kind of length, on both FLASH buses and at every line speed.
#include "download_run.h"
#include "flash_expectation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <tuple>

namespace {

const std::string CLEARED_PROGRESS = "\r" + std::string(30, ' ') + "\r";

struct Download {
    TempDir dir;
    std::vector<uint8_t> image;

    explicit Download(size_t length) : image(test_image(length)) {
        write_file(dir.file("image.img"), image);
    }
    DownloadRun run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--sim-flash-in=" + used_flash_file().string(),
                                        "image.img"};
        all.insert(all.end(), args.begin(), args.end());
        return run_sim_download(dir, all);
    }
    void expect_programmed(const DownloadRun& r, bool bus16) const {
        EXPECT_EQ(r.status, 0) << r.report;
        EXPECT_TRUE(
            r.console.ends_with(CLEARED_PROGRESS + "Successfully programmed 'image.img'.\n"))
            << r.console;
        EXPECT_EQ(first_difference(r.flash, FlashExpectation(image, used_flash(), bus16)), "");
    }
};

struct SizeCase {
    const char* name;
    size_t length;
};
void PrintTo(const SizeCase& size, std::ostream* out) {
    *out << size.name;
}

const SizeCase SIZES[] = {
    {"Empty", 0},       {"OneByte", 1},        {"AllButOneOfABlock", 1023},
    {"ZeroTail", 1500}, {"ThreeBlocks", 3072}, {"SeveralBlocksOfEachSize", 300 * 1024 + 17},
};

class ImageSizes : public testing::TestWithParam<std::tuple<SizeCase, int>> {};

TEST_P(ImageSizes, FlashHoldsTheImageAndOnlyTheBlocksItNeededWereErased) {
    const auto [size, bus] = GetParam();
    Download d(size.length);
    const DownloadRun r = d.run({"--sim-bus=" + std::to_string(bus)});
    d.expect_programmed(r, bus == 16);
    // The progress display of the block stage, in place.
    const std::string progress = size.length == 0
                                     ? "Programming the FLASH...(  0%)" + CLEARED_PROGRESS
                                     : "\b\b\b\b\b100%)" + CLEARED_PROGRESS;
    EXPECT_NE(r.console.find(progress), std::string::npos) << r.console;
}

INSTANTIATE_TEST_SUITE_P(, ImageSizes,
                         testing::Combine(testing::ValuesIn(SIZES), testing::Values(32, 16)),
                         [](const testing::TestParamInfo<std::tuple<SizeCase, int>>& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_Bus" +
                                    std::to_string(std::get<1>(param_info.param));
                         });

class LineSpeeds : public testing::TestWithParam<int> {};

TEST_P(LineSpeeds, EverySpeedProgramsTheFlash) {
    Download d(1500);
    const DownloadRun r = d.run({"2", std::to_string(GetParam())});
    d.expect_programmed(r, false);
    EXPECT_NE(r.report.find(" at " + std::to_string(GetParam()) + " bit/s"), std::string::npos)
        << r.report;
}

INSTANTIATE_TEST_SUITE_P(, LineSpeeds, testing::Values(9600, 19200, 28800, 38400, 57600, 115200));

// The slowest parts the datasheet allows, the slowest core and the fastest PC: on the 16-bit bus
// a block takes longer to program than one of the PC's reply tries, so its fillers reach the
// board while it programs. Every speed on both buses still programs the FLASH.
class SlowPartsFastPc : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SlowPartsFastPc, EverySpeedOnBothBusesProgramsTheFlash) {
    const auto [bus, speed] = GetParam();
    Download d(3072);
    const DownloadRun r =
        d.run({"2", std::to_string(speed), "--sim-bus=" + std::to_string(bus), "--sim-timing=worst",
               "--sim-cpu-clock=slow", "--sim-port-access=fast"});
    d.expect_programmed(r, bus == 16);
}

INSTANTIATE_TEST_SUITE_P(, SlowPartsFastPc,
                         testing::Combine(testing::Values(32, 16),
                                          testing::Values(9600, 19200, 28800, 38400, 57600,
                                                          115200)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& param_info) {
                             return "Bus" + std::to_string(std::get<0>(param_info.param)) + "_" +
                                    std::to_string(std::get<1>(param_info.param));
                         });

// Parts whose times spread, so the two of a 32-bit bus finish apart, and PCs of every pace.
TEST(SimDownload, PartsOfEverySpeedAndPcsOfEveryPaceProgramTheFlash) {
    struct Case {
        int bus;
        const char* timing;
        const char* pc;
    };
    for (const Case c : {Case{32, "random", "fast"}, Case{16, "random:5", "slow"},
                         Case{32, "worst", "slow"}, Case{16, "typical", "50"}}) {
        SCOPED_TRACE(std::string(c.timing) + " parts, PC " + c.pc);
        Download d(3072);
        const DownloadRun r =
            d.run({"--sim-bus=" + std::to_string(c.bus), std::string("--sim-timing=") + c.timing,
                   std::string("--sim-port-access=") + c.pc, "--sim-fault=seed=3"});
        d.expect_programmed(r, c.bus == 16);
    }
}

// The summary's share of each stage the core was busy: none while the ROM loader takes the boot
// code, a little of each other stage, and more on the slow board, whose core takes longer for
// the same instructions.
TEST(SimDownload, SummaryTellsHowMuchOfEachStageTheCoreWasBusy) {
    std::vector<double> blocks_busy;
    for (const char* clock : {"--sim-cpu-clock=36.864", "--sim-cpu-clock=slow"}) {
        SCOPED_TRACE(clock);
        Download d(3072);
        const DownloadRun r = d.run({clock});
        d.expect_programmed(r, false);
        const size_t line = r.report.find("  core busy: boot code 0.000 s (0.0 %), speed change ");
        ASSERT_NE(line, std::string::npos) << r.report;
        const size_t blocks = r.report.find(", blocks ", line);
        ASSERT_NE(blocks, std::string::npos) << r.report;
        blocks_busy.push_back(std::stod(r.report.substr(blocks + 9)));
        const size_t share = r.report.find("(", blocks);
        EXPECT_GT(std::stod(r.report.substr(share + 1)), 0.0) << r.report;
        EXPECT_LT(std::stod(r.report.substr(share + 1)), 100.0) << r.report;
    }
    EXPECT_GT(blocks_busy[1], blocks_busy[0]);
}

// The 32-bit bus: it needs half the FLASH programming cycles of the 16-bit one, and the boot code
// tests take both buses into the second bank.
TEST(SimDownload, ImagePastTheFirstBankGoesOnInTheSecond_Long) {
    Download d((8u << 20) + 1500);
    const DownloadRun r = d.run({});
    d.expect_programmed(r, false);
}

// The trace of a simulated run is stamped with simulated time: the loader's '<' comes after the
// board's power-up, and its '>' only after the 2048 bytes of the boot code have crossed the line
// at 9600 bit/s (2.133 s), however fast the host computed them.
TEST(SimDownload, TraceShowsTheSimulatedTimeline) {
    Download d(1500);
    const DownloadRun r = d.run({"--trace=trace.txt"});
    d.expect_programmed(r, false);
    std::ifstream trace(d.dir.file("trace.txt"));
    std::map<std::string, double> seen; // the first reception of each loader byte, in seconds
    std::string line;
    while (std::getline(trace, line)) {
        for (const char* received : {"in  3C '<'", "in  3E '>'"}) {
            if (line.find(received) != std::string::npos && !seen.contains(received)) {
                seen[received] = std::stod(line);
            }
        }
    }
    ASSERT_EQ(seen.size(), 2u) << "no loader bytes in the trace";
    EXPECT_GT(seen["in  3C '<'"], 0.1);
    EXPECT_GT(seen["in  3E '>'"], 0.1 + 2048 * 10 / 9600.0);
}

} // namespace
