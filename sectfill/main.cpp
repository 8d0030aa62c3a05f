// Sectfill: turns a linked PE executable into a flat ".img" memory image for the board.
//
// Format: Sectfill [/verbose] [/nologo] file[.exe]
// Options come first, in any case; the first argument that is not an option is the file, and
// anything behind it is ignored (an option there gets a hint on standard error). Exit status 0
// when the image was written, 1 otherwise. The converter's own lines go to standard output, the
// reasons behind them to standard error.
// --help (or -h) and --version, among the options or in the file's place, answer alone.

#include "sectfill/compat/crt.h"
#include "sectfill/compat/cstring.h"
#include "sectfill/error_line.h"
#include "sectfill/file_names.h"
#include "sectfill/flat_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The option pszWord names once its lead character (a slash, or a hyphen by mistake) is taken
// off: "verbose" or "nologo" in any case, null for none.
const char* KnownOption(const char* pszWord) {
    CString strOption(pszWord + 1);
    strOption.MakeLower();
    for (const char* pszName : {"verbose", "nologo"}) {
        if (OptionIs(strOption, pszName)) {
            return pszName;
        }
    }
    return nullptr;
}

// The usual slips around the file argument argv[iFile], told on standard error: an option
// written behind the file is not read, and one written with a hyphen was taken for the file.
void HintAtMisplacedOptions(int argc, char* argv[], int iFile, bool bInputMissing) {
    const char* pszFile = argv[iFile];
    const char* pszHyphened =
        pszFile[0] == '-' ? KnownOption(pszFile + (pszFile[1] == '-')) : nullptr;
    if (bInputMissing && pszHyphened != nullptr) {
        PrintErrorLine("'%s' was read as the file: an option begins with a slash (/%s).", pszFile,
                       pszHyphened);
    }
    for (int j = iFile + 1; j < argc; ++j) {
        if (IsOptionArgument(argv[j]) && KnownOption(argv[j]) != nullptr) {
            PrintErrorLine("'%s' behind the file was not read: options come before the file "
                           "(Sectfill %s %s).",
                           argv[j], argv[j], pszFile);
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = AnswerInformationRequest(argc, argv)) {
        return *status;
    }
    int i = 1;
    const char* pszUnknownOption = nullptr;
    for (; i < argc && IsOptionArgument(argv[i]); ++i) {
        const char* pszOption = KnownOption(argv[i]);
        if (pszOption == nullptr) {
            pszUnknownOption = pszUnknownOption != nullptr ? pszUnknownOption : argv[i];
        } else if (std::string_view(pszOption) == "verbose") {
            g_bVerbose = 1;
        } else {
            g_bShowLogo = 0;
        }
    }
    if (g_bShowLogo) {
        std::printf("Sectfill " SECTFILL_VERSION " Copyright (C) the boardkit developers\n");
    }
    if (pszUnknownOption != nullptr || i == argc) {
        std::printf("Format: Sectfill [/verbose] [/nologo] file[.exe]\n");
        if (pszUnknownOption != nullptr) {
            PrintErrorLine("'%s' is not an option: the options are /verbose and /nologo.",
                           pszUnknownOption);
        } else {
            PrintErrorLine("No file was named: give the executable to convert.");
        }
        return 1;
    }

    const FileNames names = DeriveFileNames(argv[i]);
    const bool bInputMissing = _access(names.strInput, 0) == -1;
    const int nAccessError = errno;
    HintAtMisplacedOptions(argc, argv, i, bInputMissing);
    if (bInputMissing) {
        std::printf("Error: %s does not exist.\n", static_cast<const char*>(names.strInput));
        PrintErrorLine("%s: %s.", static_cast<const char*>(names.strInput),
                       std::strerror(nAccessError));
        return 1;
    }
    return MakeFlatImage(names.strInput, names.strOutput) ? 0 : 1;
}
