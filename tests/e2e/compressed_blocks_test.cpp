// download --compress on the simulated board, through the real boot program and second stage:
// ARM code and incompressible bytes land in the FLASH as a whole download leaves them, on both
// buses; with --only-changed only the changed erase block goes; and frames damaged or lost on
// the line, and answers lost on the way back, are sent again until the FLASH holds the image.
#include "download_run.h"
#include "flash_expectation.h"

#include "protocol/exchange.h"
#include "stage/stage_code.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr size_t KIB = 1024;
// Parameter blocks and a main block on either bus, and part of one more block.
constexpr size_t IMAGE_BYTES = 160 * KIB + 3000;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Real ARM code: the start of the armel glibc's .text.
std::vector<uint8_t> arm_code(size_t length) {
    std::vector<uint8_t> code = read_file(KIT_ARM_CORPUS);
    code.resize(length);
    return code;
}

// The PC's bytes before the first frame: the boot program, the stage and a few hundred bytes of
// commands, sums and ranges. Faults from here on hit the frames.
size_t frames_start() {
    return BOOT_IMAGE_LENGTH + stage_code_size + 400;
}

struct CompressRun {
    TempDir dir;
    std::vector<uint8_t> image;
    explicit CompressRun(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
        write_file(dir.file("image.img"), image);
    }
    DownloadRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"image.img", "--compress"});
        return run_sim_download(dir, args);
    }
};

struct ImageCase {
    const char* name;
    std::vector<uint8_t> (*bytes)();
};
void PrintTo(const ImageCase& image, std::ostream* out) {
    *out << image.name;
}
const ImageCase IMAGES[] = {
    {"ArmCode", [] { return arm_code(IMAGE_BYTES); }},
    {"Incompressible", [] { return test_image(IMAGE_BYTES); }},
};

class CompressedDownload : public ::testing::TestWithParam<std::tuple<int, ImageCase>> {
protected:
    bool bus16() const { return std::get<0>(GetParam()) == 16; }
    std::string bus_option() const {
        return "--sim-bus=" + std::to_string(std::get<0>(GetParam()));
    }
};

// Over a used FLASH every erase block the image touches is erased and written; over a blank one
// none is erased. Either way the FLASH ends as a whole download leaves it.
TEST_P(CompressedDownload, LeavesTheFlashAsAWholeDownloadDoes) {
    CompressRun f(std::get<1>(GetParam()).bytes());
    const DownloadRun used = f.run({bus_option(), "--sim-flash-in=" + used_flash_file().string()});
    ASSERT_EQ(used.status, 0) << used.report;
    EXPECT_TRUE(contains(used.console, SUCCESS));
    EXPECT_EQ(first_difference(used.flash, FlashExpectation(f.image, used_flash(), bus16())), "");
    EXPECT_FALSE(contains(used.report, "erased: 0,")) << used.report;

    const DownloadRun blank = f.run({bus_option()});
    ASSERT_EQ(blank.status, 0) << blank.report;
    EXPECT_EQ(first_difference(blank.flash, FlashExpectation(f.image, {}, bus16())), "");
    EXPECT_TRUE(contains(blank.report, "skipped as unchanged: 0, erased: 0,")) << blank.report;
}

INSTANTIATE_TEST_SUITE_P(Buses, CompressedDownload,
                         ::testing::Combine(::testing::Values(16, 32), ::testing::ValuesIn(IMAGES)),
                         [](const auto& test) {
                             return std::string(std::get<1>(test.param).name) + "Bus" +
                                    std::to_string(std::get<0>(test.param));
                         });

// One 1 KiB block changed in a main erase block: that erase block alone is erased and written.
TEST(CompressedOnlyChanged, WritesTheChangedEraseBlockAlone) {
    CompressRun f(arm_code(IMAGE_BYTES));
    const DownloadRun first = f.run({});
    ASSERT_EQ(first.status, 0) << first.report;
    std::vector<uint8_t> changed = f.image;
    for (size_t i = 0; i < KIB; ++i) {
        changed[140 * KIB + i] ^= 0x5A;
    }
    write_file(f.dir.file("before.bin"), read_file(first.flash));
    write_file(f.dir.file("image.img"), changed);
    const DownloadRun again = f.run({"--only-changed", "--sim-flash-in=before.bin"});
    ASSERT_EQ(again.status, 0) << again.report;
    EXPECT_TRUE(contains(again.report, "erased: 1, written: 1")) << again.report;
    EXPECT_EQ(first_difference(again.flash, FlashExpectation(changed, {}, false)), "");
}

// Faults on the frames and on the stage's answers. Each run must end with the image in the
// FLASH; the trace must show the stage asking for a frame again where a frame was damaged.
struct LineFault {
    const char* name;
    std::string faults;
    bool asks_again;
};

void PrintTo(const LineFault& fault, std::ostream* out) {
    *out << fault.name;
}

std::vector<LineFault> line_faults() {
    const auto at = [](const char* kind, size_t offset) {
        return std::string(kind) + "@" + std::to_string(frames_start() + offset);
    };
    return {
        {"CorruptedByte", at("corrupt", 3000), true},
        {"LostByte", at("drop", 9000), true},
        {"ExtraByte", at("extra", 15000), true},
        {"DoubledByte", at("double", 21000), true},
        {"OneInEachOfFiveWindows",
         at("corrupt", 1000) + "," + at("drop", 8000) + "," + at("extra", 16000) + "," +
             at("double", 24000) + "," + at("corrupt", 32000),
         true},
        {"LostAnswers", "board-drop~0.05,seed=3", false},
        {"DamagedAnswers", "board-corrupt~0.05,seed=4", false},
    };
}

class CompressedLineFaults : public ::testing::TestWithParam<LineFault> {};

TEST_P(CompressedLineFaults, EndsWithTheImageInTheFlash) {
    const LineFault& fault = GetParam();
    CompressRun f(arm_code(IMAGE_BYTES));
    const DownloadRun r = f.run({"--sim-fault=" + fault.faults, "--trace=line.log"});
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(first_difference(r.flash, FlashExpectation(f.image, {}, false)), "");
    if (fault.asks_again) {
        EXPECT_TRUE(contains(text_of(f.dir.file("line.log")), " in  40 '@'"))
            << "no frame was asked for again: the fault missed the frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CompressedLineFaults, ::testing::ValuesIn(line_faults()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
