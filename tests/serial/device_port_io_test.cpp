// The 16550 model over an operating-system serial device, driven through the uart_* layer with
// a pseudo-terminal as the line and the test as the far end.
#include "com_ports.h"
#include "serial/device_port_io.h"
#include "serial/uart.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The device backend on one end of a fresh pseudo-terminal; faults are collected.
struct DeviceLine {
    PtyPair pty;
    std::vector<std::string> faults;
    std::unique_ptr<DevicePortIo> io;

    DeviceLine() {
        Result<std::unique_ptr<DevicePortIo>> opened =
            DevicePortIo::open(pty.slave_path(), COM2,
                               [this](const std::string& message) { faults.push_back(message); });
        EXPECT_EQ(opened.reason(), "");
        io = opened ? std::move(*opened) : nullptr;
    }
    UartPort uart() { return {*io, COM2}; }
    // The downloader's set-up: divisor, 8N1, interrupts off, FIFOs on and cleared.
    void set_up(uint16_t divisor) {
        uart_set_divisor(uart(), divisor, LCR_DLAB, LCR_8N1, false);
        uart_write_reg(uart(), UART_IER, 0x00);
        uart_write_reg(uart(), UART_FCR, FCR_ENABLE_AND_CLEAR);
    }
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    }
    return bytes;
}

TEST(DevicePortIo, BytesLeaveInOrderAndNoneIsLost) {
    DeviceLine line;
    ASSERT_TRUE(line.io);
    line.set_up(1);
    // Several times what the pseudo-terminal buffers; a reply wait starts only when the bytes
    // before it have left the line, so the run lasts the line time of the data (5.7 s).
    const std::vector<uint8_t> data = pattern(64 * 1024);
    auto far_end =
        std::async(std::launch::async, [&] { return line.pty.read_far_end(data.size(), 10s); });
    for (size_t i = 0; i < data.size(); ++i) {
        // Status polls between the bytes, now and then a run of them as in a reply wait.
        if (i % 16'384 == 0) {
            for (int poll = 0; poll < 50; ++poll) {
                EXPECT_EQ(uart_rx_ready(line.uart()), 0);
            }
        }
        uart_send_byte(line.uart(), data[i], i % 2 == 0 ? LSR_TEMT : LSR_THRE);
    }
    line.io.reset(); // what is still batched goes out as the port closes
    EXPECT_EQ(far_end.get(), data);
    EXPECT_TRUE(line.faults.empty());
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told (the kernel's pty
// driver forces them), so the speed and the stop bits are what the far end can see here.
TEST(DevicePortIo, LineSettingsTakeEffectWhenTheDivisorLatchCloses) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        LineSeen seen;
    };
    const Case cases[] = {
        {12, 0x03, {9600, 8, 'N', 1}}, {1, 0x03, {115200, 8, 'N', 1}},
        {4, 0x03, {28800, 8, 'N', 1}}, {7, 0x07, {16457, 8, 'N', 2}},
        {6, 0x03, {19200, 8, 'N', 1}}, {0x0180, 0x03, {300, 8, 'N', 1}},
    };
    DeviceLine line;
    ASSERT_TRUE(line.io);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        const LineSeen before = line.pty.line();
        uart_write_reg(line.uart(), UART_LCR, static_cast<uint8_t>(c.lcr | LCR_DLAB));
        uart_write_reg(line.uart(), UART_DLL, static_cast<uint8_t>(c.divisor));
        uart_write_reg(line.uart(), UART_DLM, static_cast<uint8_t>(c.divisor >> 8));
        EXPECT_EQ(line.pty.line(), before) << "nothing changes while the latch is open";
        EXPECT_EQ(uart_read_reg(line.uart(), UART_DLL), static_cast<uint8_t>(c.divisor));
        uart_write_reg(line.uart(), UART_LCR, c.lcr);
        EXPECT_EQ(line.pty.line(), c.seen);
        EXPECT_EQ(uart_read_reg(line.uart(), UART_LCR), c.lcr);
    }
    EXPECT_TRUE(line.faults.empty());
}

