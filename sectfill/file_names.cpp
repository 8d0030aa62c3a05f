/*
 * Sorts command-line words by their slashes, and derives both file names from one argument by
 * finding the dot in its last part.
 */
#include "sectfill/file_names.h"

#include <cstring>

bool IsOptionArgument(const char* pszArgument) {
    return pszArgument[0] == '/' && std::strchr(pszArgument + 1, '/') == nullptr;
}

FileNames DeriveFileNames(const char* pszArgument) {
    const char* pszLastPart = pszArgument;
    for (const char* p = pszArgument; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            pszLastPart = p;
        }
    }
    // Searching from the last separator ignores dots in directory names: a.b\prog gives
    // a.b\prog.exe and a.b\prog.img.
    const char* pszDot = std::strrchr(pszLastPart, '.');

    FileNames names{pszArgument, {}};
    if (pszDot == nullptr) {
        names.strInput += ".exe";
        names.strOutput = pszArgument;
    } else {
        names.strOutput = CString(pszArgument, static_cast<int>(pszDot - pszArgument));
    }
    names.strOutput += ".img";
    return names;
}
