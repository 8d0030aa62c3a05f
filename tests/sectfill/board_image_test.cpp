// A board program built by kit_add_board_program (boardprog/), converted: its PE headers must
// describe the ELF file it was written from, and the image must be what objcopy writes of the
// same ELF from 0x70000000 on, so that image byte k is the program's byte at 0x70000000 + k.

#include "hex_field.h"
#include "program_run.h"
#include "sectfill/pe_headers.h"
#include "sectfill_run.h"
#include "support/nm_symbols.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr uint16_t PE_MACHINE_ARM = 0x01C0;
constexpr uint64_t FLASH_BASE = 0x70000000;

struct ElfSection {
    uint64_t size;
    uint64_t vma;
    uint64_t lma;
};

// objdump -h: "  1 .text   0000061f  70000000  70000000  00001000  2**2"
std::map<std::string, ElfSection> ElfSections(const fs::path& elf) {
    const std::regex header(
        R"(^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+2\*\*\d+$)");
    std::map<std::string, ElfSection> sections;
    std::istringstream lines(RunProgram({ARM_OBJDUMP_PATH, "-h", elf.string()}).output);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, header)) {
            sections[match[1]] = {Hex(match[2]), Hex(match[3]), Hex(match[4])};
        }
    }
    return sections;
}

const PeSection* Named(const PeImage& pe, const char* name) {
    const auto found =
        std::find_if(pe.sections.begin(), pe.sections.end(),
                     [&](const PeSection& s) { return std::strcmp(s.szName, name) == 0; });
    return found != pe.sections.end() ? &*found : nullptr;
}

TEST(BoardProgramImage, HeadersDescribeTheElfFile) {
    const std::vector<uint8_t> exe = read_file(BOARD_SAMPLE_EXE);
    std::variant<PeImage, PeFault> read = ReadPeImage(exe.data(), exe.size());
    ASSERT_TRUE(std::holds_alternative<PeImage>(read)) << std::get<PeFault>(read).strWhat;
    const PeImage& pe = std::get<PeImage>(read);
    EXPECT_EQ(pe.wMachine, PE_MACHINE_ARM);

    std::map<std::string, ElfSection> elf = ElfSections(BOARD_SAMPLE_ELF);
    ASSERT_TRUE(elf.count(".text") && elf.count(".data") && elf.count(".bss"));
    ASSERT_NE(elf[".data"].size, 0u);
    ASSERT_NE(elf[".bss"].size, 0u);
    const PeSection* text = Named(pe, ".text");
    const PeSection* data = Named(pe, ".data");
    const PeSection* bss = Named(pe, ".bss");
    ASSERT_TRUE(text && data && bss);

    EXPECT_EQ(elf[".text"].lma, FLASH_BASE);
    EXPECT_EQ(text->dwVirtualAddress, 0u) << "image byte 0 must be the first instruction";
    EXPECT_EQ(text->dwVirtualSize, elf[".text"].size);
    EXPECT_EQ(data->dwVirtualAddress, elf[".data"].lma - FLASH_BASE)
        << "the data's stored copy, not its place in RAM";
    EXPECT_EQ(data->dwVirtualSize, elf[".data"].size);
    EXPECT_EQ(bss->dwVirtualSize, elf[".bss"].size);
    EXPECT_EQ(bss->dwSizeOfRawData, 0u);
    EXPECT_GE(bss->dwVirtualAddress, data->dwVirtualAddress + data->dwVirtualSize);
    EXPECT_GE(pe.dwSizeOfImage, bss->dwVirtualAddress + bss->dwVirtualSize);
    // The file is the headers, then every loaded byte at 512 + its offset from 0x70000000.
    EXPECT_EQ(text->dwPointerToRawData, 512u);
    EXPECT_EQ(data->dwPointerToRawData, 512u + data->dwVirtualAddress);
    EXPECT_EQ(exe.size(), data->dwPointerToRawData + data->dwSizeOfRawData);
}

TEST(BoardProgramImage, ImageIsTheProgramFromTheFirstByteOfFlash) {
    TempDir dir;
    const fs::path input = dir.file("board.exe");
    fs::copy_file(BOARD_SAMPLE_EXE, input);
    const ProgramRun run = RunSectfill({"/nologo", input.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output,
              WithNames("Warning: {in} is not a 386 executable.\n", input.string(), ""));

    const fs::path loaded = dir.file("loaded.bin");
    ASSERT_EQ(RunProgram({ARM_OBJCOPY_PATH, "-O", "binary", "-j", ".text", "-j", ".data",
                          BOARD_SAMPLE_ELF, loaded.string()})
                  .status,
              0);
    const std::vector<uint8_t> expected = read_file(loaded);
    const std::vector<uint8_t> image = read_file(dir.file("board.img"));
    ASSERT_GE(image.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + static_cast<long>(expected.size()), image.end(),
                            [](uint8_t b) { return b == 0; }));

    // The program's own symbols where it will find them: the entry and the constants in place,
    // the initial values of the data in the stored copy that the start-up code moves to RAM.
    std::map<std::string, uint64_t> symbols =
        nm_symbols(RunProgram({ARM_NM_PATH, BOARD_SAMPLE_ELF}).output);
    ASSERT_TRUE(symbols.count("_start") && symbols.count("marker") && symbols.count("table") &&
                symbols.count("__data_start") && symbols.count("__data_load"));
    EXPECT_EQ(symbols["_start"], FLASH_BASE);
    const char marker[] = "SECTFILL-BOARD-MARKER";
    EXPECT_EQ(0, std::memcmp(image.data() + symbols["marker"] - FLASH_BASE, marker, sizeof marker));
    const uint64_t table =
        symbols["__data_load"] - FLASH_BASE + symbols["table"] - symbols["__data_start"];
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t* value = image.data() + table + 4 * i;
        EXPECT_EQ(value[0], i + 1);
        EXPECT_TRUE(value[1] == 0 && value[2] == 0 && value[3] == 0);
    }
}

} // namespace
