/*
 * Turns register accesses into log lines by holding back what may still be folded: LSR reads
 * gather in run_, sent bytes in sent_. An access other than an LSR read ends the run, and line()
 * writes out the gathered bytes before its own text, which keeps the log in order. A shadow of
 * LCR, kept from the writes seen, tells whether offsets 0 and 1 mean data and interrupts or the
 * divisor latch. The errno of the first failed write waits in error_ until close() returns it.
 */
#include "serial/tracing_port_io.h"

#include "base/text_format.h"
#include "serial/line_control.h"
#include "serial/uart.h"

#include <cerrno>

namespace {

constexpr size_t BYTES_PER_LINE = 16;
constexpr uint8_t TRANSMITTER_IDLE = LSR_THRE | LSR_TEMT;

std::string line_status_bits(uint8_t lsr) {
    struct Bit {
        uint8_t mask;
        const char* name;
    };
    static const Bit bits[] = {
        {LSR_DR, "DR"}, {LSR_OE, "OE"},     {LSR_PE, "PE"},     {LSR_FE, "FE"},
        {LSR_BI, "BI"}, {LSR_THRE, "THRE"}, {LSR_TEMT, "TEMT"}, {LSR_FIFO_ERROR, "FIFOERR"}};
    std::string text;
    for (const Bit& bit : bits) {
        if ((lsr & bit.mask) != 0) {
            text += (text.empty() ? "" : " ") + std::string(bit.name);
        }
    }
    return text.empty() ? "none" : text;
}

std::string fifo_control(uint8_t fcr) {
    if ((fcr & FCR_FIFO_ENABLE) == 0) {
        return "FIFOs off";
    }
    static const int triggers[4] = {1, 4, 8, 14};
    std::string text = "FIFOs on";
    if ((fcr & FCR_CLEAR_RECEIVE) != 0) {
        text += ", receive FIFO cleared";
    }
    if ((fcr & FCR_CLEAR_TRANSMIT) != 0) {
        text += ", transmit FIFO cleared";
    }
    // Shifting a byte right by 6 leaves 0 to 3, so the index stays inside the table: C7 gives 3,
    // trigger 14.
    return text + ", trigger " + std::to_string(triggers[fcr >> FCR_TRIGGER_SHIFT]);
}

std::string seconds(std::chrono::nanoseconds t) {
    return printf_string("%.6f", std::chrono::duration<double>(t).count());
}

// Anything but printable ASCII becomes a dot, so that a control byte such as 0A cannot break up
// the log line.
char shown(uint8_t c) {
    return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
}

} // namespace

// start_ reads clock_ while the members are initialised, so clock_ must stay declared before it.
TracingPortIo::TracingPortIo(PortIo& inner, uint16_t base, TraceLog log, const Clock& clock)
    : inner_(inner), base_(base), log_(std::move(log)), clock_(clock), start_(clock_.now()) {
    if (std::fprintf(log_.get(), "# UART at port 0x%X; times in seconds from the start\n", base_) <
        0) {
        error_ = errno;
    }
}

TracingPortIo::~TracingPortIo() {
    close();
}

uint8_t TracingPortIo::in(uint16_t port) {
    // Taken before the access, so the stamp tells when the access began, not when it returned.
    const std::chrono::nanoseconds at = now();
    const uint8_t value = inner_.in(port);
    // A port below the base wraps round to a large offset, so the one test against
    // UART_REGISTER_COUNT covers both sides: base 03F8 and port 03F0 give FFF8.
    const auto offset = static_cast<uint16_t>(port - base_);
    if (offset == UART_LSR) {
        if (run_.count++ == 0) {
            run_.start = at;
        }
        run_.last = value;
        if ((value & TRANSMITTER_IDLE) == TRANSMITTER_IDLE) {
            ++run_.idle_reads;
        }
        return value;
    }
    if (offset == UART_RBR && (lcr_ & LCR_DLAB) == 0) {
        log_received(at, value);
        return value;
    }
    end_poll_run(at, false);
    if (offset >= UART_REGISTER_COUNT) {
        line(at, printf_string("port %04X -> %02X", port, value));
    } else {
        log_read(at, static_cast<uint8_t>(offset), value);
    }
    return value;
}

uint64_t TracingPortIo::pass_unchanged_reads(uint16_t port, uint64_t at_most) {
    // Passed reads repeat the last value of a run, so there must be a run to add them to.
    // Returning 0 tells the caller that none passed and that it has to read for itself.
    if (port != base_ + UART_LSR || run_.count == 0) {
        return 0;
    }
    const uint64_t passed = inner_.pass_unchanged_reads(port, at_most);
    run_.count += passed;
    // With a last value of 60, 1000 passed reads raise idle_reads by 1000 too; without this,
    // end_poll_run() could take a long idle wait for the short one before a byte.
    if ((run_.last & TRANSMITTER_IDLE) == TRANSMITTER_IDLE) {
        run_.idle_reads += passed;
    }
    return passed;
}

void TracingPortIo::out(uint16_t port, uint8_t value) {
    const std::chrono::nanoseconds at = now();
    const auto offset = static_cast<uint16_t>(port - base_);
    if (offset == UART_THR && (lcr_ & LCR_DLAB) == 0) {
        end_poll_run(at, true);
        log_sent(at, value);
    } else {
        end_poll_run(at, false);
        if (offset >= UART_REGISTER_COUNT) {
            line(at, printf_string("port %04X <- %02X", port, value));
        } else {
            log_write(at, static_cast<uint8_t>(offset), value);
        }
    }
    inner_.out(port, value);
}

