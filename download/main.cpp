// download: programs an image into the board's FLASH through a PC serial port.
#include "bootcode/boot_code.h"
#include "download/driver.h"
#include "download/port_choice.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A serial device that fails mid-run (unplugged, hung up) ends the run: every wait of the
// exchange would otherwise last for ever.
void stop_on_device_fault(const std::string& message) {
    std::fprintf(stdout, "\n%s\n", message.c_str());
    std::fflush(stdout);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = run_download(args, stdout, std::span<const uint8_t, BOOT_IMAGE_LENGTH>(boot_code),
                                    [](const DownloadOptions& options) {
                                        return choose_port_provider(options, stop_on_device_fault, stdout);
                                    });
    std::fflush(stdout);
    return status;
}
