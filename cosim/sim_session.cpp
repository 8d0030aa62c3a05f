#include "cosim/sim_session.h"

#include "board/flash_dump.h"
#include "board/next_event.h"
#include "serial/uart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cosim {
namespace {

// No character from the PC can end sooner after it was written than one at 115200 bit/s.
constexpr board::VirtualTime SHORTEST_PC_CHARACTER = board::character_time(pc_bit_time(1));
// How often the run is looked at for a state it cannot leave.
constexpr board::VirtualTime WATCH_PERIOD = board::milliseconds(10);

} // namespace

Result<std::unique_ptr<SimSession>> SimSession::create(const SimConfig& config) {
    board::BoardConfig board_config = config.board;
    config.faults.apply_to(board_config);
    std::string fault; // the board model's own reporting
    std::unique_ptr<board::Board> board = board::Board::create(board_config, fault);
    if (!board) {
        return Failure{fault};
    }
    if (config.flash_contents != nullptr &&
        !board::load_flash_contents(*board, config.flash_contents)) {
        return Failure{std::string("cannot read the FLASH contents: ") + std::strerror(errno)};
    }
    return std::unique_ptr<SimSession>(new SimSession(config, std::move(board)));
}

SimSession::SimSession(const SimConfig& config, std::unique_ptr<board::Board> board)
    : board_(std::move(board)), faults_(config.faults), watch_(config.limits),
      base_(config.uart_base), status_port_(static_cast<uint16_t>(config.uart_base + UART_LSR)),
      access_time_(config.port_access), loop_round_ps_(config.counting_loop_round_ps),
      epoch_(config.power_on_at) {
    board_->set_line_sink(&from_board_sink_);
    pc_.set_sink(&from_pc_sink_);
    refresh_status();
}

SimSession::~SimSession() {
    board_->set_line_sink(nullptr);
}

// Every access costs its time and takes effect at its end.
uint8_t SimSession::in(uint16_t port) {
    now_ += access_time_;
    ++accesses_;
    // A status poll between events reads what the last one read. This is the hot path of every
    // wait, so it comes first and the rest stays out of line: the poll then needs no stack frame.
    if (port == status_port_ && now_ < status_steady_until_) {
        return status_;
    }
    return read_port(port);
}

[[gnu::noinline]] uint8_t SimSession::read_port(uint16_t port) {
    const auto offset = static_cast<uint16_t>(port - base_);
    if (offset >= UART_REGISTER_COUNT) {
        ++stray_;
        return 0xFF;
    }
    sync(now_, now_ + access_time_); // the next access is the first that can write
    const uint8_t value = pc_.read(static_cast<uint8_t>(offset));
    refresh_status();
    return value;
}

void SimSession::out(uint16_t port, uint8_t value) {
    now_ += access_time_;
    ++accesses_;
    const auto offset = static_cast<uint16_t>(port - base_);
    if (offset >= UART_REGISTER_COUNT) {
        ++stray_;
        return;
    }
    sync(now_, now_);
    pc_.write(static_cast<uint8_t>(offset), value);
    refresh_status();
}

uint64_t SimSession::pass_unchanged_reads(uint16_t port, uint64_t at_most) {
    if (port != status_port_ || now_ >= status_steady_until_ || access_time_ == 0) {
        return 0;
    }
    // The k-th read from now ends at now_ + k * access_time_ and answers from the last status
    // while that is before status_steady_until_, as in().
    const uint64_t steady = (status_steady_until_ - now_ - 1) / access_time_;
    const uint64_t passed = std::min(steady, at_most);
    now_ += passed * access_time_;
    accesses_ += passed;
    return passed;
}

// The loop touches no port: the PC's clock moves on, and the next access brings the line and the
// board up to it.
void SimSession::counting_loop(uint32_t rounds) {
    now_ += board::from_nanoseconds(
        std::chrono::nanoseconds(static_cast<int64_t>(rounds * loop_round_ps_ / 1000)));
}

board::VirtualTime SimSession::board_known_until() const {
    // A board that has stopped sends nothing more; before power-up it sends nothing either.
    return board_->fault() ? board::NEVER : board_->now() + epoch_;
}

void SimSession::refresh_status() {
    status_ = pc_.line_status();
    status_steady_until_ =
        board::NextEvent{pc_.next_event(), board_known_until(), next_check_}.at();
}

// Brings the line and both ends up to `t`, running the board only as far as it must go for the
// PC to know everything that reaches it by then, and never past the end of a character the PC
// could start at `first_write`.
void SimSession::sync(board::VirtualTime t, board::VirtualTime first_write) {
    if (stopped_) {
        return;
    }
    // Each PC character reaches the board when its stop bit ends, and the board must not be
    // past that time when it gets it.
    for (board::VirtualTime departure = pc_.next_departure(); departure <= t;
         departure = pc_.next_departure()) {
        run_board_to(departure);
        pc_.advance(departure);
    }
    if (board_known_until() < t) {
        run_board_to(std::min(first_write + SHORTEST_PC_CHARACTER, pc_.next_departure()));
    }
    pc_.advance(t);
    if (t >= next_check_ && !stopped_) {
        next_check_ = t + WATCH_PERIOD;
        if (auto reason = watch_.check(t, *board_, epoch_)) {
            stop(*reason);
        }
    }
}

void SimSession::run_board_to(board::VirtualTime t) {
    if (t <= epoch_ || stopped_) {
        return; // not powered up yet
    }
    const board::VirtualTime target = t - epoch_;
    // A run ends early when the core halts; the board then goes on with its devices only.
    while (!board_->fault() && board_->now() < target) {
        board_->run_until(target);
        ++board_runs_;
    }
    if (board_->fault()) {
        stop("the simulated board stopped: " + board_->fault()->describe());
    }
}

void SimSession::stop(const std::string& reason) {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (stop_handler_) {
        stop_handler_(reason);
    }
}

void SimSession::PcClock::sleep_until(std::chrono::nanoseconds t) {
    board::VirtualTime until = board::from_nanoseconds(t);
    if (board::to_nanoseconds(until) < t) {
        ++until; // rounded down, it would end before `t`
    }
    session.now_ = std::max(session.now_, until);
}

void SimSession::from_pc(const board::LineByte& byte) {
    watch_.on_line_activity(byte.end);
    uint8_t value = byte.value;
    const bool arrives = faults_.pass_from_pc(value);
    const std::optional<uint8_t> added = faults_.added_from_pc();
    if (byte.end < epoch_) {
        return; // the board is not powered yet
    }
    const board::VirtualTime end = std::max(byte.end - epoch_, board_->now());
    for (const std::optional<uint8_t> received :
         {arrives ? std::optional<uint8_t>(value) : std::nullopt, added}) {
        if (received) {
            watch_.on_reception(byte.bit_time, board_->line_bit_time());
            board_->line_receive(board::LineByte{*received, byte.bit_time, end});
        }
    }
}

void SimSession::from_board(const board::LineByte& byte) {
    const board::VirtualTime end = byte.end + epoch_;
    watch_.on_line_activity(end);
    uint8_t value = byte.value;
    const bool arrives = faults_.pass_from_board(value);
    const std::optional<uint8_t> added = faults_.added_from_board();
    for (const std::optional<uint8_t> received :
         {arrives ? std::optional<uint8_t>(value) : std::nullopt, added}) {
        if (received) {
            watch_.on_reception(byte.bit_time, pc_.bit_time());
            pc_.deliver(board::LineByte{*received, byte.bit_time, end});
            arrivals_.push_back(PcArrival{*received, end, board_->core_time()});
        }
    }
}

} // namespace cosim
