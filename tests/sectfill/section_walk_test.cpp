// The section walk, run through the Sectfill program with the trace on: each case is a small
// executable, the exact trace it must print, and where each section's raw data must land in the
// new image (every other byte zero).

#include "sectfill_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The numbers chain: .text ends at 1000h + 5120 = 2400h, so 3072 zeros lead up to .data at 3000h.
// Its 512 raw bytes and 1536 zeros of tail end at 3800h, 2048 more reach .bss at 4000h, and its
// 768 zeros end the walk at 4300h. With no raw data, .bss has no copying line.
const char kWorkedExampleTrace[] = "Section .text\n"
                                   "\tPadding with 4096 0s at offset 0h\n"
                                   "\tCopying 5120 bytes to offset 1000h\n"
                                   "Section .data\n"
                                   "\tPadding with 3072 0s at offset 2400h\n"
                                   "\tCopying 512 bytes to offset 3000h\n"
                                   "\tPadding section with 1536 0s at offset 3200h\n"
                                   "Section .bss\n"
                                   "\tPadding with 2048 0s at offset 3800h\n"
                                   "\tPadding section with 768 0s at offset 4000h\n";

// Works on its own copy and returns it, so a case can state its one difference from a base
// executable inside the table. The plain function pointer accepts only lambdas that capture
// nothing.
TestPe With(TestPe pe, void (*change)(TestPe&)) {
    change(pe);
    return pe;
}

// One executable with the trace and the image it must give. A section index in placed counts in
// the table order of pe, while the order of the list decides which bytes win where raw data
// overlaps.
struct WalkCase {
    const char* what;
    TestPe pe;
    std::string output; // "{in}" stands for the input name
    // Sections without raw data are left out, as their bytes are zero anyway. Where padding gives
    // way, the section that keeps its bytes comes later: .b at 0x2000 is listed after .a, whose
    // 0x200 raw bytes from 0x1F00 would otherwise cover it.
    std::vector<Placed> placed;
};

