// Where download tells its user what happens: the console (standard output) takes the banner,
// the progress and the verdict; the report (standard error) the reasons, hints and summaries
// beside it.
#pragma once

#include <cstdio>
#include <string>

struct ConsoleStreams {
    std::FILE* console;
    std::FILE* report;
};

// One line on the report, behind everything the console holds so far: where both streams reach
// one terminal or one file, the line follows what was printed before it.
inline void report_line(const ConsoleStreams& out, const std::string& line) {
    std::fflush(out.console);
    std::fprintf(out.report, "%s\n", line.c_str());
}
