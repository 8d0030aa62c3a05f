// Tells when a simulated download can never end by itself. The download protocol waits without
// a time-out almost everywhere; on a real line the user would see nothing happen and stop the
// program. The simulation stops it instead, and says why, in four cases:
// - the line speeds differ: many characters in a row reached a receiver set to another speed
//   than their sender's, so neither end can read the other again;
// - nothing moves: no character on the line for a while, the board waiting (polling with nothing
//   due, halted, or stuck on a FLASH block that never gets ready) and the PC waiting too;
// - no progress: the two ends keep talking but no FLASH erase or program has finished for a
//   long time (a healthy download finishes one every few seconds, even at 9600 bit/s);
// - FLASH work without end: a block was erased a second time, or programmed more words than it
//   holds. A sound download erases each block once and programs each word once, so the board
//   goes round its erase or program loop on a wrong bound (a boot program or length damaged on
//   the line) and keeps finishing work, which the no-progress case cannot see.
#pragma once

#include "board/board.h"

#include <optional>
#include <string>

namespace cosim {

// FLASH work the board's parts have finished, every part counted.
struct FlashWork {
    uint64_t erases = 0;        // blocks
    uint64_t word_programs = 0; // 16-bit words
};
FlashWork flash_work_done(const board::Board& board);

class RunWatch {
public:
    struct Limits {
        unsigned mismatch_streak = 16;
        board::VirtualTime quiet = board::seconds(10);
        board::VirtualTime no_progress = board::seconds(120);
    };

    RunWatch() = default;
    explicit RunWatch(const Limits& limits) : limits_(limits) {}

    // A character ended on the line at `now`, in either direction, whether it arrived or not.
    void on_line_activity(board::VirtualTime now);
    // A character reached its receiver; the bit times of its sender and of the receiver.
    void on_reception(board::VirtualTime sender, board::VirtualTime receiver);

    // Looks at the board at `now` (the PC's time; `board_epoch` is when the board's clock
    // started). The reason to stop, or nullopt.
    std::optional<std::string> check(board::VirtualTime now, const board::Board& board,
                                     board::VirtualTime board_epoch);

private:
    bool board_busy(const board::Board& board);
    std::string why_board_waits(const board::Board& board) const;
    std::string mismatch_text() const;
    static std::optional<std::string> work_past_the_flash(const board::Board& board);

    Limits limits_;
    unsigned mismatches_ = 0;
    board::VirtualTime mismatch_sender_ = 0;
    board::VirtualTime mismatch_receiver_ = 0;
    board::VirtualTime quiet_since_ = 0;
    board::VirtualTime board_seen_ = 0;   // board time at the last check
    board::VirtualTime skipped_seen_ = 0; // its skipped time then
    uint64_t flash_done_ = 0; // FLASH erases and programs finished, at the last progress
    board::VirtualTime progress_at_ = 0;
};

} // namespace cosim
