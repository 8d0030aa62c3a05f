// Runs a program as a child process with exact arguments (no shell) and collects what it wrote
// to standard output and to standard error, and its exit status.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;    // exit status (128 + N after signal N), or -1 when the program did not end
    std::string output; // standard output
    std::string errors; // standard error
};

// argv[0] is the program's path; a name without a slash is looked up in PATH. The child runs in
// directory when one is given.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& directory = {});
