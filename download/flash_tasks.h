// What download does besides a whole download, each on the boot program's service commands
// (flash_commands.h) once the boot program has started and checked itself:
//  - verify: the FLASH compared with the image, erase block by erase block, and a block that
//    differs narrowed to the blocks of BLOCK_LENGTH that do; nothing is erased or written;
//  - read: a range of the FLASH into memory, every block checked on its way;
//  - erase: the erase blocks a range touches, then their CRC-32 checked against blank ones;
//  - changed: the image's erase blocks summed and compared; only the ones that differ are
//    programmed, and only the ones that are not blank already are erased first; at the end the
//    CRC-32 of the whole image is checked on the board;
//  - download with a second stage (--compress): every erase block of the image programmed as
//    changed programs the differing ones, the blank ones not erased.
// With a second stage, the blocks go as compressed frames through it (flash_commands.h).
// The image of verify and changed is the one a download writes: the file padded with zeros to
// whole blocks.
#pragma once

#include "download/download_outcome.h"
#include "download/flash_commands.h"
#include "download/host_exchange.h"

#include <cstdint>
#include <span>
#include <vector>

enum class FlashTask {
    download, // the whole image erased and programmed: host_exchange's download_image, or
              // here with a second stage
    verify,
    read,
    erase,
    changed,
};

struct TaskRequest {
    FlashTask task = FlashTask::download;
    FlashSpan span;                            // read and erase: the range
    std::vector<uint8_t> image;                // verify and changed: the image in whole blocks
    std::vector<uint8_t>* read_into = nullptr; // read: where the bytes go
    std::span<const uint8_t> stage_program;    // download, changed: the second stage, if any
};

// The exchange of a task from the loader on; the outcome's summary says what was done.
DownloadOutcome run_flash_task(UartPort port, uint16_t divisor, char baud_code,
                               const TaskRequest& request, const DownloadContext& context);
