/* One polling loop, two uses: waiting for room in the UART's transmit FIFO without a count, and
   with a count that ends the wait early. The same loop at the same address waits in one call and
   counts in the next; only the first may be skipped. */
#include "text_out.h"

#define FIFO_FILL 24u

__attribute__((noinline)) static unsigned wait_for_room(unsigned limit) {
    unsigned rounds = 0;
    while (SYS_STATUS & STATUS_TX_FULL) {
        if (limit != 0u && ++rounds == limit) {
            break;
        }
    }
    return rounds;
}

static void fill_fifo(char c) {
    for (unsigned i = 0; i < FIFO_FILL; ++i) {
        wait_for_room(0u);
        UART_DATA = (uint8_t)c;
    }
}

int main(void) {
    PORT0_DIR = PORT_ALL_OUTPUTS;
    uart_set_speed(9600u);
    for (unsigned round = 0; round < 4u; ++round) {
        PORT0_DATA = (uint8_t)(0x11u << round);
        fill_fifo((char)('a' + round));
        const unsigned counted = wait_for_room(50u + 40u * round);
        send_text("\r\ncounted ");
        send_number(counted);
        send_text("\r\n");
    }
    return 0;
}
