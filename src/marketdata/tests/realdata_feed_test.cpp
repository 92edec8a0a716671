// Series buffers over a data tree written by the simulator's fixture writers: a hidden window
// subscribes to a 15-minute K-line buffer and a tick buffer of a stock-index future, pushed
// quotes are fed to them, and downloaded history rebuilds them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "plat/plat_test.h"
#include "plat/test_files.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/utildata.h"
#include "support/fixture_markets.h"
#include "win/winapi.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace {

using plat::test::MessageSpy;
using plat::test::SpyMessage;

// The current quote client of these tests: records every request with the file it rests on.
struct RealdataFeedRecordingClient : QuoteDataRequests {
    // One recorded request. The overrides fill it by position in a braced list, so a new or moved
    // field has to be matched in each push_back below.
    struct Call {
        std::string what;
        unsigned market = 0, contract = 0;
        bool force = false, older = false;
        int period = 0, n = 0;
        uint32_t requester = 0;
        std::string baseFile;
    };
    std::vector<Call> calls;

    void RequestTicks(unsigned m, unsigned c, uint32_t r) override { calls.push_back({"ticks", m, c, false, false, 0, 0, r, ""}); }
    void RequestNt2Ticks(unsigned m, unsigned c, int n, uint32_t r) override {
        calls.push_back({"nt2", m, c, false, false, 0, n, r, ""});
    }
    void RequestTrend(unsigned m, unsigned c, uint32_t r) override { calls.push_back({"trend", m, c, false, false, 0, 0, r, ""}); }
    void RequestHistTrend(unsigned m, unsigned c, PACKED_DATETIME, uint32_t r) override {
        calls.push_back({"htrend", m, c, false, false, 0, 0, r, ""});
    }
    // The path is worked out when the request arrives, from the files as named for that market,
    // contract and period. An unknown market or contract leaves it empty instead of failing.
    void RequestHistory(unsigned m, unsigned c, bool force, uint8_t period, int n, bool older, uint32_t r) override {
        const TMarketData* market = GetMarket(m);
        const IDS* ids = market ? market->GetIds(c) : nullptr;
        calls.push_back({"history", m, c, force, older, period, n, r,
                         ids ? HistoryRequestFilePath(*market, ids->code, period, n) : std::string()});
    }
    size_t Count(const std::string& what) const {
        size_t k = 0;
        for (const Call& c : calls) k += c.what == what;
        return k;
    }
    // Searches from the back for the newest request of that name and gives null when there is
    // none. The pointer goes into the vector, so it must not be kept across another request or a
    // clear.
    const Call* Last(const std::string& what) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == what) return &*it;
        return nullptr;
    }
};

// Copies the records' memory as it stands, padding included, which serves both for writing files
// and for comparing records byte for byte. Callers zero their records first so that unset bytes
// compare equal.
template <class T>
std::string RealdataFeedRaw(const T* v, size_t n = 1) {
    return std::string(reinterpret_cast<const char*>(v), sizeof(T) * n);
}

// Makes the folder and replaces the file as a whole, so a test can write the same path again with
// other contents. A failed ASSERT here returns from this helper only; the calling test goes on
// with its failure recorded.
void WriteDataFile(const std::string& path, const std::string& bytes) {
    ASSERT_FALSE(path.empty());
    MakeDirs(path.substr(0, path.rfind('\\')).c_str());
    win::DeleteFileA(path.c_str());
    const int fd = FileOpen(path.c_str(), "wb");
    ASSERT_NE(fd, kNoFile) << path;
    FileWrite(fd, bytes.data(), 1, bytes.size());
    FileClose(fd);
}

// The minute may run past 59, because it is folded into the hour: 9 and 60 give 600 minutes, which
// is 10:00. Open, high and low are set off from the close by -2, +4 and -6, so a merged bar shows
// which source bar each of its prices came from.
KLINE_REC RealdataFeedBar(int day, int hour, int minute, int32_t price, double volume) {
    KLINE_REC b;
    std::memset(&b, 0, sizeof b);
    const int at = hour * 60 + minute;
    b.time = PACKED_DATETIME::Make(2017, 6, day, at / 60, at % 60).Value();
    b.open = price - 2;
    b.high = price + 4;
    b.low = price - 6;
    b.close = price;
    b.volume = volume;
    b.openInterest = 9000;
    b.amount = 1000;
    return b;
}

// Serves two purposes: as a file record its volume is the day's running total, and as an expected
// buffer record the volume of that tick alone. The date is fixed to the fixture's trading day, 15
// June 2017.
TickRecord Tick(int h, int m, int s, uint8_t direction, int32_t price, double cumulative, uint32_t oi) {
    TickRecord t;
    std::memset(&t, 0, sizeof t);
    CDateTime when;
    when.Set(2017, 6, 15, h, m, s);
    t.time = when.ToPackedTick().Value();
    t.direction = direction;
    t.price = price;
    t.volume = cumulative;
    t.openInterest = oi;
    return t;
}

