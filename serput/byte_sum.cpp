#include "serput/byte_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

uint32_t add_bytes(uint32_t sum, std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
#if defined(__SSE2__)
    // PSADBW against zero adds each group of eight bytes into a 64-bit lane: sixteen bytes
    // per instruction, which keeps the sum from slowing a file-to-file run.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = _mm_setzero_si128();
    for (; left >= 16; p += 16, left -= 16) {
        __m128i chunk;
        std::memcpy(&chunk, p, sizeof chunk);
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, zero));
    }
    uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    sum += static_cast<uint32_t>(halves[0] + halves[1]);
#endif
    for (; left > 0; ++p, --left) {
        sum += *p;
    }
    return sum;
}