TEST(SectionWalk, PlacesSectionsAndTracesEveryStep) {
    // Gap zeros run from the furthest end reached so far, which a lower section does not move
    // back. In the out of order case .b ends at 2100h, .a at 1000h gets no padding line, and .c at
    // 2180h needs only the 128 zeros from 2100h. Raw data is cut only beyond the virtual size, at
    // the next higher section or the image end.
    const WalkCase cases[] = {
        {"worked example", WorkedExample(), kWorkedExampleTrace, {{0, 0x1000}, {1, 0x3000}}},
        {"a section out of table order lands at its address, among the zeros written before",
         {{{".b", 0x2000, 0x100, 0x100}, {".a", 0x1000, 0x80, 0x80}, {".c", 0x2180, 0x10, 0x10}},
          0x3000},
         "Section .b\n"
         "\tPadding with 8192 0s at offset 0h\n"
         "\tCopying 256 bytes to offset 2000h\n"
         "Section .a\n"
         "\tCopying 128 bytes to offset 1000h\n"
         "Section .c\n"
         "\tPadding with 128 0s at offset 2100h\n"
         "\tCopying 16 bytes to offset 2180h\n",
         {{0, 0x2000}, {1, 0x1000}, {2, 0x2180}}},
        {"raw data longer than the virtual size is copied whole, without tail",
         {{{".text", 0x1000, 0x10, 0x200}, {".data", 0x1400, 0x20, 0x20}}, 0x2000},
         "Section .text\n"
         "\tPadding with 4096 0s at offset 0h\n"
         "\tCopying 512 bytes to offset 1000h\n"
         "Section .data\n"
         "\tPadding with 512 0s at offset 1200h\n"
         "\tCopying 32 bytes to offset 1400h\n",
         {{0, 0x1000}, {1, 0x1400}}},
        // Raw data rounded up to a FileAlignment larger than the SectionAlignment.
        {"padding running into the next section gives way",
         {{{".text", 0x1000, 0x100, 0x400}, {".data", 0x1200, 0x80, 0x200}}, 0x2000},
         "Section .text\n"
         "\tPadding with 4096 0s at offset 0h\n"
         "\tCopying 512 bytes to offset 1000h\n"
         "\tLeaving out 512 bytes of padding beyond the virtual size, from offset 1200h\n"
         "Section .data\n"
         "\tCopying 512 bytes to offset 1200h\n",
         {{0, 0x1000}, {1, 0x1200}}},
        {"padding gives way to the section above it even when that one comes first in the table",
         {{{".b", 0x2000, 0x100, 0x100}, {".a", 0x1F00, 0x80, 0x200}}, 0x3000},
         "Section .b\n"
         "\tPadding with 8192 0s at offset 0h\n"
         "\tCopying 256 bytes to offset 2000h\n"
         "Section .a\n"
         "\tCopying 256 bytes to offset 1f00h\n"
         "\tLeaving out 256 bytes of padding beyond the virtual size, from offset 2000h\n",
         {{1, 0x1F00}, {0, 0x2000}}},
        {"padding running past the image end gives way",
         {{{".text", 0x1000, 0x100, 0x400}}, 0x1200},
         "Section .text\n"
         "\tPadding with 4096 0s at offset 0h\n"
         "\tCopying 512 bytes to offset 1000h\n"
         "\tLeaving out 512 bytes of padding beyond the virtual size, from offset 1200h\n",
         {{0, 0x1000}}},
        {"names of eight characters, of none, and cut at a zero byte",
         {{{"ABCDEFGH", 0, 0x10, 0x10},
           {"", 0x100, 0x40, 0},
           {std::string("ab\0xy", 5), 0x200, 0, 0}},
          0x1000},
         "Section ABCDEFGH\n"
         "\tCopying 16 bytes to offset 0h\n"
         "Section \n"
         "\tPadding with 240 0s at offset 10h\n"
         "\tPadding section with 64 0s at offset 100h\n"
         "Section ab\n"
         "\tPadding with 192 0s at offset 140h\n",
         {{0, 0}}},
        {"no sections", {{}, 0x2000}, "", {}},
        {"ARM machine: warning, then the walk",
         With(WorkedExample(), [](TestPe& pe) { pe.machine = 0x01C0; }),
         std::string("Warning: {in} is not a 386 executable.\n") + kWorkedExampleTrace,
         {{0, 0x1000}, {1, 0x3000}}},
        {"no MZ at the start",
         With(WorkedExample(), [](TestPe& pe) { pe.withMz = false; }),
         kWorkedExampleTrace,
         {{0, 0x1000}, {1, 0x3000}}},
        // The section table follows the optional header, whatever its size.
        {"64-bit optional header of 240 bytes",
         With(WorkedExample(),
              [](TestPe& pe) {
                  // The machine value alone brings the warning, as in the ARM case; the walk goes
                  // on regardless.
                  pe.machine = 0x8664;
                  // An unchanged trace shows that the section table is still found behind the
                  // longer header.
                  pe.sizeOfOptionalHeader = 240;
              }),
         std::string("Warning: {in} is not a 386 executable.\n") + kWorkedExampleTrace,
         {{0, 0x1000}, {1, 0x3000}}},
        {"optional header without data directories",
         With(WorkedExample(), [](TestPe& pe) { pe.sizeOfOptionalHeader = 96; }),
         kWorkedExampleTrace,
         {{0, 0x1000}, {1, 0x3000}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, because a prog.img left by the case before would keep
        // its bytes where the walk does not reach.
        TempDir dir;
        const BuiltPe built = BuildPe(c.pe);
        write_file(dir.file("prog.exe"), built.bytes);

        // The name goes in without its extension, yet the warning must name prog.exe and the image
        // must appear as prog.img.
        const ProgramRun run = RunSectfill({"/verbose", "/nologo", dir.file("prog").string()});
        EXPECT_EQ(run.status, 0);
        // No expected text here contains the output token, so its name can stay empty.
        EXPECT_EQ(run.output, WithNames(c.output, dir.file("prog.exe").string(), ""));
        // Comparing whole vectors checks the file's length as well as its bytes, including the
        // zeros behind the last section.
        EXPECT_EQ(read_file(dir.file("prog.img")),
                  ExpectedImage(built, c.pe.sizeOfImage, c.placed));
    }
}

TEST(SectionWalk, WithoutTraceASuccessfulConversionPrintsNothing) {
    TempDir dir;
    const BuiltPe built = BuildPe(WorkedExample());
    write_file(dir.file("prog.exe"), built.bytes);
    // Here the extension is given, and the output is still prog.img.
    const ProgramRun run = RunSectfill({"/nologo", dir.file("prog.exe").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    // The walk ends at 0x4300, so the comparison also covers the zeros that fill the new file up
    // to 0x5000.
    EXPECT_EQ(read_file(dir.file("prog.img")),
              ExpectedImage(built, 0x5000, {{0, 0x1000}, {1, 0x3000}}));
}

// An existing output keeps its bytes where the walk does not reach, and its length when it is
// longer than the image; SizeOfImage 0 takes the existing output's length.
TEST(SectionWalk, ExistingOutputIsGrownButNeverShortened) {
    struct Case {
        const char* what;
        uint32_t sizeOfImage;
        std::size_t existing;
        std::size_t expectedLength;
    };
    // The expected length is the larger of SizeOfImage and the existing length, which also covers
    // SizeOfImage 0.
    const Case cases[] = {
        {"longer output", 0x5000, 0x6000, 0x6000},
        {"shorter output", 0x5000, 0x100, 0x5000},
        {"SizeOfImage 0", 0, 0x4800, 0x4800},
    };
    // Where the worked example's last padding stops: .bss at 0x4000 plus 768 zeros. Below this
    // offset the walk writes each byte, gaps included, so nothing of the old output survives
    // there.
    constexpr std::size_t kWalkEnd = 0x4300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TestPe pe = WorkedExample();
        pe.sizeOfImage = c.sizeOfImage;
        const BuiltPe built = BuildPe(pe);
        write_file(dir.file("prog.exe"), built.bytes);
        // A filler other than zero tells kept bytes from zeros that the walk or the growing wrote.
        write_file(dir.file("prog.img"), std::vector<uint8_t>(c.existing, 0xEE));

        const ProgramRun run = RunSectfill({"/nologo", dir.file("prog").string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        std::vector<uint8_t> expected = ExpectedImage(built, kWalkEnd, {{0, 0x1000}, {1, 0x3000}});
        // Growing adds zeros: the output of 0x100 bytes must end with zeros from 0x4300 to 0x5000.
        expected.resize(c.expectedLength, 0);
        // Old bytes remain from the walk's end to the old length, 0x4300 to 0x6000 for the longer
        // output. The maximum makes the range empty, not reversed, when the old file ended before
        // the walk did.
        std::fill(expected.begin() + kWalkEnd,
                  expected.begin() + static_cast<long>(std::max(c.existing, kWalkEnd)), 0xEE);
        EXPECT_EQ(read_file(dir.file("prog.img")), expected);
    }
}

} // namespace
