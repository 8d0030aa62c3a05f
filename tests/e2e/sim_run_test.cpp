// download --sim --sim-run: after the download the board is reset in its normal boot and runs
// the image from FLASH; its lamps and UART text follow the verdict, and a stray access of the
// program is reported with its address and PC.
#include "download_run.h"

#include "snippets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The flash_boot snippet: lamps 0 and 3 after 92 cycles of its start-up from FLASH, its text
// sent at 47 cycles a byte, then lamps 4 to 7 (the core at 36.864 MHz).
const std::string LAMPS = "0.000002 s  [*..*....] 0x09\n"
                          "0.000021 s  [....****] 0xF0\n";
const std::string TEXT = "hi from FLASH\n";

TEST(SimRun, TheProgrammedImageRunsFromFlashShowingLampsAndUartText) {
    TempDir dir;
    write_file(dir.file("image.img"), snippet_flash_boot);

    DownloadRun r = run_sim_download(dir, {"image.img", "--sim-run=0.5"});
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_TRUE(r.console.ends_with(SUCCESS + LAMPS + TEXT)) << r.console;
    EXPECT_NE(r.report.find("ran for 0.500000 s of simulated time (it ended in an endless loop): 2 "
                            "lamp changes, 14 bytes"),
              std::string::npos)
        << r.report;

    r = run_sim_download(
        dir, {"image.img", "--sim-run=0.5", "--sim-lamps=lamps.txt", "--sim-uart-out=uart.txt"});
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_TRUE(r.console.ends_with(SUCCESS)) << "the run's output went to the files";
    EXPECT_EQ(text_of(dir.file("lamps.txt")), LAMPS);
    EXPECT_EQ(text_of(dir.file("uart.txt")), TEXT);
}

TEST(SimRun, AStrayAccessStopsTheRunWithItsAddressAndPc) {
    TempDir dir;
    std::vector<uint8_t> image = snippet_faults;
    image[4] = 0; // its case 0: a word read at 0x90000000, where the board has nothing
    write_file(dir.file("image.img"), image);

    const DownloadRun r = run_sim_download(dir, {"image.img", "--sim-run=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.console.ends_with(SUCCESS)) << r.console;
    EXPECT_NE(r.report.find("The programmed image stopped the board: access where the board has "
                            "nothing"),
              std::string::npos)
        << r.report;
    EXPECT_NE(r.report.find("read of 4 bytes at 0x90000000; PC 0x7000010C"), std::string::npos)
        << r.report;
}

} // namespace
