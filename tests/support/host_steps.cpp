#include "support/host_steps.h"

#include <algorithm>
#include <array>
#include <vector>

namespace boardsim {
namespace {

constexpr size_t BLOCK = 1024;
// Bounds in virtual time, far above what a working board takes.
constexpr VirtualTime LOADER_WAIT = seconds(1);
constexpr VirtualTime BOOT_CODE_WAIT = seconds(5);
constexpr VirtualTime ANSWER_WAIT = seconds(1);
// Erasing all 2 x 135 blocks of both banks on the 16-bit bus takes 270 s with the default times.
constexpr VirtualTime ERASE_WAIT = seconds(600);

bool fail(std::string& error, const std::string& what, BoardHarness& host) {
    error = what;
    if (host.board().fault()) {
        error += ": " + host.board().fault()->describe();
    }
    return false;
}

std::array<uint8_t, 4> little_endian(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

} // namespace

bool load_boot_code(BoardHarness& host, std::span<const uint8_t> image, std::string& error) {
    if (host.expect("<", LOADER_WAIT) != BoardHarness::Outcome::Done) {
        return fail(error, "no \"<\" from the ROM loader", host);
    }
    host.send(image);
    if (host.expect(">", BOOT_CODE_WAIT) != BoardHarness::Outcome::Done) {
        return fail(error, "no \">\" after the boot code", host);
    }
    if (host.expect("?", ANSWER_WAIT) != BoardHarness::Outcome::Done) {
        return fail(error, "no \"?\" from the boot code", host);
    }
    return true;
}

uint32_t baud_for_code(char code) {
    static constexpr uint32_t bauds[] = {9600, 19200, 28800, 38400, 57600, 115200};
    return code >= '0' && code <= '5' ? bauds[code - '0'] : 0;
}

bool change_speed(BoardHarness& host, char code, std::string& error) {
    if (baud_for_code(code) == 0) {
        return fail(error, std::string("not a speed code: ") + code, host);
    }
    const VirtualTime wanted = bit_time_at(baud_for_code(code));
    const char command[] = {'I', 'B', code};
    host.send(std::string_view(command, sizeof command));
    if (host.expect("?", ANSWER_WAIT) != BoardHarness::Outcome::Done) {
        return fail(error, "no \"?\" for \"I\"", host);
    }
    Board& board = host.board();
    // Nothing comes back when the speed changes: look every character time.
    if (host.run_until([&] { return board.line_bit_time() == wanted; }, ANSWER_WAIT, character_time(wanted)) !=
        BoardHarness::Outcome::Done) {
        return fail(error, "the board did not change its line speed", host);
    }
    host.send("-");
    if (host.expect("?", ANSWER_WAIT) != BoardHarness::Outcome::Done) {
        return fail(error, "no \"?\" for the probe", host);
    }
    if (host.received().back().bit_time != wanted) {
        return fail(error, "the probe's \"?\" came at the old speed", host);
    }
    return true;
}

bool program_flash(BoardHarness& host, std::span<const uint8_t> image, FlashUpdate& update, std::string& error) {
    const auto length = static_cast<uint32_t>((image.size() + BLOCK - 1) / BLOCK * BLOCK);
    host.send("F");
    host.send(little_endian(length));
    if (host.expect("!", ERASE_WAIT) != BoardHarness::Outcome::Done) {
        return fail(error, "no \"!\" after the erase", host);
    }
    update.erased_at = host.received().back().end;
    std::vector<uint8_t> block(BLOCK);
    for (size_t offset = 0; offset < length; offset += BLOCK) {
        const size_t n = std::min(BLOCK, image.size() - offset);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), 0);
        uint32_t sum = 0;
        for (const uint8_t b : block) {
            sum += b;
        }
        for (uint8_t reply = 0; reply != '#';) {
            host.send(block);
            host.send(little_endian(sum));
            if (host.next(reply, ANSWER_WAIT) != BoardHarness::Outcome::Done) {
                return fail(error, "no answer to block " + std::to_string(offset / BLOCK), host);
            }
            if (reply == '@') {
                ++update.resent;
            } else if (reply != '#') {
                return fail(error, "unexpected answer to a block: " + std::to_string(reply), host);
            }
        }
        ++update.blocks;
    }
    for (uint8_t reply = 0; reply != '*';) {
        if (host.next(reply, ANSWER_WAIT) != BoardHarness::Outcome::Done) {
            return fail(error, "no \"*\" at the end", host);
        }
        update.verify_failed = update.verify_failed || reply == '^';
    }
    update.finished_at = host.received().back().end;
    return true;
}

} // namespace boardsim
