// Code page 936 and UTF-8 conversions. The CP936 tables are built once from iconv; byte 0x80
// is the euro sign as in the Windows code page.
#include "kernel/text_gbk.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "win/text.h"

namespace plat {

namespace {

// Converts text between code page 936, UTF-8 and UTF-16, and provides the Windows string functions
// that must respect double-byte characters. Each conversion decodes one character at a time to a
// code point, with kNone standing for undecodable input, and then encodes that code point for the
// target. The GBK tables are built on first use and afterwards just read. Code that walks GBK text
// steps over a lead byte and its trail together, because a trail byte can have the value of an
// ASCII letter.
constexpr char32_t kNone = 0xFFFFFFFF;

// Both tables have 65536 entries, so any 16-bit value indexes them without a bounds check.
struct GbkTables {
    // Double-byte code (lead 0x81-0xFE, trail 0x40-0xFE) -> BMP code point, 0 when unmapped.
    std::vector<char16_t> toUni = std::vector<char16_t>(0x10000, 0);
    // BMP code point -> GBK code (one byte when < 0x100), 0 when GBK cannot hold it.
    std::vector<uint16_t> fromUni = std::vector<uint16_t>(0x10000, 0);
};

// The static initialiser runs once even when threads race to it, and the tables are never freed.
const GbkTables& Tables() {
    static GbkTables* t = [] {
        auto* tab = new GbkTables();
        // The ASCII half is needed for encoding alone; GbkDecodeChar handles single bytes without
        // the table.
        for (unsigned c = 0; c < 0x80; ++c) tab->fromUni[c] = static_cast<uint16_t>(c);
        // Set before the loop, so that a double-byte code for the euro sign could not take its
        // place: the loop fills empty entries only.
        tab->fromUni[0x20AC] = 0x80;
        iconv_t cd = iconv_open("UTF-16LE", "CP936");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "platform: CP936 tables unavailable (iconv); only ASCII converts\n");
            return tab;
        }
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8];
                char* ip = in;
                char* op = out;
                size_t il = 2, ol = sizeof out;
                // Resets the converter, so a pair that failed leaves no state behind for the next
                // one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) continue;
                if (sizeof out - ol != 2) continue;  // outside the BMP: not a CP936 mapping
                // The output is little-endian: the pair B0 A1 yields the bytes 4A 55, which join
                // to U+554A and are stored under code 0xB0A1.
                char16_t u = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                   (static_cast<unsigned char>(out[1]) << 8));
                // Zero marks an unmapped entry, so it cannot be stored as a mapping.
                if (u == 0 || (u >= 0xD800 && u <= 0xDFFF)) continue;
                uint16_t code = static_cast<uint16_t>((lead << 8) | trail);
                tab->toUni[code] = u;
                // When several codes map to one character, the lowest code is kept for encoding,
                // as the loops run upwards.
                if (tab->fromUni[u] == 0) tab->fromUni[u] = code;
            }
        }
        iconv_close(cd);
        return tab;
    }();
    return *t;
}

bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Decodes one UTF-8 sequence strictly; returns bytes used (>=1) and sets *cp to kNone when
// the bytes are not a valid sequence (one byte is then consumed).
int Utf8Decode(const unsigned char* s, size_t len, char32_t* cp) {
    // Reads the first byte without a check, so len must be at least 1.
    unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int n;
    char32_t v;
    char32_t min;
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes; all of these
    // end in the invalid branch.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        *cp = kNone;
        return 1;
    }
    if (len < static_cast<size_t>(n)) {
        *cp = kNone;
        return 1;
    }
    for (int i = 1; i < n; ++i) {
        // Only the lead byte is consumed on a bad continuation, so the offending byte is decoded
        // afresh: E4 41 gives one error and then "A".
        if ((s[i] & 0xC0) != 0x80) {
            *cp = kNone;
            return 1;
        }
        // Each continuation byte adds six bits: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
        v = (v << 6) | (s[i] & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
    // reach. Surrogates and values above the Unicode range are refused as well.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        *cp = kNone;
        return 1;
    }
    *cp = v;
    return n;
}

