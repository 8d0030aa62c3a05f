// Runs the downloader in-process with its console and its report captured, the banner checked
// and cut off; with banner_first false, checks that no banner came (the run only answers --help
// or --version).
#pragma once

#include "download/driver.h"

#include <string>
#include <vector>

struct RunResult {
    int status;
    std::string console; // without the banner
    std::string report;
};

RunResult run_download_in_process(const std::vector<std::string>& args,
                                  const PortSessionFactory& make_port_session,
                                  std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                                  bool banner_first = true);
