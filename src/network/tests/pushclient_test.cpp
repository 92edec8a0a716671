// The push client without a server: frames fed to its receive buffer (whole, byte by byte,
// in random splits), unpacking, the item walk and the items' effect on the real-time
// records, the notices to the main window, the market clock and state items, the diagnostic
// logs and the subscription packets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/pushlog.h"
#include "network/relogin.h"
#include "network/reply.h"
#include "network/request.h"
#include "network/requestqueue.h"
#include "plat/plat_test.h"
#include "plat/test_clock.h"
#include "plat/test_files.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/config_store.h"
#include "support/fake_mainframe.h"
#include "support/host_sockets.h"
#include "zqfix/wmc15.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- wire writers of the test (from the record layouts) ----
struct W {
    Bytes b;
    W& u8(uint8_t v) { b.push_back(v); return *this; }
    W& u16(uint16_t v) { u8(uint8_t(v)); return u8(uint8_t(v >> 8)); }
    W& u32(uint32_t v) { u16(uint16_t(v)); return u16(uint16_t(v >> 16)); }
    W& i32(int32_t v) { return u32(uint32_t(v)); }
    W& f64(double v) { uint8_t t[8]; std::memcpy(t, &v, 8); b.insert(b.end(), t, t + 8); return *this; }
    W& f32(float v) { uint8_t t[4]; std::memcpy(t, &v, 4); b.insert(b.end(), t, t + 4); return *this; }
    W& text(const std::string& s, size_t n) { for (size_t i = 0; i < n; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0); return *this; }
    W& raw(const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); return *this; }
};

struct Level {
    int32_t price;
    uint32_t volume;
};

struct Quote {
    uint16_t market = 2300;
    uint32_t time = 101500;
    int32_t high = 0, low = 0, last = 0, settle = 0, average = 0;
    double volume = 0, amount = 0;
    uint32_t interest = 0;
    float trade = 0;
    std::string code = "cu2405";
    std::vector<Level> bids, asks;  // depth levels (missing ones 0)
};

int DepthOf(int type) {
    switch (type) {
    case 1: case 5: return 1;
    case 2: case 6: return 5;
    case 3: return 10;
    case 4: return 3;
    default: return 0;
    }
}

Bytes QuoteRecord(int type, const Quote& q) {
    const bool settled = type == 5 || type == 6;
    const int depth = DepthOf(type);
    W w;
    w.u16(q.market).u32(q.time).i32(q.high).i32(q.low).i32(q.last);
    if (settled) w.i32(q.settle);
    w.f64(q.volume).u32(q.interest).f64(q.amount).f32(q.trade).text(q.code, 21).i32(q.average);
    for (int n = 0; n < depth; ++n) {
        const Level l = n < int(q.bids.size()) ? q.bids[n] : Level{0, 0};
        w.i32(l.price).u32(l.volume);
    }
    for (int n = 0; n < depth; ++n) {
        const Level l = n < int(q.asks.size()) ? q.asks[n] : Level{0, 0};
        w.i32(l.price).u32(l.volume);
    }
    return w.b;
}

Bytes Item(int type, const Bytes& record) {
    W w;
    w.u16(uint16_t(type | record.size() << 6)).raw(record);
    return w.b;
}

Bytes LiteRecord(uint16_t market, const std::string& code, int32_t high, int32_t low, int32_t last, double volume,
                 double amount, uint16_t a, uint16_t b, uint16_t c) {
    W w;
    w.u16(market).u32(101500).i32(high).i32(low).i32(last).f64(volume).f64(amount).text("", 6).u16(a).u16(b).u16(c);
    w.text("", 4).text(code, 21);
    return w.b;
}

Bytes ReferenceRecord(const std::string& code, std::vector<int32_t> values, double base) {
    W w;
    w.u16(2300);
    for (int32_t v : values) w.i32(v);
    w.text(code, 21).f64(base).text("", 8);
    return w.b;
}

Bytes Frame(uint8_t code, const Bytes& body, uint8_t tag = '&', uint8_t flags = 0) {
    W w;
    w.u8(tag).u8(code).u8(1).u8(0).u16(uint16_t(body.size())).u16(0).u8(flags).u8(0).raw(body);
    return w.b;
}

Bytes Zlib(const Bytes& body) {
    uLongf size = compressBound(body.size());
    Bytes out(size);
    compress2(out.data(), &size, body.data(), body.size(), 6);
    out.resize(size);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- what the main window received ----
struct PushclientGot {
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
    PUSH_NOTICE notice;  // class-1 notices: the entry as it stood during the call
};

class PushClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock();
        ResetPushUnpackMethod();
        AddMarket(0, 2300, "SHFE", {100, 10}, {{"cu2405", 0}, {"IDX1", 1}, {"al2405", 0}, {"GOTZ", 0}});
        AddMarket(1, 7000, "TEST", {100}, {{"GOTZ", 0}});
        g_MarketCount = 2;
        spy_ = std::make_unique<plat::test::MessageSpy>(log_, [this](const plat::test::SpyMessage& m) {
            PushclientGot g{m.msg, m.wParam, m.lParam, {}};
            if (m.msg == UM_PUSH_PACKET && (m.wParam >> 16) == 1)
                std::memcpy(&g.notice, reinterpret_cast<const void*>(m.lParam), sizeof(g.notice));
            if (m.msg == UM_LINK_LOST && m.wParam == kLinkLostKicked)
                if (const AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Take(m.wParam, m.lParam))
                    kicked_ = *notice;
            got_.push_back(g);
        });
        TNormalClnt::SetMainWindow(spy_->hwnd());
    }
    void TearDown() override {
        TNormalClnt::SetMainWindow(nullptr);
        spy_.reset();
        DestroyAllMarkets();
    }

    static void AddMarket(unsigned index, uint16_t id, const char* shortName, std::vector<uint8_t> categories,
                          std::vector<std::pair<std::string, uint8_t>> contracts, unsigned capacity = 8) {
        MARKETINFO& info = g_MarketInfos[index];
        std::memset(&info, 0, sizeof info);
        info.marketId = id;
        info.capacity = uint16_t(std::max<size_t>(capacity, contracts.size()));
        info.categoryCount = uint16_t(categories.size());
        for (size_t c = 0; c < categories.size(); ++c) info.categories[c].typeCode = categories[c];
        info.openMinute = 9 * 60;
        info.closeMinute = 15 * 60;
        std::strcpy(info.shortName, shortName);
        g_Markets[index] = new TMarketData(index, info);
        TMarketData& m = *g_Markets[index];
        for (size_t i = 0; i < contracts.size(); ++i) {
            IDS& ids = m.contracts[i];
            std::memset(&ids, 0, sizeof ids);
            std::strncpy(ids.code, contracts[i].first.c_str(), 20);
            ids.category = contracts[i].second;
            ids.marketIndex = uint8_t(index);
            ids.contractIndex = uint16_t(i);
            ids.priceScale = 1;
        }
        m.contractCount = uint16_t(contracts.size());
        m.clock.Set(2024, 3, 15, 10, 0, 0);
        m.status = 2;
    }

    static REALDATA& Real(unsigned market, unsigned contract) { return *g_Markets[market]->GetReal(contract); }
    static REALDATAEX& RealEx(unsigned market, unsigned contract) { return *g_Markets[market]->GetRealEx(contract); }

    std::vector<PushclientGot> Pumped() {
        EXPECT_TRUE(plat::test::pumpPending());
        return got_;
    }
    // Class-1 notices received so far.
    std::vector<PUSH_NOTICE> Notices() {
        std::vector<PUSH_NOTICE> out;
        for (const PushclientGot& g : Pumped())
            if (g.msg == UM_PUSH_PACKET && (g.wParam >> 16) == 1) out.push_back(g.notice);
        return out;
    }
    uint32_t LastFlags() {
        const auto n = Notices();
        return n.empty() ? 0xFFFFFFFF : n.back().flags;
    }

    // Feeds one item list of the given items.
    bool Feed(TRealDataClnt& client, std::initializer_list<Bytes> items) {
        const Bytes frame = Frame('i', Cat(items));
        return client.Received(frame.data(), frame.size());
    }

    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::vector<plat::test::SpyMessage> log_;
    std::vector<PushclientGot> got_;
    ACCOUNT_NOTICE kicked_{};
    std::unique_ptr<plat::test::MessageSpy> spy_;
};

// ---- framing ----

