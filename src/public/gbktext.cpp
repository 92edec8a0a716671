/*
 * Works on GBK text by stepping from character to character, so that the second byte of a two-byte
 * character is not mistaken for an ASCII one. GbkCharLength decides the step; the cut, search and
 * case-changing functions advance by it, while the comparisons and SafePathComponent also test
 * lead and trail bytes themselves. A walk has to begin on a character boundary, because a trail
 * byte seen alone can look like a letter or a lead byte. No state is kept between calls.
 */
#include "public/gbktext.h"

#include <cstring>

namespace {

// Byte ranges are tested unsigned: where plain char is signed, 0x81 would compare as -127 and miss
// the lead-byte range.
inline unsigned char GbktextU(char c) { return static_cast<unsigned char>(c); }
inline unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

size_t GbkCharLength(const char* s, size_t remaining) {
    if (remaining == 0) return 0;
    // A lead byte without a valid trail byte counts as one byte, so a loop over malformed text
    // still advances.
    if (remaining >= 2 && IsGbkLeadByte(GbktextU(s[0])) && IsGbkTrailByte(GbktextU(s[1]))) return 2;
    return 1;
}

size_t GbkCutLength(std::string_view text, size_t maxBytes) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t n = GbkCharLength(text.data() + pos, text.size() - pos);
        if (pos + n > maxBytes) break;
        pos += n;
    }
    return pos;
}

