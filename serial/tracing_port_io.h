// A PortIo decorator that logs, for a person chasing a misbehaving board, what the host does to
// its UART: the register set-up decoded, every byte sent and received, and the waits, each line
// stamped with the seconds since the trace began on the backend's clock (base/clock.h), so the
// trace of a simulated run shows simulated time.
//
//     0.000000  LCR <- 80  5N1, divisor latch open
//     0.000001  DLL <- 0C
//     0.000002  DLM <- 00
//     0.000003  LCR <- 03  8N1, divisor 12: 9600 baud
//     0.000004  IER <- 00  interrupts off
//     0.000005  FCR <- 07  FIFOs on, receive FIFO cleared, transmit FIFO cleared, trigger 1
//     1.204311  in  3C '<'  after 1204305 LSR reads in 1.204305 s
//     1.204313  out 55 AA 00 10 ...                                  "U..."
//     3.500120  LSR read 262144 times in 0.262151 s, last 60: THRE TEMT
//
// Runs of LSR reads are folded into one line. A run that ends in a send, in which at most the
// last read found the transmitter idle, is the wait for the transmitter and belongs to that send:
// it is not shown. A run that ends in a read of RBR is told on the "in" line. Any other run, such
// as a reply wait that ran out before a filler byte was sent, gets a line of its own. Sent bytes
// are shown up to 16 to a line, with their characters.
#pragma once

#include "base/clock.h"
#include "serial/port_io.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct TraceLogCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TraceLog = std::unique_ptr<std::FILE, TraceLogCloser>;

class TracingPortIo final : public PortIo {
public:
    // Logs the accesses to the UART at `base` that go through to `inner`, at the times `clock`
    // tells.
    TracingPortIo(PortIo& inner, uint16_t base, TraceLog log, const Clock& clock = real_clock());
    ~TracingPortIo() override;
    TracingPortIo(const TracingPortIo&) = delete;
    TracingPortIo& operator=(const TracingPortIo&) = delete;

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    void counting_loop(uint32_t rounds) override { inner_.counting_loop(rounds); }
    // Reads of LSR let pass count in their run as if they had been made.
    uint64_t pass_unchanged_reads(uint16_t port, uint64_t at_most) override;

    // A line of the log's own after what was traced so far, such as why the run stopped.
    void note(const std::string& text);

    // Writes what is still pending and closes the log. Returns 0, or the errno of the first log
    // write that failed.
    int close();

private:
    struct PollRun {
        uint64_t count = 0;
        std::chrono::nanoseconds start{};
        uint8_t last = 0;
        uint64_t idle_reads = 0; // reads that found the transmitter idle (THRE and TEMT set)
    };

    std::chrono::nanoseconds now() const { return clock_.now() - start_; }
    void end_poll_run(std::chrono::nanoseconds at, bool folds_into_send);
    void log_received(std::chrono::nanoseconds at, uint8_t value);
    void log_sent(std::chrono::nanoseconds at, uint8_t value);
    void log_read(std::chrono::nanoseconds at, uint8_t offset, uint8_t value);
    void log_write(std::chrono::nanoseconds at, uint8_t offset, uint8_t value);
    void flush_sent();
    void line(std::chrono::nanoseconds at, const std::string& text);

    PortIo& inner_;
    uint16_t base_;
    TraceLog log_;
    const Clock& clock_;
    std::chrono::nanoseconds start_;
    int error_ = 0;

    uint8_t lcr_ = 0, dll_ = 0, dlm_ = 0;
    PollRun run_;
    std::vector<uint8_t> sent_; // bytes of the "out" line being gathered
    std::chrono::nanoseconds sent_at_{};
};
