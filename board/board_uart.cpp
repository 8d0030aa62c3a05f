#include "board/board_uart.h"

#include <algorithm>

namespace boardsim {

BoardUart::BoardUart(VirtualTime bit_time) : bit_time_(bit_time) {}

bool BoardUart::deliver(const LineByte& byte) {
    if (byte.end < now_ || (!incoming_.empty() && byte.end < incoming_.back().end)) {
        return false;
    }
    incoming_.push_back(byte);
    return true;
}

void BoardUart::advance(VirtualTime now) {
    for (;;) {
        const VirtualTime arrival = incoming_.empty() ? NEVER : incoming_.front().end;
        const VirtualTime departure = shifting_ ? shifting_->end : NEVER;
        if (std::min(arrival, departure) > now) {
            break;
        }
        // A character leaving and one arriving at the same instant: the transmitter goes first,
        // so the order of events does not depend on which end was evaluated last.
        if (departure <= arrival) {
            finish_shifting();
        } else {
            take_arrival();
        }
    }
    now_ = std::max(now_, now);
}

VirtualTime BoardUart::next_event() const {
    const VirtualTime arrival = incoming_.empty() ? NEVER : incoming_.front().end;
    const VirtualTime departure = shifting_ ? shifting_->end : NEVER;
    return std::min(arrival, departure);
}

void BoardUart::finish_shifting() {
    const Shifting done = *shifting_;
    shifting_.reset();
    if (!tx_fifo_.empty()) {
        const uint8_t next = tx_fifo_.front();
        tx_fifo_.pop_front();
        shifting_ = Shifting{next, bit_time_, done.end, done.end + character_time(bit_time_)};
    }
    if (sink_ != nullptr) {
        sink_->line_byte(LineByte{done.value, done.bit_time, done.end});
    }
}

void BoardUart::take_arrival() {
    const LineByte byte = incoming_.front();
    incoming_.pop_front();
    if (rx_fifo_.size() >= FIFO_DEPTH) {
        ++overruns_;
        lost_before_next_ = true;
        return;
    }
    const ReceivedCharacter got = receive_character(byte, bit_time_);
    uint32_t flags = got.framing_error ? DATA_FRAMING_ERROR : 0;
    if (lost_before_next_) {
        flags |= DATA_OVERRUN;
        lost_before_next_ = false;
    }
    rx_fifo_.push_back(Received{got.value, flags});
}

uint32_t BoardUart::read_data() {
    if (!rx_fifo_.empty()) {
        const Received r = rx_fifo_.front();
        rx_fifo_.pop_front();
        last_read_ = r.value | r.flags;
    }
    return last_read_;
}

bool BoardUart::write_data(uint8_t value) {
    if (!shifting_) {
        shifting_ = Shifting{value, bit_time_, now_, now_ + character_time(bit_time_)};
        return true;
    }
    if (tx_full()) {
        return false;
    }
    tx_fifo_.push_back(value);
    return true;
}

void BoardUart::set_bit_time(VirtualTime bit_time) {
    if (shifting_ && bit_time != shifting_->bit_time && shifting_->start == now_) {
        // Not started yet: it goes out whole at the new speed.
        *shifting_ = Shifting{shifting_->value, bit_time, now_, now_ + character_time(bit_time)};
    } else if (shifting_ && bit_time != shifting_->bit_time) {
        // The character on the line is cut: what it has sent so far stays, the rest changes speed.
        const CutCharacter cut = cut_character(shifting_->value, now_ - shifting_->start, shifting_->bit_time, bit_time);
        shifting_->value = cut.value;
        shifting_->end = shifting_->start + cut.duration;
    }
    bit_time_ = bit_time;
}

} // namespace boardsim
