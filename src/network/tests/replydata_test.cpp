// Data reply handlers: K-line history merged into the period's bar file and weight data
// appended, their notices to the main window, and replies naming no plain code or no
// contract writing nothing; every data reply in several parts, some packed, through the
// client's framing, giving the files and notices of its plain parts.
#include "network/replydata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/barmerge.h"
#include "network/request.h"
#include "network/sysfiles.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/requestqueue.h"
#include "plat/atomic_file.h"
#include "plat/file_counters.h"
#include "plat/test_files.h"
#include "public/packedtime.h"
#include "public/utildata.h"
#include "support/file_times.h"
#include "win/user.h"
#include "zqfix/wmc15.h"

namespace {

std::vector<uint8_t> HistoryBody(uint8_t periodClass, const char* code, uint32_t asked, int bars, int firstMinute = 0) {
    std::vector<uint8_t> b(28, 0);
    b[0] = periodClass;
    const uint16_t id = 2300;
    std::memcpy(&b[1], &id, 2);
    std::memcpy(&b[3], code, std::min<size_t>(std::strlen(code), 21));
    std::memcpy(&b[24], &asked, 4);
    for (int i = 0; i < bars; ++i) {
        uint8_t w[kWireBarSize] = {};
        PackedTime48 t(PACKED_DATETIME::Make(2024, 3, 14, 10, firstMinute + i).Value());
        std::memcpy(w, t.bytes, 6);
        const int32_t close = 100 + i;
        std::memcpy(w + 6, &close, 4);
        b.insert(b.end(), w, w + kWireBarSize);
    }
    return b;
}

InfoHead Part(uint8_t code, uint8_t index, uint8_t count) {
    InfoHead h{};
    h.tag = kInfoTag;
    h.code = code;
    h.partIndex = index;
    h.partCount = count;
    return h;
}

std::vector<HistTrendNotice> g_histTrendSent;
win::LRESULT CALLBACK ReplyDataProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == UM_INFO_DATA && (w >> 16) == 31) {
        g_histTrendSent.push_back(*reinterpret_cast<const HistTrendNotice*>(l));
        return 0;
    }
    return win::DefWindowProcA(h, m, w, l);
}

class ReplyDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        MARKETINFO& info = g_MarketInfos[0];
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.capacity = 4;
        info.categoryCount = 1;
        std::strcpy(info.shortName, "SHFE");
        g_Markets[0] = new TMarketData(0, info);
        g_MarketCount = 1;
        TMarketData& m = *g_Markets[0];
        IDS& ids = m.contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::strcpy(ids.code, "cu2405");
        IDS& bad = m.contracts[1];
        std::memset(&bad, 0, sizeof bad);
        std::strcpy(bad.code, "..\\x");
        bad.contractIndex = 1;
        m.contractCount = 2;
        m.clock.Set(2024, 3, 15, 10, 7, 0);
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = ReplyDataProc;
        g_histTrendSent.clear();
        wc.lpszClassName = "ReplyDataMain";
        win::RegisterClassA(&wc);
        main = win::CreateWindowExA(0, "ReplyDataMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        TNormalClnt::SetMainWindow(main);
    }
    void TearDown() override {
        TNormalClnt::SetMainWindow(nullptr);
        win::DestroyWindow(main);
        win::UnregisterClassA("ReplyDataMain", nullptr);
        DestroyAllMarkets();
    }
    std::vector<win::WPARAM> Notices() {
        std::vector<win::WPARAM> out;
        win::MSG msg{};
        while (win::PeekMessageA(&msg, main, UM_INFO_DATA, UM_INFO_DATA, win::PM_REMOVE)) {
            EXPECT_EQ(msg.lParam, StkptrParam(STKPTR(g_Markets[0]->GetIds(0))));
            out.push_back(msg.wParam);
        }
        return out;
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TNormalClnt client;
    win::HWND main = nullptr;
};

TEST_F(ReplyDataTest, HistoryPartsMergeIntoThePeriodsFile) {
    struct Row {
        uint8_t periodClass;
        const char* rel;
    };
    const Row rows[] = {{8, "data/SHFE/day/cu2405.da2"},
                        {7, "data/SHFE/min60/cu2405.hr2"},
                        {2, "data/SHFE/min1/cu2405.m12"},
                        {5, "data/SHFE/min5/cu2405.mi2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rel);
        const auto first = HistoryBody(row.periodClass, "cu2405", 500, 3);
        auto second = HistoryBody(row.periodClass, "cu2405", 500, 0);
        EXPECT_EQ(HandleHistoryReply(client, Part(12, 0, 2), first.data(), int(first.size())), 0);
        EXPECT_EQ(HandleHistoryReply(client, Part(12, 1, 2), second.data(), int(second.size())), 0);
        ASSERT_TRUE(tree.exists(row.rel));
        // Day bars collapse to one per day.
        EXPECT_EQ(tree.readFile(row.rel).size(), (row.periodClass == 8 ? 1u : 3u) * sizeof(KLINE_REC));
        const uint32_t high = 12u << 16;
        EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{high | (50 * 256 + row.periodClass),
                                                       high | (100 * 256 + row.periodClass),
                                                       high | (0xFF00u + row.periodClass)}));
    }
}

TEST_F(ReplyDataTest, UnsafeCodesAndUnknownContractsWriteNothing) {
    for (const char* code : {"..\\x", "nosuch"}) {
        SCOPED_TRACE(code);
        const auto body = HistoryBody(2, code, 10, 2);
        EXPECT_EQ(HandleHistoryReply(client, Part(12, 0, 1), body.data(), int(body.size())), 0);
    }
    EXPECT_FALSE(tree.exists("data/SHFE/min1"));
    EXPECT_FALSE(tree.exists("data/x.m12"));
    // Short bodies and a market id without a market are handled without effect.
    const uint8_t shortBody[10] = {};
    EXPECT_EQ(HandleHistoryReply(client, Part(12, 0, 1), shortBody, sizeof shortBody), 0);
    EXPECT_EQ(HandleWeightReply(client, Part(18, 0, 1), shortBody, sizeof shortBody), 0);
}

