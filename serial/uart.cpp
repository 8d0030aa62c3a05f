/*
 * Builds blocking UART primitives out of single register accesses, each reaching port.io at the
 * base plus an offset. Sending, receiving and the wait for an empty transmitter share one poll
 * loop, which ends when LSR shows any of the wanted bits, so the status is checked before the data
 * register is touched.
 */
#include "serial/uart.h"

namespace {

uint16_t reg(UartPort port, uint8_t offset) {
    return static_cast<uint16_t>(port.base + offset);
}

// Polls LSR until it shows a bit of `mask`; the reads the backend knows would find it as the
// last one did pass at once.
void wait_for_status(UartPort port, uint8_t mask) {
    while ((uart_read_reg(port, UART_LSR) & mask) == 0) {
        // Only a shortcut: the count is ignored and LSR is read again, so a backend that passes
        // none leaves a plain poll loop.
        port.io.pass_unchanged_reads(reg(port, UART_LSR), UINT64_MAX);
    }
}

} // namespace

uint8_t uart_read_reg(UartPort port, uint8_t offset) {
    return port.io.in(reg(port, offset));
}

void uart_write_reg(UartPort port, uint8_t offset, uint8_t value) {
    port.io.out(reg(port, offset), value);
}

void uart_send_byte(UartPort port, uint8_t value, uint8_t ready_mask) {
    wait_for_status(port, ready_mask);
    uart_write_reg(port, UART_THR, value);
}

uint8_t uart_receive_byte(UartPort port) {
    wait_for_status(port, LSR_DR);
    return uart_read_reg(port, UART_RBR);
}

int uart_rx_ready(UartPort port) {
    return (uart_read_reg(port, UART_LSR) & LSR_DR) != 0 ? 1 : 0;
}

void uart_wait_for_byte(UartPort port, uint8_t wanted) {
    while (uart_receive_byte(port) != wanted) {
    }
}

void uart_drain(UartPort port) {
    while (uart_rx_ready(port) != 0) {
        // The byte just seen still waits in the receiver, so the poll inside this call ends at its
        // first read.
        uart_receive_byte(port);
    }
}

void uart_wait_tx_empty(UartPort port) {
    wait_for_status(port, LSR_TEMT);
}

uint64_t uart_pass_idle_polls(UartPort port, uint64_t at_most) {
    return port.io.pass_unchanged_reads(reg(port, UART_LSR), at_most);
}

void uart_set_divisor(UartPort port, uint16_t divisor, uint8_t latch_lcr, uint8_t final_lcr,
                      bool high_byte_first) {
    const auto low = static_cast<uint8_t>(divisor & 0xFF);
    const auto high = static_cast<uint8_t>(divisor >> 8);
    // latch_lcr has to set DLAB, or the two divisor bytes would go to THR and IER; final_lcr has
    // to clear it before data can flow again.
    uart_write_reg(port, UART_LCR, latch_lcr);
    if (high_byte_first) {
        uart_write_reg(port, UART_DLM, high);
        uart_write_reg(port, UART_DLL, low);
    } else {
        uart_write_reg(port, UART_DLL, low);
        uart_write_reg(port, UART_DLM, high);
    }
    uart_write_reg(port, UART_LCR, final_lcr);
}
