// The converter's command line: options, logo, usage line, the existence check and the exit
// status, run as the user runs it, in the directory that holds the executable.

#include "sectfill_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::string kLogo = "Sectfill 1.1 Copyright (C) the boardkit developers\n";
const std::string kUsage = "Format: Sectfill [/verbose] [/nologo] file[.exe]\n";
const std::string kTrace = "Section .text\n"
                           "\tPadding with 4096 0s at offset 0h\n"
                           "\tCopying 512 bytes to offset 1000h\n";

TEST(CommandLine, OptionsLogoUsageAndStatus) {
    struct Case {
        std::vector<std::string> args; // "{dir}" stands for the directory holding prog.exe
        std::string output;
        int status;
        bool converts;
    };
    const Case cases[] = {
        {{}, kLogo + kUsage, 1, false},
        {{"/nologo"}, kUsage, 1, false},
        {{"prog"}, kLogo, 0, true},
        {{"/NoLogo", "/VERBOSE", "prog"}, kTrace, 0, true},
        {{"/verb", "prog"}, kLogo + kUsage, 1, false},
        {{"/", "prog"}, kLogo + kUsage, 1, false},
        {{"/bogus", "/nologo", "prog"}, kUsage, 1, false},
        {{"/nologo", "prog", "/verbose"}, "", 0, true},
        {{"/nologo", "-prog"}, "Error: -prog.exe does not exist.\n", 1, false},
        {{"/nologo", "missing"}, "Error: missing.exe does not exist.\n", 1, false},
        // A slash that opens an absolute path is no option.
        {{"/verbose", "{dir}/prog"}, kLogo + kTrace, 0, true},
        {{"/nologo", "/verbose/prog"}, "Error: /verbose/prog.exe does not exist.\n", 1, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& arg : c.args) {
            args.push_back(arg.starts_with("{dir}") ? dir.path().string() + arg.substr(5) : arg);
            shown += " " + arg;
        }
        SCOPED_TRACE("Sectfill" + shown);
        TestPe pe;
        pe.sections = {{".text", 0x1000, 0x200, 0x200}};
        pe.sizeOfImage = 0x2000;
        write_file(dir.file("prog.exe"), BuildPe(pe).bytes);

        const ProgramRun run = RunSectfill(args, dir.path().string());
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(fs::exists(dir.file("prog.img")), c.converts);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  c.converts ? 2 : 1)
            << "a file other than prog.img appeared";
    }
}

// With the extension .img the input is also the output: the input is held while the output is
// opened, so the second open fails and the file stays as it was.
TEST(CommandLine, ImageExtensionNamesTheInputAsItsOwnOutput) {
    TempDir dir;
    TestPe pe;
    pe.sections = {{".text", 0x1000, 0x200, 0x200}};
    const std::vector<uint8_t> bytes = BuildPe(pe).bytes;
    write_file(dir.file("prog.img"), bytes);
    const ProgramRun run = RunSectfill({"/nologo", "prog.img"}, dir.path().string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Error: prog.img cannot be opened: the file is in use.\n");
    EXPECT_EQ(read_file(dir.file("prog.img")), bytes);
}

} // namespace
