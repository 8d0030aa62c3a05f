/*
 * Writes lamp changes as rows and limits them by simulated second. Changes past the limit only
 * update the folded count and the latest state. A change in another second, or finish(), tells
 * what is owed, so finish() must follow the last change.
 */
#include "cosim/lamp_display.h"

namespace cosim {

void LampDisplay::row(uint8_t lamps, board::VirtualTime at) {
    char pattern[board::LAMP_COUNT + 1] = {};
    for (unsigned k = 0; k < board::LAMP_COUNT; ++k) {
        pattern[k] = (lamps >> k) & 1 ? '*' : '.';
    }
    std::fprintf(out_.file, "%s%.6f s  [%s] 0x%02X\n", out_.mid_line ? "\n" : "",
                 board::to_seconds(at), pattern, lamps);
    out_.mid_line = false;
}

void LampDisplay::tell_folded() {
    if (folded_ == 0) {
        return;
    }
    // One folded change is shown by its row alone.
    if (folded_ > 1) {
        std::fprintf(out_.file, "%s... %llu changes\n", out_.mid_line ? "\n" : "",
                     static_cast<unsigned long long>(folded_));
        out_.mid_line = false;
    }
    folded_ = 0;
    row(folded_lamps_, folded_at_);
}

void LampDisplay::lamps_changed(uint8_t lamps, board::VirtualTime at) {
    ++changes_;
    const uint64_t second = at / board::seconds(1);
    // With six changes in one second, four get rows; the next second's first change prints "... 2
    // changes", the sixth's row, then its own, and only its own counts towards the new limit.
    if (second != second_) {
        tell_folded();
        second_ = second;
        rows_in_second_ = 0;
    }
    if (rows_in_second_ < ROWS_PER_SECOND) {
        ++rows_in_second_;
        row(lamps, at);
        return;
    }
    ++folded_;
    folded_lamps_ = lamps;
    folded_at_ = at;
}

void LampDisplay::finish() {
    tell_folded();
    std::fflush(out_.file);
}

} // namespace cosim
