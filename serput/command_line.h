// The sender's command line: the input file name, the direction word, then option words.
//
// The direction and the options are judged by single characters, the way the sender has always
// read them: the direction by its second character, an option by its second character in
// either case, with /d and /f taking their value from the fourth character on. Odd words simply
// select no port or no option; only --device with no path is refused, since an empty path would
// mean the UART's own I/O ports: the real COM port, run as root. --device takes its path as
// --device=PATH or as the next word (base/option_words.h).
#pragma once

#include "serput/console.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How one run sends, as the command line set it.
struct RunSettings {
    int port_index = -1;        // negative: no serial port; 0: COM1; 1: COM2
    uint16_t port_base = 0x3F8; // base address of the chosen UART
    int32_t divisor = 3;        // baud-rate divisor; 3 gives 38400 baud
    bool raw_mode = false;      // no length field and no checksum
    bool to_file = false;       // the stream goes into the output file
    bool no_init = false;       // the UART is used as it is, not set up
    std::string input_name;
    std::string output_name; // the file named by the last /f
    std::string device; // --device: a serial device stands in for the UART's I/O ports, or auto
};

enum class CommandLineAction {
    run,     // send the file with the settings
    usage,   // the file name or the direction is missing
    refused, // an option cannot be used; `refusal` says why
};

// A question the run only answers, before anything else is printed.
enum class InformationRequest {
    help,    // --help or -h, anywhere on the line
    version, // --version, anywhere on the line; help wins over it
    list,    // --list, anywhere on the line: the serial devices present
};

struct CommandLine {
    CommandLineAction action;
    RunSettings settings;
    std::string refusal;
    std::string direction; // the direction word as it was given
};

// What the arguments after the program name ask, if they only ask.
std::optional<InformationRequest> information_request(const std::vector<std::string>& args);

// Reads the arguments after the program name, when information_request found no question.
// Options print their MODE lines as they are applied, left to right.
CommandLine read_command_line(const std::vector<std::string>& args, Console& console);

// port_index and port_base from the direction word.
void apply_direction(const std::string& word, RunSettings& settings);
// One option word; prints its MODE line when it selects an option.
void apply_option(const std::string& word, RunSettings& settings, Console& console);
