/*
 * Reads the headers as a chain in which each offset depends on a field read before it, so every
 * range is checked before its fields are used. ReadPeImage reports failures through NotPe until
 * the signature has matched and through Fault afterwards, which decides how the caller words the
 * error. BoundedBytes answers the range questions but its readers do not check, so the order of
 * Holds and read must be kept.
 */
#include "sectfill/pe_headers.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t OFFSET_E_LFANEW = 0x3C;
constexpr uint32_t PE_SIGNATURE = 0x00004550; // "PE\0\0" read as a little-endian word
constexpr uint32_t SIGNATURE_LENGTH = 4;
constexpr uint32_t FILE_HEADER_LENGTH = 20;
constexpr uint32_t FILE_HEADER_MACHINE = 0;
constexpr uint32_t FILE_HEADER_NUMBER_OF_SECTIONS = 2;
constexpr uint32_t FILE_HEADER_SIZE_OF_OPTIONAL_HEADER = 16;
constexpr uint32_t OPTIONAL_HEADER_SIZE_OF_IMAGE = 0x38;
constexpr uint32_t SECTION_HEADER_LENGTH = 40;
constexpr uint32_t SECTION_NAME_LENGTH = 8;
constexpr uint32_t SECTION_VIRTUAL_SIZE = 8;
constexpr uint32_t SECTION_VIRTUAL_ADDRESS = 12;
constexpr uint32_t SECTION_SIZE_OF_RAW_DATA = 16;
constexpr uint32_t SECTION_POINTER_TO_RAW_DATA = 20;

// The file's bytes; every read names its offset and length and is checked before it happens.
class BoundedBytes {
public:
    BoundedBytes(const uint8_t* p, uint64_t cb) : m_p(p), m_cb(cb) {}

    bool Holds(uint64_t offset, uint64_t length) const {
        // Subtracting instead of adding offset and length avoids a wrapped sum, and the first test
        // keeps the difference from going below zero. In a 100-byte file, 4 bytes at offset 96 fit
        // and 5 do not.
        return offset <= m_cb && length <= m_cb - offset;
    }
    // Callers check Holds(offset, 2 or 4) first.
    uint16_t U16(uint64_t offset) const {
        // Built byte by byte, so neither alignment nor the host's byte order matters: 4Ch 01h
        // gives 014Ch.
        return static_cast<uint16_t>(m_p[offset] | m_p[offset + 1] << 8);
    }
    uint32_t U32(uint64_t offset) const {
        return uint32_t{U16(offset)} | uint32_t{U16(offset + 2)} << 16;
    }
    const uint8_t* At(uint64_t offset) const { return m_p + offset; }
    uint64_t Length() const { return m_cb; }

private:
    const uint8_t* m_p;
    uint64_t m_cb;
};

template <typename... Args>
std::string Worded(const char* pszFormat, Args... args) {
    char szWhat[200];
    // Text longer than 199 characters is cut, and still zero-terminated.
    std::snprintf(szWhat, sizeof szWhat, pszFormat, args...);
    return szWhat;
}

template <typename... Args>
PeFault Fault(const char* pszFormat, Args... args) {
    return {false, Worded(pszFormat, args...)};
}

template <typename... Args>
PeFault NotPe(const char* pszFormat, Args... args) {
    return {true, Worded(pszFormat, args...)};
}

PeSection ReadSection(const BoundedBytes& file, uint64_t offset) {
    // Zeroing first supplies the ninth name byte: a name filling all eight has no terminator in
    // the file.
    PeSection section{};
    std::memcpy(section.szName, file.At(offset), SECTION_NAME_LENGTH);
    section.dwVirtualSize = file.U32(offset + SECTION_VIRTUAL_SIZE);
    section.dwVirtualAddress = file.U32(offset + SECTION_VIRTUAL_ADDRESS);
    section.dwSizeOfRawData = file.U32(offset + SECTION_SIZE_OF_RAW_DATA);
    section.dwPointerToRawData = file.U32(offset + SECTION_POINTER_TO_RAW_DATA);
    return section;
}

} // namespace

