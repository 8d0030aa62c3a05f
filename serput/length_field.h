// The stream's length field, and which inputs it can count.
//
// The size goes into a 32-bit length field that counts itself and the checksum too, so an
// input is sendable only when its size plus 6 fits 32 bits.
#pragma once

#include <cstdint>

// True when n + 6 fits the length field.
bool fits_length_field(uint64_t bytes);
