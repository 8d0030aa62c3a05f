/*
 * Starts a program with both of its output streams on one pipe and gathers what it prints in a
 * single growing buffer. read_line and wait both pull from the pipe through read_output, so text
 * that one of them reads stays available to the other and to output(). A stored status means the
 * process has been reaped, and from then on neither the destructor nor send_signal uses its id.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int pipe_fds[2];
    // Both original ends close on exec, while the copies that dup2 puts on descriptors 1 and 2
    // stay open in the child.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    // The parent gives up its write end next, since a copy left open here would keep the read end
    // from ever reporting end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) {
        ::close(output_fd_);
    }
}

ChildProcess::Read ChildProcess::read_output(std::chrono::milliseconds timeout) {
    pollfd input{output_fd_, POLLIN, 0};
    if (::poll(&input, 1, static_cast<int>(timeout.count())) <= 0) {
        return Read::Nothing;
    }
    char buffer[4096];
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) {
        return Read::End;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return Read::Some;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find('\n', line_start_) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Nothing leads back to the deadline check. An unfinished last line is not returned, but
        // stays in output_.
        if (left.count() <= 0 || read_output(left) == Read::End) {
            return std::nullopt;
        }
    }
    const size_t end = output_.find('\n', line_start_);
    std::string line = output_.substr(line_start_, end - line_start_);
    line_start_ = end + 1;
    return line;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && !status_) {
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            status_ = -1;
            break;
        }
        // Draining while waiting keeps a child that prints a lot from blocking on a full pipe and
        // so never ending.
        read_output(std::chrono::milliseconds(10));
    }
    // What the child wrote before it ended.
    while (read_output(std::chrono::milliseconds(100)) == Read::Some) {
    }
    if (!status_ || *status_ < 0) {
        return std::nullopt;
    }
    return status_;
}

void ChildProcess::send_signal(int number) const {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, number);
    }
}

std::optional<std::string> line_after(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const size_t start = at + prefix.size();
    // Without a newline, npos - start still exceeds what remains, so substr returns the rest of
    // the text.
    return text.substr(start, text.find('\n', start) - start);
}