std::variant<PeImage, PeFault> ReadPeImage(const uint8_t* pFile, uint64_t cbFile) {
    const BoundedBytes file(pFile, cbFile);
    // 3Ch + 4 makes 64 bytes the shortest length that passes.
    if (!file.Holds(OFFSET_E_LFANEW, 4)) {
        return NotPe("at %llu bytes it is too short for a DOS header",
                     static_cast<unsigned long long>(cbFile));
    }
    const uint32_t dwPeOffset = file.U32(OFFSET_E_LFANEW);
    if (!file.Holds(dwPeOffset, SIGNATURE_LENGTH)) {
        return NotPe("e_lfanew (%xh) points beyond the end of the file", dwPeOffset);
    }
    if (file.U32(dwPeOffset) != PE_SIGNATURE) {
        return NotPe("the 4 bytes at e_lfanew (%xh) are not the PE signature", dwPeOffset);
    }
    // Widened before adding, so an e_lfanew near FFFFFFFFh cannot wrap to a small offset.
    const uint64_t fileHeader = uint64_t{dwPeOffset} + SIGNATURE_LENGTH;
    if (!file.Holds(fileHeader, FILE_HEADER_LENGTH)) {
        return Fault("is cut short inside its PE file header");
    }
    PeImage image{};
    image.wMachine = file.U16(fileHeader + FILE_HEADER_MACHINE);
    const uint16_t wSections = file.U16(fileHeader + FILE_HEADER_NUMBER_OF_SECTIONS);
    const uint16_t wOptionalHeader = file.U16(fileHeader + FILE_HEADER_SIZE_OF_OPTIONAL_HEADER);

    const uint64_t optionalHeader = fileHeader + FILE_HEADER_LENGTH;
    // SizeOfImage ends at 38h + 4 = 60 bytes, so a smaller declared size would place the read
    // outside the optional header, even where the file itself goes on.
    if (wOptionalHeader < OPTIONAL_HEADER_SIZE_OF_IMAGE + 4) {
        return Fault("has an optional header of %u bytes, too short to hold SizeOfImage",
                     unsigned{wOptionalHeader});
    }
    if (!file.Holds(optionalHeader, wOptionalHeader)) {
        return Fault("is cut short inside its optional header");
    }
    image.dwSizeOfImage = file.U32(optionalHeader + OPTIONAL_HEADER_SIZE_OF_IMAGE);

    // With e_lfanew 80h and an optional header of E0h bytes, the table starts at 80h + 4 + 14h +
    // E0h = 178h.
    const uint64_t sectionTable = optionalHeader + wOptionalHeader;
    // This one check covers the whole table, which lets ReadSection read each 40-byte header
    // unchecked. A count of 0 passes and gives an image without sections.
    if (!file.Holds(sectionTable, uint64_t{wSections} * SECTION_HEADER_LENGTH)) {
        return Fault("is cut short inside its section table (%u sections at %llxh)",
                     unsigned{wSections}, static_cast<unsigned long long>(sectionTable));
    }
    image.sections.reserve(wSections);
    for (uint64_t i = 0; i < wSections; ++i) {
        const PeSection section = ReadSection(file, sectionTable + i * SECTION_HEADER_LENGTH);
        // A section with no stored bytes may have a meaningless pointer, so it is accepted
        // unchecked; code that copies must test the size first.
        if (section.dwSizeOfRawData != 0 &&
            !file.Holds(section.dwPointerToRawData, section.dwSizeOfRawData)) {
            return Fault("has section \"%s\" whose raw data (%u bytes at %xh) runs past the end of "
                         "the file",
                         section.szName, section.dwSizeOfRawData, section.dwPointerToRawData);
        }
        image.sections.push_back(section);
    }
    return image;
}
