// How an exchange with the board ended: the image programmed, or the kind of failure with what
// the user needs to act on it, and the times of its stages for the summary. The driver words it
// (failure_reason, run_summary).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

enum class DownloadFailure {
    none,
    board_silent,     // no reply to a block after every try
    block_rejected,   // the board rejected one block again and again
    verify_failed,    // the board's read-back after programming found a difference
    image_unreadable, // the image file could not be read
    wait_timeout,     // --timeout ended a wait
    wait_bound,       // a wait's own bound passed: the boot program did not answer in time
    boot_damaged,     // the boot program's check, or the length it took, showed damage (detail)
    flash_differs,    // --verify or the closing check found the FLASH other than the image (detail)
    answers_damaged,  // a service command's answer came damaged or not at all, again and again
    output_failed,    // the read-back's file could not be written (detail)
    packing_failed,   // the compressed frames could not be made (detail)
};

// What ends the reason of every failure that shows the boot program, or a command to it,
// damaged on the line; nothing has been erased then.
extern const char* const BOOT_PROGRAM_DAMAGED;

struct DownloadOutcome {
    DownloadFailure failure = DownloadFailure::none;
    int32_t block = 0;  // the block the failure concerns, counted from 1
    int32_t blocks = 0; // the blocks of the image
    int rejections = 0; // block_rejected: the replies other than REPLY_BLOCK_DONE in a row
    int error = 0;      // image_unreadable: the errno
    const char* awaited = nullptr;     // wait_timeout, wait_bound: what the wait waited for
    std::chrono::nanoseconds waited{}; // and how long it lasted
    std::string detail;                // boot_damaged and the kinds after it: the reason in full
    std::string summary; // a service task's own summary line in place of the download's
    // Times on the run's clock: the start of the exchange, of the erase, of the first block, and
    // its end.
    std::chrono::nanoseconds started{}, erase_started{}, blocks_started{}, ended{};

    bool failed() const { return failure != DownloadFailure::none; }
};

// One line a user can act on: why the download failed. Empty for no failure.
std::string failure_reason(const DownloadOutcome& outcome);

// One line on a successful download: the bytes programmed, the time it took, the speed of the
// block stage and its share of what the line at `baud` carries.
std::string run_summary(const DownloadOutcome& outcome, int64_t image_length, uint32_t baud);

// How the exchange ended, in one line for the end of a trace: "success: " and the summary, or
// "failed: " and the reason.
std::string outcome_line(const DownloadOutcome& outcome, int64_t image_length, uint32_t baud);
