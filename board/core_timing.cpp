/*
 * Lays out the wait states in MemoryRegion's order, because access() indexes them by region.
 */
#include "board/core_timing.h"

namespace board {

MemoryTiming::MemoryTiming(const CoreTiming& timing, unsigned flash_bus_bytes)
    : wait_states_{0, timing.flash_wait_states, timing.register_wait_states},
      flash_wait_states_(timing.flash_wait_states), flash_bus_bytes_(flash_bus_bytes) {}

} // namespace board
