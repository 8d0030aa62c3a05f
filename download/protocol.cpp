#include "download/protocol.h"

#include "download/answer_wait.h"
#include "download/boot_check.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

constexpr uint16_t LOADER_DIVISOR = UART_BASE_BAUD / LOADER_BAUD;
static_assert(UART_BASE_BAUD % LOADER_BAUD == 0);
constexpr size_t BOOT_PROGRESS_STEP = 128;
constexpr uint32_t PROBE_PAUSE_ITERATIONS = 0x100000;
constexpr size_t STAMP_SCAN_LAST = 1021;

constexpr uint8_t LCR_LATCH_AT_SPEED_CHANGE = LCR_DLAB | LCR_8N1;

// Progress text must reach the console at once: it is rewritten in place while blocks move.
void say(FILE* console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(FILE* console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(console, format, args);
    va_end(args);
    std::fflush(console);
}

void send(UartPort port, uint8_t value) {
    uart_send_byte(port, value, LSR_TEMT);
}

void send_le32(UartPort port, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        send(port, static_cast<uint8_t>(value >> shift));
    }
}

void set_up_line(UartPort port) {
    uart_set_divisor(port, LOADER_DIVISOR, LCR_DLAB, LCR_8N1, false);
    uart_write_reg(port, UART_IER, 0x00);
    uart_write_reg(port, UART_FCR, FCR_ENABLE_AND_CLEAR);
    uart_drain(port);
}

void wake_loader(UartPort port, FILE* console) {
    say(console, "Waiting for the board to wakeup...");
    uart_wait_for_byte(port, LOADER_READY);
    say(console, "\r                                  \r");
}

void send_boot_program(UartPort port, std::span<const uint8_t, BOOT_IMAGE_LENGTH> program,
                       FILE* console) {
    say(console, "Downloading boot code...(  0%%)");
    for (size_t sent = 0; sent < program.size();) {
        send(port, program[sent]);
        ++sent;
        if (sent % BOOT_PROGRESS_STEP == 0) {
            say(console, "\b\b\b\b\b%3d%%)", static_cast<int>(sent * 100 / program.size()));
        }
    }
    say(console, "\r                              \r");
}

// The reason when the boot program does not come up (or the loader does not start it).
std::optional<std::string> change_speed(UartPort port, uint16_t divisor, char baud_code,
                                        const Clock& clock) {
    // The loader takes the last byte and starts the program at once: a loader still waiting
    // lost a byte of it on the way.
    if (!wait_for_byte_before(port, LOADER_STARTS_IMAGE,
                              AnswerDeadline::from_now(clock, BOOT_ANSWER_BOUND))) {
        return "The board's loader did not start the boot program: " +
               std::string(BOOT_PROGRAM_DAMAGED);
    }
    if (!wait_for_byte_before(port, BOOT_PROMPT,
                              AnswerDeadline::from_now(clock, BOOT_ANSWER_BOUND))) {
        return "The boot program did not prompt after it was started: " +
               std::string(BOOT_PROGRAM_DAMAGED);
    }
    uart_drain(port);
    send(port, CMD_IDLE);
    send(port, CMD_LINE_SPEED);
    send(port, static_cast<uint8_t>(baud_code));
    uart_wait_tx_empty(port);
    uart_set_divisor(port, divisor, LCR_LATCH_AT_SPEED_CHANGE, LCR_8N1, false);
    return std::nullopt;
}

// An empty counting loop; the volatile counter keeps the compiler from removing it.
void probe_pause() {
    volatile uint32_t counter = 0;
    while (counter < PROBE_PAUSE_ITERATIONS) {
        counter = counter + 1;
    }
}

// The reason when no prompt answers the probes at the new speed.
std::optional<std::string> probe(UartPort port, const Clock& clock) {
    const AnswerDeadline deadline = AnswerDeadline::from_now(clock, BOOT_ANSWER_BOUND);
    while (true) {
        send(port, PROBE);
        probe_pause();
        if (uart_rx_ready(port) != 0 && uart_receive_byte(port) == BOOT_PROMPT) {
            break;
        }
        if (deadline.passed()) {
            return "The boot program did not answer at the new speed: " +
                   std::string(BOOT_PROGRAM_DAMAGED);
        }
    }
    uart_drain(port);
    return std::nullopt;
}

