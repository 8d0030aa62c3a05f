// Inputs that cannot be converted, and files that cannot be opened or mapped: one error line on
// standard error (behind the converter's own "is not a PE executable" on standard output),
// status 1, and no output file created or changed.

#include "held_file.h"
#include "sectfill_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Damages the finished bytes, so only what the callback touches departs from a consistent
// executable; it may also shorten the vector. Its offsets follow from the builder's layout: with
// e_lfanew 0x80, byte 0x81 is the 'E' of the signature, 0x86 starts NumberOfSections, 0x94 starts
// SizeOfOptionalHeader, and 0x178 + 40 + 20 is PointerToRawData of the second section.
std::vector<uint8_t> Damaged(TestPe pe, const std::function<void(std::vector<uint8_t>&)>& damage) {
    std::vector<uint8_t> bytes = BuildPe(pe).bytes;
    damage(bytes);
    return bytes;
}

// Leaves the machine, optional header size and e_lfanew at TestPe's defaults, so a refusal comes
// from the section layout or SizeOfImage alone. The numbers in each section are virtual address,
// virtual size and raw size.
TestPe WithSections(std::vector<TestSection> sections, uint32_t sizeOfImage) {
    TestPe pe;
    pe.sections = std::move(sections);
    pe.sizeOfImage = sizeOfImage;
    return pe;
}

// One refused input. An existing of {} means there is no output beforehand and none may appear; a
// length means a file of that many bytes that must survive. original stays empty for faults found
// after the signature check, and for the empty file, which already fails at mapping.
struct FaultCase {
    const char* what;
    std::vector<uint8_t> input;
    std::string message;                 // on standard error; "{in}" and "{out}" stand for names
    std::optional<std::size_t> existing; // an earlier output of this length, to stay as it was
    std::string original = "";           // the converter's own line on standard output, if any
};

