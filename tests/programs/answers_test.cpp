// What every program answers at once, before it looks for a file, a port or a line: its help
// and its version, on standard output alone, with status 0 and nothing printed before them.
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto ANSWERED = 10s; // a program that only answers (help, version) has ended by then

struct Program {
    const char* name;
    const char* path;
    const char* help_start; // the first line of the help
    const char* version;    // each tool keeps the version its banner shows; boardsim the kit's
};

const Program PROGRAMS[] = {
    {"download", DOWNLOAD_PROGRAM, "Usage: download <filename>", "1.0"},
    {"serput", SERPUT_PROGRAM, "\nUsage:serput <filename>", "2.84"},
    {"Sectfill", SECTFILL_PROGRAM, "Format: Sectfill [/verbose] [/nologo] file[.exe]", "1.1"},
    {"boardsim", BOARDSIM_PROGRAM, "Usage: boardsim --pty|--socket=PATH", KIT_VERSION},
};

struct Answer {
    std::string out;
    std::string err;
    std::optional<int> status;
};

Answer run(const Program& program, const std::vector<std::string>& args, const TempDir& dir) {
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto err = dir.path() / "stderr";
    ChildProcess child(
        argv, {ChildProcess::Stream::captured(), ChildProcess::Stream::into(err), dir.path()});
    Answer answer;
    answer.status = child.wait(ANSWERED);
    answer.out = child.output();
    const std::vector<uint8_t> err_bytes = read_file(err);
    answer.err.assign(err_bytes.begin(), err_bytes.end());
    return answer;
}

// Sectfill said "Error: --help.exe does not exist.", download tried to open "-h", boardsim
// called --version a bad option, and download's --version came after its banner.
TEST(ProgramAnswers, HelpAndVersionAloneWithStatusZero) {
    for (const Program& program : PROGRAMS) {
        TempDir dir;
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(program.name) + " " + help);
            const Answer answer = run(program, {help}, dir);
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.out.rfind(program.help_start, 0), 0u) << answer.out;
            EXPECT_NE(answer.out.find("--version"), std::string::npos);
            EXPECT_EQ(answer.err, "");
        }
        SCOPED_TRACE(program.name);
        const Answer version = run(program, {"--version"}, dir);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(program.name) + " " + program.version + "\n");
        EXPECT_EQ(version.err, "");
    }
}

// A file named -h stays reachable as ./-h: the programs take it as the file, not as help.
TEST(ProgramAnswers, FileNamedDashHIsReachableAsDotSlash) {
    const Program& download = PROGRAMS[0];
    const Program& sectfill = PROGRAMS[2];
    TempDir dir;
    const Answer missing_image = run(download, {"./-h"}, dir);
    EXPECT_NE(missing_image.out.find("Could not open file './-h'."), std::string::npos);
    const Answer missing_exe = run(sectfill, {"./-h"}, dir);
    EXPECT_NE(missing_exe.out.find("Error: ./-h.exe does not exist."), std::string::npos);
}

TEST(ProgramAnswers, DownloadRefusesTwoDifferentBaudRatesOnStandardError) {
    TempDir dir;
    write_file(dir.path() / "app.img", {1, 2, 3});
    const Answer answer = run(PROGRAMS[0], {"app.img", "1", "9600", "--baud=115200"}, dir);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.err, "Two baud rates: 9600 as <baud rate> and 115200 as --baud. Give one.\n");
}

} // namespace
