#include "serput/length_field.h"

namespace {

// The largest n whose n + 6 still fits the 32-bit length field.
constexpr uint64_t MAX_SENDABLE_SIZE = 0xFFFFFFFFull - 6;

} // namespace

bool fits_length_field(uint64_t bytes) {
    return bytes <= MAX_SENDABLE_SIZE;
}
