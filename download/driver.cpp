#include "download/driver.h"

#include "base/decimal_arg.h"
#include "base/stop_signals.h"
#include "download/banner.h"
#include "download/baud_table.h"
#include "download/console_reporter.h"
#include "hostio/input_file.h"
#include "serial/device_choice.h"
#include "serial/uart.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

void print_banner(FILE* console) {
    for (std::string_view line : download_banner) {
        std::fprintf(console, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void print_usage(FILE* console) {
    std::fprintf(console, "%.*s", static_cast<int>(download_usage.size()), download_usage.data());
}

// A speed the downloader offers, read from the command line; none when it is not one.
std::optional<BaudSetting> read_baud_setting(const std::string& text) {
    const DecimalArg rate = parse_decimal_arg(text.c_str());
    return rate.overflowed ? std::nullopt : find_baud_setting(rate.wrapped);
}

// The first bytes of a file that is a program rather than an image made of one: "MZ" opens a
// PE executable (Sectfill turns it into an image), 7F "ELF" an ELF file (objcopy -O binary does).
constexpr std::string_view PE_MAGIC = "MZ";
constexpr char ELF_MAGIC[] = {0x7F, 'E', 'L', 'F'};

// The reason to refuse the image, none when it may be programmed.
std::optional<std::string> unconverted_program(const std::string& name, std::FILE* image) {
    std::array<char, sizeof ELF_MAGIC> start{};
    const ssize_t got = ::pread(fileno(image), start.data(), start.size(), 0);
    const std::string_view head(start.data(), got > 0 ? static_cast<size_t>(got) : 0);
    if (head.starts_with(PE_MAGIC)) {
        return "'" + name +
               "' is a PE executable, not an image: convert it with Sectfill first (or give "
               "--any-file to program it as it is).";
    }
    if (head == std::string_view(ELF_MAGIC, sizeof ELF_MAGIC)) {
        return "'" + name +
               "' is an ELF file, not an image: convert it with objcopy -O binary first (or give "
               "--any-file to program it as it is).";
    }
    return std::nullopt;
}

// A run ended by Ctrl-C, SIGTERM or SIGHUP: the board may have erased its FLASH and taken part of
// the image. Told on standard error, after the console's unfinished line.
void report_interrupted(int signal, FILE* console) {
    std::fflush(console);
    std::string reason = stop_signal_reason(signal);
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    std::fprintf(stderr,
                 "\n%s: the FLASH may now hold a partial image. Reset the board and run download "
                 "again.\n",
                 reason.c_str());
}

} // namespace

int64_t image_length_for(int64_t file_size) {
    return static_cast<int64_t>(whole_blocks_length(static_cast<size_t>(file_size)));
}

int run_download(const std::vector<std::string>& args, FILE* console,
                 std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                 const PortSessionFactory& make_port_session) {
    Result<DownloadOptions> parsed = parse_download_command_line(args);
    // Help and version answer alone, with nothing before them.
    if (parsed && parsed->show_help) {
        print_usage(console);
        std::fputs(download_option_help, console);
        std::fputs(download_sim_option_help, console);
        std::fputs(download_closing_help, console);
        return EXIT_OK;
    }
    if (parsed && parsed->show_version) {
        std::fprintf(console, "download %s\n", DOWNLOAD_VERSION);
        return EXIT_OK;
    }
    // The list of serial devices is the whole output too: a script can read it.
    if (parsed && parsed->list_devices) {
        std::fputs(format_serial_devices(list_serial_devices(SYSTEM_ROOT)).c_str(), console);
        return EXIT_OK;
    }
    print_banner(console);
    if (!parsed) {
        std::fprintf(console, "%s\n", parsed.reason().c_str());
        return EXIT_FAILED;
    }
    DownloadOptions& options = *parsed;
    const std::vector<std::string>& positional = options.positional;
    if (positional.empty()) {
        print_usage(console);
        return EXIT_FAILED;
    }
    int32_t port_number = 1;
    if (positional.size() > 1) {
        const DecimalArg port = parse_decimal_arg(positional[1].c_str());
        if (port.overflowed || port.wrapped < 1 || port.wrapped > 4) {
            std::fprintf(console, "Invalid comm port.\n");
            return EXIT_FAILED;
        }
        port_number = port.wrapped;
    }
    std::optional<BaudSetting> baud = find_baud_setting(115200);
    if (positional.size() > 2) {
        baud = read_baud_setting(positional[2]);
        if (!baud) {
            std::fprintf(console, "Invalid baud rate.\n");
            return EXIT_FAILED;
        }
    }
    if (options.baud) {
        const std::optional<BaudSetting> chosen = read_baud_setting(*options.baud);
        if (!chosen) {
            std::fprintf(console, "Invalid baud rate.\n");
            return EXIT_FAILED;
        }
        if (positional.size() > 2 && chosen->baud_rate != baud->baud_rate) {
            std::fprintf(stderr, "Two baud rates: %d as <baud rate> and %d as --baud. Give one.\n",
                         static_cast<int>(baud->baud_rate), static_cast<int>(chosen->baud_rate));
            return EXIT_FAILED;
        }
        baud = chosen;
    }
    const uint16_t base = com_port_base[static_cast<size_t>(port_number - 1)];
    if (!options.sim.enabled) {
        Result<std::optional<std::string>> device = choose_serial_device(
            options.device, std::getenv(DEVICE_ENVIRONMENT_VARIABLE), SYSTEM_ROOT, stderr);
        if (!device) {
            std::fprintf(stderr, "%s\n", device.reason().c_str());
            return EXIT_FAILED;
        }
        options.device = *device;
    }

    PortSession ports = make_port_session(options);
    if (auto error = ports.give_up_privileges(base)) {
        std::fprintf(console, "Cannot give up set-user-ID privileges: %s\n", error->c_str());
        return EXIT_FAILED;
    }
    if (auto error = ports.prepare()) {
        std::fprintf(console, "%s\n", error->c_str());
        return EXIT_FAILED;
    }

    const std::string& file_name = positional[0];
    InputFile image = open_input_file(file_name);
    if (image.problem != InputProblem::none && image.problem != InputProblem::cannot_open) {
        std::fprintf(stderr, "%s\n", image.reason.c_str());
    }
    if (image.problem == InputProblem::cannot_open || image.problem == InputProblem::directory) {
        std::fprintf(console, "Could not open file '%s'.\n", file_name.c_str());
        return EXIT_FAILED;
    }
    if (image.problem == InputProblem::not_regular) {
        std::fprintf(console, "Could not measure the size of '%s': it must be a regular file.\n",
                     file_name.c_str());
        return EXIT_FAILED;
    }
    const auto file_size = static_cast<int64_t>(image.size);
    if (file_size > BOARD_FLASH_LENGTH) {
        std::fprintf(console, "'%s' is %lld bytes long; the board's FLASH holds at most %lld.\n",
                     file_name.c_str(), static_cast<long long>(file_size),
                     static_cast<long long>(BOARD_FLASH_LENGTH));
        return EXIT_FAILED;
    }
    if (const std::optional<std::string> refusal =
            options.any_file ? std::nullopt : unconverted_program(file_name, image.file.get())) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return EXIT_FAILED;
    }
    if (file_size == 0) {
        // The exchange still runs (the board learns that no block comes), but no FLASH byte
        // changes: a user who meant to program something should hear it.
        std::fprintf(stderr, "'%s' is empty: nothing will be programmed.\n", file_name.c_str());
    }
    const auto image_length = static_cast<int32_t>(image_length_for(file_size));
    if (options.trace && names_open_file(*options.trace, image.file.get())) {
        // Creating the trace would empty the image before a byte of it was sent.
        std::fprintf(console, "The trace file '%s' is the image itself.\n", options.trace->c_str());
        return EXIT_FAILED;
    }
    if (names_open_file(options.sim.flash_out, image.file.get())) {
        // The FLASH file would take the image's place.
        std::fprintf(console, "The FLASH file '%s' is the image itself.\n",
                     options.sim.flash_out.c_str());
        return EXIT_FAILED;
    }

    const Result<PortIo*> io = ports.open();
    if (!io) {
        std::fprintf(console, "%s\n", io.reason().c_str());
        return EXIT_FAILED;
    }

    ImageStamp stamp;
    if (options.stamp) {
        stamp.image_stamp = *options.stamp;
    }
    // The reasons, hints and the summary go to standard error, beside the console's texts.
    ConsoleReporter reporter(console, stderr, isatty(fileno(stderr)) != 0);
    WaitWatch watch(ports.clock(), reporter, options.timeout);
    const DownloadContext context{boot_program, options.stamp ? &stamp : nullptr, reporter, watch};
    const std::optional<DownloadOutcome> outcome = ports.run([&] {
        return download_image({**io, base}, baud->divisor, baud->baud_code, image_length,
                              image.file.get(), context);
    });
    image.file.reset();
    if (const int signal = ports.stopped_by_signal()) {
        report_interrupted(signal, console);
        return 128 + signal;
    }
    if (!outcome) {
        // Stopped: the backend that stopped the run (the serial device failed, the simulated
        // board stopped) has said why on standard error; the console's line is still open.
        std::fprintf(console, "\nFailed to program '%s'.\n", file_name.c_str());
        return EXIT_FAILED;
    }
    std::fflush(console);
    if (!outcome->failed()) {
        // The simulated board's summary, which has the simulated figures too, was told already.
        if (!options.sim.enabled) {
            std::fprintf(stderr, "%s\n",
                         run_summary(*outcome, image_length, static_cast<uint32_t>(baud->baud_rate))
                             .c_str());
        }
        std::fprintf(console, "Successfully programmed '%s'.\n", file_name.c_str());
        if (const std::optional<std::string> after = ports.after_success()) {
            std::fflush(console);
            std::fprintf(stderr, "%s\n", after->c_str());
            return EXIT_FAILED;
        }
        return EXIT_OK;
    }
    std::fprintf(stderr, "%s\n", failure_reason(*outcome).c_str());
    std::fflush(stderr);
    std::fprintf(console, "Failed to program '%s'.\n", file_name.c_str());
    return EXIT_FAILED;
}
