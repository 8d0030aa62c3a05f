#include "serial/serial_device_list.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A sysfs attribute: its first line, or empty when the file is missing.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && line.back() == ' ') { // product names come padded
        line.pop_back();
    }
    return line;
}

// The last component of where a sysfs link points ("ftdi_sio" for a driver link); empty when
// there is no such link.
std::string link_name(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// The serial8250 driver registers as many ttyS ports as it was built for, whether or not a UART
// answers at their addresses; a port where none was found has type 0 (PORT_UNKNOWN) and cannot
// be opened. Only ports of the serial core have the attribute.
bool legacy_port_without_hardware(const fs::path& tty) {
    return attribute(tty / "type") == "0";
}

// The device that does the work for a tty. Since Linux 6.5 the serial core stands a port and a
// controller device of its own (bus serial-base) between the tty and the hardware; the driver
// that names the hardware is the one above them.
fs::path hardware_device(const fs::path& tty) {
    std::error_code error;
    fs::path device = fs::canonical(tty / "device", error);
    if (error) {
        return {};
    }
    while (link_name(device / "subsystem") == "serial-base" && device.has_relative_path()) {
        device = device.parent_path();
    }
    return device;
}

// The USB device an adapter's tty hangs below: the nearest directory up the tree that carries
// a USB vendor id, not above `top`.
std::optional<UsbIdentity> usb_identity(fs::path device, const fs::path& top) {
    for (; device.has_relative_path() && device != top; device = device.parent_path()) {
        if (std::error_code error; fs::exists(device / "idVendor", error)) {
            return UsbIdentity{attribute(device / "idVendor"), attribute(device / "idProduct"),
                               attribute(device / "serial"), attribute(device / "product")};
        }
    }
    return std::nullopt;
}

// The by-id link that points at the tty `name` (udev's stable name for a USB adapter).
std::string by_id_name(const fs::path& by_id_dir, const std::string& name) {
    std::error_code error;
    std::vector<std::string> links;
    for (fs::directory_iterator it(by_id_dir, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (link_name(it->path()) == name) {
            links.push_back(it->path().filename().string());
        }
    }
    std::sort(links.begin(), links.end());
    return links.empty() ? std::string() : "/dev/serial/by-id/" + links.front();
}

} // namespace

std::vector<SerialDeviceEntry> list_serial_devices(const fs::path& root) {
    std::error_code error;
    const fs::path top = fs::canonical(root, error);
    std::vector<SerialDeviceEntry> devices;
    for (fs::directory_iterator it(root / "sys/class/tty", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& tty = it->path();
        // Virtual consoles, pseudo-terminals and the like have no device behind them.
        const fs::path device = hardware_device(tty);
        if (device.empty() || legacy_port_without_hardware(tty)) {
            continue;
        }
        const std::string name = tty.filename().string();
        devices.push_back({"/dev/" + name, by_id_name(root / "dev/serial/by-id", name),
                           link_name(device / "driver"), usb_identity(device, top)});
    }
    std::sort(
        devices.begin(), devices.end(),
        [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) { return a.path < b.path; });
    return devices;
}

std::string describe_serial_device(const SerialDeviceEntry& device) {
    std::string text;
    if (device.usb) {
        const UsbIdentity& usb = *device.usb;
        text = "USB " + usb.vendor_id + ":" + usb.product_id;
        if (!usb.product.empty()) {
            text += " \"" + usb.product + "\"";
        }
        if (!usb.serial_number.empty()) {
            text += ", serial number " + usb.serial_number;
        }
        text += ", ";
    }
    return text + (device.driver.empty() ? "no driver" : "driver " + device.driver);
}

std::string format_serial_devices(const std::vector<SerialDeviceEntry>& devices) {
    if (devices.empty()) {
        return "No serial devices found.\n";
    }
    std::string text;
    for (const SerialDeviceEntry& device : devices) {
        text += device.path + ": " + describe_serial_device(device) + "\n";
        if (!device.by_id.empty()) {
            text += "    " + device.by_id + "\n";
        }
    }
    return text;
}
