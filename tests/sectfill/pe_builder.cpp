/*
 * Assembles a PE file in memory in two passes. BuildPe first gives each section's raw data a
 * place, which settles the file length, then fills a zeroed buffer with the headers, the section
 * table and patterned raw data. PutU16 and PutU32 write the numbers low byte first, and tests use
 * them again to damage a finished file.
 */
#include "pe_builder.h"

#include <algorithm>

namespace {

constexpr uint32_t kFileAlignment = 0x200;

// A multiple stays as it is; 0x1F0 becomes 0x200 for an alignment of 0x200.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Yields 1 to 251. Section 0 starts at 1 and section 1 at 38, so a copy from the wrong section
// shows.
uint8_t PatternByte(std::size_t section, std::size_t k) {
    return static_cast<uint8_t>(1 + (k + 37 * section) % 251);
}

} // namespace

void PutU16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value) {
    // at() throws when the offset lies outside the buffer instead of writing past it.
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    PutU16(bytes, offset, static_cast<uint16_t>(value));
    PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

BuiltPe BuildPe(const TestPe& pe) {
    BuiltPe built;
    const uint32_t fileHeader = pe.peOffset + 4;
    const uint32_t optionalHeader = fileHeader + 20;
    built.sectionTableOffset = optionalHeader + pe.sizeOfOptionalHeader;
    const auto count = static_cast<uint32_t>(pe.sections.size());
    const uint32_t headersEnd = built.sectionTableOffset + 40 * count;

    // Raw data goes behind the headers, file-aligned, unless a section names its own place.
    uint32_t nextRaw = AlignUp(headersEnd, kFileAlignment);
    std::vector<uint32_t> rawAt;
    uint32_t fileEnd = headersEnd;
    for (const TestSection& section : pe.sections) {
        uint32_t at = section.pointerToRawData;
        // A section that names its own place does not move nextRaw, and one without raw data keeps
        // pointer 0. In WorkedExample, .text goes to 0x200 and .data to 0x1600.
        if (at == 0 && section.sizeOfRawData != 0) {
            at = nextRaw;
            nextRaw = AlignUp(at + section.sizeOfRawData, kFileAlignment);
        }
        rawAt.push_back(at);
        // The file ends with the last raw byte, without padding to the alignment.
        fileEnd = std::max(fileEnd, at + section.sizeOfRawData);
    }
    std::vector<uint8_t>& bytes = built.bytes;
    bytes.assign(fileEnd, 0);
    if (pe.withMz) {
        bytes[0] = 'M';
        bytes[1] = 'Z';
    }
    PutU32(bytes, 0x3C, pe.peOffset);
    PutU32(bytes, pe.peOffset, 0x00004550);
    PutU16(bytes, fileHeader, pe.machine);
    PutU16(bytes, fileHeader + 2, static_cast<uint16_t>(count));
    PutU16(bytes, fileHeader + 16, pe.sizeOfOptionalHeader);
    PutU16(bytes, fileHeader + 18, 0x0102); // executable, 32-bit words
    // 240 bytes is the full PE32+ optional header, so that size or more gets its magic and less
    // gets that of PE32.
    PutU16(bytes, optionalHeader, pe.sizeOfOptionalHeader >= 240 ? 0x20B : 0x10B);
    // In a shorter header this field would spill into the section table.
    if (pe.sizeOfOptionalHeader >= 0x3C) {
        PutU32(bytes, optionalHeader + 0x38, pe.sizeOfImage);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const TestSection& section = pe.sections[i];
        const uint32_t header = built.sectionTableOffset + 40 * i;
        // Longer names are cut at 8 bytes, the width of the field.
        std::copy_n(section.name.begin(), std::min<std::size_t>(section.name.size(), 8),
                    bytes.begin() + header);
        PutU32(bytes, header + 8, section.virtualSize);
        PutU32(bytes, header + 12, section.virtualAddress);
        PutU32(bytes, header + 16, section.sizeOfRawData);
        PutU32(bytes, header + 20, rawAt[i]);
        std::vector<uint8_t> raw(section.sizeOfRawData);
        for (std::size_t k = 0; k < raw.size(); ++k) {
            raw[k] = PatternByte(i, k);
        }
        std::copy(raw.begin(), raw.end(), bytes.begin() + rawAt[i]);
        built.rawData.push_back(std::move(raw));
    }
    return built;
}

TestPe WorkedExample() {
    TestPe pe;
    pe.sections = {{".text", 0x1000, 0x1234, 0x1400},
                   {".data", 0x3000, 0x800, 0x200},
                   {".bss", 0x4000, 0x300, 0}};
    return pe;
}
