// Files, folders, searches, file mappings, paths and disk space over the DOS view of the host
// (C: is "/", both slashes separate, names match ASCII-case-insensitively, GBK names are
// UTF-8 on disk). File, search and mapping handles are kernel handles: CloseHandle (or
// FindClose) releases them.
#pragma once

#include "win/base.h"
#include "win/errors.h"

namespace win {

// ---- access, share, disposition, attributes ------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD DELETE = 0x00010000u;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;

// ---- mapping ---------------------------------------------------------------------------------
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// ---- find ------------------------------------------------------------------------------------
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using PWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAA*;
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

// ---- files -----------------------------------------------------------------------------------
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52);

// OPEN_ALWAYS and CREATE_ALWAYS on an existing file succeed with last error 183; CREATE_NEW
// on one fails with 80; a missing folder gives 3 and a missing file (OPEN_EXISTING) 2. Only
// CREATE_ALWAYS and TRUNCATE_EXISTING shorten a file. An open that conflicts with the share
// flags of a handle open in this process fails with 32; an open without read, write or delete
// access takes no part in sharing. A folder opens only with FILE_FLAG_BACKUP_SEMANTICS (else
// 5); a name ending in a separator that is no folder gives 3.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// A NULL buffer with a length gives 998 (read) or 1784 (write); success leaves the last error.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL FlushFileBuffers(HANDLE file);
// UTC FILETIMEs (100 ns since 1601); a value set here reads back unchanged.
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

BOOL DeleteFileA(LPCSTR fileName);
// Keeps the source's last-write time; with failIfExists an existing target gives 80. A copy
// onto itself, a source held without FILE_SHARE_READ, or a target held with DELETE access or
// without FILE_SHARE_WRITE give 32; a target with a mapping gives 1224.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
// Files and whole folders; an existing target gives 183.
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);  // 145 when not empty
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);

// ---- find ------------------------------------------------------------------------------------
// "*" and "?" match ASCII-case-insensitively; "." and ".." come first. Names come back in
// GBK; a host name GBK cannot hold shows '?' for the characters it lacks.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// ---- mapping ---------------------------------------------------------------------------------
// Returns NULL on failure. Views stay valid after the mapping handle is closed.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maxSizeHigh, DWORD maxSizeLow, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);

// ---- paths -----------------------------------------------------------------------------------
// NULL module: "C:\...\<exe>.exe". A result that does not fit is cut to size-1 bytes plus NUL
// and returns size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// These return the length without the NUL, or the size needed (with the NUL) when the
// buffer is too small.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart);
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);
DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size);
DWORD GetTempPathA(DWORD size, LPSTR buffer);  // the private temporary folder, trailing '\'
// unique 0: makes a new empty file <path>\<pre><hex>.TMP and returns its number.
UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName);
// The program's arguments re-quoted with the Windows rules; argv[0] in DOS form.
LPSTR GetCommandLineA();

inline HANDLE CreateFile(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                         HANDLE t) {
    return CreateFileA(n, a, s, sa, d, f, t);
}
inline BOOL DeleteFile(LPCSTR n) { return DeleteFileA(n); }
inline BOOL CopyFile(LPCSTR a, LPCSTR b, BOOL f) { return CopyFileA(a, b, f); }
inline BOOL MoveFile(LPCSTR a, LPCSTR b) { return MoveFileA(a, b); }
inline BOOL CreateDirectory(LPCSTR p, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryA(p, s); }
inline BOOL RemoveDirectory(LPCSTR p) { return RemoveDirectoryA(p); }
inline DWORD GetFileAttributes(LPCSTR p) { return GetFileAttributesA(p); }
inline BOOL GetDiskFreeSpaceEx(LPCSTR d, PULARGE_INTEGER a, PULARGE_INTEGER b, PULARGE_INTEGER c) {
    return GetDiskFreeSpaceExA(d, a, b, c);
}
inline HANDLE FindFirstFile(LPCSTR p, LPWIN32_FIND_DATAA d) { return FindFirstFileA(p, d); }
inline BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAA d) { return FindNextFileA(h, d); }
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES s, DWORD p, DWORD h, DWORD l,
                                LPCSTR n) {
    return CreateFileMappingA(f, s, p, h, l, n);
}
inline DWORD GetModuleFileName(HMODULE m, LPSTR b, DWORD n) { return GetModuleFileNameA(m, b, n); }
inline DWORD GetCurrentDirectory(DWORD n, LPSTR b) { return GetCurrentDirectoryA(n, b); }
inline BOOL SetCurrentDirectory(LPCSTR p) { return SetCurrentDirectoryA(p); }
inline DWORD GetFullPathName(LPCSTR f, DWORD n, LPSTR b, LPSTR* p) { return GetFullPathNameA(f, n, b, p); }
inline DWORD GetShortPathName(LPCSTR l, LPSTR s, DWORD n) { return GetShortPathNameA(l, s, n); }
inline DWORD GetTempPath(DWORD n, LPSTR b) { return GetTempPathA(n, b); }
inline UINT GetTempFileName(LPCSTR p, LPCSTR x, UINT u, LPSTR o) { return GetTempFileNameA(p, x, u, o); }
inline LPSTR GetCommandLine() { return GetCommandLineA(); }

}  // namespace win
