// Decimal command-line numbers read the way the C library's atoi reads them: leading white
// space, one optional sign, then digits up to the first non-digit; no digits give 0. Unlike
// atoi, a value beyond the 32-bit range is reported instead of being undefined.
#pragma once

#include <cstdint>

struct DecimalArg {
    int32_t wrapped; // the value modulo 2^32, as a signed 32-bit number
    bool overflowed; // the digits name a value outside the signed 32-bit range
};

DecimalArg parse_decimal_arg(const char* text);
