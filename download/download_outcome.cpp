/*
 * Puts a finished run into words. A failed outcome becomes a reason chosen by its failure code,
 * and any other becomes a summary with times and speed. Both read only the fields of
 * DownloadOutcome, so whoever records a failure must also fill the fields that its sentence uses.
 */
#include "download/download_outcome.h"

#include "base/clock.h"
#include "base/text_format.h"
#include "download/host_exchange.h"

#include <cstring>

namespace {

// 8N1: a start bit, eight data bits and a stop bit carry one byte.
constexpr double BITS_PER_BYTE_ON_THE_LINE = 10;

} // namespace

// Begins in lower case because it follows a colon in the messages that use it.
const char* const BOOT_PROGRAM_DAMAGED = "the boot program, or a command to it, was damaged on its "
                                         "way to the board. Reset the board and run again.";

// The switch has no default, so a compiler can warn when a new failure has no sentence here.
std::string failure_reason(const DownloadOutcome& outcome) {
    const char* const again = "Reset the board into its serial boot loader and run download again.";
    switch (outcome.failure) {
        case DownloadFailure::none:
            return {};
        case DownloadFailure::board_silent:
            return printf_string(
                "The board fell silent during block %d of %d: no reply after %d tries. %s",
                static_cast<int>(outcome.block), static_cast<int>(outcome.blocks), REPLY_TRIES,
                again);
        case DownloadFailure::block_rejected:
            return printf_string(
                "The board rejected block %d of %d %d times in a row: it has lost the "
                "framing of the blocks (a byte too many reached it). %s",
                static_cast<int>(outcome.block), static_cast<int>(outcome.blocks),
                outcome.rejections, again);
        case DownloadFailure::verify_failed:
            return "The board's read-back after programming found a difference: the FLASH does "
                   "not hold the image.";
        case DownloadFailure::image_unreadable:
            return printf_string("The image file could not be read: %s.",
                                 std::strerror(outcome.error));
        case DownloadFailure::wait_timeout:
            return printf_string("--timeout ended the wait for %s after %.0f s.", outcome.awaited,
                                 in_seconds(outcome.waited));
        case DownloadFailure::wait_bound:
            return printf_string("No answer within %.0f s while waiting for %s: %s",
                                 in_seconds(outcome.waited), outcome.awaited, BOOT_PROGRAM_DAMAGED);
        // These failures bring their whole sentence in detail, as the boot program's check does.
        case DownloadFailure::boot_damaged:
        case DownloadFailure::flash_differs:
        case DownloadFailure::answers_damaged:
        case DownloadFailure::output_failed:
        case DownloadFailure::packing_failed:
            return outcome.detail;
    }
    return {};
}

std::string run_summary(const DownloadOutcome& outcome, int64_t image_length, uint32_t baud) {
    // A summary already written for the run replaces the one built here.
    if (!outcome.summary.empty()) {
        return outcome.summary;
    }
    std::string text = printf_string("Programmed %lld bytes in %.3f s (erase %.3f s)",
                                     static_cast<long long>(image_length),
                                     in_seconds(outcome.ended - outcome.started),
                                     in_seconds(outcome.blocks_started - outcome.erase_started));
    // The rate counts only the time from the first block on, while the total above also covers
    // what came before it.
    const double block_time = in_seconds(outcome.ended - outcome.blocks_started);
    // Keeps the rate from dividing by zero; an empty image gets the first part of the sentence
    // alone.
    if (image_length > 0 && block_time > 0) {
        const double rate = static_cast<double>(image_length) / block_time;
        // At 115200 bit/s the limit is 11520 bytes/s, so 1048576 bytes in 100 s show as 10486
        // bytes/s and 91.0 %.
        const double line_limit = baud / BITS_PER_BYTE_ON_THE_LINE;
        text += printf_string(
            "; blocks at %.0f bytes/s, %.1f %% of the line's %.0f bytes/s at %u bit/s", rate,
            100.0 * rate / line_limit, line_limit, static_cast<unsigned>(baud));
    }
    return text + ".";
}

std::string outcome_line(const DownloadOutcome& outcome, int64_t image_length, uint32_t baud) {
    return outcome.failed() ? "failed: " + failure_reason(outcome)
                            : "success: " + run_summary(outcome, image_length, baud);
}
