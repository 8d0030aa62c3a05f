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

// The converter's own lines on standard output; the reason behind each failure, and a hint on an
// option written where it is not read, on standard error.
TEST(CommandLine, OptionsLogoUsageAndStatus) {
    struct Case {
        std::vector<std::string> args; // "{dir}" stands for the directory holding prog.exe
        std::string output;
        int status;
        bool converts;
        std::string errors;
    };
    const std::string noFile = "No file was named: give the executable to convert.\n";
    const std::string options = "' is not an option: the options are /verbose and /nologo.\n";
    const std::string missing = ": No such file or directory.\n";
    const Case cases[] = {
        {{}, kLogo + kUsage, 1, false, noFile},
        {{"/nologo"}, kUsage, 1, false, noFile},
        {{"prog"}, kLogo, 0, true, ""},
        {{"/NoLogo", "/VERBOSE", "prog"}, kTrace, 0, true, ""},
        {{"/verb", "prog"}, kLogo + kUsage, 1, false, "'/verb" + options},
        {{"/", "prog"}, kLogo + kUsage, 1, false, "'/" + options},
        {{"/bogus", "/nologo", "prog"}, kUsage, 1, false, "'/bogus" + options},
        // Regression: an option behind the file, or one with a hyphen, was dropped in silence.
        {{"/nologo", "prog", "/verbose"},
         "",
         0,
         true,
         "'/verbose' behind the file was not read: options come before the file (Sectfill "
         "/verbose prog).\n"},
        {{"/nologo", "-Verbose", "prog"},
         "Error: -Verbose.exe does not exist.\n",
         1,
         false,
         "'-Verbose' was read as the file: an option begins with a slash (/verbose).\n"
         "-Verbose.exe" +
             missing},
        {{"/nologo", "-prog"},
         "Error: -prog.exe does not exist.\n",
         1,
         false,
         "-prog.exe" + missing},
        {{"/nologo", "missing"},
         "Error: missing.exe does not exist.\n",
         1,
         false,
         "missing.exe" + missing},
        // A slash that opens an absolute path is no option.
        {{"/verbose", "{dir}/prog"}, kLogo + kTrace, 0, true, ""},
        {{"/nologo", "/verbose/prog"},
         "Error: /verbose/prog.exe does not exist.\n",
         1,
         false,
         "/verbose/prog.exe" + missing},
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
        EXPECT_EQ(run.errors, c.errors);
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
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "Error: prog.img cannot be opened: the file is in use.\n");
    EXPECT_EQ(read_file(dir.file("prog.img")), bytes);
}

} // namespace
