// The host's side of a download, driven through a BoardHarness: enough to bring the boot code up
// and program an image, for benchmarks and for tests of the boot code. (The downloader itself is
// tested through the simulated line, not through these.) The exchange is the host script's
// (host_script.h); the steps add the board: waits bounded in virtual time, the board's fault in
// the error, the line speed and times seen on the board's side.
#pragma once

#include "support/board_harness.h"
#include "support/host_script.h"

#include <cstdint>
#include <span>
#include <string>

namespace boardsim {

// The board harness as the host script's line. Every wait is bounded in virtual time, far above
// what a working board takes.
class HarnessLine final : public host_script::ExchangeLine {
public:
    explicit HarnessLine(BoardHarness& host) : host_(host) {}
    bool send(std::span<const uint8_t> bytes) override;
    std::optional<uint8_t> next(host_script::Wait wait) override;

private:
    BoardHarness& host_;
};

// Waits for the ROM loader's "<", sends the 2048-byte image, waits for ">" and the first "?".
bool load_boot_code(BoardHarness& host, std::span<const uint8_t> image, std::string& error);

// Sends "I", "B" and `code` ("0" to "5") back to back, waits for the answer to "I" and for the
// board to run at the code's speed, then sends the probe "-" and waits for "?" at the new speed.
bool change_speed(BoardHarness& host, char code, std::string& error);

struct FlashUpdate : host_script::FlashReplies {
    VirtualTime erased_at = 0;   // "!" arrived
    VirtualTime finished_at = 0; // "*" arrived
};

// Has the boot program (`boot_image` as it was sent) check itself and the image length rounded
// up to whole 1024-byte blocks, sends "F" and that length, waits for "!", sends every block
// (zero-filled at the end) with its 32-bit sum, sending it again on "@", and waits for "*".
bool program_flash(BoardHarness& host, std::span<const uint8_t> boot_image,
                   std::span<const uint8_t> image, FlashUpdate& update, std::string& error);

} // namespace boardsim
