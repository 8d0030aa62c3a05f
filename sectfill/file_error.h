// Why a file could not be opened or mapped, in words for the user.
#pragma once

#include "sectfill/compat/win32_file.h"

#include <string>

// dwError is a GetLastError code after a failed file or mapping call.
std::string DescribeFileError(DWORD dwError);
