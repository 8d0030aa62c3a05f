/* Delay loops that count in RAM through a volatile counter, between lamp patterns and lines on
   the UART: nothing polls a device while it waits, so the board runs every round either way. */
#include "text_out.h"

static void delay(unsigned n) {
    for (volatile unsigned i = 0; i < n; ++i) {
    }
}

int main(void) {
    PORT0_DIR = PORT_ALL_OUTPUTS;
    uart_set_speed(115200u);
    for (unsigned step = 0; step < 12; ++step) {
        PORT0_DATA = (uint8_t)((1u << (step % 8u)) | (step & 1u ? 0x80u : 0u));
        send_text("step ");
        send_number(step);
        send_text("\r\n");
        delay(2000u + 300u * step);
    }
    return 0;
}
