// A program that a test or a benchmark starts and owns: the program under test, the far end of
// its serial line, an emulator, a reference tool. Its standard input is /dev/null; its standard
// output and error each go where the caller says. Every wait is bounded, and a child still
// running when the object goes is killed and reaped: nothing is left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Where one of the child's output streams goes.
    struct Stream {
        enum class Kind {
            Captured,  // into a pipe this object reads: output(), read_line()
            File,      // into `file`, created or truncated
            Discarded, // into /dev/null
            Inherited, // the parent's own
        };
        Kind kind = Kind::Captured;
        std::filesystem::path file;

        static Stream captured() { return {}; }
        static Stream into(const std::filesystem::path& path) { return {Kind::File, path}; }
        static Stream discarded() { return {Kind::Discarded, {}}; }
        static Stream inherited() { return {Kind::Inherited, {}}; }
    };

    struct Options {
        Stream out; // standard output
        Stream err; // standard error; captured with `out`: one stream, in order
        std::filesystem::path directory; // where the child runs; empty: where the parent does

        // Standard output and error together into the file `log`.
        static Options logged_to(const std::filesystem::path& log) {
            return {Stream::into(log), Stream::into(log), {}};
        }
    };

    // Starts argv[0], a path or a name looked up in PATH, with the whole of argv as its
    // arguments; without options both output streams are captured. When that fails, started()
    // is false and error() says why.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    // Forks this process: the child goes on from the call with its standard output into a pipe
    // the parent reads, as a test that branches a run it is in the middle of wants. In the
    // parent, the child (started() false and error() set when the fork failed); in the child,
    // null, and the child ends with _exit() once it has written what it has to say.
    static std::unique_ptr<ChildProcess> fork_here();
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // The next line of captured output without its newline; none when none came within
    // `timeout` or the output ended.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // The captured output so far; after wait() has seen the end, all of it.
    const std::string& output() const { return output_; }

    // The exit status once the child has ended (128 + N after signal N); none when it is still
    // running after `limit`. Reads captured output meanwhile, so a talkative child never stalls.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Asks the child to end (SIGTERM), kills it when it has not after `grace`; its status.
    int stop(std::chrono::milliseconds grace);
    void send_signal(int number) const;

    // The child's peak resident memory in KiB, once wait() has seen the end.
    long peak_memory_kib() const { return peak_memory_kib_; }

private:
    ChildProcess() = default;
    // Watches the child `pid_` through a pidfd; kills it when that fails.
    bool watch(const std::string& name);

    enum class Read { Some, Nothing, End };
    // Reads what the pipe holds, waiting at most `timeout` for something.
    Read read_output(std::chrono::milliseconds timeout);
    // Collects the status of a child that has ended; false while it runs (`block`: until it ends).
    bool reap(bool block);

    pid_t pid_ = -1;
    int pid_fd_ = -1;    // readable once the child has ended
    int output_fd_ = -1; // the reading end of the capture pipe
    bool started_ = false;
    std::string error_;
    std::string output_;
    size_t line_start_ = 0;
    std::optional<int> status_;
    long peak_memory_kib_ = 0;
};
