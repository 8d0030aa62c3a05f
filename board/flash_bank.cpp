/*
 * Splits each bus access into halfword cycles and hands every one to the part and word that hold
 * it. The parts keep no contents of their own: each works through a lane into the bank's single
 * byte image, so bus cycles and direct access see the same bytes. The lanes laid out by the
 * constructor and the arithmetic in locate describe the same interleaving and must change
 * together. The caller passes the time into each cycle, and the parts judge from it whether they
 * are busy.
 */
#include "board/flash_bank.h"

#include "board/next_event.h"

#include <algorithm>
#include <cstdio>

namespace board {
namespace {

// An empty message means no fault and must stay empty: with the prefix added, every accepted write
// would look like a failure.
std::string part_message(unsigned part, const std::string& what) {
    return what.empty() ? what : "FLASH part " + std::to_string(part) + ": " + what;
}

// The parts the board puts on each bus, side by side: their words fill the bank.
struct Wiring {
    const FlashPartType& part;
    unsigned parts;
};
constexpr Wiring WIRING_32{FLASH_28F320C3, 2};
constexpr Wiring WIRING_16{FLASH_28F640C3, 1};

// A part's word is two bytes, so 2 * 0x200000 * 2 and 1 * 0x400000 * 2 both come to 0x800000
// bytes.
constexpr bool fills_the_bank(const Wiring& wiring) {
    return wiring.parts * wiring.part.geometry.words * 2 == FLASH_BANK_SIZE;
}
static_assert(fills_the_bank(WIRING_32) && fills_the_bank(WIRING_16));

} // namespace

FlashBank::FlashBank(FlashBus bus, const FlashTimingModel& timing)
    : bus_(bus), memory_(BYTES, 0xFF) {
    const Wiring& wiring = bus == FlashBus::Bits32 ? WIRING_32 : WIRING_16;
    const uint32_t stride = 2 * wiring.parts; // bytes from one word of a part to its next
    for (unsigned i = 0; i < wiring.parts; ++i) {
        // Part 1 of a pair starts at byte 2 and steps by 4, so its words are bytes 2, 6, 10 and so
        // on. The lanes are raw pointers into memory_, which therefore has to be built before the
        // parts and keep its storage in place.
        parts_.emplace_back(wiring.part, HalfwordLane{raw_bytes().data() + 2 * i, stride},
                            timing.reseeded(i));
    }
}

// Offset 6 is word 1 of part 1 on the 32-bit bus (lane base 2 + 1 * 4) and word 3 of the only part
// on the 16-bit bus. The lowest bit is dropped, so both bytes of a halfword give the same answer.
FlashBank::Halfword FlashBank::locate(uint32_t offset) const {
    if (bus_ == FlashBus::Bits32) {
        return {(offset >> 1) & 1, offset >> 2};
    }
    return {0, offset >> 1};
}

uint16_t FlashBank::read_halfword(uint32_t offset, VirtualTime now) const {
    const Halfword h = locate(offset);
    return parts_[h.part].read(h.word, now);
}

BusRead FlashBank::read(uint32_t offset, unsigned size, VirtualTime now) const {
    // The size has to be 1, 2 or 4: zero cannot divide, and whatever is not 1 or 2 is handled as a
    // word.
    if (offset % size != 0) {
        return {0, false, "unaligned FLASH read"};
    }
    switch (size) {
        case 1:
            // Reads the halfword around the byte and picks one half: if offset 4 holds 0xABCD,
            // offset 4 gives 0xCD and offset 5 gives 0xAB.
            return {(read_halfword(offset & ~1u, now) >> ((offset & 1) * 8)) & 0xFFu, false, {}};
        case 2:
            return {read_halfword(offset, now), false, {}};
        default: // a word: both parts at once, or two cycles on the 16-bit bus
            return {read_halfword(offset, now) |
                        (static_cast<uint32_t>(read_halfword(offset + 2, now)) << 16),
                    false,
                    {}};
    }
}

std::string FlashBank::write_halfword(uint32_t offset, uint16_t value, VirtualTime now) {
    const Halfword h = locate(offset);
    return part_message(h.part, parts_[h.part].write(h.word, value, now));
}

std::string FlashBank::write_both_parts(uint32_t offset, uint32_t value, VirtualTime now) {
    const auto low = static_cast<uint16_t>(value);
    const auto high = static_cast<uint16_t>(value >> 16);
    const bool low_data = parts_[0].expects_data();
    const bool high_data = parts_[1].expects_data();
    char text[160];
    // Both checks come before either part is written, so a rejected word leaves the two parts as
    // they were.
    if (low_data != high_data) {
        std::snprintf(
            text, sizeof text,
            "write of 0x%08X: the two FLASH parts are out of step (one waits for program data)",
            value);
        return text;
    }
    // Only command bytes have to agree, and only their low bytes, since a part ignores the rest.
    // Program data may differ between the halves.
    if (!low_data && (low & 0xFF) != (high & 0xFF)) {
        std::snprintf(text, sizeof text,
                      "write of 0x%08X: the two FLASH parts get different commands", value);
        return text;
    }
    std::string fault = write_halfword(offset, low, now);
    // The high part gets its cycle even when the low one reports a fault, because one bus write
    // reaches both. If both complain, the low part's message is returned.
    const std::string high_fault = write_halfword(offset + 2, high, now);
    return fault.empty() ? high_fault : fault;
}

std::string FlashBank::write(uint32_t offset, unsigned size, uint32_t value, VirtualTime now) {
    if (offset % size != 0) {
        return "unaligned FLASH write";
    }
    if (size == 1) {
        return "byte write to FLASH (the parts take 16-bit writes only)";
    }
    if (size == 2) {
        return write_halfword(offset, static_cast<uint16_t>(value), now);
    }
    if (bus_ == FlashBus::Bits32) {
        return write_both_parts(offset, value, now);
    }
    // The cycles run in order and the second sees the state left by the first: a program setup in
    // the low half makes the high half its data, stored at offset + 2. A fault in the first cycle
    // drops the second.
    std::string fault = write_halfword(offset, static_cast<uint16_t>(value), now);
    if (fault.empty()) {
        fault = write_halfword(offset + 2, static_cast<uint16_t>(value >> 16), now);
    }
    return fault;
}

VirtualTime FlashBank::next_event(VirtualTime now) const {
    NextEvent next;
    for (const FlashPart& part : parts_) {
        next.include(part.next_event(now));
    }
    return next.at();
}

std::vector<FlashBank::BlockInfo> FlashBank::blocks() const {
    const uint32_t bytes_per_word = bus_ == FlashBus::Bits32 ? 4 : 2;
    std::vector<BlockInfo> out;
    const auto& first = parts_[0].blocks();
    for (size_t i = 0; i < first.size(); ++i) {
        // The merge starts from unlocked and the largest count, so one locked part marks the block
        // locked and the lowest erase count wins. Index i means the same block in every part
        // because all have one type.
        BlockInfo info{first[i].first_word * bytes_per_word, first[i].words * bytes_per_word, false,
                       UINT32_MAX};
        for (const FlashPart& part : parts_) {
            info.locked = info.locked || part.blocks()[i].locked;
            info.erases = std::min(info.erases, part.blocks()[i].erases);
        }
        out.push_back(info);
    }
    return out;
}

void FlashBank::stick_bit(uint32_t offset, unsigned bit, bool level) {
    const Halfword h = locate(offset);
    // The bit is counted within the byte, 0 to 7: bit 3 at offset 5 becomes bit 11 of its
    // halfword.
    parts_[h.part].stick_bit(h.word, (offset & 1) * 8 + bit, level);
}

void FlashBank::make_never_ready(uint32_t offset) {
    // The block as the bus sees it: the same block of every part.
    const Halfword h = locate(offset);
    const uint32_t block = parts_[h.part].block_of(h.word);
    for (FlashPart& part : parts_) {
        part.make_never_ready(block);
    }
}

} // namespace board
