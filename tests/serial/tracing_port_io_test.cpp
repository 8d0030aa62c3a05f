// The UART trace: what a person reading it after a failed download sees.
#include "com_ports.h"
#include "serial/tracing_port_io.h"
#include "serial/uart.h"
#include "support/scripted_uart.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The scripted UART's time: one microsecond per port access.
class AccessClock final : public Clock {
public:
    // Keeps a reference and reads the tick count on each call, so the UART must outlive the clock.
    explicit AccessClock(const ScriptedUart& uart) : uart_(uart) {}
    std::chrono::nanoseconds now() const override {
        return std::chrono::microseconds(uart_.ticks());
    }
    void sleep_until(std::chrono::nanoseconds) override { ADD_FAILURE() << "a trace never waits"; }

private:
    const ScriptedUart& uart_;
};

// A trace into memory on the scripted UART's clock.
struct TracedUart {
    // Members are initialised in this order: the trace needs the UART and the clock, and
    // open_memstream stores the addresses of text and size, so all four come before it.
    ScriptedUart uart{COM1, 10};
    AccessClock clock{uart};
    char* text = nullptr;
    size_t size = 0;
    TracingPortIo trace{uart, COM1, TraceLog(open_memstream(&text, &size)), clock};
    UartPort port() { return {trace, COM1}; }
    // Closing comes first because a memory stream brings text and size up to date only when it is
    // flushed or closed. The buffer is the caller's to free, so call this once per trace.
    std::string finish() {
        EXPECT_EQ(trace.close(), 0);
        std::string log(text, size);
        std::free(text);
        return log;
    }
};

TEST(TracingPortIo, DownloadSessionReadsAsSetUpBytesAndWaits) {
    TracedUart t;
    UartPort port = t.port();
    uart_set_divisor(port, 12, LCR_DLAB, LCR_8N1, false);
    uart_write_reg(port, UART_IER, 0x00);
    uart_write_reg(port, UART_FCR, FCR_ENABLE_AND_CLEAR);
    uart_drain(port);
    // The drain's single LSR read at 6 us joins the wait that follows: reads from 6 to 36 us make
    // the 31 logged before 'x' at 37 us.
    t.uart.send_to_host({'x', '<'}, 30);
    uart_wait_for_byte(port, '<');
    for (uint8_t b : std::string("Boot program, 20 B")) {
        uart_send_byte(port, b, LSR_TEMT);
    }
    uart_send_byte(port, 0x00, LSR_TEMT);
    uart_send_byte(port, 0xFF, LSR_TEMT);
    // These 40 polls and the one read by the next send make the 41 LSR reads logged. The 10 reads
    // between ordinary bytes get no line of their own, so bytes stay grouped, sixteen to a row.
    for (int poll = 0; poll < 40; ++poll) { // a reply wait that hears nothing
        uart_rx_ready(port);
    }
    uart_send_byte(port, 0xFF, LSR_TEMT);
    uart_write_reg(port, UART_LCR, LCR_8N1);
    const uint8_t lcr = uart_read_reg(port, UART_LCR);
    // Divisor 0 must be logged as no speed, as there is no rate to divide out. 0x1F decodes as
    // 8E2, and the high byte goes first this time.
    uart_set_divisor(port, 0, static_cast<uint8_t>(lcr | LCR_DLAB), 0x1F, true);
    uart_write_reg(port, UART_FCR, 0x00);
    uart_write_reg(port, UART_IER, 0x01);
    EXPECT_EQ(
        t.finish(),
        "# UART at port 0x3F8; times in seconds from the start\n"
        "    0.000000  LCR <- 80  5N1, divisor latch open\n"
        "    0.000001  DLL <- 0C\n"
        "    0.000002  DLM <- 00\n"
        "    0.000003  LCR <- 03  8N1, divisor 12: 9600 baud\n"
        "    0.000004  IER <- 00  interrupts off\n"
        "    0.000005  FCR <- 07  FIFOs on, receive FIFO cleared, transmit FIFO cleared, trigger "
        "1\n"
        "    0.000037  in  78 'x'  after 31 LSR reads in 0.000031 s\n"
        "    0.000047  in  3C '<'  after 9 LSR reads in 0.000009 s\n"
        "    0.000049  out 42 6F 6F 74 20 70 72 6F 67 72 61 6D 2C 20 32 30  \"Boot program, 20\"\n"
        "    0.000225  out 20 42 00 FF                                      \" B..\"\n"
        "    0.000259  LSR read 41 times in 0.000041 s, last 60: THRE TEMT\n"
        "    0.000300  out FF                                               \".\"\n"
        "    0.000301  LCR <- 03  8N1\n"
        "    0.000302  LCR -> 03  8N1\n"
        "    0.000303  LCR <- 83  8N1, divisor latch open\n"
        "    0.000304  DLM <- 00\n"
        "    0.000305  DLL <- 00\n"
        "    0.000306  LCR <- 1F  8E2, divisor 0: no speed\n"
        "    0.000307  FCR <- 00  FIFOs off\n"
        "    0.000308  IER <- 01  interrupts on\n");
}

// Writes to /dev/full fail with ENOSPC. Stdio may hold a short log back until it is flushed, so
// the error is expected from close().
TEST(TracingPortIo, FailedLogWritesAreReported) {
    ScriptedUart uart(COM1);
    TracingPortIo trace(uart, COM1, TraceLog(std::fopen("/dev/full", "w")));
    uart_set_divisor({trace, COM1}, 1, LCR_DLAB, LCR_8N1, false);
    EXPECT_EQ(trace.close(), ENOSPC);
    EXPECT_EQ(uart.divisor(), 1) << "the UART is still reached";
}

} // namespace