// The reason when the board refuses the length: it differs from the one it checked, so it was
// damaged on the line and nothing was erased.
std::optional<std::string> start_flash_update(UartPort port, int32_t image_length, FILE* console) {
    send(port, CMD_FLASH);
    send_le32(port, static_cast<uint32_t>(image_length));
    say(console, "Erasing the FLASH...");
    for (uint8_t b = 0; b != REPLY_ERASED;) {
        b = uart_receive_byte(port);
        if (b == BOOT_PROMPT) {
            say(console, "\r                    \r");
            return std::string("The board took another image length than it checked and erased "
                               "nothing: the length was damaged on its way to the board. Reset the "
                               "board and run again.");
        }
    }
    say(console, "\rProgramming the FLASH...(  0%%)");
    return std::nullopt;
}

// Waits for the board's reply to a block: up to 16 tries of 262,144 status polls, a filler
// byte after each silent try. Returns the reply, or -1 when every try stayed silent.
int wait_for_block_reply(UartPort port) {
    for (int attempt = 0; attempt < REPLY_TRIES; ++attempt) {
        for (uint32_t poll = 0; poll < POLLS_PER_REPLY_TRY; ++poll) {
            if (uart_rx_ready(port) != 0) {
                return uart_receive_byte(port);
            }
        }
        send(port, SILENT_TRY_FILLER);
    }
    return -1;
}

// Sends the image block by block. Returns the failure flag.
int send_blocks(UartPort port, int32_t image_length, FILE* image_file,
                const DownloadContext& context) {
    std::array<uint8_t, BLOCK_BUFFER_LENGTH> block_buffer{};
    const std::span<uint8_t, BLOCK_LENGTH> block(block_buffer.data(), BLOCK_LENGTH);
    int failed = 0;
    int read_error = 0;
    for (int32_t offset = 0; offset < image_length; offset += static_cast<int32_t>(BLOCK_LENGTH)) {
        const size_t n = std::fread(block_buffer.data(), 1, BLOCK_LENGTH, image_file);
        if (std::ferror(image_file)) {
            // Sending zeros in place of unreadable bytes would leave a corrupted image in the
            // FLASH behind a success message.
            read_error = errno;
            failed = 1;
            break;
        }
        if (context.stamp != nullptr && !context.stamp->image_stamp_applied) {
            apply_image_stamp(block_buffer, *context.stamp);
        }
        std::memset(block_buffer.data() + n, 0, BLOCK_LENGTH - n);
        const uint32_t sum = block_sum(block.data(), block.size());
        int reply;
        do {
            for (uint8_t b : block) {
                send(port, b);
            }
            send_le32(port, sum);
            reply = wait_for_block_reply(port);
        } while (reply >= 0 && reply != REPLY_BLOCK_DONE);
        if (reply < 0) {
            failed = 1;
            break;
        }
        const int64_t done = int64_t{offset} + int64_t{BLOCK_LENGTH};
        say(context.console, "\b\b\b\b\b%3d%%)", static_cast<int>(done * 100 / image_length));
    }
    say(context.console, "\r                              \r");
    if (read_error != 0) {
        say(context.console, "Error reading the image file: %s\n", std::strerror(read_error));
    }
    return failed;
}

int read_verdict(UartPort port) {
    int failed = 0;
    while (true) {
        const uint8_t b = uart_receive_byte(port);
        if (b == REPLY_VERIFY_FAILED) {
            failed = 1;
        } else if (b == REPLY_COMPLETE) {
            return failed;
        }
    }
}

} // namespace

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

int download_image(UartPort port, uint16_t divisor, char baud_code, int32_t image_length,
                   FILE* image_file, const DownloadContext& context) {
    set_up_line(port);
    wake_loader(port, context.console);
    send_boot_program(port, context.boot_program, context.console);
    std::optional<std::string> reason = change_speed(port, divisor, baud_code, *context.clock);
    if (!reason) {
        reason = probe(port, *context.clock);
    }
    if (!reason) {
        reason = check_boot_program(port, *context.clock, context.boot_program,
                                    static_cast<uint32_t>(image_length));
    }
    if (!reason) {
        reason = start_flash_update(port, image_length, context.console);
    }
    if (reason) {
        std::fprintf(context.errors, "%s\n", reason->c_str());
        return 1;
    }
    if (send_blocks(port, image_length, image_file, context) != 0) {
        return 1;
    }
    return read_verdict(port);
}
