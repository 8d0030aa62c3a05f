#include "download/command_line.h"

#include <cstring>
#include <string>

const char* const download_option_help =
    "\n"
    "  <filename>    image to program into the board's FLASH (at most 16777216 bytes)\n"
    "  <comm port>   1 to 4 for COM1 (0x3F8), COM2 (0x2F8), COM3 (0x3E8), COM4 (0x2E8);"
    " default 1\n"
    "  <baud rate>   9600, 19200, 28800, 38400, 57600 or 115200; default 115200\n"
    "\n"
    "Options (anywhere on the line):\n"
    "  --stamp=TEXT  write TEXT (1 to 17 characters, zero-padded) after every \" - \" in the\n"
    "                first block of the image that contains one\n"
    "  --device=PATH reach the board through a serial device (a USB serial adapter,\n"
    "                /dev/ttyS0, a pseudo-terminal) instead of the UART's I/O ports;\n"
    "                <comm port> is still checked but then chooses nothing\n"
    "  --device=auto the one USB serial adapter present (named on standard error);\n"
    "                BOARDKIT_DEVICE in the environment stands for --device when it is\n"
    "                not given\n"
    "  --list        list the serial devices present\n"
    "  --trace=FILE  write a time-stamped log of the UART set-up and of every byte sent\n"
    "                and received to FILE\n"
    "  --baud=N      the baud rate, as <baud rate> takes it, without a <comm port> before it\n"
    "                (which means nothing with --device); both given must agree\n"
    "  --timeout=SECONDS\n"
    "                end a wait for the board (the loader's answer, the erase, the verdict)\n"
    "                that lasts SECONDS as a failure; default: wait as long as it takes\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n";

const char* const download_closing_help =
    "\n"
    "Exit status: 0 when the image was programmed, 1 otherwise; the reason for a failure goes\n"
    "to standard error before 'Failed to program', and on success a summary.\n"
    "A file named -h can be given as ./-h.\n"
    "A file whose name begins with -- can be given as ./--name.\n";

namespace {

bool take_value(const std::string& arg, const char* name, std::string& value) {
    const size_t length = std::strlen(name);
    if (arg.compare(0, length, name) == 0 && arg.size() > length && arg[length] == '=') {
        value = arg.substr(length + 1);
        return true;
    }
    return false;
}

// A day: longer than any wait of a sound download, and far from overflowing the clock.
constexpr std::chrono::seconds LONGEST_TIMEOUT{24 * 60 * 60};

// --timeout=SECONDS: a whole number of seconds, at least one.
std::optional<std::chrono::seconds> parse_timeout(const std::string& value) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 6) {
        return std::nullopt;
    }
    const std::chrono::seconds timeout{std::stol(value)};
    if (timeout < std::chrono::seconds(1) || timeout > LONGEST_TIMEOUT) {
        return std::nullopt;
    }
    return timeout;
}

} // namespace

Result<DownloadOptions> parse_download_command_line(const std::vector<std::string>& args) {
    DownloadOptions options;
    for (const std::string& arg : args) {
        if (arg == "-h") {
            options.show_help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            options.positional.push_back(arg);
            continue;
        }
        std::string value;
        if (arg == "--help") {
            options.show_help = true;
        } else if (arg == "--version") {
            options.show_version = true;
        } else if (arg == "--list") {
            options.list_devices = true;
        } else if (take_value(arg, "--stamp", value)) {
            if (value.empty() || value.size() > IMAGE_STAMP_LENGTH) {
                return Failure{"The stamp must be 1 to 17 characters long."};
            }
            std::array<uint8_t, IMAGE_STAMP_LENGTH> stamp{};
            std::memcpy(stamp.data(), value.data(), value.size());
            options.stamp = stamp;
        } else if (take_value(arg, "--device", value)) {
            // An empty path must not fall back to the I/O ports: run as root, the image would
            // go to the real COM port.
            if (value.empty()) {
                return Failure{"--device needs the path of a serial device."};
            }
            options.device = value;
        } else if (take_value(arg, "--trace", value)) {
            options.trace = value;
        } else if (take_value(arg, "--timeout", value) || arg == "--timeout") {
            const std::optional<std::chrono::seconds> timeout = parse_timeout(value);
            if (!timeout) {
                return Failure{"--timeout needs a whole number of seconds from 1 to " +
                               std::to_string(LONGEST_TIMEOUT.count()) + "."};
            }
            options.timeout = timeout;
        } else if (take_value(arg, "--baud", value) || arg == "--baud") {
            options.baud = value;
        } else if (const Result<bool> taken = take_sim_option(arg, options.sim); !taken) {
            return Failure{taken.reason()};
        } else if (!*taken) {
            return Failure{"Unknown option '" + arg + "'. Try 'download --help'."};
        }
    }
    if (auto clash = check_sim_options(options.sim)) {
        return Failure{*clash};
    }
    if (options.sim.enabled && options.device) {
        return Failure{"Choose either --sim or --device, not both."};
    }
    return options;
}
