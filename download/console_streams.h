// Where download tells its user what happens: the console (standard output) takes the banner,
// the progress and the verdict; the report (standard error) the reasons, hints and summaries
// beside it.
#pragma once

#include <cstdio>

struct ConsoleStreams {
    std::FILE* console;
    std::FILE* report;
};
