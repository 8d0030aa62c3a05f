// download's service tasks on the simulated board, through the real boot program: --only-changed
// leaves the FLASH as a whole download does, --verify finds every changed block, --read gives what
// the FLASH holds and --erase erases the real erase blocks, on both buses and across the banks.
#include "download_run.h"
#include "flash_expectation.h"

#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t BANK = 8u << 20;
constexpr size_t KIB = 1024;
// The image: the parameter blocks and a main block on either bus, and part of one more.
constexpr size_t IMAGE_BYTES = 256 * KIB + 5000;
// The FLASH before the run is made of 8 KiB pieces (a parameter block on the 16-bit bus, half
// of one on the 32-bit bus) of four kinds, in turn.
constexpr size_t PIECE = 8 * KIB;
// Inside each changed piece, the 1 KiB block that differs.
constexpr size_t CHANGE_AT = 3 * KIB;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
    return {bytes.begin() + static_cast<long>(from),
            bytes.begin() + static_cast<long>(from + length)};
}

// The image as a download writes it: zeros to the end of its last block.
std::vector<uint8_t> padded(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes = image;
    bytes.resize(whole_blocks_length(image.size()), 0);
    return bytes;
}

// A FLASH that holds, piece by piece, the image itself, blank bytes, other bytes, and the image
// with one 1 KiB block changed; the used FLASH behind the image.
std::vector<uint8_t> mixed_flash(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> flash = used_flash();
    const std::vector<uint8_t> image_blocks = padded(image);
    for (size_t at = 0; at < image_blocks.size(); at += PIECE) {
        const size_t n = std::min(PIECE, image_blocks.size() - at);
        const auto from = image_blocks.begin() + static_cast<long>(at);
        const auto to = flash.begin() + static_cast<long>(at);
        switch (at / PIECE % 4) {
            case 0:
                std::copy_n(from, n, to);
                break;
            case 1:
                std::fill_n(to, n, 0xFF);
                break;
            case 2:
                break;
            case 3:
                std::copy_n(from, n, to);
                if (n > CHANGE_AT) {
                    to[CHANGE_AT] ^= 0x01;
                }
                break;
        }
    }
    return flash;
}

struct ServiceRun {
    TempDir dir;
    std::vector<uint8_t> image = test_image(IMAGE_BYTES);
    ServiceRun() { write_file(dir.file("image.img"), image); }
    DownloadRun run(const std::vector<std::string>& args) { return run_sim_download(dir, args); }
};

class OnBothBuses : public ::testing::TestWithParam<int> {
protected:
    bool bus16() const { return GetParam() == 16; }
    std::string bus_option() const { return "--sim-bus=" + std::to_string(GetParam()); }
};

// The dump after --only-changed equals the dump after a whole download over the image, and the
// FLASH behind the erase blocks it changed is as it was.
TEST_P(OnBothBuses, OnlyChangedLeavesTheFlashAsAWholeDownloadDoes) {
    ServiceRun f;
    const std::vector<uint8_t> before = mixed_flash(f.image);
    write_file(f.dir.file("before.bin"), before);
    const DownloadRun whole = f.run({"image.img", bus_option(), "--sim-flash-in=before.bin"});
    ASSERT_EQ(whole.status, 0) << whole.report;
    const std::vector<uint8_t> whole_flash = read_file(whole.flash);
    const DownloadRun changed =
        f.run({"image.img", bus_option(), "--sim-flash-in=before.bin", "--only-changed"});
    ASSERT_EQ(changed.status, 0) << changed.report;
    EXPECT_TRUE(contains(changed.console, "Successfully programmed 'image.img'.\n"));
    const std::vector<uint8_t> changed_flash = read_file(changed.flash);
    const size_t blocks = whole_blocks_length(IMAGE_BYTES);
    EXPECT_TRUE(slice(changed_flash, 0, blocks) == slice(whole_flash, 0, blocks));
    EXPECT_TRUE(slice(changed_flash, 0, blocks) == padded(f.image));
    const size_t erased_end = erased_length(blocks, bus16());
    EXPECT_TRUE(slice(changed_flash, erased_end, FLASH_BYTES - erased_end) ==
                slice(before, erased_end, FLASH_BYTES - erased_end));
    // On the 16-bit bus each piece is an erase block of its own until the main blocks: the
    // unchanged ones are skipped and the blank ones written without an erase.
    if (bus16()) {
        EXPECT_TRUE(contains(changed.report,
                             "Erase blocks the image covers: 12; skipped as unchanged: 3, "
                             "erased: 7, written: 9"))
            << changed.report;
    }
    // Run again, nothing is left to change.
    write_file(f.dir.file("after.bin"), changed_flash);
    const DownloadRun again =
        f.run({"image.img", bus_option(), "--sim-flash-in=after.bin", "--only-changed"});
    EXPECT_EQ(again.status, 0) << again.report;
    EXPECT_TRUE(contains(again.report, ", erased: 0, written: 0")) << again.report;
}

