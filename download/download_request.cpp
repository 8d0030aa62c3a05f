#include "download/download_request.h"

#include "base/decimal_arg.h"
#include "download/argument_hints.h"
#include "download/banner.h"
#include "download/sim/sim_options.h"
#include "serial/device_choice.h"
#include "serial/uart.h"

namespace {

void print_usage(FILE* console) {
    std::fprintf(console, "%.*s", static_cast<int>(download_usage.size()), download_usage.data());
}

// A speed the downloader offers, read from the command line; none when it is not one.
std::optional<BaudSetting> read_baud_setting(const std::string& text) {
    const DecimalArg rate = parse_decimal_arg(text.c_str());
    return rate.overflowed ? std::nullopt : find_baud_setting(rate.wrapped);
}

// <comm port>: 1 to 4, COM1 when it is not given. `positional` starts with <filename>, which
// --read and --erase have none of: it is empty there.
std::optional<uint16_t> read_comm_port(const std::vector<std::string>& positional) {
    if (positional.size() < 2) {
        return com_port_base[0];
    }
    const DecimalArg port = parse_decimal_arg(positional[1].c_str());
    if (port.overflowed || port.wrapped < 1 || port.wrapped > 4) {
        return std::nullopt;
    }
    return com_port_base[static_cast<size_t>(port.wrapped - 1)];
}

// The speed `word` gives; none when it is not one of the six, told with what was misread.
std::optional<BaudSetting> read_speed_word(const std::string& word, const ConsoleStreams& out) {
    const std::optional<BaudSetting> baud = read_baud_setting(word);
    if (!baud) {
        std::fprintf(out.console, "Invalid baud rate.\n");
        report_line(out, baud_rate_hint(word));
    }
    return baud;
}

// <baud rate> and --baud, which must agree when both are given; 115200 when neither is.
std::optional<BaudSetting> read_speed(const DownloadOptions& options,
                                      const std::vector<std::string>& positional,
                                      const ConsoleStreams& out) {
    std::optional<BaudSetting> baud = find_baud_setting(115200);
    if (positional.size() > 2 && !(baud = read_speed_word(positional[2], out))) {
        return std::nullopt;
    }
    if (!options.baud) {
        return baud;
    }
    const std::optional<BaudSetting> chosen = read_speed_word(*options.baud, out);
    if (!chosen) {
        return std::nullopt;
    }
    if (positional.size() > 2 && chosen->baud_rate != baud->baud_rate) {
        report_line(out, "Two baud rates: " + std::to_string(baud->baud_rate) +
                             " as <baud rate> and " + std::to_string(chosen->baud_rate) +
                             " as --baud. Give one.");
        return std::nullopt;
    }
    return chosen;
}

} // namespace

bool answer_alone(const DownloadOptions& options, const std::filesystem::path& system_root,
                  std::FILE* console) {
    if (options.show_help) {
        print_usage(console);
        std::fputs(download_option_help, console);
        std::fputs(download_sim_option_help, console);
        std::fputs(download_closing_help, console);
        return true;
    }
    if (options.show_version) {
        std::fprintf(console, "download %s\n", DOWNLOAD_VERSION);
        return true;
    }
    // The list of serial devices is the whole output too: a script can read it.
    if (options.list_devices) {
        std::fputs(format_serial_devices(list_serial_devices(system_root)).c_str(), console);
        return true;
    }
    return false;
}

std::optional<DownloadRequest> read_download_request(DownloadOptions options,
                                                     const char* environment,
                                                     const std::filesystem::path& system_root,
                                                     const ConsoleStreams& out) {
    const bool takes_image = options.task != FlashTask::read && options.task != FlashTask::erase;
    std::vector<std::string> positional = options.positional;
    if (!takes_image) {
        // No <filename>: the first word is the <comm port>.
        positional.insert(positional.begin(), std::string());
    }
    if (positional.empty()) {
        print_usage(out.console);
        report_line(out, "No image was named: give the file to program first.");
        return std::nullopt;
    }
    const std::optional<uint16_t> base = read_comm_port(positional);
    if (!base) {
        std::fprintf(out.console, "Invalid comm port.\n");
        report_line(out, comm_port_hint(positional));
        return std::nullopt;
    }
    const std::optional<BaudSetting> baud = read_speed(options, positional, out);
    if (!baud) {
        return std::nullopt;
    }
    if (!options.sim.enabled) {
        Result<std::optional<std::string>> device =
            choose_serial_device(options.device, environment, system_root, out.report);
        if (!device) {
            report_line(out, device.reason());
            return std::nullopt;
        }
        options.device = *device;
    }
    std::string image_name = positional[0];
    return DownloadRequest{std::move(options), std::move(image_name), *base, *baud};
}
