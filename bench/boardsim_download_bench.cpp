// Programs a 1 MiB image into the simulated board the way the downloader does it (boot code at
// 9600 bit/s, then 115200 bit/s) and prints how fast the simulation runs against the board's
// own time. Goal: the simulation at least 50 times faster than the board in real time.
//
// Usage: boardsim_download_bench [16|32]   (FLASH bus width, default 32)
#include "board/board.h"
#include "bootcode/boot_code.h"
#include "support/board_harness.h"
#include "support/host_steps.h"
#include "support/test_image.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr size_t IMAGE_BYTES = 1 << 20;

} // namespace

int main(int argc, char** argv) {
    using namespace board;
    // Only the exact word 16 selects the narrow bus; any other argument leaves the default of 32.
    const bool bus16 = argc > 1 && std::strcmp(argv[1], "16") == 0;
    BoardConfig config;
    config.bus_width_pins = bus16 ? BUS_PINS_16 : BUS_PINS_32;
    std::string error;
    auto board = Board::create(config, error);
    if (!board) {
        std::fprintf(stderr, "cannot create the board: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> image = test_image(IMAGE_BYTES);
    BoardHarness host(*board);
    FlashUpdate update;

    // Started after the board and the image are made, so the wall time covers the simulated
    // download alone.
    const auto wall_start = std::chrono::steady_clock::now();
    // Each step runs only if the ones before it succeeded, so after a failure no later step
    // overwrites error.
    bool ok = load_boot_code(host, std::span(boot_code, sizeof boot_code), error);
    // The board times taken between the steps, with erased_at and finished_at from the update,
    // split the run into the four spans printed below.
    const VirtualTime loaded_at = board->now();
    ok = ok && change_speed(host, '5', error);
    const VirtualTime fast_at = board->now();
    ok = ok && program_flash(host, std::span(boot_code, sizeof boot_code), image, update, error);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (!ok) {
        std::fprintf(stderr, "download failed: %s\n", error.c_str());
        return 1;
    }
    // Looks into the simulated FLASH itself, apart from the verify result in update. std::equal
    // reads image.size() bytes from the start of bank 0, so the bank must hold at least 1 MiB.
    const bool flash_holds_image =
        std::equal(image.begin(), image.end(), board->flash_bank(0).bytes().begin());
    const double virtual_seconds = to_seconds(update.finished_at);
    const double blocks_seconds = to_seconds(update.finished_at - update.erased_at);

    std::printf("boardsim download of %zu bytes at 115200 bit/s, %d-bit FLASH bus\n", image.size(),
                bus16 ? 16 : 32);
    std::printf("  FLASH holds the image:  %s\n",
                flash_holds_image && !update.verify_failed ? "yes" : "NO");
    std::printf("  wall time:              %.3f s\n", wall);
    std::printf("  virtual time:           %.3f s\n", virtual_seconds);
    std::printf("    boot code at 9600:    %.3f s\n", to_seconds(loaded_at));
    std::printf("    speed change:         %.3f s\n", to_seconds(fast_at - loaded_at));
    std::printf("    erase:                %.3f s\n", to_seconds(update.erased_at - fast_at));
    // The payload rate counts image bytes only: 1048576 bytes in 100 s would print as 10486
    // bytes/s. The line's 11520 is 115200 bits at ten per byte.
    std::printf(
        "    blocks:               %.3f s (%u blocks, payload %.0f bytes/s of the line's 11520)\n",
        blocks_seconds, update.blocks, static_cast<double>(image.size()) / blocks_seconds);
    std::printf("  emulated instructions:  %llu (%.1f million per wall second)\n",
                static_cast<unsigned long long>(board->instructions()),
                static_cast<double>(board->instructions()) / wall / 1e6);
    std::printf("  virtual time skipped:   %.1f %%\n",
                100.0 * to_seconds(board->skipped_time()) / virtual_seconds);
    // 120 s of board time simulated in 2 s of wall time gives 60, which meets the goal.
    std::printf("  virtual / wall:         %.1f (goal: at least 50)\n", virtual_seconds / wall);
    // A speed below the goal does not change the exit status; here it depends on the FLASH
    // contents and the verify result.
    return flash_holds_image && !update.verify_failed ? 0 : 1;
}
