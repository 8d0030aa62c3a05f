// The converter's command-line words: which arguments are options, and the input and output
// names derived from the file argument.
#pragma once

#include "sectfill/compat/cstring.h"

// An argument beginning with a slash is an option, unless it holds a further slash: then it is
// an absolute path and can be the file argument.
bool IsOptionArgument(const char* pszArgument);

struct FileNames {
    CString strInput;  // the argument, with ".exe" appended when its last part has no dot
    CString strOutput; // the argument up to that dot (all of it without one), then ".img"
};

// The extension is sought behind the last directory separator, backslash or slash; the
// letters keep the case in which they were typed.
FileNames DeriveFileNames(const char* pszArgument);
