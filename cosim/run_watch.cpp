/*
 * Judges whether a simulated run is stuck, from what the line reports and from successive looks at
 * the board. The two on_ methods record the latest activity and the current run of speed
 * mismatches as characters move. check() combines these with the board's clock, skipped time and
 * FLASH counters, and returns the first reason that holds: mismatch, silence, excess FLASH work,
 * then lack of progress. It also updates the stored readings, so each call measures from an
 * earlier one.
 */
#include "cosim/run_watch.h"

#include <algorithm>
#include <cstdio>

namespace cosim {
namespace {

// A board that spent at least this share of its time skipping ahead was waiting, not working.
constexpr double WAITING_SHARE = 0.99;

std::string speed_text(board::VirtualTime bit_time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f bit/s", board::baud_of(bit_time));
    return text;
}

std::string seconds_text(board::VirtualTime t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", board::to_seconds(t));
    return text;
}

// A part that is busy and will never be ready again.
bool flash_never_ready(const board::Board& board) {
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        for (const board::FlashPart& part : board.flash_bank(bank).parts()) {
            // Busy alone is not enough: a part in the middle of an ordinary operation has an event
            // due that will end it.
            if (part.busy(board.now()) && part.next_event(board.now()) == board::NEVER) {
                return true;
            }
        }
    }
    return false;
}

bool flash_working(const board::Board& board) {
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        if (board.flash_bank(bank).next_event(board.now()) != board::NEVER) {
            return true;
        }
    }
    return false;
}

} // namespace

FlashWork flash_work_done(const board::Board& board) {
    FlashWork work;
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        for (const board::FlashPart& part : board.flash_bank(bank).parts()) {
            for (const board::FlashPart::Block& block : part.blocks()) {
                work.erases += block.erases;
                work.word_programs += block.programs;
            }
        }
    }
    return work;
}

void RunWatch::on_line_activity(board::VirtualTime now) {
    // Times may come out of order, since one end can run ahead of the other; the later one is kept
    // so that an earlier ending cannot lengthen the silence.
    quiet_since_ = std::max(quiet_since_, now);
}

void RunWatch::on_reception(board::VirtualTime sender, board::VirtualTime receiver) {
    // The comparison is exact, and one character received at its sender's speed, in either
    // direction, ends the streak.
    if (sender == receiver) {
        mismatches_ = 0;
        return;
    }
    ++mismatches_;
    mismatch_sender_ = sender;
    mismatch_receiver_ = receiver;
}

bool RunWatch::board_busy(const board::Board& board) {
    // Measures only the stretch since the previous call, so a long wait earlier in the run does
    // not hide work done now. The readings are stored before the halt test, which keeps the next
    // stretch correct whatever is returned.
    const board::VirtualTime ran = board.now() - board_seen_;
    const board::VirtualTime skipped = board.skipped_time() - skipped_seen_;
    board_seen_ = board.now();
    skipped_seen_ = board.skipped_time();
    if (board.halted() || board.fault()) {
        return false;
    }
    // With 1,000 units run, 995 skipped counts as waiting and 980 as busy, the limit being 990. If
    // the board's clock has not moved, 0 < 0 is false and only pending FLASH work makes it busy.
    return flash_working(board) ||
           static_cast<double>(skipped) < WAITING_SHARE * static_cast<double>(ran);
}

std::string RunWatch::mismatch_text() const {
    const std::string count = mismatches_ == 1
                                  ? "the last character"
                                  : "the last " + std::to_string(mismatches_) + " characters";
    return count + " reached a receiver at another speed (sent at " + speed_text(mismatch_sender_) +
           ", received at " + speed_text(mismatch_receiver_) +
           "): the line speeds of the PC and the board differ";
}

std::optional<std::string> RunWatch::work_past_the_flash(const board::Board& board) {
    for (unsigned bank = 0; bank < FLASH_BANKS; ++bank) {
        for (const board::FlashPart& part : board.flash_bank(bank).parts()) {
            for (const board::FlashPart::Block& block : part.blocks()) {
                // Worded only for the block found: this runs whenever the FLASH made progress.
                const auto where = [bank] {
                    return "a FLASH block of bank " + std::to_string(bank);
                };
                if (block.erases > 1) {
                    return where() + " was erased " + std::to_string(block.erases) +
                           " times: a sound download erases each block once";
                }
                // Totals are compared, not individual words: a block of 1,024 words is reported
                // once its count reaches 1,025, whichever words were repeated.
                if (block.programs > block.words) {
                    return where() + " took " + std::to_string(block.programs) +
                           " word programs for its " + std::to_string(block.words) +
                           " words: a sound download programs each word once";
                }
            }
        }
    }
    return std::nullopt;
}

std::string RunWatch::why_board_waits(const board::Board& board) const {
    // Halting is tested first, so a halted board with a stuck block is reported as halted.
    if (board.halted()) {
        return "the board has halted";
    }
    if (flash_never_ready(board)) {
        return "the board waits for a FLASH block that never gets ready";
    }
    return "the board waits for the PC";
}

std::optional<std::string> RunWatch::check(board::VirtualTime now, const board::Board& board,
                                           board::VirtualTime board_epoch) {
    if (mismatches_ >= limits_.mismatch_streak) {
        return mismatch_text();
    }
    // Before it powers up the board cannot be waiting for anything.
    if (board_busy(board) || now < board_epoch) {
        // Busy time counts as activity, so a long erase without any characters does not look like
        // silence. board_busy() is evaluated first in the condition, so its readings move on
        // before power-up too.
        quiet_since_ = std::max(quiet_since_, now);
    }
    // The board runs ahead of the PC, so a character may end after `now`.
    if (now > quiet_since_ && now - quiet_since_ >= limits_.quiet) {
        // The condition compares before it subtracts, because the last activity may lie after
        // `now`. With the default limit, activity last seen at 5 s gives this reason from 15 s on.
        std::string reason = "nothing has moved on the line for " +
                             seconds_text(now - quiet_since_) + ": " + why_board_waits(board) +
                             " and the PC waits for the board";
        // A speed mismatch often ends this way: the few characters sent after it are lost.
        return mismatches_ == 0 ? reason : reason + "; " + mismatch_text();
    }
    const FlashWork work = flash_work_done(board);
    const uint64_t done = work.erases + work.word_programs;
    if (done != flash_done_ || now < board_epoch) {
        // Until the board's epoch this runs at every check that gets here, so the no-progress time
        // starts at power-up and not at zero.
        flash_done_ = done;
        progress_at_ = now;
        if (auto reason = work_past_the_flash(board)) {
            return reason;
        }
    }
    // Progress found in this same call has just set the difference to 0. By default, work last
    // seen to advance at 30 s stops the run at 150 s.
    if (now - progress_at_ >= limits_.no_progress) {
        return "no FLASH erase or program has finished for " + seconds_text(now - progress_at_) +
               " while the PC and the board kept talking: the exchange goes round in circles";
    }
    return std::nullopt;
}

} // namespace cosim
