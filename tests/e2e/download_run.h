// Runs the download program on the simulated board as a child process and collects everything
// it leaves: its exit status, its console, its report on standard error and the file of the FLASH
// contents, which stays in `dir` to be compared a piece at a time.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

// What download says last when it programmed the tests' image.img.
inline const std::string SUCCESS = "Successfully programmed 'image.img'.\n";

struct DownloadRun {
    int status = -1;             // exit status (128 + N after signal N), or -1 when it did not end
    std::string console;         // standard output
    std::string report;          // standard error: the simulation's summary and stop reason
    std::filesystem::path flash; // the 16 MiB of FLASH after the run; empty when none was written
};

// download --sim <args...> --sim-flash=<a file in dir>, run in `dir`. A run whose FLASH will
// not be looked at can leave out writing the 16 MiB (`with_flash_file` false), which is most of
// what a short run costs.
DownloadRun run_sim_download(const TempDir& dir, const std::vector<std::string>& args,
                             bool with_flash_file = true);
