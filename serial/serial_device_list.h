// The serial devices present on this machine, as the kernel's device tree in sysfs shows them:
// on-board UARTs, USB serial adapters (a converter chip or a CDC ACM modem class device), each
// with its driver and, for USB, the identity the adapter reports, so that a user can tell which
// one the board is on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a USB adapter says of itself (the attributes of its USB device).
struct UsbIdentity {
    std::string vendor_id;     // four hex digits, e.g. 0403
    std::string product_id;    // four hex digits
    std::string serial_number; // empty when the adapter has none
    std::string product;       // the product name; empty when it gives none
};

struct SerialDeviceEntry {
    std::string path;   // /dev/ttyUSB0
    std::string by_id;  // the stable /dev/serial/by-id name; empty when there is none
    std::string driver; // the kernel driver: ftdi_sio, cdc_acm, serial8250...; empty if unbound
    std::optional<UsbIdentity> usb;
};

// Where the kernel's device tree and /dev are found on this machine.
inline constexpr const char* SYSTEM_ROOT = "/";

// The serial devices under `root` (SYSTEM_ROOT; a test points it at a tree of its own):
// the terminals of root/sys/class/tty that a device stands behind, with their names in
// root/dev/serial/by-id, sorted by path. The paths given back name /dev itself, not `root`.
std::vector<SerialDeviceEntry> list_serial_devices(const std::filesystem::path& root);

// One device in words: "USB 0403:6001 "FT232R USB UART", serial number A1, driver ftdi_sio".
std::string describe_serial_device(const SerialDeviceEntry& device);

// The listing as --list shows it: per device a line with its path and description, and under it
// the by-id name where there is one; or a line that says there are none.
std::string format_serial_devices(const std::vector<SerialDeviceEntry>& devices);
