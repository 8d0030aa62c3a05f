#include "board/instruction_cycles.h"

#include "board/arm_encoding.h"

#include <bit>
#include <cstring>

namespace board {
namespace {

constexpr unsigned MULTIPLY_ITERATIONS = 4; // m at its largest: a multiplier of 32 bits
constexpr unsigned PC = 15;

// ARM-state encodings: the condition, and the classes that decide the cycle count.
constexpr uint32_t COND_ALWAYS = 0xE;
constexpr uint32_t COND_UNCONDITIONAL_SPACE = 0xF; // ARMv5 and later: undefined here
constexpr unsigned RD_SHIFT = 12;                  // bits 12-15: Rd of data processing, LDR
constexpr uint32_t BIT_ACCUMULATE = 1u << 21;      // A of the multiplies
constexpr uint32_t BX_MASK = 0x0FFFFFF0;
constexpr uint32_t BX_BITS = 0x012FFF10;
constexpr uint32_t MULTIPLY_MASK = 0x0FC000F0; // MUL, MLA: cond 0000 00AS Rd Rn Rs 1001 Rm
constexpr uint32_t MULTIPLY_BITS = 0x00000090;
constexpr uint32_t MULTIPLY_LONG_MASK = 0x0F8000F0; // UMULL ... SMLAL: cond 0000 1UAS
constexpr uint32_t MULTIPLY_LONG_BITS = 0x00800090;
constexpr unsigned SH_SHIFT = 5;
constexpr uint32_t SH_FIELD = 3;
constexpr uint32_t PSR_TRANSFER_MASK = 0x0D900000; // MRS, MSR: cond 00I1 0x x0, no S bit
constexpr uint32_t PSR_TRANSFER_BITS = 0x01000000;
constexpr unsigned OPCODE_SHIFT = 21; // bits 21-24: the data processing operation
constexpr uint32_t OPCODE_FIELD = 0xF;
constexpr uint32_t FIRST_TEST_OPCODE = 0x8; // TST, TEQ, CMP, CMN (0x8-0xB) write no register
constexpr uint32_t LAST_TEST_OPCODE = 0xB;

// The part of an instruction's count that is not its own fetch, in the units of the table in
// the header: fetches (S or N cycles at the code's memory), data accesses and internal cycles.
struct Count {
    unsigned fetches = 1; // the fetch of the next instruction every instruction makes
    unsigned data = 0;    // data accesses counted at one cycle each
    unsigned literal = 0; // cycles of a data access relative to the PC, at the code's memory
    unsigned internal = 0;
    bool branch = false; // writes the PC: two more fetches refill the pipeline
    bool stores = false; // writes memory
};

InstructionCycles cycles_of(const Count& count, bool conditional, unsigned fetch) {
    const unsigned fetches = count.fetches + (count.branch ? 2 : 0);
    return InstructionCycles{fetches * fetch + count.data + count.literal + count.internal, fetch,
                             count.branch, conditional, count.stores};
}

Count undefined() {
    return Count{.fetches = 1, .internal = 1, .branch = true};
}

Count arm_data_processing(uint32_t insn, bool register_operand) {
    const uint32_t opcode = (insn >> OPCODE_SHIFT) & OPCODE_FIELD;
    const bool writes_rd = opcode < FIRST_TEST_OPCODE || opcode > LAST_TEST_OPCODE;
    Count count;
    count.internal = register_operand && (insn & BIT_SHIFT_BY_REGISTER) ? 1 : 0;
    count.branch = writes_rd && ((insn >> RD_SHIFT) & REGISTER_FIELD) == PC;
    return count;
}

// The data access of a load or store relative to the PC, or of one through another register.
void add_data_access(Count& count, uint32_t insn, unsigned bytes, const CodeMemory& code) {
    if (((insn >> RN_SHIFT) & REGISTER_FIELD) == PC) {
        count.literal += code.timing.access(code.region, bytes);
    } else {
        count.data += 1;
    }
}

Count arm_load_store(uint32_t insn, unsigned bytes, const CodeMemory& code) {
    Count count;
    add_data_access(count, insn, bytes, code);
    if (insn & BIT_LOAD) {
        count.internal = 1;
        count.branch = ((insn >> RD_SHIFT) & REGISTER_FIELD) == PC;
    } else {
        count.stores = true;
    }
    return count;
}

Count arm_count(uint32_t insn, const CodeMemory& code) {
    switch ((insn >> 25) & 7) {
        case 0: // data processing with a register operand, and the miscellaneous encodings
            if ((insn & BX_MASK) == BX_BITS) {
                return Count{.branch = true};
            }
            if ((insn & MULTIPLY_MASK) == MULTIPLY_BITS) {
                return Count{.internal = MULTIPLY_ITERATIONS + ((insn & BIT_ACCUMULATE) ? 1 : 0)};
            }
            if ((insn & MULTIPLY_LONG_MASK) == MULTIPLY_LONG_BITS) {
                return Count{.internal =
                                 MULTIPLY_ITERATIONS + 1 + ((insn & BIT_ACCUMULATE) ? 1 : 0)};
            }
            if ((insn & SWAP_MASK) == SWAP_BITS) {
                return Count{.data = 2, .internal = 1, .stores = true};
            }
            if ((insn & HALFWORD_MASK) == HALFWORD_BITS && ((insn >> SH_SHIFT) & SH_FIELD) != 0) {
                // LDRH, STRH and LDRSH move a halfword, LDRSB a byte.
                const unsigned bytes = ((insn >> SH_SHIFT) & SH_FIELD) == 2 ? 1 : 2;
                return arm_load_store(insn, bytes, code);
            }
            if ((insn & PSR_TRANSFER_MASK) == PSR_TRANSFER_BITS) {
                return Count{};
            }
            return arm_data_processing(insn, true);
        case 1: // data processing with an immediate operand, and MSR with one
            if ((insn & PSR_TRANSFER_MASK) == PSR_TRANSFER_BITS) {
                return Count{};
            }
            return arm_data_processing(insn, false);
        case 3: // LDR and STR with a register offset; with bit 4 set, undefined
            if (insn & BIT_SHIFT_BY_REGISTER) {
                return undefined();
            }
            [[fallthrough]];
        case 2:
            return arm_load_store(insn, (insn & BIT_BYTE) ? 1 : 4, code);
        case 4: { // LDM, STM
            const unsigned n = static_cast<unsigned>(std::popcount(insn & REGISTER_LIST));
            Count count{.data = n};
            if (insn & BIT_LOAD) {
                count.internal = 1;
                count.branch = (insn >> PC) & 1;
            } else {
                count.stores = true;
            }
            return count;
        }
        case 5: // B, BL
            return Count{.branch = true};
        case 7: // SWI, or a coprocessor's
            if (insn & (1u << 24)) {
                return Count{.branch = true};
            }
            return undefined();
        default: // coprocessor data transfers: no coprocessor answers
            return undefined();
    }
}

// Thumb encodings, by their top bits.
constexpr unsigned THUMB_LOW_REGISTERS = 0xFF;
constexpr uint16_t THUMB_BIT_LOAD = 1u << 11; // L of the load and store formats

Count thumb_load_store(bool load, bool literal, unsigned bytes, const CodeMemory& code) {
    Count count;
    if (literal) {
        count.literal = code.timing.access(code.region, bytes);
    } else {
        count.data = 1;
    }
    count.internal = load ? 1 : 0;
    count.stores = !load;
    return count;
}

Count thumb_count(uint16_t insn, const CodeMemory& code) {
    const bool load = insn & THUMB_BIT_LOAD;
    if ((insn >> 10) == 0b010000) { // ALU operations
        const unsigned op = (insn >> 6) & 0xF;
        const bool shift_by_register = op == 0x2 || op == 0x3 || op == 0x4 || op == 0x7;
        if (op == 0xD) { // MUL
            return Count{.internal = MULTIPLY_ITERATIONS};
        }
        return Count{.internal = shift_by_register ? 1u : 0u};
    }
    if ((insn >> 10) == 0b010001) { // high register operations and BX
        const unsigned op = (insn >> 8) & 3;
        const unsigned rd = ((insn >> 4) & 8) | (insn & 7);
        return Count{.branch = op == 3 || (op != 1 && rd == PC)};
    }
    if ((insn >> 11) == 0b01001) { // LDR relative to the PC
        return thumb_load_store(true, true, 4, code);
    }
    if ((insn >> 12) == 0b0101) { // load and store with a register offset
        if (insn & (1u << 9)) {   // STRH, LDRSB, LDRH, LDRSH
            const unsigned hs = (insn >> 10) & 3;
            return thumb_load_store(hs != 0, false, hs == 1 ? 1 : 2, code);
        }
        return thumb_load_store(load, false, (insn & (1u << 10)) ? 1 : 4, code);
    }
    switch (insn >> 12) {
        case 0b0110: // LDR, STR with an immediate offset
        case 0b0111: // LDRB, STRB
        case 0b1000: // LDRH, STRH
        case 0b1001: // relative to the SP
            return thumb_load_store(load, false, 4, code);
        case 0b1011: // PUSH, POP and the stack pointer's adjustment
            if ((insn & 0x0600) == 0x0400) {
                const bool extra = insn & (1u << 8); // LR for PUSH, the PC for POP
                const unsigned n =
                    static_cast<unsigned>(std::popcount(insn & THUMB_LOW_REGISTERS)) + extra;
                return load ? Count{.data = n, .internal = 1, .branch = extra}
                            : Count{.data = n, .stores = true};
            }
            return (insn & 0x0F00) == 0 ? Count{} : undefined();
        case 0b1100: { // LDMIA, STMIA
            const unsigned n = static_cast<unsigned>(std::popcount(insn & THUMB_LOW_REGISTERS));
            return load ? Count{.data = n, .internal = 1} : Count{.data = n, .stores = true};
        }
        case 0b1101: // conditional branch, SWI (condition 1111); 1110 is undefined
            return ((insn >> 8) & 0xF) == 0xE ? undefined() : Count{.branch = true};
        case 0b1110: // B, and the ARMv5 BLX suffix, which is undefined here
            return (insn & (1u << 11)) ? undefined() : Count{.branch = true};
        case 0b1111: // BL: the first half adds to the LR, the second branches
            return Count{.branch = load};
        default: // shifts, adds, moves and compares of low registers, address generation
            return Count{};
    }
}

} // namespace

InstructionCycles arm_instruction_cycles(uint32_t instruction, const CodeMemory& code) {
    const uint32_t cond = instruction >> COND_SHIFT;
    const unsigned fetch = code.timing.access(code.region, 4);
    if (cond == COND_UNCONDITIONAL_SPACE) {
        return cycles_of(undefined(), false, fetch);
    }
    return cycles_of(arm_count(instruction, code), cond != COND_ALWAYS, fetch);
}

InstructionCycles thumb_instruction_cycles(uint16_t instruction, const CodeMemory& code) {
    const unsigned fetch = code.timing.access(code.region, 2);
    const bool conditional_branch =
        (instruction >> 12) == 0b1101 && ((instruction >> 8) & 0xF) < 0xE;
    return cycles_of(thumb_count(instruction, code), conditional_branch, fetch);
}

BlockCycles block_cycles(std::span<const uint8_t> words, bool thumb, const CodeMemory& code) {
    const size_t width = thumb ? 2 : 4;
    BlockCycles block{0, 0, false};
    for (size_t at = 0; at + width <= words.size(); at += width) {
        uint32_t word = 0;
        std::memcpy(&word, words.data() + at, width); // the host is little-endian like the board
        const InstructionCycles c =
            thumb ? thumb_instruction_cycles(static_cast<uint16_t>(word), code)
                  : arm_instruction_cycles(word, code);
        block.stores = block.stores || c.stores;
        const bool last = at + 2 * width > words.size();
        if (last && c.conditional && c.may_branch) {
            block.cycles += c.skipped;
            block.taken = c.run - c.skipped;
        } else {
            block.cycles += c.run;
        }
    }
    return block;
}

} // namespace board
