/*
 * Turns bytes into hex text and back, hashes bytes with FNV-1a, and converts between UTF-8 and
 * GBK. The functions keep no state between calls; both charset conversions run through one iconv
 * loop.
 */
#include "zqfix/bytes.h"

#include <iconv.h>

namespace zqfix {

std::string to_hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

bool from_hex(std::string_view hex, Bytes& out) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  // hi holds the first digit of a pair, or -1 when none is waiting. Separators leave it alone, so
  // 1:2 reads as 0x12, and a digit left over at the end makes the result false.
  int hi = -1;
  for (char c : hex) {
    if (c == ' ' || c == ':') continue;
    int v = val(c);
    if (v < 0) return false;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(uint8_t(hi * 16 + v));
      hi = -1;
    }
  }
  return hi < 0;
}

// Passing an earlier result as h continues the hash over the next piece.
uint32_t fnv1a32(const void* p, size_t n, uint32_t h) {
  const uint8_t* s = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= s[i];
    h *= 16777619u;
  }
  return h;
}

uint64_t fnv1a64(std::string_view s, uint64_t h) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

static std::string convert(std::string_view s, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return std::string(s);
  std::string out;
  std::string in(s);
  char* ip = in.data();
  size_t il = in.size();
  char buf[256];
  // A full buffer (E2BIG) is no error: its bytes are appended and the next pass converts the rest.
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, size_t(op - buf));
    if (r == size_t(-1) && errno != E2BIG) {
      // An unmappable or broken sequence: one '?' and skip one byte.
      out.push_back('?');
      ++ip;
      --il;
    }
  }
  iconv_close(cd);
  return out;
}

std::string utf8_to_gbk(std::string_view s) { return convert(s, "GBK", "UTF-8"); }
std::string gbk_to_utf8(std::string_view s) { return convert(s, "UTF-8", "GBK"); }

}  // namespace zqfix
