// Little-endian byte buffers and small text helpers shared by the writers and the peers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zqfix {

using Bytes = std::vector<uint8_t>;

inline void put_u8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void put_u16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Appends by resize and copy (the optimiser's bounds warnings misread vector::insert here).
inline void put_bytes(Bytes& b, const void* p, size_t n) {
  if (!n) return;
  size_t old = b.size();
  b.resize(old + n);
  std::memcpy(b.data() + old, p, n);
}
inline void put_bytes(Bytes& b, const Bytes& o) { put_bytes(b, o.data(), o.size()); }
// A fixed-width text field: the text cut to width - 1 bytes, NUL-filled.
inline void put_text(Bytes& b, std::string_view s, size_t width) {
  size_t n = s.size() < width ? s.size() : (width ? width - 1 : 0);
  size_t old = b.size();
  b.resize(old + width, 0);
  if (n) std::memcpy(b.data() + old, s.data(), n);
}

inline uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void set_u16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void set_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Text of a NUL-terminated field of at most width bytes.
inline std::string get_text(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string to_hex(const uint8_t* p, size_t n);
bool from_hex(std::string_view hex, Bytes& out);

// FNV-1a hashes (stamps and keys).
uint32_t fnv1a32(const void* p, size_t n, uint32_t h = 2166136261u);
uint64_t fnv1a64(std::string_view s, uint64_t h = 14695981039346656037ull);

// UTF-8 to GBK (the program's text) and back; characters without a mapping become '?'.
std::string utf8_to_gbk(std::string_view s);
std::string gbk_to_utf8(std::string_view s);

}  // namespace zqfix
