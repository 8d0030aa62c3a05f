// The downloader from command line to verdict: checks the arguments, opens the image, works
// out its length, runs the exchange with the board and reports the result.
#pragma once

#include "download/command_line.h"
#include "serial/port_session.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The lifecycle of the UART the options chose.
using PortSessionFactory = std::function<PortSession(const DownloadOptions&)>;

// args excludes the program name. Returns the exit status: 0 when the image was programmed,
// 1 for every failure and after a stop.
int run_download(const std::vector<std::string>& args, FILE* console,
                 std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                 const PortSessionFactory& make_port_session);

// The image length for a file of `file_size` bytes: rounded up to a whole number of blocks.
int64_t image_length_for(int64_t file_size);
