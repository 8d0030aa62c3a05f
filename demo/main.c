/* The board demo: walks a light over the lamps, says hello on the UART, then takes framed
   streams from serput, one after the other, and answers each with its byte count and whether
   its sum matched, showing the verdict on the lamps too. */
#include "board_io.h"
#include "frame_check.h"

#define DEMO_SPEED 115200u /* serput /d:1 */

/* The lamp walk: one light from the first lamp to the last and back. */
static const uint8_t lamp_walk[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                    0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
#define LAMPS_STREAM 0x18u     /* the middle two: waiting for a stream or taking it */
#define LAMPS_SUM_OK 0xFFu     /* all: the stream arrived whole */
#define LAMPS_SUM_BAD 0xAAu    /* every other one: the sum did not match */
#define LAMPS_BAD_LENGTH 0x81u /* the outer two: the length field was impossible */

/* Turns of the pause loop per lamp step: a quarter of a second on the board as the simulator
   times it by default, the core at 36.864 MHz fetching the loop's SUBS and taken BNE from FLASH
   on the 32-bit bus, 4 cycles a fetch: 16 cycles a turn. */
#define STEP_TURNS 576000u

static void pause_a_step(void) {
    for (uint32_t turn = 0; turn < STEP_TURNS; ++turn) {
        __asm__ volatile(""); /* keeps the empty loop */
    }
}

static void send_text(const char* text) {
    while (*text != '\0') {
        uart_send_byte((uint8_t)*text++);
    }
}

static uint8_t verdict_lamps(enum frame_state state) {
    switch (state) {
        case FRAME_SUM_OK:
            return LAMPS_SUM_OK;
        case FRAME_SUM_BAD:
            return LAMPS_SUM_BAD;
        default:
            return LAMPS_BAD_LENGTH;
    }
}

int main(void) {
    PORT0_DIR = PORT_ALL_OUTPUTS;
    uart_set_speed(DEMO_SPEED);
    for (uint32_t step = 0; step < sizeof lamp_walk; ++step) {
        PORT0_DATA = lamp_walk[step];
        pause_a_step();
    }
    send_text("hello from the board: send a file with serput at 115200 bit/s\r\n");
    PORT0_DATA = LAMPS_STREAM;
    for (;;) {
        struct frame_check check;
        frame_check_start(&check);
        enum frame_state state = frame_check_take(&check, uart_receive_byte());
        /* The verdict on the previous stream stays lit until this one begins. */
        PORT0_DATA = LAMPS_STREAM;
        while (state == FRAME_MORE) {
            state = frame_check_take(&check, uart_receive_byte());
        }
        char report[FRAME_REPORT_ROOM];
        frame_check_report(&check, state, report);
        send_text(report);
        PORT0_DATA = verdict_lamps(state);
    }
}
