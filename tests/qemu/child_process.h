// A program the test starts and owns: an emulator or the far end of its serial line.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0] (a path) with standard input from /dev/null and standard output and error
    // into log. On failure the process is not running and error() says why.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
    // A process still running is killed and reaped: no test leaves one behind.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 || exit_status_.has_value(); }
    const std::string& error() const { return error_; }

    // The exit status once the process has ended (128 + N after signal N), or nothing when it
    // is still running after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // Asks the process to end (SIGTERM), then kills it when it has not ended after `grace`.
    int stop(std::chrono::milliseconds grace);

private:
    bool reap(int options);

    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    std::string error_;
};
