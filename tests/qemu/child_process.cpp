/*
 * Starts a program with posix_spawn and follows it by polling waitpid until it ends, is stopped or
 * its owner is destroyed. A positive pid_ means a child not yet reaped; reap() is where an ended
 * child's status moves into exit_status_ and pid_ goes back to -1. Waiting, stopping and
 * destruction all go through it, so later calls return the stored status.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// posix_spawn's file actions, released however the start ends.
class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers borrow argv's strings, which outlive the spawn call below.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    SpawnFileActions actions;
    const std::string log_name = log.string();
    // The child performs these actions in order: standard output must be the log before standard
    // error is duplicated from it.
    if (!actions.ok() ||
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log_name.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0) {
        error_ = "cannot prepare the start of " + argv.front();
        return;
    }
    const int result = posix_spawn(&pid_, args.front(), actions.get(), nullptr, args.data(), environ);
    if (result != 0) {
        // posix_spawn returns its error instead of setting errno, and may leave the pid
        // unspecified.
        pid_ = -1;
        error_ = "cannot start " + argv.front() + ": " + std::strerror(result);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(0);
    }
}

bool ChildProcess::reap(int options) {
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) {
        return false;
    }
    // A child ended by SIGKILL (9) gives 137.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The system may reuse a reaped pid, so no later signal may go to it.
    pid_ = -1;
    return true;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reaping comes before the deadline check, so even a zero limit notices a child that has
    // already ended.
    while (pid_ > 0 && !reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return exit_status_;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return exit_status_.value_or(-1);
    }
    kill(pid_, SIGTERM);
    if (auto status = wait_for_exit(grace)) {
        return *status;
    }
    kill(pid_, SIGKILL);
    // Blocks without a limit, as SIGKILL cannot be caught or ignored.
    reap(0);
    return exit_status_.value_or(-1);
}
