/*
 * Feeds file arguments to DeriveFileNames and compares both derived names with the expected text.
 * An argument without an extension gets .exe for the input; the output swaps the last extension
 * for .img, so a.b.c gives a.b.img.
 */
#include "sectfill/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNames, DeriveInputAndOutputFromTheFileArgument) {
    struct Case {
        const char* argument;
        const char* input;
        const char* output;
    };
    // A trailing dot counts as an extension, an empty one: "prog." stays the input name. An
    // argument that already ends in .img yields the same name for input and output.
    const Case cases[] = {
        {"prog", "prog.exe", "prog.img"},
        {"prog.exe", "prog.exe", "prog.img"},
        {"PROG.EXE", "PROG.EXE", "PROG.img"},
        {"prog.bin", "prog.bin", "prog.img"},
        {"a.b.c", "a.b.c", "a.b.img"},
        {"prog.", "prog.", "prog.img"},
        {".\\prog", ".\\prog.exe", ".\\prog.img"},
        {"dir.x\\prog", "dir.x\\prog.exe", "dir.x\\prog.img"},
        {"prog.img", "prog.img", "prog.img"},
        // A slash separates directories too, so a dot in a folder name is no extension.
        {"dir.x/prog", "dir.x/prog.exe", "dir.x/prog.img"},
        {"./prog", "./prog.exe", "./prog.img"},
        {"/home/dev/v1.2/Prog", "/home/dev/v1.2/Prog.exe", "/home/dev/v1.2/Prog.img"},
        {"dir.x/sub\\prog.EXE", "dir.x/sub\\prog.EXE", "dir.x/sub\\prog.img"},
    };
    for (const Case& c : cases) {
        const FileNames names = DeriveFileNames(c.argument);
        EXPECT_EQ(std::string(names.strInput), c.input) << c.argument;
        EXPECT_EQ(std::string(names.strOutput), c.output) << c.argument;
    }
}

} // namespace