TEST_F(ReplyDataTest, WeightPartsAppendAndTakeTheServerTime) {
    ServerBaseTime = PACKED_DATETIME::Make(2024, 3, 15, 2, 30);
    auto body = [](const std::string& data) {
        std::vector<uint8_t> b(27, 0);
        const uint16_t id = 2300;
        std::memcpy(&b[0], &id, 2);
        std::memcpy(&b[6], "cu2405", 6);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    const auto a = body("AAAA");
    const auto b = body("BB");
    HandleWeightReply(client, Part(18, 0, 2), a.data(), int(a.size()));
    HandleWeightReply(client, Part(18, 1, 2), b.data(), int(b.size()));
    EXPECT_EQ(tree.readFile("data/SHFE/weight/cu2405.wgt"), "AAAABB");
    EXPECT_EQ(LastWrite(tree.dos("data\\SHFE\\weight\\cu2405.wgt")), UtcFileTime(20240315, 230));
    EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{18u << 16, 18u << 16}));
}

std::vector<uint8_t> TrendBody(uint8_t kind, bool first, const std::vector<std::vector<uint32_t>>& records) {
    std::vector<uint8_t> b(26, 0);
    const uint16_t id = 2300;
    std::memcpy(&b[0], &id, 2);
    std::memcpy(&b[2], "cu2405", 6);
    b[25] = kind;
    if (first)
        for (int i = 0; i < 24; ++i) b.push_back(uint8_t(0xA0 + i));
    for (const auto& r : records) {
        for (uint32_t w : r) {
            uint8_t x[4];
            std::memcpy(x, &w, 4);
            b.insert(b.end(), x, x + 4);
        }
    }
    return b;
}

// Eleven words with w2/w3 the double 1000.5 and w9 the float 0.5.
std::vector<uint32_t> TrendWords(uint32_t w0) {
    std::vector<uint32_t> w(11);
    for (int i = 0; i < 11; ++i) w[i] = 0x100 * (i + 1) + w0;
    w[0] = w0;
    const double d = 1000.5;
    std::memcpy(&w[2], &d, 8);
    const float f = 0.5f;
    std::memcpy(&w[9], &f, 4);
    return w;
}

uint32_t At32(const std::string& s, size_t o) {
    uint32_t v;
    std::memcpy(&v, s.data() + o, 4);
    return v;
}

TEST_F(ReplyDataTest, TrendRecordsAreConvertedByKind) {
    for (uint8_t kind : {uint8_t(2), uint8_t(1)}) {
        SCOPED_TRACE(int(kind));
        ::remove(tree.host("data/SHFE/trend/cu2405.tr4").c_str());
        const auto a = TrendBody(kind, true, {TrendWords(1), TrendWords(2)});
        const auto b = TrendBody(kind, false, {TrendWords(3)});
        HandleTrendReply(client, Part(10, 0, 2), a.data(), int(a.size()));
        HandleTrendReply(client, Part(10, 1, 2), b.data(), int(b.size()));
        const std::string f = tree.readFile("data/SHFE/trend/cu2405.tr4");
        ASSERT_EQ(f.size(), size_t(kTrendHeaderSize + 3 * kTrendRecordSize));
        EXPECT_EQ(uint8_t(f[24]), kind);
        EXPECT_EQ(uint8_t(f[25]), 0xA0);
        EXPECT_EQ(uint8_t(f[48]), 0xA0 + 23);
        CDateTime started;
        std::memcpy(&started, f.data(), sizeof started);
        EXPECT_EQ(started.hour, 10);
        const size_t r = kTrendHeaderSize + 2 * kTrendRecordSize;  // the record with w0 = 3
        const std::vector<uint32_t> w = TrendWords(3);
        double d;
        std::memcpy(&d, f.data() + r + 4, 8);
        EXPECT_EQ(At32(f, r), 3u);
        EXPECT_EQ(d, 1000.5);
        EXPECT_EQ(At32(f, r + 16), w[4]);
        EXPECT_EQ(At32(f, r + 20), w[5]);
        if (kind == 2) {
            EXPECT_EQ(At32(f, r + 12), 0u);
            EXPECT_EQ(At32(f, r + 24), w[7]);
            EXPECT_EQ(At32(f, r + 32), w[9]);
            EXPECT_EQ(At32(f, r + 36), 0u);
            EXPECT_EQ(At32(f, r + 44), w[6]);
            EXPECT_EQ(At32(f, r + 48), w[1]);
        } else {
            EXPECT_EQ(At32(f, r + 12), w[1]);
            EXPECT_EQ(At32(f, r + 24), w[6]);
            float rest;
            std::memcpy(&rest, f.data() + r + 36, 4);
            EXPECT_EQ(rest, 1000.0f);
            EXPECT_EQ(At32(f, r + 40), w[9]);
            EXPECT_EQ(At32(f, r + 44), 0u);
            EXPECT_EQ(At32(f, r + 52), w[10]);
        }
        EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{(10u << 16) | 50, (10u << 16) | 100}));
    }
    // A new first part over a file of records: its first record replaces the file's last.
    const auto again = TrendBody(1, true, {TrendWords(9)});
    HandleTrendReply(client, Part(10, 0, 1), again.data(), int(again.size()));
    const std::string f = tree.readFile("data/SHFE/trend/cu2405.tr4");
    ASSERT_EQ(f.size(), size_t(kTrendHeaderSize + 3 * kTrendRecordSize));
    EXPECT_EQ(At32(f, kTrendHeaderSize + 2 * kTrendRecordSize), 9u);
    Notices();
}

TEST_F(ReplyDataTest, SecondTicksReplaceTheFileAndRaiseTheRealTimeRecord) {
    tree.writeFile("data/SHFE/tick/cu2405.nt2", std::string(100, 'x'));  // an old file
    auto body = [](int ticks, double lastValue) {
        std::vector<uint8_t> b(27, 0);
        const uint16_t id = 2300;
        std::memcpy(&b[0], &id, 2);
        std::memcpy(&b[2], "cu2405", 6);
        for (int i = 0; i < ticks; ++i) {
            uint8_t t[kTickRecordSize] = {};
            const uint32_t time = 0x500 + i;
            std::memcpy(t + 5, &time, 4);
            std::memcpy(t + 9, &lastValue, 8);
            b.insert(b.end(), t, t + kTickRecordSize);
        }
        return b;
    };
    const auto a = body(2, 10.0);
    const auto b = body(3, 77.0);
    HandleNt2Reply(client, Part(11, 0, 2), a.data(), int(a.size()));
    HandleNt2Reply(client, Part(11, 1, 2), b.data(), int(b.size()));
    const std::string f = tree.readFile("data/SHFE/tick/cu2405.nt2");
    EXPECT_EQ(f.size(), size_t(kTickHeaderSize + 5 * kTickRecordSize));
    const auto* real = reinterpret_cast<const uint8_t*>(g_Markets[0]->GetReal(0));
    uint32_t time;
    double value;
    std::memcpy(&time, real + 46, 4);
    std::memcpy(&value, real + 50, 8);
    EXPECT_EQ(time, 0x502u);
    EXPECT_EQ(value, 77.0);
    EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{(11u << 16) | 50, (11u << 16) | 100}));
}

