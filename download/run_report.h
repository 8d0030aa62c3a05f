// The last step of a run (driver.h): how it ended, told to the user, and the exit status. The
// reason for a failure and the summary go to the report before the console's verdict.
#pragma once

#include "download/console_streams.h"
#include "download/download_request.h"
#include "download/exchange_run.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

// What the backend does with the board it programmed, once the success was told (the simulated
// board runs the image); the reason when that went wrong.
using AfterSuccess = std::function<std::optional<std::string>()>;

// Tells how the run of the request ended and returns the exit status: 0 when the image was
// programmed (and what came after it went well), 128 + N after the stop signal N, 1 otherwise.
// `image_length` is the length the exchange announced.
int report_run(const RunEnd& end, const DownloadRequest& request, int32_t image_length,
               const AfterSuccess& after_success, const ConsoleStreams& out);
