// Times serput writing its framed stream of a 256 MiB file into another file (/0 /f:FILE,
// console to /dev/null) against cp copying the same file, and prints both and their ratio.
// The goal is a ratio of at most 2: the sender's per-byte rules (sum, progress every 1000
// bytes) must not turn a file-to-file run into a byte-at-a-time crawl.
//
// usage: serput_vs_cp <serput binary> <scratch directory>
#include "support/child_process.h"
#include "support/test_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t INPUT_BYTES = 256ull << 20;
constexpr int ROUNDS = 3;
constexpr auto RUN_LIMIT = std::chrono::minutes(5); // one copy of 256 MiB

// Runs a program with its standard output on /dev/null; returns the seconds it took, or a
// negative number when it could not be started or failed.
double timed_run(const std::vector<std::string>& args) {
    sync(); // no write-back of an earlier round runs into this one
    const auto start = std::chrono::steady_clock::now();
    ChildProcess program(
        args, {ChildProcess::Stream::discarded(), ChildProcess::Stream::inherited(), {}});
    if (program.wait(RUN_LIMIT) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <serput binary> <scratch directory>\n", argv[0]);
        return 2;
    }
    const std::string serput = argv[1];
    const fs::path dir = argv[2];
    const fs::path input = dir / "serput_bench_input.bin";
    const fs::path sent = dir / "serput_bench_stream.bin";
    const fs::path copied = dir / "serput_bench_copy.bin";
    if (!write_test_image(input, INPUT_BYTES)) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return 1;
    }
    double best_serput = 1e9;
    double best_cp = 1e9;
    bool ok = true;
    for (int round = 0; ok && round < ROUNDS; ++round) {
        std::error_code ignored;
        fs::remove(sent, ignored);
        fs::remove(copied, ignored);
        const double serput_seconds =
            timed_run({serput, input.string(), "/0", "/f:" + sent.string()});
        const double cp_seconds = timed_run({"cp", input.string(), copied.string()});
        ok = serput_seconds >= 0 && cp_seconds >= 0 &&
             fs::file_size(sent, ignored) == INPUT_BYTES + 6;
        best_serput = std::min(best_serput, serput_seconds);
        best_cp = std::min(best_cp, cp_seconds);
    }
    std::error_code ignored;
    fs::remove(input, ignored);
    fs::remove(sent, ignored);
    fs::remove(copied, ignored);
    if (!ok) {
        std::fprintf(stderr, "a run failed or serput's output has the wrong size\n");
        return 1;
    }
    std::printf("256 MiB, best of %d rounds\n", ROUNDS);
    std::printf("  serput /0 /f:FILE  %.3f s\n", best_serput);
    std::printf("  cp                 %.3f s\n", best_cp);
    std::printf("  ratio              %.2f (goal: at most 2.00)\n", best_serput / best_cp);
    return 0;
}
