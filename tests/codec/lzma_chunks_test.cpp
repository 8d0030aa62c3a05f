// The decoder of the compressed frames against liblzma's encoder as download drives it, on real
// ARM code, and on damaged frames.
#include "codec/lzma_chunks.h"
#include "download/frame_packer.h"
#include "protocol/packed_frames.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct ImageHistory {
    const std::vector<uint8_t>& image;
    uint8_t byte_at(uint32_t position) const { return image.at(position); }
};

std::vector<uint8_t> arm_code(size_t length) {
    std::vector<uint8_t> code = read_file(KIT_ARM_CORPUS);
    code.resize(length);
    return code;
}

// The frames of the range from `start` to the image's end, as the host packs them.
std::vector<std::vector<uint8_t>> pack_range(const std::vector<uint8_t>& image, uint32_t start) {
    Result<FramePacker> packer = FramePacker::start(image, start);
    EXPECT_TRUE(packer) << packer.reason();
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t at = start; at < image.size(); at += FRAME_LENGTH) {
        const auto length =
            std::min<uint32_t>(FRAME_LENGTH, static_cast<uint32_t>(image.size() - at));
        Result<std::vector<uint8_t>> chunks =
            packer->pack(std::span<const uint8_t>(image).subspan(at, length));
        EXPECT_TRUE(chunks) << chunks.reason();
        frames.push_back(*chunks);
    }
    return frames;
}

// Decodes the frames into `flash` from `start` on, as the board does; false at the first frame
// that does not decode.
bool decode_range(const std::vector<std::vector<uint8_t>>& frames, std::vector<uint8_t>& flash,
                  uint32_t start) {
    const auto state = std::make_unique<codec::LzmaState>();
    codec::start_range(*state, 0);
    uint32_t at = start;
    for (const std::vector<uint8_t>& chunks : frames) {
        const auto length =
            std::min<uint32_t>(FRAME_LENGTH, static_cast<uint32_t>(flash.size() - at));
        std::vector<uint8_t> out(length);
        if (!codec::decode_frame(*state, chunks.data(), static_cast<uint32_t>(chunks.size()),
                                 out.data(), length, at, ImageHistory{flash})) {
            return false;
        }
        std::copy(out.begin(), out.end(), flash.begin() + at);
        at += length;
    }
    return true;
}

size_t total_size(const std::vector<std::vector<uint8_t>>& frames) {
    size_t size = 0;
    for (const auto& frame : frames) {
        size += frame.size();
    }
    return size;
}

TEST(LzmaChunks, ArmCodeComesBackWholeAndShrinks) {
    const std::vector<uint8_t> image = arm_code(256 * 1024);
    const auto frames = pack_range(image, 0);
    std::vector<uint8_t> flash(image.size(), 0xFF);
    ASSERT_TRUE(decode_range(frames, flash, 0));
    EXPECT_EQ(flash, image);
    EXPECT_LT(total_size(frames), image.size() * 45 / 100);
}

TEST(LzmaChunks, RangeReachesBackIntoTheFlashInFrontOfIt) {
    // The changed range's encoder starts with the image in front of it as history: the frames
    // decode only against the FLASH that holds it, and shrink far more than on their own.
    const std::vector<uint8_t> image = arm_code(192 * 1024);
    constexpr uint32_t start = 128 * 1024;
    const auto frames = pack_range(image, start);
    std::vector<uint8_t> flash = image;
    std::fill(flash.begin() + start, flash.end(), 0xFF);
    ASSERT_TRUE(decode_range(frames, flash, start));
    EXPECT_EQ(flash, image);

    const std::vector<uint8_t> alone(image.begin() + start, image.end());
    EXPECT_LT(total_size(frames), total_size(pack_range(alone, 0)));
}

