/*
 * Moves characters the shifter has finished receiving into a bounded FIFO, from which data
 * register reads take them, and passes written bytes on to the shifter.
 */
#include "board/board_uart.h"

namespace board {

BoardUart::BoardUart(VirtualTime bit_time) : shifter_(bit_time) {}

void BoardUart::advance(VirtualTime now) {
    while (const std::optional<ReceivedCharacter> got = shifter_.next_received(now)) {
        take_arrival(*got);
    }
}

void BoardUart::take_arrival(const ReceivedCharacter& got) {
    if (rx_fifo_.size() >= FIFO_DEPTH) {
        // The new character is dropped, not a queued one; the next that fits carries the overrun
        // flag.
        ++overruns_;
        lost_before_next_ = true;
        return;
    }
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
    // An empty FIFO repeats the last word with its flags, or 0 before any character was read.
    return last_read_;
}

bool BoardUart::write_data(uint8_t value) {
    return shifter_.transmit(value, FIFO_DEPTH);
}

} // namespace board
