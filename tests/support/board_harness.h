// The far end of the board's line for tests and benchmarks: feeds characters to the board UART,
// collects what the board sends with virtual timestamps, and runs the board until a condition
// holds or a virtual-time bound is reached.
#pragma once

#include "board/board.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board {

class BoardHarness final : public board::LineSink {
public:
    enum class Outcome { Done, TimedOut, Faulted };

    struct Received {
        uint8_t value;
        board::VirtualTime bit_time; // the speed the board sent it at
        board::VirtualTime end;      // when its stop bit ended
    };

    // Becomes the board's line sink for its lifetime.
    explicit BoardHarness(Board& board);
    ~BoardHarness();
    BoardHarness(const BoardHarness&) = delete;
    BoardHarness& operator=(const BoardHarness&) = delete;

    // Queues characters for the board at the speed its UART runs at now (or at `bit_time`),
    // back to back behind the ones queued before and no earlier than the board's present time.
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view text);
    void send_at(std::span<const uint8_t> bytes, board::VirtualTime bit_time);
    // When the last queued character ends.
    board::VirtualTime queued_until() const { return queued_until_; }

    const std::vector<Received>& received() const { return received_; }
    std::string received_text() const;

    // Runs until `done()` holds, for at most `timeout` of virtual time. `done()` is checked after
    // every character the board sends, when the board halts, and at least every `step`.
    Outcome run_until(const std::function<bool()>& done, board::VirtualTime timeout,
                      board::VirtualTime step = board::NEVER);
    Outcome run_for(board::VirtualTime duration);
    // Runs until `text` has arrived behind the expectation cursor, then moves the cursor behind
    // it. The cursor starts at the first character received.
    Outcome expect(std::string_view text, board::VirtualTime timeout);
    // Runs until a character is behind the cursor and takes it.
    Outcome next(uint8_t& value, board::VirtualTime timeout);

    board::Board& board() { return board_; }

    // LineSink
    void line_byte(const board::LineByte& byte) override;

private:
    board::Board& board_;
    std::vector<Received> received_;
    size_t cursor_ = 0;
    board::VirtualTime queued_until_ = 0;
};

} // namespace board
