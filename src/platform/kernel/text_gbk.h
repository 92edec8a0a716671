// Code page 936 conversions used inside the layer (file names, glyph lookup, input, clipboard).
#pragma once

#include <string>
#include <string_view>

namespace plat {

// GBK bytes to UTF-8; a byte sequence that GBK cannot decode becomes '?'.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK; a character that GBK cannot hold becomes '?'. *lossy is set when that happened.
std::string Utf8ToGbk(std::string_view utf8, bool* lossy = nullptr);
// One GBK character (1 or 2 bytes) at s to its Unicode code point; returns bytes used (0 at end).
int GbkDecodeChar(const unsigned char* s, size_t len, char32_t* cp);

inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace plat
