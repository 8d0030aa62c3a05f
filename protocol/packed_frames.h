// The exchange of the compressed block stage: the second stage the boot program loads into RAM
// (CMD_RUN_STAGE, exchange.h) and the frames it decodes and programs. Host, second stage and the
// tests include it.
//
// Started, the second stage sends STAGE_PROMPT and waits for a command byte:
// - CMD_PACKED_WRITE and a FLASH range (start, length, range_guard of the command and the two
//   fields, as the boot program's service commands take it): a range whose guard does not match
//   or that is no whole blocks of the FLASH is refused with STAGE_PROMPT. Otherwise the stage
//   unlocks the range, which must be erased, answers REPLY_ERASED and takes frames until the
//   range is programmed. Each frame decodes to FRAME_LENGTH bytes of the range (the last to what
//   is left of it); on the line:
//     its sequence number (one byte, 0 for the range's first frame, counting on modulo 256),
//     the length of its chunks (FRAME_SIZE_BYTES, least significant first, at most
//     FRAME_CHUNKS_MAX), the chunks (codec/lzma_chunks.h), frame_sum of all that
//     (CHECK_VALUE_BYTES) and the CRC-32 of the decoded bytes (CHECK_VALUE_BYTES).
//   The stage checks frame_sum before it decodes and the decoded bytes' CRC before it programs;
//   it answers REPLY_BAD_SUM (send it again) when either does not match, when the frame is not
//   the one it waits for or when the chunks do not decode, and REPLY_BLOCK_DONE when it was
//   programmed and read back, or when it is the frame it programmed last, sent again because
//   its answer was lost. Before REPLY_BAD_SUM the stage waits for a quiet line, so that what is
//   left of a damaged frame is not taken for the next. After the range's last frame: REPLY_
//   VERIFY_FAILED if any frame read back differently, then REPLY_COMPLETE and STAGE_PROMPT.
// - CMD_STAGE_END: the stage returns to the boot program, which answers BOOT_PROMPT.
// - Any other byte is answered with STAGE_PROMPT.
//
// The frames of one range are one LZMA2 stream, flushed after each frame: the decoder's
// probabilities carry on from frame to frame, and a match may reach back into the frames
// before and into the FLASH in front of the range (the host's encoder starts with the image in
// front of the range as its history, which the FLASH holds by then).
#pragma once

#include "protocol/exchange.h"

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t STAGE_PROMPT = '$';
constexpr uint8_t CMD_PACKED_WRITE = 'P';
constexpr uint8_t CMD_STAGE_END = 'Q';

constexpr uint32_t FRAME_LENGTH = 7 * BLOCK_LENGTH;
constexpr size_t FRAME_SIZE_BYTES = 2;
// LZMA2 stores a frame that does not shrink as it is, behind a three-byte chunk header.
constexpr uint32_t STORED_CHUNK_HEADER = 3;
constexpr uint32_t FRAME_CHUNKS_MAX = FRAME_LENGTH + STORED_CHUNK_HEADER;
// Sequence number and size in front of the chunks; the two CRCs behind them.
constexpr size_t FRAME_HEADER_BYTES = 1 + FRAME_SIZE_BYTES;
constexpr size_t FRAME_TRAILER_BYTES = 2 * CHECK_VALUE_BYTES;

// The sum behind a frame's chunks: the CRC-32 of the sequence number, the size and the chunks.
constexpr uint32_t frame_crc_start(uint8_t sequence, uint32_t size) {
    return check_value_step(
        check_value_step(check_value_step(CRC_START, sequence), static_cast<uint8_t>(size)),
        static_cast<uint8_t>(size >> 8));
}
constexpr uint32_t frame_sum(uint8_t sequence, const uint8_t* chunks, uint32_t size) {
    return ~crc_bytes(frame_crc_start(sequence, size), chunks, size);
}
// The CRC-32 of a frame's decoded bytes.
constexpr uint32_t decoded_sum(const uint8_t* bytes, uint32_t length) {
    return ~crc_bytes(CRC_START, bytes, length);
}