// Sets up one stock-index future with a running market, files for yesterday and today, and a
// recording client. Tests subscribe windows to its buffers, push quotes or announce history, then
// check records, window messages and requests against each other.
class RealDataFeedTest : public ::testing::Test {
protected:
    // The steps depend on each other: the contract is needed for the file paths, and the clock for
    // the trading date and the open check. The client is registered last, so its list starts with
    // what the test itself sets off.
    void SetUp() override {
        ClearDataAgents();
        testmarkets::InstallFixtureMarkets(world, tree.root());
        io = std::make_unique<TDataIO>(nullptr);
        ASSERT_EQ(g_DataLoadStatus.load(), 0);

        m = FindMarketById(2300);
        ASSERT_NE(m, nullptr);
        const int category = FindCategoryByGroupCode(m->marketIndex, "GZQH");
        ASSERT_GE(category, 0);
        // Stops at the first contract of the category, as the loop runs only while the index is
        // still -1.
        for (unsigned c = 0; c < m->contractCount && index < 0; ++c)
            if (m->contracts[c].category == category) index = static_cast<int>(c);
        ASSERT_GE(index, 0);
        stk.Assign(STKPTR(m->marketIndex, 0, static_cast<unsigned short>(index)));
        ids = m->GetIds(static_cast<unsigned>(index));
        code = ids->code;

        // Thursday 15 June 2017, five minutes into the session, the market clock running.
        m->status = 2;
        // The trading date is worked out from the clock, so the clock has to be set before it.
        SetClock(9, 35, 20);
        UpdateTradingDate(*m);
        ASSERT_TRUE(IsOpenNow(*m));

        // No reference price yet: the opening trend record stays without a price.
        REALDATA* real = m->GetReal(static_cast<unsigned>(index));
        std::memset(static_cast<void*>(real), 0, sizeof *real);
        // Price, total volume and open interest agree with the last record of the tick file, so a
        // first push with total 190 and a trade of 10 follows on without a gap.
        real->lastPrice = 35510;
        real->volume = 180;
        real->openInterest = 5020;

        WriteFiles();
        SetQuoteDataRequests(&client);
    }
    // The client is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture goes. The buffers are dropped while the markets they refer to still exist.
    void TearDown() override {
        SetQuoteDataRequests(nullptr);
        ClearDataAgents();
        io.reset();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    // Sets the market clock on the fixture's day. It may also go back, which one test uses to push
    // a quote from an earlier minute.
    void SetClock(int h, int mi, int s) {
        CDateTime t;
        t.Set(2017, 6, 15, h, mi, s);
        SetServerTime(*m, t);
    }

    std::string Path(const char* folder, const char* ext) const { return ContractFilePath(*m, code.c_str(), folder, ext); }

    void WriteFiles() {
        // Six 5-minute bars of the day before: two 15-minute bars.
        std::vector<KLINE_REC> bars;
        // The bars end at 9:35, 9:40 and so on to 10:00, the last passed as minute 60 of hour 9.
        // Their closes run from 35000 to 35050 with 30 volume each.
        for (int i = 0; i < 6; ++i) bars.push_back(RealdataFeedBar(14, 9, 35 + 5 * i, 35000 + 10 * i, 30));
        WriteDataFile(Path("min5", "mi2"), RealdataFeedRaw(bars.data(), bars.size()));

        // Today's trend: the opening auction without a price and the first six minutes.
        TrendFileHeader th;
        std::memset(&th, 0, sizeof th);
        th.started.Set(2017, 6, 15, 9, 30, 0);
        TrendRecord tr[7];
        std::memset(static_cast<void*>(tr), 0, sizeof tr);
        // The place in the array is the minute: record 0 is the opening, and a clock of 9:35
        // belongs to record 5 + 1 = 6. The prices peak at record 4, so the day's high differs from
        // its last price.
        const int32_t prices[7] = {0, 35500, 35520, 35490, 35530, 35505, 35510};
        for (int i = 0; i < 7; ++i) {
            tr[i].price = prices[i];
            tr[i].open = tr[i].high = tr[i].low = prices[i];
            // Volume and amount are running totals for the day. Record 6 holds 180, the same total
            // as the last tick and the contract's quote.
            tr[i].volume = 30.0 * i;
            tr[i].amount = 1e5 * i;
            tr[i].openInterest = 5000 + i;
            tr[i].average = prices[i];
        }
        // Kept for the tests as the close of today's bar before any push, and as the open of the
        // minute the first push falls into.
        trendPrice6 = prices[6];
        WriteDataFile(Path("trend", "tr4"), RealdataFeedRaw(&th) + RealdataFeedRaw(tr, 7));

        // Today's ticks so far: cumulative volumes 100, 150, 140 (a step back), 180.
        TickFileHeader kh;
        std::memset(&kh, 0, sizeof kh);
        kh.started.Set(2017, 6, 15, 9, 30, 0);
        kh.serverTicks = 4;
        // The member keeps the file's ticks as written, with running totals, so tests can compare
        // against them or write a longer file that starts with the same records.
        fileTicks = {Tick(9, 30, 5, 1, 35500, 100, 5000), Tick(9, 31, 0, 2, 35520, 150, 5010),
                     Tick(9, 33, 0, 3, 35490, 140, 5010), Tick(9, 35, 0, 1, 35510, 180, 5020)};
        WriteDataFile(Path("tick", "tk1"), RealdataFeedRaw(&kh) + RealdataFeedRaw(fileTicks.data(), fileTicks.size()));
    }

    zqfix::World world = zqfix::World::builtin();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::unique_ptr<TDataIO> io;
    RealdataFeedRecordingClient client;
    TMarketData* m = nullptr;
    // Stays -1 until SetUp has found a contract, which is what its search loop and the check after
    // it rely on.
    int index = -1;
    STKPTR stk;
    const IDS* ids = nullptr;
    std::string code;
    int32_t trendPrice6 = 0;
    std::vector<TickRecord> fileTicks;
};

// Follows one 15-minute subscription from the files to the finished bars, including the trend
// buffer it brings with it, then a tick subscription, and checks which requests each of them
// sends.
TEST_F(RealDataFeedTest, SubscriptionsBuildFromTheFilesAndAskForTheRest) {
    std::vector<SpyMessage> log;
    MessageSpy chart(log);
    const uint32_t window = win::HandleValue(chart.hwnd());

    // Kind 6 with period 15 asks for 15-minute bars. Today's part of them comes from a trend
    // buffer, kind 3, which the subscription creates as its base.
    const int k = SubscribeDataAgent(stk, 6, 15, window, kSubscriberWindow);
    ASSERT_GE(k, 0);
    const CDataAgent* kline = GetDataAgent(k);
    const int t = kline->baseAgent;
    ASSERT_GE(t, 0);
    const CDataAgent* trend = GetDataAgent(t);
    EXPECT_EQ(trend->kind, 3);
    // The link runs both ways: the bars name the trend as their base and the trend lists the bars
    // as dependent. Its window count stays 0 because no window has subscribed to the trend itself.
    ASSERT_EQ(trend->dependentCount, 1u);
    EXPECT_EQ(trend->dependents[0], static_cast<uint32_t>(k));
    EXPECT_EQ(trend->windowCount, 0u);
    EXPECT_EQ(trend->count, 7u);

    // Two bars from the file, then one bar of today's six minutes.
    ASSERT_EQ(kline->count, 3u);
    // Counts the bars taken from the history file only; today's bar is the third record and not
    // part of it.
    EXPECT_EQ(kline->historyCount, 2);
    const KLINE_REC* bars = static_cast<const KLINE_REC*>(kline->records);
    const uint16_t divisor = VolumeDivisor(ids);
    // The unary plus makes a plain copy of a packed field, since the test macros bind their
    // arguments by reference.
    EXPECT_EQ(+bars[0].time, PACKED_DATETIME::Make(2017, 6, 14, 9, 45).Value());
    // The first bar merges 9:35, 9:40 and 9:45: the open is the first one's 35000 - 2, the close
    // the last one's 35020, and the volume 3 x 30 = 90 before the divisor.
    EXPECT_EQ(+bars[0].open, 34998);
    EXPECT_EQ(+bars[0].close, 35020);
    EXPECT_DOUBLE_EQ(+bars[0].volume, 90.0 / divisor);
    EXPECT_EQ(+bars[1].time, PACKED_DATETIME::Make(2017, 6, 14, 10, 0).Value());
    EXPECT_EQ(+bars[2].close, trendPrice6);
    EXPECT_EQ(+bars[2].high, 35530);
    // The trend's volumes are running totals, so today's bar takes the last one, 180, and not the
    // sum of the records.
    EXPECT_DOUBLE_EQ(+bars[2].volume, 180.0 / divisor);
    EXPECT_EQ(PACKED_DATETIME::FromValue(bars[2].time).day, 15u);

    // The trend asked for its continuation and the bars for the 5-minute history.
    const RealdataFeedRecordingClient::Call* history = client.Last("history");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(client.Count("history"), 1u);
    EXPECT_EQ(history->market, m->marketIndex);
    EXPECT_EQ(history->contract, static_cast<unsigned>(index));
    // The request made on subscribing names the chart's own period of 15 minutes, although the
    // file it rests on holds 5-minute bars.
    EXPECT_EQ(history->period, kPeriod15Min);
    EXPECT_EQ(history->n, 15);
    EXPECT_FALSE(history->force);
    EXPECT_FALSE(history->older);
    EXPECT_EQ(history->requester, kline->requestId);
    EXPECT_EQ(history->baseFile, Path("min5", "mi2"));
    const RealdataFeedRecordingClient::Call* trendAsk = client.Last("trend");
    ASSERT_NE(trendAsk, nullptr);
    EXPECT_EQ(trendAsk->requester, trend->requestId);

    // Ticks: volumes per tick, sides counted by direction (1 buyer, 2 seller, else half each).
    const int tk = SubscribeDataAgent(stk, 1, 0, window, kSubscriberWindow);
    const CDataAgent* ticks = GetDataAgent(tk);
    ASSERT_EQ(ticks->count, 4u);
    EXPECT_EQ(ticks->period, 0u);
    EXPECT_GE(ticks->capacity, static_cast<uint32_t>(kTickMinCapacity));
    const TickRecord* got = static_cast<const TickRecord*>(ticks->records);
    // The running totals 100, 150, 140, 180 become differences. The step back to 140 counts 0, and
    // the next tick is measured from the 150 reached before it, which gives 30 and not 40.
    const double perTick[] = {100, 50, 0, 30};
    for (int i = 0; i < 4; ++i) {
        const TickRecord g = got[i], want = fileTicks[i];
        EXPECT_DOUBLE_EQ(+g.volume, perTick[i]) << i;
        EXPECT_EQ(+g.time, +want.time) << i;
    }
    // The buyer side is 100 + 30 and the seller side 50. The third tick has no side, but its
    // volume of 0 adds nothing to either half.
    EXPECT_FLOAT_EQ(ticks->volumeSideA, 130.0f);
    EXPECT_FLOAT_EQ(ticks->volumeSideB, 50.0f);
    ASSERT_NE(client.Last("ticks"), nullptr);
    EXPECT_EQ(client.Last("ticks")->requester, ticks->requestId);
    EXPECT_TRUE(log.empty());  // building tells nobody

    // Offline nothing is asked.
    SetQuoteDataRequests(nullptr);
    // With no client registered the call has to return quietly; the recorded list must not grow.
    const size_t before = client.calls.size();
    CDataAgent::RequestHistory(k);
    EXPECT_EQ(client.calls.size(), before);
    SetQuoteDataRequests(&client);
    CDataAgent::RequestHistory(k);
    ASSERT_EQ(client.Count("history"), 2u);
    // A request for older bars names the stored period and how many of its bars make one chart
    // bar: 15 minutes are 3 bars of 5.
    EXPECT_EQ(client.Last("history")->period, kPeriod5Min);
    EXPECT_EQ(client.Last("history")->n, 3);
    EXPECT_TRUE(client.Last("history")->older);
}

// Runs a script of pushes through three buffers and two windows. After each push it checks the
// stored quote, the messages with their order, and the record counts; at the end it compares the
// appended ticks as bytes.
TEST_F(RealDataFeedTest, PushedQuotesNotifyInOrderAndLandByteExact) {
    // Both spies write to the same log, which is the only way to see the order of messages between
    // two windows.
    std::vector<SpyMessage> log;
    MessageSpy chart(log);
    MessageSpy trendView(log);
    const uint32_t window = win::HandleValue(chart.hwnd());
    const int k = SubscribeDataAgent(stk, 6, 15, window, kSubscriberWindow);
    const int tk = SubscribeDataAgent(stk, 1, 0, window, kSubscriberWindow);
    const int t = GetDataAgent(k)->baseAgent;
    // The trend already exists as the base of the bars, so this subscription must join that buffer
    // and return the same number, not create a second one.
    ASSERT_EQ(SubscribeDataAgent(stk, 3, 0, win::HandleValue(trendView.hwnd()), kSubscriberWindow), t);
    ASSERT_EQ(GetDataAgent(t)->count, 7u);
    // The missing opening price is the precondition for the rebuild in the fourth push.
    EXPECT_EQ(+static_cast<const TrendRecord*>(GetDataAgent(t)->records)[0].price, 0);

    // One message the push should cause: the window it goes to, the code in wParam and the buffer
    // number in lParam.
    struct Expect {
        win::HWND window;
        uint32_t code;
        int agent;
    };
    // One quote to push, with the state expected after it. The total is the day's volume, while
    // the last trade is the volume of this push alone.
    struct Push {
        int h, mi, s;
        int32_t last;
        double total;
        float lastTrade;
        uint32_t oi;
        int32_t prevSettlement;
        uint32_t flags;
        uint32_t ticksAfter;  // tick records held afterwards
        uint32_t trendAfter;  // trend records held afterwards
        std::vector<Expect> notices;
    };
    const uint32_t buyer = kPushNewTrade | kPushBuyerTrade;
    const uint32_t seller = kPushNewTrade | kPushSellerTrade;
    // Trend counts follow the clock: 9:38 is record 8 + 1 = 9, so the buffer grows from 7 to 10.
    // The rebuild at 9:39 brings it back to 7, since the trend file still holds only seven
    // records. Code 100 tells a window of a rebuild and code 0 of an update; the bars get 100 as
    // well because they are built on the trend.
    const std::vector<Push> script = {
        // A trade in the current minute.
        {9, 35, 40, 35540, 190, 10, 5025, 0, buyer, 5, 7, {{trendView, 0, t}, {chart, 0, k}, {chart, 0, tk}}},
        // A quote without a trade: everybody hears of it, nothing is appended.
        {9, 35, 50, 35540, 190, 0, 5025, 0, 0, 5, 7, {{trendView, 0, t}, {chart, 0, k}, {chart, 0, tk}}},
        // Three minutes on: two flat minutes, then the new one; the open interest jumped by
        // more than the trade, so the tick takes the jump and the ticks are asked again.
        {9, 38, 10, 35560, 200, 10, 5045, 0, seller, 6, 10, {{trendView, 0, t}, {chart, 0, k}, {chart, 0, tk}}},
        // A reference price arrives while the opening record has none: the trend is rebuilt.
        {9, 39, 5, 35550, 205, 5, 5045, 35400, kPushNewTrade, 7, 7,
         {{trendView, 100, t}, {chart, 100, k}, {chart, 0, tk}}},
        // After the close: only the trend's own windows hear of it.
        {15, 30, 0, 35600, 210, 5, 5050, 35400, buyer, 7, 7, {{trendView, 0, t}}},
    };

    std::vector<TickRecord> expectedTicks;
    for (size_t step = 0; step < script.size(); ++step) {
        const Push& p = script[step];
        SCOPED_TRACE(step);
        SetClock(p.h, p.mi, p.s);
        // Starts from the contract's present record, so fields the script does not set carry over
        // from the push before.
        REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
        quote.lastPrice = p.last;
        quote.volume = p.total;
        quote.currentHands = p.lastTrade;
        quote.openInterest = p.oi;
        quote.amount = p.total * 1e4;
        quote.prevSettlement = p.prevSettlement;
        quote.staticValues[0] = 7;
        quote.staticValues[1] = 8;
        quote.staticValues[2] = 9;
        // Has to be read before the feed, which appends a record and makes the new open interest
        // the last one.
        const uint32_t previousOi = static_cast<const TickRecord*>(GetDataAgent(tk)->records)[GetDataAgent(tk)->count - 1].openInterest;
        log.clear();
        FeedRealDataToAgents(stk, &quote, p.flags);

        // The quote is the contract's record now, byte for byte.
        EXPECT_EQ(std::memcmp(m->GetReal(static_cast<unsigned>(index)), &quote, sizeof quote), 0);
        // The count is asserted, not just expected, because the loop below uses the same index in
        // both lists.
        ASSERT_EQ(log.size(), p.notices.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].msg, UM_DATA_AGENT) << i;
            EXPECT_EQ(log[i].hwnd, p.notices[i].window) << i;
            EXPECT_EQ(log[i].wParam, p.notices[i].code) << i;
            EXPECT_EQ(log[i].lParam, p.notices[i].agent) << i;
        }
        EXPECT_EQ(GetDataAgent(tk)->count, p.ticksAfter);
        EXPECT_EQ(GetDataAgent(t)->count, p.trendAfter);
        // True only when this push appended a tick, as the buffer held the 4 file ticks and those
        // expected so far. The quote without a trade and the one after the close therefore add
        // nothing here.
        if (GetDataAgent(tk)->count > 4 + expectedTicks.size()) {
            const double jump = static_cast<double>(p.oi) - previousOi;
            // The tick takes the larger of the trade and the change in open interest, whichever
            // way it moved. In the first push 5025 - 5020 = 5 is below the trade of 10, so 10
            // stays; in the third 5045 - 5025 = 20 is above it, so 20 is taken.
            const double volume = jump > p.lastTrade || -jump > p.lastTrade ? (jump < 0 ? -jump : jump) : p.lastTrade;
            // A new trade without a buyer or seller flag becomes direction 3, which counts half to
            // each side.
            const uint8_t direction = (p.flags & kPushBuyerTrade) ? 1 : (p.flags & kPushSellerTrade) ? 2 : 3;
            expectedTicks.push_back(Tick(p.h, p.mi, p.s, direction, p.last, volume, p.oi));
        }
    }

    // The appended ticks, byte for byte.
    const CDataAgent* ticks = GetDataAgent(tk);
    ASSERT_EQ(expectedTicks.size(), 3u);
    // In a tick buffer the period field counts the pushed ticks it holds, here the three behind
    // the file's four.
    EXPECT_EQ(ticks->period, 3u);
    EXPECT_EQ(RealdataFeedRaw(static_cast<const TickRecord*>(ticks->records) + 4, 3), RealdataFeedRaw(expectedTicks.data(), 3));
    const TickRecord jumped = expectedTicks[1];
    EXPECT_DOUBLE_EQ(+jumped.volume, 20);  // the open-interest jump
    EXPECT_EQ(client.Count("ticks"), 2u);           // at the subscription and after the jump
    // To the file's 130 come the buyer's 10 and half of the last trade of 5. The seller side gets
    // the jump's 20, not the trade's 10, and the other half.
    EXPECT_FLOAT_EQ(ticks->volumeSideA, 130.0f + 10 + 2.5f);
    EXPECT_FLOAT_EQ(ticks->volumeSideB, 50.0f + 20 + 2.5f);
}

