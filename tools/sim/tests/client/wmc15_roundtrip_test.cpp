// The simulator's WMC15 encoder against the terminal's own decoder: whatever the server may
// send in any of its encoder modes must decode to the original bytes, and the oversized
// stream must stop at the client's buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "marketdata/lcompress.h"
#include "zqfix/wmc15.h"

namespace {

using zqfix::Bytes;

constexpr int kClientBuffer = 16384;
// The decoder stops with "output full" once it holds more than capacity - 5 bytes before a
// code, the end code included, so this is the longest body one reply part can carry.
constexpr size_t kLongestPart = kClientBuffer - 5;

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

Bytes Runs(std::mt19937& rng, size_t n) {
    Bytes b;
    while (b.size() < n) b.insert(b.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
    b.resize(n);
    return b;
}

Bytes Text(size_t n) {
    const std::string line = "SHFE,cu1706,铜1706,48230,48310,48150,+80,成交 12345 持仓 67890\r\n";
    Bytes b;
    while (b.size() < n) b.insert(b.end(), line.begin(), line.end());
    b.resize(n);
    return b;
}

TEST(Wmc15RoundTrip, EveryEncoderModeDecodesThroughTheTerminalsDecoder) {
    std::mt19937 rng(20170615);
    struct Mode {
        const char* name;
        zqfix::wmc15::Options opt;
    };
    zqfix::wmc15::Options small;
    small.limit = 600;  // forces several dictionary resets
    zqfix::wmc15::Options eager;
    eager.eager_width = true;
    zqfix::wmc15::Options noEnd;
    noEnd.no_end_code = true;
    const Mode modes[] = {{"default", {}}, {"small-dictionary", small}, {"eager-width", eager},
                          {"no-end-code", noEnd}};
    const size_t sizes[] = {0, 1, 2, 255, 4096, 8192, kLongestPart};
    LCompressLite decoder;
    for (const Mode& mode : modes) {
        for (size_t n : sizes) {
            const Bytes inputs[] = {RandomBytes(rng, n), Runs(rng, n), Text(n)};
            for (const Bytes& input : inputs) {
                SCOPED_TRACE(std::string(mode.name) + " size " + std::to_string(n));
                Bytes packed = zqfix::wmc15::encode(input, mode.opt);
                Bytes out(kClientBuffer);
                int outLen = -1;
                ASSERT_EQ(decoder.Decompress(packed.data(), static_cast<int>(packed.size()), out.data(),
                                             kClientBuffer, &outLen),
                          LCompressLite::kOk);
                ASSERT_EQ(outLen, static_cast<int>(input.size()));
                EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
            }
        }
    }
}

TEST(Wmc15RoundTrip, RefusedStreamsEndInTheirResultCodes) {
    LCompressLite decoder;
    Bytes out(kClientBuffer);
    int outLen = -1;
    Bytes bomb = zqfix::wmc15::bomb();
    EXPECT_EQ(decoder.Decompress(bomb.data(), static_cast<int>(bomb.size()), out.data(), kClientBuffer, &outLen),
              LCompressLite::kOutputFull);
    Bytes tooLong = zqfix::wmc15::encode(Text(kLongestPart + 1));
    EXPECT_EQ(decoder.Decompress(tooLong.data(), static_cast<int>(tooLong.size()), out.data(), kClientBuffer,
                                 &outLen),
              LCompressLite::kOutputFull);
    zqfix::wmc15::Options badMagic;
    badMagic.bad_magic = true;
    Bytes wrong = zqfix::wmc15::encode(Text(100), badMagic);
    EXPECT_EQ(decoder.Decompress(wrong.data(), static_cast<int>(wrong.size()), out.data(), kClientBuffer, &outLen),
              LCompressLite::kBadMagic);
    EXPECT_EQ(outLen, -1);
}

}  // namespace
