#include "done_signal.h"

#include "bus_access.h"

namespace {

// Each signal is eleven pulses, high first; a level lasts as many port writes in a row, which
// are the only delay.
constexpr uint32_t LEVELS = 2 * 11;
constexpr uint32_t WRITES_PER_LEVEL = 10000;

bool high_level(uint32_t level) {
    return level % 2 == 0;
}

} // namespace

void done_signal() {
    // Port 3 pin 0 alone, by read-modify-write, so the other pins keep their levels.
    for (uint32_t level = 0; level < LEVELS; ++level) {
        const uint8_t pin = high_level(level) ? PORT3_PIN0 : 0;
        for (uint32_t n = 0; n < WRITES_PER_LEVEL; ++n) {
            write8(REG_PORT3_DATA,
                   static_cast<uint8_t>((read8(REG_PORT3_DATA) & ~PORT3_PIN0) | pin));
        }
    }
    write8(REG_PORT0_DATA, 0x00);
    write8(REG_PORT0_DIR, PORT_ALL_OUTPUTS);
    write8(REG_PORT3_DIR, 0x00);
    // The whole of port 3.
    for (uint32_t level = 0; level < LEVELS; ++level) {
        const uint8_t byte = high_level(level) ? 0xFF : 0x00;
        for (uint32_t n = 0; n < WRITES_PER_LEVEL; ++n) {
            write8(REG_PORT3_DATA, byte);
        }
    }
    for (;;) {
        write8(REG_PORT0_DATA, 0x00);
    }
}
