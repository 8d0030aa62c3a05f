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

uint32_t uart_get_le32() {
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

void uart_put_le32(uint32_t value) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uart_put(static_cast<uint8_t>(value >> shift));
    }
}
