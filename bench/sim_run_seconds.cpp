/*
 * Runs one command as a child process, waits for it, then takes the figure from the captured error
 * stream instead of measuring time itself.
 */
#include "sim_run_seconds.h"

#include "support/child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr auto RUN_LIMIT = std::chrono::minutes(10);

} // namespace

double sim_run_seconds(const TempDir& dir, const std::vector<std::string>& args) {
    const std::filesystem::path out = dir.file("console.txt");
    const std::filesystem::path err = dir.file("report.txt");
    ChildProcess download(args,
                          {ChildProcess::Stream::into(out), ChildProcess::Stream::into(err), {}});
    // When wait() yields no exit status, -1 takes its place and leads into the failure branch.
    const int status = download.wait(RUN_LIMIT).value_or(-1);
    const std::string report = text_of(err);
    const std::string label = "Simulated run: ";
    const size_t at = report.find(label);
    if (status != 0 || at == std::string::npos) {
        std::printf("    run failed (status %d):\n%s", status, report.c_str());
        return -1;
    }
    // strtod stops at the first non-numeric character: "Simulated run: 97.5 s" gives 97.5.
    return std::strtod(report.c_str() + at + label.size(), nullptr);
}
