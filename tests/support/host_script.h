// The host's side of the download exchange (protocol/exchange.h) as tests and benchmarks play
// it: bring the boot program up, switch the line speed, program the FLASH block by block. It
// runs over any line to the board: each caller wraps its own transport (the board model's
// harness, a socket or a pseudo-terminal to the boardsim program) in an ExchangeLine that
// bounds every wait in its own time. Each step reports what went wrong in `error` and returns
// false. (The downloader has its own exchange in download/; this script is the tests'.)
#pragma once

#include "protocol/exchange.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace host_script {

// What the host waits for; the line decides how long each may take.
enum class Wait {
    Loader,   // the ROM loader's first byte after power-up
    BootCode, // the loader's byte after the boot image: the time the image takes on the line
    Answer,   // a prompt, a block's reply or the verdict
    Erase,    // the erase pass of a FLASH update
};

// The host's end of a line to the board.
class ExchangeLine {
public:
    virtual ~ExchangeLine() = default;
    virtual bool send(std::span<const uint8_t> bytes) = 0;
    // The next byte from the board, or none when none came within the wait.
    virtual std::optional<uint8_t> next(Wait wait) = 0;
    // Moves the host's end to `speed` (bit/s) once the board has switched to it; false when the
    // board never did. A line without speeds (a socket) has nothing to do.
    virtual bool follow_speed(uint32_t speed) = 0;
};

// Waits for LOADER_READY, sends the boot image, waits for LOADER_STARTS_IMAGE and the first
// BOOT_PROMPT.
bool load_boot_code(ExchangeLine& line, std::span<const uint8_t> image, std::string& error);

// The speed switch as download makes it: sends CMD_IDLE, CMD_LINE_SPEED and `code` back to back
// and waits for the prompt that answers CMD_IDLE (the board switches after the code without a
// word), follows the board to the code's speed, sends one PROBE there and waits for the prompt
// that ends the switch.
bool change_speed(ExchangeLine& line, uint8_t code, std::string& error);

// Sends CMD_CHECK and `length` and waits for the check value and the prompt behind it; the value
// must be the one of `boot_image` and `length`.
bool check_boot_code(ExchangeLine& line, std::span<const uint8_t> boot_image, size_t length,
                     std::string& error);

// What the board answered to a FLASH update.
struct FlashReplies {
    std::string received;       // every byte from the board after CMD_FLASH, as far as it got
    std::string verdict;        // the bytes after the last block's reply, up to REPLY_COMPLETE
    uint32_t blocks = 0;        // blocks answered REPLY_BLOCK_DONE
    uint32_t resent = 0;        // sendings answered REPLY_BAD_SUM, and so sent again
    bool verify_failed = false; // REPLY_VERIFY_FAILED came before REPLY_COMPLETE
};

// Sends CMD_FLASH and `length` and waits for REPLY_ERASED.
bool start_flash_update(ExchangeLine& line, size_t length, FlashReplies& replies,
                        std::string& error);

// Sends the image in blocks, the last one zero-filled, each with its sum, and sends a block
// again when the board asks for it. The block numbered `bad_sum_block` goes first with its sum
// off by 0x10000; the board must ask for it again.
bool send_blocks(ExchangeLine& line, std::span<const uint8_t> image, FlashReplies& replies,
                 std::string& error, std::optional<size_t> bad_sum_block = {});

// Waits for REPLY_COMPLETE, noting REPLY_VERIFY_FAILED on the way.
bool await_verdict(ExchangeLine& line, FlashReplies& replies, std::string& error);

// The whole update: check_boot_code and start_flash_update with the image's length in whole
// blocks, send_blocks, await_verdict.
bool program_flash(ExchangeLine& line, std::span<const uint8_t> boot_image,
                   std::span<const uint8_t> image, FlashReplies& replies, std::string& error,
                   std::optional<size_t> bad_sum_block = {});

} // namespace host_script
