#include "download/flash_commands.h"

#include "base/text_format.h"
#include "download/answer_wait.h"
#include "download/frame_packer.h"
#include "download/host_exchange.h"
#include "download/paced_send.h"
#include "protocol/exchange.h"
#include "protocol/packed_frames.h"

#include <algorithm>

#include <vector>

namespace {

// The blocks one CMD_READ asks for: long enough that the question's bytes and the turn of the
// line cost little beside the answer, short enough that a damaged block costs little to skip.
constexpr size_t READ_CHUNK = 16 * BLOCK_LENGTH;

// How long the board may stay silent within an answer: the sum of a range takes the core a
// fraction of a second per megabyte, far below this allowance on any board.
constexpr std::chrono::nanoseconds ANSWER_SILENCE = BOOT_ANSWER_BOUND;
constexpr std::chrono::nanoseconds SILENCE_PER_MEBIBYTE = std::chrono::seconds(2);
// After a damaged answer: the line counts as quiet once nothing came for this long.
constexpr std::chrono::milliseconds QUIET{100};

void send_range(UartPort port, uint8_t command, FlashSpan span) {
    send_paced(port, command);
    send_paced_le32(port, span.start);
    send_paced_le32(port, span.length);
    send_paced_le32(port, range_guard(command, span.start, span.length));
}

std::chrono::nanoseconds silence_for(uint32_t length) {
    return ANSWER_SILENCE + SILENCE_PER_MEBIBYTE * (length >> 20);
}

// Reads bytes until the line has been quiet for QUIET: what is left of a damaged answer, and
// prompts the board gave to fillers and stray bytes.
void settle(FlashLink& link) {
    const WaitPlan plan{.awaited = "a quiet line", .bound = QUIET};
    while (true) {
        WaitWatch::Wait wait = link.watch.start(plan);
        if (!receive_watched(link.port, wait)) {
            return;
        }
    }
}

// The outcome of one try at an answer.
enum class Answer { sound, damaged, timeout };

// Receives `bytes.size()` bytes within `silence`; timeout when --timeout ended the wait (told in
// the outcome), damaged when the board fell silent first.
Answer receive_bytes(FlashLink& link, std::span<uint8_t> bytes, const char* awaited,
                     std::chrono::nanoseconds silence) {
    const WaitPlan plan{.awaited = awaited, .bound = silence};
    WaitWatch::Wait wait = link.watch.start(plan);
    for (uint8_t& byte : bytes) {
        const std::optional<uint8_t> b = receive_watched(link.port, wait);
        if (!b) {
            if (wait.end() == WaitEnd::timeout) {
                record_wait_end(wait, link.outcome);
                return Answer::timeout;
            }
            return Answer::damaged;
        }
        byte = *b;
    }
    return Answer::sound;
}

uint32_t little_endian(std::span<const uint8_t> bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

bool gave_up(FlashLink& link, const std::string& what) {
    link.outcome.failure = DownloadFailure::answers_damaged;
    link.outcome.detail = printf_string(
        "The board's answer to %s came damaged or not at all %d times in a row. Reset the board "
        "into its serial boot loader and run download again.",
        what.c_str(), MAX_BLOCK_REJECTIONS);
    return false;
}

// The prompt behind a command's last answer, taken so that the next command's answer does not
// begin with it; a prompt that does not come is no failure of the command that was answered.
void take_prompt(FlashLink& link, uint8_t awaited = BOOT_PROMPT) {
    std::array<uint8_t, 1> prompt{};
    if (receive_bytes(link, prompt, "the board's prompt", ANSWER_SILENCE) != Answer::sound ||
        prompt[0] != awaited) {
        settle(link);
    }
}

// Sends `command` and its range until the board answers REPLY_ERASED, its leave to send the
// blocks or frames of the range: false when it never did (outcome says why).
bool open_range(FlashLink& link, uint8_t command, FlashSpan span) {
    const WaitPlan plan{.awaited = "the board's readiness for blocks", .bound = ANSWER_SILENCE};
    for (int attempt = 0; attempt < MAX_BLOCK_REJECTIONS; ++attempt) {
        uart_drain(link.port);
        send_range(link.port, command, span);
        // A board that refused the range answers with its prompt alone, and stray prompts may
        // come before the answer: only REPLY_ERASED lets the blocks go.
        WaitWatch::Wait wait = link.watch.start(plan);
        std::optional<uint8_t> b;
        while ((b = receive_watched(link.port, wait)) && *b != REPLY_ERASED) {
        }
        if (!b && wait.end() == WaitEnd::timeout) {
            record_wait_end(wait, link.outcome);
            return false;
        }
        if (b) {
            return true;
        }
    }
    return gave_up(link, "the programming of " + address_range_text(span));
}

void append_le32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// One frame on the line: mark, sequence number, size and its complement, chunks, the two sums.
std::vector<uint8_t> frame_sending(uint8_t sequence, const std::vector<uint8_t>& chunks,
                                   std::span<const uint8_t> decoded) {
    const auto size = static_cast<uint32_t>(chunks.size());
    std::vector<uint8_t> sending{FRAME_MARK,
                                 sequence,
                                 static_cast<uint8_t>(size),
                                 static_cast<uint8_t>(size >> 8),
                                 static_cast<uint8_t>(~size),
                                 static_cast<uint8_t>(~size >> 8)};
    sending.insert(sending.end(), chunks.begin(), chunks.end());
    append_le32(sending, frame_sum(sequence, chunks.data(), size));
    append_le32(sending, decoded_sum(decoded.data(), static_cast<uint32_t>(decoded.size())));
    return sending;
}

// The frames of a range, packed before the first is sent: the line must not wait for the
// encoder while the stage counts a pause as the end of what was sent.
struct PackedFrames {
    std::vector<std::vector<uint8_t>> sendings;
    std::vector<uint32_t> lengths; // of each frame's decoded bytes
};

Result<PackedFrames> pack_frames(FlashSpan span, std::span<const uint8_t> image) {
    Result<FramePacker> packer = FramePacker::start(image, span.start);
    if (!packer) {
        return Failure{packer.reason()};
    }
    PackedFrames frames;
    for (uint32_t at = span.start; at < span.end();) {
        const uint32_t length = std::min(FRAME_LENGTH, span.end() - at);
        const std::span<const uint8_t> decoded = image.subspan(at, length);
        Result<std::vector<uint8_t>> chunks = packer->pack(decoded);
        if (!chunks) {
            return Failure{chunks.reason()};
        }
        frames.sendings.push_back(
            frame_sending(static_cast<uint8_t>(frames.sendings.size()), *chunks, decoded));
        frames.lengths.push_back(length);
        at += length;
    }
    return frames;
}

// The host's side of the window of frames: which frames the stage answered, which went out, and
// what the stage's answers say. Frames go out while those not yet answered fit the stage's ring;
// an answer that asks for a frame again takes the window back to it (go-back-N).
class FrameWindow {
public:
    // `first_block`: the index of the range's first block in the FLASH.
    FrameWindow(FlashLink& link, const PackedFrames& frames, uint32_t first_block,
                const std::function<void(uint32_t)>& frame_written)
        : link_(link), frames_(frames), first_block_(first_block), frame_written_(frame_written),
          sendings_(frames.sendings.size()) {}

    // Sends and resends until every frame was answered; the verdict byte when the stage sent
    // it in place of the last frame's answer, or -1. False when the stage rejected a frame too
    // often or fell silent (outcome says why).
    bool run(int& verdict) {
        while (answered_ < frames_.sendings.size()) {
            if (sent_ < frames_.sendings.size() && fits(sent_)) {
                if (++sendings_[sent_] > MAX_BLOCK_REJECTIONS) {
                    return rejected(sent_);
                }
                send(frames_.sendings[sent_++]);
                continue;
            }
            const int reply = wait_for_block_reply(link_.port);
            if (reply < 0) {
                link_.outcome.block = first_block(answered_);
                link_.outcome.failure = DownloadFailure::board_silent;
                return false;
            }
            if (answered_ + 1 == frames_.sendings.size() &&
                (reply == REPLY_VERIFY_FAILED || reply == REPLY_COMPLETE)) {
                verdict = reply; // the last frame's answer was lost on the line
                take_answer(answered_);
                continue;
            }
            if (reply == REPLY_BLOCK_DONE || reply == REPLY_BAD_SUM) {
                take_reply(static_cast<uint8_t>(reply));
            }
        }
        return true;
    }

private:
    // The frames not yet answered, up to `end`, as bytes on their way to the ring.
    size_t bytes_in_flight(size_t end) const {
        size_t bytes = 0;
        for (size_t i = answered_; i < end; ++i) {
            bytes += frames_.sendings[i].size();
        }
        return bytes;
    }
    bool fits(size_t frame) const { return bytes_in_flight(frame + 1) <= PACKED_RING_LENGTH; }

    int32_t first_block(size_t frame) const {
        uint64_t at = 0;
        for (size_t i = 0; i < frame; ++i) {
            at += frames_.lengths[i];
        }
        return static_cast<int32_t>(first_block_ + at / BLOCK_LENGTH + 1);
    }

    // The bytes of a frame, back to back: an answer that comes meanwhile waits in the UART.
    void send(const std::vector<uint8_t>& sending) {
        for (const uint8_t b : sending) {
            uart_send_byte(link_.port, b, LSR_THRE);
        }
    }

    // The frame an answer names: the one of the window whose number it carries.
    std::optional<size_t> named(uint8_t sequence) const {
        for (size_t i = answered_; i <= sent_ && i < frames_.sendings.size(); ++i) {
            if (static_cast<uint8_t>(i) == sequence) {
                return i;
            }
        }
        return std::nullopt;
    }

    void take_answer(size_t frame) {
        while (answered_ <= frame) {
            frame_written_(frames_.lengths[answered_]);
            ++answered_;
        }
    }

    void take_reply(uint8_t reply) {
        const WaitPlan plan{.awaited = "the number of a frame", .bound = std::chrono::seconds(1)};
        WaitWatch::Wait wait = link_.watch.start(plan);
        const std::optional<uint8_t> sequence = receive_watched(link_.port, wait);
        if (!sequence) {
            return;
        }
        const std::optional<size_t> frame = named(*sequence);
        if (!frame) {
            return; // a damaged answer: a later one says the same
        }
        if (reply == REPLY_BLOCK_DONE) {
            take_answer(*frame);
            return;
        }
        // The stage took every frame before the one it asks for, and threw away the rest.
        if (*frame > answered_) {
            take_answer(*frame - 1);
        }
        sent_ = *frame;
    }

    bool rejected(size_t frame) {
        link_.outcome.block = first_block(frame);
        link_.outcome.failure = DownloadFailure::block_rejected;
        link_.outcome.rejections = MAX_BLOCK_REJECTIONS;
        return false;
    }

    FlashLink& link_;
    const PackedFrames& frames_;
    uint32_t first_block_;
    const std::function<void(uint32_t)>& frame_written_;
    std::vector<int> sendings_;
    size_t answered_ = 0;
    size_t sent_ = 0;
};

} // namespace

std::string address_range_text(FlashSpan span) {
    return printf_string("0x%08X-0x%08X", static_cast<unsigned>(FLASH_BASE + span.start),
                         static_cast<unsigned>(FLASH_BASE + span.end() - 1));
}

std::optional<uint32_t> ask_bus16(FlashLink& link) {
    std::array<uint8_t, 2> received{};
    for (int attempt = 0; attempt < MAX_BLOCK_REJECTIONS; ++attempt) {
        uart_drain(link.port);
        send_paced(link.port, CMD_LAYOUT);
        const Answer got =
            receive_bytes(link, received, "the board's FLASH bus width", ANSWER_SILENCE);
        if (got == Answer::timeout) {
            return std::nullopt;
        }
        if (got == Answer::sound && received[1] == BOOT_PROMPT &&
            (received[0] == LAYOUT_BUS_16 || received[0] == LAYOUT_BUS_32)) {
            return received[0] == LAYOUT_BUS_16 ? 1 : 0;
        }
        settle(link);
    }
    gave_up(link, "the question for its FLASH bus width");
    return std::nullopt;
}

std::optional<uint32_t> ask_sum(FlashLink& link, FlashSpan span) {
    // A sum damaged on its way back reads as a difference: the callers ask again before they
    // act on one that differs from what they expect.
    std::array<uint8_t, CHECK_VALUE_BYTES + 1> received{}; // the sum and the prompt
    for (int attempt = 0; attempt < MAX_BLOCK_REJECTIONS; ++attempt) {
        uart_drain(link.port);
        send_range(link.port, CMD_SUM, span);
        const Answer got =
            receive_bytes(link, received, "the CRC-32 of a FLASH range", silence_for(span.length));
        if (got == Answer::timeout) {
            return std::nullopt;
        }
        if (got == Answer::sound && received.back() == BOOT_PROMPT) {
            return little_endian(received);
        }
        settle(link);
    }
    gave_up(link, "the CRC-32 of " + address_range_text(span));
    return std::nullopt;
}

bool read_flash(FlashLink& link, FlashSpan span, std::span<uint8_t> bytes,
                const std::function<void()>& block_read) {
    constexpr size_t SENDING = BLOCK_LENGTH + CHECK_VALUE_BYTES;
    std::vector<uint8_t> sending(SENDING);
    // The blocks still to come; a damaged one is asked for alone in the next round.
    std::vector<uint32_t> missing;
    constexpr auto BLOCK = static_cast<uint32_t>(BLOCK_LENGTH);
    for (uint32_t at = span.start; at < span.end(); at += BLOCK) {
        missing.push_back(at);
    }
    std::vector<int> tries(missing.size());
    while (!missing.empty()) {
        const uint32_t first = missing.front();
        uint32_t count = 1;
        while (count < missing.size() && count * BLOCK < READ_CHUNK &&
               missing[count] == first + count * BLOCK) {
            ++count;
        }
        const FlashSpan chunk{first, count * BLOCK};
        const size_t tried = (first - span.start) / BLOCK;
        if (++tries[tried] > MAX_BLOCK_REJECTIONS) {
            return gave_up(link, "the read of " + address_range_text({first, BLOCK_LENGTH}));
        }
        uart_drain(link.port);
        send_range(link.port, CMD_READ, chunk);
        std::vector<uint32_t> damaged;
        bool in_step = true;
        for (uint32_t block = first; block < chunk.end(); block += BLOCK) {
            const Answer got =
                in_step ? receive_bytes(link, sending, "a block of the FLASH", ANSWER_SILENCE)
                        : Answer::damaged;
            if (got == Answer::timeout) {
                return false;
            }
            const uint32_t sum = little_endian(std::span<const uint8_t>(sending).last(4));
            if (got == Answer::sound &&
                sum == read_block_sum(block, sending.data(), BLOCK_LENGTH)) {
                std::copy_n(sending.begin(), BLOCK_LENGTH, bytes.begin() + (block - span.start));
                block_read();
            } else {
                damaged.push_back(block);
                // After a lost byte the rest of the chunk is out of step: it is asked for again.
                in_step = got == Answer::sound;
            }
        }
        std::array<uint8_t, 1> prompt{};
        if (!in_step ||
            receive_bytes(link, prompt, "the board's prompt", ANSWER_SILENCE) != Answer::sound ||
            prompt[0] != BOOT_PROMPT || !damaged.empty()) {
            settle(link);
        }
        missing.erase(missing.begin(), missing.begin() + count);
        missing.insert(missing.begin(), damaged.begin(), damaged.end());
    }
    return true;
}

bool erase_flash(FlashLink& link, FlashSpan span) {
    const WaitPlan plan{.awaited = "the end of the erase", .shows_time = true};
    for (int attempt = 0; attempt < MAX_BLOCK_REJECTIONS; ++attempt) {
        uart_drain(link.port);
        send_range(link.port, CMD_ERASE, span);
        WaitWatch::Wait wait = link.watch.start(plan);
        std::optional<uint8_t> b;
        while ((b = receive_watched(link.port, wait)) && *b != REPLY_ERASED && *b != BOOT_PROMPT) {
        }
        if (!b) {
            record_wait_end(wait, link.outcome);
            return false;
        }
        if (*b == REPLY_ERASED) {
            take_prompt(link);
            return true;
        }
        // The prompt alone: the board refused the damaged range and erased nothing.
        settle(link);
    }
    return gave_up(link, "the erase of " + address_range_text(span));
}

bool write_flash(FlashLink& link, FlashSpan span, std::span<const uint8_t> bytes,
                 const std::function<void()>& block_written) {
    if (!open_range(link, CMD_WRITE, span)) {
        return false;
    }
    for (uint32_t at = 0; at < span.length; at += BLOCK_LENGTH) {
        link.outcome.block = static_cast<int32_t>((span.start + at) / BLOCK_LENGTH) + 1;
        if (!send_checked_block(
                link.port, std::span<const uint8_t, BLOCK_LENGTH>(bytes.data() + at, BLOCK_LENGTH),
                LSR_THRE, link.outcome)) {
            return false;
        }
        block_written();
    }
    read_verdict(link.port, link.watch, link.outcome);
    if (link.outcome.failed()) {
        return false;
    }
    take_prompt(link);
    return true;
}

bool start_stage(FlashLink& link, std::span<const uint8_t> stage) {
    const auto length = static_cast<uint32_t>(stage.size());
    for (int attempt = 0; attempt < MAX_BLOCK_REJECTIONS; ++attempt) {
        uart_drain(link.port);
        send_range(link.port, CMD_RUN_STAGE, {0, length});
        for (const uint8_t b : stage) {
            uart_send_byte(link.port, b, LSR_THRE);
        }
        send_paced_le32(link.port, stage_sum(stage.data(), length));
        // A byte of the program lost on the line leaves the board waiting for one more: the
        // fillers after silent tries complete it, and the sum then refuses the program.
        const int reply = wait_for_block_reply(link.port);
        if (reply == STAGE_PROMPT) {
            return true;
        }
        settle(link);
    }
    return gave_up(link, "the second stage it was sent");
}

bool write_packed(FlashLink& link, FlashSpan span, std::span<const uint8_t> image,
                  const std::function<void(uint32_t)>& frame_written) {
    const Result<PackedFrames> frames = pack_frames(span, image);
    if (!frames) {
        link.outcome.failure = DownloadFailure::packing_failed;
        link.outcome.detail = frames.reason();
        return false;
    }
    if (!open_range(link, CMD_PACKED_WRITE, span)) {
        return false;
    }
    FrameWindow window(link, *frames, span.start / BLOCK_LENGTH, frame_written);
    int verdict = -1;
    if (!window.run(verdict)) {
        return false;
    }
    if (verdict == REPLY_VERIFY_FAILED) {
        link.outcome.failure = DownloadFailure::verify_failed;
    }
    if (verdict != REPLY_COMPLETE) {
        read_verdict(link.port, link.watch, link.outcome);
    }
    if (link.outcome.failed()) {
        return false;
    }
    take_prompt(link, STAGE_PROMPT);
    return true;
}

void end_stage(FlashLink& link) {
    send_paced(link.port, CMD_STAGE_END);
    take_prompt(link);
}
