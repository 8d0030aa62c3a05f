#include "fake_board.h"

namespace {

uint16_t divisor_for_code(uint8_t code) {
    switch (code) {
    case '1': return 6;
    case '2': return 4;
    case '3': return 3;
    case '4': return 2;
    case '5': return 1;
    default: return 12;
    }
}

constexpr uint64_t REPLY_DELAY = 3; // port accesses between a byte's arrival and the answer

} // namespace

FakeBoard::FakeBoard(ScriptedUart& uart) : uart_(uart) {
    uart_.on_wire_byte = [this](const ScriptedUart::WireByte& b) { on_byte(b); };
    // The user resets the board while the host waits: "<" comes after the host's set-up.
    uart_.send_to_host({'<'}, 40);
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
    if (b == '-' && (stage_ == Stage::await_probe || stage_ == Stage::commands)) {
        ++probes;
    }
    switch (stage_) {
    case Stage::loader:
        boot_program.push_back(b);
        if (boot_program.size() == 2048) {
            answer({'>', '?'});
            stage_ = Stage::commands;
        }
        break;
    case Stage::commands:
        if (b == 'B') {
            stage_ = Stage::baud_code;
        } else if (b == 'F') {
            stage_ = Stage::length;
        } else if (b == 'I') {
            answer(idle_answer);
        } else {
            answer({'?'});
        }
        break;
    case Stage::baud_code:
        board_divisor = divisor_for_code(b);
        stage_ = Stage::await_probe;
        break;
    case Stage::await_probe:
        if (b == '-') {
            std::vector<uint8_t> reply = probe_noise;
            reply.push_back('?');
            answer(reply);
            stage_ = Stage::commands;
        }
        break;
    case Stage::length:
        pending_.push_back(b);
        if (pending_.size() == 4) {
            flash_length = uint32_t(pending_[0]) | uint32_t(pending_[1]) << 8 |
                           uint32_t(pending_[2]) << 16 | uint32_t(pending_[3]) << 24;
            pending_.clear();
            answer({'!'});
            stage_ = flash_length == 0 ? Stage::done : Stage::blocks;
            if (flash_length == 0) {
                answer(verdict);
            }
        }
        break;
    case Stage::blocks:
        pending_.push_back(b);
        if (pending_.size() == 1028) {
            sendings.push_back(pending_);
            const std::optional<uint8_t> reply = block_reply(block_, sending_);
            if (!reply) {
                stage_ = Stage::silent;
                pending_.clear();
                return;
            }
            answer({*reply});
            ++sending_;
            if (*reply == '#') {
                flash.insert(flash.end(), pending_.begin(), pending_.begin() + 1024);
                ++block_;
                sending_ = 0;
                if (block_ * 1024 >= flash_length) {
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
