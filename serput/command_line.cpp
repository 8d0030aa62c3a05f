#include "serput/command_line.h"

#include "base/decimal_arg.h"
#include "base/option_words.h"
#include "serial/uart.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace {

constexpr uint16_t COM1_BASE = com_port_base[0];
constexpr uint16_t COM2_BASE = com_port_base[1];

// The value of /d and /f starts at the fourth character; the third is normally a colon.
constexpr size_t OPTION_VALUE_START = 3;

std::string option_value(const std::string& word) {
    return word.size() > OPTION_VALUE_START ? word.substr(OPTION_VALUE_START) : std::string();
}

} // namespace

void apply_direction(const std::string& word, RunSettings& settings) {
    settings.port_base = COM1_BASE;
    if (word.size() < 2) {
        settings.port_index = -1;
        return;
    }
    // The character is read as a signed byte: '1' is COM1, '2' and everything above it COM2,
    // '0', everything below it and every byte from 0x80 on no port at all.
    settings.port_index = static_cast<signed char>(word[1]) - '1';
    if (settings.port_index >= 1) {
        settings.port_index = 1;
        settings.port_base = COM2_BASE;
    }
}

void apply_option(const std::string& word, RunSettings& settings, Console& console) {
    if (word.size() < 2) {
        return;
    }
    switch (std::tolower(static_cast<unsigned char>(word[1]))) {
        case 'd':
            settings.divisor = parse_decimal_arg(option_value(word).c_str()).wrapped;
            console.print("MODE:Divider=%d\n", settings.divisor);
            break;
        case 'f':
            // The file is created only once the input has been opened, so that a missing input
            // leaves it alone; only the last /f names it.
            console.print("MODE:Destination=the file\n");
            settings.to_file = true;
            settings.no_init = true;
            settings.output_name = option_value(word);
            break;
        case 'g':
            settings.raw_mode = true;
            console.print("MODE:Graphic data transfer mode,No head & CheckSum\n");
            break;
        case 'n':
            settings.no_init = true;
            console.print("MODE:No initialization\n");
            break;
        default:
            break;
    }
}

std::optional<InformationRequest> information_request(const std::vector<std::string>& args) {
    std::optional<InformationRequest> request;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return InformationRequest::help;
        }
        if (arg == "--version") {
            request = InformationRequest::version;
        } else if (arg == "--list" && !request) {
            request = InformationRequest::list;
        }
    }
    return request;
}

CommandLine read_command_line(const std::vector<std::string>& args, Console& console) {
    std::optional<std::string> device;
    std::vector<std::string> words;
    OptionWords reader(args);
    CommandLine line{CommandLineAction::run, {}, {}, {}};
    while (reader.next()) {
        if (std::optional<std::string> value = reader.value_of("--device")) {
            device = value;
        } else if (reader.missing_value()) {
            line.action = CommandLineAction::refused;
            line.refusal = *reader.missing_value();
            return line;
        } else {
            words.push_back(reader.word());
        }
    }
    if (device && device->empty()) {
        line.action = CommandLineAction::refused;
        line.refusal = "--device needs the path of a serial device.";
        return line;
    }
    if (words.size() < 2) {
        line.action = CommandLineAction::usage;
        return line;
    }
    line.settings.input_name = words[0];
    line.settings.device = device.value_or(std::string());
    line.direction = words[1];
    apply_direction(words[1], line.settings);
    for (size_t i = 2; i < words.size(); ++i) {
        apply_option(words[i], line.settings, console);
    }
    return line;
}