// Looks at the trend records themselves: a push within the current minute, one that skips two
// minutes, and one whose clock lies behind the buffer.
TEST_F(RealDataFeedTest, TrendMinutesFollowThePushes) {
    std::vector<SpyMessage> log;
    MessageSpy view(log);
    const int k = SubscribeDataAgent(stk, 6, 15, win::HandleValue(view.hwnd()), kSubscriberWindow);
    const int t = GetDataAgent(k)->baseAgent;
    REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
    quote.lastPrice = 35540;
    quote.volume = 190;
    quote.amount = 1.9e6;
    quote.currentHands = 10;
    quote.openInterest = 5025;
    // Three different values, so the checks below can tell which of them lands in which field of
    // the record.
    quote.staticValues[0] = 7;
    quote.staticValues[1] = 8;
    quote.staticValues[2] = 9;
    SetClock(9, 35, 40);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade | kPushBuyerTrade);
    const TrendRecord* r = static_cast<const TrendRecord*>(GetDataAgent(t)->records);
    ASSERT_EQ(GetDataAgent(t)->count, 7u);
    // The clock of 9:35 falls into the record already there, so the push updates it in place. Open
    // and low keep the file's 35510, the high and the price move up to 35540, and volume and
    // amount become the pushed totals.
    TrendRecord same = r[6];
    EXPECT_EQ(+same.price, 35540);
    EXPECT_EQ(+same.open, trendPrice6);
    EXPECT_EQ(+same.high, 35540);
    EXPECT_EQ(+same.low, trendPrice6);
    EXPECT_DOUBLE_EQ(+same.volume, 190);
    EXPECT_DOUBLE_EQ(+same.amount, 1.9e6);
    EXPECT_EQ(+same.openInterest, 5025u);
    EXPECT_EQ(+same.server2[0], 7);
    EXPECT_EQ(+same.server2[1], 8);
    EXPECT_EQ(+same.server1, 9);
    EXPECT_GT(+same.average, 0);

    // Today's bar of the K-line buffer follows at once.
    const KLINE_REC* bars = static_cast<const KLINE_REC*>(GetDataAgent(k)->records);
    ASSERT_EQ(GetDataAgent(k)->count, 3u);
    // The bars are refreshed within the same feed, so no separate call is needed before reading
    // them.
    EXPECT_EQ(+bars[2].close, 35540);
    EXPECT_DOUBLE_EQ(+bars[2].volume, 190.0 / VolumeDivisor(ids));

    quote.lastPrice = 35560;
    quote.volume = 200;
    quote.amount = 2.0e6;
    // Minutes 9:36 and 9:37 had no push and belong to records 7 and 8; this quote belongs to
    // record 9.
    SetClock(9, 38, 10);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade);
    // The pointer is fetched from the buffer again after a push, because a push can rebuild the
    // records.
    r = static_cast<const TrendRecord*>(GetDataAgent(t)->records);
    ASSERT_EQ(GetDataAgent(t)->count, 10u);
    for (int i = 7; i <= 8; ++i) {
        // A skipped minute repeats the last price before the gap in all four prices and keeps the
        // old total of 190. The new total of 200 belongs to the minute of the push alone.
        const TrendRecord flat = r[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(+flat.price, 35540);
        EXPECT_EQ(+flat.open, 35540);
        EXPECT_EQ(+flat.high, 35540);
        EXPECT_EQ(+flat.low, 35540);
        EXPECT_DOUBLE_EQ(+flat.volume, 190);
        EXPECT_EQ(+flat.openInterest, 5025u);
    }
    const TrendRecord fresh = r[9];
    EXPECT_EQ(+fresh.price, 35560);
    // A new minute opens at its own first price, not at the close of the one before.
    EXPECT_EQ(+fresh.open, 35560);
    EXPECT_DOUBLE_EQ(+fresh.volume, 200);
    EXPECT_DOUBLE_EQ(+fresh.amount, 2.0e6);

    // A clock behind the buffer changes nothing.
    SetClock(9, 36, 0);
    quote.volume = 210;
    const std::string before = RealdataFeedRaw(r, 10);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade);
    EXPECT_EQ(GetDataAgent(t)->count, 10u);
    EXPECT_EQ(RealdataFeedRaw(static_cast<const TrendRecord*>(GetDataAgent(t)->records), 10), before);
}

