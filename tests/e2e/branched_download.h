// download --sim with each of a set of the PC's bytes damaged in a run of its own, as
// --sim-fault=corrupt@N damages it, at the cost of little more than one download.
//
// Such runs are the same up to the damaged byte, so they share it: the downloader runs in this
// process, and where the PC is about to send a chosen byte the process forks. The child sends the
// byte damaged and runs on to the end of its download; the parent waits for it, sends the byte as
// it was and goes on to the next chosen byte, and at last to the end of a download nothing
// damaged. A run with a byte damaged this way meets the same board, line and FLASH as a run of
// the download program with that fault (BranchedDownload's own test compares the two).
#pragma once

#include "download_run.h"

#include <cstdint>
#include <string>
#include <vector>

struct BranchedDownload {
    DownloadRun undamaged;            // the parent's own run
    std::vector<DownloadRun> damaged; // one run for each chosen byte, in their order
};

// download --sim <args...> (no --sim-flash: the runs write no FLASH file), with the PC's bytes
// at `positions` (counted from 0, ascending) each damaged in a run of its own.
BranchedDownload run_sim_download_branched(const std::vector<std::string>& args,
                                           const std::vector<uint64_t>& positions);
