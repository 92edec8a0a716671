/*
 * Feeds hand-built packets to a stream framer and compares what reaches its dispatcher and tracer
 * with tables of expected results. A packet is a ten-byte head plus a body; the tests join packets
 * or cut them at awkward points, and a harness writes each chunk into the framer's free space
 * before reporting its size, stopping at the first refusal. One table holds streams that must come
 * through without a trace, the other streams that must be refused, and a last case runs a framer
 * built without a decoder.
 */
#include "network/infoframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zqfix/wmc15.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes InfoframePacket(uint8_t code, const Bytes& body, uint8_t flags = 0, uint8_t tag = '&', uint8_t parts = 1,
             uint8_t index = 0, int lengthOverride = -1) {
    // A negative override keeps the body's real size; zero or more puts that length in the head
    // while the body stays as given. With 8193 the two length bytes become 0x01 and 0x20, low byte
    // first.
    const uint16_t length = static_cast<uint16_t>(lengthOverride >= 0 ? lengthOverride : int(body.size()));
    Bytes p = {tag, code, parts, index, uint8_t(length & 0xFF), uint8_t(length >> 8), 7, 0, flags, 0};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

Bytes InfoframeBody(size_t n, uint8_t seed) {
    Bytes b(n);
    // The byte wraps at 256 and the seed shifts the whole run: seed 1 gives 1, 8, 15 and so on.
    // Bodies built with different seeds therefore differ from their first byte.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Got {
    int code;
    Bytes body;
    bool operator==(const Got& o) const { return code == o.code && body == o.body; }
};

struct Harness {
    // Both callbacks capture this, so a Harness must stay where it was built; a copy's framer
    // would go on recording into the first object.
    InfoFramer framer;
    std::vector<Got> got;
    std::vector<std::string> traces;
    Harness() {
        framer.SetDispatcher([this](const InfoHead& h, const uint8_t* b, int n) {
            // The record is made before the return value is chosen, so a refused reply still
            // counts as received. That is why the row for code 99 expects one entry.
            got.push_back({h.code, Bytes(b, b + n)});
            return h.code == 99 ? -1 : 0;  // code 99 stands for a reply the dispatcher refuses
        });
        framer.SetTracer([this](const char* t) { traces.emplace_back(t); });
    }
    // Feeds the chunks one receive each; false at the first refused chunk.
    bool Feed(const std::vector<Bytes>& chunks) {
        for (const Bytes& c : chunks) {
            if (c.size() > framer.Room()) return false;
            std::memcpy(framer.FreeSpace(), c.data(), c.size());
            if (!framer.Received(c.size())) return false;
        }
        return true;
    }
};

TEST(InfoFramer, StreamsFrameAndReassemble) {
    const Bytes a = InfoframePacket(10, InfoframeBody(30, 1));
    const Bytes b = InfoframePacket(11, InfoframeBody(5, 2));
    const Bytes c = InfoframePacket(12, InfoframeBody(20, 3));
    // 9000 bytes lie above the 8192 of the largest plain body used here and below the 16,384 past
    // which unpacking is refused, so the body limit must not be applied to the unpacked text.
    const Bytes text(9000, 'k');
    const Bytes packed = zqfix::wmc15::encode(text);
    const Bytes full = InfoframePacket(60, InfoframeBody(8192, 4));
    const Bytes second = InfoframePacket(61, packed, 0x80);
    struct Row {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<Got> expected;
        int held;
    };
    const std::vector<Row> rows = {
        {"two packets and the start of a third in one receive",
         {Join({a, b, Bytes(c.begin(), c.begin() + 4)})},
         {{10, InfoframeBody(30, 1)}, {11, InfoframeBody(5, 2)}},
         4},
        {"the third completes later", {Join({a, b, Bytes(c.begin(), c.begin() + 4)}), Bytes(c.begin() + 4, c.end())},
         {{10, InfoframeBody(30, 1)}, {11, InfoframeBody(5, 2)}, {12, InfoframeBody(20, 3)}},
         0},
        {"head split 3 + 7 and the body", {Bytes(a.begin(), a.begin() + 3), Bytes(a.begin() + 3, a.end())},
         {{10, InfoframeBody(30, 1)}},
         0},
        {"body arriving byte by byte after its head",
         [&] {
             // The ten head bytes go in as one receive and the five body bytes singly, six
             // receives that must end in a single dispatch.
             std::vector<Bytes> v{Bytes(b.begin(), b.begin() + 10)};
             for (size_t i = 10; i < b.size(); ++i) v.push_back({b[i]});
             return v;
         }(),
         {{11, InfoframeBody(5, 2)}},
         0},
        {"empty body", {InfoframePacket(1, {})}, {{1, {}}}, 0},
        {"largest body fills the buffer exactly", {full}, {{60, InfoframeBody(8192, 4)}}, 0},
        {"packed body unpacked", {InfoframePacket(60, packed, 0x80)}, {{60, text}}, 0},
        {"a packed part behind a plain one, split inside the second head",
         {Join({a, Bytes(second.begin(), second.begin() + 6)}), Bytes(second.begin() + 6, second.end())},
         {{10, InfoframeBody(30, 1)}, {61, text}},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        EXPECT_TRUE(h.Feed(row.chunks));
        EXPECT_EQ(h.got, row.expected);
        EXPECT_EQ(h.framer.held(), row.held);
        EXPECT_TRUE(h.traces.empty());
    }
}

TEST(InfoFramer, CorruptStreamsAreRefused) {
    const Bytes good = InfoframePacket(10, InfoframeBody(4, 1));
    zqfix::wmc15::Options badMagic;
    badMagic.bad_magic = true;
    struct Row {
        const char* name;
        Bytes stream;
        size_t dispatchedBefore;
        const char* trace;  // nullptr: no trace expected
    };
    const std::vector<Row> rows = {
        {"body length 8193", InfoframePacket(10, {}, 0, '&', 1, 0, 8193), 0, "收到错误的包头 (AnalyzeInfoHead)"},
        {"tag '#'", InfoframePacket(10, InfoframeBody(4, 1), 0, '#'), 0, "收到错误的包头 (AnalyzeInfoHead)"},
        {"part index 2 of 2", InfoframePacket(10, InfoframeBody(4, 1), 0, '&', 2, 2), 0, "收到错误的包头 (AnalyzeInfoHead)"},
        {"bad head behind a good packet", Join({good, InfoframePacket(10, InfoframeBody(4, 1), 0, '#')}), 1,
         "收到错误的包头 (AnalyzeInfoBody)"},
        {"packed body decoding past 16,384 bytes", InfoframePacket(60, zqfix::wmc15::bomb(), 0x80), 0,
         "解压失败1 (AnalyzeInfoBody)"},
        {"packed body with a wrong magic", InfoframePacket(60, zqfix::wmc15::encode(InfoframeBody(50, 9), badMagic), 0x80), 0,
         "解压失败1 (AnalyzeInfoBody)"},
        {"dispatcher refusal", Join({InfoframePacket(99, InfoframeBody(3, 1)), good}), 1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Feed also returns false when a chunk does not fit the buffer. Without this check an
        // oversized row would pass for that reason and prove nothing about the stream itself.
        ASSERT_LE(row.stream.size(), kInfoRecvSize);
        Harness h;
        EXPECT_FALSE(h.Feed({row.stream}));
        EXPECT_EQ(h.got.size(), row.dispatchedBefore);
        if (row.trace) {
            EXPECT_EQ(h.traces, std::vector<std::string>{row.trace});
        } else {
            EXPECT_TRUE(h.traces.empty());
        }
    }
}

TEST(InfoFramer, WithoutDecoderPackedBodiesFail) {
    // The packet is well formed, so its refusal comes from the missing decoder.
    InfoFramer framer(false);
    const Bytes p = InfoframePacket(60, zqfix::wmc15::encode(InfoframeBody(40, 3)), 0x80);
    std::memcpy(framer.FreeSpace(), p.data(), p.size());
    EXPECT_FALSE(framer.Received(p.size()));
}

}  // namespace