// Does not check cp, so callers must replace kNone before coming here.
void Utf8Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// GBK code for a code point, 0 when none.
uint16_t GbkEncode(char32_t cp) {
    // Keeps the index inside the 65536-entry table.
    if (cp >= 0x10000) return 0;
    // Zero means "no code" to the callers, so they have to handle a real NUL before calling.
    if (cp == 0) return 0;
    return Tables().fromUni[cp];
}

}  // namespace

// Returns 0 bytes used at a NUL or at the end. A loop that adds the result to its position must
// deal with NUL itself or it would stop advancing.
int GbkDecodeChar(const unsigned char* s, size_t len, char32_t* cp) {
    if (len == 0 || s[0] == 0) {
        *cp = 0;
        return 0;
    }
    unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c == 0x80) {
        *cp = 0x20AC;
        return 1;
    }
    if (IsGbkLead(c) && len >= 2 && IsGbkTrail(s[1])) {
        char16_t u = Tables().toUni[(c << 8) | s[1]];
        *cp = u ? u : kNone;
        // A well-formed but unmapped pair is consumed whole, so its trail byte is not taken for an
        // ASCII character.
        return 2;
    }
    *cp = kNone;
    // A lead byte without a valid trail is consumed alone, which preserves what follows: 81 0A
    // gives one error and then the line feed.
    return 1;
}

std::string GbkToUtf8(std::string_view gbk) {
    std::string out;
    // A two-byte character grows to at most three bytes in UTF-8, hence the extra half.
    out.reserve(gbk.size() + gbk.size() / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    size_t n = gbk.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] == 0) {  // embedded NUL passes through
            out += '\0';
            ++i;
            continue;
        }
        char32_t cp;
        int used = GbkDecodeChar(p + i, n - i, &cp);
        i += used;
        if (cp == kNone)
            out += '?';
        else
            Utf8Append(out, cp);
    }
    return out;
}

std::string Utf8ToGbk(std::string_view utf8, bool* lossy) {
    std::string out;
    out.reserve(utf8.size());
    bool lost = false;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        int used = Utf8Decode(p + i, n - i, &cp);
        i += used;
        // NUL is written directly because GbkEncode would report it as unencodable and it would
        // become "?".
        if (cp == 0) {
            out += '\0';
            continue;
        }
        uint16_t code = cp == kNone ? 0 : GbkEncode(cp);
        if (code == 0) {
            out += '?';
            lost = true;
        } else if (code < 0x100) {
            // One-byte codes are ASCII and 0x80 for the euro sign.
            out += static_cast<char>(code);
        } else {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        }
    }
    if (lossy) *lossy = lost;
    return out;
}

}  // namespace plat

namespace win {

namespace {

// The symbolic code pages all stand for 936 here; other values pass through for the caller to
// check.
UINT Effective(UINT cp) {
    if (cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP || cp == CP_MACCP) return 936;
    return cp;
}

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
unsigned char UpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Appends code point cp as UTF-16; returns units added.
void PutUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00.
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

template <class Fn>
LPSTR MapCase(LPSTR s, Fn fn) {
    if (!s) return s;
    uintptr_t v = reinterpret_cast<uintptr_t>(s);
    // Such a value is never dereferenced: 0x61 passed to CharUpperA comes back as 0x41, in the
    // form of a pointer.
    if ((v >> 16) == 0) {  // a single character in the low word
        unsigned char c = fn(static_cast<unsigned char>(v & 0xFF));
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c));
    }
    for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p; ++p) {
        // The test of p[1] keeps a lead byte just before the terminator from carrying the loop
        // past the end of the string.
        if (plat::IsGbkLead(*p) && p[1]) {
            ++p;  // the trail byte is never folded
            continue;
        }
        *p = fn(*p);
    }
    return s;
}

