/*
 * Compresses bytes in the LZW manner behind a five-byte magic. Codes 0 to 255 stand for single
 * bytes, 256 ends the stream, 257 widens the codes by one bit and 258 clears the dictionary.
 * Strings get codes from 259 on.
 */
#include "zqfix/wmc15.h"

#include <unordered_map>

namespace zqfix::wmc15 {
namespace {

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  // The w bits of v, most significant first.
  void put(uint32_t v, int w) {
    for (int i = w - 1; i >= 0; --i) {
      if (nbits_ == 0) out_.push_back(0);
      if ((v >> i) & 1) out_.back() |= uint8_t(0x80 >> nbits_);
      nbits_ = (nbits_ + 1) & 7;
    }
  }

 private:
  Bytes& out_;
  int nbits_ = 0;  // bits used in the last byte
};

}  // namespace

Bytes encode(const uint8_t* data, size_t n, const Options& opt) {
  Bytes out = {'W', 'M', 'C', '1', opt.bad_magic ? uint8_t('6') : uint8_t('5')};
  BitWriter bw(out);
  int w = 9;
  uint32_t f = 259;
  const uint32_t limit = opt.limit < 260 ? 260 : (opt.limit > 32768 ? 32768 : opt.limit);
  std::unordered_map<uint32_t, uint32_t> dict;
  auto emit = [&](uint32_t v) {
    // A reader learns of a new width from the stream: code 600 at width 9 first sends 257 in 9
    // bits, then itself in 10.
    while (v >= (1u << w)) {
      bw.put(257, w);
      ++w;
    }
    bw.put(v, w);
  };
  auto finish = [&] {
    if (!opt.no_end_code) emit(256);
  };
  if (n == 0) {
    finish();
    return out;
  }
  uint32_t s = data[0];
  for (size_t i = 1; i < n; ++i) {
    uint8_t k = data[i];
    uint32_t key = (s << 8) | k;
    auto it = dict.find(key);
    if (it != dict.end()) {
      s = it->second;
      continue;
    }
    emit(s);
    if (f < limit) {
      dict.emplace(key, f);
      ++f;
      if (opt.eager_width && f >= (1u << w) && w < 15) {
        bw.put(257, w);
        ++w;
      }
    } else {
      // The reset goes out at the old width, before w returns to 9.
      bw.put(258, w);
      dict.clear();
      f = 259;
      w = 9;
    }
    s = k;
  }
  emit(s);
  finish();
  return out;
}

Bytes bomb() {
  Bytes big(40000, 'Z');
  return encode(big);
}

}  // namespace zqfix::wmc15
