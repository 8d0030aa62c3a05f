#include "sectfill/compat/win32_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD t_dwLastError = 0;

DWORD Win32ErrorFromErrno(int nErrno) {
    switch (nErrno) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        default:
            return APPLICATION_ERROR_BIT | static_cast<DWORD>(nErrno);
    }
}

void SetLastErrorFromErrno() {
    SetLastError(Win32ErrorFromErrno(errno));
}

// One descriptor, closed with the object that owns it.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// An open file and the exclusive hold on it, shared by the file handle and the mapping objects
// made from it: the file stays open and held until the last of these handles is closed. The hold
// is then given up explicitly, because a view still mapped keeps the open file description alive
// and with it the lock, and the file must be free for others once its handles are closed.
struct OpenFile {
    UniqueFd fd;
    int nHandles;

    ~OpenFile() { flock(fd.Get(), LOCK_UN); }
};

struct KernelObject {
    enum class Kind { File, Mapping };
    Kind kind;
    OpenFile* pFile;
    uint64_t cbMapping; // mapping objects: the length of the mapping
};

KernelObject* ObjectOf(HANDLE h, KernelObject::Kind kind) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    auto* pObject = static_cast<KernelObject*>(h);
    return pObject->kind == kind ? pObject : nullptr;
}

KernelObject* NewObject(KernelObject::Kind kind, OpenFile* pFile, uint64_t cbMapping) {
    auto* pObject = new (std::nothrow) KernelObject{kind, pFile, cbMapping};
    if (pObject == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ++pFile->nHandles;
    return pObject;
}

void ReleaseObject(KernelObject* pObject) {
    if (--pObject->pFile->nHandles == 0) {
        delete pObject->pFile;
    }
    delete pObject;
}

bool HasNoWritePermission(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Opens the file, or creates it when there is none; *pbCreated tells which. A name that appears
// between the two opens is opened as it is found.
int OpenOrCreate(LPCSTR pszName, bool* pbCreated) {
    const int fd = open(pszName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    *pbCreated = fd >= 0;
    if (fd >= 0 || errno != EEXIST) {
        return fd;
    }
    return open(pszName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// Lengthens the file from cbFile to cbLength bytes with every block up to cbLength reserved on
// disk, the holes an older sparse file may have among them; 0, or the errno of the failure, after
// which the file has its old length again. Without fallocate in the file system, the C library
// writes a zero byte into each block that reads zero, so the old bytes stay as they are.
int GrowFile(int fd, uint64_t cbFile, uint64_t cbLength) {
    const int nError = posix_fallocate(fd, 0, static_cast<off_t>(cbLength));
    if (nError != 0) {
        // Part of the length may have been taken before the failure; its error is the one to
        // report.
        const int nCutBack = ftruncate(fd, static_cast<off_t>(cbFile));
        static_cast<void>(nCutBack);
    }
    return nError;
}

} // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD,
                   HANDLE hTemplateFile) {
    if (dwDesiredAccess != (GENERIC_READ | GENERIC_WRITE) || dwShareMode != 0 ||
        dwCreationDisposition != OPEN_ALWAYS || hTemplateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool bCreated = false;
    UniqueFd fd(OpenOrCreate(lpFileName, &bCreated));
    if (fd.Get() < 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    if (HasNoWritePermission(st)) {
        if (bCreated) {
            unlink(lpFileName); // created read-only under the creator's umask
        }
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            SetLastError(ERROR_SHARING_VIOLATION); // someone else holds the file
        } else {
            SetLastErrorFromErrno();
        }
        return INVALID_HANDLE_VALUE;
    }
    auto* pFile = new (std::nothrow) OpenFile{UniqueFd(fd.Release()), 0};
    if (pFile == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    KernelObject* pObject = NewObject(KernelObject::Kind::File, pFile, 0);
    if (pObject == nullptr) {
        delete pFile;
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(bCreated ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return pObject;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    const KernelObject* pFileObject = ObjectOf(hFile, KernelObject::Kind::File);
    struct stat st {};
    if (pFileObject == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (fstat(pFileObject->pFile->fd.Get(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_FILE_SIZE;
    }
    const auto cbFile = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(cbFile >> 32);
    }
    return static_cast<DWORD>(cbFile);
}

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
    const KernelObject* pFileObject = ObjectOf(hFile, KernelObject::Kind::File);
    if (pFileObject == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flProtect != PAGE_READWRITE || lpName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st {};
    if (fstat(pFileObject->pFile->fd.Get(), &st) != 0) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    const auto cbFile = static_cast<uint64_t>(st.st_size);
    uint64_t cbMapping = (uint64_t{dwMaximumSizeHigh} << 32) | dwMaximumSizeLow;
    if (cbMapping == 0) {
        cbMapping = cbFile;
    }
    if (cbMapping == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (cbMapping > cbFile) {
        const int nError = GrowFile(pFileObject->pFile->fd.Get(), cbFile, cbMapping);
        if (nError != 0) {
            SetLastError(Win32ErrorFromErrno(nError));
            return nullptr;
        }
    }
    return NewObject(KernelObject::Kind::Mapping, pFileObject->pFile, cbMapping);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    const KernelObject* pMapping = ObjectOf(hFileMappingObject, KernelObject::Kind::Mapping);
    if (pMapping == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((dwDesiredAccess & FILE_MAP_WRITE) == 0 || dwFileOffsetHigh != 0 || dwFileOffsetLow != 0 ||
        dwNumberOfBytesToMap > pMapping->cbMapping) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const SIZE_T cbView = dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap : pMapping->cbMapping;
    void* pView =
        mmap(nullptr, cbView, PROT_READ | PROT_WRITE, MAP_SHARED, pMapping->pFile->fd.Get(), 0);
    if (pView == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    return pView;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    const KernelObject* pFileObject = ObjectOf(hFile, KernelObject::Kind::File);
    if (pFileObject == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const uint64_t qwHigh =
        lpDistanceToMoveHigh != nullptr ? static_cast<uint32_t>(*lpDistanceToMoveHigh) : 0;
    const uint64_t qwDistance = qwHigh << 32 | static_cast<uint32_t>(lDistanceToMove);
    const off_t position =
        lseek(pFileObject->pFile->fd.Get(), static_cast<off_t>(qwDistance), SEEK_SET);
    if (position < 0) {
        SetLastErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    const auto qwPosition = static_cast<uint64_t>(position);
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(qwPosition >> 32);
    }
    return static_cast<DWORD>(qwPosition);
}

BOOL SetEndOfFile(HANDLE hFile) {
    const KernelObject* pFileObject = ObjectOf(hFile, KernelObject::Kind::File);
    if (pFileObject == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const int fd = pFileObject->pFile->fd.Get();
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (unlink(lpFileName) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

BOOL CloseHandle(HANDLE hObject) {
    if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    ReleaseObject(static_cast<KernelObject*>(hObject));
    return 1;
}

DWORD GetLastError() {
    return t_dwLastError;
}

void SetLastError(DWORD dwError) {
    t_dwLastError = dwError;
}
