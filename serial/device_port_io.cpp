#include "serial/device_port_io.h"

#include "serial/line_control.h"
#include "serial/uart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// Bytes collected from THR writes before they go to the OS in one write (a block and its sum
// fit). The host never sees the batch full: it is sent as soon as it fills.
constexpr size_t SEND_BATCH = 1024;
// A status read over the ISA bus takes about a microsecond; a poll of this model never takes
// less while the host waits for a byte.
constexpr auto LSR_READ_TIME = 1us;
// While the host waits for a byte, the OS is asked for input in waits that end at once when a
// byte arrives. The first wait of a run is short, since two status reads in a row need not mean
// a long wait (a drain that found nothing, then a send); each further wait is twice as long, up
// to the longest slice.
constexpr std::chrono::nanoseconds FIRST_INPUT_WAIT = 20us;
constexpr std::chrono::nanoseconds LONGEST_INPUT_WAIT = 10ms;
// A single status read between other accesses asks the OS for input when the host has been
// away from the UART this long since its previous access (as in the probe, which looks once
// after a pause), and otherwise at most once per the slow interval (as while it sends, when a
// look per byte would cost a system call per byte).
constexpr auto HOST_AWAY = 100us;
constexpr auto SLOW_INPUT_LOOK_INTERVAL = 10ms;
// Until the host sets a speed, bytes are taken to last as long as at 9600 baud with 8N1.
constexpr auto ASSUMED_BYTE_TIME = std::chrono::nanoseconds(10 * 1'000'000'000LL / 9600);

constexpr uint8_t NOT_MODELLED = 0xFF;

std::chrono::nanoseconds byte_time(const LineFormat& format, int baud) {
    const int bits =
        1 + format.data_bits + (format.parity == Parity::none ? 0 : 1) + format.stop_bits;
    return std::chrono::nanoseconds(bits * 1'000'000'000LL / baud);
}

} // namespace

Result<std::unique_ptr<DevicePortIo>> DevicePortIo::open(const std::string& path, uint16_t base,
                                                         DeviceFaultHandler on_fault,
                                                         Clock& clock) {
    Result<std::unique_ptr<SerialDevice>> device = SerialDevice::open(path);
    if (!device) {
        return Failure{device.reason()};
    }
    return std::unique_ptr<DevicePortIo>(
        new DevicePortIo(std::move(*device), base, std::move(on_fault), clock));
}

DevicePortIo::DevicePortIo(std::unique_ptr<SerialDevice> device, uint16_t base,
                           DeviceFaultHandler on_fault, Clock& clock)
    : device_(std::move(device)), base_(base), on_fault_(std::move(on_fault)), clock_(clock),
      byte_time_(ASSUMED_BYTE_TIME) {
    batch_.reserve(SEND_BATCH);
}

DevicePortIo::~DevicePortIo() {
    settle_output();
}

uint8_t DevicePortIo::in(uint16_t port) {
    const bool polling = previous_was_lsr_read_;
    const auto offset = static_cast<uint16_t>(port - base_);
    previous_was_lsr_read_ = offset == UART_LSR;
    if (!previous_was_lsr_read_) {
        end_polling_run();
    } else if (polling && polls_paid_ > 0) {
        // The wait in the OS just before found nothing for as long as these polls take on the
        // chip: each answers at once, without the clock or the OS, which keeps a host waiting
        // for a byte as idle as a blocked read.
        --polls_paid_;
        poll_due_ += LSR_READ_TIME;
        return LSR_THRE | LSR_TEMT;
    }
    uint8_t value = NOT_MODELLED;
    if (offset < UART_REGISTER_COUNT) {
        value = read_register(static_cast<uint8_t>(offset), polling);
    }
    last_access_end_ = clock_.now();
    return value;
}

void DevicePortIo::out(uint16_t port, uint8_t value) {
    previous_was_lsr_read_ = false;
    end_polling_run();
    const auto offset = static_cast<uint16_t>(port - base_);
    if (offset < UART_REGISTER_COUNT) {
        write_register(static_cast<uint8_t>(offset), value);
    }
    last_access_end_ = clock_.now();
}

uint8_t DevicePortIo::read_register(uint8_t offset, bool polling) {
    switch (uart_register_at(offset, UartAccess::read, (lcr_ & LCR_DLAB) != 0)) {
        case UartRegister::RBR:
            return receive();
        case UartRegister::DLL:
            return dll_;
        case UartRegister::DLM:
            return dlm_;
        case UartRegister::IER:
            return ier_;
        case UartRegister::LCR:
            return lcr_;
        case UartRegister::LSR:
            return line_status(polling);
        default:
            return NOT_MODELLED;
    }
}

void DevicePortIo::write_register(uint8_t offset, uint8_t value) {
    switch (uart_register_at(offset, UartAccess::write, (lcr_ & LCR_DLAB) != 0)) {
        case UartRegister::THR:
            transmit(value);
            break;
        case UartRegister::DLL:
            dll_ = value;
            divisor_written_ = true;
            break;
        case UartRegister::DLM:
            dlm_ = value;
            divisor_written_ = true;
            break;
        case UartRegister::IER:
            ier_ = value;
            break;
        case UartRegister::FCR:
            write_fifo_control(value);
            break;
        case UartRegister::LCR:
            write_line_control(value);
            break;
        default:
            break;
    }
}

void DevicePortIo::write_line_control(uint8_t value) {
    lcr_ = value;
    if ((value & LCR_DLAB) != 0 || dead_) {
        return; // the latch is open: the settings follow when it closes
    }
    const LineFormat format = line_format_from_lcr(value);
    std::optional<uint16_t> divisor;
    if (divisor_written_) {
        divisor = static_cast<uint16_t>(dll_ | dlm_ << 8);
    }
    if (applied_format_ == format && applied_divisor_ == divisor) {
        return;
    }
    const std::string& path = device_->path();
    if (divisor == 0) {
        fail("Cannot set the serial device '" + path +
             "' to the divisor 0: it gives no line speed.");
        return;
    }
    std::optional<int> baud;
    if (divisor) {
        baud = baud_for_divisor(*divisor);
    }
    // On the chip the host waits for TEMT before it touches the divisor; here the bytes it has
    // sent may still be in the OS queue, and a new speed must not catch them.
    settle_output();
    if (dead_) {
        return;
    }
    if (const int error = device_->configure(format, baud)) {
        const std::string speed = baud ? " at " + std::to_string(*baud) + " baud" : "";
        fail("Cannot set the serial device '" + path + "' to " + line_format_name(format) + speed +
             ": " + std::strerror(error) + ".");
        return;
    }
    applied_format_ = format;
    applied_divisor_ = divisor;
    if (baud) {
        byte_time_ = byte_time(format, *baud);
    }
}

void DevicePortIo::write_fifo_control(uint8_t value) {
    if ((value & FCR_FIFO_ENABLE) == 0 || dead_) {
        return;
    }
    if ((value & FCR_CLEAR_RECEIVE) != 0) {
        rx_next_ = rx_end_ = 0;
        if (const int error = device_->discard_input()) {
            fail_io("clearing its input", error);
            return;
        }
    }
    if ((value & FCR_CLEAR_TRANSMIT) != 0) {
        batch_.clear();
        if (const int error = device_->discard_output()) {
            fail_io("clearing its output", error);
            return;
        }
        output_unsettled_ = false;
        line_free_at_ = clock_.now();
    }
}

uint8_t DevicePortIo::line_status(bool polling) {
    if (dead_) {
        return LSR_THRE | LSR_TEMT;
    }
    if (!batch_.empty() && clock_.now() >= line_free_at_) {
        flush_batch(); // the line would fall idle with bytes still waiting here
    }
    if (!received_waiting()) {
        const Time now = clock_.now();
        if (polling) {
            pace_poll();
        } else if (now - last_access_end_ >= HOST_AWAY ||
                   now - last_input_look_ >= SLOW_INPUT_LOOK_INTERVAL) {
            take_input(std::chrono::nanoseconds::zero());
        }
    }
    return static_cast<uint8_t>((received_waiting() ? LSR_DR : 0) | LSR_THRE | LSR_TEMT);
}

// One poll of a run: the host has read LSR before and found no byte, so it is waiting for one.
void DevicePortIo::pace_poll() {
    if (!polling_run_) {
        // The wait starts once everything sent before it has left the line, as a reply wait
        // over a real UART starts when the last byte has been shifted out.
        settle_output();
        polling_run_ = true;
        poll_due_ = clock_.now();
        input_wait_ = FIRST_INPUT_WAIT;
    }
    poll_due_ += LSR_READ_TIME;
    if (clock_.now() < poll_due_) {
        // Ahead of a real UART: spend the time waiting for input, a slice at once. The polls
        // after the slice then catch up without waiting, having been paid for.
        take_input(input_wait_);
        input_wait_ = std::min(input_wait_ * 2, LONGEST_INPUT_WAIT);
        while (!received_waiting() && !dead_ && clock_.now() < poll_due_) {
        }
        const Time now = clock_.now();
        if (!received_waiting() && !dead_ && now > poll_due_) {
            polls_paid_ = static_cast<uint64_t>((now - poll_due_) / LSR_READ_TIME);
        }
    } else if (clock_.now() - last_input_look_ >= HOST_AWAY) {
        take_input(std::chrono::nanoseconds::zero()); // a host slower than the bus still hears
    }
}

void DevicePortIo::end_polling_run() {
    polling_run_ = false;
    polls_paid_ = 0;
}

void DevicePortIo::take_input(std::chrono::nanoseconds wait) {
    if (dead_) {
        return;
    }
    const ReadOutcome got = device_->read_some(rx_, wait);
    last_input_look_ = clock_.now();
    if (got.error != 0) {
        fail_io("receiving", got.error);
        return;
    }
    rx_next_ = 0;
    rx_end_ = got.count;
}

uint8_t DevicePortIo::receive() {
    if (received_waiting()) {
        last_received_ = rx_[rx_next_++];
    }
    return last_received_; // like the chip's RBR, which keeps its last byte
}

void DevicePortIo::transmit(uint8_t value) {
    if (dead_) {
        return;
    }
    batch_.push_back(value);
    if (batch_.size() >= SEND_BATCH || clock_.now() >= line_free_at_) {
        flush_batch();
    }
}

void DevicePortIo::flush_batch() {
    if (batch_.empty() || dead_) {
        return;
    }
    if (const int error = device_->write_all(batch_)) {
        fail_io("sending", error);
        return;
    }
    line_free_at_ =
        std::max(line_free_at_, clock_.now()) + byte_time_ * static_cast<Time::rep>(batch_.size());
    output_unsettled_ = true;
    batch_.clear();
}

void DevicePortIo::settle_output() {
    flush_batch();
    if (!output_unsettled_ || dead_) {
        return;
    }
    if (const int error = device_->drain(); error != 0 && !delivered_before_hang_up(error)) {
        fail_io("sending", error);
        return;
    } else if (error == 0) {
        // Some devices call their output drained before it has left the line: a pseudo-terminal
        // at once, some USB adapters when the bytes have reached the adapter. The line time is
        // waited out as well, but not past a hang-up: a reader that took everything and closed
        // (on a pseudo-terminal long before a slow line's estimate) is not waited for.
        const int waited = device_->wait_while_connected(line_free_at_ - clock_.now());
        if (waited != 0 && waited != EIO) {
            fail_io("sending", waited);
            return;
        }
    }
    output_unsettled_ = false;
    line_free_at_ = clock_.now();
}

// A drain that failed because the far end hung up after every byte was handed to the device
// lost nothing the device knows of: the reader had the whole stream, and a read that follows
// finds the hang-up if the run still needs the line. A device that still holds unsent bytes has
// lost them.
bool DevicePortIo::delivered_before_hang_up(int drain_error) const {
    return drain_error == EIO && device_->unsent().value_or(0) == 0;
}

void DevicePortIo::abandon() {
    dead_ = true;
    batch_.clear();
    rx_next_ = rx_end_ = 0;
    device_->put_back();
}

void DevicePortIo::fail(const std::string& message) {
    if (dead_) {
        return;
    }
    dead_ = true;
    batch_.clear();
    rx_next_ = rx_end_ = 0;
    if (on_fault_) {
        on_fault_(message);
    }
}

void DevicePortIo::fail_io(const char* doing, int error) {
    if (error == EINTR) {
        // A stop signal cut the call short (stop_signals.h): the session raises the stop at the
        // next access; the device has not failed, but nothing more is done with it.
        dead_ = true;
        batch_.clear();
        return;
    }
    fail("The serial device '" + device_->path() + "' failed while " + doing + ": " +
         std::strerror(error) + ".");
}
