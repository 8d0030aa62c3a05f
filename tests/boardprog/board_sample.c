/* A small board program for the tests of the template: code, constants, initialised data (stored in
   FLASH behind the code, used in RAM) and zero-initialised data, built by kit_add_board_program.
   Converted by the Sectfill tests and run on the simulated board by the start-up test. */
const char marker[] = "SECTFILL-BOARD-MARKER";
unsigned table[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
unsigned zeros[512];

int main(void) {
    zeros[7] = table[3];
    return marker[zeros[7] % sizeof marker];
}
