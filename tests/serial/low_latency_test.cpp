// Low receive latency on a serial device: asked for when the device opens, the old setting put
// back when it closes, and a driver that has no such setting (a pseudo-terminal) is no failure.
#include "serial/serial_device.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string flags_text(int flags) {
    char text[32];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(flags));
    return text;
}

// Notes every call as "get" or "set <flags>". Plays a driver that has the serial settings and
// holds `flags`, or with `kernel` passes the calls on and notes the kernel's answer.
class RecordedCalls final : public SerialSettingsCalls {
public:
    std::vector<std::string> calls;
    bool kernel = false;
    int flags = 0;
    int set_answer = 0;

    int get(int fd, serial_struct& settings) override {
        const int error = kernel ? kernel_serial_settings().get(fd, settings) : 0;
        if (!kernel) {
            settings = serial_struct{};
            settings.flags = flags;
        }
        calls.push_back("get" + (error != 0 ? " refused: " + std::to_string(error) : ""));
        return error;
    }
    int set(int fd, const serial_struct& settings) override {
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << "set while the device is open";
        calls.push_back("set " + flags_text(settings.flags));
        if (kernel) {
            return kernel_serial_settings().set(fd, settings);
        }
        if (set_answer == 0) {
            flags = settings.flags;
        }
        return set_answer;
    }
};

constexpr int LOW = static_cast<int>(ASYNC_LOW_LATENCY);
constexpr int SPD_HI = static_cast<int>(ASYNC_SPD_HI);

TEST(LowLatency, AskedForOnOpenAndPutBackOnClose) {
    struct Case {
        const char* driver;
        int flags;      // the driver's setting before the open
        int set_answer; // how the driver takes a change
        std::vector<std::string> on_open;
        std::vector<std::string> on_close; // the calls the close adds
        int flags_after;
    };
    const Case cases[] = {
        {"takes it", 0, 0, {"get", "set " + flags_text(LOW)}, {"set 0"}, 0},
        {"keeps its other flags",
         SPD_HI,
         0,
         {"get", "set " + flags_text(SPD_HI | LOW)},
         {"set " + flags_text(SPD_HI)},
         SPD_HI},
        {"was low already", LOW, 0, {"get"}, {}, LOW},
        {"refuses the change", 0, EPERM, {"get", "set " + flags_text(LOW)}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        PtyPair pty;
        RecordedCalls driver;
        driver.flags = c.flags;
        driver.set_answer = c.set_answer;
        Result<std::unique_ptr<SerialDevice>> device = SerialDevice::open(pty.slave_path(), driver);
        ASSERT_TRUE(device) << device.reason();
        EXPECT_EQ(driver.calls, c.on_open);
        device->reset();
        std::vector<std::string> expected = c.on_open;
        expected.insert(expected.end(), c.on_close.begin(), c.on_close.end());
        EXPECT_EQ(driver.calls, expected);
        EXPECT_EQ(driver.flags, c.flags_after);
    }
}

TEST(LowLatency, APseudoTerminalRefusesAndStillCarriesBytes) {
    PtyPair pty;
    RecordedCalls kernel;
    kernel.kernel = true;
    Result<std::unique_ptr<SerialDevice>> device = SerialDevice::open(pty.slave_path(), kernel);
    ASSERT_TRUE(device) << device.reason();
    EXPECT_EQ(kernel.calls, std::vector<std::string>{"get refused: " + std::to_string(ENOTTY)});

    const std::vector<uint8_t> bytes{0x3C, 0x21};
    EXPECT_EQ((*device)->write_all(bytes), 0);
    EXPECT_EQ(pty.read_far_end(bytes.size(), 2s), bytes);
    device->reset();
    EXPECT_EQ(kernel.calls.size(), 1u) << "nothing to put back";
}

} // namespace
