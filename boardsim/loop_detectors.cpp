#include "boardsim/loop_detectors.h"

#include <utility>

namespace boardsim {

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

bool StoreLoopDetector::on_store(const Store& store) {
    if (run_ == 0 || !last_ || !(*last_ == store)) {
        last_ = store;
        run_ = 0;
        previous_.reset();
    }
    ++run_;
    // Powers of two from FIRST_SNAPSHOT on: snapshots get rarer as a run grows.
    return run_ >= FIRST_SNAPSHOT && (run_ & (run_ - 1)) == 0;
}

bool StoreLoopDetector::on_snapshot(Snapshot snapshot) {
    const bool same = previous_ && *previous_ == snapshot;
    previous_ = std::move(snapshot);
    return same;
}

} // namespace boardsim
