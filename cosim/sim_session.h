// The simulated road from a PC serial tool to the board: a PortIo backend that is the PC's 16550
// (pc_uart.h) at a COM port base, wired through a serial line to the simulated board (board.h),
// everything on one virtual clock.
//
// Time: every port access the tool makes costs a set virtual time (default 1 us, about an ISA bus
// cycle; a fast PC's legacy UART answers in about 300 ns, a slow one in 2 us), so a status poll
// loop runs at the speed it would on a PC and a count of polls spans a real time. An empty
// counting loop the tool says it ran (download's probe pause) costs a set time per round; any
// other work between accesses costs nothing. The board powers up at a set time after the start, as
// a user pressing its reset button while the tool waits, and then runs in step with the PC: never
// further ahead than a character from the PC could reach it, and only when the PC reads something
// the board could have changed. A status poll between two events answers from the last one without
// running the emulator, so while both ends wait the board is run once a character time (at the PC's
// fastest speed) and its own polling skips ahead inside that run. clock() is the PC's time as the
// tool's side reads it (a trace of the run shows it); a tool that sleeps on it stands idle until
// then, touching nothing.
//
// The line: each character takes ten bit times at its sender's speed and reaches the far end as
// that receiver samples it, so a speed mismatch garbles it. Line faults from a FaultPlan act on
// the characters as they go; its FLASH faults are built into the board. A character the PC's
// speed change cut short arrives no earlier than the board's present time.
//
// Stopping: when the board faults, or the run can never end by itself (run_watch.h), the session
// calls its stop handler once with the reason. The handler may end the run, as a user would stop
// a tool that waits for ever (download raises a stop, serial/port_stop.h); if it returns, the
// session stands still: accesses still cost time, the board no longer runs and the UART no
// longer changes.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "board/board.h"
#include "cosim/line_faults.h"
#include "cosim/pc_uart.h"
#include "cosim/run_watch.h"
#include "serial/port_io.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cosim {

struct SimConfig {
    board::BoardConfig board;
    FaultPlan faults;
    // What the FLASH holds at power-up, bank 0 then bank 1, read from this file's position to
    // its end (at most 16 MiB) when the session is made; the rest is blank. None: all blank.
    std::FILE* flash_contents = nullptr;
    uint16_t uart_base = 0x3F8;
    board::VirtualTime port_access = board::microseconds(1);
    // One round of an empty counting loop, in picoseconds: the probe pause's 0x100000 rounds
    // took 0.31 ms, measured on an x86 server of about 3 GHz (the loop's volatile counter makes
    // every round a load, an add and a store, so its speed follows the clock rate).
    uint64_t counting_loop_round_ps = 300;
    board::VirtualTime power_on_at = board::milliseconds(100);
    RunWatch::Limits limits;
};

// A character that reached the PC UART, as it left the board's line, and when it ended; the
// time the board's core had been busy (Board::core_time) when it began to send it.
struct PcArrival {
    uint8_t value;
    board::VirtualTime end;
    board::VirtualTime core_busy;
};

class SimSession final : public PortIo {
public:
    using StopHandler = std::function<void(const std::string& reason)>;

    // The session, or the reason when the board cannot be made or the FLASH contents do not fit.
    static Result<std::unique_ptr<SimSession>> create(const SimConfig& config);
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;
    ~SimSession() override;

    // PortIo: the PC UART at the configured base; any other port reads 0xFF and takes no writes.
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    void counting_loop(uint32_t rounds) override;
    // The status reads that would end before the next event of the line or the board.
    uint64_t pass_unchanged_reads(uint16_t port, uint64_t at_most) override;

    void set_stop_handler(StopHandler handler) { stop_handler_ = std::move(handler); }

    board::VirtualTime now() const { return now_; }
    Clock& clock() { return clock_; }
    const board::Board& board() const { return *board_; }
    const PcUart& pc_uart() const { return pc_; }
    const LineFaults& line_faults() const { return faults_; }
    const std::vector<PcArrival>& pc_arrivals() const { return arrivals_; }
    uint64_t port_accesses() const { return accesses_; }
    uint64_t stray_accesses() const { return stray_; } // to ports outside the UART
    uint64_t board_runs() const { return board_runs_; }

private:
    // The line's two directions, each the sink of one UART.
    struct FromPc final : board::LineSink {
        explicit FromPc(SimSession& s) : session(s) {}
        void line_byte(const board::LineByte& byte) override { session.from_pc(byte); }
        SimSession& session;
    };
    struct FromBoard final : board::LineSink {
        explicit FromBoard(SimSession& s) : session(s) {}
        void line_byte(const board::LineByte& byte) override { session.from_board(byte); }
        SimSession& session;
    };

    // The PC's virtual time, read and waited for by the tool's side.
    class PcClock final : public Clock {
    public:
        explicit PcClock(SimSession& s) : session(s) {}
        std::chrono::nanoseconds now() const override {
            return board::to_nanoseconds(session.now_);
        }
        void sleep_until(std::chrono::nanoseconds t) override;
        SimSession& session;
    };

    SimSession(const SimConfig& config, std::unique_ptr<board::Board> board);

    uint8_t read_port(uint16_t port);
    void sync(board::VirtualTime t, board::VirtualTime first_write);
    void run_board_to(board::VirtualTime t);
    board::VirtualTime board_known_until() const;
    void refresh_status();
    void stop(const std::string& reason);
    void from_pc(const board::LineByte& byte);
    void from_board(const board::LineByte& byte);

    std::unique_ptr<board::Board> board_;
    PcUart pc_;
    LineFaults faults_;
    RunWatch watch_;
    FromPc from_pc_sink_{*this};
    FromBoard from_board_sink_{*this};
    PcClock clock_{*this};
    uint16_t base_;
    uint16_t status_port_; // LSR
    board::VirtualTime access_time_;
    uint64_t loop_round_ps_;
    board::VirtualTime epoch_;
    board::VirtualTime now_ = 0;
    board::VirtualTime next_check_ = 0;
    // LSR as it reads until `status_steady_until_`: nothing can change it before then.
    uint8_t status_ = 0;
    board::VirtualTime status_steady_until_ = 0;
    std::vector<PcArrival> arrivals_;
    uint64_t accesses_ = 0;
    uint64_t stray_ = 0;
    uint64_t board_runs_ = 0;
    StopHandler stop_handler_;
    bool stopped_ = false;
};

} // namespace cosim
