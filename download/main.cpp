// download: programs an image into the board's FLASH through a PC serial port.
#include "bootcode/boot_code.h"
#include "download/driver.h"
#include "download/port_choice.h"
#include "serial/device_port_backend.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Drops the program's own name: `download --sim x.bin` gives two strings.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ConsoleStreams out{stdout, stderr};
    const int status =
        run_download(args, out, std::span<const uint8_t, BOOT_IMAGE_LENGTH>(boot_code),
                     [](const DownloadOptions& options, const ConsoleStreams& streams) {
                         // Runs when run_download calls it, not here, because the backend depends
                         // on the options parsed from `args`; a device fault is told on the report
                         // stream it passes in.
                         return PortSession(choose_port_backend(
                             options, stop_run_on_device_fault(streams.report), streams));
                     });
    std::fflush(stdout);
    return status;
}