// A recorded stream: item lists under the three list codes, an ignored code, an empty body,
// packed bodies (LZW and zlib), unknown and short items.
Bytes Tape() {
    Quote q;
    q.high = 101; q.low = 99; q.last = 100; q.volume = 10; q.interest = 5; q.amount = 1000; q.trade = 10; q.average = 100;
    q.bids = {{99, 3}}; q.asks = {{101, 4}};
    Quote q2 = q;
    q2.last = 101; q2.high = 102; q2.volume = 14; q2.trade = 4; q2.time = 101501;
    q2.bids = {{100, 2}, {99, 5}, {98, 1}, {97, 1}, {96, 1}}; q2.asks = {{102, 1}, {103, 2}, {104, 3}, {105, 4}, {106, 5}};
    Quote q3 = q2;
    q3.code = "al2405"; q3.settle = 90; q3.last = 95; q3.volume = 3; q3.time = 101502;
    Quote q4 = q2;
    q4.last = 99; q4.volume = 20; q4.trade = 6; q4.time = 101503;
    for (int n = 0; n < 10; ++n) {
        q4.bids.resize(10);
        q4.asks.resize(10);
        q4.bids[n] = {98 - n, uint32_t(n + 1)};
        q4.asks[n] = {100 + n, uint32_t(n + 2)};
    }
    const Bytes list1 = Cat({Item(11, ReferenceRecord("cu2405", {95, 0, 7, 96, 0, 0, 110, 90}, 12.5)), Item(1, QuoteRecord(1, q))});
    const Bytes list2 = Cat({Item(7, Bytes(9, 0x55)), Item(2, QuoteRecord(2, q2)), Item(5, Bytes(20, 1)),
                             Item(5, QuoteRecord(5, q3))});
    const Bytes list3 = Cat({Item(3, QuoteRecord(3, q4)), Item(10, LiteRecord(2300, "IDX1", 3010, 2990, 3000, 0, 5, 1, 2, 3))});
    const Bytes list4 = Cat({Item(10, LiteRecord(2300, "IDX1", 3010, 2990, 3005, 0, 7, 4, 5, 6)),
                             Item(6, QuoteRecord(6, q3))});
    return Cat({Frame('i', list1), Frame(0x20, Bytes(40, 7)), Frame('d', Bytes()), Frame(8, list2),
                Frame('i', zqfix::wmc15::encode(list3), '&', 0x80), Frame('i', Zlib(list4), '&', 0x80)});
}

struct TapeResult {
    std::vector<uint8_t> records;
    std::vector<std::pair<uint32_t, uint32_t>> notices;  // contract key, flags
};

TEST_F(PushClientTest, OneTapeFedWholeByteByByteOrInRandomSplitsGivesTheSameRecordsAndNotices) {
    const Bytes tape = Tape();
    std::vector<TapeResult> results;
    std::mt19937 random(20240315);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        for (unsigned c = 0; c < 4; ++c) {
            std::memset(&Real(0, c), 0, sizeof(REALDATA));
            std::memset(&RealEx(0, c), 0, sizeof(REALDATAEX));
        }
        g_Markets[0]->clock.Set(2024, 3, 15, 10, 0, 0);
        ResetPushUnpackMethod();
        got_.clear();
        TRealDataClnt client;
        size_t at = 0;
        while (at < tape.size()) {
            size_t n = tape.size() - at;  // run 0: whole
            if (run == 1) n = 1;
            if (run >= 2) n = std::min<size_t>(n, 1 + random() % 23);
            ASSERT_TRUE(client.Received(tape.data() + at, n));
            at += n;
        }
        EXPECT_FALSE(client.bodyPending());
        EXPECT_EQ(client.receiveCount(), 0);
        TapeResult r;
        for (unsigned c = 0; c < 4; ++c) {
            const auto* p = reinterpret_cast<const uint8_t*>(&Real(0, c));
            r.records.insert(r.records.end(), p, p + sizeof(REALDATA));
            const auto* e = reinterpret_cast<const uint8_t*>(&RealEx(0, c));
            r.records.insert(r.records.end(), e, e + sizeof(REALDATAEX));
        }
        for (const PUSH_NOTICE& n : Notices()) r.notices.emplace_back(uint32_t(n.stock.GetKey()), n.flags);
        results.push_back(r);
    }
    // Reference, 1, 2, the settled quote after the short item, 3, lite, lite, 6.
    ASSERT_EQ(results[0].notices.size(), 8u);
    EXPECT_EQ(+Real(0, 0).lastPrice, 99);
    EXPECT_EQ(+Real(0, 0).prevSettlement, 95);  // 0 on the wire: the previous close
    EXPECT_EQ(+Real(0, 2).settlementPrice, 90);
    EXPECT_EQ(+Real(0, 1).staticValues[2], 6);
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].records, results[0].records) << i;
        EXPECT_EQ(results[i].notices, results[0].notices) << i;
    }
}

