// The few fields of a PE executable that the converter reads, taken out of the file's bytes with
// every offset checked against the file's length first.
//
// File layout, offsets from the start of the file, all fields little-endian:
//   0x3C            e_lfanew, the offset P of the PE signature (the DOS header's "MZ" is not
//                   looked at: only the signature counts)
//   P               "PE\0\0"
//   P + 4           COFF file header, 20 bytes: Machine at +0, NumberOfSections at +2,
//                   SizeOfOptionalHeader at +16
//   P + 24          optional header, SizeOfOptionalHeader bytes, SizeOfImage at +0x38 in both
//                   the 32-bit and the 64-bit form
//   P + 24 + SizeOfOptionalHeader
//                   section table, NumberOfSections headers of 40 bytes
// The section table is found through SizeOfOptionalHeader rather than at a fixed P + 0xF8, which
// only fits the 224-byte optional header of 32-bit files with all sixteen data directories.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

constexpr uint16_t PE_MACHINE_I386 = 0x014C;

struct PeSection {
    char szName[9];            // up to eight name bytes, always zero-terminated here
    uint32_t dwVirtualSize;    // length in memory; beyond the raw data it is zero
    uint32_t dwVirtualAddress; // where the section starts, relative to the image base
    uint32_t dwSizeOfRawData;  // bytes stored in the file
    uint32_t dwPointerToRawData;
};

struct PeImage {
    uint16_t wMachine;
    uint32_t dwSizeOfImage;
    std::vector<PeSection> sections; // in table order; raw data checked to lie inside the file
};

// Why the bytes cannot be converted. A file that is no PE executable at all gets the converter's
// own line for it, and strWhat is the cause behind it ("at 63 bytes it is too short for a DOS
// header"); any other fault is worded to follow the file's name in an error line ("is cut short
// inside its section table (...)").
struct PeFault {
    bool bNotPe;
    std::string strWhat;
};

std::variant<PeImage, PeFault> ReadPeImage(const uint8_t* pFile, uint64_t cbFile);
