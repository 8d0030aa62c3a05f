#include "download/banner.h"

// The box is 45 characters wide. The logo sits at the left of rows 2 to 7; the three words
// start at the 28th character of rows 5 to 7.
const std::array<std::string_view, 10> download_banner = {
    "*********************************************",
    "*    ######   ##   ##                       *",
    "*    ##   ##  ##  ##                        *",
    "*    ##   ##  ## ##                         *",
    "*    ##   ##  ####         Booter           *",
    "*    ##   ##  ## ##        Downloader       *",
    "*    ######   ##   ##      ver " DOWNLOAD_VERSION "          *",
    "*                                           *",
    "*   Board FLASH kit, free software, as is   *",
    "*********************************************",
};