// The test tools' average-price method replaces the market's own: with 采用金额 (1) the
// minute's average is the pushed amount over the pushed volume; back on -1 the market's method.
TEST_F(RealDataFeedTest, TheChosenAveragePriceMethodReplacesTheMarkets) {
    // The override is a global, so a destructor puts it back. That also holds when an ASSERT
    // leaves the test early, and later tests find -1 again.
    struct RestoreOverride {
        ~RestoreOverride() { AveragePriceOverride = -1; }
    } restore;
    // The market's own method has to differ from the chosen 1, or the replacement could not be
    // seen.
    ASSERT_EQ(m->GetAvgPriceMethod(), 0);
    AveragePriceOverride = 1;
    std::vector<SpyMessage> log;
    MessageSpy view(log);
    const int k = SubscribeDataAgent(stk, 6, 15, win::HandleValue(view.hwnd()), kSubscriberWindow);
    const int t = GetDataAgent(k)->baseAgent;
    REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
    quote.lastPrice = 35540;
    quote.volume = 190;
    quote.amount = 1.9e6;
    quote.currentHands = 10;
    SetClock(9, 35, 40);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade | kPushBuyerTrade);
    const TrendRecord* r = static_cast<const TrendRecord*>(GetDataAgent(t)->records);
    ASSERT_EQ(GetDataAgent(t)->count, 7u);
    const double units = ids->unitsPerHand;
    ASSERT_GT(units, 0);
    // Amount over volume times the units per hand, brought to the price scale. The cast cuts off
    // the fraction, so the expected value has to be cut the same way and not rounded.
    const int32_t byAmount = static_cast<int32_t>(static_cast<double>(ids->priceScale) * 1.9e6 / (190 * units));
    EXPECT_EQ(+r[6].average, byAmount);
    // The market's own method (trade count) again: the next minute's average is not the
    // amount's.
    AveragePriceOverride = -1;
    quote.lastPrice = 35560;
    quote.volume = 200;
    quote.amount = 2.0e6;
    // The next minute gives a new record 7, whose average is worked out after the override is
    // gone.
    SetClock(9, 36, 10);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade);
    r = static_cast<const TrendRecord*>(GetDataAgent(t)->records);
    ASSERT_EQ(GetDataAgent(t)->count, 8u);
    // Both pushes come to an amount of 10000 per hand, so a change in the average cannot come from
    // the amounts and has to come from the method.
    const int32_t byAmountNext = static_cast<int32_t>(static_cast<double>(ids->priceScale) * 2.0e6 / (200 * units));
    EXPECT_NE(+r[7].average, byAmountNext);
}