TEST_F(ReplyDataTest, HistoricalTrendOfOneDay) {
    const uint32_t day = PACKED_DATETIME::Make(2024, 3, 14, 15, 0).Value();
    auto body = [&](uint8_t kind, bool first, const std::vector<std::vector<uint32_t>>& records) {
        std::vector<uint8_t> b(28, 0);
        const uint16_t id = 2300;
        std::memcpy(&b[0], &id, 2);
        std::memcpy(&b[2], "cu2405", 6);
        std::memcpy(&b[23], &day, 4);
        b[27] = kind;
        if (first)
            for (int i = 0; i < 20; ++i) b.push_back(uint8_t(0xC0 + i));
        for (const auto& r : records)
            for (uint32_t w : r) {
                uint8_t x[4];
                std::memcpy(x, &w, 4);
                b.insert(b.end(), x, x + 4);
            }
        return b;
    };
    auto record = [](int words, uint32_t w0, double value, int valueWord) {
        std::vector<uint32_t> r(size_t(words), 0);
        for (int i = 1; i < words; ++i) r[size_t(i)] = 0x10 * i;
        r[0] = w0;
        std::memcpy(&r[size_t(valueWord)], &value, 8);
        return r;
    };
    const std::string rel = "data/SHFE/htrend/cu2405/2024-03-14.ot4";
    // Kind 2: a record with first word 0 repeats the one before it.
    const auto a = body(2, true, {record(7, 5, 12.5, 2), record(7, 0, 13.0, 2)});
    const auto b = body(2, false, {record(7, 7, 14.0, 2)});
    HandleHistTrendReply(client, Part(31, 0, 2), a.data(), int(a.size()));
    EXPECT_TRUE(g_histTrendSent.empty());
    HandleHistTrendReply(client, Part(31, 1, 2), b.data(), int(b.size()));
    std::string f = tree.readFile(rel);
    ASSERT_EQ(f.size(), size_t(kTrendHeaderSize + 3 * kHisTrendRecordSize));
    CDateTime started;
    std::memcpy(&started, f.data(), sizeof started);
    EXPECT_EQ(started.day, 14);
    EXPECT_EQ(started.hour, 0);
    EXPECT_EQ(uint8_t(f[24]), 2);
    EXPECT_EQ(uint8_t(f[25]), 0xC0);
    EXPECT_EQ(f.substr(kTrendHeaderSize, kHisTrendRecordSize),
              f.substr(kTrendHeaderSize + kHisTrendRecordSize, kHisTrendRecordSize));
    double price;
    std::memcpy(&price, f.data() + kTrendHeaderSize + 2 * kHisTrendRecordSize + 12, 8);
    EXPECT_EQ(price, 14.0);
    EXPECT_EQ(At32(f, kTrendHeaderSize + 28), 0x10u);  // w1 at 28
    ASSERT_EQ(g_histTrendSent.size(), 1u);
    EXPECT_EQ(g_histTrendSent[0].day, day);
    EXPECT_EQ(g_histTrendSent[0].stock.contractIndex, 0);

    // Other kinds: a new first part rewrites the file; 36-40 the difference of the doubles.
    auto r = record(9, 3, 20.0, 3);
    const double other = 4.5;
    std::memcpy(&r[7], &other, 8);
    const auto c = body(1, true, {r, record(9, 4, 0.5, 3)});  // a value below 1 repeats the one before
    HandleHistTrendReply(client, Part(31, 0, 1), c.data(), int(c.size()));
    f = tree.readFile(rel);
    ASSERT_EQ(f.size(), size_t(kTrendHeaderSize + 2 * kHisTrendRecordSize));
    double diff;
    std::memcpy(&diff, f.data() + kTrendHeaderSize + 36, 8);
    EXPECT_EQ(diff, 15.5);
    EXPECT_EQ(At32(f, kTrendHeaderSize + 4), 0x10u);
    EXPECT_EQ(At32(f, kTrendHeaderSize + kHisTrendRecordSize), 3u);
    EXPECT_EQ(g_histTrendSent.size(), 2u);
}

int SendNothing(InfoRequest&) { return 1; }
const void* g_redrawnTarget = nullptr;
void RecordRedraw(const void* target) { g_redrawnTarget = target; }

TEST_F(ReplyDataTest, SortResultsGoToTheirRequester) {
    ResetQueuedRequests();
    SetQueueSendFunction(SendNothing);
    InfoRequest r{};
    r.kind = kReqSortData;
    r.target = main;
    r.tag = 0x77;
    r.market = 2;  // mode 2: a result file for the window
    EnqueueRequest(r);
    const uint8_t a[] = {9, 'a', 'b', 'c'};
    const uint8_t b[] = {9, 'd'};
    HandleSortReply(client, Part(101, 0, 2), a, sizeof a);
    HandleSortReply(client, Part(101, 1, 2), b, sizeof b);
    win::MSG msg{};
    ASSERT_TRUE(win::PeekMessageA(&msg, main, UM_SORT_RESULT, UM_SORT_RESULT, win::PM_REMOVE));
    EXPECT_EQ(msg.lParam, 0x77);
    const std::string rel = "tmp/" + std::to_string(msg.wParam) + ".tmp";
    EXPECT_EQ(tree.readFile(rel), "abcd");
    EXPECT_FALSE(tree.exists("tmp/sortdata.tmp"));
    CompleteRequestHead(Part(101, 1, 2));

    // Mode 1: fast-change percentages into the real-time records; bad records are skipped.
    r.market = 1;
    r.target = &g_redrawnTarget;
    EnqueueRequest(r);
    SetFastChangeRedraw(RecordRedraw);
    std::vector<uint8_t> body{0};
    auto add = [&](uint16_t id, uint16_t contract, int32_t x, int32_t y) {
        uint8_t rec[12];
        std::memcpy(rec, &id, 2);
        std::memcpy(rec + 2, &contract, 2);
        std::memcpy(rec + 4, &x, 4);
        std::memcpy(rec + 8, &y, 4);
        body.insert(body.end(), rec, rec + 12);
    };
    add(2300, 0, 110, 100);
    add(2300, 1, 50, 0);
    add(2300, 7, 1, 1);    // not below the contract count
    add(999, 0, 1, 1);     // no such market
    body.insert(body.end(), {1, 2, 3});  // a partial record
    HandleSortReply(client, Part(101, 0, 1), body.data(), int(body.size()));
    float change0, change1;
    std::memcpy(&change0, reinterpret_cast<const uint8_t*>(g_Markets[0]->GetReal(0)) + 74, 4);
    std::memcpy(&change1, reinterpret_cast<const uint8_t*>(g_Markets[0]->GetReal(1)) + 74, 4);
    EXPECT_FLOAT_EQ(change0, 10.0f);
    EXPECT_EQ(change1, 0.0f);
    EXPECT_EQ(g_redrawnTarget, &g_redrawnTarget);
    EXPECT_FALSE(tree.exists("tmp/sortdata.tmp"));
    SetFastChangeRedraw(nullptr);
    SetQueueSendFunction(nullptr);
    ResetQueuedRequests();
}

