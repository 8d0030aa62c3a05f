// The two run-time library calls of the converter that this platform's C library lacks.
#pragma once

// Tests a path: mode 0 asks whether it exists, 2 whether it can be written, 4 whether it can
// be read, 6 both. Returns 0 when the answer is yes and -1 otherwise.
int _access(const char* pszPath, int nMode);

// Compares two strings byte by byte as unsigned values: negative, zero or positive as the first
// sorts before, equal to or after the second. The converter's texts are single-byte, where a
// multibyte comparison and a byte comparison agree.
int _mbscmp(const unsigned char* psz1, const unsigned char* psz2);