// Replaces the files on disk as a finished download would, then announces history of several kinds
// and periods. It checks which buffers are rebuilt, who is told, and that pushed ticks newer than
// the file survive.
TEST_F(RealDataFeedTest, ArrivedHistoryRebuildsTheBuffersOfItsFile) {
    std::vector<SpyMessage> log;
    MessageSpy chart(log);
    const uint32_t window = win::HandleValue(chart.hwnd());
    const int k = SubscribeDataAgent(stk, 6, 15, window, kSubscriberWindow);
    const int tk = SubscribeDataAgent(stk, 1, 0, window, kSubscriberWindow);
    ASSERT_EQ(GetDataAgent(k)->historyCount, 2);

    // Three pushed ticks, of which the server's file then holds the first.
    REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
    struct P { int s; int32_t last; double total; float trade; uint32_t oi; };
    // Each total grows by its trade: 190, 195 and 205 from the quote's 180. The open interest
    // never moves by more than the trade, so every tick keeps the trade's volume.
    for (const P& p : {P{10, 35540, 190, 10, 5025}, P{20, 35550, 195, 5, 5025}, P{30, 35560, 205, 10, 5030}}) {
        SetClock(9, 35, p.s);
        quote.lastPrice = p.last;
        quote.volume = p.total;
        quote.currentHands = p.trade;
        quote.openInterest = p.oi;
        FeedRealDataToAgents(stk, &quote, kPushNewTrade | kPushBuyerTrade);
    }
    ASSERT_EQ(GetDataAgent(tk)->count, 7u);

    // The reply dispatcher rewrote the files: three more 5-minute bars and one more tick.
    std::vector<KLINE_REC> bars;
    // Nine bars now run to 10:15 and make three 15-minute bars, one more than the buffer was built
    // with.
    for (int i = 0; i < 9; ++i) bars.push_back(RealdataFeedBar(14, 9, 35 + 5 * i, 35000 + 10 * i, 30));
    WriteDataFile(Path("min5", "mi2"), RealdataFeedRaw(bars.data(), bars.size()));
    TickFileHeader kh;
    std::memset(&kh, 0, sizeof kh);
    kh.started.Set(2017, 6, 15, 9, 30, 0);
    std::vector<TickRecord> ticks = fileTicks;
    // This is the first pushed tick as the server stores it, with the running total of 190 where
    // the buffer holds the tick's own 10.
    ticks.push_back(Tick(9, 35, 10, 1, 35540, 190, 5025));
    WriteDataFile(Path("tick", "tk1"), RealdataFeedRaw(&kh) + RealdataFeedRaw(ticks.data(), ticks.size()));

    struct Case {
        uint8_t kind;
        uint32_t period;
        int code;
        bool ask;
        std::vector<std::pair<uint32_t, int>> notices;  // code, agent
    };
    const Case cases[] = {
        {6, 60, 100, false, {}},           // 60-minute data: not this buffer's file
        {6, 1, 100, false, {}},            // nor 1-minute data
        {6, 5, 40, false, {{40, k}}},      // progress: passed on, nothing rebuilt
        {6, 5, 100, false, {{100, k}}},    // complete: rebuilt from the file
        {1, 0, 100, false, {{100, tk}}},   // ticks arrived
    };
    // The cases run one after another on the same buffers, so the checks behind the loop see the
    // result of them all.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.period) + "/" + std::to_string(c.code));
        log.clear();
        NotifyAgentsHistory(stk, c.kind, c.period, c.code, c.ask);
        ASSERT_EQ(log.size(), c.notices.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].wParam, c.notices[i].first);
            EXPECT_EQ(log[i].lParam, c.notices[i].second);
        }
    }
    const CDataAgent* kline = GetDataAgent(k);
    // Three bars from the longer file and today's bar, which is still built from the trend.
    EXPECT_EQ(kline->historyCount, 3);
    ASSERT_EQ(kline->count, 4u);
    // The whole run of cases adds one request to the one made on subscribing, so the notices that
    // are not for this buffer and the progress report ask for nothing.
    EXPECT_EQ(client.Count("history"), 2u);
    EXPECT_EQ(client.Last("history")->baseFile, Path("min5", "mi2"));

    // The two pushed ticks the file does not hold yet come back, each with its own volume.
    const CDataAgent* tb = GetDataAgent(tk);
    ASSERT_EQ(tb->count, 7u);
    // The count of pushed ticks falls from 3 to 2, as the file now covers the first. The total
    // stays at 5 + 2 = 7, so the tick held in both places is not doubled.
    EXPECT_EQ(tb->period, 2u);
    const TickRecord* got = static_cast<const TickRecord*>(tb->records);
    // The fifth is the file's difference, 190 - 180 = 10. The last two are kept pushes that
    // already hold their own volume and must not be turned into differences again.
    const double volumes[] = {100, 50, 0, 30, 10, 5, 10};
    for (int i = 0; i < 7; ++i) {
        const TickRecord g = got[i];
        EXPECT_DOUBLE_EQ(+g.volume, volumes[i]) << i;
    }
    const TickRecord newest = got[6];
    EXPECT_EQ(+newest.price, 35560);

    // A forced rebuild (code 255) asks for the bars after the file's last bar and passes 0 on.
    log.clear();
    NotifyAgentsHistory(stk, 7, 1, 255, false);  // day data: not this buffer
    EXPECT_TRUE(log.empty());
    NotifyAgentsHistory(stk, 6, 5, 255, false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, 0u);
    EXPECT_TRUE(client.Last("history")->force);
}

