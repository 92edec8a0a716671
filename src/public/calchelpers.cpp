/*
 * Splits, replaces, trims, clips and pattern-matches byte strings in which a character may take
 * one or two bytes. The scans start on a character boundary and advance by whole characters,
 * because a trail byte can have the value of an ASCII letter or a backslash. ReplaceAllInBuffer
 * puts bounds checks around ReplaceAll, and WildcardMatch passes its arguments on to
 * WildcardMatchN, which runs a Matcher over explicit lengths. The functions share no state, so
 * each call depends on its arguments alone.
 */
#include "public/calchelpers.h"

#include <cstring>
#include <utility>

#include "public/gbktext.h"
#include "public/md5.h"

namespace calc {

namespace {

// Where char is signed, bytes from 0x80 up are negative and would fail a test such as >= 0x7F;
// this gives their value from 0 to 255.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Folds ASCII letters only and ignores the locale: 'A' (65) becomes 97, and other bytes come back
// as they are.
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

// One pass with a single state, `quote`: 0 outside a quoted run, otherwise the character that
// opened it and must close it.
bool SplitString(const char* text, const char* separators, std::vector<std::string>& out) {
    out.clear();
    if (!text) return true;
    // Without separators nothing splits, so the text gives at most one item.
    if (!separators) separators = "";
    const size_t len = std::strlen(text);
    std::string token;
    char quote = 0;
    size_t i = 0;
    while (i < len) {
        const char c = text[i];
        // A two-byte character is one unit: its trail byte never opens, closes or splits.
        if (GbkCharLength(text + i, len - i) == 2) {
            token.append(text + i, 2);
            i += 2;
            continue;
        }
        if (!quote) {
            if (c == '"' || c == '\'') {
                quote = c;
                ++i;
            } else if (c == '\\' && (text[i + 1] == '\'' || text[i + 1] == '"')) {
                // The escaped quote becomes plain text and opens no run: a\'b gives a'b. At the
                // last byte, text[i + 1] is the terminating NUL, which equals neither quote.
                token += text[i + 1];
                i += 2;
            } else if (std::strchr(separators, c)) {
                // Two separators in a row leave the token empty, so a,,b gives just a and b.
                if (!token.empty()) out.push_back(token);
                token.clear();
                ++i;
            } else {
                token += c;
                ++i;
            }
        } else {
            if (c == '\\' && text[i + 1] == quote) {
                token += quote;
                i += 2;
            } else if (c == quote) {
                // Closing a run does not end the item: ab"c,d"e stays one item, abc,de.
                quote = 0;
                ++i;
            } else {
                token += c;
                ++i;
            }
        }
    }
    if (!token.empty()) out.push_back(token);
    return quote == 0;
}

// Output goes to a new string and is not scanned again: replacing aa by a in aaa gives aa, from
// one match plus the last a.
std::string ReplaceAll(std::string_view source, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(source);
    std::string out;
    out.reserve(source.size());
    size_t p = 0;
    while (p + search.size() <= source.size()) {
        if (source.compare(p, search.size(), search) == 0) {
            out.append(replacement);
            p += search.size();
        } else if (U(source[p]) >= 0x7F && p + 2 <= source.size()) {
            // Copying both bytes together puts the next comparison on a character start. A high
            // byte that is last in the source has no partner and is copied alone below.
            out.append(source.substr(p, 2));
            p += 2;
        } else {
            out += source[p];
            ++p;
        }
    }
    // The rest is shorter than the search text, so it cannot match; at the very end this appends
    // nothing.
    out.append(source.substr(p));
    return out;
}

bool ReplaceAllInBuffer(char* buffer, int expectedLength, int capacity, int* newLength, const char* search,
                        const char* replacement) {
    if (!buffer || !search || !replacement || capacity <= 0 || expectedLength < 0) return false;
    // The length scan stops at `capacity`, so a buffer without a NUL is not read past its end.
    const size_t len = strnlen(buffer, static_cast<size_t>(capacity));
    if (len != static_cast<size_t>(expectedLength)) return false;
    const std::string result = ReplaceAll(std::string_view(buffer, len), search, replacement);
    // Set before the size test, so on a false return the caller can compare it with the capacity
    // and tell a result that is too long from one that is unchanged.
    if (newLength) *newLength = static_cast<int>(result.size());
    if (result.size() + 1 > static_cast<size_t>(capacity)) return false;
    if (result == std::string_view(buffer, len)) return false;
    std::memcpy(buffer, result.c_str(), result.size() + 1);
    return true;
}

bool GetLeadingLetters(const char* text, std::string& out) {
    out.clear();
    if (!text || !*text) return false;
    // The NUL is no letter, so it ends the loop too. IF2401 gives IF, while 2401 gives an empty
    // result and still true.
    for (const char* p = text; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) out += *p;
    return true;
}

std::string TrimZeros(std::string_view text) {
    auto fixMinusZero = [](std::string s) { return s == "-0" ? std::string("0") : s; };
    // The minimum length demands at least one byte before the point. 12.000 becomes 12, and -0.000
    // becomes -0 and then 0.
    if (text.size() >= 5 && text.substr(text.size() - 4) == ".000")
        return fixMinusZero(std::string(text.substr(0, text.size() - 4)));
    if (text.size() >= 4 && text.substr(text.size() - 3) == ".00")
        return fixMinusZero(std::string(text.substr(0, text.size() - 3)));
    // Zeros are removed only when there is a point, so 1.250 becomes 1.25 but 100 stays 100.
    std::string s(text);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
    }
    return s;
}

std::string MD5Hex(const void* bytes, size_t length) { return MD5HexUpper(bytes, length); }

namespace {

// Pattern and text are borrowed pointers with lengths, so neither needs a NUL. Positions passed to
// the methods must lie on character boundaries.
struct Matcher {
    const char* pat;
    size_t plen;
    const char* text;
    size_t tlen;
    bool fold;

