// The 16550 register layer shared by download and serput.
//
// All primitives block and poll the line status register; none has a time-out unless its
// caller builds one from uart_rx_ready and a counter. Each poll is one LSR read, or one that the
// backend knew would find what the last found and let pass (PortIo::pass_unchanged_reads), and
// nothing is buffered here: the UART's own registers are the only state.
#pragma once

#include "serial/port_io.h"
#include "serial/uart_regs.h"

#include <array>
#include <cstdint>

// COM1 to COM4 at the classic PC I/O addresses, indexed by port number - 1.
constexpr std::array<uint16_t, 4> com_port_base = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// A UART: the port backend that reaches it and its base address.
struct UartPort {
    PortIo& io;
    uint16_t base;
};

uint8_t uart_read_reg(UartPort port, uint8_t offset);
void uart_write_reg(UartPort port, uint8_t offset, uint8_t value);

// Waits until LSR & ready_mask is non-zero, then writes value to THR.
void uart_send_byte(UartPort port, uint8_t value, uint8_t ready_mask);

// Waits for DR, then reads RBR once.
uint8_t uart_receive_byte(UartPort port);

// One LSR read; 1 if a received byte is waiting, else 0.
int uart_rx_ready(UartPort port);
// After an LSR read that found no byte: up to `at_most` further reads that the backend knows
// would find none either pass at once (PortIo::pass_unchanged_reads). Returns how many passed;
// a poll loop counts them as its own.
uint64_t uart_pass_idle_polls(UartPort port, uint64_t at_most);

// Receives and discards bytes until one equals wanted (that one is consumed too).
void uart_wait_for_byte(UartPort port, uint8_t wanted);

// Discards received bytes until the first LSR read that finds none waiting.
void uart_drain(UartPort port);

// Waits until the transmitter is completely empty, so a speed change cuts off no byte.
void uart_wait_tx_empty(UartPort port);

// LCR <- latch_lcr; the divisor bytes (low first, or high first); LCR <- final_lcr.
void uart_set_divisor(UartPort port, uint16_t divisor, uint8_t latch_lcr, uint8_t final_lcr,
                      bool high_byte_first);
