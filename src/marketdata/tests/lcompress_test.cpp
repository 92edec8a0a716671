#include "marketdata/lcompress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes codes of a chosen width behind the "WMC15" mark, most significant bit first.
class CodeWriter {
 public:
  CodeWriter() : bytes_{'W', 'M', 'C', '1', '5'} {}
  CodeWriter& Put(uint32_t code, int width = 9) {
    for (int b = width - 1; b >= 0; --b) {
      if (bit_ == 0) bytes_.push_back(0);
      if ((code >> b) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
    }
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int bit_ = 0;
};

// A plain LZW encoder of the same format, for round trips: grows the width with 257 when the
// next free code no longer fits, resets with 258 at `limit` entries.
Bytes Encode(const Bytes& data, uint32_t limit = 32768) {
  CodeWriter w;
  int width = 9;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
  uint32_t next = 259;
  size_t p = 0;
  bool fresh = true;
  uint32_t cur = 0;
  while (p < data.size()) {
    if (fresh) {
      cur = data[p++];
      fresh = false;
      continue;
    }
    auto it = dict.find({cur, data[p]});
    if (it != dict.end()) {
      cur = it->second;
      ++p;
      continue;
    }
    w.Put(cur, width);
    // The decoder defines an entry on each code after the first of a sequence; it is defined
    // one code later than the encoder's, so the width has to cover `next` already.
    dict[{cur, data[p]}] = next++;
    if (next >= limit) {
      w.Put(data[p], width);  // starts the entry the decoder still adds
      ++p;
      w.Put(258, width);
      dict.clear();
      next = 259;
      width = 9;
      fresh = true;
      continue;
    }
    while ((1u << width) <= next + 1) {
      w.Put(257, width);
      ++width;
    }
    cur = data[p++];
  }
  if (!fresh) w.Put(cur, width);
  w.Put(256, width);
  return w.bytes();
}

struct Decoded {
  int result;
  int len;
  Bytes out;
};

Decoded Decode(LCompressLite& d, const Bytes& in, int cap) {
  Decoded r{0, -1, Bytes(static_cast<size_t>(cap))};
  r.result = d.Decompress(in.data(), static_cast<int>(in.size()), r.out.data(), cap, &r.len);
  if (r.result == 0 && r.len >= 0 && r.len <= cap) r.out.resize(static_cast<size_t>(r.len));
  return r;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

class LCompressTest : public ::testing::Test {
 protected:
  std::unique_ptr<LCompressLite> dec_ = std::make_unique<LCompressLite>();
};

TEST_F(LCompressTest, SmallVectors) {
  struct Case {
    const char* name;
    std::vector<uint32_t> codes;
    std::string want;
  } cases[] = {
      {"end only", {256}, ""},
      {"entry defined after the second code", {65, 66, 259, 256}, "ABAB"},
      {"code equal to the next free code", {65, 259, 256}, "AAA"},
      {"chain of self references", {65, 259, 260, 256}, "AAAAAA"},
      {"reset starts a new dictionary", {65, 66, 258, 67, 259, 256}, "ABCCC"},
  };
  for (const auto& c : cases) {
    CodeWriter w;
    for (uint32_t code : c.codes) w.Put(code);
    Decoded r = Decode(*dec_, w.bytes(), 64);
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_EQ(r.out, Str(c.want)) << c.name;
  }
}

TEST_F(LCompressTest, WrongMarkInAnyByteIsRefusedAndLeavesLengthAlone) {
  Bytes good = CodeWriter().Put(65).Put(256).bytes();
  for (size_t k = 0; k < 5; ++k) {
    Bytes bad = good;
    bad[k] ^= 0x01;
    int len = 12345;
    uint8_t out[16];
    EXPECT_EQ(dec_->Decompress(bad.data(), static_cast<int>(bad.size()), out, 16, &len), 203);
    EXPECT_EQ(len, 12345);
  }
  int len = 7;
  uint8_t out[4];
  EXPECT_EQ(dec_->Decompress(good.data(), 4, out, 4, &len), 203);
  EXPECT_EQ(dec_->Decompress(nullptr, 0, out, 4, &len), 203);
  EXPECT_EQ(len, 7);
}

TEST_F(LCompressTest, WidthGrowsWith257AndReturnsTo9AfterReset) {
  CodeWriter w;
  std::string lits;
  for (int k = 0; k < 50; ++k) lits += static_cast<char>('a' + k % 26);
  for (char ch : lits) w.Put(static_cast<uint8_t>(ch));
  // entries 259.. are (lit[j-1], lit[j]): 300 stands for lits[41] lits[42]
  w.Put(257).Put(300, 10).Put(258, 10).Put('Z', 9).Put('Y', 9).Put(256, 9);
  Decoded r = Decode(*dec_, w.bytes(), 256);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.out, Str(lits + lits.substr(41, 2) + "ZY"));
}

TEST_F(LCompressTest, OutputCapacity) {
  auto literals = [](int n) {
    CodeWriter w;
    for (int k = 0; k < n; ++k) w.Put('a' + k % 7);
    return w.Put(256).bytes();
  };
  Decoded ok = Decode(*dec_, literals(16379), 16384);
  EXPECT_EQ(ok.result, 0);
  EXPECT_EQ(ok.len, 16379);
  // 16,380 bytes written: the test before the next code says full
  EXPECT_EQ(Decode(*dec_, literals(16380), 16384).result, 201);

  // A string longer than what is left: 1+2+3+4+5 bytes, then six more into a 20-byte buffer.
  CodeWriter w;
  w.Put(65).Put(259).Put(260).Put(261).Put(262).Put(263).Put(256);
  Decoded full = Decode(*dec_, w.bytes(), 20);
  EXPECT_EQ(full.result, 201);
  EXPECT_EQ(full.len, -1);
  EXPECT_EQ(Decode(*dec_, w.bytes(), 40).out, Bytes(21, 'A'));

  // The first byte of a sequence needs room as well.
  EXPECT_EQ(Decode(*dec_, CodeWriter().Put(65).Put(256).bytes(), 0).result, 201);
}

TEST_F(LCompressTest, MalformedStreamsEndInInvalidCode) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int>> codes;
  } cases[] = {
      {"first code of a sequence not a literal", {{300, 9}, {256, 9}}},
      {"first code 257", {{257, 9}, {256, 9}}},
      {"code beyond the next free code", {{65, 9}, {66, 9}, {300, 9}, {256, 9}}},
      {"code above the dictionary",
       {{65, 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13}, {257, 14}, {257, 15},
        {40000, 16}}},
      {"width beyond 16 bits",
       {{65, 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13}, {257, 14}, {257, 15},
        {257, 16}}},
  };
  for (const auto& c : cases) {
    CodeWriter w;
    for (auto [code, width] : c.codes) w.Put(code, width);
    EXPECT_EQ(Decode(*dec_, w.bytes(), 64).result, 206) << c.name;
  }
}

