// The core's time for each translated block, worked out once from its instructions
// (instruction_cycles.h) and kept, so that a block that runs a million times is decoded once.
//
// The emulator reports each block as it starts, by its address and length. A block's cost is
// kept under both, with its first and last instruction words: a program that loads new code
// where old code ran (into RAM; the FLASH cannot change under a running core) gets the new
// code's cost unless the new block has the old one's place, length, first and last word.
// The store is a table of a fixed size indexed by the address, so a lookup is a few loads; two
// blocks that share a slot take turns in it.
#pragma once

#include "board/core_timing.h"
#include "board/instruction_cycles.h"
#include "board/virtual_time.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace board {

// A block's time on the virtual clock.
struct BlockCost {
    VirtualTime run;   // every instruction, a conditional branch at the end as not taken
    VirtualTime taken; // to add when that branch was taken
    uint32_t instructions;
    bool stores; // an instruction of the block writes memory
};

class BlockCosts {
public:
    // `cycle`: ticks per core cycle.
    BlockCosts(const MemoryTiming& memory, VirtualTime cycle);

    // The kept cost of the block of `size` bytes at `address` whose code is `code`, or nullptr.
    const BlockCost* find(uint32_t address, uint32_t size, std::span<const uint8_t> code) const {
        const Slot& slot = slots_[(address >> 2) & (SLOTS - 1)];
        return slot.address == address && slot.size == size && slot.edges == edges_of(code)
                   ? &slot.cost
                   : nullptr;
    }
    // Works the cost out, keeps it and returns it.
    const BlockCost& learn(uint32_t address, uint32_t size, std::span<const uint8_t> code,
                           bool thumb, MemoryRegion region);

private:
    static constexpr size_t SLOTS = 8192;
    // The first and the last instruction word of a block, as one number.
    static uint64_t edges_of(std::span<const uint8_t> code) {
        if (code.size() < 4) {
            return 0;
        }
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, code.data(), 4);
        std::memcpy(&last, code.data() + code.size() - 4, 4);
        return uint64_t{first} << 32 | last;
    }

    struct Slot {
        uint32_t address = 1; // no block starts at an odd address
        uint32_t size = 0;
        uint64_t edges = 0;
        BlockCost cost{};
    };

    MemoryTiming memory_;
    VirtualTime cycle_;
    std::vector<Slot> slots_;
};

} // namespace board
