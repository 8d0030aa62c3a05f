#include "serial/device_choice.h"

#include <algorithm>

namespace {

constexpr const char* AUTO_DEVICE = "auto";

} // namespace

Result<SerialDeviceEntry> pick_usb_adapter(const std::vector<SerialDeviceEntry>& present) {
    const auto adapters =
        std::count_if(present.begin(), present.end(),
                      [](const SerialDeviceEntry& d) { return d.usb.has_value(); });
    if (adapters == 1) {
        return *std::find_if(present.begin(), present.end(),
                             [](const SerialDeviceEntry& d) { return d.usb.has_value(); });
    }
    const std::string reason =
        adapters == 0 ? "--device=auto found no USB serial adapter."
                      : "--device=auto found " + std::to_string(adapters) +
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
    if (!asked && environment != nullptr && *environment != '\0') {
        asked = environment;
    }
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
