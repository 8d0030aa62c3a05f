#include "sectfill/section_walk.h"

namespace {

// The walk's difference of two 32-bit quantities, read as a signed 32-bit number; only a
// positive difference is something to fill.
int32_t PositiveDifference(uint32_t dwTo, uint32_t dwFrom) {
    const auto nDifference = static_cast<int32_t>(dwTo - dwFrom);
    return nDifference > 0 ? nDifference : 0;
}

} // namespace

std::vector<SectionPlacement> PlanSectionWalk(const std::vector<PeSection>& sections) {
    std::vector<SectionPlacement> placements;
    placements.reserve(sections.size());
    uint64_t qwW = 0;
    for (const PeSection& section : sections) {
        SectionPlacement placement{};
        placement.qwGapAt = qwW;
        placement.nGap = PositiveDifference(section.dwVirtualAddress, static_cast<uint32_t>(qwW));
        placement.cbCopy = section.dwSizeOfRawData;
        placement.nTail = PositiveDifference(section.dwVirtualSize, section.dwSizeOfRawData);
        placements.push_back(placement);
        qwW = placement.End();
    }
    return placements;
}

std::optional<std::size_t> FindSectionBeyond(const std::vector<SectionPlacement>& placements,
                                             uint64_t cbImage) {
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].End() > cbImage) {
            return i;
        }
    }
    return std::nullopt;
}
