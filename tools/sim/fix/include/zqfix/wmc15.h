// Encoder of the "WMC15" LZW stream that the quote server may send as a reply body.
#pragma once
#include "zqfix/bytes.h"

namespace zqfix::wmc15 {

struct Options {
  uint32_t limit = 32768;     // dictionary size at which the encoder resets (code 258)
  bool eager_width = false;   // send 257 as soon as the next free code reaches 2^width
  bool no_end_code = false;   // leave out the final 256 (decoder failure paths)
  bool bad_magic = false;     // write "WMC16" instead of "WMC15"
};

Bytes encode(const uint8_t* data, size_t n, const Options& opt = {});
inline Bytes encode(const Bytes& data, const Options& opt = {}) {
  return encode(data.data(), data.size(), opt);
}

// A stream that decodes to more than the client's 16,384-byte output buffer.
Bytes bomb();

}  // namespace zqfix::wmc15
