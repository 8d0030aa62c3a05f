/*
 * Reads the digits once into two accumulators: one wraps and gives the returned value, the other
 * saturates and tells whether it overflowed.
 */
#include "base/decimal_arg.h"

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

DecimalArg parse_decimal_arg(const char* text) {
    const char* p = text;
    while (is_c_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t modular = 0;
    uint64_t magnitude = 0; // saturates just above the largest magnitude that fits
    constexpr uint64_t saturation = 1ull << 32;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint32_t>(*p - '0');
        modular = modular * 10u + digit;
        // Stops growing at 2^32 or above, so a long digit string cannot wrap back under the limit.
        if (magnitude < saturation) {
            magnitude = magnitude * 10u + digit;
        }
    }
    // -2147483648 fits, while 2147483648 is reported and wraps to -2147483648.
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (negative) {
        modular = 0u - modular;
    }
    return {static_cast<int32_t>(modular), magnitude > limit};
}
