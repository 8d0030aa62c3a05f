/*
 * Both calls rest on their POSIX and C counterparts, access() and strcmp().
 */
#include "sectfill/compat/crt.h"

#include <cstring>
#include <unistd.h>

int _access(const char* pszPath, int nMode) {
    // F_OK is zero, so mode 0 tests existence alone.
    int how = F_OK;
    if (nMode & 2) {
        how |= W_OK;
    }
    if (nMode & 4) {
        how |= R_OK;
    }
    return access(pszPath, how) == 0 ? 0 : -1;
}

int _mbscmp(const unsigned char* psz1, const unsigned char* psz2) {
    return std::strcmp(reinterpret_cast<const char*>(psz1), reinterpret_cast<const char*>(psz2));
}
