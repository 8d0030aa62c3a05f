/*
 * Runs the host script's exchange against a simulated board. Each step builds a HarnessLine, which
 * passes the script's bytes to the BoardHarness and turns its waits into limits in virtual time.
 * The steps return true on success; on failure they return false, with the board's fault, if it
 * has one, added to the error text. What the script cannot see, a character's bit time and end
 * time, is taken from the last character the harness received.
 */
#include "support/host_steps.h"

namespace board {
namespace {

using host_script::Wait;

// Erasing all 2 x 135 blocks of both banks on the 16-bit bus takes 270 s with the default times.
board::VirtualTime bound(Wait wait) {
    switch (wait) {
        case Wait::Loader:
            return board::seconds(1);
        case Wait::BootCode:
            return board::seconds(5);
        case Wait::Answer:
            return board::seconds(1);
        case Wait::Erase:
            // A little more than twice the 270 s worked out above.
            return board::seconds(600);
    }
    return board::seconds(1);
}

// Adds the board's fault, if it has one, to the error of a failed step.
bool with_fault(std::string& error, BoardHarness& host) {
    // The result is false on both paths, so a failing step can return this call directly or place
    // it after `||`.
    if (host.board().fault()) {
        error += ": " + host.board().fault()->describe();
    }
    return false;
}

bool fail(std::string& error, const std::string& what, BoardHarness& host) {
    error = what;
    return with_fault(error, host);
}

} // namespace

bool HarnessLine::send(std::span<const uint8_t> bytes) {
    host_.send(bytes);
    return true;
}

std::optional<uint8_t> HarnessLine::next(Wait wait) {
    uint8_t value = 0;
    // Any outcome but Done reads as "no byte" to the script, whether or not the time ran out.
    if (host_.next(value, bound(wait)) != BoardHarness::Outcome::Done) {
        return std::nullopt;
    }
    return value;
}

bool load_boot_code(BoardHarness& host, std::span<const uint8_t> image, std::string& error) {
    HarnessLine line(host);
    // `||` reaches with_fault only after the script has failed and written its error, to which the
    // fault is then appended.
    return host_script::load_boot_code(line, image, error) || with_fault(error, host);
}

bool HarnessLine::follow_speed(uint32_t speed) {
    const board::VirtualTime wanted = board::bit_time_at(speed);
    board::Board& board = host_.board();
    // Nothing comes back when the speed changes: look every character time.
    return host_.run_until([&] { return board.line_bit_time() == wanted; }, bound(Wait::Answer),
                           board::character_time(wanted)) == BoardHarness::Outcome::Done;
}

bool change_speed(BoardHarness& host, char code, std::string& error) {
    HarnessLine line(host);
    if (!host_script::change_speed(line, static_cast<uint8_t>(code), error)) {
        return with_fault(error, host);
    }
    // back() needs at least one received character, and is read right after the script's success
    // so that it is still the probe's answer.
    if (host.received().back().bit_time !=
        board::bit_time_at(line_speed_of(static_cast<uint8_t>(code)))) {
        return fail(error, "the probe's \"?\" came at the old speed", host);
    }
    return true;
}

bool program_flash(BoardHarness& host, std::span<const uint8_t> boot_image,
                   std::span<const uint8_t> image, FlashUpdate& update, std::string& error) {
    HarnessLine line(host);
    const size_t length = whole_blocks_length(image.size());
    if (!host_script::check_boot_code(line, boot_image, length, error) ||
        !host_script::start_flash_update(line, length, update, error)) {
        return with_fault(error, host);
    }
    // Taken before send_blocks: later replies would replace the erase reply as the last character.
    update.erased_at = host.received().back().end;
    if (!host_script::send_blocks(line, image, update, error) ||
        !host_script::await_verdict(line, update, error)) {
        return with_fault(error, host);
    }
    update.finished_at = host.received().back().end;
    return true;
}

} // namespace board
