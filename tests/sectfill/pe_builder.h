// Small PE executables assembled byte by byte, for the converter's tests.
//
// The builder writes a DOS header with "MZ" and e_lfanew, the "PE\0\0" signature, a COFF file
// header, an optional header of the chosen size with its magic and SizeOfImage (everything else
// zero), the section table, and each section's raw data. Raw data bytes follow a pattern that
// differs per section and never contains zero, so a copy can be told from a fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestSection {
    std::string name; // up to 8 bytes, stored zero-padded
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData = 0; // 0: placed by the builder behind the headers
};

struct TestPe {
    std::vector<TestSection> sections;
    uint32_t sizeOfImage = 0x5000;
    uint16_t machine = 0x014C;
    uint16_t sizeOfOptionalHeader = 224;
    uint32_t peOffset = 0x80;
    bool withMz = true;
};

struct BuiltPe {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> rawData; // each section's raw data as stored
    uint32_t sectionTableOffset;
};

BuiltPe BuildPe(const TestPe& pe);

// The worked example of the converter's walk: .text, .data and .bss with gaps between them, the
// last section without raw data. Built, it has e_lfanew 0x80, the file header at 0x84, the
// optional header at 0x98, the section table at 0x178, .text's raw data at 0x400 and
// SizeOfImage 0x5000.
TestPe WorkedExample();

void PutU16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value);
void PutU32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value);
