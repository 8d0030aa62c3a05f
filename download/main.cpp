// download: programs an image into the board's FLASH through a PC serial port.
#include "bootcode/boot_code.h"
#include "download/direct_port_provider.h"
#include "download/driver.h"
#include "download/sim_port_provider.h"

#include <cstdio>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = run_download(args, stdout, std::span<const uint8_t, BOOT_PROGRAM_LENGTH>(boot_code),
                                    [](const DownloadOptions& options) -> std::unique_ptr<PortProvider> {
                                        if (options.sim.enabled) {
                                            return std::make_unique<SimPortProvider>(options.sim);
                                        }
                                        return std::make_unique<DirectPortProvider>();
                                    });
    std::fflush(stdout);
    return status;
}
