/*
 * Plays the scripted board on its own thread. run() repeats the loader prompt until a first byte
 * arrives, then alternates between feeding bytes to hear() and reading as many as awaited() asks
 * for, until the verdict is out or the host stops sending. The results belong to the thread until
 * finish() has joined it.
 */
#include "support/pty_board.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto HOST_SILENCE_LIMIT = 10s;
constexpr auto LOADER_PROMPT_EVERY = 10ms;

} // namespace

PtyBoard::PtyBoard(const PtyPair& line) : line_(line), thread_([this] { run(); }) {}

PtyBoard::~PtyBoard() {
    finish();
}

void PtyBoard::finish() {
    // A second call does nothing, so the destructor may follow an explicit finish().
    if (thread_.joinable()) {
        thread_.join();
    }
}

// A pseudo-terminal carries the bytes at once, whatever the pause stands for.
void PtyBoard::send(const std::vector<uint8_t>& bytes, Pause) {
    line_.write_far_end(bytes);
}

uint32_t PtyBoard::host_speed() const {
    return static_cast<uint32_t>(line_.line().baud);
}

void PtyBoard::run() {
    std::vector<uint8_t> bytes;
    for (auto waited = 0ms; bytes.empty(); waited += LOADER_PROMPT_EVERY) {
        if (waited > HOST_SILENCE_LIMIT) {
            failure = "no boot program came";
            return;
        }
        power_up();
        // One byte is enough to stop the prompting, and it is all the first step awaits.
        bytes = line_.read_far_end(1, LOADER_PROMPT_EVERY);
    }
    while (true) {
        for (const uint8_t byte : bytes) {
            hear(byte);
        }
        if (finished()) {
            return;
        }
        const size_t wanted = awaited();
        bytes = line_.read_far_end(wanted, HOST_SILENCE_LIMIT);
        // A board told to stay silent also ends here, once the host stops sending.
        if (bytes.size() != wanted) {
            failure = "the host fell silent";
            return;
        }
    }
}