std::string Messages(std::initializer_list<uint32_t> numbers) {
    std::string s;
    for (uint32_t n : numbers) {
        std::string r(kServerMessageSize, char('a' + n % 26));
        std::memcpy(&r[0], &n, 4);
        s += r;
    }
    return s;
}

std::vector<uint8_t> MessageBody(uint16_t kind, const std::string& records, int extra = 0) {
    std::vector<uint8_t> b(12, 0);
    std::memcpy(&b[0], &kind, 2);
    const uint32_t n = uint32_t(records.size() / kServerMessageSize);
    std::memcpy(&b[8], &n, 4);
    b.insert(b.end(), records.begin(), records.end());
    b.insert(b.end(), size_t(extra), uint8_t(0));
    return b;
}

TEST_F(ReplyDataTest, ServerMessagesKeepOnlyNewerRealTimeRecords) {
    win::MSG msg{};
    auto notices = [&] {
        std::vector<win::WPARAM> out;
        while (win::PeekMessageA(&msg, main, UM_INFO_DATA, UM_INFO_DATA, win::PM_REMOVE)) out.push_back(msg.wParam);
        return out;
    };
    auto b = MessageBody(1, Messages({1, 2}));
    HandleServerMessagesReply(client, Part(120, 0, 1), b.data(), int(b.size()));
    EXPECT_EQ(tree.readFile("bin/SYSMSG.TMP"), Messages({1, 2}));
    EXPECT_EQ(notices(), (std::vector<win::WPARAM>{(120u << 16) | 1}));

    tree.writeFile("bin/RTMSG.TMP", Messages({3, 5}));
    b = MessageBody(2, Messages({4, 5, 6, 7}));
    HandleServerMessagesReply(client, Part(120, 0, 1), b.data(), int(b.size()));
    EXPECT_EQ(tree.readFile("bin/RTMSG.TMP"), Messages({6, 7}));
    EXPECT_EQ(notices(), (std::vector<win::WPARAM>{(120u << 16) | 2}));

    b = MessageBody(3, Messages({6, 7}));  // nothing newer: file kept, no notice
    HandleServerMessagesReply(client, Part(120, 0, 1), b.data(), int(b.size()));
    EXPECT_EQ(tree.readFile("bin/RTMSG.TMP"), Messages({6, 7}));
    b = MessageBody(2, Messages({9}), 5);  // length not 12 + 234 x N
    HandleServerMessagesReply(client, Part(120, 0, 1), b.data(), int(b.size()));
    EXPECT_EQ(tree.readFile("bin/RTMSG.TMP"), Messages({6, 7}));
    EXPECT_TRUE(notices().empty());
}

TEST_F(ReplyDataTest, BondRecordsMergeByKey) {
    auto record = [](size_t size, uint16_t key, const char* code, char fill) {
        std::string r(size, fill);
        std::memcpy(&r[0], &key, 2);
        std::memcpy(&r[2], code, std::strlen(code) + 1);
        return r;
    };
    tree.writeFile("cfg/BondsInfo.dat", record(kBondInfoRecordSize, 1, "b1", 'x') + record(kBondInfoRecordSize, 1, "b2", 'x'));
    std::string body(kBondInfoHeadSize, '\0');
    body += record(kBondInfoRecordSize, 1, "b2", 'y') + record(kBondInfoRecordSize, 2, "b2", 'z');
    HandleBondsInfoReply(client, Part(121, 0, 1), reinterpret_cast<const uint8_t*>(body.data()), int(body.size()));
    EXPECT_EQ(tree.readFile("cfg/BondsInfo.dat"), record(kBondInfoRecordSize, 1, "b1", 'x') +
                                                      record(kBondInfoRecordSize, 1, "b2", 'y') +
                                                      record(kBondInfoRecordSize, 2, "b2", 'z'));
    win::MSG msg{};
    ASSERT_TRUE(win::PeekMessageA(&msg, main, UM_INFO_DATA, UM_INFO_DATA, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 121u << 16);

    g_Markets[0]->marketInfo.marketType = 1;
    std::string values(kBondValueHeadSize, '\0');
    const uint16_t id = 2300;
    std::memcpy(&values[1], &id, 2);
    values += record(kBondValueRecordSize, 7, "v", 'q');
    HandleBondValuesReply(client, Part(123, 0, 1), reinterpret_cast<const uint8_t*>(values.data()), int(values.size()));
    EXPECT_EQ(tree.readFile("cfg/BondValue.dat"), record(kBondValueRecordSize, 7, "v", 'q'));
    ASSERT_TRUE(win::PeekMessageA(&msg, main, UM_MARKET_EVENT, UM_MARKET_EVENT, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
}

// A bond reply of many parts: every part merged by key as it comes (the first record of a key
// in the file is replaced, a new key appended, in order), the file replaced once, when the last
// part is in. The expected file is built by the plain rule: search from the start, else append.
TEST_F(ReplyDataTest, ABondReplyOfManyPartsIsMergedAndWrittenOnce) {
    struct Kind {
        uint8_t code;
        ReplyHandler handler;
        const char* rel;
        size_t head, size;
    };
    const Kind kinds[] = {{121, HandleBondsInfoReply, "cfg/BondsInfo.dat", kBondInfoHeadSize, kBondInfoRecordSize},
                          {123, HandleBondValuesReply, "cfg/BondValue.dat", kBondValueHeadSize, kBondValueRecordSize}};
    ASSERT_TRUE(plat::AtomicWriteFile("..\\cfg\\probe.dat", std::string("x")));
    const uint64_t probe = plat::GetFileCounters().syncs;
    ASSERT_TRUE(plat::AtomicWriteFile("..\\cfg\\probe.dat", std::string("y")));
    const uint64_t oneWrite = plat::GetFileCounters().syncs - probe;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.rel);
        auto record = [&](uint16_t key, const std::string& code, char fill) {
            std::string r(k.size, fill);
            std::memcpy(&r[0], &key, 2);
            std::memcpy(&r[2], code.c_str(), code.size() + 1);
            return r;
        };
        std::vector<std::string> expected;  // the file, record by record
        auto merge = [&](const std::string& r) {
            for (std::string& e : expected)
                if (e.compare(0, 2, r, 0, 2) == 0 && std::strcmp(e.c_str() + 2, r.c_str() + 2) == 0) {
                    e = r;
                    return;
                }
            expected.push_back(r);
        };
        std::string file;
        for (int i = 0; i < 6; ++i) expected.push_back(record(1, "b" + std::to_string(i), 'o'));
        expected.push_back(record(1, "b3", 'd'));  // a later record of a key the file already has
        for (const std::string& r : expected) file += r;
        tree.writeFile(k.rel, file);
        const int parts = 40;
        for (int p = 0; p < parts; ++p) {
            std::string body(k.head, '\0');
            const uint16_t id = 2300;
            std::memcpy(&body[1], &id, 2);
            for (int j = 0; j < 5; ++j) {
                // Old keys, keys of earlier parts and new keys, under two market ids.
                const std::string r = record(uint16_t(1 + (p + j) % 2), "b" + std::to_string((p * 3 + j * 7) % 23),
                                             char('a' + (p + j) % 26));
                body += r;
                merge(r);
            }
            body += std::string(k.size / 2, 'z');  // a short last record is left out
            const uint64_t before = plat::GetFileCounters().syncs;
            k.handler(client, Part(k.code, uint8_t(p), uint8_t(parts)), reinterpret_cast<const uint8_t*>(body.data()),
                      int(body.size()));
            const uint64_t syncs = plat::GetFileCounters().syncs - before;
            if (p + 1 < parts) {
                EXPECT_EQ(syncs, 0u) << "part " << p;
                EXPECT_EQ(tree.readFile(k.rel), file) << "part " << p;
            } else {
                EXPECT_EQ(syncs, oneWrite);
            }
        }
        std::string want;
        for (const std::string& r : expected) want += r;
        EXPECT_EQ(tree.readFile(k.rel), want);
    }
    win::MSG msg{};
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    }
}