size_t GbkCopyTruncated(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return 0;
    if (!src) {
        dst[0] = '\0';
        return 0;
    }
    // The scan covers size bytes, one more than can be copied, so a pair straddling the limit is
    // still seen as a pair. With size 4 and the bytes 'a' 'b' 0x81 0x41, the cut at 3 stops before
    // the pair and 2 bytes are copied; scanning only 3 bytes would keep the lone 0x81.
    const size_t n = GbkCutLength(std::string_view(src, strnlen(src, size)), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

size_t GbkTerminateField(char* field, size_t width) {
    if (!field || width == 0) return 0;
    field[width - 1] = '\0';
    const size_t len = std::strlen(field);
    size_t pos = 0, last = 0;
    while (pos < len) {
        // The start of the last character tells a cut pair from a whole one. In a field of width 4
        // holding 'a' 'b' 0x81 0x41, the NUL replaces 0x41, last ends at 2, which is len - 1, and
        // the text shrinks to 2 bytes. A whole pair at the end would leave last at len - 2.
        last = pos;
        pos += GbkCharLength(field + pos, len - pos);
    }
    // A lead byte whose trail byte was cut off by the field's end goes too.
    if (len > 0 && last == len - 1 && IsGbkLeadByte(GbktextU(field[last]))) {
        field[last] = '\0';
        return last;
    }
    return len;
}

int GbkCompareNoCaseN(const char* a, const char* b, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char ca = GbktextU(a[i]), cb = GbktextU(b[i]);
        if (ca == 0 || cb == 0) return static_cast<int>(ca) - static_cast<int>(cb);
        if (IsGbkLeadByte(ca) && IsGbkTrailByte(GbktextU(a[i + 1]))) {
            // A two-byte character compares exactly, both bytes.
            if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
            // When n ends between the two bytes, equal lead bytes count as a match, since the
            // trail bytes lie beyond the limit.
            if (i + 1 >= n) return 0;
            const unsigned char ta = GbktextU(a[i + 1]), tb = GbktextU(b[i + 1]);
            if (ta != tb) return static_cast<int>(ta) - static_cast<int>(tb);
            i += 2;
            continue;
        }
        const unsigned char fa = FoldAscii(ca), fb = FoldAscii(cb);
        if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
        ++i;
    }
    return 0;
}

// The largest size_t as the limit leaves the terminating NUL or a difference to end the
// comparison.
int GbkCompareNoCase(const char* a, const char* b) { return GbkCompareNoCaseN(a, b, static_cast<size_t>(-1)); }

bool GbkEqualsNoCase(std::string_view a, std::string_view b) {
    // Folding never changes a length, so texts of different sizes cannot be equal; this also keeps
    // the reads of b below in range.
    if (a.size() != b.size()) return false;
    size_t i = 0;
    while (i < a.size()) {
        const unsigned char c = GbktextU(a[i]);
        if (c < 0x80) {  // a single-byte character: the common case of codes and names
            if (FoldAscii(c) != FoldAscii(GbktextU(b[i]))) return false;
            ++i;
            continue;
        }
        const size_t n = GbkCharLength(a.data() + i, a.size() - i);
        if (n == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (FoldAscii(GbktextU(a[i])) != FoldAscii(GbktextU(b[i]))) {
            return false;
        }
        i += n;
    }
    return true;
}

// A prefix of the single byte 0x81 does not match a text starting with 0x81 0x41: the longest
// whole-character cut within 1 byte is 0, not 1.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    // The prefix must end on a character boundary of the text.
    if (GbkCutLength(text, prefix.size()) != prefix.size()) return false;
    return GbkEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

const char* GbkFindChar(const char* text, char c) {
    if (!text) return nullptr;
    const size_t len = std::strlen(text);
    size_t i = 0;
    while (i < len) {
        const size_t n = GbkCharLength(text + i, len - i);
        if (n == 1 && text[i] == c) return text + i;
        i += n;
    }
    // The loop stops before the terminator, so a search for NUL is answered here, as strchr does.
    return c == '\0' ? text + len : nullptr;
}

const char* GbkFindLastChar(const char* text, char c) {
    if (!text) return nullptr;
    const size_t len = std::strlen(text);
    const char* found = nullptr;
    size_t i = 0;
    while (i < len) {
        const size_t n = GbkCharLength(text + i, len - i);
        if (n == 1 && text[i] == c) found = text + i;
        i += n;
    }
    return c == '\0' ? text + len : found;
}

const char* GbkFindText(const char* text, const char* needle) {
    if (!text || !needle) return nullptr;
    const size_t len = std::strlen(text);
    const size_t nlen = std::strlen(needle);
    if (nlen == 0) return text;
    size_t i = 0;
    while (i + nlen <= len) {
        if (std::memcmp(text + i, needle, nlen) == 0) return text + i;
        // Stepping by characters skips false starts: "A" sought in 0x81 0x41 0x41 is not tried at
        // index 1 and matches at index 2.
        i += GbkCharLength(text + i, len - i);
    }
    return nullptr;
}

void GbkUpperAscii(char* text) {
    if (!text) return;
    const size_t len = std::strlen(text);
    size_t i = 0;
    while (i < len) {
        const size_t n = GbkCharLength(text + i, len - i);
        // A trail byte may be 0x61, the code of 'a'; changing it to 0x41 would turn the pair into
        // a different character.
        if (n == 1 && text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
        i += n;
    }
}

void GbkLowerAscii(char* text) {
    if (!text) return;
    const size_t len = std::strlen(text);
    size_t i = 0;
    while (i < len) {
        const size_t n = GbkCharLength(text + i, len - i);
        if (n == 1 && text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
        i += n;
    }
}

bool SafePathComponent(std::string_view text, size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    if (text == "." || text == "..") return false;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = GbktextU(text[i]);
        if (IsGbkLeadByte(c)) {
            // The pair is checked before the separator test, so a trail byte equal to a backslash
            // is accepted as part of its character.
            if (i + 1 >= text.size() || !IsGbkTrailByte(GbktextU(text[i + 1]))) return false;
            i += 2;
            continue;
        }
        if (c < 0x20 || c >= 0x80) return false;  // 0x80 and 0xFF are no GBK characters
        if (std::strchr("\\/:*?\"<>|", static_cast<char>(c))) return false;
        ++i;
    }
    return true;
}
