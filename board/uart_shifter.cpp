/*
 * Plays a serial line forward by taking whichever comes first, the end of an incoming character or
 * of the outgoing one. next_received hands back arrivals one at a time and moves now_ only once it
 * returns nothing, so it is called until then before transmit or set_bit_time, which count from
 * now_. Outgoing bytes pass from waiting_ through shifting_ to the sink.
 */
#include "board/uart_shifter.h"

#include <algorithm>

namespace board {

bool UartShifter::deliver(const LineByte& byte) {
    // Equal end times pass; the queue stays sorted, so its front is the earliest arrival.
    if (byte.end < now_ || (!incoming_.empty() && byte.end < incoming_.back().end)) {
        return false;
    }
    incoming_.push_back(byte);
    return true;
}

std::optional<ReceivedCharacter> UartShifter::next_received(VirtualTime now) {
    for (;;) {
        const VirtualTime arrival = incoming_.empty() ? NEVER : incoming_.front().end;
        const VirtualTime departure = next_departure();
        if (std::min(arrival, departure) > now) {
            break;
        }
        if (departure <= arrival) {
            finish_shifting();
        } else {
            const LineByte byte = incoming_.front();
            incoming_.pop_front();
            return receive_character(byte, bit_time_);
        }
    }
    now_ = std::max(now_, now);
    return std::nullopt;
}

VirtualTime UartShifter::next_event() const {
    const VirtualTime arrival = incoming_.empty() ? NEVER : incoming_.front().end;
    return std::min(arrival, next_departure());
}

bool UartShifter::transmit(uint8_t value, size_t room) {
    // An idle register takes the byte even when room is 0.
    if (!shifting_) {
        start_shifting(value, now_);
        return true;
    }
    if (waiting_.size() >= room) {
        return false;
    }
    waiting_.push_back(value);
    return true;
}

void UartShifter::set_bit_time(VirtualTime bit_time) {
    bit_time_ = bit_time;
    if (!shifting_ || shifting_->bit_time == bit_time) {
        return;
    }
    if (shifting_->start == now_) {
        // Not started yet: it goes out whole at the new speed.
        start_shifting(shifting_->value, now_);
        return;
    }
    // The character on the line is cut: what it has sent so far stays, the rest changes speed.
    const CutCharacter cut =
        cut_character(shifting_->value, now_ - shifting_->start, shifting_->bit_time, bit_time);
    shifting_->value = cut.value;
    shifting_->end = shifting_->start + cut.duration;
}

void UartShifter::start_shifting(uint8_t value, VirtualTime start) {
    shifting_ = Shifting{value, bit_time_, start, start + character_time(bit_time_)};
}

void UartShifter::finish_shifting() {
    const Shifting done = *shifting_;
    shifting_.reset();
    if (!waiting_.empty()) {
        // Starts at the old end, not at now_, so late evaluation leaves no gap: at 40,000 ticks a
        // bit, a byte ending at 400,000 is followed by one ending at 800,000.
        start_shifting(waiting_.front(), done.end);
        waiting_.pop_front();
    }
    // Called last, so a sink that looks back here finds the next byte already shifting.
    if (sink_ != nullptr) {
        sink_->line_byte(LineByte{done.value, done.bit_time, done.end});
    }
}

} // namespace board
