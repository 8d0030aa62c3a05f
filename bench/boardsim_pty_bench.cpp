// download --device against boardsim --pty: the real downloader and the real boot code on the
// simulated board, the line paced in real time at 115200 baud, a 1 MiB image.
// Prints the wall time of the download, and the downloader's system calls (counted by strace,
// the board's own process not included) per byte it sent: over the whole run, and over the block
// stage alone (a run with the image less a run with an empty image). Goal for the block stage:
// at most one call per 16 bytes.
//
// usage: boardsim_pty_bench <boardsim> <download> <strace> <scratch directory>
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t IMAGE_BYTES = 1 << 20;
constexpr auto RUN_LIMIT = 600s;

struct Run {
    bool ok = false;
    double seconds = 0;
    uint64_t host_bytes = 0;      // as boardsim counted them
    std::optional<long> syscalls; // when traced
};

// The "calls" column of the total line of strace -c's table.
std::optional<long> strace_total(const fs::path& table) {
    std::ifstream in(table);
    std::string line;
    std::optional<long> total;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        const std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() >= 5 && w.back() == "total") {
            char* end = nullptr;
            const long calls = std::strtol(w[3].c_str(), &end, 10);
            if (end != w[3].c_str() && *end == '\0') {
                total = calls;
            }
        }
    }
    return total;
}

// The count N in boardsim's "..., N bytes from the host" line.
uint64_t bytes_from_host(const std::string& output) {
    const size_t end = output.find(" bytes from the host");
    const size_t start = end == std::string::npos ? end : output.rfind(' ', end - 1);
    return start == std::string::npos ? 0 : std::strtoull(output.c_str() + start + 1, nullptr, 10);
}

struct Programs {
    std::string boardsim;
    std::string download;
    std::string strace;
};

Run download(const Programs& programs, const fs::path& image, const fs::path& scratch,
             bool traced) {
    Run run;
    const fs::path flash = scratch / "flash.bin";
    const fs::path table = scratch / (image.stem().string() + ".strace");
    ChildProcess board({programs.boardsim, "--pty", "--flash-out=" + flash.string()});
    const auto ready = board.read_line(10s);
    if (!ready || ready->find(" on ") == std::string::npos) {
        std::fprintf(stderr, "boardsim did not start: %s\n", board.output().c_str());
        return run;
    }
    const std::string device = ready->substr(ready->find(" on ") + 4);
    std::vector<std::string> args{programs.download, "--device=" + device, image.string(), "1",
                                  "115200"};
    if (traced) {
        args.insert(args.begin(), {programs.strace, "-c", "-f", "-o", table.string()});
    }
    const auto start = std::chrono::steady_clock::now();
    ChildProcess host(args);
    const auto host_status = host.wait(RUN_LIMIT);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto board_status = board.wait(30s);
    if (host_status != 0 || board_status != 0 ||
        host.output().find("Successfully programmed") == std::string::npos) {
        std::fprintf(stderr, "the download failed:\n%s\n%s\n", host.output().c_str(),
                     board.output().c_str());
        return run;
    }
    run.host_bytes = bytes_from_host(board.output());
    const std::vector<uint8_t> got = read_file(flash);
    const std::vector<uint8_t> want = read_file(image);
    run.ok = got.size() >= want.size() && std::equal(want.begin(), want.end(), got.begin());
    if (!run.ok) {
        std::fprintf(stderr, "the FLASH does not hold the image\n");
    }
    if (traced) {
        run.syscalls = strace_total(table);
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(
            stderr,
            "usage: boardsim_pty_bench <boardsim> <download> <strace> <scratch directory>\n");
        return 1;
    }
    const Programs programs{argv[1], argv[2], argv[3]};
    const fs::path scratch = argv[4];
    const fs::path image = scratch / "image_1mib.img";
    const fs::path empty = scratch / "image_empty.img";
    if (!write_test_image(image, IMAGE_BYTES) || !write_test_image(empty, 0)) {
        std::fprintf(stderr, "cannot write the images in %s\n", scratch.c_str());
        return 1;
    }
    const Run plain = download(programs, image, scratch, false);
    if (!plain.ok) {
        return 1;
    }
    std::printf("download --device against boardsim --pty, 1 MiB at 115200 baud: %.1f s wall, %llu "
                "bytes sent\n",
                plain.seconds, static_cast<unsigned long long>(plain.host_bytes));
    const Run traced = download(programs, image, scratch, true);
    const Run traced_empty = download(programs, empty, scratch, true);
    if (!traced.ok || !traced_empty.ok || !traced.syscalls || !traced_empty.syscalls) {
        std::fprintf(stderr, "no system call figures (is strace installed?)\n");
        return 1;
    }
    const double all_bytes = static_cast<double>(traced.host_bytes);
    const double block_bytes = static_cast<double>(traced.host_bytes - traced_empty.host_bytes);
    const long block_calls = *traced.syscalls - *traced_empty.syscalls;
    std::printf("  under strace: %.1f s wall; %ld system calls, %.4f per byte sent\n",
                traced.seconds, *traced.syscalls,
                static_cast<double>(*traced.syscalls) / all_bytes);
    std::printf("  block stage: %ld calls for %.0f bytes = %.4f per byte, one per %.1f bytes "
                "(goal: one per 16 or more)\n",
                block_calls, block_bytes, static_cast<double>(block_calls) / block_bytes,
                block_bytes / static_cast<double>(block_calls));
    return 0;
}
