/* The demo's board program: runs a light pattern on the board's first port.
 *
 * It is built as a PE executable like the programs this kit carries to a board, and it has what
 * Sectfill lays out: code, constant data, initialised data and zero-initialised data. (It is
 * built for the demo by the PC's cross compiler, so the board could not run it; the demo shows
 * the road, not the program.) */

#define PORT_DATA ((volatile unsigned char*)0x80000000)

static const unsigned char pattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                                        0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02};
const char blinker_banner[] = "blinker - light pattern demo for the board kit";

unsigned delay_loops = 200000; /* initialised data */
static unsigned steps_done;    /* zero-initialised data */
unsigned char history[4096];   /* zero-initialised too, longer than a page */

static void pause(void) {
    for (volatile unsigned i = 0; i < delay_loops; ++i) {
    }
}

void blinker_main(void) {
    for (;;) {
        for (unsigned i = 0; i < sizeof pattern; ++i) {
            *PORT_DATA = pattern[i];
            history[steps_done % sizeof history] = pattern[i] ^ (unsigned char)blinker_banner[i];
            ++steps_done;
            pause();
        }
    }
}
