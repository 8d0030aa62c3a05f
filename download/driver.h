// The downloader from command line to verdict, in four steps, each in a file of its own:
//  1. parse (download_request.h): the command line read into what the run is to do;
//  2. check (image_check.h): the image opened and found fit to program;
//  3. run (exchange_run.h): the UART's lifecycle around the exchange with the board;
//  4. report (run_report.h): how the run ended, told, and the exit status.
// A step that ends the run has told why.
#pragma once

#include "download/command_line.h"
#include "download/console_streams.h"
#include "protocol/exchange.h"
#include "serial/port_session.h"

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The lifecycle of the UART the options chose; what its backend has to say goes to the run's
// streams.
using PortSessionFactory =
    std::function<PortSession(const DownloadOptions&, const ConsoleStreams&)>;

// args excludes the program name. The banner, the progress and the verdict go to the console,
// every reason for a failure, every hint and the summary to the report. Returns the exit status:
// 0 when the image was programmed, 1 for every failure and after a stop, 128 + N after the stop
// signal N.
int run_download(const std::vector<std::string>& args, const ConsoleStreams& out,
                 std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                 const PortSessionFactory& make_port_session);
