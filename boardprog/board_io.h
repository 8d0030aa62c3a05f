/* The board's system registers for a program in C: the port pins, the system status word and
   the UART, by name, with the few helpers every program needs to talk on the line.

   Every register is a 32-bit word unless named a byte; ports 0 to 3 take byte accesses, one
   port per byte, each with its direction register 0x40 above its data register. */
#ifndef BOARD_IO_H
#define BOARD_IO_H

#include <stdint.h>

#define BOARD_REG32(address) (*(volatile uint32_t*)(address))
#define BOARD_REG8(address) (*(volatile uint8_t*)(address))

/* Port 0: eight output pins, the board's lamps (bit 0 the first lamp). */
#define PORT0_DATA BOARD_REG8(0x80000000u)
#define PORT0_DIR BOARD_REG8(0x80000040u) /* a set bit makes the pin an output */
#define PORT_ALL_OUTPUTS 0xFFu

/* System status (read only). */
#define SYS_STATUS BOARD_REG32(0x80000140u)
#define STATUS_RX_EMPTY (1u << 22) /* the UART holds no received byte */
#define STATUS_TX_FULL (1u << 23)  /* the UART cannot take another byte to send */

/* UART data: bits 0-7 the byte; on reading, the bits above are flags a program ignores. */
#define UART_DATA BOARD_REG32(0x80000480u)
#define UART_DATA_BYTE 0xFFu
/* UART line configuration: the divisor N in bits 0-15 (the speed is LINE_CLOCK / (N + 1) bit/s)
   and the frame format above it. */
#define UART_LINE BOARD_REG32(0x800004C0u)
#define LINE_8N1 0x00070000u /* bits 16-18: 8 data bits, no parity, 1 stop bit */
#define LINE_CLOCK 230400u   /* bit/s at divisor 0 */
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
