#include "fake_board.h"

#include "protocol/exchange.h"

namespace {

// The PC UART divisor of the speed the boot program switches to on `code`.
uint16_t divisor_for_code(uint8_t code) {
    return static_cast<uint16_t>(static_cast<uint32_t>(UART_BASE_BAUD) / boot_line_speed_of(code));
}

constexpr uint64_t REPLY_DELAY = 3; // port accesses between a byte's arrival and the answer

uint32_t le32(const std::vector<uint8_t>& bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

FakeBoard::FakeBoard(ScriptedUart& uart, bool powered) : uart_(uart) {
    uart_.on_wire_byte = [this](const ScriptedUart::WireByte& b) { on_byte(b); };
    // The user resets the board while the host waits: "<" comes after the host's set-up.
    if (powered) {
        uart_.send_to_host({LOADER_READY}, 40);
    }
}

void FakeBoard::answer(std::vector<uint8_t> bytes) {
    uart_.send_to_host(bytes, REPLY_DELAY);
}

void FakeBoard::on_byte(const ScriptedUart::WireByte& wire) {
    if (stage_ == Stage::silent) {
        ++bytes_after_silence;
        return;
    }
    if (wire.divisor != board_divisor) {
        return; // framing garbage at the wrong speed
    }
    const uint8_t b = wire.value;
    if (b == PROBE && (stage_ == Stage::await_probe || stage_ == Stage::commands)) {
        ++probes;
    }
    switch (stage_) {
        case Stage::loader:
            boot_program.push_back(b);
            if (boot_program.size() == BOOT_IMAGE_LENGTH) {
                answer({LOADER_STARTS_IMAGE, BOOT_PROMPT});
                stage_ = Stage::commands;
            }
            break;
        case Stage::commands:
            if (b == CMD_LINE_SPEED) {
                stage_ = Stage::baud_code;
            } else if (b == CMD_CHECK) {
                stage_ = Stage::check_length;
            } else if (b == CMD_FLASH) {
                stage_ = Stage::length;
            } else if (b == CMD_IDLE) {
                answer(idle_answer);
            } else {
                answer({BOOT_PROMPT});
            }
            break;
        case Stage::baud_code:
            board_divisor = divisor_for_code(b);
            stage_ = Stage::await_probe;
            break;
        case Stage::await_probe:
            if (b == PROBE) {
                std::vector<uint8_t> reply = probe_noise;
                reply.push_back(BOOT_PROMPT);
                answer(reply);
                stage_ = Stage::commands;
            }
            break;
        case Stage::check_length:
            pending_.push_back(b);
            if (pending_.size() == LENGTH_FIELD_BYTES) {
                const uint32_t received = le32(pending_);
                checked_length = checked_length_override.value_or(received);
                pending_.clear();
                stage_ = Stage::commands;
                if (check_answer) {
                    answer(*check_answer);
                    break;
                }
                const uint32_t value = boot_check_value(boot_program.data(), received);
                answer({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24),
                        BOOT_PROMPT});
            }
            break;
        case Stage::length:
            pending_.push_back(b);
            if (pending_.size() == LENGTH_FIELD_BYTES) {
                flash_length = le32(pending_);
                pending_.clear();
                if (flash_length != checked_length) {
                    answer({BOOT_PROMPT}); // refused: nothing erased
                    stage_ = Stage::commands;
                    break;
                }
                uart_.send_to_host({REPLY_ERASED}, erase_ticks);
                stage_ = flash_length == 0 ? Stage::done : Stage::blocks;
                if (flash_length == 0) {
                    answer(verdict);
                }
            }
            break;
        case Stage::blocks:
            pending_.push_back(b);
            if (pending_.size() == BLOCK_SENDING_LENGTH) {
                sendings.push_back(pending_);
                const std::optional<uint8_t> reply = block_reply(block_, sending_);
                if (!reply) {
                    stage_ = Stage::silent;
                    pending_.clear();
                    return;
                }
                answer({*reply});
                ++sending_;
                if (*reply == REPLY_BLOCK_DONE) {
                    flash.insert(flash.end(), pending_.begin(), pending_.begin() + BLOCK_LENGTH);
                    ++block_;
                    sending_ = 0;
                    if (block_ * BLOCK_LENGTH >= flash_length) {
                        answer(verdict);
                        stage_ = Stage::done;
                    }
                }
                pending_.clear();
            }
            break;
        case Stage::silent:
        case Stage::done:
            break;
    }
}
