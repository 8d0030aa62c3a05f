// The core's cycle counts per instruction class, checked against the counts of the core's
// reference manual for code in RAM (a fetch is one cycle) and in FLASH (a fetch waits for the
// parts), and the kept costs of translated blocks.
#include "board/block_costs.h"
#include "board/instruction_cycles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace board {
namespace {

const MemoryTiming BUS32(DEFAULT_CORE_TIMING, 4);
const MemoryTiming BUS16(DEFAULT_CORE_TIMING, 2);
const CodeMemory IN_RAM{BUS32, MemoryRegion::Ram};
const CodeMemory IN_FLASH32{BUS32, MemoryRegion::Flash}; // a word fetch: 1 + 3 wait states
const CodeMemory IN_FLASH16{BUS16, MemoryRegion::Flash}; // a word fetch: two halfword cycles

struct InstructionCase {
    const char* what;
    uint32_t word;
    unsigned cycles;
    const CodeMemory* code = &IN_RAM;
};

TEST(InstructionCycles, ArmInstructionsTakeTheirClassCounts) {
    const InstructionCase cases[] = {
        {"mov r0, r1 (1S)", 0xE1A00001, 1},
        {"add r0, r1, r2, lsl r3 (1S+1I)", 0xE0810312, 2},
        {"mov pc, lr (2S+1N)", 0xE1A0F00E, 3},
        {"cmp r0, r1 with 15 in Rd writes no register (1S)", 0xE150F001, 1},
        {"mrs r0, cpsr (1S)", 0xE10F0000, 1},
        {"msr cpsr_c, #0xD3 (1S)", 0xE321F0D3, 1},
        {"mul r0, r1, r2 (1S+4I)", 0xE0000291, 5},
        {"mla r0, r1, r2, r3 (1S+5I)", 0xE0203291, 6},
        {"umull r0, r1, r2, r3 (1S+5I)", 0xE0810392, 6},
        {"umlal r0, r1, r2, r3 (1S+6I)", 0xE0A10392, 7},
        {"ldr r0, [r1] (1S+1N+1I)", 0xE5910000, 3},
        {"ldrb r0, [r1, r2] (1S+1N+1I)", 0xE7D10002, 3},
        {"ldrh r0, [r1] (1S+1N+1I)", 0xE1D100B0, 3},
        {"ldr pc, [sp], #4 (2S+2N+1I)", 0xE49DF004, 5},
        {"str r0, [r1] (2N)", 0xE5810000, 2},
        {"strh r0, [r1] (2N)", 0xE1C100B0, 2},
        {"ldmia sp!, {r4-r6, lr} (4S+1N+1I)", 0xE8BD4070, 6},
        {"ldmia sp!, {r4, pc} (3S+2N+1I)", 0xE8BD8010, 6},
        {"stmdb sp!, {r4-r6, lr} (3S+2N)", 0xE92D4070, 5},
        {"swp r0, r1, [r2] (1S+2N+1I)", 0xE1020091, 4},
        {"b . (2S+1N)", 0xEAFFFFFE, 3},
        {"bl (2S+1N)", 0xEB000000, 3},
        {"bx lr (2S+1N)", 0xE12FFF1E, 3},
        {"swi 0 (2S+1N)", 0xEF000000, 3},
        {"mcr: no coprocessor, undefined (2S+1N+1I)", 0xEE000010, 4},
        {"blx: ARMv5, undefined here", 0xFA000000, 4},
        {"ldr r0, [pc, #4]: a literal in RAM", 0xE59F0004, 3},
        {"mov r0, r1 from FLASH: the fetch waits 3", 0xE1A00001, 4, &IN_FLASH32},
        {"b . from FLASH: three fetches", 0xEAFFFFFE, 12, &IN_FLASH32},
        {"ldr r0, [r1] from FLASH: the data as RAM", 0xE5910000, 6, &IN_FLASH32},
        {"ldr r0, [pc, #4] from FLASH: fetch and literal wait", 0xE59F0004, 9, &IN_FLASH32},
        {"mov r0, r1 from a 16-bit FLASH: two bus cycles", 0xE1A00001, 8, &IN_FLASH16},
        {"ldrh r0, [pc, #4] from a 16-bit FLASH: one cycle", 0xE1DF00B4, 13, &IN_FLASH16},
    };
    for (const InstructionCase& c : cases) {
        EXPECT_EQ(arm_instruction_cycles(c.word, *c.code).run, c.cycles) << c.what;
    }
}

TEST(InstructionCycles, ThumbInstructionsTakeTheCountsOfTheirArmEquivalents) {
    const InstructionCase cases[] = {
        {"movs r0, #1", 0x2001, 1},
        {"lsls r0, r1: shift by a register", 0x4088, 2},
        {"muls r0, r1", 0x4348, 5},
        {"add pc, r0", 0x4487, 3},
        {"cmp pc, r0 writes no register", 0x4587, 1},
        {"bx lr", 0x4770, 3},
        {"ldr r0, [pc, #0]", 0x4800, 3},
        {"ldr r0, [r1]", 0x6808, 3},
        {"ldrh r0, [r1, r2]", 0x5A88, 3},
        {"str r0, [r1]", 0x6008, 2},
        {"strh r0, [r1, r2]", 0x5288, 2},
        {"push {r4, lr}", 0xB510, 3},
        {"pop {r4, pc}", 0xBD10, 6},
        {"stmia r0!, {r1, r2}", 0xC006, 3},
        {"b .", 0xE7FE, 3},
        {"bl, first half", 0xF000, 1},
        {"bl, second half", 0xF800, 3},
        {"swi 0", 0xDF00, 3},
        {"movs r0, #1 from a 16-bit FLASH: one bus cycle", 0x2001, 4, &IN_FLASH16},
        {"movs r0, #1 from a 32-bit FLASH: a halfword fetch", 0x2001, 4, &IN_FLASH32},
    };
    for (const InstructionCase& c : cases) {
        EXPECT_EQ(thumb_instruction_cycles(static_cast<uint16_t>(c.word), *c.code).run, c.cycles)
            << c.what;
    }
}

std::vector<uint8_t> code_of(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// A conditional instruction inside a block counts as if it ran; a conditional branch at its end
// counts as not taken, with what it costs taken apart.
TEST(InstructionCycles, BlockCountsItsLastConditionalBranchApart) {
    // ldrne r0, [r1]; subs r3, r3, #1; bne loop
    const BlockCycles loop =
        block_cycles(code_of({0x15910000, 0xE2533001, 0x1AFFFFFC}), false, IN_RAM);
    EXPECT_EQ(loop.cycles, 3u + 1u + 1u);
    EXPECT_EQ(loop.taken, 2u);
    // The same branch from FLASH: its two refill fetches wait for the parts.
    EXPECT_EQ(block_cycles(code_of({0x1AFFFFFC}), false, IN_FLASH32).taken, 8u);
    // An unconditional branch counts whole with the block.
    const BlockCycles jump = block_cycles(code_of({0xE2533001, 0xEAFFFFFD}), false, IN_RAM);
    EXPECT_EQ(jump.cycles, 4u);
    EXPECT_EQ(jump.taken, 0u);
    // Thumb: movs r0, #1; beq .
    const std::vector<uint8_t> thumb = {0x01, 0x20, 0xFE, 0xD0};
    EXPECT_EQ(block_cycles(thumb, true, IN_RAM).cycles, 2u);
    EXPECT_EQ(block_cycles(thumb, true, IN_RAM).taken, 2u);
}

// A block's cost is kept under its place and length, and worked out again when new code of
// the same length sits there.
TEST(BlockCosts, KeptCostIsForgottenWhenTheCodeChanges) {
    constexpr VirtualTime CYCLE = 250;
    BlockCosts costs(BUS32, CYCLE);
    std::vector<uint8_t> code = code_of({0xE1A00001, 0xE5910000, 0xEAFFFFFD});
    EXPECT_EQ(costs.find(0x10000100, 12, code), nullptr);
    const BlockCost& learnt = costs.learn(0x10000100, 12, code, false, MemoryRegion::Ram);
    EXPECT_EQ(learnt.run, (1 + 3 + 3) * CYCLE);
    EXPECT_EQ(learnt.instructions, 3u);
    EXPECT_EQ(costs.find(0x10000100, 12, code), &learnt);
    EXPECT_EQ(costs.find(0x10000100, 8, std::span(code).first(8)), nullptr);
    for (const size_t word : {0u, 2u}) {
        std::vector<uint8_t> rewritten = code;
        rewritten[4 * word] ^= 1;
        EXPECT_EQ(costs.find(0x10000100, 12, rewritten), nullptr) << "word " << word;
    }
}

} // namespace
} // namespace board
