/*
 * Plays the host's half of the download exchange: a step sends its command bytes, then reads until
 * the expected reply comes. The first failure ends a step with false, and callers extend the error
 * text that a helper has set, so the message names both the missing byte and the stage.
 * program_flash() chains check, erase, blocks and verdict in that order, and the last three gather
 * the board's answers in one FlashReplies.
 */
#include "support/host_script.h"

#include <algorithm>
#include <array>
#include <vector>

namespace host_script {
namespace {

// Added to a 32-bit sum this changes the value whatever the sum is, even when the addition wraps.
constexpr uint32_t SUM_OFF_BY = 0x10000;

// The lowest byte goes first: 0x00012000 becomes 00 20 01 00.
std::array<uint8_t, 4> little_endian(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Printable ASCII appears as itself in quotes, anything else as a decimal number: 0x41 gives "A",
// 0x0D gives byte 13.
std::string quoted(uint8_t value) {
    return value >= 0x20 && value < 0x7F ? std::string("\"") + static_cast<char>(value) + "\""
                                         : "byte " + std::to_string(value);
}

// The constant false lets callers report and return in one expression, also at the end of an ||
// chain.
bool fail(std::string& error, const std::string& what) {
    error = what;
    return false;
}

bool send(ExchangeLine& line, std::span<const uint8_t> bytes, std::string& error) {
    return line.send(bytes) || fail(error, "the line took no more bytes");
}

bool send_byte(ExchangeLine& line, uint8_t value, std::string& error) {
    return send(line, std::span(&value, 1), error);
}

// Reads until `wanted` arrives; every byte read goes to `seen` when given.
bool await(ExchangeLine& line, uint8_t wanted, Wait wait, std::string& error,
           std::string* seen = nullptr) {
    // Bytes other than the wanted one are skipped, not treated as errors. The wait applies to each
    // byte anew, so a board that keeps talking can hold this loop longer than one wait.
    for (;;) {
        const std::optional<uint8_t> value = line.next(wait);
        if (!value) {
            return fail(error, "no " + quoted(wanted));
        }
        if (seen != nullptr) {
            seen->push_back(static_cast<char>(*value));
        }
        if (*value == wanted) {
            return true;
        }
    }
}

// CMD_IDLE, CMD_LINE_SPEED and the code back to back, and the prompt that answers CMD_IDLE.
bool request_line_speed(ExchangeLine& line, uint8_t code, std::string& error) {
    const uint8_t command[] = {CMD_IDLE, CMD_LINE_SPEED, code};
    if (!send(line, command, error)) {
        return false;
    }
    if (!await(line, BOOT_PROMPT, Wait::Answer, error)) {
        return fail(error, error + " for " + quoted(CMD_IDLE));
    }
    return true;
}

// One PROBE at the new speed, and the prompt that ends the switch.
bool probe(ExchangeLine& line, std::string& error) {
    if (!send_byte(line, PROBE, error)) {
        return false;
    }
    if (!await(line, BOOT_PROMPT, Wait::Answer, error)) {
        return fail(error, error + " for the probe");
    }
    return true;
}

} // namespace

bool load_boot_code(ExchangeLine& line, std::span<const uint8_t> image, std::string& error) {
    if (!await(line, LOADER_READY, Wait::Loader, error)) {
        return fail(error, error + " from the ROM loader");
    }
    if (!send(line, image, error)) {
        return false;
    }
    if (!await(line, LOADER_STARTS_IMAGE, Wait::BootCode, error)) {
        return fail(error, error + " after the boot code");
    }
    if (!await(line, BOOT_PROMPT, Wait::Answer, error)) {
        return fail(error, error + " from the boot code");
    }
    return true;
}

bool change_speed(ExchangeLine& line, uint8_t code, std::string& error) {
    // A speed of 0 marks an unknown code, which is refused before anything is sent, so both ends
    // keep their speed.
    const uint32_t speed = line_speed_of(code);
    if (speed == 0) {
        return fail(error, std::string("not a speed code: ") + static_cast<char>(code));
    }
    // The order matters: the prompt for CMD_IDLE is read at the old speed, then the host's end
    // moves, and the probe goes out at the new one.
    return request_line_speed(line, code, error) &&
           (line.follow_speed(speed) || fail(error, "the board did not change its line speed")) &&
           probe(line, error);
}

bool check_boot_code(ExchangeLine& line, std::span<const uint8_t> boot_image, size_t length,
                     std::string& error) {
    const auto length_bytes = little_endian(static_cast<uint32_t>(length));
    if (!send_byte(line, CMD_CHECK, error) || !send(line, length_bytes, error)) {
        return false;
    }
    // The expected value is put into line order, so the received bytes can be compared as they
    // came.
    const auto expected =
        little_endian(boot_check_value(boot_image.data(), static_cast<uint32_t>(length)));
    std::array<uint8_t, CHECK_VALUE_BYTES> value{};
    // The value's bytes are read by count, not with await(), because one of them may happen to
    // equal the prompt.
    for (uint8_t& b : value) {
        const std::optional<uint8_t> got = line.next(Wait::Answer);
        if (!got) {
            return fail(error, "no check value");
        }
        b = *got;
    }
    if (value != expected) {
        return fail(error, "a wrong check value");
    }
    if (!await(line, BOOT_PROMPT, Wait::Answer, error)) {
        return fail(error, error + " after the check value");
    }
    return true;
}

bool start_flash_update(ExchangeLine& line, size_t length, FlashReplies& replies,
                        std::string& error) {
    if (!send_byte(line, CMD_FLASH, error) ||
        !send(line, little_endian(static_cast<uint32_t>(length)), error)) {
        return false;
    }
    // The bytes read here, REPLY_ERASED included, open the record that the later steps extend.
    if (!await(line, REPLY_ERASED, Wait::Erase, error, &replies.received)) {
        return fail(error, error + " after the erase");
    }
    return true;
}

bool send_blocks(ExchangeLine& line, std::span<const uint8_t> image, FlashReplies& replies,
                 std::string& error, std::optional<size_t> bad_sum_block) {
    // One buffer serves all blocks: the data takes the first BLOCK_LENGTH bytes and the sum
    // follows it.
    std::vector<uint8_t> sending(BLOCK_SENDING_LENGTH);
    for (size_t offset = 0; offset < image.size(); offset += BLOCK_LENGTH) {
        const size_t index = offset / BLOCK_LENGTH;
        const size_t n = std::min(BLOCK_LENGTH, image.size() - offset);
        // copy_n returns the place behind the copied bytes, where the zeros begin. An image of
        // BLOCK_LENGTH + 10 bytes has n = 10 in its second block, and the zeros overwrite what the
        // first block left there.
        std::fill(
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, sending.begin()),
            sending.begin() + BLOCK_LENGTH, 0);
        // The sum covers the zero fill too, as the board receives the whole block.
        const uint32_t sum = block_sum(sending.data(), BLOCK_LENGTH);
        // An empty optional equals no index, so without a chosen block every sum goes out right.
        bool bad_sum = bad_sum_block == index;
        for (uint8_t reply = 0; reply != REPLY_BLOCK_DONE;) {
            const auto sent_sum = little_endian(bad_sum ? sum + SUM_OFF_BY : sum);
            // The sum is written anew on each pass, because a resent block needs the right one
            // after a spoiled first sending.
            std::copy(sent_sum.begin(), sent_sum.end(), sending.begin() + BLOCK_LENGTH);
            if (!send(line, sending, error)) {
                return false;
            }
            const std::optional<uint8_t> value = line.next(Wait::Answer);
            if (!value) {
                return fail(error, "no answer to block " + std::to_string(index));
            }
            reply = *value;
            replies.received.push_back(static_cast<char>(reply));
            if (reply == REPLY_BAD_SUM) {
                ++replies.resent;
            } else if (reply != REPLY_BLOCK_DONE) {
                return fail(error, "unexpected answer to block " + std::to_string(index) + ": " +
                                       quoted(reply));
            } else if (bad_sum) {
                return fail(error, "block " + std::to_string(index) + " was taken with a bad sum");
            }
            // Only REPLY_BAD_SUM gets here with the flag set, so the spoiled sum is sent once and
            // the next pass carries the real one.
            bad_sum = false;
        }
        ++replies.blocks;
    }
    return true;
}

bool await_verdict(ExchangeLine& line, FlashReplies& replies, std::string& error) {
    // The verdict has its own string, so the search for REPLY_VERIFY_FAILED cannot match a byte
    // from the erase or the blocks. Bytes read before a timeout are kept as well.
    const bool complete = await(line, REPLY_COMPLETE, Wait::Answer, error, &replies.verdict);
    replies.received += replies.verdict;
    replies.verify_failed =
        replies.verdict.find(static_cast<char>(REPLY_VERIFY_FAILED)) != std::string::npos;
    return complete || fail(error, error + " at the end");
}

bool program_flash(ExchangeLine& line, std::span<const uint8_t> boot_image,
                   std::span<const uint8_t> image, FlashReplies& replies, std::string& error,
                   std::optional<size_t> bad_sum_block) {
    // The board is told the length with the last block filled up, which is what send_blocks() puts
    // on the line; the check value is computed for that same length.
    const size_t length = whole_blocks_length(image.size());
    return check_boot_code(line, boot_image, length, error) &&
           start_flash_update(line, length, replies, error) &&
           send_blocks(line, image, replies, error, bad_sum_block) &&
           await_verdict(line, replies, error);
}

} // namespace host_script
