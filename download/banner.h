// The downloader's fixed console texts.
#pragma once

#include <array>
#include <string_view>

// The downloader's own version, which its banner shows and --version prints.
#define DOWNLOAD_VERSION "1.0"

// Ten lines of 45 characters, each followed by a newline.
extern const std::array<std::string_view, 10> download_banner;

inline constexpr std::string_view download_usage =
    "Usage: download <filename> {<comm port> {<baud rate>}}\n";