TEST(LzmaChunks, IncompressibleFramesGoStoredAndComeBack) {
    const std::vector<uint8_t> image = test_image(3 * FRAME_LENGTH + BLOCK_LENGTH);
    const auto frames = pack_range(image, 0);
    for (const auto& chunks : frames) {
        EXPECT_LE(chunks.size(), FRAME_CHUNKS_MAX);
    }
    EXPECT_EQ(frames.front().size(), FRAME_LENGTH + STORED_CHUNK_HEADER);
    std::vector<uint8_t> flash(image.size(), 0xFF);
    ASSERT_TRUE(decode_range(frames, flash, 0));
    EXPECT_EQ(flash, image);
}

// Damaged frames (the sums catch them on the line; the decoder must stay inside its buffers
// even so): each case changes the second frame of a range, decoded into a buffer with guard
// bytes on both sides.
struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& chunks);
};

const Damage DAMAGES[] = {
    {"cut short", [](std::vector<uint8_t>& c) { c.resize(c.size() / 2); }},
    {"longer", [](std::vector<uint8_t>& c) { c.push_back(0); }},
    {"control byte", [](std::vector<uint8_t>& c) { c[0] = 0x03; }},
    {"unpacked size", [](std::vector<uint8_t>& c) { c[1] ^= 0x1F; }},
    {"packed size", [](std::vector<uint8_t>& c) { c[3] ^= 0x10; }},
    {"coder bytes",
     [](std::vector<uint8_t>& c) {
         for (size_t i = 8; i < c.size(); i += 7) {
             c[i] ^= 0xA5;
         }
     }},
    {"all ones", [](std::vector<uint8_t>& c) { std::fill(c.begin() + 6, c.end(), 0xFF); }},
    {"empty", [](std::vector<uint8_t>& c) { c.clear(); }},
};

TEST(LzmaChunks, DamagedFramesAreRefusedWithinTheirBuffers) {
    const std::vector<uint8_t> image = arm_code(3 * FRAME_LENGTH);
    const auto frames = pack_range(image, 0);
    constexpr size_t GUARD = 64;
    for (const Damage& damage : DAMAGES) {
        SCOPED_TRACE(damage.name);
        const auto state = std::make_unique<codec::LzmaState>();
        codec::start_range(*state, 0);
        std::vector<uint8_t> flash(image.size(), 0xFF);
        ASSERT_TRUE(codec::decode_frame(*state, frames[0].data(),
                                        static_cast<uint32_t>(frames[0].size()), flash.data(),
                                        FRAME_LENGTH, 0, ImageHistory{flash}));
        std::vector<uint8_t> chunks = frames[1];
        damage.apply(chunks);
        std::vector<uint8_t> out(GUARD + FRAME_LENGTH + GUARD, 0x5A);
        const bool decoded = codec::decode_frame(
            *state, chunks.data(), static_cast<uint32_t>(chunks.size()), out.data() + GUARD,
            FRAME_LENGTH, FRAME_LENGTH, ImageHistory{flash});
        EXPECT_FALSE(decoded && std::equal(out.begin() + GUARD, out.end() - GUARD,
                                           image.begin() + FRAME_LENGTH));
        EXPECT_TRUE(
            std::all_of(out.begin(), out.begin() + GUARD, [](uint8_t b) { return b == 0x5A; }));
        EXPECT_TRUE(std::all_of(out.end() - GUARD, out.end(), [](uint8_t b) { return b == 0x5A; }));
    }
}

TEST(LzmaChunks, DistanceInFrontOfTheHistoryIsDamage) {
    // A range whose history starts at its first byte: the frames of a range packed against the
    // image in front of it reach into what this decoder may not read.
    const std::vector<uint8_t> image = arm_code(96 * 1024);
    constexpr uint32_t start = 64 * 1024;
    const auto frames = pack_range(image, start);
    const auto state = std::make_unique<codec::LzmaState>();
    codec::start_range(*state, start);
    std::vector<uint8_t> out(FRAME_LENGTH);
    EXPECT_FALSE(codec::decode_frame(*state, frames[0].data(),
                                     static_cast<uint32_t>(frames[0].size()), out.data(),
                                     FRAME_LENGTH, start, ImageHistory{image}));
}

} // namespace
