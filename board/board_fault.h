// What stopped a simulated board: an access outside its memory map, a register or FLASH access
// the models do not take, an instruction the core does not have, a processor exception.
#pragma once

#include "board/arm_core.h"
#include "board/virtual_time.h"

#include <cstdint>
#include <string>

namespace board {

struct BoardFault {
    std::string what;        // in the words of the model
    bool has_access = false; // the fault is about the data access below
    AccessKind access = AccessKind::Read;
    uint32_t address = 0;
    unsigned size = 0;
    uint32_t value = 0; // the value of a write
    uint32_t pc = 0;
    bool pc_exact = false; // false: pc is the start of the block that made the access
    VirtualTime time = 0;

    // One line for a person: what, the access, the PC and the virtual time.
    std::string describe() const;
};

} // namespace board