// Checks the setting that limits minute charts to today: the file with yesterday's bars is there,
// yet shorter periods neither read it nor ask for more.
TEST_F(RealDataFeedTest, TodayOnlyMinuteChartsReadNoHistory) {
    // Has to be written before the subscriptions below, since their buffers are built while
    // subscribing.
    ConfigureMgr::GetInstance()->WriteInt(6, "UI", "TodayMinOnly", 1);
    std::vector<SpyMessage> log;
    MessageSpy chart(log);
    const uint32_t window = win::HandleValue(chart.hwnd());
    struct Case {
        uint32_t period;
        int historyBars;
    };
    // Minute periods under an hour show today only; 60 minutes still read their file (none here).
    for (const Case& c : {Case{5, 0}, Case{15, 0}, Case{60, 0}}) {
        SCOPED_TRACE(c.period);
        // The client's list runs on through the cases, so each one is judged by the difference.
        const size_t before = client.Count("history");
        const int k = SubscribeDataAgent(stk, 6, c.period, window, kSubscriberWindow);
        ASSERT_GE(k, 0);
        EXPECT_EQ(GetDataAgent(k)->historyCount, c.historyBars);
        EXPECT_EQ(GetDataAgent(k)->historyClosed, 1);
        // Today's bars come from the trend and must be there even when no history is read.
        EXPECT_GT(GetDataAgent(k)->count, 0u);
        EXPECT_EQ(client.Count("history") - before, c.period < 60 ? 0u : 1u);
    }
    // Outside the running market the setting does not apply.
    m->status = 1;
    const int thirty = SubscribeDataAgent(stk, 6, 30, window, kSubscriberWindow);
    // The six 5-minute bars of the day before make exactly one 30-minute bar, so the file was read
    // this time.
    EXPECT_EQ(GetDataAgent(thirty)->historyCount, 1);
}