// The merged file holds at most kMaxKeyedRecords records: a new key beyond them is left out,
// a key already there is still replaced.
TEST(KeyedRecords, TheRecordCountIsBounded) {
    constexpr size_t kSize = 8;
    std::vector<uint8_t> bytes((kMaxKeyedRecords + 3) * kSize + 5, 0);
    for (size_t i = 0; i < kMaxKeyedRecords + 3; ++i) {
        uint8_t* r = bytes.data() + i * kSize;
        const uint16_t low = uint16_t(i);
        std::memcpy(r, &low, 2);  // distinct keys: the uint16 and a one-letter code
        r[2] = uint8_t('a' + (i >> 16));
        r[6] = 'r';
    }
    KeyedRecordFile file(kSize);
    file.Load(bytes);
    EXPECT_EQ(file.count(), kMaxKeyedRecords);
    uint8_t fresh[kSize] = {0, 0, 'n', 'e', 'w', 0, 0, 0};
    EXPECT_FALSE(file.Put(fresh));
    EXPECT_EQ(file.count(), kMaxKeyedRecords);
    uint8_t again[kSize];
    std::memcpy(again, bytes.data() + 7 * kSize, kSize);
    again[7] = 'x';
    EXPECT_TRUE(file.Put(again));
    EXPECT_EQ(file.count(), kMaxKeyedRecords);
    EXPECT_EQ(file.bytes()[7 * kSize + 7], 'x');
}

