/* The board's system registers for a program in C: the lamps' port, the system status word and
   the UART, as variables by name, with the few helpers every program needs: talking on the line
   and waiting a given time. The addresses and bits are the board map's (board_map.h). */
#ifndef BOARD_IO_H
#define BOARD_IO_H

#include "board_map.h"

#include <stdint.h>

#define BOARD_REG32(address) (*(volatile uint32_t*)(address))
#define BOARD_REG8(address) (*(volatile uint8_t*)(address))

/* Port 0: eight output pins, the board's lamps (bit 0 the first lamp). */
#define PORT0_DATA BOARD_REG8(REG_PORT0_DATA)
#define PORT0_DIR BOARD_REG8(REG_PORT0_DIR) /* a set bit makes the pin an output */

/* System status (read only): STATUS_RX_EMPTY, STATUS_TX_FULL, STATUS_BUS_WIDTH. */
#define SYS_STATUS BOARD_REG32(REG_SYS_STATUS)

/* UART data (bits 0-7 the byte, UART_DATA_BYTE) and line configuration (LINE_8N1 and the
   divisor). */
#define UART_DATA BOARD_REG32(REG_UART_DATA)
#define UART_LINE BOARD_REG32(REG_UART_LINE)
#define LINE_DIVISOR(speed) ((LINE_CLOCK / (speed)) - 1u)

/* The speeds the board UART takes, in bit/s: LINE_CLOCK / (N + 1) for a divisor N, so a speed
   must divide LINE_CLOCK (230,400) exactly. These are the standard speeds that do; 460,800 and
   above are beyond the UART's clock, and 56,000, 128,000 and 256,000 do not divide it. */
#define UART_SPEED_300 300u
#define UART_SPEED_600 600u
#define UART_SPEED_1200 1200u
#define UART_SPEED_2400 2400u
#define UART_SPEED_4800 4800u
#define UART_SPEED_9600 9600u /* the speed the UART starts at */
#define UART_SPEED_14400 14400u
#define UART_SPEED_19200 19200u
#define UART_SPEED_28800 28800u
#define UART_SPEED_38400 38400u
#define UART_SPEED_57600 57600u
#define UART_SPEED_115200 115200u
#define UART_SPEED_230400 230400u

/* Sets the UART to `speed` bit/s, 8N1: one of the UART_SPEED_ above. */
static inline void uart_set_speed(uint32_t speed) {
    UART_LINE = LINE_8N1 | LINE_DIVISOR(speed);
}

/* Waits until the transmit FIFO has room and hands the byte over. */
static inline void uart_send_byte(uint8_t byte) {
    while (SYS_STATUS & STATUS_TX_FULL) {
    }
    UART_DATA = byte;
}

/* Takes a received byte without waiting: returns 1 with the byte in *byte when the UART held
   one, 0 at once when nothing has arrived, leaving *byte as it was. */
static inline int uart_try_receive(uint8_t* byte) {
    if (SYS_STATUS & STATUS_RX_EMPTY) {
        return 0;
    }
    *byte = (uint8_t)(UART_DATA & UART_DATA_BYTE);
    return 1;
}

/* Waits for a received byte and returns it. */
static inline uint8_t uart_receive_byte(void) {
    while (SYS_STATUS & STATUS_RX_EMPTY) {
    }
    return (uint8_t)(UART_DATA & UART_DATA_BYTE);
}

/* ---- Time ----------------------------------------------------------------------------------
   The board has no timer: a program waits by running instructions whose cycles it knows, at the
   board's CORE_CLOCK_HZ. A round of the delay loop is SUBS (one sequential cycle) and the BNE
   taken back to it (two sequential and one non-sequential): four fetches of an ARM instruction
   and no data access. The program runs from FLASH, where each bus cycle waits FLASH_WAIT_STATES:
   a fetch is one bus cycle on the 32-bit bus, 4 cycles, and two on the 16-bit bus, 8 cycles. A
   round is 16 cycles on the 32-bit bus and 32 on the 16-bit one; the status word's bus straps
   say which the board has. The counts are an ARM7TDMI's in ARM state, which
   kit_add_board_program compiles for. */
#define DELAY_ROUND_CYCLES_BUS32 (4u * (1u + FLASH_WAIT_STATES))
/* Rounds of the loop a microsecond on the 32-bit bus, times 2^10 (2,359 for 2,359.3): a whole
   second's rounds, 10^6 times this, still fit 32 bits. */
#define DELAY_ROUNDS_PER_US_X1024 (CORE_CLOCK_HZ / 1000u * 1024u / 1000u / DELAY_ROUND_CYCLES_BUS32)
#define DELAY_STEP_US 1000000u
/* What delay_us's own instructions take besides the loop, in rounds of it: reading the bus
   width, the multiply and the tests around the loop are some fifteen fetches and a register
   read, less the last round's branch, which is not taken; 43 cycles on the 32-bit bus, 79 on the
   16-bit one, 2.5 to 2.7 rounds on either. */
#define DELAY_CALL_ROUNDS 3u

/* Runs `rounds` rounds of the loop, none for 0. */
static inline void delay_rounds(uint32_t rounds) {
    if (rounds != 0u) {
        __asm__ volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(rounds) : : "cc");
    }
}

/* Waits `microseconds` of the board's time, within a round of the loop (0.4 us on the 32-bit
   bus, 0.9 us on the 16-bit one): the rounds the call's own instructions take (reading the bus
   width, working out the count) are left out of the count. At a clock other than CORE_CLOCK_HZ
   the wait scales with it. */
static inline void delay_us(uint32_t microseconds) {
    /* A round on the 16-bit bus takes twice as long: half as many of them. */
    const uint32_t shift = (SYS_STATUS & STATUS_BUS_WIDTH) == STATUS_BUS_16 ? 11u : 10u;
    while (microseconds > DELAY_STEP_US) {
        delay_rounds((DELAY_STEP_US * DELAY_ROUNDS_PER_US_X1024) >> shift);
        microseconds -= DELAY_STEP_US;
    }
    const uint32_t rounds = (microseconds * DELAY_ROUNDS_PER_US_X1024) >> shift;
    delay_rounds(rounds > DELAY_CALL_ROUNDS ? rounds - DELAY_CALL_ROUNDS : 0u);
}

#endif
