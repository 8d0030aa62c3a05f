// printf-style formatting into a std::string, for the lines the tools and the trace compose.
#pragma once

#include <string>

std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
