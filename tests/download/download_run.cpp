#include "download_run.h"

#include "download/banner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

RunResult run_download_in_process(const std::vector<std::string>& args,
                                  const PortSessionFactory& make_port_session,
                                  std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program,
                                  bool banner_first) {
    char* text = nullptr;
    size_t size = 0;
    FILE* console = open_memstream(&text, &size);
    const int status = run_download(args, console, boot_program, make_port_session);
    std::fclose(console);
    std::string out(text, size);
    std::free(text);
    std::string banner;
    for (std::string_view line : download_banner) {
        banner += std::string(line) + "\n";
    }
    if (!banner_first) {
        EXPECT_EQ(out.find(download_banner[0]), std::string::npos) << "no banner";
        return {status, out};
    }
    EXPECT_EQ(out.compare(0, banner.size(), banner), 0) << "the banner comes first";
    return {status, out.substr(std::min(banner.size(), out.size()))};
}
