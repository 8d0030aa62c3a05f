// The third step of a run (driver.h): the UART the request chose, taken through its lifecycle
// (serial/port_session.h) around the exchange with the board. The port is prepared before the
// image is opened, so that borrowed privileges are given up before any file the user named is
// touched, and opened after the image was found fit to program.
#pragma once

#include "download/console_streams.h"
#include "download/download_outcome.h"
#include "download/download_request.h"
#include "download/exchange_observer.h"
#include "download/image_check.h"
#include "protocol/exchange.h"
#include "serial/port_session.h"

#include <cstdint>
#include <optional>
#include <span>

// How the exchange ended.
struct RunEnd {
    std::optional<DownloadOutcome> outcome; // none: a stop ended the run
    int signal = 0; // the stop signal (Ctrl-C, SIGTERM, SIGHUP) that ended it, 0 for none
    bool board_stopped = false; // the board itself stopped the run: its program took a fault
    // The last stage of the exchange that began, none before the first: after a stop, how far
    // the board got.
    std::optional<ExchangeStage> reached;
};

// Claims the UART at `base`, gives up borrowed privileges and prepares the backend: false when
// the run ends here, told on the report.
bool prepare_port(PortSession& ports, uint16_t base, const ConsoleStreams& out);

// Opens the port and runs the exchange: the progress goes to `out`, and the image is closed once
// the exchange is over. None when the port cannot be opened, told on the report.
std::optional<RunEnd> run_exchange(PortSession& ports, const DownloadRequest& request,
                                   CheckedImage& image,
                                   std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                                   const ConsoleStreams& out);
