// GBK text helpers: byte scans, cuts and case folding that keep to character boundaries, and
// SafePathComponent, the one test a name from outside passes before it joins a path.
//
// A lead byte (0x81-0xFE) followed by a trail byte (0x40-0x7E, 0x80-0xFE) is one character;
// its trail byte, which may be '\\', '|' or an ASCII letter, is never matched, split or cut
// alone. Case folding touches single-byte ASCII letters only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
inline bool IsGbkTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Bytes of the character at s[0] of a text with `remaining` bytes left: 2 for a lead byte
// followed by a trail byte, else 1 (0 when nothing remains).
size_t GbkCharLength(const char* s, size_t remaining);

// The longest prefix of `text` of at most maxBytes bytes that ends on a character boundary.
size_t GbkCutLength(std::string_view text, size_t maxBytes);
// Copies at most size - 1 bytes of src, cut after the last whole character, and a NUL.
// Returns the bytes copied; nothing is written when size is 0.
size_t GbkCopyTruncated(char* dst, size_t size, const char* src);
// Terminates a fixed-width field read from a file or the wire: byte width - 1 becomes 0, and a
// lead byte left without its trail byte at the end is cut too. Returns the text's length.
size_t GbkTerminateField(char* field, size_t width);

// Case-insensitive comparison folding single-byte ASCII letters only; the two bytes of a
// character compare exactly. The result orders as strcmp does (<0, 0, >0).
int GbkCompareNoCase(const char* a, const char* b);
int GbkCompareNoCaseN(const char* a, const char* b, size_t n);
bool GbkEqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// 'A' to 'Z' or 'a' to 'z'.
inline bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// strchr, strrchr and strstr that only match at character boundaries; null when absent.
const char* GbkFindChar(const char* text, char c);
const char* GbkFindLastChar(const char* text, char c);
const char* GbkFindText(const char* text, const char* needle);

// ASCII letters to upper or lower case in place; trail bytes are left alone.
void GbkUpperAscii(char* text);
void GbkLowerAscii(char* text);

// True when `text` may be joined into a path as one component: not empty, at most maxBytes
// bytes, not "." or "..", no '\\', '/' or ':', no byte below 0x20, none of * ? " < > |, and
// no lead byte without its trail byte. Two-byte characters are allowed whole.
bool SafePathComponent(std::string_view text, size_t maxBytes);
