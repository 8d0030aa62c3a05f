// Figures for the serial-device backend, on a pseudo-terminal with a scripted board at its far
// end (the board runs in this process; the host side runs in a child process so that strace
// counts the host's system calls alone):
// - a download of a 1 MiB image at 115200 baud: wall time, and the host's system calls per byte
//   sent in the block stage (the calls of a run with the image less those of a run with an empty
//   image, over the bytes of all block sendings). Goal: at most 1/16.
// - one silent reply try of 262,144 status polls after a block: its duration (a 16550 on the ISA
//   bus takes about 0.26 s), the processor time it takes (a host waiting for a byte should use
//   little more than a blocked read) and the system calls it costs (a run with the try less one
//   without).
//
// usage: device_bench <scratch directory>
//        device_bench --host <device> <image>   (the downloader's host side, used by the above)
//        device_bench --silent-try <device> <polls>  (a block, then a reply try of <polls>)
#include "download/driver.h"
#include "download/port_choice.h"
#include "serial/device_port_io.h"
#include "serial/uart.h"
#include "support/child_process.h"
#include "support/pty_board.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t IMAGE_BYTES = 1 << 20;
constexpr size_t BYTES_PER_BLOCK_SENDING = BLOCK_SENDING_LENGTH;
constexpr int POLLS_PER_TRY = POLLS_PER_REPLY_TRY;
constexpr uint16_t BASE = 0x3F8;
constexpr auto CHILD_LIMIT = std::chrono::minutes(10); // a 1 MiB download under strace

void stop_on_fault(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

int run_host(const std::string& device, const std::string& image) {
    static const std::array<uint8_t, BOOT_IMAGE_LENGTH> boot{};
    return run_download({image, "1", "115200", "--device=" + device}, {stdout, stderr}, boot,
                        [](const DownloadOptions& options, const ConsoleStreams& out) {
                            return PortSession(choose_port_backend(options, stop_on_fault, out));
                        });
}

// Processor time this process has used, user and system.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int run_silent_try(const std::string& device, int polls) {
    Result<std::unique_ptr<DevicePortIo>> opened = DevicePortIo::open(device, BASE, stop_on_fault);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.reason().c_str());
        return 1;
    }
    const UartPort port{**opened, BASE};
    uart_set_divisor(port, 1, LCR_DLAB, LCR_8N1, false);
    for (size_t i = 0; i < BYTES_PER_BLOCK_SENDING; ++i) {
        uart_send_byte(port, static_cast<uint8_t>(i), LSR_TEMT);
    }
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    int heard = 0;
    for (int poll = 0; poll < polls; ++poll) {
        heard |= uart_rx_ready(port);
    }
    std::printf("%.6f %d %.6f\n", std::chrono::duration<double>(Clock::now() - start).count(),
                heard, cpu_seconds() - cpu_start);
    return 0;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    std::optional<long> syscalls; // when run under strace
    std::string output;
};

std::optional<long> strace_total(const fs::path& stats) {
    std::ifstream in(stats);
    std::string line;
    std::optional<long> total;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        char* end = nullptr;
        const long calls = w.size() >= 5 ? std::strtol(w[3].c_str(), &end, 10) : 0;
        if (w.size() >= 5 && w.back() == "total" && end != nullptr && *end == '\0') {
            total = calls;
        }
    }
    return total;
}

// Runs this program in one of its child modes, under strace when asked; strace's table is left
// in <scratch>/<name>.strace.
ChildRun run_child(const std::vector<std::string>& mode, const fs::path& scratch,
                   const std::string& name, bool traced) {
    const fs::path stats = scratch / (name + ".strace");
    const fs::path output = scratch / (name + ".out");
    std::vector<std::string> args;
    if (traced) {
        args = {"strace", "-f", "-c", "-o", stats.string()};
    }
    std::error_code error;
    args.push_back(fs::read_symlink("/proc/self/exe", error).string());
    args.insert(args.end(), mode.begin(), mode.end());
    ChildRun run;
    const auto start = Clock::now();
    ChildProcess child(args,
                       {ChildProcess::Stream::into(output), ChildProcess::Stream::inherited(), {}});
    run.ok = child.wait(CHILD_LIMIT) == 0;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (traced) {
        run.syscalls = strace_total(stats);
    }
    run.output = text_of(output);
    return run;
}

