#include "branched_download.h"

#include "bootcode/boot_code.h"
#include "cosim/line_faults.h"
#include "download/driver.h"
#include "download/port_choice.h"
#include "serial/device_port_backend.h"
#include "serial/uart_regs.h"
#include "support/child_process.h"
#include "support/memory_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <optional>

namespace {

// A branch runs for milliseconds; the bound only keeps a broken one from holding up the rest.
constexpr auto BRANCH_LIMIT = std::chrono::minutes(1);

// What --sim-fault=corrupt@N does to the byte it damages: XOR with the first draw of the line's
// seeded generator, the same draw for every N.
uint8_t corrupt_mask() {
    const Result<cosim::FaultPlan> plan =
        cosim::parse_fault_list("corrupt@0", cosim::FaultRoad::Sim);
    cosim::LineFaults line(*plan);
    uint8_t value = 0;
    line.pass_from_pc(value);
    return value;
}

// The chosen bytes still ahead, what the ended branches left, and in a child, that it is one.
struct Branching {
    std::vector<uint64_t> positions;
    size_t next = 0;
    bool in_child = false;
    std::vector<DownloadRun> damaged;
};

// What a branch leaves: its exit status is the download's; on its standard output the length of
// the console in decimal and a newline, then the console, then the report.
[[noreturn]] void leave_branch(int status, const std::string& console, const std::string& report) {
    const std::string told = std::to_string(console.size()) + "\n" + console + report;
    size_t written = 0;
    while (written < told.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, told.data() + written, told.size() - written);
        if (n <= 0) {
            ::_exit(125);
        }
        written += static_cast<size_t>(n);
    }
    ::_exit(status);
}

DownloadRun branch_run(ChildProcess& branch) {
    DownloadRun run;
    if (!branch.started()) {
        ADD_FAILURE() << branch.error();
        return run;
    }
    run.status = branch.wait(BRANCH_LIMIT).value_or(-1);
    const std::string& told = branch.output();
    size_t console_length = 0;
    const size_t newline = told.find('\n');
    if (newline == std::string::npos ||
        std::from_chars(told.data(), told.data() + newline, console_length).ec != std::errc() ||
        console_length > told.size() - newline - 1) {
        ADD_FAILURE() << "a branch left no run (status " << run.status << "): " << told;
        return run;
    }
    run.console = told.substr(newline + 1, console_length);
    run.report = told.substr(newline + 1 + console_length);
    return run;
}

// The PC's UART as the downloader sees it, counting the bytes written to the transmitter: at a
// chosen one the process forks, and the child sends it damaged.
class BranchingPort final : public PortIo {
public:
    BranchingPort(PortIo& inner, uint16_t base, Branching& branching)
        : inner_(inner), base_(base), branching_(branching) {}

    uint8_t in(uint16_t port) override { return inner_.in(port); }
    void out(uint16_t port, uint8_t value) override {
        if (port == base_ + UART_LCR) {
            divisor_latch_ = (value & LCR_DLAB) != 0;
        } else if (port == base_ + UART_THR && !divisor_latch_) {
            value = pass(sent_++, value);
        }
        inner_.out(port, value);
    }
    void counting_loop(uint32_t rounds) override { inner_.counting_loop(rounds); }
    uint64_t pass_unchanged_reads(uint16_t port, uint64_t at_most) override {
        return inner_.pass_unchanged_reads(port, at_most);
    }

private:
    uint8_t pass(uint64_t position, uint8_t value) {
        Branching& b = branching_;
        if (b.in_child || b.next == b.positions.size() || b.positions[b.next] != position) {
            return value;
        }
        ++b.next;
        const std::unique_ptr<ChildProcess> branch = ChildProcess::fork_here();
        if (!branch) {
            b.in_child = true;
            return static_cast<uint8_t>(value ^ mask_);
        }
        b.damaged.push_back(branch_run(*branch));
        return value;
    }

    PortIo& inner_;
    uint16_t base_;
    Branching& branching_;
    uint8_t mask_ = corrupt_mask();
    bool divisor_latch_ = false;
    uint64_t sent_ = 0;
};

// The backend the command line chose, its UART seen through a BranchingPort.
class BranchingBackend final : public PortBackend {
public:
    BranchingBackend(std::unique_ptr<PortBackend> inner, Branching& branching)
        : inner_(std::move(inner)), branching_(branching) {}
    // A branch ends its process as soon as it has told how its run went: taking the simulated
    // board and its engine apart first would only copy every page the parent shares with it.
    ~BranchingBackend() override {
        if (branching_.in_child) {
            static_cast<void>(inner_.release());
        }
    }
    BranchingBackend(const BranchingBackend&) = delete;
    BranchingBackend& operator=(const BranchingBackend&) = delete;

    void claim(uint16_t base) override { inner_->claim(base); }
    std::optional<std::string> prepare(uint16_t base) override { return inner_->prepare(base); }
    Result<PortIo*> open(uint16_t base) override {
        Result<PortIo*> port = inner_->open(base);
        if (!port) {
            return port;
        }
        return static_cast<PortIo*>(&port_.emplace(**port, base, branching_));
    }
    void drain() override { inner_->drain(); }
    void ended(const std::string& how) override { inner_->ended(how); }
    void finish(const PortStop* stop) override { inner_->finish(stop); }
    std::optional<std::string> after_success() override { return inner_->after_success(); }
    const Clock& clock() const override { return inner_->clock(); }

private:
    std::unique_ptr<PortBackend> inner_;
    Branching& branching_;
    std::optional<BranchingPort> port_;
};

} // namespace

BranchedDownload run_sim_download_branched(const std::vector<std::string>& args,
                                           const std::vector<uint64_t>& positions) {
    Branching branching;
    branching.positions = positions;
    std::vector<std::string> argv = {"--sim"};
    argv.insert(argv.end(), args.begin(), args.end());
    MemoryStream console;
    MemoryStream report;
    const int status = run_download(
        argv, {console.file, report.file}, std::span<const uint8_t, BOOT_IMAGE_LENGTH>(boot_code),
        [&branching](const DownloadOptions& options, const ConsoleStreams& streams) {
            return PortSession(std::make_unique<BranchingBackend>(
                choose_port_backend(options, stop_run_on_device_fault(streams.report), streams),
                branching));
        });
    const std::string console_text = console.text();
    const std::string report_text = report.text();
    if (branching.in_child) {
        leave_branch(status, console_text, report_text);
    }
    EXPECT_EQ(branching.damaged.size(), positions.size())
        << "the download ended before the PC sent every chosen byte";
    return {{status, console_text, report_text, {}}, std::move(branching.damaged)};
}
