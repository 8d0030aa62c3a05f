#include "sectfill/mapped_file.h"

CMappedFile::CMappedFile(LPCSTR pszName)
    : m_strName(pszName), m_bCreated(0), m_hFile(INVALID_HANDLE_VALUE),
      m_hMapping(INVALID_HANDLE_VALUE), m_pView(nullptr) {}

CMappedFile::~CMappedFile() {
    CloseHandles();
}

LPBYTE CMappedFile::Map(DWORD dwLength) {
    m_hFile = CreateFileA(m_strName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    m_bCreated = GetLastError() != ERROR_ALREADY_EXISTS;
    DWORD dwOldLengthHigh = 0;
    const DWORD dwOldLength = GetFileSize(m_hFile, &dwOldLengthHigh);
    if (dwLength == 0) {
        dwLength = dwOldLength;
    }
    // A mapping object that fails leaves the file at its length; one that succeeds has grown the
    // file already.
    HANDLE hMapping = CreateFileMappingA(m_hFile, nullptr, PAGE_READWRITE, 0, dwLength, nullptr);
    if (hMapping == nullptr) {
        return nullptr;
    }
    m_hMapping = hMapping;
    m_pView = static_cast<LPBYTE>(MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (m_pView == nullptr) {
        const DWORD dwError = GetLastError();
        CloseHandle(m_hMapping); // a file cannot be shortened while a mapping object holds it
        m_hMapping = INVALID_HANDLE_VALUE;
        auto lOldLengthHigh = static_cast<LONG>(dwOldLengthHigh);
        SetFilePointer(m_hFile, static_cast<LONG>(dwOldLength), &lOldLengthHigh, FILE_BEGIN);
        SetEndOfFile(m_hFile);
        SetLastError(dwError);
    }
    return m_pView;
}

void CMappedFile::CloseHandles() {
    const bool bRemove = m_hFile != INVALID_HANDLE_VALUE && m_bCreated && m_pView == nullptr;
    if (m_hMapping != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hMapping);
        m_hMapping = INVALID_HANDLE_VALUE;
    }
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    if (bRemove) {
        DeleteFileA(m_strName); // closed first: an open file cannot be deleted
    }
}
