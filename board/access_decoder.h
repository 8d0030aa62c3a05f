// Finds the instruction that made a data access, for fault reports.
//
// The emulator tells a device callback only the start of the translated block that is running,
// not the instruction. The register file at the time of the access is exact, though (every
// instruction before the access has completed), so the instruction is a load or store of the
// block whose condition holds and whose effective address, computed from those registers, covers
// the accessed address. An earlier instruction whose base register has changed since can match
// by chance; the count of device accesses the block made before this one rules most of those
// out: the instruction must have at least that many memory accesses before it in the block
// (literal loads, which read the code's own RAM, not counted). ARM state only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace board {

// r0-r15 and the CPSR, as the core held them at the access.
using CoreRegisters = std::array<uint32_t, 17>;
constexpr size_t PC_INDEX = 15;
constexpr size_t CPSR_INDEX = 16;

// `block`: the instruction words of the block, the first at `block_address`.
// `accesses_before`: device accesses the block made before the one looked for.
std::optional<uint32_t> find_access_instruction(std::span<const uint32_t> block,
                                                uint32_t block_address,
                                                const CoreRegisters& registers, uint32_t address,
                                                bool write, uint32_t accesses_before);

} // namespace board
