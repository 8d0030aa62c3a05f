#include "sectfill/section_walk.h"

#include <algorithm>

namespace {

uint32_t OwnedLength(const PeSection& section) {
    return section.dwVirtualSize != 0 ? section.dwVirtualSize : section.dwSizeOfRawData;
}

uint64_t OwnedEnd(const PeSection& section) {
    return uint64_t{section.dwVirtualAddress} + OwnedLength(section);
}

// The table indices of the sections that own bytes, in order of address.
std::vector<std::size_t> OwnersByAddress(const std::vector<PeSection>& sections) {
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (OwnedLength(sections[i]) != 0) {
            owners.push_back(i);
        }
    }
    std::stable_sort(owners.begin(), owners.end(), [&](std::size_t a, std::size_t b) {
        return sections[a].dwVirtualAddress < sections[b].dwVirtualAddress;
    });
    return owners;
}

// Sorted by address, any overlap shows between neighbours.
std::optional<SectionOverlap> FindOverlap(const std::vector<PeSection>& sections,
                                          const std::vector<std::size_t>& owners) {
    for (std::size_t k = 1; k < owners.size(); ++k) {
        const PeSection& upper = sections[owners[k]];
        if (upper.dwVirtualAddress < OwnedEnd(sections[owners[k - 1]])) {
            return SectionOverlap{owners[k - 1], owners[k], upper.dwVirtualAddress};
        }
    }
    return std::nullopt;
}

// How many raw data bytes of the section are copied: all that it owns, and of its padding as much
// as fits below qwLimit, the next section's start or the image end.
uint32_t CopyLength(const PeSection& section, uint64_t qwLimit) {
    const uint32_t cbOwned = OwnedLength(section);
    if (section.dwSizeOfRawData <= cbOwned) {
        return section.dwSizeOfRawData;
    }
    const uint64_t qwRoom =
        qwLimit > section.dwVirtualAddress ? qwLimit - section.dwVirtualAddress : 0;
    return static_cast<uint32_t>(std::clamp<uint64_t>(qwRoom, cbOwned, section.dwSizeOfRawData));
}

} // namespace

std::variant<std::vector<SectionPlacement>, SectionOverlap>
PlanSectionWalk(const std::vector<PeSection>& sections, uint64_t cbImage) {
    const std::vector<std::size_t> owners = OwnersByAddress(sections);
    if (const std::optional<SectionOverlap> overlap = FindOverlap(sections, owners)) {
        return *overlap;
    }
    std::vector<uint32_t> starts; // of the owners, ascending
    starts.reserve(owners.size());
    for (const std::size_t i : owners) {
        starts.push_back(sections[i].dwVirtualAddress);
    }

    std::vector<SectionPlacement> placements;
    placements.reserve(sections.size());
    uint64_t qwW = 0;
    for (const PeSection& section : sections) {
        // No owner starts inside this one, so the first start at or above its end is the next
        // section up.
        const auto next = std::lower_bound(starts.begin(), starts.end(), OwnedEnd(section));
        const uint64_t qwLimit =
            next != starts.end() ? std::min<uint64_t>(*next, cbImage) : cbImage;
        SectionPlacement placement{};
        placement.qwGapAt = qwW;
        placement.cbGap = section.dwVirtualAddress > qwW
                              ? static_cast<uint32_t>(section.dwVirtualAddress - qwW)
                              : 0;
        placement.dwCopyAt = section.dwVirtualAddress;
        placement.cbCopy = CopyLength(section, qwLimit);
        placement.cbLeftOut = section.dwSizeOfRawData - placement.cbCopy;
        placement.cbTail = OwnedLength(section) - std::min(OwnedLength(section), placement.cbCopy);
        placements.push_back(placement);
        qwW = std::max(qwW, placement.End());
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
