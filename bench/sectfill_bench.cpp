// Times Sectfill and `objcopy -O binary` turning the same executable into a flat image, and
// prints both times and their ratio. Each tool runs as its own process, from start to exit,
// onto a freshly removed output file; the figure is the median of several runs after one
// warm-up run each, so both read their input from the page cache.
//
// Usage: sectfill_bench SECTFILL OBJCOPY EXECUTABLE WORK_DIRECTORY

#include "support/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 9;
constexpr double kGoal = 0.8;
constexpr auto kRunLimit = std::chrono::minutes(2); // one conversion of 64 MiB

// Runs the command with its standard output discarded; returns the wall time in milliseconds, or
// a negative value when it did not start or did not end with status 0.
double TimedRun(const std::vector<std::string>& argv, const fs::path& output) {
    std::error_code ignored;
    fs::remove(output, ignored);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess tool(argv,
                      {ChildProcess::Stream::discarded(), ChildProcess::Stream::inherited(), {}});
    if (tool.wait(kRunLimit) != 0) {
        return -1.0;
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: sectfill_bench SECTFILL OBJCOPY EXECUTABLE WORK_DIRECTORY\n");
        return 2;
    }
    const fs::path work = argv[4];
    std::error_code error;
    fs::create_directories(work, error);
    const fs::path input = work / "big.exe";
    fs::copy_file(argv[3], input, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "cannot copy %s into %s: %s\n", argv[3], work.c_str(),
                     error.message().c_str());
        return 1;
    }
    const fs::path image = work / "big.img";
    const fs::path binary = work / "big.bin";
    const std::vector<std::string> sectfill = {argv[1], "/nologo", input.string()};
    const std::vector<std::string> objcopy = {argv[2], "-O", "binary", input.string(),
                                              binary.string()};

    std::vector<double> sectfillTimes;
    std::vector<double> objcopyTimes;
    for (int run = 0; run <= kRuns; ++run) {
        const double sectfillMs = TimedRun(sectfill, image);
        const double objcopyMs = TimedRun(objcopy, binary);
        if (sectfillMs < 0 || objcopyMs < 0) {
            std::fprintf(stderr, "a run failed (Sectfill %.1f ms, objcopy %.1f ms)\n", sectfillMs,
                         objcopyMs);
            return 1;
        }
        if (run > 0) { // the first run only warms the page cache
            sectfillTimes.push_back(sectfillMs);
            objcopyTimes.push_back(objcopyMs);
        }
    }
    const double sectfillMs = Median(sectfillTimes);
    const double objcopyMs = Median(objcopyTimes);
    const double ratio = sectfillMs / objcopyMs;
    std::printf("sectfill: %.1f MiB executable, median of %d runs\n",
                static_cast<double>(fs::file_size(input)) / (1024.0 * 1024.0), kRuns);
    std::printf("  Sectfill            %8.1f ms\n", sectfillMs);
    std::printf("  objcopy -O binary   %8.1f ms\n", objcopyMs);
    std::printf("  ratio               %8.2f (goal <= %.2f: %s)\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "missed");
    fs::remove(image, error);
    fs::remove(binary, error);
    return 0;
}