TEST_F(ReplyDataTest, ExtendedNamesFillTheTableAndItsFile) {
    // A market with an extended-name table in place of the fixture's.
    AddExtNameMarket(0);
    std::memcpy(g_MarketInfos[0].suffix, "zq", 3);
    TMarketData* plain = g_Markets[0];
    g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
    ClearExtNameMarkets();
    std::memcpy(&g_Markets[0]->contracts[0], &plain->contracts[0], 2 * sizeof(IDS));
    g_Markets[0]->contractCount = 2;
    delete plain;
    ASSERT_NE(g_Markets[0]->extNames, nullptr);
    std::string body(6, '\0');
    const uint16_t id = 2300;
    std::memcpy(&body[0], &id, 2);
    auto record = [](const char* code, const std::string& name) {
        std::string r(42, '\0');
        std::memcpy(&r[0], code, std::strlen(code));
        std::memcpy(&r[21], name.data(), std::min<size_t>(name.size(), 21));
        return r;
    };
    body += record("cu2405", std::string(21, 'N'));  // 21 bytes without a terminator
    body += record("CU2405x", "other");              // no such contract
    HandleExtNamesReply(client, Part(34, 0, 1), reinterpret_cast<const uint8_t*>(body.data()), int(body.size()));
    EXPECT_EQ(std::string(g_Markets[0]->extNames[0].code), std::string(20, 'N'));
    const std::string f = tree.readFile("data/SHFE/nametble.zq");
    ASSERT_EQ(f.size(), 2 * sizeof(EXTNAME));
    EXPECT_EQ(f.substr(0, 20), std::string(20, 'N'));
    win::MSG msg{};
    ASSERT_TRUE(win::PeekMessageA(&msg, main, UM_INFO_DATA, UM_INFO_DATA, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 51u << 16);
}

TEST_F(ReplyDataTest, MarketInformationIsWrittenOnlyWhenWhole) {
    // Stamp, count 1, then one market head (54 bytes, no categories) split over two parts.
    std::vector<uint8_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 1, 0};
    std::vector<uint8_t> market(kWireMarketHeadSize, 0);
    const uint16_t id = 2400;
    std::memcpy(&market[0], &id, 2);
    std::memcpy(&market[24], "DCE", 3);
    all.insert(all.end(), market.begin(), market.end());
    const std::vector<uint8_t> a(all.begin(), all.begin() + 30), b(all.begin() + 30, all.end());

    tree.writeFile("cfg/mkinfo.cfg", "old");
    HandleMarketInfoReply(client, Part(60, 0, 3), a.data(), int(a.size()));
    HandleMarketInfoReply(client, Part(60, 2, 3), b.data(), int(b.size()));  // part 1 missing
    EXPECT_EQ(tree.readFile("cfg/mkinfo.cfg"), "old");

    HandleMarketInfoReply(client, Part(60, 0, 2), a.data(), int(a.size()));
    HandleMarketInfoReply(client, Part(60, 1, 2), b.data(), int(b.size()));
    const std::string f = tree.readFile("cfg/mkinfo.cfg");
    ASSERT_EQ(f.size(), 446218u);
    EXPECT_EQ(f.substr(0, 10), std::string(reinterpret_cast<const char*>(all.data()), 10));
    EXPECT_EQ(f.substr(10 + 24, 3), "DCE");
    win::MSG msg{};
    ASSERT_TRUE(win::PeekMessageA(&msg, main, UM_MARKET_EVENT, UM_MARKET_EVENT, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
}

std::vector<InfoRequest> g_tickAsks;
int RecordTickAsk(InfoRequest& r) {
    g_tickAsks.push_back(r);
    return 1;
}

TEST_F(ReplyDataTest, TicksReportProgressAndAskForTheRest) {
    ResetQueuedRequests();
    SetQueueSendFunction(RecordTickAsk);
    g_tickAsks.clear();
    g_MarketRights[0] = MarketRight{2300, 0x80000000u};
    g_Markets[0]->status = 2;
    auto body = [](uint32_t total, int ticks) {
        std::vector<uint8_t> b(33, 0);
        const uint16_t id = 2300;
        std::memcpy(&b[0], &id, 2);
        std::memcpy(&b[2], "cu2405", 6);
        std::memcpy(&b[29], &total, 4);
        b.insert(b.end(), size_t(ticks) * kTickRecordSize, uint8_t(0));
        return b;
    };
    const auto a = body(10, 4);
    HandleTickReply(client, Part(20, 0, 1), a.data(), int(a.size()));
    const std::string f = tree.readFile("data/SHFE/tick/cu2405.tk1");
    ASSERT_EQ(f.size(), size_t(kTickHeaderSize + 4 * kTickRecordSize));
    EXPECT_EQ(At32(f, 24), 10u);
    ASSERT_EQ(g_tickAsks.size(), 1u);  // 4 of 10 held: the rest is asked at once
    EXPECT_EQ(g_tickAsks[0].kind, kReqTicks);
    EXPECT_EQ(g_tickAsks[0].param1, 4u);
    const auto b = body(10, 6);
    HandleTickReply(client, Part(20, 0, 1), b.data(), int(b.size()));
    EXPECT_EQ(g_tickAsks.size(), 1u);  // complete
    EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{(20u << 16) | 40, (20u << 16) | 100}));
    // A reply in parts: the rest is asked for after its last part only, from what all of
    // them brought (asked earlier, the parts still coming would be written twice).
    std::remove(tree.host("data/SHFE/tick/cu2405.tk1").c_str());
    g_tickAsks.clear();
    const auto first = body(20, 4), second = body(20, 5);
    HandleTickReply(client, Part(20, 0, 2), first.data(), int(first.size()));
    EXPECT_TRUE(g_tickAsks.empty());
    HandleTickReply(client, Part(20, 1, 2), second.data(), int(second.size()));
    ASSERT_EQ(g_tickAsks.size(), 1u);
    EXPECT_EQ(g_tickAsks[0].param1, 9u);
    SetQueueSendFunction(nullptr);
    ResetQueuedRequests();
    ClearLoginRights();
}

// ---- the data replies through the client's framing, in parts, some of them packed ---------

using PartBytes = std::vector<uint8_t>;

PartBytes Nt2Body(int ticks, double lastValue) {
    PartBytes b(27, 0);
    const uint16_t id = 2300;
    std::memcpy(&b[0], &id, 2);
    std::memcpy(&b[2], "cu2405", 6);
    for (int i = 0; i < ticks; ++i) {
        uint8_t t[kTickRecordSize] = {};
        const uint32_t time = 0x500 + i;
        std::memcpy(t + 5, &time, 4);
        std::memcpy(t + 9, &lastValue, 8);
        b.insert(b.end(), t, t + kTickRecordSize);
    }
    return b;
}

PartBytes TickBody(uint32_t total, int ticks, uint8_t fill) {
    PartBytes b(33, 0);
    const uint16_t id = 2300;
    std::memcpy(&b[0], &id, 2);
    std::memcpy(&b[2], "cu2405", 6);
    std::memcpy(&b[29], &total, 4);
    b.insert(b.end(), size_t(ticks) * kTickRecordSize, fill);
    return b;
}

