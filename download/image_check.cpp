#include "download/image_check.h"

#include "download/host_exchange.h"
#include "hostio/input_file.h"

#include <array>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// A serial device named where the image belongs.
bool is_character_device(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The file could be opened, and is a regular file the board's FLASH can hold. The console keeps
// its "Could not open file"; every cause goes to the report.
bool fits_the_flash(const std::string& name, InputFile& image, const ConsoleStreams& out) {
    if (image.problem == InputProblem::cannot_open || image.problem == InputProblem::directory) {
        std::fprintf(out.console, "Could not open file '%s'.\n", name.c_str());
    }
    if (image.problem != InputProblem::none) {
        report_line(out, image.reason);
    }
    if (image.problem == InputProblem::not_regular) {
        report_line(out, "Could not measure the size of '" + name +
                             "': it must be a regular file." +
                             (is_character_device(name)
                                  ? " A serial device is given as --device=" + name + "."
                                  : ""));
    }
    if (image.problem != InputProblem::none) {
        return false;
    }
    if (static_cast<int64_t>(image.size) > BOARD_FLASH_LENGTH) {
        report_line(out, "'" + name + "' is " + std::to_string(image.size) +
                             " bytes long; the board's FLASH holds at most " +
                             std::to_string(BOARD_FLASH_LENGTH) + ".");
        return false;
    }
    return true;
}

// No file the run writes is the image.
bool written_files_spare(const DownloadOptions& options, std::FILE* image,
                         const ConsoleStreams& out) {
    if (options.trace && names_open_file(*options.trace, image)) {
        // Creating the trace would empty the image before a byte of it was sent.
        report_line(out, "The trace file '" + *options.trace + "' is the image itself.");
        return false;
    }
    if (names_open_file(options.sim.flash_out, image)) {
        // The FLASH file would take the image's place.
        report_line(out, "The FLASH file '" + options.sim.flash_out + "' is the image itself.");
        return false;
    }
    return true;
}

} // namespace

int64_t image_length_for(int64_t file_size) {
    return static_cast<int64_t>(whole_blocks_length(static_cast<size_t>(file_size)));
}

std::optional<CheckedImage> check_image(const DownloadRequest& request, const ConsoleStreams& out) {
    const std::string& name = request.image_name;
    const DownloadOptions& options = request.options;
    InputFile image = open_input_file(name);
    if (!fits_the_flash(name, image, out)) {
        return std::nullopt;
    }
    if (const std::optional<std::string> refusal =
            options.any_file ? std::nullopt : unconverted_program(name, image.file.get())) {
        report_line(out, *refusal);
        return std::nullopt;
    }
    if (image.size == 0) {
        // The exchange still runs (the board learns that no block comes), but no FLASH byte
        // changes: a user who meant to program something should hear it.
        report_line(out, "'" + name + "' is empty: nothing will be programmed.");
    }
    if (!written_files_spare(options, image.file.get(), out)) {
        return std::nullopt;
    }
    const auto length = static_cast<int32_t>(image_length_for(static_cast<int64_t>(image.size)));
    return CheckedImage{std::move(image.file), length};
}
