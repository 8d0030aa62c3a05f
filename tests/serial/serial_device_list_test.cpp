// Finding the serial devices in a sysfs tree built in the test the way the kernel lays it out,
// and --device=auto's pick among them.
#include "serial/device_choice.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;

// A machine's /sys and /dev/serial/by-id, as far as the listing reads them.
class FakeMachine {
public:
    const fs::path& root() const { return dir_.path(); }

    // A device directory under sys/devices with its bus, driver and attribute files.
    fs::path device(const std::string& path, const std::string& bus, const std::string& driver,
                    const std::map<std::string, std::string>& attributes = {}) {
        const fs::path dir = root() / "sys/devices" / path;
        fs::create_directories(dir);
        link(dir / "subsystem", root() / "sys/bus" / bus);
        if (!driver.empty()) {
            link(dir / "driver", root() / "sys/bus" / bus / "drivers" / driver);
        }
        for (const auto& [name, value] : attributes) {
            std::ofstream(dir / name) << value << "\n";
        }
        return dir;
    }
    // A tty in sys/class/tty; `device` is the device behind it, empty for a virtual one.
    void tty(const std::string& name, const fs::path& device, const std::string& type = "") {
        const fs::path dir =
            (device.empty() ? root() / "sys/devices/virtual" : device) / "tty" / name;
        fs::create_directories(dir);
        if (!device.empty()) {
            link(dir / "device", device);
        }
        if (!type.empty()) {
            std::ofstream(dir / "type") << type << "\n";
        }
        link(root() / "sys/class/tty" / name, dir);
    }
    // udev's stable name, pointing at the tty the way udev writes it.
    void by_id(const std::string& link_name, const std::string& tty_name) {
        fs::create_directories(root() / "dev/serial/by-id");
        fs::create_symlink("../../" + tty_name, root() / "dev/serial/by-id" / link_name);
    }

private:
    static void link(const fs::path& at, const fs::path& target) {
        fs::create_directories(target);
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    }
    TempDir dir_;
};

// The consoles and the pseudo-terminal multiplexer every machine has: no device behind them.
void virtual_terminals(FakeMachine& m) {
    for (const char* name : {"console", "ptmx", "tty", "tty0", "tty1"}) {
        m.tty(name, {});
    }
}

// A USB converter chip: the USB device, its interface, and the driver's port device that the
// tty hangs below.
void converter_adapter(FakeMachine& m, const std::string& port, const std::string& tty,
                       const std::string& serial_number) {
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/" + port;
    m.device(usb, "usb", "usb",
             {{"idVendor", "0403"},
              {"idProduct", "6001"},
              {"serial", serial_number},
              {"product", "USB UART"}});
    m.device(usb + "/" + port + ":1.0", "usb", "ftdi_sio");
    m.tty(tty, m.device(usb + "/" + port + ":1.0/" + tty, "usb-serial", "ftdi_sio"));
    m.by_id("usb-Maker_USB_UART_" + serial_number + "-if00-port0", tty);
}

// A modem class (CDC ACM) device: the tty hangs below the USB interface itself. No serial
// number, no by-id name.
void acm_device(FakeMachine& m) {
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-3";
    m.device(usb, "usb", "usb",
             {{"idVendor", "1209"}, {"idProduct", "a0a0"}, {"product", "Probe"}});
    m.tty("ttyACM0", m.device(usb + "/1-3:1.0", "usb", "cdc_acm"));
}

// An on-board UART behind the serial core's port and controller devices (Linux 6.5 on).
void onboard_uart(FakeMachine& m) {
    m.device("pnp0/00:05", "pnp", "serial");
    m.device("pnp0/00:05/00:05:0", "serial-base", "ctrl");
    m.tty("ttyS0", m.device("pnp0/00:05/00:05:0/00:05:0.0", "serial-base", "port"), "4");
}

// serial8250's spare ports: registered, but no UART answered at their addresses.
void legacy_ports_without_hardware(FakeMachine& m) {
    m.device("platform/serial8250", "platform", "serial8250");
    m.device("platform/serial8250/serial8250:0", "serial-base", "ctrl");
    for (const char* port : {"1", "2", "3"}) {
        const std::string name = std::string("ttyS") + port;
        m.tty(name,
              m.device(std::string("platform/serial8250/serial8250:0/serial8250:0.") + port,
                       "serial-base", "port"),
              "0");
    }
}

const std::string ADAPTER_A =
    "/dev/ttyUSB0: USB 0403:6001 \"USB UART\", serial number A10K, driver ftdi_sio\n"
    "    /dev/serial/by-id/usb-Maker_USB_UART_A10K-if00-port0\n";