TEST_F(PushClientTest, BadHeadsAndBodiesNeitherDecoderUnpacksEndTheStream) {
    struct Row {
        const char* name;
        Bytes bytes;
    };
    Bytes longBody = Frame('i', Bytes(10, 0));
    longBody[4] = 0x01;
    longBody[5] = 0x20;  // 8,193
    Bytes badPart = Frame('i', Bytes());
    badPart[3] = 1;  // index 1 of 1
    const Row rows[] = {
        {"tag", Frame('i', Bytes(), '$')},
        {"body above 8,192", longBody},
        {"part index", badPart},
        {"second head in a receive", Cat({Frame('i', Bytes()), Frame('i', Bytes(), 'x')})},
        {"packed garbage", Frame('i', Bytes(30, 0x42), '&', 0x80)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRealDataClnt client;
        EXPECT_FALSE(client.Received(row.bytes.data(), row.bytes.size()));
    }
}

TEST_F(PushClientTest, TheUnpackingMethodThatWorkedIsTriedFirstAndSwitchesWhenTheServerDoes) {
    const Bytes list = Item(1, QuoteRecord(1, Quote{}));
    const Bytes lzw = Frame('i', zqfix::wmc15::encode(list), '&', 0x80);
    const Bytes zlib = Frame('i', Zlib(list), '&', 0x80);
    TRealDataClnt client;
    EXPECT_EQ(PushUnpackMethod(), 0);
    ASSERT_TRUE(client.Received(zlib.data(), zlib.size()));
    EXPECT_EQ(PushUnpackMethod(), 2);
    ASSERT_TRUE(client.Received(zlib.data(), zlib.size()));
    EXPECT_EQ(PushUnpackMethod(), 2);
    ASSERT_TRUE(client.Received(lzw.data(), lzw.size()));
    EXPECT_EQ(PushUnpackMethod(), 1);
    // Another client goes on with the remembered method.
    TRealDataClnt other;
    ASSERT_TRUE(other.Received(lzw.data(), lzw.size()));
    EXPECT_EQ(PushUnpackMethod(), 1);
    EXPECT_EQ(Notices().size(), 4u);
}

TEST_F(PushClientTest, ItemListsStayInsideTheBody) {
    Quote q;
    q.last = 100;
    q.volume = 1;
    const Bytes good = Item(1, QuoteRecord(1, q));
    Bytes runsPast = Item(1, QuoteRecord(1, q));
    runsPast.resize(runsPast.size() - 5);  // the head's length runs past the body's end
    Bytes shortRecord = QuoteRecord(1, q);
    shortRecord.resize(60);
    struct Row {
        const char* name;
        Bytes body;
        size_t notices;
    };
    const Row rows[] = {
        {"unknown type skipped by its length", Cat({Item(7, Bytes(40, 0x41)), good}), 1},
        {"short item skipped", Cat({Item(1, shortRecord), good}), 1},
        {"item running past the body ends the list", Cat({good, runsPast}), 1},
        {"a lone byte at the end", Cat({good, Bytes{0x41}}), 1},
        {"unknown contract", Cat({Item(1, QuoteRecord(1, [] { Quote x; x.code = "zz9999"; return x; }())), good}), 1},
        {"unknown market", Cat({Item(1, QuoteRecord(1, [] { Quote x; x.market = 4444; return x; }())), good}), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        got_.clear();
        std::memset(&Real(0, 0), 0, sizeof(REALDATA));
        TRealDataClnt client;
        const Bytes frame = Frame('i', row.body);
        EXPECT_TRUE(client.Received(frame.data(), frame.size()));
        EXPECT_EQ(Notices().size(), row.notices);
    }
    // A code field without a terminator in its 21 bytes is cut at 20 and matches nothing longer.
    got_.clear();
    Quote unterminated;
    unterminated.code = std::string(21, 'c');
    TRealDataClnt client;
    EXPECT_TRUE(Feed(client, {Item(1, QuoteRecord(1, unterminated))}));
    EXPECT_TRUE(Notices().empty());
}

// ---- quote items ----

TEST_F(PushClientTest, QuoteFlagsAndTradeSides) {
    struct Row {
        const char* name;
        std::vector<Level> oldBid, oldAsk;  // the record before (empty: zeros)
        double oldVolume;
        float oldTrade;
        int32_t oldLast;
        int32_t last;
        std::vector<Level> bid, ask;
        double volume;
        uint32_t want;
    };
    const uint32_t trade = kChangeNewTrade | kChangeLast;
    const Row rows[] = {
        {"first quote into zeros: the quote's own book", {}, {}, 0, 0, 0, 101, {{100, 5}}, {{101, 6}}, 3,
         trade | kChangeBid1 | kChangeAsk1 | kChangeBuyerInitiated},
        {"at the ask", {{100, 5}}, {{101, 6}}, 3, 3, 100, 101, {{100, 5}}, {{101, 6}}, 4,
         trade | kChangeVolume | kChangeTradeVolume | kChangeBuyerInitiated},
        {"at the bid", {{100, 5}}, {{102, 6}}, 3, 1, 101, 100, {{100, 5}}, {{102, 6}}, 4,
         trade | kChangeVolume | kChangeSellerInitiated},
        {"between, above the midpoint", {{100, 5}}, {{104, 6}}, 3, 1, 100, 103, {{100, 5}}, {{104, 6}}, 4,
         trade | kChangeVolume | kChangeBuyerInitiated},
        {"between, at the midpoint", {{100, 5}}, {{104, 6}}, 3, 1, 100, 102, {{100, 5}}, {{104, 6}}, 4,
         trade | kChangeVolume | kChangeSellerInitiated},
        {"no ask: the ask rule before the midpoint", {{100, 5}}, {}, 3, 1, 100, 105, {{100, 5}}, {}, 4,
         trade | kChangeVolume | kChangeSellerInitiated},
        {"no bid", {}, {{104, 5}}, 3, 1, 100, 102, {}, {{104, 5}}, 4,
         trade | kChangeVolume | kChangeBuyerInitiated},
        {"volume the same, price the same: nothing", {{100, 5}}, {{101, 6}}, 3, 1, 100, 100, {{100, 5}}, {{101, 6}}, 3, 0},
        {"depth volume changes", {{100, 5}}, {{101, 6}}, 3, 1, 100, 100, {{100, 7}}, {{101, 9}}, 3,
         kChangeBid1Volume | kChangeAsk1Volume},
        {"fraction of a volume only", {{100, 5}}, {{101, 6}}, 3, 1, 100, 100, {{100, 5}}, {{101, 6}}, 3.5,
         kChangeNewTrade | kChangeSellerInitiated},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        got_.clear();
        REALDATA& r = Real(0, 0);
        std::memset(&r, 0, sizeof r);
        std::memset(&RealEx(0, 0), 0, sizeof(REALDATAEX));
        if (!row.oldBid.empty()) r.bid[0] = {row.oldBid[0].price, row.oldBid[0].volume};
        if (!row.oldAsk.empty()) r.ask[0] = {row.oldAsk[0].price, row.oldAsk[0].volume};
        r.volume = row.oldVolume;
        r.currentHands = row.oldTrade;
        r.lastPrice = row.oldLast;
        Quote q;
        q.last = row.last;
        q.high = r.highPrice;
        q.low = r.lowPrice;
        q.volume = row.volume;
        q.trade = row.volume == 4 ? 1 : row.oldTrade;
        q.bids = row.bid;
        q.asks = row.ask;
        TRealDataClnt client;
        ASSERT_TRUE(Feed(client, {Item(1, QuoteRecord(1, q))}));
        EXPECT_EQ(LastFlags(), row.want);
        if (row.want & kChangeNewTrade) {
            // The history took the record as it stood before (a missing bid or ask as the last).
            EXPECT_EQ(+RealEx(0, 0).recentPrices[0], row.oldLast);
            EXPECT_EQ(+RealEx(0, 0).recentBids[0], row.oldBid.empty() ? row.oldLast : row.oldBid[0].price);
        }
        EXPECT_EQ(+r.lastPrice, row.last);
        EXPECT_EQ(+r.volume, row.volume);
    }
}

// The client keeps the contract of each item code it met: the answers must follow the
// tables as they change under a running stream.
TEST_F(PushClientTest, ItemsFindTheirContractsAsTheTablesChangeUnderOneClient) {
    TRealDataClnt client;
    const auto quote = [&](const std::string& code, int32_t last, uint16_t market = 2300) {
        Quote q;
        q.market = market;
        q.code = code;
        q.last = q.high = q.low = last;
        q.volume = 1;
        return Item(1, QuoteRecord(1, q));
    };
    ASSERT_TRUE(Feed(client, {quote("al2405", 11), quote("cu2405", 12)}));
    EXPECT_EQ(+Real(0, 2).lastPrice, 11);
    EXPECT_EQ(+Real(0, 0).lastPrice, 12);

    // Codes swapped in place with nothing told (the epoch unchanged): a kept contract is
    // confirmed by its own market id and code, so neither item reaches the other's record.
    TMarketData& m = *g_Markets[0];
    std::swap(m.contracts[0].code, m.contracts[2].code);
    ASSERT_TRUE(Feed(client, {quote("al2405", 13), quote("cu2405", 14)}));
    EXPECT_NE(+Real(0, 2).lastPrice, 13);
    EXPECT_NE(+Real(0, 0).lastPrice, 14);
    std::swap(m.contracts[0].code, m.contracts[2].code);

    // The code table rewritten in place (as a code-table reply does): the next items go to the
    // contracts' new places.
    std::swap(m.contracts[0].code, m.contracts[2].code);
    m.InvalidateCodeIndex();
    ASSERT_TRUE(Feed(client, {quote("al2405", 21), quote("cu2405", 22)}));
    EXPECT_EQ(+Real(0, 0).lastPrice, 21);
    EXPECT_EQ(+Real(0, 2).lastPrice, 22);

    // A code the table no longer has finds nothing (and changes nothing); the table shortened
    // finds nothing past its end.
    std::strcpy(m.contracts[0].code, "zn2405");
    m.InvalidateCodeIndex();
    ASSERT_TRUE(Feed(client, {quote("al2405", 31)}));
    EXPECT_EQ(+Real(0, 0).lastPrice, 21);
    ASSERT_TRUE(Feed(client, {quote("GOTZ", 32)}));
    EXPECT_EQ(+Real(0, 3).lastPrice, 32);
    m.contractCount = 3;
    m.InvalidateCodeIndex();
    ASSERT_TRUE(Feed(client, {quote("GOTZ", 33)}));
    EXPECT_EQ(+m.realData[3].lastPrice, 32);

    // A code of the whole 20 bytes: the 21st byte of the field is not read.
    m.contractCount = 5;
    m.contracts[4] = m.contracts[0];
    std::strcpy(m.contracts[4].code, "abcdefghijklmnopqrst");
    m.contracts[4].contractIndex = 4;
    m.InvalidateCodeIndex();
    ASSERT_TRUE(Feed(client, {quote("abcdefghijklmnopqrst", 34), quote("abcdefghijklmnopqrstu", 35)}));
    EXPECT_EQ(+Real(0, 4).lastPrice, 35);

    // The markets loaded anew, in another order: the same market id and code reach the new
    // market's record.
    DestroyAllMarkets();
    AddMarket(0, 7000, "TEST", {100}, {{"GOTZ", 0}});
    AddMarket(1, 2300, "SHFE", {100, 10}, {{"al2405", 0}, {"cu2405", 0}});
    g_MarketCount = 2;
    ASSERT_TRUE(Feed(client, {quote("cu2405", 41), quote("GOTZ", 42, 7000), quote("GOTZ", 43)}));
    EXPECT_EQ(+Real(1, 1).lastPrice, 41);
    EXPECT_EQ(+Real(0, 0).lastPrice, 42);
    EXPECT_EQ(+Real(1, 0).lastPrice, 0) << "SHFE has no GOTZ any more";

    // A code is read to its NUL and never past 20 bytes, in any case: bytes after the NUL
    // and the case of the letters name the same contract.
    Bytes tail = quote("cu2405", 51);
    tail[2 + 42 + 7] = 'x';  // after the NUL of "cu2405"
    ASSERT_TRUE(Feed(client, {tail, quote("CU2405", 52)}));
    EXPECT_EQ(+Real(1, 1).lastPrice, 52);
    const auto notices = Notices();
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[notices.size() - 2].stock, STKPTR(g_Markets[1]->GetIds(1)));
    EXPECT_EQ(notices.back().stock, STKPTR(g_Markets[1]->GetIds(1)));
}

// Many contracts under one client (its table of codes grows while they come): each item
// reaches its own record, on the first pass and on the next.
TEST_F(PushClientTest, ThousandsOfContractsEachReachTheirOwnRecord) {
    DestroyAllMarkets();
    std::vector<std::pair<std::string, uint8_t>> codes;
    for (int i = 0; i < 5000; ++i) codes.push_back({"c" + std::to_string(i * 7919 % 100000), 0});
    AddMarket(0, 2300, "SHFE", {100}, codes, 5000);
    AddMarket(1, 7000, "TEST", {100}, {{"GOTZ", 0}});
    g_MarketCount = 2;
    TRealDataClnt client;
    for (int pass = 1; pass <= 2; ++pass) {
        for (int first = 0; first < 5000; first += 50) {
            Bytes list;
            for (int i = first; i < first + 50; ++i) {
                Quote q;
                q.code = codes[size_t(i)].first;
                q.last = q.high = q.low = pass * 100000 + i;
                q.volume = pass;
                const Bytes item = Item(2, QuoteRecord(2, q));
                list.insert(list.end(), item.begin(), item.end());
            }
            const Bytes frame = Frame('i', list);
            ASSERT_TRUE(client.Received(frame.data(), frame.size()));
        }
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(+Real(0, unsigned(i)).lastPrice, pass * 100000 + i) << i;
    }
}

TEST_F(PushClientTest, DepthLevelsAboveTheItemsKeepTheirValuesAndLevelFlags) {
    Quote ten;
    ten.last = 100;
    for (int n = 0; n < 10; ++n) {
        ten.bids.push_back({99 - n, uint32_t(10 + n)});
        ten.asks.push_back({101 + n, uint32_t(20 + n)});
    }
    TRealDataClnt client;
    ASSERT_TRUE(Feed(client, {Item(3, QuoteRecord(3, ten))}));
    Quote five = ten;
    five.bids.resize(5);
    five.asks.resize(5);
    five.bids[3].price = 1;   // a level of 2 to 5
    five.asks[4].volume = 77;
    ASSERT_TRUE(Feed(client, {Item(2, QuoteRecord(2, five))}));
    EXPECT_EQ(LastFlags(), kChangeBidPrices | kChangeAskVolumes);
    const REALDATA& r = Real(0, 0);
    EXPECT_EQ(+r.bid[3].price, 1);
    EXPECT_EQ(+r.ask[4].volume, 77u);
    for (int n = 5; n < 10; ++n) {
        EXPECT_EQ(+r.bid[n].price, 99 - n);
        EXPECT_EQ(+r.ask[n].volume, uint32_t(20 + n));
    }
}

TEST_F(PushClientTest, PriceOnlyCategoriesTradeOnAPriceChangeAndSkipTheBook) {
    // IDX1 is of category type 10: no book flags, a new trade when the last price moves.
    Quote q;
    q.code = "IDX1";
    q.last = 3000;
    q.bids = {{2999, 1}};
    TRealDataClnt client;
    ASSERT_TRUE(Feed(client, {Item(1, QuoteRecord(1, q))}));
    EXPECT_EQ(LastFlags(), kChangeLast | kChangeNewTrade | kChangeSellerInitiated);
    q.last = 3001;
    ASSERT_TRUE(Feed(client, {Item(1, QuoteRecord(1, q))}));
    EXPECT_EQ(LastFlags() & (kChangeNewTrade | kChangeBid1), kChangeNewTrade);
    EXPECT_EQ(+RealEx(0, 1).recentPrices[0], 3000);
    EXPECT_EQ(+RealEx(0, 1).recentPrices[1], 0);
    // The lite quote: the same price-only rule, the trade volume from the volume's step.
    ASSERT_TRUE(Feed(client, {Item(10, LiteRecord(2300, "IDX1", 3010, 2990, 3001, 100, 5, 1, 2, 3))}));
    EXPECT_EQ(LastFlags(), uint32_t(kChangeNewTrade));
    ASSERT_TRUE(Feed(client, {Item(10, LiteRecord(2300, "IDX1", 3010, 2990, 3001, 130, 6, 1, 2, 3))}));
    EXPECT_EQ(LastFlags(), kChangeVolume | kChangeNewTrade);
    EXPECT_FLOAT_EQ(+Real(0, 1).currentHands, 30.0f);
    ASSERT_TRUE(Feed(client, {Item(10, LiteRecord(2300, "IDX1", 3010, 2990, 3001, 150, 6, 1, 2, 3))}));
    EXPECT_EQ(LastFlags(), kChangeVolume | kChangeNewTrade | kChangeTradeVolume);
    EXPECT_FLOAT_EQ(+Real(0, 1).currentHands, 20.0f);
}

TEST_F(PushClientTest, SettledQuotesReferenceAndOptionItems) {
    Quote q;
    q.code = "al2405";
    q.last = 95;
    q.settle = 94;
    q.volume = 2;
    q.interest = 11;
    q.amount = 190;
    q.trade = 2;
    q.average = 95;
    TRealDataClnt client;
    ASSERT_TRUE(Feed(client, {Item(5, QuoteRecord(5, q))}));
    EXPECT_TRUE(LastFlags() & kChangeSettlement);
    const REALDATA& r = Real(0, 2);
    EXPECT_EQ(+r.settlementPrice, 94);
    EXPECT_EQ(+r.openInterest, 11u);
    EXPECT_EQ(+r.amount, 190);
    EXPECT_EQ(+r.averagePrice, 95);
    EXPECT_NE(+r.tickTime, 0u);

    // Reference: the eight values over the first 32 bytes, previous settlement from the close.
    ASSERT_TRUE(Feed(client, {Item(11, ReferenceRecord("al2405", {80, 0, 9, 81, 5, 82, 90, 70}, 33.0))}));
    EXPECT_EQ(LastFlags(), uint32_t(kChangeSettlement));
    EXPECT_EQ(Pumped().back().wParam, PushNoticeParam(1, kPushKindReference));
    EXPECT_EQ(+r.prevClose, 80);
    EXPECT_EQ(+r.prevSettlement, 80);
    EXPECT_EQ(+r.limitDown, 70);
    EXPECT_EQ(+r.baseVolume, 33.0);

    // Option item: activity and field 49 into the record; an unknown third field ends it
    // without a notice, after the first two were stored.
    auto option = [](std::vector<std::pair<uint16_t, double>> entries) {
        W w;
        w.u16(2300).text("al2405", 21);
        for (auto& e : entries) w.u16(e.first).f64(e.second);
        return w.b;
    };
    got_.clear();
    ASSERT_TRUE(Feed(client, {Item(12, option({{48, 1.5}, {49, 2.5}, {7, 3.0}, {48, 9.0}}))}));
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(+r.activity, 1.5);
    double field49;
    std::memcpy(&field49, r.reserved262, 8);
    EXPECT_EQ(field49, 2.5);
    ASSERT_TRUE(Feed(client, {Item(12, option({{3003, 1}, {3006, 10}, {48, 4.0}}))}));
    EXPECT_EQ(LastFlags(), uint32_t(kChangeOption));
    EXPECT_EQ(+r.activity, 4.0);
}

// ---- account notice, clocks, states, restart ----

TEST_F(PushClientTest, MarketTimeStateAndRestartItems) {
    auto time = [](uint16_t market, uint32_t date, uint32_t hhmmss) {
        return Item(31, W().u16(market).u32(date).u32(hhmmss).b);
    };
    auto state = [](uint16_t market, uint8_t s, uint32_t date, uint32_t hhmmss) {
        return Item(32, W().u16(market).u8(s).u32(date).u32(hhmmss).b);
    };
    TRealDataClnt client;
    // The time the market holds: nothing.
    ASSERT_TRUE(Feed(client, {time(2300, 20240315, 100000)}));
    EXPECT_TRUE(Pumped().empty());
    // A later time: the clock moves and kind 2 is posted.
    ASSERT_TRUE(Feed(client, {time(2300, 20240315, 100500)}));
    auto got = Pumped();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, PushNoticeParam(0, kPushKindMarketTime));
    EXPECT_EQ(g_Markets[0]->clock.minute, 5);
    // A new day: kind 3 (old state, market, 2) first, then kind 2; the new-day flag is raised.
    got_.clear();
    g_Markets[0]->status = 0;
    ASSERT_TRUE(Feed(client, {time(2300, 20240318, 85900), time(4444, 20240318, 85900)}));
    got = Pumped();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wParam, PushNoticeParam(0, kPushKindMarketState));
    EXPECT_EQ(got[0].lParam, 2);
    EXPECT_EQ(got[1].wParam, PushNoticeParam(0, kPushKindMarketTime));
    EXPECT_EQ(g_Markets[0]->NewDay, 1);
    EXPECT_EQ(g_Markets[0]->status, 2);
    // A state change of market 1 to 0: old state 2 in the high word.
    got_.clear();
    ASSERT_TRUE(Feed(client, {state(7000, 0, 20240318, 153000)}));
    got = Pumped();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, win::LPARAM(0 | 1 << 8 | 2 << 16));
    // Restart: only 12230.
    got_.clear();
    ASSERT_TRUE(Feed(client, {Item(40, W().u16(12229).b), Item(40, W().u16(12230).text("", 72).b)}));
    got = Pumped();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, PushNoticeParam(2, kPushKindRestart));
}