TEST_F(LCompressTest, EndOfInputInsideACode) {
  // No end code: zero bits padding the last byte end the data.
  Bytes padded = CodeWriter().Put(65).Put(66).Put(259).bytes();
  Decoded r = Decode(*dec_, padded, 16);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, Str("ABAB"));
  // A cut-off code with set bits is no padding.
  Bytes cut = CodeWriter().Put(65).Put(66).Put(0x1FF).bytes();
  cut.pop_back();
  EXPECT_EQ(Decode(*dec_, cut, 16).result, 206);
}

TEST_F(LCompressTest, RoundTripsThroughResetsAndWidths) {
  std::mt19937 rng(7);
  for (uint32_t limit : {300u, 4096u, 32768u}) {
    for (int alphabet : {2, 16, 256}) {
      Bytes data(12000);
      for (auto& b : data) b = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
      Decoded r = Decode(*dec_, Encode(data, limit), 16384);
      ASSERT_EQ(r.result, 0) << limit << " " << alphabet;
      EXPECT_EQ(r.out, data) << limit << " " << alphabet;
    }
  }
  // A long run builds strings of growing length; the decoder handles them from its stack.
  Bytes run(16000, 'x');
  EXPECT_EQ(Decode(*dec_, Encode(run), 16384).out, run);
}

// Random and mutated streams: every result is one of the codes, the length stays within the
// buffer, and the sanitizers see no access outside the exact-size buffers.
TEST_F(LCompressTest, FuzzedStreamsStayInBounds) {
  std::mt19937 rng(20261216);
  std::vector<Bytes> seeds;
  for (int k = 0; k < 16; ++k) {
    Bytes d(1 + rng() % 200);
    for (auto& b : d) b = static_cast<uint8_t>(rng() % (k % 2 ? 4 : 256));
    seeds.push_back(Encode(d, 260 + rng() % 600));
  }
  Bytes in;
  Bytes out;
  for (int iter = 0; iter < 1000000; ++iter) {
    uint32_t mode = rng() % 4;
    if (mode == 0) {  // random bits behind the mark
      in.assign({'W', 'M', 'C', '1', '5'});
      size_t n = rng() % 24;
      for (size_t k = 0; k < n; ++k) in.push_back(static_cast<uint8_t>(rng()));
    } else {  // a valid stream with flipped bits, cut short or with bytes overwritten
      in = seeds[rng() % seeds.size()];
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) {
        size_t at = 5 + rng() % (in.size() - 5);
        if (mode == 1) in[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        else in[at] = static_cast<uint8_t>(rng());
      }
      if (mode == 3) in.resize(5 + rng() % (in.size() - 4));
    }
    int cap = static_cast<int>(rng() % 64);
    out.assign(static_cast<size_t>(cap), 0);
    int len = -1;
    int res = dec_->Decompress(in.data(), static_cast<int>(in.size()), out.data(), cap, &len);
    ASSERT_TRUE(res == 0 || res == 201 || res == 206) << "iteration " << iter << " result " << res;
    if (res == 0) {
      ASSERT_GE(len, 0);
      ASSERT_LE(len, cap);
    } else {
      ASSERT_EQ(len, -1);
    }
  }
}

}  // namespace