TEST(DevicePortIo, ReceivesWhatTheFarEndSendsAfterTheFifoReset) {
    DeviceLine line;
    ASSERT_TRUE(line.io);
    const std::vector<uint8_t> stale = {'o', 'l', 'd'};
    line.pty.write_far_end(stale);
    std::this_thread::sleep_for(50ms);
    line.set_up(12); // the FIFO reset throws away what came before
    EXPECT_EQ(uart_rx_ready(line.uart()), 0);

    const std::vector<uint8_t> sent = {0x00, 0xFF, '?', 'a', 'b', 'c'};
    line.pty.write_far_end(sent);
    std::vector<uint8_t> received;
    for (size_t i = 0; i < sent.size(); ++i) {
        received.push_back(uart_receive_byte(line.uart()));
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(uart_rx_ready(line.uart()), 0);
    EXPECT_EQ(uart_read_reg(line.uart(), UART_LSR), LSR_THRE | LSR_TEMT);
    EXPECT_TRUE(line.faults.empty());
}

// The downloader waits for a block's reply with 262,144 status polls per try; over a real
// 16550 each takes about a microsecond, so a try lasts about a quarter of a second.
TEST(DevicePortIo, PollsForAReplyLastAsLongAsOnTheChip) {
    constexpr int POLLS_PER_TRY = 262'144;
    DeviceLine line;
    ASSERT_TRUE(line.io);
    line.set_up(1);
    const std::vector<uint8_t> block = pattern(1028);
    auto far_end =
        std::async(std::launch::async, [&] { return line.pty.read_far_end(block.size(), 10s); });
    for (uint8_t b : block) {
        uart_send_byte(line.uart(), b, LSR_TEMT);
    }
    const auto start = std::chrono::steady_clock::now();
    int heard = 0;
    for (int poll = 0; poll < POLLS_PER_TRY; ++poll) {
        heard |= uart_rx_ready(line.uart());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(far_end.get(), block) << "the block left before the wait";

    // A reply that comes during a try ends it.
    auto reply = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        line.pty.write_far_end(std::vector<uint8_t>{'#'});
    });
    int poll = 0;
    while (poll < POLLS_PER_TRY && uart_rx_ready(line.uart()) == 0) {
        ++poll;
    }
    reply.get();
    EXPECT_LT(poll, POLLS_PER_TRY);
    EXPECT_EQ(uart_receive_byte(line.uart()), '#');
    EXPECT_TRUE(line.faults.empty());
}

TEST(DevicePortIo, DevicesThatCannotBeUsedAreRefusedWithOneLine) {
    TempDir dir;
    const std::string directory = dir.path().string();
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/ttyUSB9",
         "Cannot open the serial device '/nonexistent/ttyUSB9': No such file or directory."},
        {"/dev/null", "Cannot use '/dev/null' as a serial device: it is not a terminal device."},
        {directory, "Cannot open the serial device '" + directory + "': Is a directory."},
    };
    for (const auto& [path, message] : cases) {
        const Result<std::unique_ptr<DevicePortIo>> opened =
            DevicePortIo::open(path, COM2, nullptr);
        EXPECT_FALSE(opened) << path;
        EXPECT_EQ(opened.reason(), message);
    }
}

// Regression: two runs on one device were both accepted (TIOCEXCL does not hold against root) and
// both hung, each taking the other's replies.
TEST(DevicePortIo, SecondOpenOfADeviceInUseIsRefusedAndLeavesTheLineAlone) {
    DeviceLine first;
    ASSERT_TRUE(first.io);
    first.set_up(2);
    const LineSeen in_use = first.pty.line();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<std::unique_ptr<DevicePortIo>> second =
            DevicePortIo::open(first.pty.slave_path(), COM2, nullptr);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.reason(), "The serial device '" + first.pty.slave_path() +
                                       "' is in use by another program (another download or "
                                       "serput?).");
    }
    EXPECT_EQ(first.pty.line(), in_use) << "the refused run changed the line's settings";
    first.io.reset();
    EXPECT_TRUE(DevicePortIo::open(first.pty.slave_path(), COM2, nullptr))
        << "the device is free again once the first run closed it";
}

TEST(DevicePortIo, FailuresDuringARunAreReportedOnceAndLeaveAQuietUart) {
    struct Case {
        const char* what;
        std::function<void(DeviceLine&)> cause;
        std::string message; // after "... serial device '<path>'"
    };
    const Case cases[] = {
        {"far end closed", [](DeviceLine& line) { line.pty.close_far_end(); },
         " failed while receiving: Input/output error."},
        {"divisor 0", [](DeviceLine& line) { line.set_up(0); },
         " to the divisor 0: it gives no line speed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line;
        ASSERT_TRUE(line.io);
        c.cause(line);
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(uart_rx_ready(line.uart()), 0);
        }
        uart_send_byte(line.uart(), 'x', LSR_TEMT);
        ASSERT_EQ(line.faults.size(), 1u);
        EXPECT_NE(line.faults[0].find("serial device '" + line.pty.slave_path() + "'" + c.message),
                  std::string::npos)
            << line.faults[0];
        EXPECT_EQ(uart_read_reg(line.uart(), UART_LSR), LSR_THRE | LSR_TEMT);
    }
}

} // namespace