TEST_F(PushClientTest, TheAccountNoticeOfOurSessionPostsACopyThenTheLinkLoss) {
    uint16_t port = 0;
    const int listener = BindLoopbackTcp(&port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(CreateSocketWindow(), 1);
    auto* client = new TRealDataClnt;
    ASSERT_EQ(client->Create(), 1);
    ASSERT_EQ(client->Connect("127.0.0.1", port), 1);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(client->SelectEvents(win::FD_READ | win::FD_WRITE | win::FD_CLOSE));
    g_LoginSessionNumber = 7001;
    // Another session's notice is ignored; ours (its text unterminated) is copied, terminated,
    // handed over, and ends the link.
    const Bytes other = Frame('4', W().u32(6000).text("x", 60).b);
    const Bytes ours = Frame('4', W().u32(7001).text("", 16).text(std::string(128, 'y'), 128).b);
    const Bytes stream = Cat({other, ours});
    ASSERT_EQ(::send(peer, stream.data(), stream.size(), 0), ssize_t(stream.size()));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !client->IsOpen(); }, 60000));
    const auto got = Pumped();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msg, UM_LINK_LOST);
    EXPECT_EQ(got[0].wParam, kLinkLostKicked);
    EXPECT_EQ(+kicked_.sessionNumber, 7001u);
    EXPECT_EQ(std::string(kicked_.text), std::string(127, 'y'));
    EXPECT_EQ(got[1].msg, UM_LINK_LOST);
    EXPECT_EQ(got[1].wParam, 0u);
    EXPECT_EQ(got[1].lParam, 1);
    // Not installed: deleting it announces nothing more.
    delete client;
    EXPECT_EQ(Pumped().size(), 2u);
    ::close(peer);
    ::close(listener);
    DestroySocketWindow();
}

