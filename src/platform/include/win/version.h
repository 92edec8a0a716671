// Version information: the program's own file version (the build's PLAT_FILE_VERSION),
// answered for the program's own module path only.
#pragma once

#include "win/base.h"
#include "win/errors.h"

namespace win {

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

// Any other path: 0 / FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Only the root block "\" (the VS_FIXEDFILEINFO) is present.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
inline DWORD GetFileVersionInfoSize(LPCSTR f, DWORD* h) { return GetFileVersionInfoSizeA(f, h); }
inline BOOL GetFileVersionInfo(LPCSTR f, DWORD h, DWORD n, LPVOID d) { return GetFileVersionInfoA(f, h, n, d); }
inline BOOL VerQueryValue(LPCVOID b, LPCSTR s, LPVOID* p, UINT* n) { return VerQueryValueA(b, s, p, n); }

}  // namespace win
