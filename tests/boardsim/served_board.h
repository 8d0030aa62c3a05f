// The boardsim program run as its users run it, a child process serving the board, and the
// address it serves on (a pseudo-terminal's path or a unix socket's) as its first line tells it.
#pragma once

#include "support/child_process.h"

#include <string>
#include <vector>

// The boardsim program with `args`.
std::vector<std::string> boardsim_command(const std::vector<std::string>& args);

// boardsim with `args`, and the address it printed (empty when it printed none in time).
struct Served {
    ChildProcess process;
    std::string address;

    explicit Served(const std::vector<std::string>& args);
};
