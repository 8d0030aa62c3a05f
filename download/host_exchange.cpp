#include "download/host_exchange.h"

#include "download/answer_wait.h"
#include "download/boot_check.h"
#include "download/paced_send.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint16_t LOADER_DIVISOR = UART_BASE_BAUD / LOADER_BAUD;
static_assert(UART_BASE_BAUD % LOADER_BAUD == 0);
constexpr size_t BOOT_PROGRESS_STEP = 128;
constexpr uint32_t PROBE_PAUSE_ITERATIONS = 0x100000;
constexpr size_t STAMP_SCAN_LAST = 1021;

constexpr uint8_t LCR_LATCH_AT_SPEED_CHANGE = LCR_DLAB | LCR_8N1;

void set_up_line(UartPort port) {
    uart_set_divisor(port, LOADER_DIVISOR, LCR_DLAB, LCR_8N1, false);
    uart_write_reg(port, UART_IER, 0x00);
    uart_write_reg(port, UART_FCR, FCR_ENABLE_AND_CLEAR);
    uart_drain(port);
}

// The waits for the board that have no end of their own.
const WaitPlan LOADER_WAIT{.awaited = "the answer of the board's serial boot loader", .hint = true};
// From the loader's ">" to the erase a sound boot program answers within milliseconds.
const WaitPlan BOOT_START_WAIT{.awaited = "the start of the boot program",
                               .bound = BOOT_ANSWER_BOUND};
const WaitPlan BOOT_PROMPT_WAIT{.awaited = "the boot program's first prompt",
                                .bound = BOOT_ANSWER_BOUND};
const WaitPlan PROBE_WAIT{.awaited = "the boot program's prompt at the new speed",
                          .bound = BOOT_ANSWER_BOUND};
const WaitPlan ERASE_WAIT{.awaited = "the end of the erase", .shows_time = true};
const WaitPlan VERDICT_WAIT{.awaited = "the board's verdict after the read-back"};

// Waits for `wanted`, discarding every other byte, as `plan` says; false when the wait ended
// without it (outcome says why).
bool wait_for(UartPort port, uint8_t wanted, const WaitPlan& plan, WaitWatch& watch,
              DownloadOutcome& outcome) {
    WaitWatch::Wait wait = watch.start(plan);
    for (std::optional<uint8_t> b; (b = receive_watched(port, wait));) {
        if (*b == wanted) {
            return true;
        }
    }
    record_wait_end(wait, outcome);
    return false;
}

bool wake_loader(UartPort port, const DownloadContext& context, DownloadOutcome& outcome) {
    context.observer.stage_started(ExchangeStage::loader);
    const bool woken = wait_for(port, LOADER_READY, LOADER_WAIT, context.watch, outcome);
    context.observer.stage_ended(ExchangeStage::loader,
                                 woken ? StageEnd::completed : StageEnd::failed);
    return woken;
}

void send_boot_program(UartPort port, std::span<const uint8_t, BOOT_IMAGE_LENGTH> program,
                       ExchangeObserver& observer) {
    constexpr auto stage = ExchangeStage::boot_program;
    observer.stage_started(stage);
    for (size_t sent = 0; sent < program.size();) {
        send_paced(port, program[sent]);
        ++sent;
        if (sent % BOOT_PROGRESS_STEP == 0) {
            observer.stage_progress(stage, static_cast<int64_t>(sent),
                                    static_cast<int64_t>(program.size()));
        }
    }
    observer.stage_ended(stage, StageEnd::completed);
}

bool change_speed(UartPort port, uint16_t divisor, char baud_code, WaitWatch& watch,
                  DownloadOutcome& outcome) {
    // The loader takes the last byte and starts the program at once: a loader still waiting lost
    // a byte of it on the way.
    if (!wait_for(port, LOADER_STARTS_IMAGE, BOOT_START_WAIT, watch, outcome) ||
        !wait_for(port, BOOT_PROMPT, BOOT_PROMPT_WAIT, watch, outcome)) {
        return false;
    }
    uart_drain(port);
    send_paced(port, CMD_IDLE);
    send_paced(port, CMD_LINE_SPEED);
    send_paced(port, static_cast<uint8_t>(baud_code));
    uart_wait_tx_empty(port);
    uart_set_divisor(port, divisor, LCR_LATCH_AT_SPEED_CHANGE, LCR_8N1, false);
    return true;
}

