/*
 * Turns register accesses into operations on a queue of received characters and on the shifter
 * that times both directions. advance() moves the characters whose reception is complete into the
 * queue; reads and writes then act on what is there, so an access without a preceding advance()
 * sees old state. Line status is worked out afresh from the queue, the shifter and the overrun
 * flag. DLAB in the stored line control value and the access direction together select the
 * register behind an offset.
 */
#include "cosim/pc_uart.h"

namespace cosim {

void PcUart::advance(board::VirtualTime now) {
    while (const std::optional<board::ReceivedCharacter> got = shifter_.next_received(now)) {
        take_arrival(*got);
    }
}

void PcUart::take_arrival(const board::ReceivedCharacter& got) {
    // The room check comes before the push, so the queue never holds more than depth() characters.
    // With the FIFOs off depth() is 1: a second arrival removes the unread one and takes its
    // place.
    if (received_.size() >= depth()) {
        overrun_ = true;
        ++overruns_;
        if (fifos_on_) {
            return; // the FIFO keeps what it has; the new character is lost
        }
        pop_received(); // the holding register is overwritten
    }
    push_received(Received{got.value, got.framing_error});
}

void PcUart::push_received(const Received& r) {
    received_.push_back(r);
    framing_errors_ += r.framing_error ? 1 : 0;
}

// Needs a non-empty queue. The error count is adjusted while the front character still exists;
// changing received_ without these helpers would leave the FIFO error bit wrong.
void PcUart::pop_received() {
    framing_errors_ -= received_.front().framing_error ? 1 : 0;
    received_.pop_front();
}

void PcUart::clear_received() {
    received_.clear();
    framing_errors_ = 0;
}

uint8_t PcUart::line_status() const {
    uint8_t lsr = 0;
    if (!received_.empty()) {
        lsr |= LSR_DR;
        // FE describes only the character that the next RBR read returns, while the FIFO error bit
        // below covers the whole queue.
        if (received_.front().framing_error) {
            lsr |= LSR_FE;
        }
    }
    if (overrun_) {
        lsr |= LSR_OE;
    }
    if (shifter_.waiting() == 0) {
        lsr |= LSR_THRE;
        if (!shifter_.shifting()) {
            lsr |= LSR_TEMT;
        }
    }
    if (fifos_on_ && framing_errors_ != 0) {
        lsr |= LSR_FIFO_ERROR;
    }
    return lsr;
}

uint8_t PcUart::read_receiver() {
    if (!received_.empty()) {
        last_read_ = received_.front().value;
        pop_received();
    }
    return last_read_;
}

uint8_t PcUart::read(uint8_t offset) {
    switch (uart_register_at(offset, UartAccess::read, (lcr_ & LCR_DLAB) != 0)) {
        case UartRegister::RBR:
            return read_receiver();
        case UartRegister::DLL:
            return static_cast<uint8_t>(divisor_);
        case UartRegister::DLM:
            return static_cast<uint8_t>(divisor_ >> 8);
        case UartRegister::IER:
            return ier_;
        case UartRegister::IIR:
            return static_cast<uint8_t>(IIR_NONE_PENDING | (fifos_on_ ? IIR_FIFOS_ON : 0));
        case UartRegister::LCR:
            return lcr_;
        case UartRegister::MCR:
            return mcr_;
        case UartRegister::LSR: {
            const uint8_t lsr = line_status();
            overrun_ = false;
            return lsr;
        }
        case UartRegister::MSR:
            return 0;
        default:
            return scr_;
    }
}

void PcUart::write(uint8_t offset, uint8_t value) {
    switch (uart_register_at(offset, UartAccess::write, (lcr_ & LCR_DLAB) != 0)) {
        case UartRegister::THR:
            // A byte written to a full holding register or FIFO is lost.
            shifter_.transmit(value, depth());
            break;
        case UartRegister::DLL:
            set_divisor(static_cast<uint16_t>((divisor_ & 0xFF00) | value));
            break;
        case UartRegister::DLM:
            // Each half of the divisor takes effect at once. Going from 0x000C to 0x0180 high byte
            // first, the line runs at 0x010C in between.
            set_divisor(static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8)));
            break;
        case UartRegister::IER:
            ier_ = value;
            break;
        case UartRegister::FCR:
            write_fifo_control(value);
            break;
        case UartRegister::LCR:
            lcr_ = value;
            break;
        case UartRegister::MCR:
            mcr_ = value;
            break;
        case UartRegister::SCR:
            scr_ = value;
            break;
        default: // LSR and MSR take no writes
            break;
    }
}

void PcUart::write_fifo_control(uint8_t value) {
    const bool on = (value & FCR_FIFO_ENABLE) != 0;
    // Only a change of the enable bit empties the queues here; writing the same enable value again
    // keeps waiting data unless the clear bits ask otherwise.
    if (on != fifos_on_) {
        clear_received();
        shifter_.clear_waiting();
        fifos_on_ = on;
    }
    if (!on) {
        return; // the other bits are written only together with the enable bit
    }
    if ((value & FCR_CLEAR_RECEIVE) != 0) {
        clear_received();
    }
    if ((value & FCR_CLEAR_TRANSMIT) != 0) {
        shifter_.clear_waiting();
    }
}

void PcUart::set_divisor(uint16_t divisor) {
    divisor_ = divisor;
    shifter_.set_bit_time(pc_bit_time(divisor));
}

} // namespace cosim
