/*
 * Settles which device a run talks to, the option winning over the environment. Only the exact
 * word auto leads to a scan of the devices present, and the scan succeeds with exactly one USB
 * entry. Any other count becomes a failure that carries the full listing, so the user can pick a
 * path from it.
 */
#include "serial/device_choice.h"

#include <vector>

namespace {

constexpr const char* AUTO_DEVICE = "auto";

} // namespace

Result<SerialDeviceEntry> pick_usb_adapter(const std::vector<SerialDeviceEntry>& present) {
    // Pointers into present suffice here, since the chosen entry is copied on return.
    std::vector<const SerialDeviceEntry*> adapters;
    for (const SerialDeviceEntry& device : present) {
        if (device.usb) {
            adapters.push_back(&device);
        }
    }
    if (adapters.size() == 1) {
        return *adapters.front();
    }
    const std::string reason =
        adapters.empty() ? "--device=auto found no USB serial adapter."
                         : "--device=auto found " + std::to_string(adapters.size()) +
                               " USB serial adapters; name the board's with --device=PATH.";
    std::string listing = format_serial_devices(present);
    listing.pop_back(); // the caller ends the reason's last line
    return Failure{reason + "\n" + listing};
}

Result<std::optional<std::string>> choose_serial_device(const std::optional<std::string>& option,
                                                        const char* environment,
                                                        const std::filesystem::path& root,
                                                        std::FILE* note) {
    std::optional<std::string> asked = option;
    // An empty variable counts as unset, while an option given as an empty string is kept.
    if (!asked && environment != nullptr && *environment != '\0') {
        asked = environment;
    }
    // An explicit path passes through unchecked, and naming no device is a success with an empty
    // optional.
    if (!asked || *asked != AUTO_DEVICE) {
        return asked;
    }
    Result<SerialDeviceEntry> adapter = pick_usb_adapter(list_serial_devices(root));
    if (!adapter) {
        return Failure{adapter.reason()};
    }
    std::fprintf(note, "Using %s: %s\n", adapter->path.c_str(),
                 describe_serial_device(*adapter).c_str());
    return std::optional<std::string>(adapter->path);
}
