#include "marketdata/lcompress.h"

#include <cstring>

namespace {

// Bit reader: most significant bit first within each byte, bytes in order.
struct BitReader {
  const uint8_t* data;
  int len;
  int pos;        // index of the byte being read
  uint8_t mask;   // next bit of data[pos]

  int64_t BitsLeft() const {
    return pos >= len ? 0 : static_cast<int64_t>(len - pos - 1) * 8 + BitsInByte();
  }
  int BitsInByte() const {
    int n = 0;
    for (uint8_t m = mask; m; m >>= 1) ++n;
    return n;
  }
  // Reads w bits; the caller has checked that they are there.
  uint32_t Read(int w) {
    uint32_t v = 0;
    for (int k = 0; k < w; ++k) {
      v = (v << 1) | ((data[pos] & mask) ? 1u : 0u);
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        ++pos;
      }
    }
    return v;
  }
  // True when every bit still unread is zero (the encoder's padding of the last byte).
  bool RestIsZero() const {
    if (pos >= len) return true;
    uint8_t low = static_cast<uint8_t>((mask << 1) - 1);
    if (data[pos] & low) return false;
    for (int k = pos + 1; k < len; ++k)
      if (data[k]) return false;
    return true;
  }
};

}  // namespace

LCompressLite::LCompressLite() {
  std::memset(stack_, 0, sizeof stack_);
  std::memset(dict_, 0, sizeof dict_);
}

LCompressLite::~LCompressLite() = default;

int LCompressLite::Decompress(const uint8_t* in, int len, uint8_t* out, int cap, int* outLen) {
  static const uint8_t kMagic[5] = {'W', 'M', 'C', '1', '5'};
  if (in == nullptr || len < 5 || std::memcmp(in, kMagic, 5) != 0) return kBadMagic;
  if (out == nullptr || cap < 0) cap = 0;

  BitReader br{in, len, 5, 0x80};
  int i = 0;
  auto finish = [&](int r) {
    if (r == kOk && outLen) *outLen = i;
    return r;
  };
  // Fetches a code of width w. Returns false at the end of the input: a code cut off by the
  // end is accepted only as zero padding of the last byte (then *end is set), else it is 206.
  auto fetch = [&](int w, uint32_t* code, bool* end) -> bool {
    if (br.BitsLeft() >= w) {
      *code = br.Read(w);
      return true;
    }
    *end = br.RestIsZero();
    return false;
  };

  while (br.pos < len) {
    // A new sequence: 9-bit codes, first free code 259. Entries at or above the next free
    // code are never read (the expansion stops there with 206), so the dictionary needs no
    // clearing between sequences.
    int w = 9;
    int f = 259;
    uint32_t first = 0;
    bool end = false;
    if (!fetch(w, &first, &end)) return finish(end ? kOk : kInvalidCode);
    if (first == 256) return finish(kOk);
    if (first > 255) return finish(kInvalidCode);  // a sequence starts with a literal
    if (i >= cap) return finish(kOutputFull);
    out[i++] = static_cast<uint8_t>(first);
    int32_t a = static_cast<int32_t>(first);
    uint8_t c = static_cast<uint8_t>(first);

    bool reset = false;
    while (br.pos < len && !reset) {
      if (i > cap - 5) return finish(kOutputFull);
      uint32_t code = 0;
      if (!fetch(w, &code, &end)) return finish(end ? kOk : kInvalidCode);
      if (code == 256) return finish(kOk);
      if (code == 258) {
        reset = true;
        break;
      }
      if (code == 257) {
        if (++w > kMaxWidth) return finish(kInvalidCode);
        continue;
      }
      // Above the dictionary, or beyond the one entry the encoder can be ahead of us by.
      if (code > static_cast<uint32_t>(kMaxCode) || code > static_cast<uint32_t>(f))
        return finish(kInvalidCode);
      int32_t n = static_cast<int32_t>(code);

      int sp = 0;
      int32_t k;
      if (n < f) {
        k = n;
      } else {  // n == f: the string of a followed by its own first byte
        stack_[sp++] = c;
        k = a;
      }
      while (k >= 256) {
        if (k > kMaxCode || k >= f || sp >= kMaxString) return finish(kInvalidCode);
        const Entry& e = dict_[k];
        stack_[sp++] = static_cast<uint8_t>(e.byte);
        k = e.prefix;
        if (k > kMaxPrefix) return finish(kInvalidCode);
      }
      stack_[sp++] = static_cast<uint8_t>(k);
      if (sp > cap - i) return finish(kOutputFull);
      c = stack_[sp - 1];
      while (sp > 0) out[i++] = stack_[--sp];

      if (f >= kDictEntries) return finish(kInvalidCode);
      dict_[f].prefix = a;
      dict_[f].byte = c;
      ++f;
      a = n;
    }
  }
  return finish(kOk);
}
