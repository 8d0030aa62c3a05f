// The downloader's command line: long options (and -h) anywhere, then the positional arguments
// <filename> {<comm port> {<baud rate>}}.
#pragma once

#include "base/result.h"
#include "download/flash_tasks.h"
#include "download/host_exchange.h"
#include "download/sim/sim_options.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct DownloadOptions {
    bool show_help = false;
    bool show_version = false;
    bool list_devices = false; // --list: the serial devices present
    std::optional<std::array<uint8_t, IMAGE_STAMP_LENGTH>> stamp;
    std::optional<std::string>
        device;                       // --device: a serial device instead of the I/O ports, or auto
    std::optional<std::string> trace; // --trace: where the log of every UART access goes
    std::optional<std::string> baud;  // --baud: the speed, as the <baud rate> argument gives it
    bool any_file = false; // --any-file: program a file that looks like an unconverted program
    std::optional<std::chrono::seconds> timeout; // --timeout: the longest wait for the board
    FlashTask task = FlashTask::download;        // --verify, --read, --erase, --only-changed
    bool compress = false; // --compress: blocks as compressed frames through the second stage
    std::optional<std::string> read_file; // --read: where the FLASH's bytes go
    std::optional<uint32_t> start;        // --start: the first FLASH address of --read, --erase
    std::optional<uint32_t> length;       // --length: the bytes of --read, --erase
    SimOptions sim;
    std::vector<std::string> positional; // long options taken out
};

// args excludes the program name. The reason when the command line cannot be used.
Result<DownloadOptions> parse_download_command_line(const std::vector<std::string>& args);

// Text shown for --help after the usage line.
extern const char* const download_option_help;
// Text shown for --help after every option.
extern const char* const download_closing_help;
