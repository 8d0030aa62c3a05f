// The download's tasks besides a whole download, on a 1 MiB image at 115200 bit/s through
// download --sim, in virtual time with the board's core time: a re-download with --only-changed
// when nothing changed, after a 1 KiB change in the first 128 KiB and in a main block, --verify,
// --read of the whole image, and --only-changed onto a blank FLASH, each beside today's whole
// download and the goal.
//
// Usage: flash_service_bench [16|32 [typical|worst]]   (FLASH bus width, default 32; the FLASH
// parts' times, default typical)
#include "sim_run_seconds.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t IMAGE_BYTES = 1 << 20;
constexpr double LINE_BYTES_PER_SECOND = 115200 / 10.0;

} // namespace

int main(int argc, char** argv) {
    const std::string bus = argc > 1 && std::strcmp(argv[1], "16") == 0 ? "16" : "32";
    const std::string timing = argc > 2 && std::strcmp(argv[2], "worst") == 0 ? "worst" : "typical";
    const TempDir dir;
    const std::vector<uint8_t> image = test_image(IMAGE_BYTES);
    write_file(dir.file("image.img"), image);
    std::vector<uint8_t> early = image;
    early[0x8000] ^= 0xFF; // inside the first 128 KiB: a parameter block
    write_file(dir.file("early.bin"), early);
    std::vector<uint8_t> late = image;
    late[0x80000] ^= 0xFF; // in a main block
    write_file(dir.file("late.bin"), late);
    write_file(dir.file("same.bin"), image);

    const std::vector<std::string> common = {DOWNLOAD_PATH, "--sim", "image.img",
                                             "--sim-bus=" + bus, "--sim-timing=" + timing};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        for (std::string& arg : args) {
            if (arg == "image.img") {
                arg = dir.file("image.img").string();
            }
        }
        return args;
    };
    const auto flash_in = [&](const char* name) {
        return "--sim-flash-in=" + dir.file(name).string();
    };
    std::printf("download --sim tasks on a %zu-byte image at 115200 bit/s, %s-bit FLASH bus, %s "
                "FLASH timing (virtual time, core time included)\n",
                IMAGE_BYTES, bus.c_str(), timing.c_str());
    const double today = sim_run_seconds(dir, with({flash_in("early.bin")}));
    std::printf("  whole download today:               %8.3f s\n", today);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* goal;
    };
    const Case cases[] = {
        {"re-download, nothing changed", {flash_in("same.bin"), "--only-changed"}, "at most 4 s"},
        {"re-download, 1 KiB changed early",
         {flash_in("early.bin"), "--only-changed"},
         "at most 6 s"},
        {"re-download, 1 KiB changed in main",
         {flash_in("late.bin"), "--only-changed"},
         "at most 17 s"},
        {"verify", {flash_in("same.bin"), "--verify"}, "at most 4 s"},
        {"first download onto a blank FLASH", {"--only-changed"}, "at most 101 s"},
    };
    for (const Case& c : cases) {
        std::printf("  %-35s %8.3f s (goal: %s)\n", c.name, sim_run_seconds(dir, with(c.args)),
                    c.goal);
    }
    std::vector<std::string> read = {DOWNLOAD_PATH,
                                     "--sim",
                                     "--read=" + dir.file("read.bin").string(),
                                     "--length=" + std::to_string(IMAGE_BYTES),
                                     "--sim-bus=" + bus,
                                     "--sim-timing=" + timing,
                                     flash_in("same.bin")};
    const double read_seconds = sim_run_seconds(dir, read);
    const double line_seconds = IMAGE_BYTES / LINE_BYTES_PER_SECOND;
    std::printf("  %-35s %8.3f s, %.3f times the line time of the bytes read, %.3f s (goal: at "
                "most 1.05)\n",
                "read back", read_seconds, read_seconds / line_seconds, line_seconds);
    return 0;
}
