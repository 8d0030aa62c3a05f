// Which serial device a run uses: the one --device names, else the one the environment names,
// else none (the UART's own I/O ports). "auto" stands for the one USB serial adapter present.
#pragma once

#include "base/result.h"
#include "serial/serial_device_list.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// Stands for --device=PATH when the option is not given.
inline constexpr const char* DEVICE_ENVIRONMENT_VARIABLE = "BOARDKIT_DEVICE";

// The one USB serial adapter among `present`, or the reason there is none to pick followed by
// the listing of `present`.
Result<SerialDeviceEntry> pick_usb_adapter(const std::vector<SerialDeviceEntry>& present);

// The device path for `option` (--device's value, if given) or else `environment` (the variable's
// value, null or empty when unset); nothing when neither names one. "auto" is worked out among
// the devices under `root` (serial_device_list.h) and the pick is told on `note` in one line.
Result<std::optional<std::string>> choose_serial_device(const std::optional<std::string>& option,
                                                        const char* environment,
                                                        const std::filesystem::path& root,
                                                        std::FILE* note);
