// The cycles the board's ARM7TDMI-class core takes for the instructions it runs, from the
// instruction words alone, as the core's technical reference manual counts them ("Instruction
// cycle timings"): sequential (S), non-sequential (N) and internal (I) cycles, every S and N
// cycle a memory access that takes the wait states of its memory (core_timing.h).
//
//   data processing        1S; +1I with a shift by a register; +1S+1N when it writes the PC
//   MRS, MSR               1S
//   MUL                    1S+mI;  MLA 1S+(m+1)I;  UMULL, SMULL 1S+(m+1)I;  UMLAL, SMLAL 1S+(m+2)I
//   LDR (any width)        1S+1N+1I; +1S+1N when it loads the PC
//   STR (any width)        2N
//   LDM of n registers     nS+1N+1I; +1S+1N when it loads the PC
//   STM of n registers     (n-1)S+2N
//   SWP                    1S+2N+1I
//   B, BL, BX, SWI         2S+1N
//   undefined              2S+1N+1I (no coprocessor answers, so every coprocessor instruction)
//   condition failed       1S
// Thumb instructions take the counts of the ARM instructions they stand for: a conditional
// branch 2S+1N taken and 1S not, the first half of BL 1S and its second half 2S+1N.
//
// Where the accesses go: instruction fetches, and the fetches that refill the pipeline after a
// branch, read the block's own memory (a branch is taken to stay in it). An ARM fetch is a word,
// a Thumb fetch a halfword. A load relative to the PC reads the block's own memory too, so its
// data access is counted with that memory's wait states. Every other data access is counted
// here as one cycle, as the RAM takes it; the board adds the wait states of the register area
// and of FLASH in the serial boot where the access reaches the device (board.h), so only a data
// access to FLASH through a register other than the PC in the normal boot (a table of constants
// reached through a pointer) is counted too short, by the FLASH's wait states.
//
// What cannot be known from the words alone is bounded from above:
// - m, the multiplier's early-termination count, is taken as 4, its largest: a multiply by a
//   small number is counted up to 3 cycles too long;
// - a conditional instruction inside a block is counted as if its condition held, as only the
//   flags at that point could tell: a skipped load counts 2 cycles too many (more for a literal
//   from FLASH; the wait states of a device it did not reach are not added), a skipped store 1,
//   a skipped multiply up to 6. Only the block's last instruction, the one that can branch, is
//   counted by what happened: as not taken (1S) with the block, and its further cycles added
//   once the next block shows that it was taken (block_cycles below).
#pragma once

#include "board/core_timing.h"

#include <cstdint>
#include <span>

namespace board {

// The cycles of one instruction.
struct InstructionCycles {
    unsigned run;     // the instruction executed
    unsigned skipped; // its condition failed
    bool may_branch;  // it can write the PC
    bool conditional; // it runs under a condition other than "always"
    bool stores;      // it writes memory (counted so even when its condition may fail)
};

// The memory a block's code sits in and what its accesses there cost.
struct CodeMemory {
    const MemoryTiming& timing;
    MemoryRegion region;
};

InstructionCycles arm_instruction_cycles(uint32_t instruction, const CodeMemory& code);
InstructionCycles thumb_instruction_cycles(uint16_t instruction, const CodeMemory& code);

// The cycles of a translated block.
struct BlockCycles {
    uint32_t cycles; // every instruction; a conditional branch at the end as not taken
    uint32_t taken;  // to add when the conditional branch at the end was taken, else 0
    bool stores;     // an instruction of the block writes memory
};

// `words`: the block's code, ARM words or Thumb halfwords by `thumb`, little-endian.
BlockCycles block_cycles(std::span<const uint8_t> words, bool thumb, const CodeMemory& code);

} // namespace board