const std::string ADAPTER_B =
    "/dev/ttyUSB1: USB 0403:6001 \"USB UART\", serial number B20M, driver ftdi_sio\n"
    "    /dev/serial/by-id/usb-Maker_USB_UART_B20M-if00-port0\n";
const std::string ACM = "/dev/ttyACM0: USB 1209:a0a0 \"Probe\", driver cdc_acm\n";
const std::string ONBOARD = "/dev/ttyS0: driver serial\n";

TEST(SerialDeviceList, ListsTheDevicesPresentAndAutoPicksTheOneAdapter) {
    struct Case {
        const char* machine;
        std::vector<std::function<void(FakeMachine&)>> parts;
        std::string listing;
        std::string auto_pick; // the path, or the first line of the refusal
    };
    const auto adapter = [](const char* port, const char* tty, const char* serial_number) {
        return [=](FakeMachine& m) { converter_adapter(m, port, tty, serial_number); };
    };
    const Case cases[] = {
        {"no serial devices",
         {virtual_terminals},
         "No serial devices found.\n",
         "--device=auto found no USB serial adapter."},
        {"legacy ports without hardware",
         {virtual_terminals, legacy_ports_without_hardware},
         "No serial devices found.\n",
         "--device=auto found no USB serial adapter."},
        {"an on-board UART only",
         {virtual_terminals, onboard_uart, legacy_ports_without_hardware},
         ONBOARD,
         "--device=auto found no USB serial adapter."},
        {"one USB adapter with a by-id name",
         {virtual_terminals, onboard_uart, adapter("1-2", "ttyUSB0", "A10K")},
         ONBOARD + ADAPTER_A,
         "/dev/ttyUSB0"},
        {"an ACM device", {virtual_terminals, acm_device}, ACM, "/dev/ttyACM0"},
        {"several adapters",
         {virtual_terminals, adapter("1-2", "ttyUSB0", "A10K"), adapter("1-4", "ttyUSB1", "B20M"),
          acm_device},
         ACM + ADAPTER_A + ADAPTER_B,
         "--device=auto found 3 USB serial adapters; name the board's with --device=PATH."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        FakeMachine machine;
        for (const auto& part : c.parts) {
            part(machine);
        }
        const std::vector<SerialDeviceEntry> present = list_serial_devices(machine.root());
        EXPECT_EQ(format_serial_devices(present), c.listing);

        const Result<SerialDeviceEntry> pick = pick_usb_adapter(present);
        if (pick) {
            EXPECT_EQ(pick->path, c.auto_pick);
        } else {
            EXPECT_EQ(pick.reason(), c.auto_pick + "\n" + c.listing.substr(0, c.listing.size() - 1))
                << "the refusal lists what is there";
        }
    }
}

TEST(SerialDeviceList, NoSysfsAtAllIsAnEmptyList) {
    TempDir empty;
    EXPECT_TRUE(list_serial_devices(empty.path() / "missing").empty());
}

// What each source of the device name gives, and the note that names auto's pick.
TEST(DeviceChoice, OptionThenEnvironmentThenTheIoPorts) {
    FakeMachine machine;
    converter_adapter(machine, "1-2", "ttyUSB0", "A10K");
    struct Case {
        std::optional<std::string> option;
        const char* environment;
        std::optional<std::string> chosen;
        std::string note;
    };
    const std::string note = "Using /dev/ttyUSB0: USB 0403:6001 \"USB UART\", serial number A10K, "
                             "driver ftdi_sio\n";
    const Case cases[] = {
        {std::nullopt, nullptr, std::nullopt, ""},
        {std::nullopt, "", std::nullopt, ""},
        {std::nullopt, "/dev/ttyS3", "/dev/ttyS3", ""},
        {"/dev/pts/4", "/dev/ttyS3", "/dev/pts/4", ""},
        {"auto", "/dev/ttyS3", "/dev/ttyUSB0", note},
        {std::nullopt, "auto", "/dev/ttyUSB0", note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.value_or("no option") + ", " +
                     (c.environment ? c.environment : "no environment"));
        char* text = nullptr;
        size_t size = 0;
        FILE* notes = open_memstream(&text, &size);
        const Result<std::optional<std::string>> chosen =
            choose_serial_device(c.option, c.environment, machine.root(), notes);
        std::fclose(notes);
        EXPECT_EQ(std::string(text, size), c.note);
        std::free(text);
        ASSERT_TRUE(chosen) << chosen.reason();
        EXPECT_EQ(*chosen, c.chosen);
    }
}

} // namespace
