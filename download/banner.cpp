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
    "*    ######   ##   ##      ver 1.0          *",
    "*                                           *",
    "*   Board FLASH kit, free software, as is   *",
    "*********************************************",
};
