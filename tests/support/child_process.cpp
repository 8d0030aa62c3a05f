/*
 * Starts a child by spawn or fork, watches it through a pidfd and gathers its output from a pipe.
 * reap() sets pid_ to -1 once the status is collected; stop(), send_signal() and the destructor
 * test it before they signal, because the system may give the number to another process after
 * that. read_output() appends the pipe's bytes to output_, and read_line() cuts lines out of it
 * from line_start_ on. wait() drains the pipe while the child runs, since a full pipe would block
 * the child for good.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

using Kind = ChildProcess::Stream::Kind;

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

    // Every action after a failed one is skipped; ok() tells at the end.
    void open(int fd, const char* path, int flags) {
        // The mode counts just when O_CREAT makes a new file. The child carries out the actions in
        // the order they were added.
        ok_ = ok_ && posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0644) == 0;
    }
    void dup2(int from, int to) {
        ok_ = ok_ && posix_spawn_file_actions_adddup2(&actions_, from, to) == 0;
    }
    void chdir(const char* path) {
        ok_ = ok_ && posix_spawn_file_actions_addchdir_np(&actions_, path) == 0;
    }

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Points `fd` of the child where `stream` says; `pipe_in` is the writing end of the capture pipe.
void direct(SpawnFileActions& actions, int fd, const ChildProcess::Stream& stream, int pipe_in) {
    switch (stream.kind) {
        case Kind::Captured:
            // The copy made by dup2 does not inherit close-on-exec, so it survives into the
            // program while the pipe's original descriptors close at exec.
            actions.dup2(pipe_in, fd);
            break;
        case Kind::File:
            actions.open(fd, stream.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
            break;
        case Kind::Discarded:
            actions.open(fd, "/dev/null", O_WRONLY);
            break;
        case Kind::Inherited:
            break;
    }
}

// Two separate openings of one file would each have their own offset and overwrite each other, so
// equal files must share one descriptor. Inherited gives false on purpose: sharing would send the
// child's errors to the parent's standard output.
bool same_place(const ChildProcess::Stream& a, const ChildProcess::Stream& b) {
    return a.kind == b.kind &&
           (a.kind == Kind::Captured || (a.kind == Kind::File && a.file == b.file));
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    // Rounding up makes 0.4 ms left count as 1 ms, so 0 means that the deadline has really passed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty()) {
        error_ = "no program to start";
        return;
    }
    int capture[2] = {-1, -1};
    if ((options.out.kind == Kind::Captured || options.err.kind == Kind::Captured) &&
        ::pipe2(capture, O_CLOEXEC) != 0) {
        error_ =
            "cannot make a pipe for the output of " + argv.front() + ": " + std::strerror(errno);
        return;
    }
    // From here on the object owns the reading end, and the destructor closes it after a failed
    // start too.
    output_fd_ = capture[0];

    SpawnFileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    direct(actions, STDOUT_FILENO, options.out, capture[1]);
    if (same_place(options.out, options.err)) {
        // This copies descriptor 1 as the action before it has set it up, so standard output must
        // be directed first.
        actions.dup2(STDOUT_FILENO, STDERR_FILENO);
    } else {
        direct(actions, STDERR_FILENO, options.err, capture[1]);
    }
    // The directory changes after the files are opened, so relative output paths start from the
    // parent's directory, while a relative program path containing a slash starts from the new
    // one.
    if (!options.directory.empty()) {
        actions.chdir(options.directory.c_str());
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawnp returns its error number instead of setting errno, which is why the message
    // below uses the result. EINVAL stands in when an action could not be added.
    const int result = actions.ok() ? posix_spawnp(&pid_, args.front(), actions.get(), nullptr,
                                                   args.data(), environ)
                                    : EINVAL;
    if (capture[1] >= 0) {
        ::close(capture[1]); // the child's end: the pipe ends when the child's copies close
    }
    if (result != 0) {
        // A failed spawn leaves the pid unspecified; -1 keeps the destructor from signalling some
        // other process.
        pid_ = -1;
        error_ = "cannot start " + argv.front() + ": " + std::strerror(result);
        return;
    }
    started_ = watch(argv.front());
}

std::unique_ptr<ChildProcess> ChildProcess::fork_here() {
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    int capture[2] = {-1, -1};
    if (::pipe2(capture, O_CLOEXEC) != 0) {
        child->error_ = std::string("cannot make a pipe for a fork: ") + std::strerror(errno);
        return child;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(capture[1], STDOUT_FILENO);
        ::close(capture[0]);
        ::close(capture[1]);
        // Leaving destroys the child's copy of the object, whose pid and descriptors are still -1,
        // so nothing is killed or closed by it.
        return nullptr;
    }
    ::close(capture[1]);
    child->output_fd_ = capture[0];
    if (pid < 0) {
        child->error_ = std::string("cannot fork: ") + std::strerror(errno);
        return child;
    }
    child->pid_ = pid;
    child->started_ = child->watch("the forked child");
    return child;
}

bool ChildProcess::watch(const std::string& name) {
    // The system call itself: the C library of Debian 12 declares pidfd_open() for C alone.
    pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pid_fd_ < 0) {
        error_ = "cannot watch " + name + ": " + std::strerror(errno);
        ::kill(pid_, SIGKILL);
        // The blocking reap follows SIGKILL, so it does not wait for the child to finish its work,
        // and it leaves no zombie.
        reap(true);
        return false;
    }
    return true;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    for (int fd : {output_fd_, pid_fd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool ChildProcess::reap(bool block) {
    int raw = 0;
    rusage usage{};
    pid_t result = 0;
    do {
        // wait4 delivers the resource usage of this one child along with its status. With WNOHANG
        // it returns 0 while the child runs, which gives false below.
        result = ::wait4(pid_, &raw, block ? 0 : WNOHANG, &usage);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) {
        return false;
    }
    // A child ended by SIGKILL, signal 9, gives 137, as in a shell.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    peak_memory_kib_ = usage.ru_maxrss; // kilobytes on Linux
    pid_ = -1;
    return true;
}

ChildProcess::Read ChildProcess::read_output(std::chrono::milliseconds timeout) {
    if (output_fd_ < 0) {
        return Read::End;
    }
    pollfd input{output_fd_, POLLIN, 0};
    // A timeout and an interrupted poll both count as Nothing; read_line() and wait() keep their
    // own deadlines and try again.
    if (::poll(&input, 1, static_cast<int>(timeout.count())) <= 0) {
        return Read::Nothing;
    }
    char buffer[4096];
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) {
        // Every writer has closed its end: nothing more can come.
        ::close(output_fd_);
        output_fd_ = -1;
        return Read::End;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return Read::Some;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Lines already buffered are found before any waiting, so they come back even with a timeout
    // of zero. A partial line stays in output_ for a later call.
    size_t end = output_.find('\n', line_start_);
    while (end == std::string::npos) {
        const int left = milliseconds_until(deadline);
        if (left == 0 || read_output(std::chrono::milliseconds(left)) == Read::End) {
            return std::nullopt;
        }
        end = output_.find('\n', line_start_);
    }
    std::string line = output_.substr(line_start_, end - line_start_);
    line_start_ = end + 1;
    return line;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        // Sleeps until the child ends or writes, so that a timed run ends on time. Without a
        // capture pipe the second entry is -1, which poll() passes over.
        pollfd events[2] = {{pid_fd_, POLLIN, 0}, {output_fd_, POLLIN, 0}};
        const int left = milliseconds_until(deadline);
        ::poll(events, 2, left);
        // A hangup counts as well as data: the read then finds the end and sets output_fd_ to -1,
        // which keeps poll() from returning at once on every further pass.
        if (events[1].revents != 0) {
            read_output(std::chrono::milliseconds(0));
        }
        // Reaping comes before the deadline test, so a child that ended just in time still yields
        // its status.
        if (!reap(false) && left == 0) {
            return std::nullopt;
        }
    }
    // What the child wrote before it ended; a grandchild that keeps the pipe open gets a moment.
    while (read_output(std::chrono::milliseconds(100)) == Read::Some) {
    }
    return status_;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // After a timeout the child has not been reaped, so pid_ still names it and can be killed.
        if (!wait(grace)) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    // A child that was never started has no status and gives -1.
    return status_.value_or(-1);
}

void ChildProcess::send_signal(int number) const {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}