TEST_F(PushClientTest, OnlyTheInstalledClientAnnouncesItsEndWhenDeleted) {
    ASSERT_EQ(CreateSocketWindow(), 1);
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        got_.clear();
        uint16_t port = 0;
        const int listener = BindLoopbackTcp(&port);
        auto* client = new TRealDataClnt;
        ASSERT_EQ(client->Create(), 1);
        ASSERT_EQ(client->Connect("127.0.0.1", port), 1);
        if (installed) InstallPushClient(client);
        delete client;
        EXPECT_EQ(PushClient.load(), nullptr);
        EXPECT_EQ(Pumped().size(), installed ? 1u : 0u);
        ::close(listener);
    }
    DestroySocketWindow();
}

TEST_F(PushClientTest, AReadEventInsideANoticeHandlerOnlyAsksTheRunningReadForMore) {
    // A notice handler that runs a modal loop (here: a nested pump) while the next frame is
    // waiting: the nested read event must not frame inside the running walk.
    uint16_t port = 0;
    const int listener = BindLoopbackTcp(&port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(CreateSocketWindow(), 1);
    TRealDataClnt client;
    ASSERT_EQ(client.Create(), 1);
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    Quote q;
    q.last = 100;
    q.volume = 1;
    const Bytes first = Frame('i', Item(1, QuoteRecord(1, q)));
    q.last = 101;
    q.volume = 2;
    q.code = "al2405";
    const Bytes second = Frame('i', Cat({Item(1, QuoteRecord(1, q)), Item(1, QuoteRecord(1, q))}));
    int depth = 0, deepest = 0, handled = 0;
    spy_.reset();
    spy_ = std::make_unique<plat::test::MessageSpy>(log_, [&](const plat::test::SpyMessage& m) {
        if (m.msg != UM_PUSH_PACKET || (m.wParam >> 16) != 1) return;
        ++depth;
        deepest = std::max(deepest, depth);
        if (++handled == 1) {
            ::send(peer, second.data(), second.size(), 0);
            plat::test::pumpUntil([] { return false; }, 100);  // the "modal loop"
        }
        --depth;
    });
    TNormalClnt::SetMainWindow(spy_->hwnd());
    ASSERT_TRUE(client.SelectEvents(win::FD_READ | win::FD_WRITE | win::FD_CLOSE));
    ASSERT_EQ(::send(peer, first.data(), first.size(), 0), ssize_t(first.size()));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return handled == 3; }, 60000));
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_EQ(client.receiveCount(), 0);
    EXPECT_EQ(+Real(0, 2).lastPrice, 101);
    client.Close();
    ::close(peer);
    ::close(listener);
    DestroySocketWindow();
}

