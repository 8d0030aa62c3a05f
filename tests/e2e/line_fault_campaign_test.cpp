// The line-fault campaign: seeded runs of download on a simulated line that damages, loses, adds
// or doubles a byte, is noisy throughout or falls silent, on both FLASH buses, at every line
// speed and with parts of every timing; the fault lands anywhere from the boot program through
// its commands and the blocks to the board's replies. Every run must end in one of the outcomes
// a user can trust:
//  - the image programmed, and the FLASH holds it with nothing beyond its blocks changed;
//  - a failure with its reason on standard error, and the FLASH beyond the image's blocks as it
//    was;
// never a success over a wrong FLASH, never a run without end, never a crash.
//
// Every run of the suite takes a lean sample. `make campaign` takes a long one:
// LINE_FAULT_CAMPAIGN_RUNS runs in all, LINE_FAULT_CAMPAIGN_SEED choosing another sample; each
// shard prints what its runs came to.
#include "campaign_draws.h"
#include "download_run.h"
#include "flash_expectation.h"

#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace campaign;

constexpr size_t CAMPAIGN_SHARDS = 4;
constexpr size_t LEAN_RUNS = 40; // all shards together
constexpr uint64_t LEAN_SEED = 24;

// Where the PC's bytes lie: the boot program, then "I", "B" and the speed code, a probe or two,
// "C" and the length, "F" and the length (the commands), then a block and its sum at a time.
constexpr size_t COMMANDS_AT = BOOT_IMAGE_LENGTH;
constexpr size_t BLOCKS_AT = COMMANDS_AT + 16;
// The board's bytes before its first block reply: the loader's "<" and ">", the prompts, the
// check value, "!".
constexpr size_t BOARD_BYTES_BEFORE_BLOCKS = 12;

constexpr int SPEEDS[] = {9600, 19200, 28800, 38400, 57600, 115200};

struct CampaignRun {
    int bus;
    int speed;
    const char* timing;
    size_t image_length;
    std::string fault;

    std::vector<std::string> args() const {
        return {"image.img",
                "1",
                std::to_string(speed),
                "--sim-bus=" + std::to_string(bus),
                std::string("--sim-timing=") + timing,
                "--sim-flash-in=" + used_flash_file().string(),
                "--sim-fault=" + fault};
    }
};

// Run `index` of the campaign `seed`: the same run for the same two numbers, on every machine
// with the same standard library.
CampaignRun draw_run(uint64_t seed, uint64_t index) {
    RunDice dice(seed, index);
    CampaignRun run{};
    run.bus = dice.below(2) == 0 ? 16 : 32;
    run.speed = dice.pick(SPEEDS);
    run.timing = dice.pick(TIMINGS);
    run.image_length = 1 + dice.below(5 * BLOCK_LENGTH);
    const size_t blocks = whole_blocks_length(run.image_length) / BLOCK_LENGTH;
    const size_t pc_bytes = BLOCKS_AT + blocks * BLOCK_SENDING_LENGTH;
    const std::string byte_fault = dice.pick(BYTE_FAULTS);
    switch (dice.below(6)) {
        case 0:
            run.fault = byte_fault + dice.between(0, COMMANDS_AT - 1); // the boot program
            break;
        case 1:
            run.fault = byte_fault + dice.between(COMMANDS_AT, BLOCKS_AT - 1);
            break;
        case 2:
            run.fault = byte_fault + dice.between(BLOCKS_AT, pc_bytes - 1);
            break;
        case 3:
            run.fault = "board-" + byte_fault + dice.between(0, BOARD_BYTES_BEFORE_BLOCKS + blocks);
            break;
        case 4:
            run.fault = dice.noise();
            break;
        default:
            run.fault = "silent@" + dice.between(0, pc_bytes);
            break;
    }
    // The seed of the noise and of the parts' random timing.
    run.fault += ",seed=" + std::to_string(index + 1);
    return run;
}

// The reasons a failed run can give, the first that the report holds naming the failure.
const std::pair<const char*, const char*> REASONS[] = {
    {"The board fell silent during block", "the board fell silent"},
    {"The board rejected block", "a block rejected again and again"},
    {"The board's read-back after programming found a difference", "a read-back difference"},
    {"No answer within", "no answer from the boot program"},
    {"The boot program's check value is", "a wrong check value"},
    {"The board took another image length", "a damaged image length"},
    {"The boot program stopped the board", "a damaged boot program that stopped the board"},
    {"The simulated download was stopped: ", "a run the simulation stopped"},
};

const char* reason_in(const std::string& report) {
    for (const auto& [start, name] : REASONS) {
        if (report.find(start) != std::string::npos) {
            return name;
        }
    }
    return nullptr;
}

class LineFaultCampaign : public testing::TestWithParam<size_t> {};

TEST_P(LineFaultCampaign, EveryRunProgramsTheImageOrFailsWithItsReason) {
    const uint64_t runs = from_environment("LINE_FAULT_CAMPAIGN_RUNS", LEAN_RUNS);
    const uint64_t seed = from_environment("LINE_FAULT_CAMPAIGN_SEED", LEAN_SEED);
    size_t done = 0;
    size_t programmed = 0;
    std::map<std::string, size_t> failures;
    for (uint64_t index = GetParam(); index < runs; index += CAMPAIGN_SHARDS) {
        const CampaignRun run = draw_run(seed, index);
        const std::vector<std::string> args = run.args();
        SCOPED_TRACE("run " + std::to_string(index) + " of seed " + std::to_string(seed) +
                     ": download --sim " + testing::PrintToString(args));
        TempDir dir;
        const std::vector<uint8_t> image = test_image(run.image_length);
        write_file(dir.file("image.img"), image);
        const DownloadRun r = run_sim_download(dir, args);
        ++done;
        ASSERT_NE(r.status, -1) << "the run did not end";
        const FlashExpectation expected(image, used_flash(), run.bus == 16);
        if (r.status == 0) {
            ++programmed;
            EXPECT_TRUE(r.console.ends_with("Successfully programmed 'image.img'.\n")) << r.console;
            EXPECT_EQ(first_difference(r.flash, expected), "") << "a success over a wrong FLASH";
            continue;
        }
        EXPECT_EQ(r.status, 1) << "neither a success nor a failure: " << r.report;
        EXPECT_TRUE(r.console.ends_with("Failed to program 'image.img'.\n")) << r.console;
        const char* reason = reason_in(r.report);
        EXPECT_NE(reason, nullptr) << "a failure without its reason:\n" << r.report;
        ++failures[reason != nullptr ? reason : "no reason"];
        const size_t erased = erased_length(whole_blocks_length(image.size()), run.bus == 16);
        EXPECT_EQ(first_difference(r.flash, expected, erased), "")
            << "the FLASH beyond the image's blocks changed";
    }
    std::string told;
    for (const auto& [reason, count] : failures) {
        told += (told.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
    }
    std::printf("line-fault campaign, seed %llu, shard %zu of %zu: %zu runs, %zu programmed, %zu "
                "failed with their reason (%s)\n",
                static_cast<unsigned long long>(seed), GetParam() + 1, CAMPAIGN_SHARDS, done,
                programmed, done - programmed, told.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shards, LineFaultCampaign, testing::Range(size_t{0}, CAMPAIGN_SHARDS));

} // namespace
