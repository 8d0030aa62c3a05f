// The host's encoder of the compressed block stage (protocol/packed_frames.h): the frames of one
// FLASH range, packed by liblzma's LZMA2 encoder and flushed after each frame, so that each
// frame's chunks decode on their own once the frames before it have been decoded.
//
// The settings were chosen by measurement on 1 MiB of ARM code (the .text of Debian's armel
// glibc), LZMA2 flushed per frame with 1 MiB of history: lc 0, lp 2, pb 2 (the place in the
// 32-bit word says more about a byte of ARM code than the byte before) leaves 36.8 % of it in
// 8 KiB frames, against 38.2 % with the usual lc 3, lp 0, 37.5 % with lc 0, lp 1 and 50.1 %
// for deflate, 56.6 % for LZ4's high-compression mode. Frames of 7 KiB leave 37.1 % (4 KiB
// 37.8 %): the largest that fit the board's RAM beside the stage's ring and the decoder's
// probabilities for lc + lp = 2.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class FramePacker {
public:
    // The encoder for the range of `image` (offsets into the FLASH) that starts at `start`, with
    // the image in front of it as its history.
    static Result<FramePacker> start(std::span<const uint8_t> image, uint32_t start);

    // The chunks of the next frame: `bytes`, the range's next FRAME_LENGTH bytes or its last.
    Result<std::vector<uint8_t>> pack(std::span<const uint8_t> bytes);

private:
    struct Stream; // liblzma's encoder, ended with its owner
    struct StreamEnd {
        void operator()(Stream* stream) const;
    };
    explicit FramePacker(std::unique_ptr<Stream, StreamEnd> stream) : stream_(std::move(stream)) {}

    std::unique_ptr<Stream, StreamEnd> stream_;
};

// The LZMA2 settings of the encoder, which the board's decoder must have room for.
constexpr uint32_t PACKED_LITERAL_CONTEXT_BITS = 0;
constexpr uint32_t PACKED_LITERAL_POSITION_BITS = 2;
constexpr uint32_t PACKED_POSITION_BITS = 2;
constexpr uint32_t PACKED_HISTORY = 1u << 20;
