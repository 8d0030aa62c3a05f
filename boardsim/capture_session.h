// A line with no board behind it that records every byte the host sends, for checking what a
// sender puts on the line. Recording ends when the host closes the line, or when a given time
// has passed since the last byte. Before the first byte it waits as long as it takes: an
// emulated PC connects at its start and boots before its sender runs.
#pragma once

#include "boardsim/host_line.h"
#include "boardsim/signal_watch.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace boardsim {

struct CaptureOutcome {
    bool ok = false;
    bool stopped = false; // a signal ended it
    uint64_t bytes = 0;
    std::string error; // when not ok
};

// `file` is created (or emptied) before anything is read; the bytes go to it as they arrive.
CaptureOutcome capture_line(HostLine& line, SignalWatch& signals, const std::string& file,
                            std::chrono::milliseconds idle_limit);

} // namespace boardsim