// A tick file whose first record has no price starts from the reference price.
TEST_F(RealDataFeedTest, FirstTickWithoutPriceTakesTheReferencePrice) {
    REALDATA* real = m->GetReal(static_cast<unsigned>(index));
    struct Case {
        int32_t prevClose, prevSettlement, expected;
    };
    // The category decides which of the two reference prices applies, so the first case gives them
    // different values. With both at 0 the price scale itself is taken, which keeps the first
    // price from being zero.
    const bool settlement = IsSettlementPriceCategory(ids);
    const Case cases[] = {{35000, 35100, settlement ? 35100 : 35000},
                          {0, 0, static_cast<int32_t>(ids->priceScale)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        real->prevClose = c.prevClose;
        real->prevSettlement = c.prevSettlement;
        TickFileHeader kh;
        std::memset(&kh, 0, sizeof kh);
        kh.started.Set(2017, 6, 15, 9, 30, 0);
        TickRecord first = Tick(9, 30, 5, 1, 0, 100, 5000);
        TickRecord second = Tick(9, 30, 9, 1, 0, 120, 5000);
        WriteDataFile(Path("tick", "tk1"), RealdataFeedRaw(&kh) + RealdataFeedRaw(&first) + RealdataFeedRaw(&second));
        const int tk = SubscribeDataAgent(stk, 1, 0, 1, kSubscriberWindow);
        // Builds once more by an explicit call, so the result rests on this case's file and
        // reference prices even if a buffer was there before.
        ASSERT_TRUE(CDataAgent::BuildTicks(tk, false));
        const TickRecord* got = static_cast<const TickRecord*>(GetDataAgent(tk)->records);
        ASSERT_EQ(GetDataAgent(tk)->count, 2u);
        const TickRecord g0 = got[0], g1 = got[1];
        EXPECT_EQ(+g0.price, c.expected);
        EXPECT_EQ(+g1.price, c.expected);  // a zero price repeats the one before
        // Gives back the subscription with the same window and subscriber kind it was made with,
        // so the cases do not pile up subscribers.
        UnsubscribeDataAgent(tk, 1, kSubscriberWindow);
    }
}

// Covers the tick detail buffer, kind 2, which reads its own file and sends its own request.
// Pushed ticks are appended as in the tick buffer, but the volumes of the two sides are not
// summed.
TEST_F(RealDataFeedTest, TickDetailsTakeTheDirectionOnly) {
    TickFileHeader kh;
    std::memset(&kh, 0, sizeof kh);
    kh.started.Set(2017, 6, 15, 9, 30, 0);
    WriteDataFile(Path("tick", "nt2"), RealdataFeedRaw(&kh) + RealdataFeedRaw(fileTicks.data(), fileTicks.size()));
    std::vector<SpyMessage> log;
    MessageSpy view(log);
    const int d = SubscribeDataAgent(stk, 2, 0, win::HandleValue(view.hwnd()), kSubscriberWindow);
    ASSERT_GE(d, 0);
    ASSERT_EQ(GetDataAgent(d)->count, 4u);
    // Four ticks need far less than the smallest size, so the buffer gets exactly that minimum.
    EXPECT_EQ(GetDataAgent(d)->capacity, static_cast<uint32_t>(kTickDetailMinCapacity));
    ASSERT_NE(client.Last("nt2"), nullptr);
    EXPECT_EQ(client.Last("nt2")->n, 50);

    REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
    quote.lastPrice = 35540;
    quote.volume = 190;
    quote.currentHands = 10;
    quote.openInterest = 5025;
    SetClock(9, 35, 40);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade | kPushSellerTrade);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, 0u);
    const CDataAgent* a = GetDataAgent(d);
    ASSERT_EQ(a->count, 5u);
    const TickRecord got = static_cast<const TickRecord*>(a->records)[4];
    // The total of 190 does not appear in the record: it holds the trade's 10 and direction 2 for
    // the seller.
    const TickRecord want = Tick(9, 35, 40, 2, 35540, 10, 5025);
    EXPECT_EQ(RealdataFeedRaw(&got), RealdataFeedRaw(&want));
    // Both sides stay at 0, although the file has ticks of both directions and the push was a
    // seller's trade.
    EXPECT_FLOAT_EQ(a->volumeSideA, 0.0f);
    EXPECT_FLOAT_EQ(a->volumeSideB, 0.0f);
}

// A buffer that comes near its capacity rebuilds from its file and asks again; the pushed
// ticks come back, none is lost, and the next push does not rebuild once more.
TEST_F(RealDataFeedTest, ABufferNearItsCapacityRebuildsAndKeepsItsPushes) {
    TickFileHeader kh;
    std::memset(&kh, 0, sizeof kh);
    kh.started.Set(2017, 6, 15, 9, 30, 0);
    WriteDataFile(Path("tick", "nt2"), RealdataFeedRaw(&kh) + RealdataFeedRaw(fileTicks.data(), fileTicks.size()));
    const int d = SubscribeDataAgent(stk, 2, 0, 1, kSubscriberWindow);
    ASSERT_EQ(GetDataAgent(d)->capacity, static_cast<uint32_t>(kTickDetailMinCapacity));
    // The fill level, measured from the smallest capacity, beyond which the next push makes the
    // buffer rebuild.
    const uint32_t margin = kTickDetailMinCapacity - kAgentRebuildMargin;
    REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
    quote.currentHands = 1;
    // Held at the last tick's value, so no change in open interest replaces the trade and every
    // pushed tick has volume 1.
    quote.openInterest = 5020;
    SetClock(9, 35, 40);
    const size_t asked = client.Count("nt2");
    // The buffer starts with 4 file ticks, so margin - 4 pushes fill it to the margin and the one
    // added here sets off the rebuild.
    const uint32_t pushes = margin - 4 + 1;
    for (uint32_t i = 1; i <= pushes; ++i) {
        // The price runs through 35500 to 35506 in turn, which lets the check at the end tell the
        // newest tick from its neighbours.
        quote.lastPrice = 35500 + static_cast<int32_t>(i % 7);
        quote.volume = 180 + i;
        FeedRealDataToAgents(stk, &quote, kPushNewTrade);
    }
    const CDataAgent* a = GetDataAgent(d);
    // Exactly one request more: the rebuild happened, and happened once.
    EXPECT_EQ(client.Count("nt2"), asked + 1);
    ASSERT_EQ(a->count, 4 + pushes);
    EXPECT_EQ(a->period, pushes);
    EXPECT_GE(a->capacity, 4 + (pushes - 1) + kTickSpareRecords);  // sized when it was rebuilt
    const TickRecord newest = static_cast<const TickRecord*>(a->records)[a->count - 1];
    EXPECT_EQ(+newest.price, 35500 + static_cast<int32_t>(pushes % 7));
    EXPECT_DOUBLE_EQ(+newest.volume, 1);
}

