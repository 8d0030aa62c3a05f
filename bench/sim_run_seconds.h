// The virtual time a download --sim run took, read from its summary on standard error: the
// figure the benchmarks of the tasks and of the compressed blocks print beside their goals.
#pragma once

#include "support/temp_dir.h"

#include <string>
#include <vector>

// Runs `args` (the download program and its words) with its streams in files of `dir`: the
// seconds of virtual time its summary gives, or -1 when it failed (its report is printed).
double sim_run_seconds(const TempDir& dir, const std::vector<std::string>& args);