// --verify tells every changed 1 KiB block and no other, and passes only an equal FLASH.
TEST_P(OnBothBuses, VerifyNamesTheBlocksThatDiffer) {
    ServiceRun f;
    write_file(f.dir.file("before.bin"), mixed_flash(f.image));
    const DownloadRun differs =
        f.run({"image.img", bus_option(), "--sim-flash-in=before.bin", "--verify"});
    EXPECT_EQ(differs.status, 1);
    EXPECT_TRUE(contains(differs.console, "The FLASH differs from 'image.img'.\n"))
        << differs.console;
    // Pieces 1, 2 differ whole, 3 in one block; then again from piece 5 on.
    EXPECT_TRUE(contains(differs.report, "The FLASH differs from the image at "
                                         "0x70002000-0x70005FFF, 0x70006C00-0x70006FFF, "
                                         "0x7000A000-0x7000DFFF, 0x7000EC00-0x7000EFFF, "))
        << differs.report;
    write_file(f.dir.file("same.bin"), padded(f.image));
    const DownloadRun same =
        f.run({"image.img", bus_option(), "--sim-flash-in=same.bin", "--verify"});
    EXPECT_EQ(same.status, 0) << same.report;
    EXPECT_TRUE(contains(same.console, "The FLASH holds 'image.img'.\n")) << same.console;
    EXPECT_TRUE(slice(read_file(same.flash), 0, whole_blocks_length(IMAGE_BYTES)) ==
                padded(f.image))
        << "verify writes nothing";
}

// --read across the end of bank 0 gives the FLASH's bytes, as many as asked for.
TEST_P(OnBothBuses, ReadAcrossTheBanksGivesWhatTheFlashHolds) {
    ServiceRun f;
    const DownloadRun r = f.run({"--read=out.bin", "--start=0x707FF000", "--length=10000",
                                 bus_option(), "--sim-flash-in=" + used_flash_file().string()});
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_TRUE(contains(r.console, "Read 10000 bytes of the FLASH into 'out.bin'.\n"));
    EXPECT_TRUE(read_file(f.dir.file("out.bin")) == slice(used_flash(), BANK - 4096, 10000));
}

// --erase erases the erase blocks the range touches, large at the end of bank 0 and small at the
// start of bank 1, and nothing else.
TEST_P(OnBothBuses, EraseTakesTheBlocksOfTheRealGeometry) {
    ServiceRun f;
    const DownloadRun r = f.run({"--erase", "--start=0x707F4000", "--length=0x11000", bus_option(),
                                 "--sim-flash-in=" + used_flash_file().string()});
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_TRUE(contains(r.console, "Erased the FLASH.\n"));
    const size_t first = bus16() ? BANK - 64 * KIB : BANK - 128 * KIB;
    const size_t end = BANK + (bus16() ? 3 * 8 * KIB : 2 * 16 * KIB);
    const char* said = bus16() ? "Erased 4 erase blocks of the FLASH at 0x707F0000-0x70805FFF"
                               : "Erased 3 erase blocks of the FLASH at 0x707E0000-0x70807FFF";
    EXPECT_TRUE(contains(r.report, said)) << r.report;
    std::vector<uint8_t> expected = used_flash();
    std::fill(expected.begin() + static_cast<long>(first),
              expected.begin() + static_cast<long>(end), 0xFF);
    EXPECT_TRUE(read_file(r.flash) == expected);
}

// A damaged or lost byte in a service command's range or in the board's answer costs a second
// asking, not the run: the range's guard makes the board refuse a damaged range, and a sum or a
// block that arrives damaged is asked for again.
TEST(FlashServiceFaults, DamagedQuestionsAndAnswersAreAskedAgain) {
    ServiceRun f;
    write_file(f.dir.file("same.bin"), padded(f.image));
    // The PC's bytes: the boot program, the speed switch, the probe and the check, then the
    // layout question and the first range. The board's: the loader's two, the prompts, the check
    // value, the bus width, then the first answer.
    const char* const faults[] = {"corrupt@2064",     "drop@2066",     "extra@2070",
                                  "board-corrupt@16", "board-drop@15", "board-double@17"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        const DownloadRun verify = f.run({"image.img", "--sim-flash-in=same.bin", "--verify",
                                          std::string("--sim-fault=") + fault});
        EXPECT_EQ(verify.status, 0) << verify.report;
        const DownloadRun read =
            f.run({"--read=out.bin", "--length=" + std::to_string(IMAGE_BYTES),
                   "--sim-flash-in=same.bin", std::string("--sim-fault=") + fault});
        EXPECT_EQ(read.status, 0) << read.report;
        EXPECT_TRUE(read_file(f.dir.file("out.bin")) == f.image);
    }
}

INSTANTIATE_TEST_SUITE_P(Bus, OnBothBuses, ::testing::Values(16, 32),
                         [](const auto& bus) { return "bus" + std::to_string(bus.param); });

} // namespace
