// The board's lamps as rows of text, one a change, stamped with the board's virtual time:
//
//     0.250000 s  [*..*....] 0x09
//
// lamp 0 leftmost, '*' lit, then the lamps as a byte (lamp k in bit k). A program that blinks
// faster than a person can see would fill a screen a second: at most ROWS_PER_SECOND rows are
// shown in each whole simulated second, and the changes beyond them are folded into one line
// "... N changes" that comes, followed by the row the lamps were left at, when the next row is
// due or the display ends.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <cstdio>

namespace cosim {

// A text stream that several views share: each view's lines start on a line of their own.
struct TextStream {
    std::FILE* file = nullptr;
    bool mid_line = false; // the last character written was not a newline
};

class LampDisplay final : public board::LampSink {
public:
    static constexpr unsigned ROWS_PER_SECOND = 4;

    explicit LampDisplay(TextStream& out) : out_(out) {}

    void lamps_changed(uint8_t lamps, board::VirtualTime at) override;
    // The display ends: the folded changes still owed are told.
    void finish();

    uint64_t changes() const { return changes_; }

private:
    void row(uint8_t lamps, board::VirtualTime at);
    void tell_folded();

    TextStream& out_;
    uint64_t second_ = 0;         // the simulated second of the rows counted in rows_in_second_
    unsigned rows_in_second_ = 0; // rows shown in that second
    uint64_t folded_ = 0;         // changes not shown since the last row
    uint8_t folded_lamps_ = 0;    // the lamps after the last of them, and when
    board::VirtualTime folded_at_ = 0;
    uint64_t changes_ = 0;
};

} // namespace cosim
