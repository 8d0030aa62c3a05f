// The class library's text string, with the few operations the converter uses: construct,
// assign, append, lower-case, and hand out the text for printf and the file calls.
#pragma once

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* psz);              // NOLINT: converts like the library's own
    CString(const char* pch, int nLength); // the first nLength characters of pch

    CString& operator=(const char* psz);
    CString& operator+=(const char* psz);

    // Lower-cases the letters A to Z and leaves every other byte alone, whatever the locale.
    void MakeLower();

    operator const char*() const { return m_str.c_str(); } // NOLINT: used wherever text is expected

private:
    std::string m_str;
};
