/* The board's system registers for a program in C: the lamps' port, the system status word and
   the UART, as variables by name, with the few helpers every program needs to talk on the line.
   The addresses and bits are the board map's (board_map.h). */
#ifndef BOARD_IO_H
#define BOARD_IO_H

#include "board_map.h"

#include <stdint.h>

#define BOARD_REG32(address) (*(volatile uint32_t*)(address))
#define BOARD_REG8(address) (*(volatile uint8_t*)(address))

/* Port 0: eight output pins, the board's lamps (bit 0 the first lamp). */
#define PORT0_DATA BOARD_REG8(REG_PORT0_DATA)
#define PORT0_DIR BOARD_REG8(REG_PORT0_DIR) /* a set bit makes the pin an output */

/* System status (read only): STATUS_RX_EMPTY, STATUS_TX_FULL. */
#define SYS_STATUS BOARD_REG32(REG_SYS_STATUS)

/* UART data (bits 0-7 the byte, UART_DATA_BYTE) and line configuration (LINE_8N1 and the
   divisor). */
#define UART_DATA BOARD_REG32(REG_UART_DATA)
#define UART_LINE BOARD_REG32(REG_UART_LINE)
#define LINE_DIVISOR(speed) ((LINE_CLOCK / (speed)) - 1u)

/* Sets the UART to `speed` bit/s, 8N1; the speed must divide LINE_CLOCK. */
static inline void uart_set_speed(uint32_t speed) {
    UART_LINE = LINE_8N1 | LINE_DIVISOR(speed);
}

/* Waits until the transmit FIFO has room and hands the byte over. */
static inline void uart_send_byte(uint8_t byte) {
    while (SYS_STATUS & STATUS_TX_FULL) {
    }
    UART_DATA = byte;
}

/* Waits for a received byte and returns it. */
static inline uint8_t uart_receive_byte(void) {
    while (SYS_STATUS & STATUS_RX_EMPTY) {
    }
    return (uint8_t)(UART_DATA & UART_DATA_BYTE);
}

#endif
