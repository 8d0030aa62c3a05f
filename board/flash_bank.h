// One FLASH bank of the board (FLASH_BANK_SIZE, boardprog/board_map.h) as the processor's bus
// sees it: a single 16-bit part on a 16-bit bus, or two 16-bit parts side by side on a 32-bit bus,
// where the low halfword of every word belongs to one part and the high halfword to the other.
// The board's part on each bus is a FlashPartType (flash_part_type.h).
//
// The bus: on the 32-bit bus a word access reaches both parts, a halfword access the part of its
// half. On the 16-bit bus a word access becomes two halfword cycles, low address first. The parts
// take no byte writes. A word written on the 32-bit bus while the parts wait for a command must
// carry the same command byte in both halves; halves that disagree, and parts that are out of
// step (one waiting for program data, the other for a command), are reported.
//
// The contents live in one byte image per bank in the processor's byte order, so FLASH byte
// 0x70000000 + k of bank 0 is bytes()[k]: dumping 16 MiB is copying two spans.
#pragma once

#include "board/bank_memory.h"
#include "board/bus_read.h"
#include "board/flash_part.h"
#include "boardprog/board_map.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace board {

enum class FlashBus { Bits16, Bits32 };

class FlashBank {
public:
    static constexpr uint32_t BYTES = FLASH_BANK_SIZE;

    // A bank as the bus sees a block: the same block of every part together.
    struct BlockInfo {
        uint32_t offset; // from the bank base, in bytes
        uint32_t size;   // in bytes
        bool locked;     // locked in at least one part
        uint32_t erases; // erases that every part of the block completed
    };

    // Each part draws its busy times with a seed of its own, derived from the model's.
    FlashBank(FlashBus bus, const FlashTimingModel& timing);
    FlashBank(const FlashBank&) = delete;
    FlashBank& operator=(const FlashBank&) = delete;

    // Bus cycles at `offset` from the bank base. A fault to report is in the read's `fault` or
    // the write's result, empty when there is none.
    BusRead read(uint32_t offset, unsigned size, VirtualTime now) const;
    std::string write(uint32_t offset, unsigned size, uint32_t value, VirtualTime now);
    VirtualTime next_event(VirtualTime now) const;

    std::span<const uint8_t> bytes() const { return memory_.bytes(); }
    // Direct access to the contents, for setting up a bank before a run.
    std::span<uint8_t> raw_bytes() { return memory_.bytes(); }

    std::vector<BlockInfo> blocks() const;
    const std::vector<FlashPart>& parts() const { return parts_; }
    FlashBus bus() const { return bus_; }

    // Faults, at a byte offset of the bank.
    void stick_bit(uint32_t offset, unsigned bit, bool level);
    void make_never_ready(uint32_t offset);

private:
    struct Halfword {
        unsigned part;
        uint32_t word;
    };
    Halfword locate(uint32_t offset) const;
    std::string write_halfword(uint32_t offset, uint16_t value, VirtualTime now);
    std::string write_both_parts(uint32_t offset, uint32_t value, VirtualTime now);
    uint16_t read_halfword(uint32_t offset, VirtualTime now) const;

    FlashBus bus_;
    BankMemory memory_;
    std::vector<FlashPart> parts_;
};

} // namespace board
