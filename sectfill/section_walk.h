// Where each section of an executable lands in the flat image: byte k of the image is the byte at
// relative virtual address k.
//
// A section owns VirtualSize bytes from its VirtualAddress (a VirtualSize of 0 means its raw data
// length, which is how loaders read such a section). Its raw data fills them from the start and
// zero bytes fill the rest. Raw data beyond VirtualSize is the file's padding: raw data is rounded
// up to FileAlignment, which can be larger than SectionAlignment, and some programs pad sections
// further. The padding is copied as well, but it gives way to the next section up and to the end
// of the image, where a loader would map that section or nothing. Two sections that own a common
// byte cannot both be placed: the plan is refused.
//
// The image is written in one walk over the section table, in table order. The write offset W is
// the end of everything written so far: for each section, zero bytes from W up to its
// VirtualAddress when that lies beyond W, then its raw data, then zero bytes up to VirtualSize.
// A section listed out of address order lies below W, among zeros written before it. So every
// byte from 0 up to the walk's end is written, and an existing output keeps nothing of its old
// contents there.
//
// The walk is planned before anything is written, so that a plan reaching beyond the output's
// mapped length can be refused while the output file is still untouched.
#pragma once

#include "sectfill/pe_headers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

struct SectionPlacement {
    uint64_t qwGapAt;   // W when the section is reached
    uint32_t cbGap;     // zero bytes from W up to the VirtualAddress; 0 when it lies at or below W
    uint32_t dwCopyAt;  // the section's VirtualAddress
    uint32_t cbCopy;    // raw data bytes, copied from the section's PointerToRawData
    uint32_t cbLeftOut; // padding behind the copied bytes that gave way to a section or the end
    uint32_t cbTail;    // zero bytes behind the raw data up to VirtualSize

    uint64_t TailAt() const { return uint64_t{dwCopyAt} + cbCopy; }
    uint64_t End() const { return TailAt() + cbTail; }
};

// Two sections that own a common byte; dwAt is the first such byte.
struct SectionOverlap {
    std::size_t lower; // table index of the section with the lower VirtualAddress
    std::size_t upper;
    uint32_t dwAt;
};

// One placement per section, in table order, for an image of cbImage bytes; or the first overlap
// by address. Ends are carried in 64 bits, so a section reaching past 4 GiB shows up as a plan
// too long for any image rather than wrapping around.
std::variant<std::vector<SectionPlacement>, SectionOverlap>
PlanSectionWalk(const std::vector<PeSection>& sections, uint64_t cbImage);

// The index of the first section whose placement ends beyond cbImage; none when all fit.
std::optional<std::size_t> FindSectionBeyond(const std::vector<SectionPlacement>& placements,
                                             uint64_t cbImage);
