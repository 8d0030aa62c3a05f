/* Numbers and text on the UART for the test programs, without a C library. */
#ifndef TEXT_OUT_H
#define TEXT_OUT_H

#include "board_io.h"

static inline void send_text(const char* text) {
    while (*text != '\0') {
        uart_send_byte((uint8_t)*text++);
    }
}

static inline void send_number(unsigned n) {
    char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = (char)('0' + n % 10u);
        n /= 10u;
    } while (n != 0);
    while (count != 0) {
        uart_send_byte((uint8_t)digits[--count]);
    }
}

#endif
