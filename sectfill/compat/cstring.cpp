/*
 * The text lives in a std::string, which does the copying and growing.
 */
#include "sectfill/compat/cstring.h"

#include <cstddef>

CString::CString(const char* psz) : m_str(psz) {}

// Needs no terminator in pch; nLength must not be negative, since the cast would make it huge.
CString::CString(const char* pch, int nLength) : m_str(pch, static_cast<std::size_t>(nLength)) {}

CString& CString::operator=(const char* psz) {
    m_str = psz;
    return *this;
}

CString& CString::operator+=(const char* psz) {
    m_str += psz;
    return *this;
}

void CString::MakeLower() {
    for (char& ch : m_str) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
}
