#include "boardsim/board_session.h"

#include "board/flash_dump.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace boardsim {
namespace {

using Clock = std::chrono::steady_clock;

// Paced: how far ahead of the board the host's bytes may be taken off the line.
constexpr board::VirtualTime INPUT_HORIZON = board::milliseconds(250);
// Free-running: how far the board's clock moves on while it has no byte to receive, and how long
// boardsim then waits for the host before moving it on again.
constexpr board::VirtualTime FREE_RUN_STEP = board::milliseconds(100);
constexpr auto FREE_RUN_WAIT = std::chrono::milliseconds(1);
// Bytes taken from the host per read.
constexpr size_t READ_CHUNK = 4096;
// After the completion signal: how long the host may keep the line open to read the board's
// last characters. A pseudo-terminal loses what its host has not read when boardsim closes it.
constexpr auto LINGER = std::chrono::seconds(2);
// When the host has left before the completion signal: how much longer the board runs alone.
constexpr board::VirtualTime RUN_ON_ALONE = board::seconds(1);

// The completion signal of the boot code: eleven pulses on port 3 pin 0, then eleven on the
// whole port, then the endless store that halts the board.
constexpr size_t COMPLETION_PULSES = 11;

bool completion_signalled(const board::Board& board) {
    const auto& writes = board.register_writes();
    const auto high =
        std::count_if(writes.begin(), writes.end(), [](const board::RegisterWrite& w) {
            return w.address == REG_PORT3_DATA && w.size == 1 && (w.value & PORT3_PIN0) != 0;
        });
    return board.halted() && static_cast<size_t>(high) >= COMPLETION_PULSES;
}

std::string failed(const char* doing, int error) {
    return std::string("cannot ") + doing + " the host line: " + std::strerror(error);
}

class Session final : private board::LineSink {
public:
    Session(board::Board& board, HostLine& line, SignalWatch& signals,
            const SessionSettings& settings)
        : board_(board), line_(line), signals_(signals), settings_(settings), origin_(Clock::now()),
          sending_bit_time_(board.line_bit_time()) {
        if (settings.faults.silent_after == 0u) {
            silent_from_ = 0;
        }
        if (settings.uart_text) {
            uart_text_.emplace(*settings.uart_text);
        }
        board_.set_line_sink(this);
    }
    ~Session() { board_.set_line_sink(nullptr); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SessionOutcome run();

private:
    void line_byte(const board::LineByte& byte) override;

    board::VirtualTime wall_time() const;
    // The host's present: the wall clock when paced, else the board's own clock.
    board::VirtualTime present() const { return settings_.paced ? wall_time() : board_.now(); }
    // When the host's next byte can start on the line: behind the one before, and neither in
    // the host's past nor in the board's.
    board::VirtualTime next_start() const {
        return std::max({queued_until_, present(), board_.now()});
    }
    const std::optional<HostSpeeds>& speeds();
    // How many bytes may be taken from the host now.
    size_t input_room();
    // The reason when the line failed.
    std::optional<std::string> take_input();
    void put_on_line(uint8_t value, board::VirtualTime bit_time);
    void run_board_until(board::VirtualTime limit);
    void run_board();
    std::optional<std::string> send_output();
    void wait();
    // The end of the session when the board's state makes one; writes the FLASH file when the
    // board has just signalled completion.
    std::optional<SessionOutcome> check_board();
    SessionOutcome end(SessionEnd how, std::string detail = {}) const {
        return {how, std::move(detail), completed_at_ ? completed_board_time_ : board_.now(),
                host_bytes_};
    }

    board::Board& board_;
    HostLine& line_;
    SignalWatch& signals_;
    const SessionSettings& settings_;
    Clock::time_point origin_;

    // Host to board: bytes read and not yet on the line (free-running only), and the line.
    std::vector<uint8_t> from_host_;
    size_t from_host_next_ = 0;
    board::VirtualTime queued_until_ = 0;
    board::VirtualTime sending_bit_time_; // the host's, as last seen
    uint64_t host_bytes_ = 0;
    std::optional<board::VirtualTime> silent_from_;
    bool host_left_ = false;

    // Board to host, and to the text view of what the board sends.
    std::vector<uint8_t> to_host_;
    std::optional<cosim::UartText> uart_text_;

    // The host's settings, read at most once per pass.
    std::optional<HostSpeeds> speeds_;
    bool speeds_fresh_ = false;

    std::optional<Clock::time_point> completed_at_;
    board::VirtualTime completed_board_time_ = 0;
};

board::VirtualTime Session::wall_time() const {
    return board::from_nanoseconds(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_));
}

const std::optional<HostSpeeds>& Session::speeds() {
    if (!speeds_fresh_) {
        speeds_ = line_.host_speeds();
        speeds_fresh_ = true;
    }
    return speeds_;
}

// A character the board has sent: to the text view as the board sent it, to the host as its
// UART receives it.
void Session::line_byte(const board::LineByte& byte) {
    if (silent_from_ && byte.end > *silent_from_) {
        return;
    }
    if (uart_text_) {
        uart_text_->line_byte(byte);
    }
    const auto& host = speeds();
    to_host_.push_back(host ? board::receive_character(byte, host->receiving).value : byte.value);
}

void Session::put_on_line(uint8_t value, board::VirtualTime bit_time) {
    queued_until_ = next_start() + board::character_time(bit_time);
    board_.line_receive(board::LineByte{value, bit_time, queued_until_});
    if (++host_bytes_ == settings_.faults.silent_after) {
        silent_from_ = queued_until_;
    }
}

size_t Session::input_room() {
    if (host_left_ || from_host_next_ < from_host_.size()) {
        return 0;
    }
    if (!settings_.paced) {
        return READ_CHUNK;
    }
    // Off the line no earlier than a horizon ahead of the board's reception.
    const auto& host = speeds();
    sending_bit_time_ = host ? host->sending : board_.line_bit_time();
    const board::VirtualTime horizon = present() + INPUT_HORIZON;
    const board::VirtualTime start = next_start();
    if (start >= horizon) {
        return 0;
    }
    return std::min<board::VirtualTime>(
        READ_CHUNK, (horizon - start) / board::character_time(sending_bit_time_) + 1);
}

std::optional<std::string> Session::take_input() {
    const size_t room = input_room();
    if (room == 0) {
        return std::nullopt;
    }
    from_host_.resize(room);
    from_host_next_ = 0;
    const StreamResult read = read_stream(line_.stream(), from_host_);
    from_host_.resize(read.count);
    if (read.status == StreamStatus::HungUp) {
        host_left_ = true;
    } else if (read.status == StreamStatus::Failed) {
        return failed("read from", read.error);
    }
    if (settings_.paced) {
        // A terminal line carries the host's speed: every byte goes at the speed set when it
        // was written.
        for (const uint8_t value : from_host_) {
            put_on_line(value, sending_bit_time_);
        }
        from_host_.clear();
    }
    return std::nullopt;
}

void Session::run_board_until(board::VirtualTime limit) {
    while (board_.now() < limit && !board_.fault()) {
        if (board_.run_until(limit) == board::RunEnd::Halted) {
            return;
        }
    }
}

void Session::run_board() {
    if (settings_.paced) {
        // One character time at the host's speed: no byte it sends from now on can reach the
        // board before that.
        run_board_until(wall_time() + board::character_time(sending_bit_time_));
        return;
    }
    if (from_host_next_ == from_host_.size()) {
        run_board_until(board_.now() + FREE_RUN_STEP);
        return;
    }
    // The host's speed is the board's: each byte goes on the line one character time after the
    // one before has arrived, at the speed the board's UART has by then. (A host that switches
    // speed together with the board, after its last character at the old speed has left, starts
    // the next one that much later at least.)
    while (from_host_next_ < from_host_.size() && !board_.fault()) {
        run_board_until(queued_until_ + board::character_time(board_.line_bit_time()));
        put_on_line(from_host_[from_host_next_++], board_.line_bit_time());
    }
    run_board_until(queued_until_);
}

std::optional<std::string> Session::send_output() {
    if (to_host_.empty() || host_left_) {
        return std::nullopt;
    }
    const StreamResult written = write_stream(line_.stream(), to_host_);
    if (written.status == StreamStatus::HungUp) {
        host_left_ = true;
    } else if (written.status == StreamStatus::Failed) {
        return failed("write to", written.error);
    }
    to_host_.erase(to_host_.begin(), to_host_.begin() + static_cast<std::ptrdiff_t>(written.count));
    return std::nullopt;
}

void Session::wait() {
    std::chrono::nanoseconds timeout{0};
    if (settings_.paced) {
        // Until the wall clock has caught up with the board.
        const board::VirtualTime now = wall_time();
        if (board_.now() > now) {
            timeout = board::to_nanoseconds(board_.now() - now);
        }
    } else if (from_host_next_ == from_host_.size()) {
        timeout = FREE_RUN_WAIT;
    }
    const short input = input_room() > 0 ? POLLIN : 0;
    pollfd watched[] = {
        {line_.stream(), static_cast<short>(input | (to_host_.empty() ? 0 : POLLOUT)), 0},
        {signals_.fd(), POLLIN, 0}};
    const timespec span{static_cast<time_t>(timeout.count() / 1'000'000'000),
                        static_cast<long>(timeout.count() % 1'000'000'000)};
    if (::ppoll(watched, 2, &span, nullptr) > 0 &&
        (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
        // The host has gone; what it left unread on the line no longer matters to anyone.
        host_left_ = true;
    }
}

std::optional<SessionOutcome> Session::check_board() {
    if (board_.fault()) {
        return end(SessionEnd::BoardFault, board_.fault()->describe());
    }
    if (!board_.halted() || completed_at_ || settings_.board.boot == board::BootMode::Flash) {
        return std::nullopt;
    }
    if (!completion_signalled(board_)) {
        return end(SessionEnd::NoSignal);
    }
    completed_at_ = Clock::now();
    completed_board_time_ = board_.now();
    if (settings_.flash_out) {
        if (auto failure = settings_.flash_out->write(board_)) {
            return end(SessionEnd::Failed, *failure);
        }
    }
    return std::nullopt;
}

SessionOutcome Session::run() {
    while (true) {
        speeds_fresh_ = false;
        signals_.collect();
        if (signals_.stop_requested()) {
            return end(SessionEnd::Stopped);
        }
        if (auto failure = take_input()) {
            return end(SessionEnd::Failed, *failure);
        }
        run_board();
        if (auto over = check_board()) {
            return *over;
        }
        if (auto failure = send_output()) {
            return end(SessionEnd::Failed, *failure);
        }
        if (host_left_ && settings_.board.boot == board::BootMode::Flash) {
            return end(SessionEnd::LineClosed);
        }
        if (host_left_ && !completed_at_) {
            // A host leaves as soon as it has the board's last reply; the board then finishes
            // on its own (the completion signal comes after that reply).
            run_board_until(board_.now() + RUN_ON_ALONE);
            if (auto over = check_board()) {
                return *over;
            }
        }
        if (host_left_ || (completed_at_ && Clock::now() - *completed_at_ >= LINGER)) {
            return end(completed_at_ ? SessionEnd::Completed : SessionEnd::HostLeft);
        }
        wait();
    }
}

// Holds the board in reset until the delay has passed or the reset button was pressed; none
// then, else how the session ended before the board came up. What the host sends meanwhile is
// lost.
std::optional<SessionOutcome> hold_in_reset(HostLine& line, SignalWatch& signals,
                                            const SessionSettings& settings) {
    const auto released =
        settings.reset_delay ? Clock::now() + *settings.reset_delay : Clock::time_point::max();
    std::array<uint8_t, READ_CHUNK> lost{};
    while (true) {
        signals.collect();
        if (signals.stop_requested()) {
            return SessionOutcome{SessionEnd::Stopped, {}};
        }
        if (signals.take_reset() || Clock::now() >= released) {
            return std::nullopt;
        }
        const StreamResult read = read_stream(line.stream(), lost);
        if (read.status == StreamStatus::HungUp) {
            return SessionOutcome{SessionEnd::HostLeft, {}};
        }
        if (read.status == StreamStatus::Failed) {
            return SessionOutcome{SessionEnd::Failed, failed("read from", read.error)};
        }
        if (read.status == StreamStatus::Moved) {
            continue;
        }
        int timeout_ms = -1;
        if (settings.reset_delay) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(released - Clock::now());
            timeout_ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
        }
        pollfd watched[] = {{line.stream(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        if (::poll(watched, 2, timeout_ms) > 0 && (watched[0].revents & (POLLHUP | POLLERR)) != 0 &&
            (watched[0].revents & POLLIN) == 0) {
            return SessionOutcome{SessionEnd::HostLeft, {}};
        }
    }
}

} // namespace

SessionOutcome serve_board(HostLine& line, SignalWatch& signals, const SessionSettings& settings) {
    if (auto ended = hold_in_reset(line, signals, settings)) {
        return *ended;
    }
    board::BoardConfig config = settings.board;
    settings.faults.apply_to(config);
    std::string fault; // the board model's own reporting
    const std::unique_ptr<board::Board> board = board::Board::create(config, fault);
    if (!board) {
        return {SessionEnd::Failed, "cannot make the board: " + fault};
    }
    board::load_flash_contents(*board, settings.flash_contents);
    std::optional<cosim::LampDisplay> lamps;
    if (settings.lamps) {
        board->set_lamp_sink(&lamps.emplace(*settings.lamps));
    }
    Session session(*board, line, signals, settings);
    SessionOutcome outcome = session.run();
    board->set_lamp_sink(nullptr);
    if (lamps) {
        lamps->finish();
    }
    return outcome;
}

} // namespace boardsim
