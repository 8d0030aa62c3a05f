// The host's side of the FLASH download exchange with the board.
//
// The exchange runs in fixed stages: line set-up at 9600 baud, waiting for the board's ROM
// loader ("<"), sending the 2048-byte boot program, switching both ends to the chosen speed,
// probing for the boot program's prompt, the FLASH command with the image length, the image in
// 1024-byte blocks each checked by a 32-bit sum and answered by the board, and the verdict.
// Between the loader starting the boot program and the erase, a sound boot program answers
// within milliseconds: those waits end after a few seconds of the port's clock. The block
// replies have a time-out counted in status polls; the waits for the loader and the erase last
// until the board answers or the user stops the program.
#pragma once

#include "protocol/exchange.h"
#include "serial/clock.h"
#include "serial/uart.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

constexpr size_t IMAGE_STAMP_LENGTH = 17;
// The block plus room for a stamp that runs past the block's end; the spare part is never sent.
constexpr size_t BLOCK_BUFFER_LENGTH = BLOCK_LENGTH + 20;

// The largest image the board's two 8 MB FLASH banks can hold.
constexpr int64_t BOARD_FLASH_LENGTH = 16 * 1024 * 1024;

// Text written after each " - " marker of the first block that holds one. Only applied when
// the user asks for a stamp; without one the FLASH receives the file's bytes unchanged.
struct ImageStamp {
    std::array<uint8_t, IMAGE_STAMP_LENGTH> image_stamp{};
    bool image_stamp_applied = false;
};

// What the exchange needs besides the line settings: the boot program to hand to the ROM
// loader, the optional stamp, where progress text goes, the clock of the port's time (it bounds
// the waits for the boot program's answers) and where the reason for a failure goes.
struct DownloadContext {
    std::span<const uint8_t, BOOT_IMAGE_LENGTH> boot_program;
    ImageStamp* stamp; // null: no stamp
    FILE* console;
    const Clock* clock = &real_clock();
    FILE* errors = stderr;
};

// Runs the whole exchange. Returns the failure flag: 0 when the board accepted every block
// and reported no read-back error, 1 otherwise. The image file is read from its current
// position and left open.
int download_image(UartPort port, uint16_t divisor, char baud_code, int32_t image_length,
                   FILE* image_file, const DownloadContext& context);

// Writes the stamp after every " - " marker that starts at positions 0 to 1021 of the block. The
// scan goes on behind each stamp it wrote, so a stamp that holds " - " is copied only once.
void apply_image_stamp(std::span<uint8_t, BLOCK_BUFFER_LENGTH> block_buffer, ImageStamp& stamp);
