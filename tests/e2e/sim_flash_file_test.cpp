// The files a simulated download is given: the image and the FLASH files are left as they were
// by a run that fails, the FLASH file is complete when the run reports success, and inputs that
// are not regular files are refused at once.
#include "download_run.h"
#include "flash_expectation.h"

#include "support/file_size_limit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> KEEP = {'k', 'e', 'e', 'p'};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t files_in(const TempDir& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
}

struct FlashFiles {
    TempDir dir;
    std::vector<uint8_t> image = test_image(1500);
    FlashFiles() { write_file(dir.file("image.img"), image); }
    // The last --sim-flash counts: it takes the place of the one run_sim_download gives.
    DownloadRun run(const std::vector<std::string>& args) { return run_sim_download(dir, args); }
};

// Regression: the FLASH file was emptied when the run began, so a run that failed at once lost
// it, and a FLASH file that was the image emptied the image and "programmed" 0 bytes.
TEST(SimFlashFile, FailedRunOrTheImageAsFlashFileLeavesBothAsTheyWere) {
    FlashFiles f;
    write_file(f.dir.file("out.bin"), KEEP);
    DownloadRun r = f.run({"missing.img", "--sim-flash=out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.console.ends_with("Could not open file 'missing.img'.\n")) << r.console;
    EXPECT_EQ(read_file(f.dir.file("out.bin")), KEEP);

    fs::create_symlink("image.img", f.dir.file("symbolic.img"));
    fs::create_hard_link(f.dir.file("image.img"), f.dir.file("hard.img"));
    for (const std::string name : {"image.img", "symbolic.img", "hard.img"}) {
        SCOPED_TRACE(name);
        r = f.run({"image.img", "--sim-flash=" + name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.report, "The FLASH file '" + name + "' is the image itself.\n");
        EXPECT_EQ(read_file(f.dir.file("image.img")), f.image);
    }
    EXPECT_EQ(files_in(f.dir), 6u) << "the images, out.bin, console and report; no temporary file";
}

// One run's FLASH goes on in the next through the same file.
TEST(SimFlashFile, FlashFileMayAlsoBeTheFlashAtPowerUp) {
    FlashFiles f;
    const std::vector<uint8_t> before = used_flash();
    write_file(f.dir.file("flash.bin"), before);
    const DownloadRun r = f.run({"image.img", "--sim-flash-in=flash.bin"});
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(first_difference(r.flash, FlashExpectation(f.image, before, false)), "");
}

// Regression: a FLASH file that could not be written whole was told after "Successfully
// programmed", and the run ended with status 0. A device is written directly; a file is written
// beside its old contents and takes their place only when complete.
TEST(SimFlashFile, FlashFileThatCannotBeWrittenWholeFailsTheRun) {
    FlashFiles f;
    write_file(f.dir.file("out.bin"), KEEP);
    DownloadRun r = f.run({"image.img", "--sim-flash=/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(contains(r.console, "programmed")) << r.console;
    EXPECT_TRUE(contains(
        r.report, "Cannot write the FLASH contents to '/dev/full': No space left on device."))
        << r.report;

    {
        const FileSizeLimit full_after(1 << 20);
        r = f.run({"image.img", "--sim-flash=out.bin"});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(contains(r.console, "programmed")) << r.console;
    EXPECT_TRUE(contains(r.report, "Cannot write the FLASH contents to 'out.bin': File too large."))
        << r.report;
    EXPECT_EQ(read_file(f.dir.file("out.bin")), KEEP);
    EXPECT_EQ(files_in(f.dir), 4u) << "image, out.bin, console and report; no temporary file";
}

// Regression: a FIFO as image or as FLASH at power-up blocked the open for good, and a device or
// a /proc file, which say they are 0 bytes long, were "programmed" as 0 bytes with success.
TEST(SimFlashFile, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    FlashFiles f;
    ASSERT_EQ(mkfifo(f.dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string report; // standard error, the banner alone on standard output
    };
    const Case cases[] = {
        {{"fifo"},
         "'fifo' is a FIFO, not a regular file.\n"
         "Could not measure the size of 'fifo': it must be a regular file.\n"},
        {{"/dev/zero"},
         "'/dev/zero' is a character device, not a regular file.\n"
         "Could not measure the size of '/dev/zero': it must be a regular file. A serial device "
         "is given as --device=/dev/zero.\n"},
        {{"/proc/self/status"},
         "'/proc/self/status' holds more than the 0 bytes its size says: not a regular file's "
         "contents.\nCould not measure the size of '/proc/self/status': it must be a regular "
         "file.\n"},
        {{"image.img", "--sim-flash-in=fifo"},
         "Cannot read the FLASH contents: 'fifo' is a FIFO, not a regular file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const DownloadRun r = f.run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.console.ends_with("*\n")) << "the banner alone: " << r.console;
        EXPECT_EQ(r.report, c.report);
        EXPECT_TRUE(r.flash.empty()) << "no FLASH file was written";
    }
}

} // namespace
