// One file that the converter reaches through a memory mapping.
//
// Map opens the file for reading and writing, held exclusively while the handles are open, and
// maps it whole: at its own length, or at a given length that grows a shorter file (a longer
// file keeps its length and only its first bytes are mapped). The object owns the file handle
// and the handle of the mapping object and closes both in CloseHandles and in its destructor.
// The view itself is never unmapped: it stays valid after the handles are closed, until the
// program ends, and what is written into it reaches the file. The class prints nothing; after
// a failed Map, GetLastError tells why, and m_hFile tells whether the open or the mapping
// failed.
//
// A failed Map leaves the file as it found it, so that a run that fails changes no file: a file
// it grew gets its old length back at once (nothing was written into it), and a file it created
// is removed when the handles are closed.
#pragma once

#include "sectfill/compat/cstring.h"
#include "sectfill/compat/object.h"
#include "sectfill/compat/win32_file.h"

class CMappedFile : public CObject {
public:
    explicit CMappedFile(LPCSTR pszName);
    ~CMappedFile() override;

    // Returns the first byte of the view, or null when a step fails. dwLength 0 maps the file
    // at its current length. Called once per object.
    LPBYTE Map(DWORD dwLength);

    // Closes the mapping handle, then the file handle; closes nothing that is not open.
    void CloseHandles();

    CString m_strName;
    BOOL m_bCreated; // Map created the file
    HANDLE m_hFile;
    HANDLE m_hMapping;
    LPBYTE m_pView;
};
