// The board UART as the boot program drives it: polled, one byte at a time, no time-outs.
#pragma once

#include <stdint.h>

// Waits until the transmit FIFO has room, then hands the byte over; does not wait for the line.
void uart_put(uint8_t byte);
// Waits for a received byte and returns it. Receive errors are not looked at.
uint8_t uart_get();
// Four received bytes, least significant first.
uint32_t uart_get_le32();
// Reads and drops every byte received so far.
void uart_discard_received();
// Sends four bytes, least significant first.
void uart_put_le32(uint32_t value);
