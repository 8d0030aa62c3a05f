/* A board program for the tests of board_io.h's helpers. It lights the lamps one after the other,
   waiting each of the delays below between them, and puts them out after the last. Then it
   answers every byte that arrives with the byte and '+' when uart_try_receive found nothing at
   least once before it came, '0' when it was there at the first try. */
#include "board_io.h"

/* The delays between the lamps' changes, in microseconds: from a few rounds of the delay loop to
   more than one of delay_us's steps. */
static const uint32_t lamp_delays_us[] = {20, 100, 1000, 20000, 1500000};

int main(void) {
    PORT0_DIR = PORT_ALL_OUTPUTS;
    uart_set_speed(UART_SPEED_115200);
    for (uint32_t lamp = 0; lamp < sizeof lamp_delays_us / sizeof lamp_delays_us[0]; ++lamp) {
        PORT0_DATA = (uint8_t)(1u << lamp);
        delay_us(lamp_delays_us[lamp]);
    }
    PORT0_DATA = 0;
    for (;;) {
        uint8_t byte = 0;
        uint32_t found_nothing = 0;
        while (!uart_try_receive(&byte)) {
            ++found_nothing;
        }
        uart_send_byte(byte);
        uart_send_byte(found_nothing != 0u ? '+' : '0');
    }
}
