#include "board/access_decoder.h"

#include <bit>

namespace boardsim {
namespace {

bool condition_holds(uint32_t instruction, uint32_t cpsr) {
    const bool n = (cpsr >> 31) & 1, z = (cpsr >> 30) & 1, c = (cpsr >> 29) & 1, v = (cpsr >> 28) & 1;
    switch (instruction >> 28) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    case 0xE: return true;
    default: return false; // never, or an unconditional extension: not a load or store here
    }
}

// An operand register as the instruction reads it: the PC reads 8 bytes ahead.
uint32_t operand(const CoreRegisters& r, uint32_t index, uint32_t pc) {
    return index == 15 ? pc + 8 : r[index];
}

// Register offset shifted by an immediate amount (the addressing modes of LDR/STR).
uint32_t shifted_register(uint32_t instruction, const CoreRegisters& r, uint32_t pc) {
    const uint32_t value = operand(r, instruction & 0xF, pc);
    const uint32_t amount = (instruction >> 7) & 0x1F;
    const bool carry = (r[CPSR_INDEX] >> 29) & 1;
    switch ((instruction >> 5) & 3) {
    case 0: return value << amount;
    case 1: return amount == 0 ? 0 : value >> amount;
    case 2: return amount == 0 ? ((value & 0x80000000u) ? 0xFFFFFFFFu : 0) : static_cast<uint32_t>(static_cast<int32_t>(value) >> amount);
    default: return amount == 0 ? ((carry ? 0x80000000u : 0) | (value >> 1)) : std::rotr(value, static_cast<int>(amount));
    }
}

struct Span {
    uint32_t start;
    uint32_t length;
    bool reads;
    bool writes;
    uint32_t accesses; // bus accesses the instruction makes
    bool literal;      // a load relative to the PC
};

std::optional<Span> access_of(uint32_t insn, const CoreRegisters& r, uint32_t pc) {
    const uint32_t base = operand(r, (insn >> 16) & 0xF, pc);
    const bool pre = (insn >> 24) & 1, up = (insn >> 23) & 1, load = (insn >> 20) & 1;
    if ((insn & 0x0FB00FF0) == 0x01000090) { // SWP, SWPB: a read and a write at the base
        return Span{base, (insn & (1u << 22)) ? 1u : 4u, true, true, 2, false};
    }
    if ((insn & 0x0C000000) == 0x04000000 && !((insn & (1u << 25)) && (insn & (1u << 4)))) { // LDR/STR[B]
        const uint32_t offset = (insn & (1u << 25)) ? shifted_register(insn, r, pc) : (insn & 0xFFF);
        const uint32_t address = pre ? (up ? base + offset : base - offset) : base;
        return Span{address, (insn & (1u << 22)) ? 1u : 4u, load, !load, 1, ((insn >> 16) & 0xF) == 15};
    }
    if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) { // LDRH, STRH, LDRSB, LDRSH
        const uint32_t offset = (insn & (1u << 22)) ? (((insn >> 4) & 0xF0) | (insn & 0xF)) : operand(r, insn & 0xF, pc);
        const uint32_t address = pre ? (up ? base + offset : base - offset) : base;
        return Span{address, ((insn >> 5) & 3) == 2 ? 1u : 2u, load, !load, 1, ((insn >> 16) & 0xF) == 15};
    }
    if ((insn & 0x0E000000) == 0x08000000) { // LDM, STM
        const uint32_t bytes = 4 * static_cast<uint32_t>(std::popcount(insn & 0xFFFF));
        uint32_t start = up ? base : base - bytes;
        if (pre == up) {
            start += 4;
        }
        return Span{start, bytes, load, !load, bytes / 4, false};
    }
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> find_access_instruction(std::span<const uint32_t> block, uint32_t block_address,
                                                const CoreRegisters& registers, uint32_t address, bool write,
                                                uint32_t accesses_before) {
    uint32_t accesses = 0; // memory accesses of the block's instructions before this one
    for (size_t i = 0; i < block.size(); ++i) {
        const uint32_t pc = block_address + static_cast<uint32_t>(4 * i);
        const uint32_t insn = block[i];
        const std::optional<Span> span = access_of(insn, registers, pc);
        if (!span) {
            continue;
        }
        if (accesses >= accesses_before && condition_holds(insn, registers[CPSR_INDEX]) &&
            (write ? span->writes : span->reads) && address - span->start < span->length) {
            return pc;
        }
        accesses += span->literal ? 0 : span->accesses;
    }
    return std::nullopt;
}

} // namespace boardsim
