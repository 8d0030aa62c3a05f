/*
 * Plays the board's side of the download as a chain of steps. hear() collects bytes until the
 * awaited count is reached, then calls the current step, which records what came, sends an answer
 * through the transport and names the next step with expect(). The chain goes from the boot
 * program to the command loop, and from there through the speed switch, the check or the flash
 * update. It ends when the verdict is sent or a block reply knob silences the board.
 */
#include "support/scripted_board.h"

namespace {

// Needs at least four bytes. For example 00 04 00 00 gives 4 << 8 = 1024.
uint32_t little_endian(std::span<const uint8_t> bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

std::vector<uint8_t> little_endian_bytes(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The boot program's own reply to a block sending: is the sum behind the block its sum?
uint8_t reply_by_sum(std::span<const uint8_t> sending) {
    // The sum is the four bytes that follow the block's data.
    const bool sum_matches =
        block_sum(sending.data(), BLOCK_LENGTH) == little_endian(sending.subspan(BLOCK_LENGTH));
    return sum_matches ? REPLY_BLOCK_DONE : REPLY_BAD_SUM;
}

} // namespace

// Nested in ScriptedBoard so that the steps can reach its private state. Each one is a static
// function fitting the Step pointer and must call expect() before it returns, unless the script
// ends there; otherwise the same step would run again on the next bytes.
struct ScriptedBoard::Script {
    // The ROM loader takes the boot program; its first byte tells the speed the host sent it at.
    static void first_boot_byte(ScriptedBoard& board, std::span<const uint8_t> byte) {
        // Read at the first byte, before the host has reason to change its speed.
        board.loader_baud = board.host_speed();
        board.boot_program.assign(byte.begin(), byte.end());
        board.expect(BOOT_IMAGE_LENGTH - 1, boot_program_rest);
    }

    static void boot_program_rest(ScriptedBoard& board, std::span<const uint8_t> bytes) {
        board.boot_program.insert(board.boot_program.end(), bytes.begin(), bytes.end());
        board.send({LOADER_STARTS_IMAGE, BOOT_PROMPT}, Pause::answer);
        board.expect(1, command);
    }

    // The boot program's command loop: any byte that is no command gets the prompt.
    static void command(ScriptedBoard& board, std::span<const uint8_t> byte) {
        switch (byte[0]) {
            case CMD_LINE_SPEED:
                return board.expect(1, speed_code);
            case CMD_CHECK:
                return board.expect(LENGTH_FIELD_BYTES, check);
            case CMD_FLASH:
                return board.expect(LENGTH_FIELD_BYTES, flash_update);
            case PROBE:
                heard_probe(board);
                break;
            default:
                break;
        }
        // Looked up by the byte itself, so answer_to can replace the prompt for any single byte
        // that reaches this point.
        board.answer(byte[0], {BOOT_PROMPT});
        board.expect(1, command);
    }

    // The board switches at once and drops every byte until the probe.
    static void speed_code(ScriptedBoard& board, std::span<const uint8_t> code) {
        board.speed_ = boot_line_speed_of(code[0]);
        board.expect(1, await_probe);
    }

    static void await_probe(ScriptedBoard& board, std::span<const uint8_t> byte) {
        // Dropped bytes are not counted or answered; the step just waits for one more.
        if (byte[0] != PROBE) {
            return board.expect(1, await_probe);
        }
        heard_probe(board);
        std::vector<uint8_t> reply = board.probe_noise;
        reply.push_back(BOOT_PROMPT);
        board.send(reply, Pause::answer);
        board.expect(1, command);
    }

    static void heard_probe(ScriptedBoard& board) {
        // The old count is tested, so only the first probe sets probe_baud while all of them are
        // counted.
        if (board.probes++ == 0) {
            board.probe_baud = board.host_speed();
        }
    }

    static void check(ScriptedBoard& board, std::span<const uint8_t> length) {
        const uint32_t received = little_endian(length);
        // The override changes only the length that flash_update compares against. The check value
        // below is still computed from the length received.
        board.checked_length = board.checked_length_override.value_or(received);
        std::vector<uint8_t> value =
            little_endian_bytes(boot_check_value(board.boot_program.data(), received));
        value.push_back(BOOT_PROMPT);
        board.answer(CMD_CHECK, value);
        board.expect(1, command);
    }

    // A length other than the checked one is refused and erases nothing.
    static void flash_update(ScriptedBoard& board, std::span<const uint8_t> length) {
        board.flash_length = little_endian(length);
        // checked_length starts as 0xFFFFFFFF, so an update of ordinary length without a check
        // before it is refused.
        if (board.flash_length != board.checked_length) {
            board.send({BOOT_PROMPT}, Pause::answer);
            return board.expect(1, command);
        }
        board.send({REPLY_ERASED}, Pause::erase);
        // With no blocks to wait for, the verdict follows the erase reply directly.
        if (board.flash_length == 0) {
            return give_verdict(board);
        }
        board.expect(BLOCK_SENDING_LENGTH, block);
    }

    static void block(ScriptedBoard& board, std::span<const uint8_t> sending) {
        // Kept before it is judged, so refused sendings are recorded too.
        board.sendings.emplace_back(sending.begin(), sending.end());
        // Both numbers count from 0, and sending_ starts over with each accepted block: the first
        // retry of the second block is (1, 1).
        const std::optional<uint8_t> reply = board.block_reply
                                                 ? board.block_reply(board.block_, board.sending_)
                                                 : reply_by_sum(sending);
        // No answer and no next step: from here hear() only counts bytes.
        if (!reply) {
            board.silent_ = true;
            return;
        }
        board.send({*reply}, Pause::answer);
        ++board.sending_;
        if (*reply != REPLY_BLOCK_DONE) {
            ++board.refused_sendings;
            return board.expect(BLOCK_SENDING_LENGTH, block);
        }
        board.flash.insert(board.flash.end(), sending.begin(), sending.begin() + BLOCK_LENGTH);
        ++board.block_;
        board.sending_ = 0;
        // With blocks of 1024 bytes, a length of 2048 goes on after the first block (1024 < 2048)
        // and ends after the second. A length that is not a multiple is rounded up to whole
        // blocks.
        if (board.block_ * BLOCK_LENGTH >= board.flash_length) {
            return give_verdict(board);
        }
        board.expect(BLOCK_SENDING_LENGTH, block);
    }

    static void give_verdict(ScriptedBoard& board) {
        board.send(board.verdict, Pause::answer);
        board.finished_ = true;
    }
};

// Matches the initial awaited_ of 1: the very first byte goes to first_boot_byte.
ScriptedBoard::ScriptedBoard() : step_(&Script::first_boot_byte) {}

void ScriptedBoard::power_up() {
    send({LOADER_READY}, Pause::power_up);
}

void ScriptedBoard::hear(uint8_t byte) {
    if (silent_) {
        ++bytes_after_silence;
        return;
    }
    if (finished_) {
        return;
    }
    heard_.push_back(byte);
    if (heard_.size() == awaited_) {
        const std::vector<uint8_t> bytes = std::move(heard_);
        // Emptied before the step runs, so that bytes for the next step start from a count of
        // zero.
        heard_.clear();
        step_(*this, bytes);
    }
}

// Garbage never enters heard_, so it cannot complete a step.
void ScriptedBoard::hear_garbage() {
    if (silent_) {
        ++bytes_after_silence;
    }
}

void ScriptedBoard::expect(size_t count, Step step) {
    awaited_ = count;
    step_ = step;
}

void ScriptedBoard::answer(uint8_t command, const std::vector<uint8_t>& own) {
    const auto replaced = answer_to.find(command);
    send(replaced != answer_to.end() ? replaced->second : own, Pause::answer);
}