TEST_F(PushClientTest, AStreamFasterThanTheReadArrivesWholeAndInOrderWithPaintingBetweenBudgets) {
    // 200,000 quotes in frames of 1 to 37 items, each frame sent in two pieces cut at a
    // position that moves through every byte of the frame (head, head/body boundary, body,
    // last byte), by a writer that never waits for the client. Every quote carries its place
    // in the stream as its last price; they must be applied one by one, in order, and a
    // message posted in the middle of the stream is handled long before its end.
    constexpr win::UINT kPaintProbe = win::WM_USER + 3902;
    struct Row {
        const char* name;
        size_t bytes;
        unsigned ms;
        int items;
    };
    ASSERT_EQ(CreateSocketWindow(), 1);
    // The second budget ends after the first piece of every recv (more than the receive
    // buffer takes at once): the rest waits for the read's own continuation.
    for (const Row row : {Row{"default budget", kPushReadBudgetBytes, kPushReadBudgetMs, 200000},
                          Row{"20,000 bytes, no time", 20000, 0, 50000}}) {
        SCOPED_TRACE(row.name);
        const int kItems = row.items;
        for (unsigned c = 0; c < 4; ++c) std::memset(&Real(0, c), 0, sizeof(REALDATA));
        std::vector<Bytes> frames;
        int placed = 0;
        for (int f = 0; placed < kItems; ++f) {
            Bytes items;
            for (int n = 0; n < 1 + f % 37 && placed < kItems; ++n) {
                Quote q;
                q.code = placed % 2 ? "al2405" : "cu2405";
                ++placed;
                q.last = placed;
                q.high = placed;
                q.low = 1;
                q.volume = placed;
                items = Cat({items, Item(1, QuoteRecord(1, q))});
            }
            frames.push_back(Frame('i', items));
        }
        uint16_t port = 0;
        const int listener = BindLoopbackTcp(&port);
        ASSERT_GE(listener, 0);
        TRealDataClnt client;
        client.SetReadBudget(row.bytes, row.ms);
        ASSERT_EQ(client.Create(), 1);
        ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        std::vector<int32_t> applied;
        applied.reserve(kItems);
        int paintPostedAt = -1, paintHandledAt = -1;
        spy_.reset();
        log_.clear();
        spy_ = std::make_unique<plat::test::MessageSpy>(log_, [&](const plat::test::SpyMessage& m) {
            if (m.msg == kPaintProbe) {
                paintHandledAt = int(applied.size());
            } else if (m.msg == UM_PUSH_PACKET && (m.wParam >> 16) == 1) {
                const auto* notice = reinterpret_cast<const PUSH_NOTICE*>(m.lParam);
                const REALDATA* real = GetRealRecord(notice->stock);
                applied.push_back(real ? real->lastPrice : -int32_t(notice->stock.contractIndex) - 1);
                if (applied.size() == size_t(kItems / 4)) {
                    paintPostedAt = int(applied.size());
                    win::PostMessageA(m.hwnd, kPaintProbe, 0, 0);
                }
            }
            log_.clear();  // the records are kept above
        });
        TNormalClnt::SetMainWindow(spy_->hwnd());
        ASSERT_TRUE(client.SelectEvents(win::FD_READ | win::FD_WRITE | win::FD_CLOSE));
        std::atomic<bool> writerFailed{false};
        std::thread writer([&] {
            size_t k = 0;
            for (const Bytes& frame : frames) {
                const size_t cut = k++ % (frame.size() + 1);
                if (::send(peer, frame.data(), cut, MSG_NOSIGNAL) != ssize_t(cut) ||
                    ::send(peer, frame.data() + cut, frame.size() - cut, MSG_NOSIGNAL) != ssize_t(frame.size() - cut)) {
                    writerFailed = true;
                    return;
                }
            }
        });
        const bool all = plat::test::pumpUntil([&] { return applied.size() >= size_t(kItems) || !client.IsOpen(); },
                                               240000);
        writer.join();
        EXPECT_TRUE(all);
        EXPECT_FALSE(writerFailed.load());
        EXPECT_TRUE(client.IsOpen());
        ASSERT_EQ(applied.size(), size_t(kItems));
        int outOfPlace = 0;
        for (int i = 0; i < kItems; ++i) outOfPlace += applied[size_t(i)] != i + 1;
        EXPECT_EQ(outOfPlace, 0);
        EXPECT_EQ(client.framesRead(), frames.size());
        EXPECT_EQ(client.receiveCount(), 0);
        EXPECT_FALSE(client.HoldsUnreadInput());
        EXPECT_EQ(+Real(0, 0).lastPrice, kItems - 1);
        EXPECT_EQ(+Real(0, 2).lastPrice, kItems);
        ASSERT_GE(paintPostedAt, 0);
        EXPECT_GE(paintHandledAt, paintPostedAt);
        // A budget's worth of quotes at most (3,000 of 85 bytes in 256 KB) lies between the
        // post and its handling, far from the 150,000 still to come.
        EXPECT_LT(paintHandledAt, paintPostedAt + 20000);
        if (row.ms == 0) EXPECT_GT(client.readContinuations(), 0u);
        client.Close();
        ::close(peer);
        ::close(listener);
    }
    spy_ = std::make_unique<plat::test::MessageSpy>(log_);
    TNormalClnt::SetMainWindow(spy_->hwnd());
    DestroySocketWindow();
}

