// What a read on the board's bus gives back from a device.
#pragma once

#include <cstdint>
#include <string>

namespace board {

struct BusRead {
    uint32_t value = 0;
    bool side_effect = false; // the read changed the device (only the UART data register does)
    std::string fault;        // the fault the hardware would raise; empty when none
};

} // namespace board
