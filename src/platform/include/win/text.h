// Code pages and character functions: CP936 (GBK) is the ANSI and OEM code page, UTF-8 is
// the other one we convert to and from. Case folding touches single-byte ASCII letters only
// and never the trail byte of a double-byte character.
#pragma once

#include "win/base.h"
#include "win/errors.h"

namespace win {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_GBK = 936;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Returns the characters written (or needed when cchWideChar is 0). cbMultiByte -1 converts
// up to and including the NUL. Fails with 0 and ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER
// or, with MB_ERR_INVALID_CHARS, ERROR_NO_UNICODE_TRANSLATION.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar);
// Characters GBK cannot hold become the default char ('?' unless lpDefaultChar says otherwise)
// and set *lpUsedDefaultChar. For CP_UTF8 both of those arguments must be NULL.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

UINT GetACP();
UINT GetOEMCP();
BOOL IsDBCSLeadByte(BYTE testChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
BOOL IsValidCodePage(UINT codePage);

// Next character (skipping a whole double-byte pair); stays at the terminating NUL.
LPSTR CharNextA(LPCSTR p);
// Previous character boundary before cur, scanning from start; start when cur is start.
LPSTR CharPrevA(LPCSTR start, LPCSTR cur);
// A pointer whose high word is zero is a single character in its low byte, as on Windows.
LPSTR CharUpperA(LPSTR s);
LPSTR CharLowerA(LPSTR s);
DWORD CharUpperBuffA(LPSTR s, DWORD len);
DWORD CharLowerBuffA(LPSTR s, DWORD len);
BOOL IsCharAlphaA(CHAR c);
BOOL IsCharAlphaNumericA(CHAR c);
BOOL IsCharUpperA(CHAR c);
BOOL IsCharLowerA(CHAR c);

int lstrlenA(LPCSTR s);  // NULL counts 0
// Copies at most maxLen-1 bytes and a NUL (the cut may fall inside a double-byte character,
// as on Windows); returns dst, or NULL for a NULL argument.
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxLen);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);

inline LPSTR CharNext(LPCSTR p) { return CharNextA(p); }
inline LPSTR CharPrev(LPCSTR s, LPCSTR c) { return CharPrevA(s, c); }
inline LPSTR CharUpper(LPSTR s) { return CharUpperA(s); }
inline LPSTR CharLower(LPSTR s) { return CharLowerA(s); }
inline int lstrlen(LPCSTR s) { return lstrlenA(s); }
inline LPSTR lstrcpyn(LPSTR d, LPCSTR s, int n) { return lstrcpynA(d, s, n); }
inline LPSTR lstrcpy(LPSTR d, LPCSTR s) { return lstrcpyA(d, s); }
inline LPSTR lstrcat(LPSTR d, LPCSTR s) { return lstrcatA(d, s); }
inline int lstrcmp(LPCSTR a, LPCSTR b) { return lstrcmpA(a, b); }
inline int lstrcmpi(LPCSTR a, LPCSTR b) { return lstrcmpiA(a, b); }

// Case-insensitive comparison of GBK text: single-byte ASCII letters fold, double-byte
// characters compare exactly (lead and trail byte). Result <0, 0 or >0 as strcmp, comparing
// folded bytes as unsigned.
int gbk_stricmp(const char* a, const char* b);
// As gbk_stricmp over at most n bytes; a double-byte character that straddles the limit is
// compared by the bytes that lie inside it.
int gbk_strnicmp(const char* a, const char* b, size_t n);

}  // namespace win
