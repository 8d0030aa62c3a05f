// Sectfill: turns a linked PE executable into a flat ".img" memory image for the board.
//
// Format: Sectfill [/verbose] [/nologo] file[.exe]
// Options come first, in any case; the first argument that is not an option is the file, and
// anything behind it is ignored. Exit status 0 when the image was written, 1 otherwise.
// --help (or -h) and --version, among the options or in the file's place, answer alone.

#include "sectfill/compat/crt.h"
#include "sectfill/compat/cstring.h"
#include "sectfill/file_names.h"
#include "sectfill/flat_image.h"

#include <cstdio>
#include <optional>
#include <string_view>

// The converter's own version, which its logo shows and --version prints.
#define SECTFILL_VERSION "1.1"

namespace {

int g_bShowLogo = 1;

bool OptionIs(const CString& strOption, const char* pszName) {
    return _mbscmp(reinterpret_cast<const unsigned char*>(static_cast<const char*>(strOption)),
                   reinterpret_cast<const unsigned char*>(pszName)) == 0;
}

const char* const HELP_TEXT =
    "Format: Sectfill [/verbose] [/nologo] file[.exe]\n"
    "Turns a linked PE executable into a flat memory image, file.img, for download.\n"
    "\n"
    "  /verbose      print a line for each step of the conversion\n"
    "  /nologo       leave out the copyright line\n"
    "  file[.exe]    the executable; .exe is added when its name has no extension\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 when the image was written, 1 otherwise.\n"
    "A file named -h, --help or --version can be given as ./-h and so on.\n";

// --help or --version among the options or as the file: answers it and gives the exit status.
std::optional<int> AnswerInformationRequest(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view strArgument = argv[i];
        if (strArgument == "--help" || strArgument == "-h") {
            std::fputs(HELP_TEXT, stdout);
            return 0;
        }
        if (strArgument == "--version") {
            std::printf("Sectfill %s\n", SECTFILL_VERSION);
            return 0;
        }
        if (!IsOptionArgument(argv[i])) {
            break;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = AnswerInformationRequest(argc, argv)) {
        return *status;
    }
    int i = 1;
    bool bUsage = false;
    for (; i < argc && IsOptionArgument(argv[i]); ++i) {
        CString strOption(argv[i] + 1);
        strOption.MakeLower();
        if (OptionIs(strOption, "verbose")) {
            g_bVerbose = 1;
        } else if (OptionIs(strOption, "nologo")) {
            g_bShowLogo = 0;
        } else {
            bUsage = true;
        }
    }
    if (i == argc) {
        bUsage = true;
    }
    if (g_bShowLogo) {
        std::printf("Sectfill " SECTFILL_VERSION " Copyright (C) the boardkit developers\n");
    }
    if (bUsage) {
        std::printf("Format: Sectfill [/verbose] [/nologo] file[.exe]\n");
        return 1;
    }

    const FileNames names = DeriveFileNames(argv[i]);
    if (_access(names.strInput, 0) == -1) {
        std::printf("Error: %s does not exist.\n", static_cast<const char*>(names.strInput));
        return 1;
    }
    return MakeFlatImage(names.strInput, names.strOutput) ? 0 : 1;
}
