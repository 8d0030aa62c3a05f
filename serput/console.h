// Console text of the sender, printf-formatted, on standard output; the reasons for a failure and
// the hints on standard error. Where someone may be watching (a terminal, a pipe into another
// program) every message is flushed at once: the progress line has no newline and must still
// show while the transfer runs. Text redirected into a regular file or a device such as
// /dev/null is left to the stream's own buffering, which saves a system call for every thousand
// bytes of a fast file-to-file run.
#pragma once

#include <cstdio>
#include <string>

class Console {
public:
    // `out` takes the sender's own text, `report` every reason and hint beside it.
    Console(std::FILE* out, std::FILE* report);

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line on the report, behind everything printed so far: where both streams reach one
    // terminal or file, it follows the text before it.
    void tell(const std::string& line);

private:
    std::FILE* out_;
    std::FILE* report_;
    bool flush_each_message_;
};

// The seven banner lines, printed first on every run.
void print_banner(Console& console);
// The seven usage lines, printed when the file name or the direction is missing.
void print_usage(Console& console);
// The usage followed by the long options, for --help.
void print_help(Console& console);
void print_version(Console& console);
