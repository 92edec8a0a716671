// Decoder of the "WMC15" LZW stream in which the quote server may send a reply body.
#pragma once
#include <cstdint>

class LCompressLite {
 public:
  enum Result : int {
    kOk = 0,
    kOutputFull = 201,
    kBadMagic = 203,
    kInvalidCode = 206,
  };

  static constexpr int kStackSize = 35024;
  static constexpr int kDictEntries = 35072;
  static constexpr int kMaxCode = 35022;       // highest code a stream may use
  static constexpr int kMaxString = 35022;     // longest string one code may stand for
  static constexpr int kMaxPrefix = 32767;     // highest prefix met while expanding
  static constexpr int kMaxWidth = 16;         // widths beyond this cannot name a valid code

  LCompressLite();
  ~LCompressLite();
  LCompressLite(const LCompressLite&) = delete;
  LCompressLite& operator=(const LCompressLite&) = delete;

  // Decodes `len` bytes at `in` into `out` (capacity `cap`). On success (0) the decoded
  // length is stored in *outLen; on any other result *outLen is left alone. Malformed input
  // ends in 206 (bad code, truncated code) or 201 (output full), never in a read or write
  // outside the given buffers.
  int Decompress(const uint8_t* in, int len, uint8_t* out, int cap, int* outLen);

 private:
  struct Entry {
    int32_t prefix;
    int32_t byte;  // appended byte, kept in a 32-bit slot
  };
  static_assert(sizeof(Entry) == 8);

  uint8_t stack_[kStackSize];
  Entry dict_[kDictEntries];
};
