// The second step of a run (driver.h): the image opened and found fit to program, before the
// UART is touched. The board's FLASH must hold it, it must not be a program still to convert
// (unless --any-file), and no file the run writes (the trace, the simulated FLASH) may be it.
#pragma once

#include "download/console_streams.h"
#include "download/download_request.h"
#include "hostio/file_handle.h"

#include <cstdint>
#include <optional>

struct CheckedImage {
    FileHandle file; // at its start
    int32_t length;  // the length the exchange announces: whole blocks
};

// The image length for a file of `file_size` bytes: rounded up to a whole number of blocks.
int64_t image_length_for(int64_t file_size);

// The image the request names; none when it cannot be programmed, told on `out`. An empty image
// is told on the report, and programmed.
std::optional<CheckedImage> check_image(const DownloadRequest& request, const ConsoleStreams& out);
