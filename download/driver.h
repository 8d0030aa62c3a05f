// The downloader from command line to verdict, in four steps, each in a file of its own:
//  1. parse (download_request.h): the command line read into what the run is to do;
//  2. check (image_check.h): the image opened and found fit to program;
//  3. run (exchange_run.h): the UART's lifecycle around the exchange with the board;
//  4. report (run_report.h): how the run ended, told, and the exit status.
// A step that ends the run has told why.
#pragma once

#include "download/command_line.h"
#include "protocol/exchange.h"
#include "serial/port_session.h"

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The lifecycle of the UART the options chose.
using PortSessionFactory = std::function<PortSession(const DownloadOptions&)>;

// args excludes the program name. Returns the exit status: 0 when the image was programmed,
// 1 for every failure and after a stop, 128 + N after the stop signal N.
int run_download(const std::vector<std::string>& args, FILE* console,
                 std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                 const PortSessionFactory& make_port_session);