void TracingPortIo::note(const std::string& text) {
    const std::chrono::nanoseconds at = now();
    end_poll_run(at, false);
    line(at, text);
}

// May be called again, as the destructor does after an explicit close: with the log gone it only
// returns the stored error.
int TracingPortIo::close() {
    if (!log_) {
        return error_;
    }
    end_poll_run(now(), false);
    // Needed when no run was pending or when its line was not written, since line() has then not
    // flushed the bytes.
    flush_sent();
    // release() empties log_ first, so the file is closed once even if fclose fails. fclose writes
    // out what is still buffered and may be the first to meet an error.
    if (std::fclose(log_.release()) != 0 && error_ == 0) {
        error_ = errno;
    }
    return error_;
}

void TracingPortIo::end_poll_run(std::chrono::nanoseconds at, bool folds_into_send) {
    if (run_.count == 0) {
        return;
    }
    const PollRun run = run_;
    run_ = PollRun{};
    // LSR values 00, 00, 60 and then a send make one idle read, and the run is dropped; 60, 60, 60
    // and then a send make three, so the host was waiting for something else and the run is
    // logged.
    if (folds_into_send && run.idle_reads <= 1) {
        return; // the wait for the transmitter before a byte
    }
    line(run.start, printf_string("LSR read %llu time%s in %s s, last %02X: %s",
                                  static_cast<unsigned long long>(run.count),
                                  run.count == 1 ? "" : "s", seconds(at - run.start).c_str(),
                                  run.last, line_status_bits(run.last).c_str()));
}

void TracingPortIo::log_received(std::chrono::nanoseconds at, uint8_t value) {
    std::string text = printf_string("in  %02X '%c'", value, shown(value));
    // A single LSR read before the byte is the ordinary poll and is not mentioned. The run is
    // dropped below in either case, since this line accounts for it.
    if (run_.count > 1) {
        text += printf_string("  after %llu LSR reads in %s s",
                              static_cast<unsigned long long>(run_.count),
                              seconds(at - run_.start).c_str());
    }
    run_ = PollRun{};
    line(at, text);
}

void TracingPortIo::log_sent(std::chrono::nanoseconds at, uint8_t value) {
    if (sent_.empty()) {
        sent_at_ = at;
    }
    sent_.push_back(value);
    if (sent_.size() == BYTES_PER_LINE) {
        flush_sent();
    }
}

void TracingPortIo::flush_sent() {
    if (sent_.empty()) {
        return;
    }
    std::string hex;
    std::string chars;
    for (uint8_t b : sent_) {
        hex += printf_string("%02X ", b);
        chars += shown(b);
    }
    // Pads the hex part to 48 columns so that the characters line up: three bytes fill 9 and get
    // 39 spaces.
    hex.resize(BYTES_PER_LINE * 3, ' ');
    const std::chrono::nanoseconds at = sent_at_;
    // Must be emptied before line() is called, because line() calls flush_sent() again; with the
    // bytes still there the two would call each other without end.
    sent_.clear();
    line(at, "out " + hex + " \"" + chars + "\"");
}

void TracingPortIo::log_read(std::chrono::nanoseconds at, uint8_t offset, uint8_t value) {
    const bool dlab = (lcr_ & LCR_DLAB) != 0;
    const char* name = uart_register_name(uart_register_at(offset, UartAccess::read, dlab));
    std::string text = printf_string("%s -> %02X", name, value);
    if (offset == UART_LCR) {
        text += "  " + line_format_name(line_format_from_lcr(value));
    }
    line(at, text);
}

void TracingPortIo::log_write(std::chrono::nanoseconds at, uint8_t offset, uint8_t value) {
    // The latch state before this write, which selects the register being written and, for LCR,
    // shows whether the latch is now being closed.
    const bool dlab = (lcr_ & LCR_DLAB) != 0;
    const UartRegister reg = uart_register_at(offset, UartAccess::write, dlab);
    std::string text = printf_string("%s <- %02X", uart_register_name(reg), value);
    if (reg == UartRegister::DLL) {
        dll_ = value;
    } else if (reg == UartRegister::DLM) {
        dlm_ = value;
    } else if (reg == UartRegister::IER) {
        text += value == 0 ? "  interrupts off" : "  interrupts on";
    } else if (reg == UartRegister::FCR) {
        text += "  " + fifo_control(value);
    } else if (reg == UartRegister::LCR) {
        text += "  " + line_format_name(line_format_from_lcr(value));
        if ((value & LCR_BREAK) != 0) {
            text += ", break";
        }
        if ((value & LCR_DLAB) != 0) {
            text += ", divisor latch open";
        } else if (dlab) {
            // The divisor is told only as the latch closes, when both bytes have had their chance
            // to be written: DLL 80 and DLM 01 give 384. Zero is kept away from
            // baud_for_divisor().
            const auto divisor = static_cast<uint16_t>(dll_ | dlm_ << 8);
            text += divisor == 0 ? std::string(", divisor 0: no speed")
                                 : printf_string(", divisor %u: %d baud", divisor,
                                                 baud_for_divisor(divisor));
        }
        // Decides how later accesses at offsets 0 and 1 are logged; a read of LCR leaves it alone.
        lcr_ = value;
    }
    line(at, text);
}

void TracingPortIo::line(std::chrono::nanoseconds at, const std::string& text) {
    if (!log_) {
        return;
    }
    flush_sent();
    if (std::fprintf(log_.get(), "%12s  %s\n", seconds(at).c_str(), text.c_str()) < 0 &&
        error_ == 0) {
        error_ = errno;
    }
}
