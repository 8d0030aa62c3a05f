/*
 * Plays the far end of a board's line in virtual time: outgoing characters get computed end times,
 * and incoming ones land in one list. line_byte() asks the board to stop after each character,
 * which hands control back to run_until() so that the caller's condition is tested again. expect()
 * and next() share one cursor into the list, so what one has taken the other no longer sees.
 */
#include "support/board_harness.h"

#include <algorithm>

namespace board {

BoardHarness::BoardHarness(Board& board) : board_(board) {
    board_.set_line_sink(this);
}

BoardHarness::~BoardHarness() {
    board_.set_line_sink(nullptr);
}

void BoardHarness::send(std::span<const uint8_t> bytes) {
    send_at(bytes, board_.line_bit_time());
}

void BoardHarness::send(std::string_view text) {
    send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void BoardHarness::send_at(std::span<const uint8_t> bytes, board::VirtualTime bit_time) {
    // Ends grow from the board's present time on, so the board never refuses one.
    board::VirtualTime end = std::max(queued_until_, board_.now());
    for (const uint8_t value : bytes) {
        end += board::character_time(bit_time);
        board_.line_receive(board::LineByte{value, bit_time, end});
    }
    queued_until_ = end;
}

std::string BoardHarness::received_text() const {
    std::string text;
    for (const Received& r : received_) {
        text.push_back(static_cast<char>(r.value));
    }
    return text;
}

void BoardHarness::line_byte(const board::LineByte& byte) {
    received_.push_back(Received{byte.value, byte.bit_time, byte.end});
    board_.request_stop();
}

BoardHarness::Outcome BoardHarness::run_until(const std::function<bool()>& done,
                                              board::VirtualTime timeout, board::VirtualTime step) {
    const board::VirtualTime deadline = board_.now() + timeout;
    // The condition is tested before the fault and the deadline, so one that holds exactly at the
    // deadline still gives Done.
    while (!done()) {
        if (board_.fault()) {
            return Outcome::Faulted;
        }
        if (board_.now() >= deadline) {
            return Outcome::TimedOut;
        }
        // Comparing the step with the time left, rather than adding it first, keeps a huge step
        // from overflowing the sum.
        board_.run_until(step >= deadline - board_.now() ? deadline : board_.now() + step);
    }
    return Outcome::Done;
}

BoardHarness::Outcome BoardHarness::run_for(board::VirtualTime duration) {
    const Outcome outcome = run_until([] { return false; }, duration);
    // The condition never holds here, so running out of time is the success.
    return outcome == Outcome::TimedOut ? Outcome::Done : outcome;
}

BoardHarness::Outcome BoardHarness::expect(std::string_view text, board::VirtualTime timeout) {
    size_t found = std::string::npos;
    const Outcome outcome = run_until(
        [&] {
            const std::string pending = received_text().substr(cursor_);
            found = pending.find(text);
            return found != std::string::npos;
        },
        timeout);
    if (outcome == Outcome::Done) {
        // The match counts from the cursor: cursor 3, match at 2 and a text of 2 characters give
        // 7, skipping whatever came before the text.
        cursor_ += found + text.size();
    }
    return outcome;
}

BoardHarness::Outcome BoardHarness::next(uint8_t& value, board::VirtualTime timeout) {
    const Outcome outcome = run_until([&] { return received_.size() > cursor_; }, timeout);
    if (outcome == Outcome::Done) {
        value = received_[cursor_++].value;
    }
    return outcome;
}

} // namespace board
