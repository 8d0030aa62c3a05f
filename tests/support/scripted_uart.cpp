/*
 * Simulates a UART behind port reads and writes, on a clock that moves one tick per access. Bytes
 * written go through a transmit FIFO and a shift register onto the wire, each taking
 * ticks_per_byte_; bytes queued by send_to_host() become readable once their time has come. Each
 * access within the UART's ports is logged, and one outside them fails the test.
 */
#include "support/scripted_uart.h"

#include "serial/uart.h"

#include <gtest/gtest.h>

ScriptedUart::ScriptedUart(uint16_t base, uint64_t ticks_per_byte)
    : base_(base), ticks_per_byte_(ticks_per_byte) {}

void ScriptedUart::tick() {
    ++now_;
    advance_line();
}

void ScriptedUart::advance_line() {
    // Finishes the byte being shifted if its time is up, then loads the next. The loop runs again
    // after a load, so that a byte taking zero ticks also completes at once. A byte loaded at tick
    // 10 with 3 ticks per byte reaches the wire at tick 13.
    while (true) {
        if (shifting_ && now_ >= shift_done_at_) {
            shifting_ = false;
            // Stored before the callback, which therefore already finds the byte in wire_.
            wire_.push_back(shift_);
            if (on_wire_byte) {
                on_wire_byte(shift_);
            }
        }
        if (!shifting_ && !tx_fifo_.empty()) {
            shift_ = tx_fifo_.front();
            tx_fifo_.pop_front();
            shifting_ = true;
            shift_done_at_ = now_ + ticks_per_byte_;
            continue;
        }
        break;
    }
}

uint8_t ScriptedUart::line_status() const {
    uint8_t lsr = 0;
    // Looking at the front alone is enough, because rx_ is kept in order of arrival time.
    if (!rx_.empty() && rx_.front().ready_at <= now_) {
        lsr |= LSR_DR;
    }
    // THRE needs only an empty FIFO, while TEMT also needs an idle shift register. During the last
    // byte THRE is therefore set and TEMT is not.
    if (tx_fifo_.empty()) {
        lsr |= LSR_THRE;
        if (!shifting_) {
            lsr |= LSR_TEMT;
        }
    }
    return lsr;
}

void ScriptedUart::record(bool write, uint8_t offset, uint8_t value) {
    // A run of equal reads becomes one entry with a count, so a polling loop does not flood the
    // log. Writes each keep their own entry.
    if (!write && !accesses_.empty()) {
        Access& last = accesses_.back();
        if (!last.write && last.offset == offset && last.value == value) {
            ++last.repeat;
            return;
        }
    }
    accesses_.push_back({write, offset, value, 1});
}

uint8_t ScriptedUart::in(uint16_t port) {
    tick();
    if (port < base_ || port >= base_ + UART_REGISTER_COUNT) {
        ADD_FAILURE() << "read of port " << port << " outside the UART";
        return 0xFF;
    }
    const auto offset = static_cast<uint8_t>(port - base_);
    // Remains the answer for registers the switch does not handle.
    uint8_t value = 0xFF;
    // DLAB decides what an offset means: the same port gives the received byte or a divisor latch.
    switch (uart_register_at(offset, UartAccess::read, (lcr_ & LCR_DLAB) != 0)) {
        case UartRegister::RBR:
            if (!rx_.empty() && rx_.front().ready_at <= now_) {
                value = rx_.front().value;
                rx_.pop_front();
            } else {
                value = 0;
            }
            break;
        case UartRegister::DLL:
            value = dll_;
            break;
        case UartRegister::DLM:
            value = dlm_;
            break;
        case UartRegister::IER:
            value = ier_;
            break;
        case UartRegister::LCR:
            value = lcr_;
            break;
        case UartRegister::LSR:
            value = line_status();
            // Counts every status read, including those the log folds together.
            ++lsr_reads_;
            break;
        default:
            break;
    }
    record(false, offset, value);
    return value;
}

void ScriptedUart::out(uint16_t port, uint8_t value) {
    tick();
    if (port < base_ || port >= base_ + UART_REGISTER_COUNT) {
        ADD_FAILURE() << "write of port " << port << " outside the UART";
        return;
    }
    const auto offset = static_cast<uint8_t>(port - base_);
    record(true, offset, value);
    switch (uart_register_at(offset, UartAccess::write, (lcr_ & LCR_DLAB) != 0)) {
        case UartRegister::THR: {
            const size_t capacity = fifo_enabled_ ? 16 : 1;
            // A byte written to a full FIFO is lost, though the write is still logged. The shift
            // register holds one more byte beyond this capacity.
            if (tx_fifo_.size() < capacity) {
                // The divisor is stored with the byte, so a later divisor change does not alter
                // bytes already queued.
                tx_fifo_.push_back({value, divisor()});
            }
            advance_line(); // an idle shift register takes the byte at once
            break;
        }
        case UartRegister::DLL:
            dll_ = value;
            break;
        case UartRegister::DLM:
            dlm_ = value;
            break;
        case UartRegister::IER:
            ier_ = value;
            break;
        case UartRegister::FCR:
            fifo_enabled_ = (value & FCR_FIFO_ENABLE) != 0;
            // Clears what has arrived, not what is still on the line.
            if ((value & FCR_CLEAR_RECEIVE) != 0) {
                while (!rx_.empty() && rx_.front().ready_at <= now_) {
                    rx_.pop_front();
                }
            }
            if ((value & FCR_CLEAR_TRANSMIT) != 0) {
                // The byte already in the shift register still goes out.
                tx_fifo_.clear();
            }
            break;
        case UartRegister::LCR:
            lcr_ = value;
            break;
        default:
            break;
    }
}

void ScriptedUart::send_to_host(const std::vector<uint8_t>& bytes, uint64_t delay) {
    uint64_t at = now_ + delay;
    // Never starts before the last byte already queued, which keeps rx_ in time order. With an
    // empty queue at tick 100, a delay of 5 and 10 ticks per byte, three bytes arrive at 105, 115
    // and 125.
    if (!rx_.empty() && rx_.back().ready_at > at) {
        at = rx_.back().ready_at;
    }
    for (uint8_t b : bytes) {
        rx_.push_back({b, at});
        at += ticks_per_byte_;
    }
}

std::vector<ScriptedUart::Access> ScriptedUart::writes() const {
    std::vector<Access> result;
    for (const Access& a : accesses_) {
        if (a.write) {
            result.push_back(a);
        }
    }
    return result;
}

std::vector<uint8_t> ScriptedUart::wire_values() const {
    std::vector<uint8_t> result;
    result.reserve(wire_.size());
    for (const WireByte& w : wire_) {
        result.push_back(w.value);
    }
    return result;
}
