// Console text of the sender. Every message is printf-formatted and flushed at once: the
// progress line has no newline and must still show while the transfer runs.
#pragma once

#include <cstdio>

class Console {
public:
    explicit Console(std::FILE* out) : out_(out) {}

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* out_;
};

// The seven banner lines, printed first on every run.
void print_banner(Console& console);
// The seven usage lines, printed when the file name or the direction is missing.
void print_usage(Console& console);
// The usage followed by the long options, for --help.
void print_help(Console& console);
void print_version(Console& console);