TEST_F(PushClientTest, AReadWhoseContinuationTheFullQueueRefusesFramesWhatItHolds) {
    // The main thread's queue is full: the continuation of a read that ran out of its budget
    // cannot be posted, so the read frames every byte it took off the socket before it
    // returns, and none waits for a notice that will never come.
    ASSERT_EQ(CreateSocketWindow(), 1);
    uint16_t port = 0;
    const int listener = BindLoopbackTcp(&port);
    ASSERT_GE(listener, 0);
    TRealDataClnt client;
    client.SetReadBudget(20000, 0);
    ASSERT_EQ(client.Create(), 1);
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(client.SelectEvents(win::FD_READ | win::FD_WRITE | win::FD_CLOSE));
    Bytes stream;
    int frames = 0;
    for (int placed = 0; stream.size() < 18000; ++frames) {
        Bytes items;
        for (int n = 0; n < 7; ++n) {
            Quote q;
            q.code = "cu2405";
            q.last = ++placed;
            q.volume = placed;
            items = Cat({items, Item(1, QuoteRecord(1, q))});
        }
        stream = Cat({stream, Frame('i', items)});
    }
    ASSERT_EQ(::send(peer, stream.data(), stream.size(), 0), ssize_t(stream.size()));
    const int64_t deadline = HostMs() + 30000;
    win::u_long waiting = 0;
    while ((client.IOCtl(win::FIONREAD, &waiting), waiting < stream.size()) && HostMs() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(waiting, stream.size());
    int filled = 0;
    while (win::PostMessageA(spy_->hwnd(), win::WM_USER + 3903, 0, 0)) ++filled;
    ASSERT_GT(filled, 0);
    client.OnRead(0);
    EXPECT_FALSE(client.HoldsUnreadInput());
    EXPECT_EQ(client.framesRead(), uint64_t(frames));
    EXPECT_EQ(client.receiveCount(), 0);
    EXPECT_EQ(client.readContinuations(), 0u);
    EXPECT_TRUE(plat::test::pumpPending());
    got_.clear();
    client.Close();
    ::close(peer);
    ::close(listener);
    DestroySocketWindow();
}

TEST_F(PushClientTest, AClientDeletedInsideItsOwnReadReturnsWithoutTouchingIt) {
    // The first quote's notice handler runs a modal loop (an alarm box). In it the main
    // window handles a lost quote link (WM_USER+1503) whose handler shows a box of its own,
    // and meanwhile the main window deletes the push client: closing, or starting new data
    // clients. The read that is still running must return without using the deleted client.
    constexpr win::UINT kDeleteNow = win::WM_USER + 3901;
    struct Row {
        const char* name;
        bool newDataClients;
    };
    ASSERT_EQ(CreateSocketWindow(), 1);
    for (const Row row : {Row{"close", false}, Row{"new data clients", true}}) {
        SCOPED_TRACE(row.name);
        for (unsigned c = 0; c < 4; ++c) std::memset(&Real(0, c), 0, sizeof(REALDATA));
        uint16_t port = 0;
        const int listener = BindLoopbackTcp(&port);
        ASSERT_GE(listener, 0);
        auto* client = new TRealDataClnt;
        ASSERT_EQ(client->Create(), 1);
        ASSERT_EQ(client->Connect("127.0.0.1", port), 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        int notices = 0, linkLost = 0;
        bool deleted = false;
        std::unique_ptr<FakeMainFrame> frame;
        spy_.reset();
        spy_ = std::make_unique<plat::test::MessageSpy>(log_, [&](const plat::test::SpyMessage& m) {
            if (m.msg == UM_PUSH_PACKET && (m.wParam >> 16) == 1 && ++notices == 1) {
                win::PostMessageA(m.hwnd, UM_LINK_LOST, 0, 0);
                plat::test::pumpUntil([&] { return deleted; }, 60000);  // the alarm box
            } else if (m.msg == UM_LINK_LOST && m.lParam == 0 && !deleted) {
                ++linkLost;
                win::PostMessageA(m.hwnd, kDeleteNow, 0, 0);
                plat::test::pumpUntil([&] { return deleted; }, 60000);  // the lost-link box
            } else if (m.msg == kDeleteNow && !deleted) {
                if (row.newDataClients) {
                    EXPECT_TRUE(frame->StartDataClients(nullptr));
                } else {
                    InstallPushClient(nullptr);
                    delete client;
                }
                deleted = true;
            }
        });
        TNormalClnt::SetMainWindow(spy_->hwnd());
        if (row.newDataClients) {
            frame = std::make_unique<FakeMainFrame>(spy_->hwnd());
            InstallInfoClient(new TNormalClnt(KeepLoginRights{}));
        }
        InstallPushClient(client);
        ASSERT_TRUE(client->SelectEvents(win::FD_READ | win::FD_WRITE | win::FD_CLOSE));
        Quote q;
        q.volume = 1;
        q.last = 100;
        Bytes items = Item(1, QuoteRecord(1, q));
        q.code = "al2405";
        q.last = 101;
        items = Cat({items, Item(1, QuoteRecord(1, q))});
        q.code = "GOTZ";
        q.last = 102;
        const Bytes stream = Cat({Frame('i', items), Frame('i', Item(1, QuoteRecord(1, q)))});
        ASSERT_EQ(::send(peer, stream.data(), stream.size(), 0), ssize_t(stream.size()));
        ASSERT_TRUE(plat::test::pumpUntil([&] { return deleted; }, 60000));
        EXPECT_TRUE(plat::test::pumpPending());
        EXPECT_EQ(linkLost, 1);
        // The quote of the handler was applied; nothing after it: no item, no frame, no notice.
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(+Real(0, 0).lastPrice, 100);
        EXPECT_EQ(+Real(0, 2).lastPrice, 0);
        EXPECT_EQ(+Real(0, 3).lastPrice, 0);
        if (row.newDataClients) {
            ASSERT_NE(PushClient.load(), nullptr);
            EXPECT_FALSE(PushClient.load()->IsOpen());
        } else {
            EXPECT_EQ(PushClient.load(), nullptr);
        }
        // Whatever the server sends now finds no client (the link may already be reset: the
        // client closed with bytes unread).
        (void)::send(peer, stream.data(), stream.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(plat::test::pumpPending());
        EXPECT_EQ(notices, 1);
        frame.reset();
        spy_ = std::make_unique<plat::test::MessageSpy>(log_);
        TNormalClnt::SetMainWindow(spy_->hwnd());
        ::close(peer);
        ::close(listener);
    }
    DestroySocketWindow();
}

TEST_F(PushClientTest, APairThatCannotBeInstalledIsDeletedWithoutANotice) {
    FakeMainFrame frame(spy_->hwnd());
    ClearLoginRights();
    struct Row {
        const char* name;
        uint32_t pairAttempt, running;
    };
    // Neither socket is open here: every pair goes, whatever the attempt.
    for (const Row row : {Row{"late", 4, 5}, Row{"no attempt running", 5, 0}, Row{"links already closed", 5, 5}}) {
        SCOPED_TRACE(row.name);
        got_.clear();
        ClientPairRecord::Ptr pair = ClientPairRecord::Make();
        pair->info = new TNormalClnt(KeepLoginRights{});
        pair->push = new TRealDataClnt;
        pair->session.block5[0] = 13;
        pair->attempt = row.pairAttempt;
        EXPECT_FALSE(InstallClientPair(std::move(pair), row.running));
        EXPECT_EQ(frame.installs.load(), 0);
        EXPECT_EQ(InfoClient.load(), nullptr);
        EXPECT_EQ(PushClient.load(), nullptr);
        EXPECT_EQ(UserRightsByte(), 0);
        EXPECT_TRUE(Pumped().empty());
    }
    EXPECT_FALSE(InstallClientPair(nullptr, 5));
}

// ---- the slow-network notice ----

std::vector<InfoRequest> g_sent;
int RecordSent(InfoRequest& r) {
    g_sent.push_back(r);
    return 1;
}

TEST_F(PushClientTest, SlowNetworkHeadsAskForTheNoticeAtMostEvery45Minutes) {
    ConfigStoreScope config;
    // A morning in Beijing (2024-05-06 10:00, UTC+8): the 90 minutes of the case stay in one
    // day, so "silenced for today" below holds whenever the case runs.
    plat::test::setFakeWallClock(1714960800000ull);
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "EnableWebMsg", 1);
    ResetQueuedRequests();
    SetQueueSendFunction(RecordSent);
    g_sent.clear();
    TNormalClnt info;
    InfoClient.store(&info);
    auto notices = [] {
        int n = 0;
        for (const InfoRequest& r : g_sent) n += r.kind == kReqServerMessages && r.mode == 3;
        return n;
    };
    TRealDataClnt client;
    const Bytes slow = Frame('i', Bytes(), '#');
    const Bytes normal = Frame('i', Bytes());
    ASSERT_TRUE(client.Received(slow.data(), slow.size()));
    EXPECT_EQ(client.slowNetwork(), 1);
    EXPECT_EQ(notices(), 1);
    ASSERT_TRUE(client.Received(normal.data(), normal.size()));
    EXPECT_EQ(client.slowNetwork(), 0);
    for (int minute = 1; minute < 45; ++minute) {
        plat::test::advanceClock(60000);
        ASSERT_TRUE(client.Received(slow.data(), slow.size()));
        CompleteRequestHead(InfoHead{'&', 120, 1, 0, 0, 0, 0, 0});
    }
    EXPECT_EQ(notices(), 1);
    plat::test::advanceClock(60000);
    ASSERT_TRUE(client.Received(slow.data(), slow.size()));
    EXPECT_EQ(notices(), 2);
    // Silenced for today: the 45 minutes pass and nothing is asked.
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "Networkblocked", st.wYear * 10000 + st.wMonth * 100 + st.wDay);
    plat::test::advanceClock(kSlowNoticeIntervalMs);
    ASSERT_TRUE(client.Received(slow.data(), slow.size()));
    EXPECT_EQ(notices(), 2);
    InfoClient.store(nullptr);
    SetQueueSendFunction(nullptr);
    ResetQueuedRequests();
}

// ---- logs ----

TEST_F(PushClientTest, QuoteTraceAndLatencyLogs) {
    ConfigStoreScope config;
    ConfigureMgr* store = ConfigureMgr::GetInstance();
    store->WriteString(4, "Log", "Code", "cu2405");
    ClearLatencyLog();
    Quote traced;
    traced.last = 4321;
    traced.volume = 12;
    Quote otherCase = traced;
    otherCase.code = "CU2405";
    auto probe = [](int type, int32_t hhmmss, uint32_t ms) {
        Quote q;
        q.market = 7000;
        q.code = "GOTZ";
        q.bids = {{17, 3}};
        q.asks = {{hhmmss, ms}};
        return Item(type, QuoteRecord(type, q));
    };
    {
        SetLatencyCommandLine("zorq.exe");
        TRealDataClnt client;
        ASSERT_TRUE(Feed(client, {Item(1, QuoteRecord(1, traced)), Item(1, QuoteRecord(1, otherCase)), probe(1, 101502, 7)}));
        std::string trace;
        ASSERT_TRUE(ReadWholeFile(QuoteTracePath("cu2405"), trace));
        EXPECT_NE(trace.find("> 4321 12 "), std::string::npos) << trace;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1);
        std::string csv;
        EXPECT_FALSE(ReadWholeFile(LatencyCsvPath(), csv));  // no "/latency": no output at all
    }
    {
        SetLatencyCommandLine("zorq.exe /latency");
        TRealDataClnt client;
        ASSERT_TRUE(Feed(client, {probe(1, 101502, 7), probe(5, 101503, 250)}));
        std::string csv;
        ASSERT_TRUE(ReadWholeFile(LatencyCsvPath(), csv));
        EXPECT_NE(csv.find(", 0017, 0003, 10, 15, 02, 007\r\n"), std::string::npos) << csv;
        ASSERT_EQ(LatencyLog.size(), 1u);
        EXPECT_EQ(+LatencyLog[0].serverTime, 101503250u);
        EXPECT_EQ(+LatencyLog[0].value1, 17u);
        ASSERT_EQ(WriteLatencyCsv(), 1);
        ASSERT_TRUE(ReadWholeFile(LatencyCsvPath(), csv));
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);  // replaced, holding the list
        EXPECT_NE(csv.find(", 0017, 0003, 10, 15, 03, 250\r\n"), std::string::npos) << csv;
        ClearLatencyLog();
        ASSERT_EQ(WriteLatencyCsv(), 1);
        ASSERT_TRUE(ReadWholeFile(LatencyCsvPath(), csv));
        EXPECT_TRUE(csv.empty());
    }
    // A trace code that is no plain file name traces nothing, even for a contract of that code.
    store->WriteString(4, "Log", "Code", "..\\cu2405");
    TMarketData& m = *g_Markets[0];
    std::memset(&m.contracts[4], 0, sizeof(IDS));
    std::strcpy(m.contracts[4].code, "..\\cu2405");
    m.contracts[4].contractIndex = 4;
    m.contractCount = 5;
    {
        TRealDataClnt client;
        Quote outside = traced;
        outside.code = "..\\cu2405";
        got_.clear();
        ASSERT_TRUE(Feed(client, {Item(1, QuoteRecord(1, outside))}));
        std::string trace;
        EXPECT_FALSE(ReadWholeFile(QuoteTracePath("..\\cu2405"), trace));
        EXPECT_EQ(Notices().size(), 1u);  // the quote itself is handled
    }
    SetLatencyCommandLine(nullptr);
}

// ---- subscription ----

// Records what would go on the wire.
class CapturingPushClient : public TRealDataClnt {
public:
    int Send(const char* data, int length, int) override {
        packets.emplace_back(data, data + length);
        return length;
    }
    std::vector<Bytes> packets;
};

class PushSubscriptionTest : public PushClientTest {
protected:
    void SetUp() override {
        PushClientTest::SetUp();
        std::vector<std::pair<std::string, uint8_t>> many;
        for (int i = 0; i < 320; ++i) many.emplace_back("c" + std::to_string(i), 0);
        delete g_Markets[1];
        AddMarket(1, 7000, "TEST", {100}, many);
    }
    static std::set<STKMS> Range(int from, int to) {
        std::set<STKMS> s;
        for (int i = from; i < to; ++i) s.insert(STKMS(1, uint16_t(i)));
        return s;
    }
    static int Count(const Bytes& p) { return p[11] | p[12] << 8; }
};