    size_t PatUnit(size_t p) const { return GbkCharLength(pat + p, plen - p); }
    size_t TextUnit(size_t t) const { return GbkCharLength(text + t, tlen - t); }

    // A pattern unit at p (n bytes) against the text unit at t (m bytes).
    bool SameUnit(size_t p, size_t n, size_t t, size_t m, bool allowFold) const {
        if (n != m) return false;
        // Two-byte characters compare exactly even when folding is on; lowering a trail byte in
        // the letter range would make different characters equal.
        if (n == 2) return pat[p] == text[t] && pat[p + 1] == text[t + 1];
        if (allowFold && fold) return Lower(U(pat[p])) == Lower(U(text[t]));
        return pat[p] == text[t];
    }

    // Each turn uses up one pattern item and one text character; only * recurses. For a*c on abc,
    // a matches, then the star tries c at b, fails, tries c at the last character and succeeds.
    bool Match(size_t p, size_t t) const {
        for (;;) {
            if (p == plen) return t == tlen;
            const char c = pat[p];
            if (c == '*') {
                while (p < plen && pat[p] == '*') ++p;
                if (p == plen) return true;
                // What follows the star needs at least one character, so the end of the text is
                // not tried as a start.
                for (size_t start = t; start < tlen; start += TextUnit(start)) {
                    if (Match(p, start)) return true;
                }
                return false;
            }
            if (t == tlen) return false;
            const size_t m = TextUnit(t);
            if (c == '?') {
                ++p;
            } else if (c == '[') {
                ++p;
                bool negate = false;
                // A ^ later in the set is an ordinary member.
                if (p < plen && pat[p] == '^') {
                    negate = true;
                    ++p;
                }
                bool hit = false;
                while (p < plen && pat[p] != ']') {
                    // An escaped ] is a member and does not end the set. Folding is off for this
                    // member even when the match ignores case.
                    if (pat[p] == '\\' && p + 1 < plen) {
                        const size_t n = PatUnit(p + 1);
                        if (SameUnit(p + 1, n, t, m, false)) hit = true;
                        p += 1 + n;
                        continue;
                    }
                    const size_t n = PatUnit(p);
                    if (n == 1 && p + 2 < plen && pat[p + 1] == '-') {
                        // As signed values, bytes 0x80 to 0xFF run from -128 to -1 and sort below
                        // ASCII. Both ends are folded like the text, so [A-Z] with folding on
                        // covers 97 to 122.
                        int lo = static_cast<int8_t>(fold ? Lower(U(pat[p])) : U(pat[p]));
                        int hi = static_cast<int8_t>(fold ? Lower(U(pat[p + 2])) : U(pat[p + 2]));
                        if (lo > hi) std::swap(lo, hi);
                        // A two-byte character lies in no range.
                        if (m == 1) {
                            const int v = static_cast<int8_t>(fold ? Lower(U(text[t])) : U(text[t]));
                            if (v >= lo && v <= hi) hit = true;
                        }
                        p += 3;
                        continue;
                    }
                    if (SameUnit(p, n, t, m, true)) hit = true;
                    p += n;
                }
                if (p < plen) ++p;  // the closing ]
                // Covers both failures: no hit in a plain set, or a hit in a negated one.
                if (hit == negate) return false;
            } else if (c == '\\' && p + 1 < plen) {
                // A backslash that is the pattern's last byte does not get here and is compared as
                // itself.
                const size_t n = PatUnit(p + 1);
                if (!SameUnit(p + 1, n, t, m, true)) return false;
                p += 1 + n;
            } else {
                const size_t n = PatUnit(p);
                if (!SameUnit(p, n, t, m, true)) return false;
                p += n;
            }
            t += m;
            // Once the text is used up only stars may remain, so ab* matches ab but ab? does not.
            if (t == tlen) {
                while (p < plen && pat[p] == '*') ++p;
                return p == plen;
            }
        }
    }
};

}  // namespace

bool WildcardMatchN(const char* pattern, size_t patternLength, const char* text, size_t textLength,
                    bool ignoreCase) {
    // A null pointer counts as empty whatever its length, and an empty pattern matches only an
    // empty text.
    if (!pattern) patternLength = 0;
    if (!text) textLength = 0;
    const Matcher m{pattern ? pattern : "", patternLength, text ? text : "", textLength, ignoreCase};
    return m.Match(0, 0);
}

bool WildcardMatch(const char* text, const char* pattern) {
    return WildcardMatchN(pattern, pattern ? std::strlen(pattern) : 0, text, text ? std::strlen(text) : 0, false);
}

// `limit` decides whether to clip and `count` how much to keep. A negative limit turns clipping
// off; a count of zero or less keeps nothing once the limit is exceeded.
std::string ClipString(std::string_view text, int limit, int count, bool fromRight) {
    if (limit < 0 || text.size() <= static_cast<size_t>(limit)) return std::string(text);
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (n >= text.size()) return std::string(text);
    if (!fromRight) return std::string(text.substr(0, GbkCutLength(text, n)));
    // Keep the last n bytes, starting at the first character boundary at or after the cut.
    const size_t cut = text.size() - n;
    // Boundaries are found by walking from the front, since a single byte does not tell whether it
    // is a lead or a trail byte. With three two-byte characters and n = 3, cut is 3, pos goes 0,
    // 2, 4, and two bytes are kept.
    size_t pos = 0;
    while (pos < cut) pos += GbkCharLength(text.data() + pos, text.size() - pos);
    return std::string(text.substr(pos));
}

}  // namespace calc
