// A boot program or an image length damaged on the line is caught before the FLASH is touched:
// the download fails with the reason and never reports success, the run ends, and the FLASH
// holds what it held before.
#include "branched_download.h"
#include "download_run.h"
#include "flash_expectation.h"

#include "protocol/rom_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// How download ends a run whose boot program did not prove it arrived intact.
const std::string RUN_AGAIN = "Reset the board and run again.\n";
// How the simulation ends a run it found could never end (a damaged program that faults).
const std::string STOPPED = "The simulated download was stopped: ";
// 3000 bytes: three blocks, the last one short.
constexpr size_t IMAGE_LENGTH = 3000;

struct Outcome {
    bool succeeded = false;
    bool flash_untouched = false;
};

// What a run looks at of the FLASH it leaves.
enum class FlashCheck {
    Full, // success over the image only; a failure tells whether the FLASH is as it was
    None, // for a sweep that fails on any success: the 16 MiB are not even written
};

// How a run with a damaged byte went: success only over the image, failure only with a reason.
// `success` is download's last line when it programmed the image.
Outcome judge(const DownloadRun& r, const std::string& success, const std::vector<uint8_t>& image,
              int bus, FlashCheck check) {
    Outcome outcome;
    outcome.succeeded = r.console.ends_with(success);
    if (outcome.succeeded) {
        EXPECT_EQ(r.status, 0);
        if (check == FlashCheck::None) {
            return outcome;
        }
        EXPECT_EQ(first_difference(r.flash, FlashExpectation(image, used_flash(), bus == 16)), "")
            << "success reported over a wrong FLASH";
        return outcome;
    }
    EXPECT_EQ(r.status, 1) << r.console << r.report;
    EXPECT_TRUE(r.report.find(RUN_AGAIN) != std::string::npos ||
                r.report.find(STOPPED) != std::string::npos)
        << r.report;
    outcome.flash_untouched =
        check == FlashCheck::Full &&
        first_difference(r.flash, FlashExpectation({}, used_flash(), false)).empty();
    return outcome;
}

std::string on_bus(int bus) {
    return "--sim-bus=" + std::to_string(bus);
}

std::string in_used_flash() {
    return "--sim-flash-in=" + used_flash_file().string();
}

// One run of the download program with the PC's byte `position` damaged on the line, into a
// FLASH that held something.
Outcome run_with_damaged_byte(size_t position, int bus, FlashCheck check = FlashCheck::Full) {
    SCOPED_TRACE("corrupt@" + std::to_string(position) + " on the " + std::to_string(bus) +
                 "-bit bus");
    TempDir dir;
    const std::vector<uint8_t> image = test_image(IMAGE_LENGTH);
    write_file(dir.file("image.img"), image);
    const DownloadRun r = run_sim_download(dir,
                                           {"image.img", on_bus(bus), in_used_flash(),
                                            "--sim-fault=corrupt@" + std::to_string(position)},
                                           check == FlashCheck::Full);
    return judge(r, SUCCESS, image, bus, check);
}

// The test image written into `dir`, for a download run in this process: its absolute path.
std::string image_in(const TempDir& dir) {
    const std::string path = dir.file("image.img").string();
    write_file(path, test_image(IMAGE_LENGTH));
    return path;
}

