// A 16550 register model over an operating-system serial device, for PCs whose UART is not at
// an I/O port we may touch: USB serial adapters, /dev/ttyS*, a pseudo-terminal.
//
// The tools poll the UART's line status register for every byte. Asking the OS for every poll
// would cost a system call per byte, so the model keeps a transmitter state of its own:
// - Divisor latch and line control writes become line settings, applied when LCR clears DLAB
//   again (speed = 115200 / divisor). Before new settings take effect, everything sent so far
//   has left the line: that is the wait for TEMT before a speed change on real hardware.
// - THR writes collect in a send batch that goes to the OS in one write when it is full, when
//   the line would otherwise fall idle (the first byte after a quiet spell leaves at once), or
//   when the host starts to wait for input. THRE and TEMT read as set: the batch always has
//   room, and the OS queue behind it takes the role of the transmitter.
// - LSR reports DR when a received byte waits. Received bytes are read from the OS in chunks,
//   only when the host looks for one and none is left; a lone status read between sends looks
//   in the OS only when the host had been away from the UART for a while (or now and then).
// - When the host polls LSR again and again (it is waiting for a byte), the model first lets the
//   output drain completely, then paces the polls like a 16550 on the ISA bus: each takes at
//   least a microsecond of real time, spent waiting in the OS for input a slice at a time (the
//   slices growing from 20 us to 10 ms) rather than in a system call per poll. The polls that a
//   slice which found nothing has paid for answer at once, without reading the clock or asking
//   the OS, so a host waiting for a byte sleeps in the OS nearly all the time. A reply wait
//   counted in polls thus starts when the bytes before it have left the line and lasts at least
//   as long as on real hardware.
// - FCR receive and transmit resets throw away the OS input and output queues.
//
// Not modelled: interrupts (IER is kept but never acted on), the interrupt identification,
// modem control, modem status and scratch registers (reads give 0xFF), line errors and break
// (LSR bits 1-4 and 7 read as 0; a damaged byte is delivered as the OS received it), the FIFO
// trigger level. The divisor takes effect when DLAB is cleared, not at the latch write.
//
// A device failure in the middle of a run (the adapter was unplugged, the far end of a
// pseudo-terminal closed it, a speed the device refuses) goes to the fault handler with one line
// that names the device. The tools end the run there; if the handler returns, the model is dead
// from then on: LSR reads THRE and TEMT without DR, and writes are dropped. A far end that hangs
// up once it has every byte sent (the reader of a stream closing after the last one) is no
// failure until the host wants to receive. A stop signal (stop_signals.h) ends every wait of the
// model at once, without a fault: the session raises the stop at the next access.
#pragma once

#include "base/clock.h"
#include "serial/port_io.h"
#include "serial/serial_device.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using DeviceFaultHandler = std::function<void(const std::string& message)>;

class DevicePortIo final : public PortIo {
public:
    // The UART answers at the eight ports from `base`. The model paces the host's polls and
    // waits for the line by `clock`. When the device cannot be used: one line naming it and the
    // reason.
    static Result<std::unique_ptr<DevicePortIo>> open(const std::string& path, uint16_t base,
                                                      DeviceFaultHandler on_fault,
                                                      Clock& clock = real_clock());

    // Sends what is still batched and waits until it has left the line.
    ~DevicePortIo() override;
    // The same before the end, while a failure can still go to the fault handler and stop the
    // run (a handler must not throw out of the destructor).
    void drain() { settle_output(); }
    // After a stopped run: what was not sent yet is thrown away and the device gets back the
    // settings it had before; the model is dead from then on.
    void abandon();

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

private:
    using Time = std::chrono::nanoseconds; // a reading of the clock

    DevicePortIo(std::unique_ptr<SerialDevice> device, uint16_t base, DeviceFaultHandler on_fault,
                 Clock& clock);

    uint8_t read_register(uint8_t offset, bool polling);
    void write_register(uint8_t offset, uint8_t value);
    void write_line_control(uint8_t value);
    void write_fifo_control(uint8_t value);
    uint8_t line_status(bool polling);
    uint8_t receive();
    void transmit(uint8_t value);
    void flush_batch();
    void settle_output();
    bool delivered_before_hang_up(int drain_error) const;
    void pace_poll();
    void end_polling_run();
    void take_input(std::chrono::nanoseconds wait);
    bool received_waiting() const { return rx_next_ < rx_end_; }
    void fail(const std::string& message);
    void fail_io(const char* doing, int error);

    std::unique_ptr<SerialDevice> device_;
    uint16_t base_;
    DeviceFaultHandler on_fault_;
    Clock& clock_;
    bool dead_ = false;

    // Registers as the host wrote them.
    uint8_t lcr_ = 0, ier_ = 0, dll_ = 0, dlm_ = 0;
    bool divisor_written_ = false;
    // The settings the device runs at; none until the host first sets the line up.
    std::optional<LineFormat> applied_format_;
    std::optional<uint16_t> applied_divisor_;
    std::chrono::nanoseconds byte_time_;

    // Transmitter: the batch not yet handed to the OS, and when the line will have sent what
    // the OS holds (an estimate from the speed).
    std::vector<uint8_t> batch_;
    Time line_free_at_{};
    bool output_unsettled_ = false; // written to the OS since the last drain

    // Receiver: bytes read from the OS, not yet taken through RBR.
    std::array<uint8_t, 256> rx_{};
    size_t rx_next_ = 0, rx_end_ = 0;
    uint8_t last_received_ = 0;
    Time last_input_look_{};

    // Pacing of a run of consecutive LSR polls.
    Time last_access_end_{};
    bool previous_was_lsr_read_ = false;
    bool polling_run_ = false;
    Time poll_due_{};
    std::chrono::nanoseconds input_wait_{}; // the next wait for input within the run
    uint64_t polls_paid_ = 0; // polls the last wait in the OS has paid for: they find no byte
};
