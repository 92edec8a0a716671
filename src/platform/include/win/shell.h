// Shell services of the platform layer: ShellExecuteA with its allow-list, the special
// folders, and the Toolhelp view of this process's children.
#pragma once

#include "win/base.h"
#include "win/errors.h"

namespace win {

// ---- ShellExecute --------------------------------------------------------------------------
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_NOASSOC = 31;

// Allowed: http:, https: and mailto: URLs without control bytes, at most 2048 bytes (handed
// to the desktop opener); an existing folder (the desktop opener); an executable (the
// CreateProcessA path, companions included). Anything else gives SE_ERR_NOASSOC; a path that
// does not exist gives SE_ERR_FNF (or SE_ERR_PNF). Success is a value above 32.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCmd);
inline HINSTANCE ShellExecute(HWND h, LPCSTR o, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
    return ShellExecuteA(h, o, f, p, d, s);
}

// ---- special folders -----------------------------------------------------------------------
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder in DOS form, no trailing '\', into a MAX_PATH buffer. The folders live under
// $XDG_DATA_HOME/zorq/ (default ~/.local/share/zorq/): AppData, LocalAppData, Documents and
// Windows. They are created when asked for.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
inline BOOL SHGetSpecialFolderPath(HWND o, LPSTR p, int c, BOOL f) { return SHGetSpecialFolderPathA(o, p, c, f); }
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);

// ---- Toolhelp ------------------------------------------------------------------------------
constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
constexpr DWORD TH32CS_SNAPTHREAD = 0x00000004;
constexpr DWORD TH32CS_SNAPMODULE = 0x00000008;
constexpr DWORD ERROR_BAD_LENGTH_TOOLHELP = 24;

struct PROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32 = PROCESSENTRY32*;
using PROCESSENTRY32A = PROCESSENTRY32;

// A snapshot lists the children of this process that are still running (TH32CS_SNAPPROCESS).
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);

}  // namespace win