// A download against the scripted board; the board must have taken the whole image.
ChildRun download(const fs::path& image, size_t image_bytes, const fs::path& scratch,
                  const std::string& name, bool traced) {
    PtyPair line;
    PtyBoard board(line);
    ChildRun run = run_child({"--host", line.slave_path(), image.string()}, scratch, name, traced);
    board.finish();
    run.ok = run.ok && board.failure.empty() && board.flash.size() >= image_bytes;
    return run;
}

int orchestrate(const fs::path& scratch) {
    const fs::path empty = scratch / "empty.img";
    const fs::path image = scratch / "1mib.img";
    if (!write_test_image(empty, 0) || !write_test_image(image, IMAGE_BYTES)) {
        std::fprintf(stderr, "cannot write the images in %s\n", scratch.c_str());
        return 1;
    }
    const ChildRun plain = download(image, IMAGE_BYTES, scratch, "download", false);
    const ChildRun traced_empty = download(empty, 0, scratch, "download-empty", true);
    const ChildRun traced_image = download(image, IMAGE_BYTES, scratch, "download-1mib", true);
    if (!plain.ok || !traced_empty.ok || !traced_image.ok) {
        std::fprintf(stderr, "a download failed\n");
        return 1;
    }
    std::printf("download --device, 1 MiB at 115200 over a pseudo-terminal: %.3f s wall\n",
                plain.seconds);
    if (traced_empty.syscalls && traced_image.syscalls) {
        const double block_bytes = double(IMAGE_BYTES / 1024 * BYTES_PER_BLOCK_SENDING);
        const long block_calls = *traced_image.syscalls - *traced_empty.syscalls;
        std::printf("host system calls: %ld with the image, %ld with an empty image\n",
                    *traced_image.syscalls, *traced_empty.syscalls);
        std::printf("block stage: %ld calls for %.0f bytes sent = %.4f per byte "
                    "(1 per %.0f bytes; goal: at most 1 per 16)\n",
                    block_calls, block_bytes, double(block_calls) / block_bytes,
                    block_bytes / double(block_calls));
    } else {
        std::printf("strace not available: no system call figures\n");
    }

    ChildRun tries[2];
    for (int polls : {0, POLLS_PER_TRY}) {
        PtyPair line;
        std::thread far_end(
            [&] { line.read_far_end(BYTES_PER_BLOCK_SENDING, std::chrono::seconds(10)); });
        tries[polls == 0 ? 0 : 1] =
            run_child({"--silent-try", line.slave_path(), std::to_string(polls)}, scratch,
                      "silent-try-" + std::to_string(polls), true);
        far_end.join();
    }
    double seconds = 0;
    int heard = 1;
    double cpu = 0;
    if (!tries[0].ok || !tries[1].ok ||
        std::sscanf(tries[1].output.c_str(), "%lf %d %lf", &seconds, &heard, &cpu) != 3 ||
        heard != 0) {
        std::fprintf(stderr, "the silent try failed\n");
        return 1;
    }
    std::printf("one silent reply try (262144 polls): %.3f s (a 16550 on the ISA bus: about "
                "0.26 s), processor %.1f %% of the time (under strace)",
                seconds, 100.0 * cpu / seconds);
    if (tries[0].syscalls && tries[1].syscalls) {
        std::printf(", %ld system calls", *tries[1].syscalls - *tries[0].syscalls);
    }
    std::printf("\nstrace tables: %s/*.strace\n", scratch.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--host") {
        return run_host(args[1], args[2]);
    }
    if (args.size() == 3 && args[0] == "--silent-try") {
        return run_silent_try(args[1], std::atoi(args[2].c_str()));
    }
    if (args.size() == 1) {
        return orchestrate(args[0]);
    }
    std::fprintf(stderr, "usage: device_bench <scratch directory>\n");
    return 2;
}
