// The host's side of the FLASH download exchange with the board.
//
// The exchange runs in fixed stages: line set-up at 9600 baud, waiting for the board's ROM
// loader ("<"), sending the 2048-byte boot program, switching both ends to the chosen speed,
// probing for the boot program's prompt, the FLASH command with the image length, the image in
// 1024-byte blocks each checked by a 32-bit sum and answered by the board, and the verdict.
// Between the loader starting the boot program and the erase, a sound boot program answers
// within milliseconds: those waits end after a few seconds of the port's clock as a damaged boot
// program. The block replies have a time-out, counted in status polls, and the sendings of one
// block are bounded; every other wait lasts until the board answers, the user stops the program
// or --timeout passes, and the wait watch (wait_watch.h) makes sure none passes without a word.
#pragma once

#include "base/clock.h"
#include "boardprog/board_map.h"
#include "download/download_outcome.h"
#include "download/exchange_observer.h"
#include "download/wait_watch.h"
#include "protocol/exchange.h"
#include "serial/uart.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

constexpr size_t IMAGE_STAMP_LENGTH = 17;
// The block plus room for a stamp that runs past the block's end; the spare part is never sent.
constexpr size_t BLOCK_BUFFER_LENGTH = BLOCK_LENGTH + 20;

// A board that rejects one block this many times in a row has lost the framing of the blocks
// (a byte too many reached it) and will reject every further sending: the download fails.
constexpr int MAX_BLOCK_REJECTIONS = 16;

// The largest image the board's FLASH banks can hold.
constexpr int64_t BOARD_FLASH_LENGTH = FLASH_SIZE;

// Text written after each " - " marker of the first block that holds one. Only applied when
// the user asks for a stamp; without one the FLASH receives the file's bytes unchanged.
struct ImageStamp {
    std::array<uint8_t, IMAGE_STAMP_LENGTH> image_stamp{};
    bool image_stamp_applied = false;
};

// What the exchange needs besides the line settings: the boot program to hand to the ROM
// loader, the optional stamp, who hears of its progress, and the watch of its waits (which
// brings the clock of the run and tells the same observer).
struct DownloadContext {
    std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program;
    ImageStamp* stamp; // null: no stamp
    ExchangeObserver& observer;
    WaitWatch& watch;
};

// Runs the whole exchange: the image is programmed when the board accepted every block and
// reported no read-back error; otherwise the outcome says why not. The image file is read from
// its current position and left open.
DownloadOutcome download_image(UartPort port, uint16_t divisor, char baud_code,
                               int32_t image_length, FILE* image_file,
                               const DownloadContext& context);

// The exchange up to the FLASH: the loader woken, the boot program sent, the line at its speed and
// the boot program's check of itself with `checked_length`. False when it went no further
// (outcome says why).
bool start_boot_program(UartPort port, uint16_t divisor, char baud_code, uint32_t checked_length,
                        const DownloadContext& context, DownloadOutcome& outcome);

// Sends one block and its sum until the board takes it, at most MAX_BLOCK_REJECTIONS times:
// false when it did not (outcome says why; outcome.block is the caller's to set). Each byte waits
// for `ready_mask` in the line status: LSR_TEMT, the whole download's pace since its first
// version, leaves a gap of a status poll between bytes; LSR_THRE hands the next byte over while
// the last one is still on the line, so the bytes follow back to back.
bool send_checked_block(UartPort port, std::span<const uint8_t, BLOCK_LENGTH> block,
                        uint8_t ready_mask, DownloadOutcome& outcome);

// Waits for the board's reply to a block: up to REPLY_TRIES tries of POLLS_PER_REPLY_TRY status
// polls, a filler byte after each silent try. Returns the reply, or -1 when every try stayed
// silent.
int wait_for_block_reply(UartPort port);

// Waits for REPLY_COMPLETE after the last block, noting REPLY_VERIFY_FAILED on the way.
void read_verdict(UartPort port, WaitWatch& watch, DownloadOutcome& outcome);

// Writes the stamp after every " - " marker that starts at positions 0 to 1021 of the block. The
// scan goes on behind each stamp it wrote, so a stamp that holds " - " is copied only once.
void apply_image_stamp(std::span<uint8_t, BLOCK_BUFFER_LENGTH> block_buffer, ImageStamp& stamp);
