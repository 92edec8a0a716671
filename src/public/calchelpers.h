// Text and value helpers shared across the program; the common calculator (calculator type 0)
// offers them as its members, and the configuration store's list reads split with them.
// Texts are GBK: a lead byte and its trail byte are handled as one character wherever a scan
// could otherwise match, split or cut inside a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calc {

// The no-value marker of quote records.
constexpr uint32_t kNoValue = 0x80000000u;

// The value, or 0 when it equals the no-value marker.
inline int32_t ValueOrZero(int32_t value) { return static_cast<uint32_t>(value) == kNoValue ? 0 : value; }

// Splits `text` at any byte of `separators` outside quotes. A " or ' opens a quoted run, the
// same quote closes it (both dropped); \" and \' give the quote character (inside a run only
// its own quote); empty items are dropped; blanks are kept. Returns false when the text ends
// inside a quoted run (the items found are stored all the same). The vector is emptied first.
bool SplitString(const char* text, const char* separators, std::vector<std::string>& out);

// Every non-overlapping occurrence of `search`, from left to right, replaced; a byte of 0x7F or
// above starts a two-byte character, so no match begins on its second byte. An empty search
// text gives the source unchanged.
std::string ReplaceAll(std::string_view source, std::string_view search, std::string_view replacement);

// In-place ReplaceAll on a NUL-terminated buffer of `capacity` bytes whose text must be
// `expectedLength` long (else false and nothing touched). *newLength (when given) receives the
// result's length; the buffer changes only when the result differs and fits with its NUL.
// True when the buffer was changed.
bool ReplaceAllInBuffer(char* buffer, int expectedLength, int capacity, int* newLength, const char* search,
                        const char* replacement);

// The leading run of ASCII letters (the product code of a contract code). False for an empty
// or null text; otherwise true, with `out` possibly empty.
bool GetLeadingLetters(const char* text, std::string& out);

// Tidies a number printed with "%.3f": ".000" or ".00" cut ("-0" becomes "0"); otherwise the
// trailing zeros after a decimal point are removed (the point stays).
std::string TrimZeros(std::string_view text);

// The MD5 digest as 32 upper-case hexadecimal digits.
std::string MD5Hex(const void* bytes, size_t length);

// Whole-text wildcard match: * any run (consecutive * count as one), ? one character,
// [set] one character of the set (^ first negates; x-y ranges in either order, compared as
// signed bytes; \ inside a set makes the next byte literal and exact), \ makes the next
// pattern byte literal. With ignoreCase ASCII letters compare case-insensitively. Two-byte
// characters count as one character and are never split.
bool WildcardMatchN(const char* pattern, size_t patternLength, const char* text, size_t textLength,
                    bool ignoreCase);
// Note the order: text first, pattern second; case-sensitive.
bool WildcardMatch(const char* text, const char* pattern);

// When `text` is longer than `limit` bytes: its last (fromRight) or first `count` bytes, cut
// so that no two-byte character is split; otherwise the whole text.
std::string ClipString(std::string_view text, int limit, int count, bool fromRight);

}  // namespace calc
