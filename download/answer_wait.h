// Receiving the board's answers under the watch of a wait (wait_watch.h), for the stages of the
// exchange that read what the board says byte by byte.
//
// From the loader's ">" until the erase starts, a sound boot program answers within milliseconds;
// a boot program damaged on the line may never answer at all. Those waits carry the bound
// BOOT_ANSWER_BOUND and end as a damaged boot program when it passes.
#pragma once

#include "download/download_outcome.h"
#include "download/wait_watch.h"
#include "serial/uart.h"

#include <chrono>
#include <cstdint>
#include <optional>

// How long a sound boot program may take to answer; far above the few milliseconds it needs.
constexpr std::chrono::seconds BOOT_ANSWER_BOUND{3};

// The next received byte, or none when the watch ended the wait first (wait.end() says why).
std::optional<uint8_t> receive_watched(UartPort port, WaitWatch::Wait& wait);

// Records in `outcome` the failure of a wait the watch ended: --timeout or the wait's bound.
void record_wait_end(const WaitWatch::Wait& wait, DownloadOutcome& outcome);