// Bounded by len alone: a NUL inside the buffer does not end the work. A lead byte in the last
// position has no trail to skip.
template <class Fn>
DWORD MapCaseBuf(LPSTR s, DWORD len, Fn fn) {
    if (!s) return 0;
    auto* p = reinterpret_cast<unsigned char*>(s);
    for (DWORD i = 0; i < len; ++i) {
        if (plat::IsGbkLead(p[i]) && i + 1 < len) {
            ++i;
            continue;
        }
        p[i] = fn(p[i]);
    }
    return len;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar) {
    UINT cp = Effective(codePage);
    if (!src || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !dst) ||
        (cp != 936 && cp != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes in the terminator, so the result is terminated and counts it. With
    // an explicit length no terminator is added.
    size_t len = cbMultiByte < 0 ? std::strlen(src) + 1 : static_cast<size_t>(cbMultiByte);
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    std::u16string out;
    out.reserve(len);
    size_t i = 0;
    while (i < len) {
        char32_t c;
        if (p[i] == 0) {
            out += u'\0';
            ++i;
            continue;
        }
        int used;
        if (cp == 936)
            used = plat::GbkDecodeChar(p + i, len - i, &c);
        else
            used = plat::Utf8Decode(p + i, len - i, &c);
        i += used;
        if (c == plat::kNone) {
            if (strict) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            c = cp == 936 ? U'?' : U'\uFFFD';
        }
        PutUtf16(out, c);
    }
    // A zero-sized destination asks for the required length in UTF-16 units; dst is not touched
    // and may be null.
    if (cchWideChar == 0) return static_cast<int>(out.size());
    // The whole result is built first, so a buffer that is too small receives nothing at all.
    if (out.size() > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    UINT cp = Effective(codePage);
    // UTF-8 can represent every valid code point, so a default character or its flag is refused
    // for that page.
    if (!src || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !dst) ||
        (cp != 936 && cp != CP_UTF8) ||
        (cp == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t len = 0;
    if (cchWideChar < 0) {
        while (src[len]) ++len;
        ++len;
    } else {
        len = static_cast<size_t>(cchWideChar);
    }
    std::string def = "?";
    if (lpDefaultChar && *lpDefaultChar) {
        const auto* d = reinterpret_cast<const unsigned char*>(lpDefaultChar);
        // The default may itself be a double-byte character, in which case both of its bytes are
        // inserted.
        def.assign(lpDefaultChar, (plat::IsGbkLead(d[0]) && d[1]) ? 2 : 1);
    }
    bool usedDef = false;
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        char32_t c = src[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. In code page 936 such a pair
            // counts as one unencodable character and yields one default, not two.
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = plat::kNone;  // lone surrogate
        }
        if (cp == CP_UTF8) {
            if (c == plat::kNone) {
                if (flags & WC_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                c = 0xFFFD;
            }
            plat::Utf8Append(out, c);
            continue;
        }
        if (c == 0) {
            out += '\0';
            continue;
        }
        uint16_t code = c == plat::kNone ? 0 : plat::GbkEncode(c);
        if (code == 0) {
            out += def;
            usedDef = true;
        } else if (code < 0x100) {
            out += static_cast<char>(code);
        } else {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        }
    }
    // Set before the size checks, so a length query and a buffer that is too small report it too.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDef ? TRUE : FALSE;
    if (cbMultiByte == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}

UINT GetACP() { return 936; }
UINT GetOEMCP() { return 936; }
BOOL IsDBCSLeadByte(BYTE c) { return plat::IsGbkLead(c) ? TRUE : FALSE; }
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c) {
    UINT cp = Effective(codePage);
    if (cp == 936) return IsDBCSLeadByte(c);
    return FALSE;
}
// Symbolic values such as CP_ACP are not translated here and give FALSE, though the conversion
// functions accept them.
BOOL IsValidCodePage(UINT codePage) {
    return (codePage == 936 || codePage == CP_UTF8) ? TRUE : FALSE;
}

LPSTR CharNextA(LPCSTR p) {
    if (!p) return nullptr;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // At the terminator the pointer stays put, which is also how CharPrevA notices the end.
    if (!*u) return const_cast<LPSTR>(p);
    if (plat::IsGbkLead(u[0]) && u[1]) return const_cast<LPSTR>(p + 2);
    return const_cast<LPSTR>(p + 1);
}

// Walks forward from start, since a byte by itself does not show whether it is a trail. In B0 61
// 62, stepping back from offset 2 gives offset 0, because 61 belongs to B0.
LPSTR CharPrevA(LPCSTR start, LPCSTR cur) {
    if (!start || !cur || cur <= start) return const_cast<LPSTR>(start);
    const char* p = start;
    const char* prev = start;
    while (p < cur) {
        prev = p;
        const char* n = CharNextA(p);
        // A terminator before cur ends the walk, which would otherwise loop forever.
        if (n == p) break;
        p = n;
    }
    return const_cast<LPSTR>(prev);
}

LPSTR CharUpperA(LPSTR s) { return MapCase(s, UpperAscii); }
LPSTR CharLowerA(LPSTR s) { return MapCase(s, FoldAscii); }
DWORD CharUpperBuffA(LPSTR s, DWORD len) { return MapCaseBuf(s, len, UpperAscii); }
DWORD CharLowerBuffA(LPSTR s, DWORD len) { return MapCaseBuf(s, len, FoldAscii); }
// Letters are ASCII only; any byte from 0x80 up gives FALSE, as it may be half of a character.
BOOL IsCharAlphaA(CHAR c) {
    unsigned char u = static_cast<unsigned char>(c);
    return ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumericA(CHAR c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (IsCharAlphaA(c) || (u >= '0' && u <= '9')) ? TRUE : FALSE;
}
BOOL IsCharUpperA(CHAR c) { return (c >= 'A' && c <= 'Z') ? TRUE : FALSE; }
BOOL IsCharLowerA(CHAR c) { return (c >= 'a' && c <= 'z') ? TRUE : FALSE; }

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxLen) {
    if (!dst || !src) return nullptr;
    // maxLen counts the terminator: 4 copies "hel" from "hello". With zero or less, not even a
    // terminator is written.
    if (maxLen <= 0) return dst;
    int i = 0;
    for (; i < maxLen - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    return std::strcpy(dst, src);
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    return std::strcat(dst, src);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    // A null string compares as an empty one, and the result is reduced to -1, 0 or 1.
    int r = std::strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    int r = gbk_stricmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int gbk_strnicmp(const char* a, const char* b, size_t n) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    size_t i = 0;
    while (i < n) {
        unsigned char cx = x[i], cy = y[i];
        // One lead byte on either side is enough for an exact comparison; folding could otherwise
        // treat different double-byte characters as equal.
        if (plat::IsGbkLead(cx) || plat::IsGbkLead(cy)) {
            // Double-byte characters compare exactly, both bytes.
            if (cx != cy) return static_cast<int>(cx) - static_cast<int>(cy);
            if (cx == 0) return 0;
            ++i;
            // The limit n counts bytes, so it can fall between lead and trail; the strings then
            // count as equal up to it.
            if (i >= n) return 0;
            if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
            if (x[i] == 0) return 0;
            ++i;
            continue;
        }
        unsigned char fx = FoldAscii(cx), fy = FoldAscii(cy);
        if (fx != fy) return static_cast<int>(fx) - static_cast<int>(fy);
        if (cx == 0) return 0;
        ++i;
    }
    return 0;
}

// The largest size_t serves as no limit, leaving a difference or the terminator to end the
// comparison.
int gbk_stricmp(const char* a, const char* b) { return gbk_strnicmp(a, b, static_cast<size_t>(-1)); }

}  // namespace win
