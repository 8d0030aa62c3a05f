#include "board/loop_detectors.h"

#include <algorithm>

namespace board {

PollDetector::Poll PollDetector::on_read(const Read& read, uint64_t instructions, VirtualTime now) {
    const bool same = clean_ && last_ && *last_ == read;
    last_ = read;
    spacing_ = instructions - last_instructions_;
    last_instructions_ = instructions;
    round_ = now - last_time_;
    last_time_ = now;
    clean_ = true;
    if (!same || std::find(counting_.begin(), counting_.end(), site()) != counting_.end()) {
        pending_.reset();
        return Poll::No;
    }
    return Poll::Check;
}

bool PollDetector::check(MachineSnapshot state) {
    // Comparable with the state a round ago: the same loop, a round of the same length, and the
    // RAM in both when this round stored (without a store the RAM is as it was).
    const bool comparable = pending_ && pending_->site == site() &&
                            last_instructions_ - pending_->instructions == spacing_ &&
                            (!state.ram_hash || pending_->state.ram_hash);
    bool waits = false;
    if (comparable) {
        waits = state.ram_hash ? pending_->state == state
                               : pending_->state.registers == state.registers;
        if (!waits) {
            counting_.push_back(site());
            pending_.reset();
            return false;
        }
    }
    // The next round compares with this one.
    pending_ = Pending{site(), last_instructions_, std::move(state)};
    return waits;
}

} // namespace board
