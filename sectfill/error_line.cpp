/*
 * Formats straight to stderr, flushing stdout first.
 */
#include "sectfill/error_line.h"

#include <cstdarg>
#include <cstdio>

void PrintErrorLine(const char* pszFormat, ...) {
    // Buffered output would otherwise appear after this line.
    std::fflush(stdout);
    va_list args;
    va_start(args, pszFormat);
    std::vfprintf(stderr, pszFormat, args);
    va_end(args);
    std::fputc('\n', stderr);
}
