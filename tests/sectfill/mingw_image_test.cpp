// Real executables from the mingw-w64 cross compilers, converted and checked against the binary
// tools' own reading of the same files: every section's contents at its relative virtual
// address, zero for uninitialised sections, the image SizeOfImage long, and the sample
// program's variables where the linker put them; also where the file's padding runs into the
// next section.

#include "hex_field.h"
#include "program_run.h"
#include "sectfill_run.h"
#include "support/nm_symbols.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// One section as objdump -h lists it. vma includes the image base, so it has to be subtracted
// before indexing the image; fileOffset indexes the executable.
struct ToolSection {
    std::string name;
    uint64_t size;
    uint64_t vma;
    uint64_t fileOffset;
    bool hasContents;
};

// Finds the field at the start of a line and reads the hex number behind it. Group 1 of the
// pattern is the line start, so the number is group 2. A missing field is recorded as a failure
// and read as 0, because a function that returns a value cannot use the ASSERT macros.
uint64_t HeaderField(const std::string& privateHeaders, const std::string& field) {
    std::smatch match;
    const std::regex line("(^|\n)" + field + "\\s+([0-9a-fA-F]+)");
    if (!std::regex_search(privateHeaders, match, line)) {
        ADD_FAILURE() << "objdump shows no " << field;
        return 0;
    }
    return Hex(match[2]);
}

// Reads the listing in pairs of lines. The row quoted below gives size 0x1684, vma 0x401000 and
// fileOffset 0x400; the second address column is matched but not captured. Lines that do not fit
// the pattern, such as titles, are skipped.
std::vector<ToolSection> SectionsOf(const std::string& sectionHeaders) {
    // "  0 .text   00001684  00401000  00401000  00000400  2**2", then a line of flags
    const std::regex header(
        R"(^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+2\*\*\d+$)");
    std::vector<ToolSection> sections;
    std::istringstream lines(sectionHeaders);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, header)) {
            std::string flags;
            // Takes the flags line out of the stream together with its header row, so the loop
            // goes on at the next section.
            std::getline(lines, flags);
            sections.push_back({match[1], Hex(match[2]), Hex(match[3]), Hex(match[4]),
                                flags.find("CONTENTS") != std::string::npos});
        }
    }
    return sections;
}

// The range must lie within bytes, as nothing here checks it; an empty range counts as zero.
bool AllZero(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t length) {
    return std::all_of(bytes.begin() + static_cast<long>(from),
                       bytes.begin() + static_cast<long>(from + length),
                       [](uint8_t b) { return b == 0; });
}

TEST(MingwImage, ImageMatchesTheBinaryToolsReadingOfTheExecutable) {
    struct Case {
        const char* executable;
        std::string warning; // "{in}" stands for the input name
    };
    const Case cases[] = {
        {SAMPLE32_PATH, ""},
        {SAMPLE64_PATH, "Warning: {in} is not a 386 executable.\n"},
        {SAMPLE32_PADDED_PATH, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        TempDir dir;
        const fs::path input = dir.file("sample.exe");
        fs::copy_file(c.executable, input);
        const ProgramRun run = RunSectfill({"/nologo", dir.file("sample").string()});
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.output, WithNames(c.warning, input.string(), ""));

        const std::vector<uint8_t> exe = read_file(input);
        const std::vector<uint8_t> image = read_file(dir.file("sample.img"));
        const std::string privateHeaders = RunProgram({OBJDUMP_PATH, "-p", input.string()}).output;
        const uint64_t imageBase = HeaderField(privateHeaders, "ImageBase");
        ASSERT_EQ(image.size(), HeaderField(privateHeaders, "SizeOfImage"));

        const std::vector<ToolSection> sections =
            SectionsOf(RunProgram({OBJDUMP_PATH, "-h", input.string()}).output);
        // Guards sections[0] below and keeps a listing that the pattern failed to match from
        // passing with nothing compared.
        ASSERT_GE(sections.size(), 3u);
        EXPECT_TRUE(AllZero(image, 0, sections[0].vma - imageBase)) << "headers were copied";
        for (const ToolSection& section : sections) {
            SCOPED_TRACE(section.name);
            // With an image base of 0x400000, a vma of 0x401000 becomes offset 0x1000 in the
            // image.
            const uint64_t rva = section.vma - imageBase;
            // Has to stop the test on failure, since the comparisons below read the image without
            // bounds checks.
            ASSERT_LE(rva + section.size, image.size());
            if (section.hasContents) {
                ASSERT_LE(section.fileOffset + section.size, exe.size());
                EXPECT_EQ(0, std::memcmp(image.data() + rva, exe.data() + section.fileOffset,
                                         section.size));
            } else {
                EXPECT_TRUE(AllZero(image, rva, section.size));
            }
        }

        std::map<std::string, uint64_t> symbols =
            nm_symbols(RunProgram({NM_PATH, input.string()}).output, true);
        // operator[] on the map would add a missing symbol with address 0, and subtracting the
        // image base from that would point far outside the image.
        ASSERT_TRUE(symbols.count("marker") && symbols.count("table") && symbols.count("zeros"));
        const char marker[] = "SECTFILL-SAMPLE-MARKER";
        // sizeof counts the terminating zero, so 23 bytes are compared.
        EXPECT_EQ(0,
                  std::memcmp(image.data() + symbols["marker"] - imageBase, marker, sizeof marker));
        for (uint32_t i = 0; i < 16; ++i) {
            // Each int takes 4 bytes, lowest first: table[3] lies at offset 12 and reads 4, 0, 0,
            // 0.
            const uint8_t* value = image.data() + symbols["table"] - imageBase + 4 * i;
            EXPECT_EQ(value[0], i + 1);
            EXPECT_TRUE(value[1] == 0 && value[2] == 0 && value[3] == 0);
        }
        // 2048 ints of 4 bytes. The image shows the program before it runs, so the write to
        // zeros[7] in main has not happened.
        EXPECT_TRUE(AllZero(image, symbols["zeros"] - imageBase, 2048 * 4));
    }
}

} // namespace
