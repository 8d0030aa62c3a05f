/*
 * Turns a block's decoded core cycles into clock ticks and overwrites its table slot, so that
 * find() can answer next time.
 */
#include "board/block_costs.h"

namespace board {

BlockCosts::BlockCosts(const MemoryTiming& memory, VirtualTime cycle)
    : memory_(memory), cycle_(cycle), slots_(SLOTS) {}

const BlockCost& BlockCosts::learn(uint32_t address, uint32_t size, std::span<const uint8_t> code,
                                   bool thumb, MemoryRegion region) {
    const BlockCycles cycles = block_cycles(code, thumb, CodeMemory{memory_, region});
    // The mask needs a power of two: 8192 slots of 4 bytes, so addresses 32 KiB apart collide.
    Slot& slot = slots_[(address >> 2) & (SLOTS - 1)];
    const auto instructions = static_cast<uint32_t>(code.size() / (thumb ? 2 : 4));
    slot = Slot{address,
                size,
                edges_of(code),
                {cycles.cycles * cycle_, cycles.taken * cycle_, instructions, cycles.stores}};
    // Points into the table: a later learn() on this slot changes what the caller holds.
    return slot.cost;
}

} // namespace board
