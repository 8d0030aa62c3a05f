// The fields of the ARM-state instruction words that both the core's access decoder (which
// address a faulting load or store reached) and its cycle counts (which class an instruction is)
// read. Each encoding is a mask and the bits it leaves when the instruction is of that class.
#pragma once

#include <cstdint>

namespace board {

constexpr unsigned COND_SHIFT = 28;      // bits 28-31: the condition the instruction runs under
constexpr unsigned RN_SHIFT = 16;        // bits 16-19: Rn, the base of LDR, STR, LDM, STM, SWP
constexpr uint32_t REGISTER_FIELD = 0xF; // a register number, four bits wide
constexpr uint32_t BIT_BYTE = 1u << 22;  // B of LDR/STR and SWP: one byte, else a word
constexpr uint32_t BIT_LOAD = 1u << 20;  // L of LDR/STR, LDM/STM, LDRH/STRH: a load, else a store
// Bit 4 of data processing and of LDR/STR with a register offset: the shift amount comes from a
// register (Rs). A load or store of that form is an undefined instruction.
constexpr uint32_t BIT_SHIFT_BY_REGISTER = 1u << 4;
constexpr uint32_t REGISTER_LIST = 0xFFFF; // bits 0-15 of LDM, STM: one bit a register

// SWP, SWPB: cond 0001 0B00 Rn Rd 0000 1001 Rm.
constexpr uint32_t SWAP_MASK = 0x0FB00FF0;
constexpr uint32_t SWAP_BITS = 0x01000090;
// LDRH, STRH, LDRSB, LDRSH: cond 000P UIWL Rn Rd hi 1SH1 lo, SH not 00 (that is a multiply or a
// swap).
constexpr uint32_t HALFWORD_MASK = 0x0E000090;
constexpr uint32_t HALFWORD_BITS = 0x00000090;
constexpr uint32_t BIT_HALFWORD_IMMEDIATE = 1u << 22; // I: the offset is the 8 bits hi:lo

} // namespace board
