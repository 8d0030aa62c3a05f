// The exchange of the compressed block stage: the second stage the boot program loads into RAM
// (CMD_RUN_STAGE, exchange.h) and the frames it decodes and programs. Host, second stage and the
// tests include it.
//
// Started, the second stage sends STAGE_PROMPT and waits for a command byte:
// - CMD_PACKED_WRITE and a FLASH range (start, length, range_guard of the command and the two
//   fields, as the boot program's service commands take it): a range whose guard does not match
//   or that is no whole blocks of the FLASH is refused with STAGE_PROMPT. Otherwise the stage
//   answers REPLY_ERASED, unlocks every erase block (flash_blocks.h) the range touches and
//   erases the ones that are not blank (the whole of each, also where the range covers part of
//   it), and takes frames until the range is programmed. The frames may follow REPLY_ERASED at
//   once: those that come during the erase wait in the stage's ring. Each frame decodes to
//   FRAME_LENGTH bytes of the range (the last to what is left of it); on the line:
//     FRAME_MARK, its sequence number (one byte: 0 for the range's first frame, counting on
//     modulo 256),
//     the size of its chunks and the size's complement (FRAME_SIZE_BYTES each, least
//     significant first; at most FRAME_CHUNKS_MAX), the chunks (codec/lzma_chunks.h),
//     frame_sum (CHECK_VALUE_BYTES) and the decoded bytes' decoded_sum (CHECK_VALUE_BYTES).
// - CMD_STAGE_END: the stage returns to the boot program, which answers BOOT_PROMPT.
// - Any other byte is answered with STAGE_PROMPT.
//
// The frames stream: the stage drains the UART into a ring of PACKED_RING_LENGTH bytes while it
// decodes and programs, and the host sends a frame whenever the frames not yet answered,
// this one included, fit the ring, so that the line carries the next frames while the board
// works on one. The stage checks a frame's frame_sum before it decodes it, and the decoded
// bytes' sum before it programs them; its answers are two bytes:
//   REPLY_BLOCK_DONE and a sequence number: every frame up to that one was decoded and left the
//     ring (it is programmed next; a read-back that differs is told by the verdict);
//   REPLY_BAD_SUM and a sequence number: the frame with that number came damaged, or not in its
//     turn, or did not decode: the stage threw it away with every byte behind it, once the line
//     had been quiet for a while, and takes that frame next (the host goes back to it).
// After the range's last frame: REPLY_VERIFY_FAILED if any frame read back differently, then
// REPLY_COMPLETE and STAGE_PROMPT. A frame damaged so that the stage waits for more of it than
// comes is completed by the host's fillers after its silent tries, and then refused; between
// frames the stage skips every byte that is no FRAME_MARK, so that fillers the host sends while
// the stage is busy are no frame's start; a stray byte followed by a quiet line there is a host
// that waits for an answer lost on the way: the stage answers REPLY_BAD_SUM and the number of
// the frame it waits for. While it erases, the stage sends STAGE_BUSY every
// few dozen milliseconds, so that the host's silent tries do not run out.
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
constexpr uint8_t FRAME_MARK = 'Z'; // the first byte of every frame
constexpr uint8_t STAGE_BUSY = '.'; // stage -> host: still erasing

constexpr uint32_t FRAME_LENGTH = 7 * BLOCK_LENGTH;
constexpr size_t FRAME_SIZE_BYTES = 2;
// LZMA2 stores a frame that does not shrink as it is, behind a three-byte chunk header.
constexpr uint32_t STORED_CHUNK_HEADER = 3;
constexpr uint32_t FRAME_CHUNKS_MAX = FRAME_LENGTH + STORED_CHUNK_HEADER;
// Mark, sequence number, size and its complement in front of the chunks; the two CRCs behind.
constexpr size_t FRAME_HEADER_BYTES = 2 + 2 * FRAME_SIZE_BYTES;
constexpr size_t FRAME_TRAILER_BYTES = 2 * CHECK_VALUE_BYTES;

// The stage's ring for frames on their way: room for the largest frame and for what arrives
// while the one before it is decoded and programmed.
constexpr uint32_t PACKED_RING_LENGTH = 8448;
static_assert(PACKED_RING_LENGTH >= FRAME_HEADER_BYTES + FRAME_CHUNKS_MAX + FRAME_TRAILER_BYTES);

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
