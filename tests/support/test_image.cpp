/*
 * Produces a repeatable byte stream from a fixed seed, into memory or through a reused buffer into
 * a file.
 */
#include "support/test_image.h"

#include "hostio/file_handle.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class Xorshift32 {
public:
    void fill(uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            bytes[i] = static_cast<uint8_t>(state_);
        }
    }

private:
    // Must be nonzero, since shifts and XORs would keep a zero state at zero.
    uint32_t state_ = 0x2545F491;
};

} // namespace

std::vector<uint8_t> test_image(size_t length) {
    std::vector<uint8_t> image(length);
    Xorshift32().fill(image.data(), image.size());
    return image;
}

bool write_test_image(const std::filesystem::path& path, uint64_t length) {
    FileHandle out(std::fopen(path.c_str(), "wb"));
    if (!out) {
        return false;
    }
    // Declared outside the loop so the sequence continues from one piece to the next.
    Xorshift32 generator;
    std::vector<uint8_t> piece(1 << 20);
    for (uint64_t written = 0; written < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), length - written));
        generator.fill(piece.data(), n);
        if (std::fwrite(piece.data(), 1, n, out.get()) != n) {
            return false;
        }
        written += n;
    }
    // Closing flushes buffered data, so a write error may surface only here; a zero length leaves
    // an empty file.
    return std::fclose(out.release()) == 0;
}
