#include "sectfill/mapped_file.h"

CMappedFile::CMappedFile(LPCSTR pszName)
    : m_strName(pszName), m_hFile(INVALID_HANDLE_VALUE), m_hMapping(INVALID_HANDLE_VALUE),
      m_pView(nullptr) {}

CMappedFile::~CMappedFile() {
    CloseHandles();
}

LPBYTE CMappedFile::Map(DWORD dwLength) {
    m_hFile = CreateFileA(m_strName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (dwLength == 0) {
        dwLength = GetFileSize(m_hFile, nullptr);
    }
    HANDLE hMapping = CreateFileMappingA(m_hFile, nullptr, PAGE_READWRITE, 0, dwLength, nullptr);
    if (hMapping == nullptr) {
        return nullptr;
    }
    m_hMapping = hMapping;
    m_pView = static_cast<LPBYTE>(MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    return m_pView;
}

void CMappedFile::CloseHandles() {
    if (m_hMapping != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hMapping);
        m_hMapping = INVALID_HANDLE_VALUE;
    }
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}
