#include "board/loop_detectors.h"

namespace board {

PollDetector::Poll PollDetector::on_read(const Read& read, uint64_t instructions, VirtualTime now) {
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
    if (repeats_ == 0) {
        return Poll::No;
    }
    // A loop known to wait is known again by one round of its length; any other takes three
    // reads with equal spacing: the same loop went round twice without a change.
    const Site site{read.block, read.address, read.size};
    for (const Seen& seen : seen_) {
        if (seen.site == site) {
            return seen.waits && (repeats_ >= 2 || spacing == seen.spacing) ? Poll::Skip : Poll::No;
        }
    }
    return repeats_ >= 2 ? Poll::Check : Poll::No;
}

bool PollDetector::check(MachineSnapshot state) {
    const Site site{last_->block, last_->address, last_->size};
    if (pending_ && pending_->site == site &&
        last_instructions_ - pending_->instructions == spacing_) {
        const bool waits = pending_->state == state;
        seen_.push_back(Seen{site, spacing_, waits});
        pending_.reset();
        return waits;
    }
    // The state one round from now tells.
    pending_ = Pending{site, last_instructions_, std::move(state)};
    return false;
}

} // namespace board
