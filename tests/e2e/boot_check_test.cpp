// A boot program or an image length damaged on the line is caught before the FLASH is touched:
// the download fails with the reason and never reports success, the run ends, and the FLASH
// holds what it held before.
#include "download_run.h"
#include "flash_expectation.h"

#include "protocol/rom_loader.h"

#include <gtest/gtest.h>

#include <string>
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

// One run with the PC's byte `position` damaged on the line, into a FLASH that held something.
// Whatever happens: success only over the image, failure only with a reason.
Outcome run_with_damaged_byte(size_t position, int bus, FlashCheck check = FlashCheck::Full) {
    SCOPED_TRACE("corrupt@" + std::to_string(position) + " on the " + std::to_string(bus) +
                 "-bit bus");
    TempDir dir;
    const std::vector<uint8_t> image = test_image(IMAGE_LENGTH);
    write_file(dir.file("image.img"), image);
    const DownloadRun r = run_sim_download(dir,
                                           {"image.img", "--sim-bus=" + std::to_string(bus),
                                            "--sim-flash-in=" + used_flash_file().string(),
                                            "--sim-fault=corrupt@" + std::to_string(position)},
                                           check == FlashCheck::Full);
    Outcome outcome;
    outcome.succeeded = r.console.ends_with(SUCCESS);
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

// Every byte of the boot program damaged in turn: never a success, and the run always ends with
// its reason. (A damaged instruction on the way to the check, a branch above all, can send the
// program into its erase loop before it ever answers: such a run fails too, but cannot promise
// an untouched FLASH.) The sweep is split into shards that run side by side.
constexpr size_t SHARDS = 8;
constexpr size_t SHARD_BYTES = BOOT_IMAGE_LENGTH / SHARDS;

class DamagedBootProgram : public ::testing::TestWithParam<size_t> {};

TEST_P(DamagedBootProgram, EveryByteFailsTheRunWithItsReason_Sweep) {
    const size_t first = GetParam() * SHARD_BYTES;
    for (size_t position = first; position < first + SHARD_BYTES; ++position) {
        const Outcome outcome =
            run_with_damaged_byte(position, position % 2 == 0 ? 32 : 16, FlashCheck::None);
        ASSERT_FALSE(outcome.succeeded) << "byte " << position << " of the boot program";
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
