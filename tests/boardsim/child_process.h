// A program run as a child process for a test, with its standard output and error read through
// one pipe. Every wait is bounded; a child still running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts `program` with `args`; false from started() when it could not be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of output without its newline; none when none came within `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // The exit status; none when the child did not end within `timeout` (it is then killed) or
    // was ended by a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Everything the child printed so far.
    const std::string& output() const { return output_; }
    void send_signal(int number) const;

private:
    enum class Read { Some, Nothing, End };
    // Reads what is there, waiting at most `timeout`.
    Read read_output(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string output_;
    size_t line_start_ = 0;
    std::optional<int> status_;
};

// The value of `prefix` followed by the rest of the first line of `text` that starts with it.
std::optional<std::string> line_after(const std::string& text, const std::string& prefix);
