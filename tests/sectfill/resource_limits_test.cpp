// Runs that fail for want of disk space or memory, produced with resource limits on the Sectfill
// process: the output file cannot be grown (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
// fails instead of killing the process, as on a full disk) or cannot be mapped once it was grown
// (RLIMIT_AS). One error line on standard error, status 1, and the output as it was: a new one
// removed, an older shorter one with its old bytes and length.

#include "sectfill_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Sectfill started by a shell that first applies the limits, so that they hold for it alone.
ProgramRun RunSectfillLimited(const std::string& limits, const fs::path& input) {
    return RunProgram({"/bin/sh", "-c", limits + "; exec \"$@\"", "sh", SECTFILL_PATH, "/nologo",
                       input.string()});
}

TEST(ResourceLimits, FailedRunLeavesTheOutputAsItWas) {
    struct Case {
        const char* what;
        const char* limits; // shell commands
        uint32_t sizeOfImage;
        std::optional<std::size_t> existing; // an earlier output of this length
        const char* message;                 // "{out}" stands for the output name
        bool needsAddressSpace = false;      // the sanitizers reserve more than the limit allows
    };
    const char kFileTooLarge[] = "Error: {out} cannot be mapped: file too large.\n";
    const char kNoMemory[] = "Error: {out} cannot be mapped: there is not enough memory.\n";
    const Case cases[] = {
        {"space refused, new output", "ulimit -f 16; trap '' XFSZ", 0x5000, {}, kFileTooLarge},
        {"space refused, shorter output", "ulimit -f 16; trap '' XFSZ", 0x5000, 0x100,
         kFileTooLarge},
        {"mapping refused after growing, new output",
         "ulimit -v 98304",
         0x10000000,
         {},
         kNoMemory,
         true},
        {"mapping refused after growing, shorter output", "ulimit -v 98304", 0x10000000, 0x100,
         kNoMemory, true},
        {"new output created read-only",
         "umask 222",
         0x5000,
         {},
         "Error: {out} cannot be opened: the file or its folder is read-only.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
        if (c.needsAddressSpace) {
            continue;
        }
#endif
        TempDir dir;
        const fs::path input = dir.file("prog.exe");
        const fs::path output = dir.file("prog.img");
        TestPe pe;
        pe.sections = {{".text", 0x1000, 0x1234, 0x1400}, {".data", 0x3000, 0x800, 0x200}};
        pe.sizeOfImage = c.sizeOfImage;
        write_file(input, BuildPe(pe).bytes);
        const std::vector<uint8_t> earlier(c.existing.value_or(0), 0xEE);
        if (c.existing) {
            write_file(output, earlier);
        }

        const ProgramRun run = RunSectfillLimited(c.limits, input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, WithNames(c.message, input.string(), output.string()));
        if (c.existing) {
            EXPECT_EQ(read_file(output), earlier);
        } else {
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

} // namespace