// The layout cases rest on how many bytes a section owns: its VirtualSize, or its raw size when
// VirtualSize is 0. At 0x4F00 with 0x180 virtual and 0x400 raw bytes, .a reaches 0x5080, not
// 0x5300. At 0x1000 with VirtualSize 0 and 0x400 raw bytes it owns everything up to 0x1400 and so
// collides with .b at 0x1200.
TEST(InputFaults, RefusedWithOneLineBeforeTheOutputIsTouched) {
    const auto noDamage = [](std::vector<uint8_t>&) {};
    const std::string NOT_PE = "Error: {in} is not a PE executable.\n";
    // Several header cases sit right at a limit or would slip through 32-bit sums. SizeOfImage
    // occupies bytes 0x38 to 0x3B of the optional header, so a length of 0x3B is one byte short.
    // An e_lfanew of 0xFFFFFFFE plus 4 signature bytes wraps to 2, and raw data at 0xFFFFFF00 plus
    // 0x1400 wraps to 0x1300, inside the 0x1800-byte file. A table of 200 entries would end at
    // 0x178 + 200 * 40 = 0x20B8, beyond that file.
    const FaultCase cases[] = {
        {"no PE signature", Damaged(WorkedExample(), [](auto& b) { b[0x81] = 'X'; }),
         "{in}: the 4 bytes at e_lfanew (80h) are not the PE signature.\n", 0x100, NOT_PE},
        {"empty file", {}, "Error: {in} cannot be mapped: the file is empty.\n", {}},
        {"too short for e_lfanew",
         std::vector<uint8_t>(0x3F, 0),
         "{in}: at 63 bytes it is too short for a DOS header.\n",
         {},
         NOT_PE},
        {"e_lfanew beyond the end",
         Damaged(WorkedExample(), [](auto& b) { PutU32(b, 0x3C, 0x10000); }),
         "{in}: e_lfanew (10000h) points beyond the end of the file.\n",
         {},
         NOT_PE},
        {"e_lfanew wrapping around",
         Damaged(WorkedExample(), [](auto& b) { PutU32(b, 0x3C, 0xFFFFFFFE); }),
         "{in}: e_lfanew (fffffffeh) points beyond the end of the file.\n",
         {},
         NOT_PE},
        {"cut inside the file header",
         Damaged(WorkedExample(), [](auto& b) { b.resize(0x90); }),
         "Error: {in} is cut short inside its PE file header.\n",
         {}},
        {"optional header too short for SizeOfImage",
         Damaged(WorkedExample(), [](auto& b) { PutU16(b, 0x94, 0x3B); }),
         "Error: {in} has an optional header of 59 bytes, too short to hold SizeOfImage.\n",
         {}},
        {"cut inside the optional header",
         Damaged(WorkedExample(), [](auto& b) { b.resize(0x100); }),
         "Error: {in} is cut short inside its optional header.\n",
         {}},
        {"cut inside the section table",
         Damaged(WorkedExample(), [](auto& b) { PutU16(b, 0x86, 200); }),
         "Error: {in} is cut short inside its section table (200 sections at 178h).\n",
         {}},
        {"raw data beyond the end",
         Damaged(WorkedExample(), [](auto& b) { PutU32(b, 0x178 + 40 + 20, 0x7FFFFF00); }),
         "Error: {in} has section \".data\" whose raw data (512 bytes at 7fffff00h) runs past the "
         "end of the file.\n",
         {}},
        {"raw data wrapping around",
         Damaged(WorkedExample(), [](auto& b) { PutU32(b, 0x178 + 20, 0xFFFFFF00); }),
         "Error: {in} has section \".text\" whose raw data (5120 bytes at ffffff00h) runs past the "
         "end of the file.\n",
         {}},
        {"gap beyond SizeOfImage",
         Damaged(WithSections({{".a", 0x100, 0x10, 0x10}, {".far", 0x6000, 0, 0}}, 0x5000),
                 noDamage),
         "Error: {in} has section \".far\" reaching offset 6000h, beyond SizeOfImage (5000h).\n",
         0x100},
        {"copy beyond SizeOfImage",
         Damaged(WithSections({{".a", 0x4F00, 0x200, 0x200}}, 0x5000), noDamage),
         "Error: {in} has section \".a\" reaching offset 5100h, beyond SizeOfImage (5000h).\n",
         {}},
        {"a virtual address more than 2 GiB above the walk's end is no negative gap",
         Damaged(WithSections({{".far", 0x90000000, 0x10, 0x10}}, 0x1000), noDamage),
         "Error: {in} has section \".far\" reaching offset 90000010h, beyond SizeOfImage "
         "(1000h).\n",
         {}},
        {"padding running past the image end gives way, owned bytes do not",
         Damaged(WithSections({{".a", 0x4F00, 0x180, 0x400}}, 0x5000), noDamage),
         "Error: {in} has section \".a\" reaching offset 5080h, beyond SizeOfImage (5000h).\n",
         {}},
        {"sections owning a common byte",
         Damaged(WithSections({{".text", 0x1000, 0x300, 0x200}, {".data", 0x1200, 0x100, 0x100}},
                              0x5000),
                 noDamage),
         "Error: {in} has sections \".text\" and \".data\" overlapping at offset 1200h.\n", 0x100},
        {"overlap found by address, whatever the table order",
         Damaged(WithSections({{".c", 0x3000, 0x10, 0x10},
                               {".b", 0x2000, 0x100, 0x100},
                               {".a", 0x1000, 0x1100, 0x100}},
                              0x5000),
                 noDamage),
         "Error: {in} has sections \".a\" and \".b\" overlapping at offset 2000h.\n",
         {}},
        // A VirtualSize of 0 lets the section own its raw data: none of it is padding.
        {"raw data of a section without VirtualSize running into the next",
         Damaged(WithSections({{".a", 0x1000, 0, 0x400}, {".b", 0x1200, 0x10, 0x10}}, 0x5000),
                 noDamage),
         "Error: {in} has sections \".a\" and \".b\" overlapping at offset 1200h.\n",
         {}},
        {"tail beyond SizeOfImage",
         Damaged(WithSections({{".bss", 0x4000, 0x1001, 0}}, 0x5000), noDamage),
         "Error: {in} has section \".bss\" reaching offset 5001h, beyond SizeOfImage (5000h).\n",
         {}},
        {"SizeOfImage 0 and no output",
         Damaged(WithSections({{".a", 0x100, 0x10, 0x10}}, 0), noDamage),
         "Error: {in} has SizeOfImage 0 and {out} is missing or empty, so the image has no "
         "length.\n",
         {}},
        {"SizeOfImage 0 and an output too short",
         Damaged(WithSections({{".a", 0x100, 0x10, 0x10}}, 0), noDamage),
         "Error: {in} has section \".a\" reaching offset 110h, beyond the end of {out} (100h), "
         "which stands in for its SizeOfImage of 0.\n",
         0x100},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path input = dir.file("prog.exe");
        const fs::path output = dir.file("prog.img");
        write_file(input, c.input);
        // Empty when the case has no earlier output, and then neither written nor compared.
        // Otherwise the 0xEE bytes reveal a zero fill as well as a change of length.
        const std::vector<uint8_t> earlier(c.existing.value_or(0), 0xEE);
        if (c.existing) {
            write_file(output, earlier);
        }

        // The argument has no extension, so the converter has to work out the two paths prepared
        // above by itself.
        const ProgramRun run = RunSectfill({"/nologo", dir.file("prog").string()});
        EXPECT_EQ(run.status, 1);
        const std::string message = WithNames(c.message, input.string(), output.string());
        // Both streams are compared in full, which also catches an extra message or one sent to
        // the wrong stream.
        EXPECT_EQ(run.output, WithNames(c.original, input.string(), output.string()));
        EXPECT_EQ(run.errors, message);
        EXPECT_EQ(read_file(input), c.input);
        if (c.existing) {
            EXPECT_EQ(read_file(output), earlier);
        } else {
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

TEST(InputFaults, FileThatCannotBeOpenedIsNamedWithTheReason) {
    struct Case {
        const char* what;
        // Brings about the fault once both files exist. The result owns the lock where one is
        // needed, so the caller decides how long the file stays held; an empty result means the
        // fault lies in the file's permissions.
        std::function<std::optional<HeldFile>(const fs::path& input, const fs::path& output)> setUp;
        std::string message;
    };
    const auto readOnly = [](const fs::path& path) {
        // Replaces the whole mode, so the write bits go while the checks after the run can still
        // read the file.
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    const Case cases[] = {
        {"output held by another program",
         [](const fs::path&, const fs::path& output) {
             // HeldFile can be neither copied nor moved, so it is built inside the optional, which
             // is itself returned without a move.
             return std::optional<HeldFile>(std::in_place, output);
         },
         "Error: {out} cannot be opened: the file is in use.\n"},
        {"input held by another program",
         [](const fs::path& input, const fs::path&) {
             return std::optional<HeldFile>(std::in_place, input);
         },
         "Error: {in} cannot be opened: the file is in use.\n"},
        {"read-only output",
         [&](const fs::path&, const fs::path& output) {
             readOnly(output);
             return std::optional<HeldFile>();
         },
         "Error: {out} cannot be opened: the file or its folder is read-only.\n"},
        {"read-only input",
         [&](const fs::path& input, const fs::path&) {
             readOnly(input);
             return std::optional<HeldFile>();
         },
         "Error: {in} cannot be opened: the file or its folder is read-only.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path input = dir.file("prog.exe");
        const fs::path output = dir.file("prog.img");
        // A valid executable, so that opening the files is the only step left to fail.
        const std::vector<uint8_t> pe = BuildPe(WorkedExample()).bytes;
        const std::vector<uint8_t> earlier(0x100, 0xEE);
        write_file(input, pe);
        write_file(output, earlier);
        // Has to outlive the run, because the lock ends when the HeldFile closes its descriptor.
        const std::optional<HeldFile> held = c.setUp(input, output);
        if (held) {
            // If the lock had not been obtained, the run could succeed and the failures below
            // would wrongly point at the converter.
            ASSERT_TRUE(held->Held());
        }

        const ProgramRun run = RunSectfill({"/nologo", dir.file("prog").string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, WithNames(c.message, input.string(), output.string()));
        // The lock is only advisory, so these plain reads get through while held still has it.
        EXPECT_EQ(read_file(input), pe);
        EXPECT_EQ(read_file(output), earlier);
    }
}

} // namespace
