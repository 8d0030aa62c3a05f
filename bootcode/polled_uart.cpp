#include "polled_uart.h"

#include "bus_access.h"

void uart_put(uint8_t byte) {
    while (read32(REG_SYS_STATUS) & STATUS_TX_FULL) {
    }
    write32(REG_UART_DATA, byte);
}

uint8_t uart_get() {
    while (read32(REG_SYS_STATUS) & STATUS_RX_EMPTY) {
    }
    return static_cast<uint8_t>(read32(REG_UART_DATA));
}

// The four-byte fields in Thumb state, at two thirds of their size: room in the 2048 bytes. The
// bytes they wait for set their pace, not their few instructions.
[[gnu::target("thumb")]] uint32_t uart_get_le32() {
    uint32_t value = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        value |= static_cast<uint32_t>(uart_get()) << shift;
    }
    return value;
}

void uart_discard_received() {
    while (!(read32(REG_SYS_STATUS) & STATUS_RX_EMPTY)) {
        read32(REG_UART_DATA);
    }
}

[[gnu::target("thumb")]] void uart_put_le32(uint32_t value) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uart_put(static_cast<uint8_t>(value >> shift));
    }
}
