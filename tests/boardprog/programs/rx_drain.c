/* Counts on the lamps and the UART while it drains what arrives without waiting for it, a
   counted delay between the looks: the status register is read in a loop that also counts. */
#include "text_out.h"

static void delay(unsigned n) {
    for (volatile unsigned i = 0; i < n; ++i) {
    }
}

static unsigned drain_rx(unsigned* sum) {
    unsigned n = 0;
    while (!(SYS_STATUS & STATUS_RX_EMPTY)) {
        *sum += uart_receive_byte();
        ++n;
    }
    return n;
}

int main(void) {
    PORT0_DIR = PORT_ALL_OUTPUTS;
    uart_set_speed(115200u);
    unsigned sum = 0;
    for (unsigned count = 0;; ++count) {
        PORT0_DATA = (uint8_t)count;
        send_text("count ");
        send_number(count);
        unsigned received = 0;
        for (unsigned look = 0; look < 100u; ++look) {
            received += drain_rx(&sum);
            delay(1000u);
        }
        send_text(" rx ");
        send_number(received);
        send_text(" sum ");
        send_number(sum);
        send_text("\r\n");
    }
}
