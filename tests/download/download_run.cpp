/*
 * Runs the downloader with both its output streams going to memory, then checks the banner at the
 * head of the console text and returns the rest with the status and the report. A run that should
 * bring no banner gets its console text back whole.
 */
#include "download_run.h"

#include "download/banner.h"
#include "support/memory_stream.h"

#include <gtest/gtest.h>

RunResult run_download_in_process(const std::vector<std::string>& args,
                                  const PortSessionFactory& make_port_session,
                                  std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                                  bool banner_first) {
    MemoryStream console;
    MemoryStream report;
    const int status =
        run_download(args, {console.file, report.file}, boot_program, make_port_session);
    const std::string out = console.text();
    const std::string told = report.text();
    std::string banner;
    for (std::string_view line : download_banner) {
        banner += std::string(line) + "\n";
    }
    if (!banner_first) {
        EXPECT_EQ(out.find(download_banner[0]), std::string::npos) << "no banner";
        return {status, out, told};
    }
    EXPECT_EQ(out.compare(0, banner.size(), banner), 0) << "the banner comes first";
    // The min keeps substr in range: on a console text shorter than the banner it gives an empty
    // string instead of throwing.
    return {status, out.substr(std::min(banner.size(), out.size())), told};
}
