#include "support/pty_board.h"

#include "protocol/exchange.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto HOST_SILENCE_LIMIT = 10s;
constexpr auto LOADER_PROMPT_EVERY = 10ms;

uint32_t little_endian(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

PtyBoard::PtyBoard(const PtyPair& line) : line_(line), thread_([this] { run(); }) {}

PtyBoard::~PtyBoard() {
    finish();
}

void PtyBoard::finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool PtyBoard::receive(size_t count, std::vector<uint8_t>& into) {
    into = line_.read_far_end(count, HOST_SILENCE_LIMIT);
    if (into.size() != count) {
        failure = "the host fell silent";
        return false;
    }
    return true;
}

void PtyBoard::send(std::vector<uint8_t> bytes) {
    line_.write_far_end(bytes);
}

void PtyBoard::run() {
    // The ROM loader prompts until the host, set up by then, starts sending the program.
    std::vector<uint8_t> bytes;
    for (auto waited = 0ms; bytes.empty(); waited += LOADER_PROMPT_EVERY) {
        if (waited > HOST_SILENCE_LIMIT) {
            failure = "no boot program came";
            return;
        }
        send({LOADER_READY});
        bytes = line_.read_far_end(1, LOADER_PROMPT_EVERY);
    }
    loader_baud = line_.line().baud;
    boot_program = bytes;
    if (!receive(BOOT_IMAGE_LENGTH - 1, bytes)) {
        return;
    }
    boot_program.insert(boot_program.end(), bytes.begin(), bytes.end());
    send({LOADER_STARTS_IMAGE, BOOT_PROMPT});

    // "I" gets the prompt, "B" and the code switch the speed; then probes, the check, and "F".
    std::vector<uint8_t> length;
    while (length.empty()) {
        if (!receive(1, bytes)) {
            return;
        }
        switch (bytes[0]) {
            case CMD_LINE_SPEED:
                if (!receive(1, bytes)) {
                    return;
                }
                break;
            case CMD_CHECK: {
                if (!receive(LENGTH_FIELD_BYTES, bytes)) {
                    return;
                }
                const uint32_t value =
                    boot_check_value(boot_program.data(), little_endian(bytes.data()));
                send({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24),
                      BOOT_PROMPT});
                break;
            }
            case CMD_FLASH:
                if (!receive(LENGTH_FIELD_BYTES, length)) {
                    return;
                }
                break;
            case PROBE:
                if (probe_baud == 0) {
                    probe_baud = line_.line().baud;
                }
                send({BOOT_PROMPT});
                break;
            default:
                send({BOOT_PROMPT});
                break;
        }
    }
    flash_length = little_endian(length.data());
    send({REPLY_ERASED});

    while (flash.size() < flash_length) {
        if (!receive(BLOCK_SENDING_LENGTH, bytes)) {
            return;
        }
        if (block_sum(bytes.data(), BLOCK_LENGTH) != little_endian(&bytes[BLOCK_LENGTH])) {
            ++refused_blocks;
            send({REPLY_BAD_SUM});
            continue;
        }
        flash.insert(flash.end(), bytes.begin(), bytes.begin() + BLOCK_LENGTH);
        send({REPLY_BLOCK_DONE});
    }
    send({REPLY_COMPLETE});
}
