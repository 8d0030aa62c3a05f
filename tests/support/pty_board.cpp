#include "support/pty_board.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto HOST_SILENCE_LIMIT = 10s;
constexpr auto LOADER_PROMPT_EVERY = 10ms;
constexpr size_t BOOT_PROGRAM_LENGTH = 2048;
constexpr size_t BLOCK_WITH_SUM = 1028;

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
        send({'<'});
        bytes = line_.read_far_end(1, LOADER_PROMPT_EVERY);
    }
    loader_baud = line_.line().baud;
    boot_program = bytes;
    if (!receive(BOOT_PROGRAM_LENGTH - 1, bytes)) {
        return;
    }
    boot_program.insert(boot_program.end(), bytes.begin(), bytes.end());
    send({'>', '?'});

    // "I" gets the prompt, "B" and the code switch the speed; then probes until "F".
    std::vector<uint8_t> length;
    while (length.empty()) {
        if (!receive(1, bytes)) {
            return;
        }
        switch (bytes[0]) {
        case 'B':
            if (!receive(1, bytes)) {
                return;
            }
            break;
        case 'F':
            if (!receive(4, length)) {
                return;
            }
            break;
        case '-':
            if (probe_baud == 0) {
                probe_baud = line_.line().baud;
            }
            send({'?'});
            break;
        default:
            send({'?'});
            break;
        }
    }
    flash_length = little_endian(length.data());
    send({'!'});

    while (flash.size() < flash_length) {
        if (!receive(BLOCK_WITH_SUM, bytes)) {
            return;
        }
        uint32_t sum = 0;
        for (size_t i = 0; i < BLOCK_WITH_SUM - 4; ++i) {
            sum += bytes[i];
        }
        if (sum != little_endian(&bytes[BLOCK_WITH_SUM - 4])) {
            ++refused_blocks;
            send({'@'});
            continue;
        }
        flash.insert(flash.end(), bytes.begin(), bytes.end() - 4);
        send({'#'});
    }
    send({'*'});
}
