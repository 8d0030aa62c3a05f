#include "board/access_decoder.h"

#include "board/arm_encoding.h"

#include <bit>

namespace board {
namespace {

// The condition flags of the CPSR.
constexpr unsigned CPSR_N_SHIFT = 31; // negative
constexpr unsigned CPSR_Z_SHIFT = 30; // zero
constexpr unsigned CPSR_C_SHIFT = 29; // carry
constexpr unsigned CPSR_V_SHIFT = 28; // overflow

// Fields of the ARM-state load and store encodings.
constexpr uint32_t RM_FIELD = 0xF;         // bits 0-3: the offset register
constexpr unsigned SHIFT_AMOUNT_SHIFT = 7; // bits 7-11: the immediate shift amount
constexpr uint32_t SHIFT_AMOUNT_FIELD = 0x1F;
constexpr unsigned SHIFT_TYPE_SHIFT = 5; // bits 5-6: LSL, LSR, ASR, ROR
constexpr uint32_t SHIFT_TYPE_FIELD = 3;
constexpr uint32_t BIT_REGISTER_OFFSET = 1u << 25; // I (LDR/STR): the offset is a shifted register
constexpr uint32_t BIT_PRE_INDEX = 1u << 24;       // P: the offset applies before the access
constexpr uint32_t BIT_UP = 1u << 23;              // U: the offset is added, else subtracted
constexpr uint32_t OFFSET_12_FIELD = 0xFFF;        // bits 0-11: the immediate offset of LDR/STR

// LDR, STR, LDRB, STRB: cond 01IP UBWL Rn Rd offset.
constexpr uint32_t SINGLE_MASK = 0x0C000000;
constexpr uint32_t SINGLE_BITS = 0x04000000;
// LDRH, STRH, LDRSB, LDRSH (arm_encoding.h): the offset's two halves.
constexpr unsigned HALFWORD_HIGH_SHIFT = 4; // bits 8-11 to bits 4-7 of the offset
constexpr uint32_t HALFWORD_HIGH_FIELD = 0xF0;
constexpr uint32_t HALFWORD_LOW_FIELD = 0xF;
constexpr uint32_t SH_SIGNED_BYTE = 2; // SH = 10: LDRSB
// LDM, STM: cond 100P USWL Rn register-list.
constexpr uint32_t MULTIPLE_MASK = 0x0E000000;
constexpr uint32_t MULTIPLE_BITS = 0x08000000;

constexpr uint32_t SIGN_BIT = 0x80000000u;

bool condition_holds(uint32_t instruction, uint32_t cpsr) {
    const bool n = (cpsr >> CPSR_N_SHIFT) & 1, z = (cpsr >> CPSR_Z_SHIFT) & 1,
               c = (cpsr >> CPSR_C_SHIFT) & 1, v = (cpsr >> CPSR_V_SHIFT) & 1;
    switch (instruction >> COND_SHIFT) {
        case 0x0:
            return z; // EQ
        case 0x1:
            return !z; // NE
        case 0x2:
            return c; // CS
        case 0x3:
            return !c; // CC
        case 0x4:
            return n; // MI
        case 0x5:
            return !n; // PL
        case 0x6:
            return v; // VS
        case 0x7:
            return !v; // VC
        case 0x8:
            return c && !z; // HI
        case 0x9:
            return !c || z; // LS
        case 0xA:
            return n == v; // GE
        case 0xB:
            return n != v; // LT
        case 0xC:
            return !z && n == v; // GT
        case 0xD:
            return z || n != v; // LE
        case 0xE:
            return true; // AL
        default:
            return false; // never, or an unconditional extension: not a load or store here
    }
}

// An operand register as the instruction reads it: the PC reads 8 bytes ahead.
uint32_t operand(const CoreRegisters& r, uint32_t index, uint32_t pc) {
    return index == PC_INDEX ? pc + 8 : r[index];
}

// Register offset shifted by an immediate amount (the addressing modes of LDR/STR).
uint32_t shifted_register(uint32_t instruction, const CoreRegisters& r, uint32_t pc) {
    const uint32_t value = operand(r, instruction & RM_FIELD, pc);
    const uint32_t amount = (instruction >> SHIFT_AMOUNT_SHIFT) & SHIFT_AMOUNT_FIELD;
    const bool carry = (r[CPSR_INDEX] >> CPSR_C_SHIFT) & 1;
    switch ((instruction >> SHIFT_TYPE_SHIFT) & SHIFT_TYPE_FIELD) {
        case 0:
            return value << amount; // LSL
        case 1:
            return amount == 0 ? 0 : value >> amount; // LSR, amount 0 meaning 32
        case 2:                                       // ASR, amount 0 meaning 32
            return amount == 0 ? ((value & SIGN_BIT) ? 0xFFFFFFFFu : 0)
                               : static_cast<uint32_t>(static_cast<int32_t>(value) >> amount);
        default: // ROR, amount 0 meaning RRX
            return amount == 0 ? ((carry ? SIGN_BIT : 0) | (value >> 1))
                               : std::rotr(value, static_cast<int>(amount));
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
    const uint32_t base_register = (insn >> RN_SHIFT) & REGISTER_FIELD;
    const uint32_t base = operand(r, base_register, pc);
    const bool pre = insn & BIT_PRE_INDEX, up = insn & BIT_UP, load = insn & BIT_LOAD;
    const bool literal = base_register == PC_INDEX;
    if ((insn & SWAP_MASK) == SWAP_BITS) { // a read and a write at the base
        return Span{base, (insn & BIT_BYTE) ? 1u : 4u, true, true, 2, false};
    }
    if ((insn & SINGLE_MASK) == SINGLE_BITS &&
        !((insn & BIT_REGISTER_OFFSET) && (insn & BIT_SHIFT_BY_REGISTER))) {
        const uint32_t offset =
            (insn & BIT_REGISTER_OFFSET) ? shifted_register(insn, r, pc) : (insn & OFFSET_12_FIELD);
        const uint32_t address = pre ? (up ? base + offset : base - offset) : base;
        return Span{address, (insn & BIT_BYTE) ? 1u : 4u, load, !load, 1, literal};
    }
    const uint32_t sh =
        (insn >> SHIFT_TYPE_SHIFT) & SHIFT_TYPE_FIELD; // bits 5-6 of a halfword transfer
    if ((insn & HALFWORD_MASK) == HALFWORD_BITS && sh != 0) {
        const uint32_t offset = (insn & BIT_HALFWORD_IMMEDIATE)
                                    ? (((insn >> HALFWORD_HIGH_SHIFT) & HALFWORD_HIGH_FIELD) |
                                       (insn & HALFWORD_LOW_FIELD))
                                    : operand(r, insn & RM_FIELD, pc);
        const uint32_t address = pre ? (up ? base + offset : base - offset) : base;
        return Span{address, sh == SH_SIGNED_BYTE ? 1u : 2u, load, !load, 1, literal};
    }
    if ((insn & MULTIPLE_MASK) == MULTIPLE_BITS) {
        const uint32_t bytes = 4 * static_cast<uint32_t>(std::popcount(insn & REGISTER_LIST));
        uint32_t start = up ? base : base - bytes;
        if (pre == up) {
            start += 4;
        }
        return Span{start, bytes, load, !load, bytes / 4, false};
    }
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> find_access_instruction(std::span<const uint32_t> block,
                                                uint32_t block_address,
                                                const CoreRegisters& registers, uint32_t address,
                                                bool write, uint32_t accesses_before) {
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

} // namespace board
