// Entry, start-up and command loop of the board boot program. The board's serial loader starts
// it at its first byte, at 0x10000000, in ARM state, with the UART at 9600 bit/s 8N1.
#include "board_regs.h"
#include "board_uart.h"
#include "done_signal.h"
#include "flash.h"

namespace {

// Start-up values the board needs on its ports and configuration word.
constexpr uint32_t CONFIG_START = 0x00000014;
constexpr uint32_t PORT_DIR_START = 0x0000FA01;  // ports 0-3, one byte each
constexpr uint32_t PORT4_DIR_START = 0x00000007;
constexpr uint32_t PORT_DATA_START = 0x0100C001; // ports 0-3, one byte each
constexpr uint32_t PORT4_DATA_START = 0x00000000;

// Bytes on the line. "I" needs no code of its own: like any byte that is not a command, it is
// answered by the next prompt.
constexpr uint8_t PROMPT = '?';
constexpr uint8_t CMD_LINE_SPEED = 'B';
constexpr uint8_t CMD_FLASH = 'F';
constexpr uint8_t PROBE = '-';

// Line speed codes "1" to "5" and their divisors; every other code gives 9600 bit/s.
constexpr uint8_t FIRST_SPEED_CODE = '1';
constexpr uint8_t line_divisor[] = {
    11, // "1": 19200 bit/s
    7,  // "2": 28800 bit/s
    5,  // "3": 38400 bit/s
    3,  // "4": 57600 bit/s
    1,  // "5": 115200 bit/s
};
constexpr uint32_t DIVISOR_9600 = 23;
constexpr uint32_t SPEED_CODES = sizeof(line_divisor);

// The divisors packed four bits each into one word, so that the lookup needs no table in memory.
constexpr uint32_t packed_divisors() {
    uint32_t packed = 0;
    for (uint32_t i = 0; i < SPEED_CODES; ++i) {
        packed |= static_cast<uint32_t>(line_divisor[i]) << (4 * i);
    }
    return packed;
}

// Command "B": the new speed takes effect at once, without waiting for the transmitter, so the
// host's first "-" at the new speed is already received at that speed. Everything up to that
// "-" is line noise from the switch and is dropped.
void set_line_speed() {
    const uint32_t index = static_cast<uint32_t>(uart_get() - FIRST_SPEED_CODE);
    const uint32_t divisor = index < SPEED_CODES ? (packed_divisors() >> (4 * index)) & 0xF
                                                 : DIVISOR_9600;
    write32(UART_LINE, LINE_8N1 | divisor);
    while (uart_get() != PROBE) {
    }
}

[[noreturn]] void command_loop(FlashBus bus) {
    for (;;) {
        uart_put(PROMPT);
        const uint8_t command = uart_get();
        if (command == CMD_LINE_SPEED) {
            set_line_speed();
        } else if (command == CMD_FLASH) {
            flash_update(bus);
            done_signal();
        }
    }
}

} // namespace

extern "C" [[noreturn, gnu::used]] void boot_main() {
    write32(SYS_CONFIG, CONFIG_START);
    write32(PORT_DIR, PORT_DIR_START);
    write32(PORT4_DIR, PORT4_DIR_START);
    write32(PORT_DATA, PORT_DATA_START);
    write32(PORT4_DATA, PORT4_DATA_START);
    const FlashBus bus{(read32(SYS_STATUS) & STATUS_BUS_WIDTH) == STATUS_BUS_16 ? 1u : 0u};
    command_loop(bus);
}

// The first instructions of the image: the stack goes at the top of the board's 38,400 bytes of
// RAM (0x10000000 + 0x9600, full descending); both halves are ARM immediates, so no literal.
extern "C" [[noreturn, gnu::naked, gnu::section(".text.entry")]] void boot_entry() {
    asm("mov sp, #0x10000000\n\t"
        "add sp, sp, #0x9600\n\t"
        "b boot_main");
}
