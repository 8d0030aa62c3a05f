/*
 * Asks the board to check the boot program it received and decides whether its answer matches. The
 * expected value is computed from the host's own copy of the program and turned into the bytes the
 * board should send. Received bytes pile up until their tail equals those bytes. Only when the
 * wait ends first is the pile searched for another value, to tell a damaged program from a missing
 * answer.
 */
#include "download/boot_check.h"

#include "download/answer_wait.h"
#include "download/paced_send.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t ANSWER_BYTES = CHECK_VALUE_BYTES + 1; // the value, then the prompt

// The value goes least significant byte first: 0x12345678 begins 78 56. The prompt closes the
// answer.
std::array<uint8_t, ANSWER_BYTES> expected_answer(uint32_t value) {
    std::array<uint8_t, ANSWER_BYTES> answer{};
    for (size_t i = 0; i < CHECK_VALUE_BYTES; ++i) {
        answer[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    answer[CHECK_VALUE_BYTES] = BOOT_PROMPT;
    return answer;
}

// The size test comes first, so that the iterator never moves back past the start of a short
// answer.
bool ends_with(const std::vector<uint8_t>& received,
               const std::array<uint8_t, ANSWER_BYTES>& tail) {
    return received.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), received.end() - static_cast<long>(tail.size()));
}

// The value in front of the last prompt received, as text; none when no prompt came.
std::optional<std::string> answered_value(const std::vector<uint8_t>& received) {
    // Searches from the newest byte backwards. The bound leaves room for a whole value in front of
    // the prompt, so a prompt too near the start is passed over.
    for (size_t end = received.size(); end > CHECK_VALUE_BYTES; --end) {
        if (received[end - 1] == BOOT_PROMPT) {
            uint32_t value = 0;
            for (size_t i = 0; i < CHECK_VALUE_BYTES; ++i) {
                value |= uint32_t{received[end - 1 - CHECK_VALUE_BYTES + i]} << (8 * i);
            }
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", value);
            return text;
        }
    }
    return std::nullopt;
}

const WaitPlan CHECK_WAIT{.awaited = "the boot program's check value", .bound = BOOT_ANSWER_BOUND};

} // namespace

bool check_boot_program(UartPort port, WaitWatch& watch,
                        std::span<const uint8_t, BOOT_IMAGE_LENGTH> program, uint32_t image_length,
                        DownloadOutcome& outcome) {
    send_paced(port, CMD_CHECK);
    send_paced_le32(port, image_length);
    const uint32_t value = boot_check_value(program.data(), image_length);
    const std::array<uint8_t, ANSWER_BYTES> answer = expected_answer(value);
    // Prompts that answered further probes may still be on their way in front of the answer.
    WaitWatch::Wait wait = watch.start(CHECK_WAIT);
    std::vector<uint8_t> received;
    while (!ends_with(received, answer)) {
        const std::optional<uint8_t> b = receive_watched(port, wait);
        if (!b) {
            const std::optional<std::string> answered = answered_value(received);
            // A timeout is reported as a timeout even when some value did arrive. A value turns
            // into boot_damaged only when the wait ended in another way.
            if (!answered || wait.end() == WaitEnd::timeout) {
                record_wait_end(wait, outcome);
                return false;
            }
            char expected[16];
            std::snprintf(expected, sizeof expected, "0x%08X", value);
            outcome.failure = DownloadFailure::boot_damaged;
            outcome.detail = "The boot program's check value is " + *answered + " instead of " +
                             expected + ": " + BOOT_PROGRAM_DAMAGED;
            return false;
        }
        received.push_back(*b);
    }
    return true;
}
