// Faults to inject into a simulated board, from a list a person types on a command line:
//
//     stuck=0x70000010:3:0        FLASH byte 0x70000010, bit 3, reads 0 whatever is programmed
//     never-ready=0x70020000      the FLASH block holding this address never reports ready
//                                 after an erase or program command
//     silent-after=4096           the board's transmitter falls silent once 4096 bytes from the
//                                 host have reached the board (a board that stops answering)
//
// Items are separated by commas and may repeat; numbers are decimal or 0x-prefixed hexadecimal.
#pragma once

#include "boardsim/board.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim {

struct FaultList {
    std::vector<StuckFlashBit> stuck_flash_bits;
    std::vector<uint32_t> never_ready_flash_blocks;
    std::optional<uint64_t> silent_after; // host bytes, counted from the first one

    // Puts the FLASH faults into a board configuration.
    void apply_to(BoardConfig& config) const;
};

// Adds the items of `text` to `faults`; false with a one-line reason in `error` on the first
// item that is not understood.
bool parse_fault_list(std::string_view text, FaultList& faults, std::string& error);

} // namespace boardsim
