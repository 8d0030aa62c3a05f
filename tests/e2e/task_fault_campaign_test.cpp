// The line-fault campaign of download's tasks besides a whole download (--verify, --only-changed,
// half of those with --compress, --read, --erase): seeded runs on a simulated line that damages,
// loses, adds or doubles a byte of the commands, their ranges, the blocks or the board's answers,
// is noisy throughout or falls silent, on both FLASH buses and with parts of every timing. Every
// run must end in one of the outcomes a user can trust:
//  - the task done: --verify passes only a FLASH that holds the image, --only-changed leaves the
//    image in the FLASH, --read writes what the FLASH holds, --erase leaves its blocks blank;
//    and nothing else of the FLASH changed;
//  - a failure with its reason on standard error, no file from --read, and nothing changed
//    beyond what the task may change;
// never an "equal" over a FLASH that differs, never a run without end.
//
// Every run of the suite takes a lean sample; `make campaign` takes as many runs as the
// campaign of the whole download (LINE_FAULT_CAMPAIGN_RUNS, LINE_FAULT_CAMPAIGN_SEED).
#include "campaign_draws.h"
#include "download_run.h"
#include "flash_expectation.h"

#include "protocol/exchange.h"
#include "protocol/flash_blocks.h"
#include "stage/stage_code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace campaign;

constexpr size_t SHARDS = 2;
constexpr size_t LEAN_RUNS = 16;
constexpr uint64_t LEAN_SEED = 21;

// The PC's bytes after the boot program: the speed switch, the check, then the tasks' commands
// and blocks.
constexpr size_t COMMANDS_AT = BOOT_IMAGE_LENGTH;
// Where --read and --erase act: across the end of bank 0.
constexpr uint32_t RANGE_START = FLASH_BANK_SIZE - 3 * BLOCK_LENGTH;

enum class Task { verify, changed, read, erase };
const char* const TASK_NAMES[] = {"verify", "only-changed", "read", "erase"};

constexpr int SPEEDS[] = {38400, 57600, 115200};

struct TaskRun {
    Task task;
    int bus;
    int speed;
    const char* timing;
    size_t image_length;
    bool flash_holds_image; // the FLASH before the run holds the image
    bool compress;          // --only-changed through the second stage's compressed frames
    std::string fault;

    std::vector<std::string> args() const {
        std::vector<std::string> args = {"--sim-bus=" + std::to_string(bus),
                                         std::string("--sim-timing=") + timing,
                                         "--sim-flash-in=before.bin", "--sim-fault=" + fault};
        const std::string length = "--length=" + std::to_string(image_length);
        const std::string start = "--start=" + std::to_string(FLASH_BASE + RANGE_START);
        switch (task) {
            case Task::verify:
            case Task::changed:
                args.insert(args.begin(), {"image.img", "1", std::to_string(speed),
                                           std::string("--") + TASK_NAMES[int(task)]});
                if (compress) {
                    args.push_back("--compress");
                }
                break;
            case Task::read:
                args.insert(args.begin(),
                            {"1", std::to_string(speed), "--read=out.bin", start, length});
                break;
            case Task::erase:
                args.insert(args.begin(), {"1", std::to_string(speed), "--erase", start, length});
                break;
        }
        return args;
    }
};

TaskRun draw_run(uint64_t seed, uint64_t index) {
    RunDice dice(seed, index);
    TaskRun run{};
    run.task = static_cast<Task>(dice.below(4));
    run.bus = dice.below(2) == 0 ? 16 : 32;
    run.speed = dice.pick(SPEEDS);
    run.timing = dice.pick(TIMINGS);
    run.image_length = 1 + dice.below(5 * BLOCK_LENGTH);
    run.flash_holds_image = dice.below(2) == 0;
    // Drawn apart, so that the other draws of a run stay what they were without it.
    RunDice compress_dice(seed ^ 0xC0C0C0C0, index);
    run.compress = run.task == Task::changed && compress_dice.below(2) == 0;
    const size_t blocks = whole_blocks_length(run.image_length) / BLOCK_LENGTH;
    // The commands of a task and their blocks, in both directions; the second stage too.
    const size_t task_bytes =
        200 + blocks * BLOCK_SENDING_LENGTH + (run.compress ? stage_code_size : 0);
    const std::string byte_fault = dice.pick(BYTE_FAULTS);
    switch (dice.below(4)) {
        case 0:
            run.fault = byte_fault + dice.between(COMMANDS_AT, COMMANDS_AT + task_bytes);
            break;
        case 1:
            run.fault = "board-" + byte_fault + dice.between(0, task_bytes);
            break;
        case 2:
            run.fault = dice.noise();
            break;
        default:
            run.fault = "silent@" + dice.between(COMMANDS_AT, COMMANDS_AT + task_bytes);
            break;
    }
    run.fault += ",seed=" + std::to_string(index + 1);
    return run;
}

const char* const REASONS[] = {
    "came damaged or not at all",
    "The FLASH differs from the image",
    "After programming, the CRC-32",
    "After the erase, the FLASH",
    "The board fell silent during block",
    "The board rejected block",
    "The board's read-back after programming found a difference",
    "No answer within",
    "The boot program's check value is",
    "The boot program stopped the board",
    "The simulated download was stopped: ",
};

