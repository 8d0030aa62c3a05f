// Entry, start-up and command loop of the board boot program. The board's serial loader starts
// it at its first byte, the first byte of RAM, in ARM state, with the UART at 9600 bit/s 8N1.
#include "bus_access.h"
#include "done_signal.h"
#include "flash.h"
#include "flash_service.h"
#include "polled_uart.h"
#include "protocol/exchange.h"

namespace {

// Start-up values the board needs on its ports.
constexpr uint32_t PORT_DIR_START = 0x0000FA01; // ports 0-3, one byte each
constexpr uint32_t PORT4_DIR_START = 0x00000007;
constexpr uint32_t PORT_DATA_START = 0x0100C001; // ports 0-3, one byte each
constexpr uint32_t PORT4_DATA_START = 0x00000000;

// The speeds the codes select, by the one list the host also uses. Codes from "1" on are looked
// up; "0" and every byte that is no code give the first speed, the loader's, whose divisor would
// not fit the packed lookup below.
constexpr uint8_t FIRST_LOOKED_UP_CODE = FIRST_SPEED_CODE + 1;
constexpr uint32_t LOOKED_UP_CODES = LINE_SPEED_COUNT - 1;
constexpr uint32_t OTHER_CODE_SPEED = LINE_SPEEDS[0];

constexpr uint32_t line_divisor(uint32_t speed) {
    return LINE_CLOCK / speed - 1;
}
constexpr uint32_t looked_up_speed(uint32_t index) {
    return LINE_SPEEDS[index + 1];
}

// The divisors of the codes packed four bits each into one word, so that the lookup needs no
// table in memory (a table would be reached through its absolute address).
constexpr uint32_t DIVISOR_BITS = 4;
constexpr uint32_t DIVISOR_MASK = (1u << DIVISOR_BITS) - 1;
constexpr uint32_t packed_divisors() {
    uint32_t packed = 0;
    for (uint32_t i = 0; i < LOOKED_UP_CODES; ++i) {
        packed |= line_divisor(looked_up_speed(i)) << (DIVISOR_BITS * i);
    }
    return packed;
}
constexpr bool divisors_exact_and_fit() {
    for (uint32_t i = 0; i < LOOKED_UP_CODES; ++i) {
        const uint32_t speed = looked_up_speed(i);
        if (LINE_CLOCK % speed != 0 || line_divisor(speed) > DIVISOR_MASK) {
            return false;
        }
    }
    return true;
}
static_assert(divisors_exact_and_fit());

// Command "B": the new speed takes effect at once, without waiting for the transmitter, so the
// host's first "-" at the new speed is already received at that speed. Everything up to that
// "-" is line noise from the switch and is dropped.
void set_line_speed() {
    const uint32_t index = static_cast<uint32_t>(uart_get() - FIRST_LOOKED_UP_CODE);
    const uint32_t divisor = index < LOOKED_UP_CODES
                                 ? (packed_divisors() >> (DIVISOR_BITS * index)) & DIVISOR_MASK
                                 : line_divisor(OTHER_CODE_SPEED);
    write32(REG_UART_LINE, LINE_8N1 | divisor);
    while (uart_get() != PROBE) {
    }
}

// Command "C": the check value of the program as the loader put it into RAM and of the length
// as it arrived. The length is kept for "F", which erases nothing unless it brings the same.
uint32_t check_boot_program() {
    const uint32_t length = uart_get_le32();
    uart_put_le32(boot_check_value(reinterpret_cast<const uint8_t*>(BOOT_IMAGE_ADDRESS), length));
    return length;
}

[[noreturn]] void command_loop(FlashBusWidth bus) {
    // "F" is refused until a check was made: line noise (all ones from an idle line sampled at
    // another speed) must not pass for a length.
    bool checked = false;
    uint32_t checked_length = 0;
    for (;;) {
        uart_put(BOOT_PROMPT);
        const uint8_t command = uart_get();
        if (command == CMD_LINE_SPEED) {
            set_line_speed();
        } else if (command == CMD_CHECK) {
            checked_length = check_boot_program();
            checked = true;
        } else if (command == CMD_FLASH && checked && uart_get_le32() == checked_length) {
            flash_update(bus, checked_length);
            done_signal();
        } else {
            serve_flash_command(bus, command);
        }
    }
}

} // namespace

extern "C" [[noreturn, gnu::used]] void boot_main() {
    write32(REG_SYS_CONFIG, SYS_CONFIG_WORD);
    write32(REG_PORT_DIR, PORT_DIR_START);
    write32(REG_PORT4_DIR, PORT4_DIR_START);
    write32(REG_PORT_DATA, PORT_DATA_START);
    write32(REG_PORT4_DATA, PORT4_DATA_START);
    const FlashBusWidth bus{(read32(REG_SYS_STATUS) & STATUS_BUS_WIDTH) == STATUS_BUS_16 ? 1u : 0u};
    command_loop(bus);
}

// The first instructions of the image: the stack (full descending) starts at the top of the
// board's RAM; stack_top comes from the linker script, which lays out the RAM.
extern "C" [[noreturn, gnu::naked, gnu::section(".text.entry")]] void boot_entry() {
    asm("ldr sp, =stack_top\n\t"
        "b boot_main");
}
