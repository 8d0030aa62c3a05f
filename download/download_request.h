// The first step of a run (driver.h): the command line read into what the run is to do. Help,
// the version and the list of serial devices answer alone; anything else becomes a request, or
// ends the run with the reason.
#pragma once

#include "download/baud_table.h"
#include "download/command_line.h"
#include "download/console_streams.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What the run is to do, checked word by word.
struct DownloadRequest {
    DownloadOptions options; // with the serial device worked out (--device=auto, the environment)
    std::string image_name;
    uint16_t base; // the UART's I/O ports: COM1 to COM4
    BaudSetting baud;
};

// Shows the help, the version or the serial devices present under `system_root` on `console`
// when the options ask for one of them: true when they did, and the run ends there.
bool answer_alone(const DownloadOptions& options, const std::filesystem::path& system_root,
                  std::FILE* console);

// The request of the options read from a command line; none when the run ends here, told on
// `out`. `environment` is BOARDKIT_DEVICE's value (null when unset), which stands for --device
// when it is not given; `system_root` is where the serial devices present are listed.
std::optional<DownloadRequest> read_download_request(DownloadOptions options,
                                                     const char* environment,
                                                     const std::filesystem::path& system_root,
                                                     const ConsoleStreams& out);