bool has_reason(const std::string& report) {
    for (const char* reason : REASONS) {
        if (report.find(reason) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool same_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from,
                size_t to) {
    return std::equal(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(to),
                      b.begin() + static_cast<long>(from));
}

// The first and the end offset of the erase blocks that hold the bytes from `start` to `end`.
std::pair<size_t, size_t> erase_extent(size_t start, size_t end, bool bus16) {
    const EraseBlock last = erase_block_at(static_cast<uint32_t>(end - 1), bus16 ? 1 : 0);
    return {erase_block_at(static_cast<uint32_t>(start), bus16 ? 1 : 0).start,
            last.start + last.size};
}

class TaskLineFaultCampaign : public testing::TestWithParam<size_t> {};

TEST_P(TaskLineFaultCampaign, EveryRunDoesItsTaskOrFailsWithItsReason) {
    const uint64_t runs = from_environment("LINE_FAULT_CAMPAIGN_RUNS", LEAN_RUNS);
    const uint64_t seed = from_environment("LINE_FAULT_CAMPAIGN_SEED", LEAN_SEED);
    size_t done = 0;
    std::map<std::string, size_t> succeeded;
    for (uint64_t index = GetParam(); index < runs; index += SHARDS) {
        const TaskRun run = draw_run(seed, index);
        const std::vector<std::string> args = run.args();
        SCOPED_TRACE("run " + std::to_string(index) + " of seed " + std::to_string(seed) +
                     ": download --sim " + testing::PrintToString(args));
        TempDir dir;
        const std::vector<uint8_t> image = test_image(run.image_length);
        write_file(dir.file("image.img"), image);
        std::vector<uint8_t> padded = image;
        padded.resize(whole_blocks_length(image.size()), 0);
        std::vector<uint8_t> before = used_flash();
        if (run.flash_holds_image) {
            std::copy(padded.begin(), padded.end(), before.begin());
        }
        write_file(dir.file("before.bin"), before);
        const DownloadRun r = run_sim_download(dir, args);
        ++done;
        ASSERT_NE(r.status, -1) << "the run did not end";
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.report;
        const std::vector<uint8_t> after = read_file(r.flash);
        ASSERT_EQ(after.size(), FLASH_BYTES);
        const bool bus16 = run.bus == 16;
        // What the task may change: nothing, the image's erase blocks, the range's.
        std::pair<size_t, size_t> may_change{0, 0};
        if (run.task == Task::changed) {
            may_change = erase_extent(0, padded.size(), bus16);
        } else if (run.task == Task::erase) {
            may_change = erase_extent(RANGE_START, RANGE_START + padded.size(), bus16);
        }
        EXPECT_TRUE(same_bytes(after, before, 0, may_change.first) &&
                    same_bytes(after, before, may_change.second, FLASH_BYTES))
            << "the FLASH changed beyond what the task may change";
        const bool read_file_made = std::filesystem::exists(dir.file("out.bin"));
        if (r.status == 1) {
            EXPECT_TRUE(has_reason(r.report)) << "a failure without its reason:\n" << r.report;
            EXPECT_FALSE(read_file_made) << "a read-back file from a failed run";
            continue;
        }
        ++succeeded[run.compress ? "only-changed --compress" : TASK_NAMES[int(run.task)]];
        switch (run.task) {
            case Task::verify:
                EXPECT_TRUE(same_bytes(before, padded, 0, padded.size()))
                    << "an equal over a FLASH that differs";
                break;
            case Task::changed:
                EXPECT_TRUE(same_bytes(after, padded, 0, padded.size()))
                    << "a success over a wrong FLASH";
                break;
            case Task::read:
                EXPECT_TRUE(read_file(dir.file("out.bin")) ==
                            std::vector<uint8_t>(before.begin() + RANGE_START,
                                                 before.begin() + RANGE_START +
                                                     static_cast<long>(image.size())))
                    << "a read-back file that is not what the FLASH holds";
                break;
            case Task::erase:
                EXPECT_TRUE(std::all_of(after.begin() + static_cast<long>(may_change.first),
                                        after.begin() + static_cast<long>(may_change.second),
                                        [](uint8_t b) { return b == 0xFF; }))
                    << "an erase that left bytes";
                break;
        }
    }
    std::string told;
    size_t total = 0;
    for (const auto& [task, count] : succeeded) {
        told += (told.empty() ? "" : ", ") + std::to_string(count) + " " + task;
        total += count;
    }
    std::printf("line-fault campaign, tasks, seed %llu, shard %zu of %zu: %zu runs, %zu done "
                "(%s), %zu failed with their reason\n",
                static_cast<unsigned long long>(seed), GetParam() + 1, SHARDS, done, total,
                told.c_str(), done - total);
}

INSTANTIATE_TEST_SUITE_P(TaskShards, TaskLineFaultCampaign, testing::Range(size_t{0}, SHARDS));

} // namespace
