// Basic Windows-named types, handles, macros and structures of the platform layer.
// Everything lives in namespace win; application sources say `using namespace win;`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace win {

// ---- integer types with Windows widths -------------------------------------------------
using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using FLOAT = float;
using WCHAR = char16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using COLORREF = uint32_t;
using ATOM = uint16_t;
using u_char = unsigned char;
using u_short = uint16_t;
using u_int = uint32_t;
using u_long = uint32_t;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPINT = INT*;

// LONG and DWORD are built on int32_t and uint32_t because a native long is 8 bytes on some 64-bit
// platforms, and WCHAR on char16_t because wchar_t may take 4 bytes.
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(WCHAR) == 2, "Windows widths");
// Messages carry pointers to structures in these parameters, so a narrower type would cut an
// address short.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*), "pointer-sized params");

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAX_PATH = 260;
// With all 32 bits set, it is also what -1 becomes when converted to DWORD.
constexpr DWORD INFINITE = 0xFFFFFFFFu;

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef __stdcall
#define __stdcall
#endif
#ifndef __cdecl
#define __cdecl
#endif

// Both views share the same eight bytes, so the halves line up with QuadPart only where the low
// half comes first in memory (little-endian). LowPart 0 with HighPart 1 then reads as 4294967296.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    // The unnamed twin of u names the same storage, so both v.LowPart and v.u.LowPart compile.
    struct {
        DWORD LowPart;
        // The sign lives in the high half: a QuadPart of -1 reads as LowPart 0xFFFFFFFF and
        // HighPart -1.
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);
using PLARGE_INTEGER = LARGE_INTEGER*;
using PULARGE_INTEGER = ULARGE_INTEGER*;

// ---- handles ---------------------------------------------------------------------------
// Handle values are small positive 31-bit numbers: bits 2-17 slot, bits 18-30 generation,
// bits 0-1 zero. They survive a round trip through a 32-bit int.
#define ZQ_DECLARE_HANDLE(name) \
    struct name##__ {           \
        int unused;             \
    };                          \
    using name = name##__*

using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
using HGDIOBJ = void*;
// Each use of the macro makes a pointer to its own dummy struct, so handing an HPEN to something
// that wants an HBRUSH does not compile. Any of them still converts silently to HANDLE or HGDIOBJ,
// which are void*; the way back needs a cast.
ZQ_DECLARE_HANDLE(HWND);
ZQ_DECLARE_HANDLE(HDC);
ZQ_DECLARE_HANDLE(HPEN);
ZQ_DECLARE_HANDLE(HBRUSH);
ZQ_DECLARE_HANDLE(HFONT);
ZQ_DECLARE_HANDLE(HBITMAP);
ZQ_DECLARE_HANDLE(HRGN);
ZQ_DECLARE_HANDLE(HPALETTE);
ZQ_DECLARE_HANDLE(HMENU);
ZQ_DECLARE_HANDLE(HICON);
ZQ_DECLARE_HANDLE(HINSTANCE);
ZQ_DECLARE_HANDLE(HHOOK);
ZQ_DECLARE_HANDLE(HKEY);
ZQ_DECLARE_HANDLE(HMONITOR);
ZQ_DECLARE_HANDLE(HACCEL);
ZQ_DECLARE_HANDLE(HRSRC);
ZQ_DECLARE_HANDLE(HIMC);
using HCURSOR = HICON;
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;
using SOCKET = uintptr_t;

// This is all bits set, not null, so a test against nullptr does not catch it. It is an inline
// const because reinterpret_cast is not allowed in a constexpr initialiser.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
// SOCKET is unsigned, so a test such as s < 0 can never be true; compare with this value instead.
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