// An empty counting loop; the volatile counter keeps the compiler from removing it. The port is
// told, so that a simulated PC lets the loop's time pass.
void probe_pause(UartPort port) {
    volatile uint32_t counter = 0;
    while (counter < PROBE_PAUSE_ITERATIONS) {
        counter = counter + 1;
    }
    port.io.counting_loop(PROBE_PAUSE_ITERATIONS);
}

bool probe(UartPort port, WaitWatch& watch, DownloadOutcome& outcome) {
    WaitWatch::Wait wait = watch.start(PROBE_WAIT);
    while (true) {
        send_paced(port, PROBE);
        probe_pause(port);
        if (uart_rx_ready(port) != 0 && uart_receive_byte(port) == BOOT_PROMPT) {
            break;
        }
        if (wait.idle_round()) {
            record_wait_end(wait, outcome);
            return false;
        }
    }
    uart_drain(port);
    return true;
}

// The board answers the length with "!" once it has erased, or with a prompt when the length is
// not the one it checked (damaged on the line): then nothing was erased.
bool start_flash_update(UartPort port, int32_t image_length, const DownloadContext& context,
                        DownloadOutcome& outcome) {
    send_paced(port, CMD_FLASH);
    send_paced_le32(port, static_cast<uint32_t>(image_length));
    context.observer.stage_started(ExchangeStage::erase);
    outcome.erase_started = context.watch.clock().now();
    WaitWatch::Wait wait = context.watch.start(ERASE_WAIT);
    std::optional<uint8_t> b;
    while ((b = receive_watched(port, wait)) && *b != REPLY_ERASED && *b != BOOT_PROMPT) {
    }
    if (b != REPLY_ERASED) {
        if (b == BOOT_PROMPT) {
            outcome.failure = DownloadFailure::boot_damaged;
            outcome.detail = std::string("The board took another image length than it checked "
                                         "and erased nothing: ") +
                             BOOT_PROGRAM_DAMAGED;
        } else {
            record_wait_end(wait, outcome);
        }
        context.observer.stage_ended(ExchangeStage::erase, StageEnd::failed);
        return false;
    }
    context.observer.stage_ended(ExchangeStage::erase, StageEnd::completed);
    outcome.blocks_started = context.watch.clock().now();
    context.observer.stage_started(ExchangeStage::blocks);
    return true;
}

// Sends the image block by block.
void send_blocks(UartPort port, int32_t image_length, FILE* image_file,
                 const DownloadContext& context, DownloadOutcome& outcome) {
    std::array<uint8_t, BLOCK_BUFFER_LENGTH> block_buffer{};
    const std::span<const uint8_t, BLOCK_LENGTH> block(block_buffer.data(), BLOCK_LENGTH);
    for (int32_t offset = 0; offset < image_length; offset += static_cast<int32_t>(BLOCK_LENGTH)) {
        outcome.block = offset / static_cast<int32_t>(BLOCK_LENGTH) + 1;
        const size_t n = std::fread(block_buffer.data(), 1, BLOCK_LENGTH, image_file);
        if (std::ferror(image_file)) {
            // Sending zeros in place of unreadable bytes would leave a corrupted image in the
            // FLASH behind a success message.
            outcome.failure = DownloadFailure::image_unreadable;
            outcome.error = errno;
            break;
        }
        if (context.stamp != nullptr && !context.stamp->image_stamp_applied) {
            apply_image_stamp(block_buffer, *context.stamp);
        }
        std::memset(block_buffer.data() + n, 0, BLOCK_LENGTH - n);
        if (!send_checked_block(port, block, LSR_TEMT, outcome)) {
            break;
        }
        const int64_t done = int64_t{offset} + int64_t{BLOCK_LENGTH};
        context.observer.stage_progress(ExchangeStage::blocks, done, image_length);
    }
    context.observer.stage_ended(ExchangeStage::blocks,
                                 outcome.failed() ? StageEnd::failed : StageEnd::completed);
}

} // namespace

