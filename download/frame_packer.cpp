/*
 * Compresses an image piece by piece as one continuous raw LZMA2 stream: start sets up the
 * encoder, and each pack call returns the chunks of one frame. Later frames may refer back to
 * earlier bytes, so pack must be called in image order.
 */
#include "download/frame_packer.h"

#include "base/text_format.h"
#include "protocol/packed_frames.h"

#include <lzma.h>

#include <algorithm>

namespace {

// liblzma's strongest preset: the host's time is cheap beside the line's.
constexpr uint32_t PRESET = 9 | LZMA_PRESET_EXTREME;

} // namespace

struct FramePacker::Stream {
    lzma_stream lzma = LZMA_STREAM_INIT;
};

void FramePacker::StreamEnd::operator()(Stream* stream) const {
    // Frees the encoder's own memory, which deleting the struct alone would leak.
    lzma_end(&stream->lzma);
    delete stream;
}

Result<FramePacker> FramePacker::start(std::span<const uint8_t> image, uint32_t start) {
    lzma_options_lzma options{};
    // Returns true on failure. It fills in every option, so the overrides have to follow it.
    if (lzma_lzma_preset(&options, PRESET)) {
        return Failure{"liblzma has no preset 9e"};
    }
    options.dict_size = PACKED_HISTORY;
    options.lc = PACKED_LITERAL_CONTEXT_BITS;
    options.lp = PACKED_LITERAL_POSITION_BITS;
    options.pb = PACKED_POSITION_BITS;
    // The bytes just before `start` serve as history for the first frame, at most PACKED_HISTORY
    // of them and none at 0. The decoder needs the same bytes there.
    const uint32_t history = std::min(start, PACKED_HISTORY);
    if (history > 0) {
        options.preset_dict = image.data() + (start - history);
        options.preset_dict_size = history;
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::unique_ptr<Stream, StreamEnd> stream(new Stream);
    const lzma_ret ret = lzma_raw_encoder(&stream->lzma, filters);
    if (ret != LZMA_OK) {
        return Failure{printf_string("liblzma could not start its LZMA2 encoder (error %d)",
                                     static_cast<int>(ret))};
    }
    return FramePacker(std::move(stream));
}

Result<std::vector<uint8_t>> FramePacker::pack(std::span<const uint8_t> bytes) {
    // The encoder needs room beyond what it will keep while it finds a frame does not shrink.
    std::vector<uint8_t> chunks(2 * FRAME_CHUNKS_MAX + 1024);
    lzma_stream& s = stream_->lzma;
    s.next_in = bytes.data();
    s.avail_in = bytes.size();
    s.next_out = chunks.data();
    s.avail_out = chunks.size();
    // The flush puts out everything fed so far but keeps the history for the next frame;
    // LZMA_STREAM_END means it finished.
    const lzma_ret ret = lzma_code(&s, LZMA_SYNC_FLUSH);
    chunks.resize(chunks.size() - s.avail_out);
    if (ret != LZMA_STREAM_END || s.avail_in != 0 || chunks.size() > FRAME_CHUNKS_MAX) {
        return Failure{printf_string("liblzma's encoder failed on a frame (error %d, %zu bytes "
                                     "of chunks where the board takes %u)",
                                     static_cast<int>(ret), chunks.size(), FRAME_CHUNKS_MAX)};
    }
    return chunks;
}