// What each K-line buffer asks for when a chart wants older bars; a full buffer and the kinds
// without bars ask for nothing.
TEST_F(RealDataFeedTest, OlderHistoryIsAskedByBufferKind) {
    struct Case {
        uint8_t kind;
        uint32_t period;
        int code;  // 0: no request
        int n;
    };
    // Minute periods rest on the largest stored bars that divide them: 120 is 2 x 60, 15 is 3 x 5,
    // 10 is 2 x 5, and 7 fits neither and takes 7 bars of 1 minute. From days upwards each kind
    // asks in its own period. Kinds 5 and 11 expect no request.
    const Case cases[] = {
        {6, 60, kPeriod60Min, 1}, {6, 120, kPeriod60Min, 2}, {6, 15, kPeriod5Min, 3}, {6, 10, kPeriod5Min, 2},
        {6, 7, kPeriod1Min, 7},   {6, 1, kPeriod1Min, 1},    {7, 1, kPeriodDay, 1},   {7, 3, kPeriodDay, 3},
        {8, 1, kPeriodWeek, 1},   {9, 1, kPeriodMonth, 1},   {10, 1, kPeriodQuarter, 1}, {5, 1, 0, 0},
        {11, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.period));
        const int k = SubscribeDataAgent(stk, c.kind, c.period, 1, kSubscriberWindow);
        ASSERT_GE(k, 0);
        // Drops what subscribing itself asked for, so only the call below is counted.
        client.calls.clear();
        CDataAgent::RequestHistory(k);
        if (c.code == 0) {
            EXPECT_TRUE(client.calls.empty());
            continue;
        }
        ASSERT_EQ(client.calls.size(), 1u);
        const RealdataFeedRecordingClient::Call& call = client.calls[0];
        EXPECT_EQ(call.what, "history");
        EXPECT_EQ(call.period, c.code);
        EXPECT_EQ(call.n, c.n);
        EXPECT_TRUE(call.older);
        EXPECT_FALSE(call.force);
        EXPECT_EQ(call.requester, GetDataAgent(k)->requestId);
    }

    // A buffer that holds MaxDataRecords bars asks for nothing more.
    const int k = SubscribeDataAgent(stk, 6, 15, 1, kSubscriberWindow);
    const int held = static_cast<int>(GetDataAgent(k)->count);
    ASSERT_GT(held, 0);
    // The limit is a global shared with other tests. The checks up to its restoring are EXPECTs,
    // which do not leave the test early; an ASSERT among them would let the small limit leak out.
    const int saved = BarLimit;
    // Tries the edge from both sides: a limit equal to the bars held stops the request, and one
    // bar more lets it through.
    BarLimit = held;
    client.calls.clear();
    CDataAgent::RequestHistory(k);
    EXPECT_TRUE(client.calls.empty());
    BarLimit = held + 1;
    CDataAgent::RequestHistory(k);
    EXPECT_EQ(client.calls.size(), 1u);
    BarLimit = saved;
}

// A tick buffer that took pushed ticks no longer matches a subscription with period 0: the new
// subscriber gets a buffer of its own.
TEST_F(RealDataFeedTest, APushedTickBufferIsNotSharedWithLaterSubscribers) {
    const int first = SubscribeDataAgent(stk, 1, 0, 1, kSubscriberWindow);
    // Both windows ask for kind 1 with period 0 and the buffer has taken no push yet, so they
    // share it.
    EXPECT_EQ(SubscribeDataAgent(stk, 1, 0, 2, kSubscriberWindow), first);
    REALDATA quote = *m->GetReal(static_cast<unsigned>(index));
    quote.lastPrice = 35540;
    quote.volume = 190;
    quote.currentHands = 10;
    quote.openInterest = 5025;
    SetClock(9, 35, 40);
    FeedRealDataToAgents(stk, &quote, kPushNewTrade);
    // The push raised the period to 1, and with it the buffer stops matching a subscription that
    // asks for period 0.
    ASSERT_EQ(GetDataAgent(first)->period, 1u);
    const int second = SubscribeDataAgent(stk, 1, 0, 3, kSubscriberWindow);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(GetDataAgent(second)->period, 0u);
    EXPECT_EQ(GetDataAgent(second)->count, 4u);  // the file's ticks only
}

// Checks the choice of bar file for a requested period without any market or files, which is why
// it needs no fixture.
TEST(HistoryRequestFile, ChartPeriodsRestOnTheirBarFiles) {
    struct Case {
        uint8_t code;
        int n;
        int kind;
    };
    // For minutes the count decides: a multiple of 60 rests on the 60-minute file, another
    // multiple of 5 on the 5-minute file and the rest on the 1-minute file. So the same code
    // kPeriodNMin goes to three files, with 120, 10 and 7. Days, weeks and quarters all rest on
    // the day file.
    const Case cases[] = {
        {kPeriod1Min, 1, kBarMin1},    {kPeriod3Min, 3, kBarMin1},    {kPeriodNMin, 7, kBarMin1},
        {kPeriodNMin, 10, kBarMin5},   {kPeriodNMin, 120, kBarMin60}, {kPeriod5Min, 5, kBarMin5},
        {kPeriod15Min, 15, kBarMin5},  {kPeriod30Min, 30, kBarMin5},  {kPeriod60Min, 60, kBarMin60},
        {kPeriod120Min, 120, kBarMin60}, {kPeriod240Min, 240, kBarMin60}, {kPeriodDay, 1, kBarDay},
        {kPeriodWeek, 1, kBarDay},     {kPeriodQuarter, 1, kBarDay},  {kPeriodNDay, 3, kBarDay},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryRequestFileKind(c.code, c.n), c.kind) << int(c.code) << "/" << c.n;
}

}  // namespace
