/*
 * Starts the download program in the caller's directory with its two output streams sent to files
 * there, waits for it up to a limit, and gathers the exit status, both texts and the FLASH file's
 * path into one result.
 */
#include "download_run.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

namespace {

// Far beyond the longest run: an image past the first 8 MiB bank in the sanitizer build.
constexpr auto RUN_LIMIT = std::chrono::minutes(10);

} // namespace

DownloadRun run_sim_download(const TempDir& dir, const std::vector<std::string>& args,
                             bool with_flash_file) {
    const std::filesystem::path console = dir.file("console.txt");
    const std::filesystem::path report = dir.file("report.txt");
    const std::filesystem::path flash = dir.file("flash.bin");
    std::vector<std::string> argv = {DOWNLOAD_PATH, "--sim"};
    if (with_flash_file) {
        argv.push_back("--sim-flash=" + flash.string());
    }
    argv.insert(argv.end(), args.begin(), args.end());

    DownloadRun run;
    ChildProcess download(argv, {ChildProcess::Stream::into(console),
                                 ChildProcess::Stream::into(report), dir.path()});
    if (!download.started()) {
        // A fatal gtest assertion cannot be used in a function that returns a value, so the
        // failure is recorded and the run goes back with status -1.
        ADD_FAILURE() << download.error();
        return run;
    }
    run.status = download.wait(RUN_LIMIT).value_or(-1);
    run.console = text_of(console);
    run.report = text_of(report);
    if (std::filesystem::exists(flash)) {
        run.flash = flash;
    }
    return run;
}