PartBytes WeightBody(const std::string& data) {
    PartBytes b(27, 0);
    const uint16_t id = 2300;
    std::memcpy(&b[0], &id, 2);
    std::memcpy(&b[6], "cu2405", 6);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

const uint32_t kHistTrendDay = PACKED_DATETIME::Make(2024, 3, 14, 15, 0).Value();

PartBytes HistTrendBody(uint8_t kind, bool first, const std::vector<std::vector<uint32_t>>& records) {
    PartBytes b(28, 0);
    const uint16_t id = 2300;
    std::memcpy(&b[0], &id, 2);
    std::memcpy(&b[2], "cu2405", 6);
    std::memcpy(&b[23], &kHistTrendDay, 4);
    b[27] = kind;
    if (first)
        for (int i = 0; i < 20; ++i) b.push_back(uint8_t(0xC0 + i));
    for (const auto& r : records)
        for (uint32_t w : r) {
            uint8_t x[4];
            std::memcpy(x, &w, 4);
            b.insert(b.end(), x, x + 4);
        }
    return b;
}

std::vector<uint32_t> HistTrendRecord(uint32_t w0, double value) {
    std::vector<uint32_t> r(7, 0);
    for (int i = 1; i < 7; ++i) r[size_t(i)] = 0x10 * i + w0;
    r[0] = w0;
    std::memcpy(&r[2], &value, 8);
    return r;
}

std::string KeyedRecord(size_t size, uint16_t key, const char* code, char fill) {
    std::string r(size, fill);
    std::memcpy(&r[0], &key, 2);
    std::memcpy(&r[2], code, std::strlen(code) + 1);
    return r;
}

PartBytes Bytes0(const std::string& s) { return PartBytes(s.begin(), s.end()); }

PartBytes ExtNamesBody(const std::vector<std::pair<const char*, std::string>>& records) {
    std::string body(6, '\0');
    const uint16_t id = 2300;
    std::memcpy(&body[0], &id, 2);
    for (const auto& [code, name] : records) {
        std::string r(42, '\0');
        std::memcpy(&r[0], code, std::strlen(code));
        std::memcpy(&r[21], name.data(), std::min<size_t>(name.size(), 21));
        body += r;
    }
    return Bytes0(body);
}

// The market information of one market (54-byte head, no categories) cut into three parts.
std::vector<PartBytes> MarketInfoParts() {
    PartBytes all = {1, 2, 3, 4, 5, 6, 7, 8, 1, 0};
    PartBytes market(kWireMarketHeadSize, 0);
    const uint16_t id = 2400;
    std::memcpy(&market[0], &id, 2);
    std::memcpy(&market[24], "DCE", 3);
    for (size_t i = 30; i < market.size(); ++i) market[i] = uint8_t(i);
    all.insert(all.end(), market.begin(), market.end());
    return {PartBytes(all.begin(), all.begin() + 30), PartBytes(all.begin() + 30, all.begin() + 45),
            PartBytes(all.begin() + 45, all.end())};
}

std::vector<InfoRequest> g_partsTickAsks;
int RecordPartsTickAsk(InfoRequest& r) {
    g_partsTickAsks.push_back(r);
    return 1;
}

// What one reply left behind: the files, the notices to the main window (a sort result's
// file number replaced by its file's bytes), the historical-trend notices, the tick requests
// it asked, and the real-time records and extended names of both contracts.
struct Outcome {
    std::map<std::string, std::string> files;
    std::vector<std::string> notices;
    std::vector<std::string> asks;
    std::string records;
};

class ReplyPartsTest : public ReplyDataTest {
protected:
    void SetUp() override {
        ReplyDataTest::SetUp();
        // A market with an extended-name table in place of the fixture's.
        AddExtNameMarket(0);
        std::memcpy(g_MarketInfos[0].suffix, "zq", 3);
        TMarketData* plain = g_Markets[0];
        g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
        ClearExtNameMarkets();
        std::memcpy(&g_Markets[0]->contracts[0], &plain->contracts[0], 2 * sizeof(IDS));
        g_Markets[0]->contractCount = 2;
        g_Markets[0]->clock.Set(2024, 3, 15, 10, 7, 0);
        g_Markets[0]->status = 2;
        delete plain;
        g_MarketRights[0] = MarketRight{2300, 0x80000000u};
        ServerBaseTime = PACKED_DATETIME::Make(2024, 3, 15, 2, 30);
        RegisterDataReplyHandlers();
        SetQueueSendFunction(RecordPartsTickAsk);
    }
    void TearDown() override {
        SetQueueSendFunction(nullptr);
        ResetQueuedRequests();
        ClearLoginRights();
        ReplyDataTest::TearDown();
    }

    struct Row {
        const char* name;
        uint8_t code;
        std::vector<PartBytes> parts;
        std::vector<std::string> files;  // relative to the installation
        std::function<void()> before;
    };

    // Runs one reply from a clean state: part i packed when bit i of `packed` is set, the
    // stream fed to the client's framing in pieces of `step` bytes.
    Outcome Run(const Row& row, unsigned packed, size_t step) {
        TMarketData& m = *g_Markets[0];
        for (const std::string& rel : row.files) ::remove(tree.host(rel).c_str());
        for (int c = 0; c < 2; ++c) std::memset(m.GetReal(c), 0, sizeof(REALDATA));
        std::memset(m.extNames, 0, 2 * sizeof(EXTNAME));
        g_histTrendSent.clear();
        g_partsTickAsks.clear();
        ResetQueuedRequests();
        if (row.before) row.before();

        PartBytes stream;
        const uint8_t count = uint8_t(row.parts.size());
        for (uint8_t i = 0; i < count; ++i) {
            const bool pack = (packed >> i) & 1;
            const PartBytes wire = pack ? zqfix::wmc15::encode(row.parts[i]) : row.parts[i];
            InfoHead h = Part(row.code, i, count);
            h.bodyLength = uint16_t(wire.size());
            h.flags = pack ? kInfoPackedFlag : 0;
            const auto* hb = reinterpret_cast<const uint8_t*>(&h);
            stream.insert(stream.end(), hb, hb + sizeof h);
            stream.insert(stream.end(), wire.begin(), wire.end());
        }
        client.framer().Reset();
        for (size_t o = 0; o < stream.size(); o += step) {
            const size_t n = std::min(step, stream.size() - o);
            EXPECT_LE(n, client.framer().Room());
            std::memcpy(client.framer().FreeSpace(), &stream[o], n);
            EXPECT_TRUE(client.framer().Received(n));
        }

        Outcome out;
        for (const std::string& rel : row.files) out.files[rel] = tree.exists(rel) ? tree.readFile(rel) : "<none>";
        win::MSG msg{};
        while (win::PeekMessageA(&msg, main, 0, 0, win::PM_REMOVE)) {
            if (msg.message != UM_INFO_DATA && msg.message != UM_MARKET_EVENT && msg.message != UM_SORT_RESULT)
                continue;
            std::string text = std::to_string(msg.message) + " " + std::to_string(msg.lParam) + " ";
            if (msg.message == UM_SORT_RESULT) {
                const std::string rel = "tmp/" + std::to_string(msg.wParam) + ".tmp";
                text += tree.exists(rel) ? tree.readFile(rel) : "<none>";
                ::remove(tree.host(rel).c_str());
            } else {
                text += std::to_string(msg.wParam);
            }
            out.notices.push_back(text);
        }
        for (const HistTrendNotice& n : g_histTrendSent)
            out.notices.push_back("31 " + std::to_string(n.stock.contractIndex) + " " + std::to_string(n.day));
        for (const InfoRequest& r : g_partsTickAsks)
            out.asks.push_back(std::to_string(r.kind) + " " + std::to_string(r.param1));
        for (int c = 0; c < 2; ++c)
            out.records.append(reinterpret_cast<const char*>(m.GetReal(c)), sizeof(REALDATA));
        out.records.append(reinterpret_cast<const char*>(m.extNames), 2 * sizeof(EXTNAME));
        return out;
    }
};

TEST_F(ReplyPartsTest, PackedPartsGiveTheFilesAndNoticesOfPlainParts) {
    const Row rows[] = {
        {"trend", 10,
         {TrendBody(2, true, {TrendWords(1), TrendWords(2)}), TrendBody(2, false, {TrendWords(3)}),
          TrendBody(2, false, {TrendWords(4), TrendWords(5)})},
         {"data/SHFE/trend/cu2405.tr4"}, nullptr},
        {"second ticks", 11, {Nt2Body(2, 10.0), Nt2Body(3, 77.0), Nt2Body(1, 78.5)}, {"data/SHFE/tick/cu2405.nt2"},
         nullptr},
        {"history", 12,
         {HistoryBody(5, "cu2405", 500, 3, 0), HistoryBody(5, "cu2405", 500, 2, 5),
          HistoryBody(5, "cu2405", 500, 4, 10)},
         {"data/SHFE/min5/cu2405.mi2"}, nullptr},
        {"weights", 18, {WeightBody("AAAA"), WeightBody("BB"), WeightBody("CCCCCC")},
         {"data/SHFE/weight/cu2405.wgt"}, nullptr},
        {"ticks asking for the rest", 20, {TickBody(20, 4, 1), TickBody(20, 5, 2), TickBody(20, 3, 3)},
         {"data/SHFE/tick/cu2405.tk1"}, nullptr},
        {"historical trend", 31,
         {HistTrendBody(2, true, {HistTrendRecord(5, 12.5), HistTrendRecord(0, 13.0)}),
          HistTrendBody(2, false, {HistTrendRecord(7, 14.0)}), HistTrendBody(2, false, {HistTrendRecord(8, 15.0)})},
         {"data/SHFE/htrend/cu2405/2024-03-14.ot4"}, nullptr},
        {"extended names", 34,
         {ExtNamesBody({{"cu2405", "Copper"}}), ExtNamesBody({{"nosuch", "none"}}),
          ExtNamesBody({{"..\\x", std::string(21, 'N')}})},
         {"data/SHFE/nametble.zq"}, nullptr},
        {"market information", 60, MarketInfoParts(), {"cfg/mkinfo.cfg"}, nullptr},
        {"sort result for a window", 101,
         {PartBytes{9, 'a', 'b', 'c'}, PartBytes{9, 'd'}, PartBytes{9, 'e', 'f', 'g', 'h'}},
         {"tmp/sortdata.tmp"},
         [this] {
             InfoRequest r{};
             r.kind = kReqSortData;
             r.target = main;
             r.tag = 0x77;
             r.market = 2;
             EnqueueRequest(r);
         }},
        {"system messages", 120, {MessageBody(1, Messages({1, 2})), MessageBody(1, Messages({3, 4}))},
         {"bin/SYSMSG.TMP"}, nullptr},
        {"real-time messages", 120,
         {MessageBody(2, Messages({1, 2})), MessageBody(2, Messages({2, 3})), MessageBody(2, Messages({5}))},
         {"bin/RTMSG.TMP"}, nullptr},
        {"bonds information", 121,
         {Bytes0(std::string(kBondInfoHeadSize, '\0') + KeyedRecord(kBondInfoRecordSize, 1, "b1", 'x')),
          Bytes0(std::string(kBondInfoHeadSize, '\0') + KeyedRecord(kBondInfoRecordSize, 1, "b2", 'y') +
                 KeyedRecord(kBondInfoRecordSize, 2, "b2", 'z')),
          Bytes0(std::string(kBondInfoHeadSize, '\0') + KeyedRecord(kBondInfoRecordSize, 1, "b1", 'w'))},
         {"cfg/BondsInfo.dat"}, nullptr},
        {"bond values", 123,
         {Bytes0(std::string("\0\xFC\x08", 3) + std::string(kBondValueHeadSize - 3, '\0') +
                 KeyedRecord(kBondValueRecordSize, 7, "v", 'q')),
          Bytes0(std::string("\0\xFC\x08", 3) + std::string(kBondValueHeadSize - 3, '\0') +
                 KeyedRecord(kBondValueRecordSize, 8, "w", 'r') + KeyedRecord(kBondValueRecordSize, 7, "v", 's'))},
         {"cfg/BondValue.dat"}, [] { g_Markets[0]->marketInfo.marketType = 1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome plain = Run(row, 0, 1 << 20);
        // The plain run is not empty: every file written, something told.
        for (const auto& [rel, bytes] : plain.files) {
            if (rel == "tmp/sortdata.tmp") continue;  // moved to its numbered file
            EXPECT_NE(bytes, "<none>") << rel;
        }
        EXPECT_FALSE(plain.notices.empty());
        const unsigned all = (1u << row.parts.size()) - 1;
        for (const unsigned packed : {1u, 2u, all & ~1u, all}) {
            for (const size_t step : {size_t(1) << 20, size_t(7), size_t(1)}) {
                SCOPED_TRACE("packed " + std::to_string(packed) + " step " + std::to_string(step));
                const Outcome got = Run(row, packed, step);
                EXPECT_EQ(got.files, plain.files);
                EXPECT_EQ(got.notices, plain.notices);
                EXPECT_EQ(got.asks, plain.asks);
                EXPECT_TRUE(got.records == plain.records);
            }
        }
    }
}

// The percentages of a reply in three parts: each part tells its share of the reply.
TEST_F(ReplyPartsTest, PartsTellTheirPercentages) {
    const Row trend{"trend", 10,
                    {TrendBody(2, true, {TrendWords(1)}), TrendBody(2, false, {TrendWords(2)}),
                     TrendBody(2, false, {TrendWords(3)})},
                    {"data/SHFE/trend/cu2405.tr4"}, nullptr};
    const Row ticks{"second ticks", 11, {Nt2Body(1, 1.0), Nt2Body(1, 2.0), Nt2Body(1, 3.0)},
                    {"data/SHFE/tick/cu2405.nt2"}, nullptr};
    const Row history{"history", 12,
                      {HistoryBody(5, "cu2405", 500, 1, 0), HistoryBody(5, "cu2405", 500, 1, 1),
                       HistoryBody(5, "cu2405", 500, 1, 2)},
                      {"data/SHFE/min5/cu2405.mi2"}, nullptr};
    const std::string lp = std::to_string(StkptrParam(STKPTR(g_Markets[0]->GetIds(0))));
    auto notice = [&](uint32_t wParam) { return std::to_string(UM_INFO_DATA) + " " + lp + " " + std::to_string(wParam); };
    EXPECT_EQ(Run(trend, 2, 7).notices,
              (std::vector<std::string>{notice((10u << 16) | 33), notice((10u << 16) | 66), notice((10u << 16) | 100)}));
    EXPECT_EQ(Run(ticks, 5, 7).notices,
              (std::vector<std::string>{notice((11u << 16) | 33), notice((11u << 16) | 66), notice((11u << 16) | 100)}));
    const uint32_t high = 12u << 16;
    EXPECT_EQ(Run(history, 6, 7).notices,
              (std::vector<std::string>{notice(high | (33 * 256 + 5)), notice(high | (66 * 256 + 5)),
                                        notice(high | (100 * 256 + 5)), notice(high | (0xFF00u + 5))}));
}

}  // namespace
