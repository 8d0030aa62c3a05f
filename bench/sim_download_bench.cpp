// Runs `download --sim` on a 1 MiB image at 115200 bit/s as a child process and prints how it
// went: wall time against virtual time (goal: at least 50 times faster than real time), the
// virtual time of each stage, the block stage's payload throughput against the line's limit
// (goal: at least 0.93 on the 32-bit bus with typical FLASH timing), and the child's peak memory
// (goal: under 64 MiB).
//
// Usage: sim_download_bench [16|32 [typical|worst]]   (FLASH bus width, default 32; the FLASH
// parts' times, default typical)
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t IMAGE_BYTES = 1 << 20;
constexpr auto RUN_LIMIT = std::chrono::minutes(10);

struct Child {
    int status = -1;
    double wall = 0;
    double peak_mib = 0;
    std::string console;
    std::string report;
};

Child run(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    Child child;
    const std::filesystem::path out = dir / "console.txt";
    const std::filesystem::path err = dir / "report.txt";
    const auto start = std::chrono::steady_clock::now();
    ChildProcess download(args,
                          {ChildProcess::Stream::into(out), ChildProcess::Stream::into(err), {}});
    child.status = download.wait(RUN_LIMIT).value_or(-1);
    child.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    child.peak_mib = static_cast<double>(download.peak_memory_kib()) / 1024.0;
    child.console = text_of(out);
    child.report = text_of(err);
    return child;
}

// The number after `label` in the report, or -1.
double figure(const std::string& report, const std::string& label) {
    const size_t at = report.find(label);
    return at == std::string::npos ? -1.0
                                   : std::strtod(report.c_str() + at + label.size(), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const std::string bus = argc > 1 && std::strcmp(argv[1], "16") == 0 ? "16" : "32";
    const std::string timing = argc > 2 && std::strcmp(argv[2], "worst") == 0 ? "worst" : "typical";
    const TempDir dir;
    if (!write_test_image(dir.file("image.img"), IMAGE_BYTES)) {
        std::fprintf(stderr, "cannot write the test image\n");
        return 1;
    }
    const Child child =
        run(dir.path(), {DOWNLOAD_PATH, "--sim", dir.file("image.img").string(), "1", "115200",
                         "--sim-bus=" + bus, "--sim-timing=" + timing});
    const bool programmed =
        child.status == 0 && child.console.find("Successfully programmed") != std::string::npos;
    std::printf("download --sim of %zu bytes at 115200 bit/s, %s-bit FLASH bus, %s FLASH "
                "timing\n",
                IMAGE_BYTES, bus.c_str(), timing.c_str());
    std::printf("  programmed:          %s\n", programmed ? "yes" : "NO");
    if (!programmed) {
        std::printf("%s", child.report.c_str());
        return 1;
    }
    const double virtual_seconds = figure(child.report, "Simulated run: ");
    const double payload = figure(child.report, " bytes programmed at ");
    const double line = figure(child.report, "% of the line's ");
    std::printf("  wall time:           %.3f s (the whole process)\n", child.wall);
    std::printf("  virtual time:        %.3f s\n", virtual_seconds);
    std::printf("  virtual / wall:      %.1f (goal: at least 50)\n", virtual_seconds / child.wall);
    std::printf("  stages (virtual):    boot code %.3f s, speed change %.3f s, erase %.3f s, "
                "blocks %.3f s\n",
                figure(child.report, "boot code "), figure(child.report, "speed change "),
                figure(child.report, "erase "), figure(child.report, "blocks "));
    std::printf("  block stage payload: %.0f bytes/s, %.3f of the line's %.0f bytes/s (goal: at "
                "least 0.93 on the 32-bit bus with typical timing)\n",
                payload, payload / line, line);
    std::printf("  peak memory:         %.1f MiB (goal: under 64 MiB)\n", child.peak_mib);
    return 0;
}
