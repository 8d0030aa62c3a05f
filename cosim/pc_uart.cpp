#include "cosim/pc_uart.h"

#include <algorithm>

namespace boardsim {

bool PcUart::deliver(const LineByte& byte) {
    if (byte.end < now_ || (!incoming_.empty() && byte.end < incoming_.back().end)) {
        return false;
    }
    incoming_.push_back(byte);
    return true;
}

void PcUart::advance(VirtualTime now) {
    for (;;) {
        const VirtualTime arrival = incoming_.empty() ? NEVER : incoming_.front().end;
        const VirtualTime departure = next_departure();
        if (std::min(arrival, departure) > now) {
            break;
        }
        // Same rule as the board's UART: at equal times the transmitter goes first.
        if (departure <= arrival) {
            finish_shifting();
        } else {
            take_arrival();
        }
    }
    now_ = std::max(now_, now);
}

VirtualTime PcUart::next_event() const {
    const VirtualTime arrival = incoming_.empty() ? NEVER : incoming_.front().end;
    return std::min(arrival, next_departure());
}

void PcUart::finish_shifting() {
    const Shifting done = *shifting_;
    shifting_.reset();
    if (!to_send_.empty()) {
        const uint8_t next = to_send_.front();
        to_send_.pop_front();
        shifting_ = Shifting{next, bit_time(), done.end, done.end + character_time(bit_time())};
    }
    if (sink_ != nullptr) {
        sink_->line_byte(LineByte{done.value, done.bit_time, done.end});
    }
}

void PcUart::take_arrival() {
    const LineByte byte = incoming_.front();
    incoming_.pop_front();
    const ReceivedCharacter got = receive_character(byte, bit_time());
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
        if (received_.front().framing_error) {
            lsr |= LSR_FE;
        }
    }
    if (overrun_) {
        lsr |= LSR_OE;
    }
    if (to_send_.empty()) {
        lsr |= LSR_THRE;
        if (!shifting_) {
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
        if (!shifting_) {
            shifting_ = Shifting{value, bit_time(), now_, now_ + character_time(bit_time())};
        } else if (to_send_.size() < depth()) {
            to_send_.push_back(value);
        }
        break;
    case UartRegister::DLL:
        set_divisor(static_cast<uint16_t>((divisor_ & 0xFF00) | value));
        break;
    case UartRegister::DLM:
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
    if (on != fifos_on_) {
        clear_received();
        to_send_.clear();
        fifos_on_ = on;
    }
    if (!on) {
        return; // the other bits are written only together with the enable bit
    }
    if ((value & FCR_CLEAR_RECEIVE) != 0) {
        clear_received();
    }
    if ((value & FCR_CLEAR_TRANSMIT) != 0) {
        to_send_.clear();
    }
}

void PcUart::set_divisor(uint16_t divisor) {
    divisor_ = divisor;
    const VirtualTime bit = bit_time();
    if (!shifting_ || shifting_->bit_time == bit) {
        return;
    }
    if (shifting_->start == now_) {
        // Not started yet: it goes out whole at the new speed.
        *shifting_ = Shifting{shifting_->value, bit, now_, now_ + character_time(bit)};
        return;
    }
    const CutCharacter cut = cut_character(shifting_->value, now_ - shifting_->start, shifting_->bit_time, bit);
    shifting_->value = cut.value;
    shifting_->end = shifting_->start + cut.duration;
}

} // namespace boardsim