// Converts between handle pointers and their 32-bit values.
template <class H>
inline H HandleFromValue(uint32_t v) {
    // The value is widened without sign extension before it becomes a pointer, so the upper half
    // is zero on a 64-bit build.
    return reinterpret_cast<H>(static_cast<uintptr_t>(v));
}
template <class H>
inline uint32_t HandleValue(H h) {
    // Only the low 32 bits are kept, so the pair round-trips handle values that fit in them, not
    // arbitrary 64-bit pointers.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}

// ---- word and colour macros ------------------------------------------------------------
constexpr WORD MAKEWORD(unsigned a, unsigned b) {
    // The first argument is the low byte: MAKEWORD(0x34, 0x12) is 0x1234. Bits above the low eight
    // of either argument are dropped.
    return static_cast<WORD>((a & 0xFF) | ((b & 0xFF) << 8));
}
constexpr LONG MAKELONG(unsigned lo, unsigned hi) {
    // The halves are joined as unsigned and only then cast to the signed type, so a high word of
    // 0x8000 or more gives a negative LONG without a signed shift.
    return static_cast<LONG>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr WORD LOWORD(uintptr_t l) { return static_cast<WORD>(l & 0xFFFF); }
// Only bits 16 to 31 are read, so a sign-extended 64-bit value gives the same word as its 32-bit
// form.
constexpr WORD HIWORD(uintptr_t l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(uintptr_t w) { return static_cast<BYTE>(w & 0xFF); }
constexpr BYTE HIBYTE(uintptr_t w) { return static_cast<BYTE>((w >> 8) & 0xFF); }
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
    // Going through DWORD stops the sign of MAKELONG from spreading: MAKEWPARAM(0, 0x8000) is
    // 0x80000000 on a 64-bit build, with the upper half clear. The two functions below do the
    // same.
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LRESULT MAKELRESULT(unsigned lo, unsigned hi) {
    return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
// The cast to int16_t restores the sign, which plain LOWORD loses: a low word of 0xFFF6 is -10
// here, not 65526. Mouse positions can be negative, for example on a monitor left of the primary
// one.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp))); }
// Signed for the same reason: a high word of 0xFF88 is a wheel turn of -120.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<short>(HIWORD(wp)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(wp); }

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    // Red sits in the lowest byte, the reverse of the usual web notation: RGB(255, 128, 0) is
    // 0x000080FF. Components are masked, not clamped, so 256 becomes 0.
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// The result is a 16-bit number dressed as a pointer and must not be dereferenced; IS_INTRESOURCE
// tells it from a real string.
inline LPSTR MAKEINTRESOURCEA(uintptr_t i) { return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))); }
inline LPSTR MAKEINTRESOURCE(uintptr_t i) { return MAKEINTRESOURCEA(i); }
// A null pointer also passes this test, as it equals the number 0.
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// ---- geometry and messages ---------------------------------------------------------------
struct POINT {
    LONG x;
    LONG y;
};
// Two 16-bit halves, the size of a position packed into 32 bits.
struct POINTS {
    SHORT x;
    SHORT y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
// By Windows convention right and bottom lie just outside the area, so the width is right - left
// with no extra 1.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPPOINT = POINT*;
using PPOINT = POINT*;
using LPSIZE = SIZE*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using PRECT = RECT*;
static_assert(sizeof(POINT) == 8 && sizeof(RECT) == 16 && sizeof(SIZE) == 8 && sizeof(POINTS) == 4);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

// ---- time ----------------------------------------------------------------------------------
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // Counted from Sunday as 0, while wMonth and wDay count from 1.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
using PSYSTEMTIME = SYSTEMTIME*;
static_assert(sizeof(SYSTEMTIME) == 16);

// A 64-bit count split into two DWORDs, which needs only 4-byte alignment. Join the halves through
// ULARGE_INTEGER rather than casting the pointer to a 64-bit one.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

struct TIME_ZONE_INFORMATION {
    // Minutes to add to local time to get UTC, so zones east of Greenwich are negative: one hour
    // ahead is -60, and a DaylightBias of -60 makes it -120 in summer.
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
// 3 biases of 4 bytes, 2 names of 64 and 2 dates of 16 make 172, so there is no padding.
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

// The "TZI" value of a time zone's registry key.
struct REG_TZI_FORMAT {
    LONG Bias;
    LONG StandardBias;
    LONG DaylightBias;
    SYSTEMTIME StandardDate;
    SYSTEMTIME DaylightDate;
};
// The same numbers as TIME_ZONE_INFORMATION without the names, but in another order (12 + 32
// bytes), so copy field by field and not as a block.
static_assert(sizeof(REG_TZI_FORMAT) == 44);

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Left incomplete here: code that sees only this declaration can pass the pointer on but not look
// inside.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

}  // namespace win