TEST_F(PushSubscriptionTest, Protocol2SendsBatchesOf128ThenOnlyTheDifferences) {
    ConfigStoreScope config;
    CapturingPushClient client;
    ASSERT_EQ(client.UpdateSubscription(Range(0, 300), true), 0);  // empty held set: full
    ASSERT_EQ(client.packets.size(), 4u);
    EXPECT_EQ(client.packets[0].size(), 21u);
    EXPECT_EQ(client.packets[0][10], 16);
    const size_t bodies[] = {2955, 2955, 1023};
    const int counts[] = {128, 128, 44};
    for (int i = 0; i < 3; ++i) {
        const Bytes& p = client.packets[i + 1];
        EXPECT_EQ(p[1], 'i');
        EXPECT_EQ(size_t(p[4] | p[5] << 8), bodies[i]);
        EXPECT_EQ(p[10], 32);
        EXPECT_EQ(Count(p), counts[i]);
    }
    // The first record: market id 7000 and the code.
    EXPECT_EQ(client.packets[1][21] | client.packets[1][22] << 8, 7000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&client.packets[1][23])), "c0");
    EXPECT_EQ(client.subscription().size(), 300u);

    // Nothing changed: nothing sent.
    client.packets.clear();
    ASSERT_EQ(client.UpdateSubscription(Range(0, 300), true), 0);
    EXPECT_TRUE(client.packets.empty());
    // Two added, one removed.
    std::set<STKMS> next = Range(1, 302);
    ASSERT_EQ(client.UpdateSubscription(next, true), 0);
    ASSERT_EQ(client.packets.size(), 2u);
    EXPECT_EQ(client.packets[0][10], 32);
    EXPECT_EQ(Count(client.packets[0]), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&client.packets[0][23])), "c300");
    EXPECT_EQ(client.packets[1][10], 17);
    EXPECT_EQ(Count(client.packets[1]), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&client.packets[1][23])), "c0");
    EXPECT_EQ(client.subscription(), next);
    // A full update of an empty set: one clear packet.
    client.packets.clear();
    ASSERT_EQ(client.UpdateSubscription({}, false), 0);
    ASSERT_EQ(client.packets.size(), 1u);
    EXPECT_EQ(client.packets[0].size(), 21u);
}

TEST_F(PushSubscriptionTest, Protocol1SendsTheWholeSetWithTheAddedCount) {
    ConfigStoreScope config;
    ConfigureMgr::GetInstance()->WriteInt(13, "Server", "Protocol", 1);
    CapturingPushClient client;
    auto set = [](const Bytes& p) {
        SUBSCRIBE_SET s;
        std::memcpy(&s, p.data() + 10, sizeof s);
        return s;
    };
    ASSERT_EQ(client.UpdateSubscription(Range(0, 2), false), 0);
    ASSERT_EQ(client.packets.size(), 1u);
    ASSERT_EQ(client.packets[0].size(), 1040u);
    EXPECT_EQ(client.packets[0][1], 'd');
    // X added, Y kept: X in slot 0, Y in slot 1.
    client.packets.clear();
    std::set<STKMS> withX = {STKMS(1, 1), STKMS(1, 7)};
    ASSERT_EQ(client.UpdateSubscription(withX, true), 0);
    SUBSCRIBE_SET s = set(client.packets[0]);
    EXPECT_EQ(+s.count, 2);
    EXPECT_EQ(+s.addedCount, 1);
    EXPECT_EQ(+s.slots[0].marketId, 7000);
    EXPECT_EQ(+s.slots[0].contractIndex, 7);
    EXPECT_EQ(+s.slots[1].contractIndex, 1);
    // The held set was not replaced: the same update again gives the same packet.
    client.packets.clear();
    ASSERT_EQ(client.UpdateSubscription(withX, true), 0);
    EXPECT_EQ(+set(client.packets[0]).addedCount, 1);
    // 300 new contracts: 256 slots, and the added count no larger than what was sent.
    client.packets.clear();
    ASSERT_EQ(client.UpdateSubscription(Range(0, 300), false), 0);
    s = set(client.packets[0]);
    EXPECT_EQ(+s.count, 256);
    EXPECT_EQ(+s.addedCount, 256);
    EXPECT_EQ(+s.slots[255].contractIndex, 255);
}

// The dead-link watch's keep-alive: pending from the first one sent until a whole frame is
// delivered (half a frame is not enough), its time counted from that first one.
TEST_F(PushSubscriptionTest, AKeepAliveIsAnsweredByTheNextWholeFrameOnly) {
    ConfigStoreScope config;
    CapturingPushClient client;
    EXPECT_FALSE(client.heartbeatPending());
    ASSERT_TRUE(client.SendHeartbeat());
    plat::test::advanceClock(1000);
    ASSERT_TRUE(client.SendHeartbeat());  // a second one does not restart the count
    ASSERT_EQ(client.packets.size(), 2u);
    EXPECT_TRUE(client.heartbeatPending());
    const uint32_t now = win::GetTickCount();
    EXPECT_FALSE(client.HeartbeatUnanswered(now, 1001));
    EXPECT_TRUE(client.HeartbeatUnanswered(now, 1000));
    const uint8_t answer[10] = {'&', 1, 1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(client.Received(answer, 6));
    EXPECT_TRUE(client.heartbeatPending());
    ASSERT_TRUE(client.Received(answer + 6, 4));
    EXPECT_FALSE(client.heartbeatPending());
    EXPECT_FALSE(client.HeartbeatUnanswered(win::GetTickCount() + 60000, 1000));
    EXPECT_EQ(client.keepAliveAnswers(), 1u);
    // The next one counts from its own sending.
    plat::test::advanceClock(5000);
    ASSERT_TRUE(client.SendHeartbeat());
    EXPECT_FALSE(client.HeartbeatUnanswered(win::GetTickCount(), 1));
    // A watch whose clock was read before the keep-alive went (a timer's handler reads it
    // first; on a crowded machine a tick passes meanwhile): no time has passed, so the link is
    // not dead; nor is a frame delivered after that reading a quiet link.
    ASSERT_TRUE(client.Received(answer, 10));
    const uint32_t before = win::GetTickCount();
    plat::test::advanceClock(1);
    ASSERT_TRUE(client.SendHeartbeat());
    EXPECT_FALSE(client.HeartbeatUnanswered(before, 600000));
    ASSERT_TRUE(client.Received(answer, 10));
    EXPECT_FALSE(client.FrameQuietFor(before, 10000));
    EXPECT_TRUE(client.FrameQuietFor(before + 10001, 10000));
}

TEST_F(PushSubscriptionTest, ASendBufferWithoutRoomClosesTheLink) {
    ConfigStoreScope config;
    // A connected client whose socket would block on every send.
    class Blocked : public TRealDataClnt {
    public:
        int Send(const char*, int, int) override {
            win::WSASetLastError(win::WSAEWOULDBLOCK);
            return -1;
        }
    };
    uint16_t port = 0;
    const int listener = BindLoopbackTcp(&port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(CreateSocketWindow(), 1);
    {
        Blocked client;
        ASSERT_EQ(client.Create(), 1);
        ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
        // Keep-alives queue up behind the socket until the next one has no room: then the
        // link is closed rather than the packet dropped, and the loss is announced.
        int sent = 0;
        while (client.SendHeartbeat()) ++sent;
        EXPECT_EQ(sent, int(kPushSendSize / 10));
        EXPECT_FALSE(client.IsOpen());
        const auto got = Pumped();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].msg, UM_LINK_LOST);
        EXPECT_EQ(got[0].lParam, 1);
    }
    {
        // An incremental update that cannot be sent keeps the held set for the next try.
        got_.clear();
        Blocked client;
        ASSERT_EQ(client.Create(), 1);
        ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
        ASSERT_EQ(client.UpdateSubscription(Range(0, 100), false), 0);  // queued, not sent
        EXPECT_EQ(client.UpdateSubscription(Range(0, 300), true), -1);
        EXPECT_EQ(client.subscription(), Range(0, 100));
        EXPECT_FALSE(client.IsOpen());
    }
    ::close(listener);
    DestroySocketWindow();
}

}  // namespace
