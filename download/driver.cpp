#include "download/driver.h"

#include "download/banner.h"
#include "download/baud_table.h"
#include "serial/decimal_arg.h"
#include "serial/device_choice.h"
#include "serial/uart.h"

#include <cstdlib>
#include <sys/stat.h>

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

// A closing file handle for the image.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using ImageFile = std::unique_ptr<FILE, FileCloser>;

// Opens the image for binary reading. Directories open on this platform but cannot be read,
// so they count as unopenable.
ImageFile open_image(const std::string& name) {
    ImageFile file(std::fopen(name.c_str(), "rb"));
    struct stat info {};
    if (file && (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode))) {
        file.reset();
    }
    return file;
}

// The file's size by seeking to its end, or -1 when it cannot be measured (a pipe).
int64_t measure_size(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return -1;
    }
    return size;
}

// Whether `path` names the file that is open as `file` (through any link).
bool names_open_file(const std::string& path, FILE* file) {
    struct stat named {};
    struct stat open {};
    return stat(path.c_str(), &named) == 0 && fstat(fileno(file), &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

} // namespace

int64_t image_length_for(int64_t file_size) {
    return static_cast<int64_t>(whole_blocks_length(static_cast<size_t>(file_size)));
}

int run_download(const std::vector<std::string>& args, FILE* console,
                 std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                 const PortSessionFactory& make_port_session) {
    print_banner(console);
    Result<DownloadOptions> parsed = parse_download_command_line(args);
    if (!parsed) {
        std::fprintf(console, "%s\n", parsed.reason().c_str());
        return EXIT_FAILED;
    }
    DownloadOptions& options = *parsed;
    if (options.show_help) {
        print_usage(console);
        std::fputs(download_option_help, console);
        std::fputs(download_sim_option_help, console);
        std::fputs(download_closing_help, console);
        return EXIT_OK;
    }
    if (options.show_version) {
        std::fprintf(console, "download 1.0\n");
        return EXIT_OK;
    }
    if (options.list_devices) {
        std::fputs(format_serial_devices(list_serial_devices(SYSTEM_ROOT)).c_str(), console);
        return EXIT_OK;
    }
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
        const DecimalArg rate = parse_decimal_arg(positional[2].c_str());
        baud = rate.overflowed ? std::nullopt : find_baud_setting(rate.wrapped);
        if (!baud) {
            std::fprintf(console, "Invalid baud rate.\n");
            return EXIT_FAILED;
        }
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
    ImageFile image = open_image(file_name);
    if (!image) {
        std::fprintf(console, "Could not open file '%s'.\n", file_name.c_str());
        return EXIT_FAILED;
    }
    const int64_t file_size = measure_size(image.get());
    if (file_size < 0) {
        std::fprintf(console, "Could not measure the size of '%s': it must be a regular file.\n",
                     file_name.c_str());
        return EXIT_FAILED;
    }
    if (file_size > BOARD_FLASH_LENGTH) {
        std::fprintf(console, "'%s' is %lld bytes long; the board's FLASH holds at most %lld.\n",
                     file_name.c_str(), static_cast<long long>(file_size),
                     static_cast<long long>(BOARD_FLASH_LENGTH));
        return EXIT_FAILED;
    }
    const auto image_length = static_cast<int32_t>(image_length_for(file_size));
    if (options.trace && names_open_file(*options.trace, image.get())) {
        // Creating the trace would empty the image before a byte of it was sent.
        std::fprintf(console, "The trace file '%s' is the image itself.\n", options.trace->c_str());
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
    const DownloadContext context{boot_program, options.stamp ? &stamp : nullptr, console};
    const std::optional<int> failed = ports.run([&] {
        return download_image({**io, base}, baud->divisor, baud->baud_code, image_length,
                              image.get(), context);
    });
    image.reset();
    if (!failed) {
        return EXIT_FAILED; // stopped: the backend that stopped the run has said why
    }
    if (*failed == 0) {
        std::fprintf(console, "Successfully programmed '%s'.\n", file_name.c_str());
        return EXIT_OK;
    }
    std::fprintf(console, "Failed to program '%s'.\n", file_name.c_str());
    return EXIT_FAILED;
}
