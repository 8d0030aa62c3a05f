// The host's side of a download, driven through a BoardHarness: enough to bring the boot code up
// and program an image, for benchmarks and for tests of the boot code. (The downloader itself is
// tested through the simulated line, not through these.) Each step reports what went wrong in
// `error` and returns false; virtual-time bounds keep every step finite.
#pragma once

#include "support/board_harness.h"

#include <cstdint>
#include <span>
#include <string>

namespace boardsim {

// Waits for the ROM loader's "<", sends the 2048-byte image, waits for ">" and the first "?".
bool load_boot_code(BoardHarness& host, std::span<const uint8_t> image, std::string& error);

// Line speed for the speed codes "0" to "5": 9600 to 115200 bit/s; 0 for any other code.
uint32_t baud_for_code(char code);

// Sends "I", "B" and `code` ("0" to "5") back to back, waits for the answer to "I" and for the
// board to run at the code's speed, then sends the probe "-" and waits for "?" at the new speed.
bool change_speed(BoardHarness& host, char code, std::string& error);

struct FlashUpdate {
    VirtualTime erased_at = 0;   // "!" arrived
    VirtualTime finished_at = 0; // "*" arrived
    uint32_t blocks = 0;         // blocks answered with "#"
    uint32_t resent = 0;         // blocks sent again after "@"
    bool verify_failed = false;  // "^" came before "*"
};

// Sends "F" and the image length rounded up to whole 1024-byte blocks, waits for "!", sends
// every block (zero-filled at the end) with its 32-bit sum, sending it again on "@", and waits
// for "*".
bool program_flash(BoardHarness& host, std::span<const uint8_t> image, FlashUpdate& update, std::string& error);

} // namespace boardsim
