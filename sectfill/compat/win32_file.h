// The five file-mapping calls of the converter, with the types and constants they take, over
// this platform's files, advisory locks and memory mappings.
//
// What the converter relies on, and how each point is met here:
// - CreateFileA opens or creates a file for reading and writing and, with share mode 0, holds
//   it exclusively: the file is locked with flock(LOCK_EX | LOCK_NB) on its own open file
//   description, so a second open of the same file fails with ERROR_SHARING_VIOLATION whether
//   it comes from this process or from any other program that takes the same lock. The hold
//   lasts until the file handle and every mapping handle made from it are closed. A file
//   without any write permission bit counts as read-only and cannot be opened for writing,
//   even by the superuser. After a successful open, GetLastError is ERROR_ALREADY_EXISTS when
//   the file was there and ERROR_SUCCESS when the call created it; a file it created and then
//   refused is removed again.
// - CreateFileMappingA with a length beyond the end of the file grows the file to that length,
//   with every block up to that length reserved on disk before it returns: a write into the view
//   that found no block behind it on a full disk would kill the process (SIGBUS) instead of
//   failing here. posix_fallocate reserves them; where the file system has no fallocate, the C
//   library writes into each block that is still a hole. When that fails, the file is given its
//   old length back. A shorter length never shortens the file. Length 0 means the file's current
//   length, and an empty file cannot be mapped (ERROR_FILE_INVALID).
// - MapViewOfFile maps the object shared and writable: every byte written into the view ends
//   up in the file. The view outlives the handles: closing them leaves it mapped and usable.
// - SetFilePointer and SetEndOfFile cut a file back to a given length; DeleteFileA removes a
//   file.
// - GetLastError reports why the last failing call failed. Causes without a code of their own
//   below come as APPLICATION_ERROR_BIT | errno.
//
// Not provided: share modes other than 0, creation dispositions other than OPEN_ALWAYS,
// protections other than PAGE_READWRITE, named mapping objects, unmapping views, moving the file
// pointer other than from the beginning.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using SIZE_T = std::size_t;
using HANDLE = void*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPCSTR = const char*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD OPEN_ALWAYS = 4; // open the file, or create it empty when missing
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;
constexpr DWORD FILE_BEGIN = 0;

constexpr DWORD ERROR_SUCCESS = 0;

constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD APPLICATION_ERROR_BIT = 0x20000000; // the rest of the code is an errno value

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// The low 32 bits of the file's length; the high part goes to *lpFileSizeHigh when given.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

// Returns a null handle on failure.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);

// dwNumberOfBytesToMap 0 maps from the offset to the end of the mapping object.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);

// Moves the file pointer to (*lpDistanceToMoveHigh << 32 | lDistanceToMove) bytes from the start;
// returns the low 32 bits of the new position, or INVALID_SET_FILE_POINTER with the last error
// set on failure.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);

// Makes the file end at the file pointer.
BOOL SetEndOfFile(HANDLE hFile);

BOOL DeleteFileA(LPCSTR lpFileName);

BOOL CloseHandle(HANDLE hObject);

DWORD GetLastError();
void SetLastError(DWORD dwError);
