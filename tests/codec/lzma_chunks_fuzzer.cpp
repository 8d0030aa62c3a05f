// The decoder of the compressed frames fed whatever libFuzzer makes up. The first input byte
// picks the frame's length and whether the rest is taken as chunks as they are or behind an LZMA
// chunk header that starts everything anew (where the fuzzer reaches the coder's depths at
// once); the frame buffer is exactly as long as the frame, so that AddressSanitizer sees a byte
// written past it, and a second frame follows on the state the first left.
#include "codec/lzma_chunks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t HISTORY_LENGTH = 4096;
constexpr uint32_t FRAME_MAX = 1 + 0x3F * 67;

struct Prefix {
    const uint8_t* bytes;
    uint8_t byte_at(uint32_t position) const { return bytes[position]; }
};

codec::LzmaState state;

// What was decoded so far, behind the history a range starts with.
std::vector<uint8_t> stream(HISTORY_LENGTH + 2 * FRAME_MAX);

void decode(const uint8_t* in, size_t in_length, uint32_t out_length, uint32_t position) {
    const std::unique_ptr<uint8_t[]> out(new uint8_t[out_length]);
    if (codec::decode_frame(state, in, static_cast<uint32_t>(in_length), out.get(), out_length,
                            position, Prefix{stream.data()})) {
        std::copy_n(out.get(), out_length, stream.begin() + position);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    for (uint32_t i = 0; i < HISTORY_LENGTH; ++i) {
        stream[i] = static_cast<uint8_t>(i * 37 >> 3);
    }
    const uint32_t out_length = 1 + (data[0] & 0x3F) * 67;
    const bool headed = (data[0] & 0x40) != 0;
    const uint32_t history_start = (data[0] & 0x80) != 0 ? HISTORY_LENGTH - 100 : 0;
    codec::start_range(state, history_start);
    std::vector<uint8_t> in;
    if (headed) {
        const uint32_t unpacked = out_length - 1;
        const uint32_t packed = static_cast<uint32_t>(size - 2);
        in = {static_cast<uint8_t>(0xE0 | unpacked >> 16),
              static_cast<uint8_t>(unpacked >> 8),
              static_cast<uint8_t>(unpacked),
              static_cast<uint8_t>(packed >> 8),
              static_cast<uint8_t>(packed),
              108};
    }
    in.insert(in.end(), data + 1, data + size);
    decode(in.data(), in.size(), out_length, HISTORY_LENGTH);
    decode(data + 1, size - 1, out_length, HISTORY_LENGTH + out_length);
    return 0;
}
