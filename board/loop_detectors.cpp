#include "board/loop_detectors.h"

namespace boardsim {

bool PollDetector::on_read(const Read& read, uint64_t instructions, VirtualTime now) {
    const uint64_t spacing = instructions - last_instructions_;
    if (clean_ && last_ && *last_ == read) {
        repeats_ = spacing == spacing_ ? repeats_ + 1 : 1;
    } else {
        repeats_ = 0;
    }
    last_ = read;
    spacing_ = spacing;
    last_instructions_ = instructions;
    round_ = now - last_time_;
    last_time_ = now;
    clean_ = true;
    // Three reads with equal spacing: the same loop went round twice without a change.
    return repeats_ >= 2;
}

} // namespace boardsim
