// A read-only registry: the few keys the program reads, answered from a fixed table and
// platform.ini. Writes are refused with ERROR_ACCESS_DENIED.
#pragma once

#include "win/base.h"
#include "win/errors.h"

namespace win {

using LSTATUS = LONG;
using REGSAM = DWORD;

// The double cast zero-extends, so with 64-bit pointers this root is 0x0000000080000000, not the
// sign-extended 0xFFFFFFFF80000000. The roots are const rather than constexpr because
// reinterpret_cast is not allowed in a constant expression.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
// Holds the KEY_QUERY_VALUE bit, as KEY_WRITE holds KEY_SET_VALUE. The two masks overlap: KEY_READ
// & KEY_WRITE is 0x20000, so a non-zero result does not prove write access; test KEY_SET_VALUE for
// that.
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// These return an error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ...).
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
// The value comes back as raw bytes, so a caller must look at type before reading data as text or
// as a number.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES sa, HKEY* result, DWORD* disposition);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// An inline function rather than a macro, so the unsuffixed name stays inside the namespace;
// arguments pass through unchanged.
inline LSTATUS RegOpenKeyEx(HKEY k, LPCSTR s, DWORD o, REGSAM a, HKEY* r) { return RegOpenKeyExA(k, s, o, a, r); }
inline LSTATUS RegQueryValueEx(HKEY k, LPCSTR n, DWORD* r, DWORD* t, BYTE* d, DWORD* s) {
    return RegQueryValueExA(k, n, r, t, d, s);
}

}  // namespace win
