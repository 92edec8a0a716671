// The WMC15 encoder against the decoder's own description: the byte-exact vectors, and round
// trips through the decoder of the test support, written from the stream's definition (the terminal's decoder
// takes its place once it exists).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/script_client.h"
#include "zqfix/wmc15.h"

using zqfix::Bytes;
namespace wmc15 = zqfix::wmc15;

namespace {

int decode(const Bytes& in, size_t cap, Bytes& out) { return wmc15_decode(in, cap, out); }

Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(Wmc15, AcceptanceVectorsByteForByte) {
  struct Case {
    const char* input;
    Bytes expected;
  } cases[] = {
      {"", {0x57, 0x4D, 0x43, 0x31, 0x35, 0x80, 0x00}},
      {"ABAB", {0x57, 0x4D, 0x43, 0x31, 0x35, 0x20, 0x90, 0xA0, 0x70, 0x00}},
      {"AAA", {0x57, 0x4D, 0x43, 0x31, 0x35, 0x20, 0xC0, 0xE0, 0x00}},
  };
  for (auto& c : cases) EXPECT_EQ(wmc15::encode(str(c.input)), c.expected) << '"' << c.input << '"';
}

Bytes make(const std::string& kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  if (kind == "random") {
    for (auto& x : b) x = uint8_t(rng());
  } else if (kind == "run") {
    for (auto& x : b) x = 0x41;
  } else if (kind == "text") {
    const char* words[] = {"沪铜", "CU1707", " 成交量 ", "46000,", "\r\n", "[Server]", "Port=13792"};
    b.clear();
    while (b.size() < n) {
      const char* w = words[rng() % 7];
      b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
  } else {  // records: 52-byte code-table like records with small variations
    for (size_t i = 0; i < n; ++i) b[i] = (i % 52 < 8) ? uint8_t(i / 52) : uint8_t("CU1707 copper"[i % 13]);
  }
  return b;
}

TEST(Wmc15, RoundTripsThroughTheDecoder) {
  for (const char* kind : {"random", "run", "text", "records"}) {
    for (size_t n : {0, 1, 2, 3, 100, 5000, 16379}) {
      for (uint32_t limit : {32768u, 600u}) {
        for (bool eager : {false, true}) {
          Bytes in = make(kind, n, uint32_t(n * 7 + limit));
          Bytes enc = wmc15::encode(in, {.limit = limit, .eager_width = eager});
          Bytes out;
          ASSERT_EQ(decode(enc, 16384, out), 0) << kind << " n=" << n << " limit=" << limit;
          EXPECT_EQ(out, in) << kind << " n=" << n << " limit=" << limit << " eager=" << eager;
        }
      }
    }
  }
}

TEST(Wmc15, SmallLimitResetsAndRandomDataGrows) {
  Bytes in = make("text", 16379, 3);
  Bytes small = wmc15::encode(in, {.limit = 600});
  // Every reset is a 258 code; a reset stream still decodes (checked above) and is longer.
  EXPECT_GT(small.size(), wmc15::encode(in).size());
  Bytes rnd = make("random", 16379, 4);
  size_t enc = wmc15::encode(rnd).size();
  EXPECT_GT(enc, 20000u);  // about 23,800: the framer must fall back for such a part
  EXPECT_LT(enc, 26000u);
}

TEST(Wmc15, FailureVariants) {
  Bytes out;
  EXPECT_EQ(decode(wmc15::encode(str("ABAB"), {.bad_magic = true}), 16384, out), 203);
  EXPECT_EQ(decode(wmc15::bomb(), 16384, out), 201);
  // Without the end code the stream simply runs out; the padding bits then read as a
  // truncated code, and the output is still the input.
  Bytes noend = wmc15::encode(str("ABABABAB"), {.no_end_code = true});
  ASSERT_EQ(decode(noend, 16384, out), 0);
  EXPECT_EQ(out, str("ABABABAB"));
}

}  // namespace