// A download's report without the lines of its summary that differ between a run damaged by the
// line and one branched from another: the wall time, and the line's count of what it damaged.
std::string without_wall_time_and_fault_count(const std::string& report) {
    std::string kept;
    size_t start = 0;
    while (start < report.size()) {
        const size_t end = std::min(report.find('\n', start), report.size() - 1) + 1;
        const std::string_view line(report.data() + start, end - start);
        if (!line.starts_with("Simulated run: ") && !line.starts_with("  faults: ")) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// The sweep below runs its downloads branched from one in the test's own process
// (branched_download.h): each damaged byte meets the board as the download program's
// --sim-fault=corrupt@N has it meet it, to the same console and the same report.
TEST(BranchedDownload, DamagesEachByteAsTheFaultOptionDoes) {
    TempDir dir;
    const std::string image = image_in(dir);
    // Boot program bytes, one of the probe and one of the first block, which is sent again.
    const std::vector<uint64_t> positions = {
        0, 72, 1180, BOOT_IMAGE_LENGTH - 1, BOOT_IMAGE_LENGTH + 3, BOOT_IMAGE_LENGTH + 20};
    const std::vector<std::string> args = {image, on_bus(16), in_used_flash()};
    const BranchedDownload runs = run_sim_download_branched(args, positions);
    ASSERT_EQ(runs.damaged.size(), positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE("corrupt@" + std::to_string(positions[i]));
        std::vector<std::string> with_fault = args;
        with_fault.push_back("--sim-fault=corrupt@" + std::to_string(positions[i]));
        const DownloadRun program = run_sim_download(dir, with_fault, false);
        EXPECT_EQ(runs.damaged[i].status, program.status);
        EXPECT_EQ(runs.damaged[i].console, program.console);
        EXPECT_EQ(without_wall_time_and_fault_count(runs.damaged[i].report),
                  without_wall_time_and_fault_count(program.report));
    }
    const DownloadRun program = run_sim_download(dir, args, false);
    EXPECT_EQ(runs.undamaged.status, 0) << runs.undamaged.report;
    EXPECT_EQ(runs.undamaged.console, program.console);
}

// Every byte of the boot program damaged in turn, the even ones on the 32-bit bus and the odd
// ones on the 16-bit bus: never a success, and the run always ends with its reason. (A damaged
// instruction on the way to the check, a branch above all, can send the program into its erase
// loop before it ever answers: such a run fails too, but cannot promise an untouched FLASH.) The
// runs of a shard branch from one download at each damaged byte; the shards run side by side.
constexpr size_t SHARDS = 8;
constexpr size_t SHARD_BYTES = BOOT_IMAGE_LENGTH / SHARDS;

class DamagedBootProgram : public ::testing::TestWithParam<size_t> {};

TEST_P(DamagedBootProgram, EveryByteFailsTheRunWithItsReason_Sweep) {
    const size_t first = GetParam() * SHARD_BYTES;
    TempDir dir;
    const std::string image = image_in(dir);
    const std::string success = "Successfully programmed '" + image + "'.\n";
    for (int bus : {32, 16}) {
        std::vector<uint64_t> positions;
        for (size_t position = first + (bus == 32 ? 0 : 1); position < first + SHARD_BYTES;
             position += 2) {
            positions.push_back(position);
        }
        const BranchedDownload runs =
            run_sim_download_branched({image, on_bus(bus), in_used_flash()}, positions);
        ASSERT_TRUE(runs.undamaged.console.ends_with(success)) << runs.undamaged.report;
        ASSERT_EQ(runs.damaged.size(), positions.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            SCOPED_TRACE("corrupt@" + std::to_string(positions[i]) + " on the " +
                         std::to_string(bus) + "-bit bus");
            ASSERT_FALSE(judge(runs.damaged[i], success, {}, bus, FlashCheck::None).succeeded)
                << "byte " << positions[i] << " of the boot program";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedBootProgram, ::testing::Range(size_t{0}, SHARDS));

// A few bytes of the sweep for every run of the suite: the first instruction, the start-up code,
// the command loop, the check itself, the code's last bytes and the zero tail.
TEST(DamagedBootProgram, SampledBytesAreCaughtBeforeTheErase) {
    for (size_t position : {size_t{0}, size_t{3}, size_t{72}, size_t{200}, size_t{600},
                            size_t{1000}, size_t{1180}, size_t{1500}, BOOT_IMAGE_LENGTH - 1}) {
        for (int bus : {16, 32}) {
            const Outcome outcome = run_with_damaged_byte(position, bus);
            EXPECT_FALSE(outcome.succeeded) << position;
            EXPECT_TRUE(outcome.flash_untouched) << position;
        }
    }
}

// Behind the boot program come "I", "B" and the speed code, the probe (the answer to "I" is
// waiting already, so one probe ends the probing), the ten bytes of "C" and the length and of "F"
// and the length, then the first block. A damaged probe leaves the board deaf to what follows
// until a probe comes; each of the ten, the length bytes above all, fails the run before
// anything is erased; a damaged block byte is sent again.
TEST(DamagedLength, ProbeCheckAndFlashCommandBytesAreCaughtBeforeTheErase) {
    constexpr size_t PROBE = BOOT_IMAGE_LENGTH + 3;
    constexpr size_t FIRST_BLOCK = PROBE + 1 + 10;
    for (size_t position = PROBE; position <= FIRST_BLOCK; ++position) {
        const Outcome outcome = run_with_damaged_byte(position, 32);
        EXPECT_EQ(outcome.succeeded, position == FIRST_BLOCK) << "byte " << position;
        EXPECT_TRUE(outcome.succeeded || outcome.flash_untouched) << "byte " << position;
    }
}

} // namespace