int wait_for_block_reply(UartPort port) {
    for (int attempt = 0; attempt < REPLY_TRIES; ++attempt) {
        for (uint32_t poll = 0; poll < POLLS_PER_REPLY_TRY; ++poll) {
            if (uart_rx_ready(port) != 0) {
                return uart_receive_byte(port);
            }
            poll +=
                static_cast<uint32_t>(uart_pass_idle_polls(port, POLLS_PER_REPLY_TRY - 1 - poll));
        }
        send_paced(port, SILENT_TRY_FILLER);
    }
    return -1;
}

bool send_checked_block(UartPort port, std::span<const uint8_t, BLOCK_LENGTH> block,
                        uint8_t ready_mask, DownloadOutcome& outcome) {
    const uint32_t sum = block_sum(block.data(), block.size());
    // A reply other than REPLY_BLOCK_DONE asks for the block again. A board whose framing
    // was lost (a byte too many reached it) rejects every sending, so the sendings of one
    // block are bounded.
    int reply;
    int rejections = 0;
    while (true) {
        for (uint8_t b : block) {
            uart_send_byte(port, b, ready_mask);
        }
        for (int shift = 0; shift < 32; shift += 8) {
            uart_send_byte(port, static_cast<uint8_t>(sum >> shift), ready_mask);
        }
        reply = wait_for_block_reply(port);
        if (reply < 0 || reply == REPLY_BLOCK_DONE || ++rejections == MAX_BLOCK_REJECTIONS) {
            break;
        }
    }
    if (reply < 0) {
        outcome.failure = DownloadFailure::board_silent;
        return false;
    }
    if (reply != REPLY_BLOCK_DONE) {
        outcome.failure = DownloadFailure::block_rejected;
        outcome.rejections = rejections;
        return false;
    }
    return true;
}

// The board's verdict: REPLY_COMPLETE, after REPLY_VERIFY_FAILED when the read-back found a
// difference.
void read_verdict(UartPort port, WaitWatch& watch, DownloadOutcome& outcome) {
    WaitWatch::Wait wait = watch.start(VERDICT_WAIT);
    while (true) {
        const std::optional<uint8_t> b = receive_watched(port, wait);
        if (!b) {
            record_wait_end(wait, outcome);
            return;
        }
        if (b == REPLY_VERIFY_FAILED) {
            outcome.failure = DownloadFailure::verify_failed;
        } else if (b == REPLY_COMPLETE) {
            return;
        }
    }
}

void apply_image_stamp(std::span<uint8_t, BLOCK_BUFFER_LENGTH> block_buffer, ImageStamp& stamp) {
    constexpr size_t MARKER_LENGTH = 3;
    for (size_t i = 0; i <= STAMP_SCAN_LAST;) {
        if (block_buffer[i] == ' ' && block_buffer[i + 1] == '-' && block_buffer[i + 2] == ' ') {
            std::memcpy(&block_buffer[i + MARKER_LENGTH], stamp.image_stamp.data(),
                        IMAGE_STAMP_LENGTH);
            stamp.image_stamp_applied = true;
            // A marker inside the stamp just written is the user's text, not the image's.
            i += MARKER_LENGTH + IMAGE_STAMP_LENGTH;
        } else {
            ++i;
        }
    }
}

bool start_boot_program(UartPort port, uint16_t divisor, char baud_code, uint32_t checked_length,
                        const DownloadContext& context, DownloadOutcome& outcome) {
    set_up_line(port);
    if (!wake_loader(port, context, outcome)) {
        return false;
    }
    send_boot_program(port, context.boot_program, context.observer);
    return change_speed(port, divisor, baud_code, context.watch, outcome) &&
           probe(port, context.watch, outcome) &&
           check_boot_program(port, context.watch, context.boot_program, checked_length, outcome);
}

DownloadOutcome download_image(UartPort port, uint16_t divisor, char baud_code,
                               int32_t image_length, FILE* image_file,
                               const DownloadContext& context) {
    DownloadOutcome outcome;
    const Clock& clock = context.watch.clock();
    outcome.started = clock.now();
    outcome.blocks = image_length / static_cast<int32_t>(BLOCK_LENGTH);
    if (start_boot_program(port, divisor, baud_code, static_cast<uint32_t>(image_length), context,
                           outcome) &&
        start_flash_update(port, image_length, context, outcome)) {
        send_blocks(port, image_length, image_file, context, outcome);
        if (!outcome.failed()) {
            read_verdict(port, context.watch, outcome);
        }
    }
    outcome.ended = clock.now();
    return outcome;
}
