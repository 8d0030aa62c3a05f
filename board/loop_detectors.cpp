#include "board/loop_detectors.h"

namespace board {

bool PollDetector::on_read(const Read& read, uint64_t instructions) {
    const uint64_t spacing = instructions - last_instructions_;
    if (clean_ && last_ && *last_ == read) {
        repeats_ = spacing == spacing_ ? repeats_ + 1 : 1;
    } else {
        repeats_ = 0;
    }
    last_ = read;
    spacing_ = spacing;
    last_instructions_ = instructions;
    clean_ = true;
    // Three reads with equal spacing: the same loop went round twice without a change.
    return repeats_ >= 2;
}

} // namespace board
