// Where each section of an executable lands in the flat image.
//
// One write offset W starts at 0 and only moves forwards. For each section in table order: a gap
// of zero bytes from W up to the section's VirtualAddress, then its SizeOfRawData bytes of raw
// data, then zero bytes up to VirtualSize. The gap and the tail are 32-bit differences taken as
// signed values, so a section whose VirtualAddress lies at or below W gets no gap and is placed at
// W, directly behind what came before, and raw data longer than VirtualSize gets no tail: it is
// copied in full and the next gap is measured from its end. Nothing is ever written twice.
//
// The walk is planned before anything is written, so that a plan reaching beyond the output's
// mapped length can be refused while the output file is still untouched.
#pragma once

#include "sectfill/pe_headers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct SectionPlacement {
    uint64_t qwGapAt; // W when the section is reached
    int32_t nGap;     // zero bytes before the raw data; 0 when there is no gap
    uint32_t cbCopy;  // raw data bytes, copied from the section's PointerToRawData
    int32_t nTail;    // zero bytes behind the raw data; 0 when there is no tail

    uint64_t CopyAt() const { return qwGapAt + static_cast<uint32_t>(nGap); }
    uint64_t TailAt() const { return CopyAt() + cbCopy; }
    uint64_t End() const { return TailAt() + static_cast<uint32_t>(nTail); }
};

// One placement per section, in table order. W is carried in 64 bits so that a walk running past
// 4 GiB shows up as a plan too long for any image rather than wrapping around.
std::vector<SectionPlacement> PlanSectionWalk(const std::vector<PeSection>& sections);

// The index of the first section whose placement ends beyond cbImage; none when all fit.
std::optional<std::size_t> FindSectionBeyond(const std::vector<SectionPlacement>& placements,
                                             uint64_t cbImage);
