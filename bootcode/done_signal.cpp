#include "done_signal.h"

#include "board_regs.h"

namespace {

constexpr uint32_t PULSES = 11;
// Each level is held for this many port writes in a row; the writes are the only delay.
constexpr uint32_t WRITES_PER_LEVEL = 10000;

} // namespace

void done_signal() {
    // Eleven pulses on port 3 pin 0, by read-modify-write so the other pins keep their level.
    for (uint32_t pulse = 0; pulse < PULSES; ++pulse) {
        for (uint32_t n = 0; n < WRITES_PER_LEVEL; ++n) {
            write8(PORT3_DATA, read8(PORT3_DATA) | PORT3_PIN0);
        }
        for (uint32_t n = 0; n < WRITES_PER_LEVEL; ++n) {
            write8(PORT3_DATA, read8(PORT3_DATA) & ~PORT3_PIN0);
        }
    }
    write8(PORT0_DATA, 0x00);
    write8(PORT0_DIR, 0xFF);
    write8(PORT3_DIR, 0x00);
    // Eleven pulses of the whole port 3 byte.
    for (uint32_t pulse = 0; pulse < PULSES; ++pulse) {
        for (uint32_t n = 0; n < WRITES_PER_LEVEL; ++n) {
            write8(PORT3_DATA, 0xFF);
        }
        for (uint32_t n = 0; n < WRITES_PER_LEVEL; ++n) {
            write8(PORT3_DATA, 0x00);
        }
    }
    for (;;) {
        write8(PORT0_DATA, 0x00);
    }
}
