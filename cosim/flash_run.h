// The board after a download: its reset pressed in the normal boot, running what its FLASH holds
// for a set span of virtual time, with its lamps shown (lamp_display.h) and what it sends on its
// UART written as it comes (uart_text.h).
//
// The board is a new one with the FLASH contents and the hardware (bus, clock, FLASH faults) of
// the one that was programmed: a reset keeps the FLASH and puts everything else to its reset
// value. The run ends at the set time or when the board faults; a program that ends in an
// endless loop keeps its lamps, and its UART sends what it holds.
#pragma once

#include "base/result.h"
#include "board/board.h"
#include "cosim/lamp_display.h"

#include <cstdint>
#include <optional>

namespace cosim {

struct FlashRunEnd {
    board::VirtualTime at = 0;              // the board's clock when the run ended
    std::optional<board::BoardFault> fault; // what stopped it, if anything did
    bool halted = false;                    // the program ended in an endless loop
    uint64_t lamp_changes = 0;
    uint64_t uart_bytes = 0;
};

// Runs `programmed`'s FLASH on a board built from `config` (its boot mode aside) for `duration`.
// The reason when the board cannot be made.
Result<FlashRunEnd> run_flash(const board::Board& programmed, board::BoardConfig config,
                              board::VirtualTime duration, TextStream& lamps, TextStream& uart);

} // namespace cosim
