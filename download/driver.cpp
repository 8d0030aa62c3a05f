/*
 * Runs the downloader's steps in sequence, each feeding the next: the parsed options become a
 * request, the request selects the port, and port, request and image go into the exchange. An
 * empty or false result ends the run with EXIT_FAILED and no further message, because the step has
 * already told the reason.
 */
#include "download/driver.h"

#include "download/banner.h"
#include "download/download_request.h"
#include "download/exchange_run.h"
#include "download/image_check.h"
#include "download/run_report.h"
#include "serial/device_choice.h"

#include <cstdlib>
#include <string_view>

namespace {

void print_banner(FILE* console) {
    for (std::string_view line : download_banner) {
        std::fprintf(console, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

} // namespace

int run_download(const std::vector<std::string>& args, const ConsoleStreams& out,
                 std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                 const PortSessionFactory& make_port_session) {
    Result<DownloadOptions> options = parse_download_command_line(args);
    // Help, version and the device list answer alone, with nothing before them.
    if (options && answer_alone(*options, SYSTEM_ROOT, out.console)) {
        return EXIT_OK;
    }
    print_banner(out.console);
    if (!options) {
        // Flushed first so that the buffered banner comes out ahead of the reason when both
        // streams lead to the same place.
        std::fflush(out.console);
        std::fprintf(out.report, "%s\n", options.reason().c_str());
        return EXIT_FAILED;
    }
    // The options are moved from here; later steps use request->options, which also holds the
    // serial device worked out.
    const std::optional<DownloadRequest> request = read_download_request(
        std::move(*options), std::getenv(DEVICE_ENVIRONMENT_VARIABLE), SYSTEM_ROOT, out);
    if (!request) {
        return EXIT_FAILED;
    }
    PortSession ports = make_port_session(request->options, out);
    if (!prepare_port(ports, request->base, out)) {
        return EXIT_FAILED;
    }
    const FlashTask task = request->options.task;
    // Reading and erasing have no image file, so an empty handle of length 0 stands in and
    // check_image is not called.
    std::optional<CheckedImage> image = task == FlashTask::read || task == FlashTask::erase
                                            ? CheckedImage{FileHandle(), 0}
                                            : check_image(*request, out);
    if (!image) {
        return EXIT_FAILED;
    }
    const std::optional<RunEnd> end = run_exchange(ports, *request, *image, boot_program, out);
    if (!end) {
        return EXIT_FAILED;
    }
    return report_run(
        *end, *request, image->length, [&ports] { return ports.after_success(); }, out);
}
