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

namespace board {

// The board harness as the host script's line. Every wait is bounded in virtual time, far above
// what a working board takes; the harness sends at whatever speed the board's UART runs at, so
// following a speed switch is waiting for the board to make it.
class HarnessLine final : public host_script::ExchangeLine {
public:
    explicit HarnessLine(BoardHarness& host) : host_(host) {}
    bool send(std::span<const uint8_t> bytes) override;
    std::optional<uint8_t> next(host_script::Wait wait) override;
    bool follow_speed(uint32_t speed) override;

private:
    BoardHarness& host_;
};

// host_script::load_boot_code.
bool load_boot_code(BoardHarness& host, std::span<const uint8_t> image, std::string& error);

// host_script::change_speed to `code` ("0" to "5"); the probe's prompt must come at the new speed.
bool change_speed(BoardHarness& host, char code, std::string& error);

struct FlashUpdate : host_script::FlashReplies {
    board::VirtualTime erased_at = 0;   // REPLY_ERASED arrived
    board::VirtualTime finished_at = 0; // REPLY_COMPLETE arrived
};

// host_script::program_flash of `image` by the boot program sent as `boot_image`, noting when
// the erase and the update ended.
bool program_flash(BoardHarness& host, std::span<const uint8_t> boot_image,
                   std::span<const uint8_t> image, FlashUpdate& update, std::string& error);

} // namespace board
