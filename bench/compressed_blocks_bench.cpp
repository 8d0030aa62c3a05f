// download --compress through download --sim, in virtual time with the board's core time, on
// 1 MiB of real ARM code (the start of the armel glibc's .text) and of random bytes at
// 115200 bit/s: onto a blank FLASH, after a 1 KiB change in a main block with --only-changed,
// and random bytes against the whole download without compression, each beside the goal. The
// frames' share of the image comes first.
//
// Usage: compressed_blocks_bench [16|32 [typical|worst]]   (FLASH bus width, default 32; the
// FLASH parts' times, default typical)
#include "download/frame_packer.h"
#include "protocol/packed_frames.h"
#include "sim_run_seconds.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t IMAGE_BYTES = 1 << 20;

// The bytes of the frames of the whole image against the image's.
double frame_share(const std::vector<uint8_t>& image) {
    Result<FramePacker> packer = FramePacker::start(image, 0);
    size_t packed = 0;
    for (size_t at = 0; packer && at < image.size(); at += FRAME_LENGTH) {
        const size_t length = std::min<size_t>(FRAME_LENGTH, image.size() - at);
        const Result<std::vector<uint8_t>> chunks =
            packer->pack(std::span<const uint8_t>(image).subspan(at, length));
        packed += chunks ? chunks->size() + FRAME_HEADER_BYTES + FRAME_TRAILER_BYTES : length;
    }
    return static_cast<double>(packed) / static_cast<double>(image.size());
}

} // namespace

int main(int argc, char** argv) {
    const std::string bus = argc > 1 && std::strcmp(argv[1], "16") == 0 ? "16" : "32";
    const std::string timing = argc > 2 && std::strcmp(argv[2], "worst") == 0 ? "worst" : "typical";
    const TempDir dir;
    std::vector<uint8_t> code = read_file(KIT_ARM_CORPUS);
    code.resize(IMAGE_BYTES);
    write_file(dir.file("code.img"), code);
    std::vector<uint8_t> changed = code;
    for (size_t i = 0; i < 1024; ++i) {
        changed[0x80000 + i] ^= 0xFF; // a block in a main erase block
    }
    write_file(dir.file("changed.bin"), changed);
    const std::vector<uint8_t> random = test_image(IMAGE_BYTES);
    write_file(dir.file("random.img"), random);

    const auto run = [&](const char* image, std::vector<std::string> more) {
        std::vector<std::string> args = {DOWNLOAD_PATH, "--sim", dir.file(image).string(),
                                         "--sim-bus=" + bus, "--sim-timing=" + timing};
        args.insert(args.end(), more.begin(), more.end());
        return sim_run_seconds(dir, args);
    };
    std::printf("download --compress on %zu bytes at 115200 bit/s, %s-bit FLASH bus, %s FLASH "
                "timing (virtual time, core time included)\n",
                IMAGE_BYTES, bus.c_str(), timing.c_str());
    std::printf("  frames of the armel glibc .text:     %7.1f %% of its bytes\n",
                100 * frame_share(code));
    std::printf("  whole download today:               %8.3f s\n", run("code.img", {}));
    std::printf(
        "  onto a blank FLASH                  %8.3f s (goal: at most 55 s, stretch 42 s)\n",
        run("code.img", {"--compress"}));
    std::printf("  1 KiB changed in main, --only-changed %6.3f s (goal: at most 9 s)\n",
                run("code.img", {"--compress", "--only-changed",
                                 "--sim-flash-in=" + dir.file("changed.bin").string()}));
    const double raw = run("random.img", {});
    const double packed = run("random.img", {"--compress"});
    std::printf("  random bytes: %.3f s, without --compress %.3f s: %.4f times (goal: at most "
                "1.02)\n",
                packed, raw, packed / raw);
    return 0;
}
