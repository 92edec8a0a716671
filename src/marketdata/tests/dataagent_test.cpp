/*
 * Drives the shared market data buffers through subscribing, notifying, rebuilding and
 * unsubscribing, and checks who is told and what the records hold. Two message-only windows act as
 * subscribers, and their window procedure logs the notices into g_notices. The second fixture adds
 * one futures market with a fixed clock and a temporary install tree. Its tests write bar or trend
 * files, subscribe so that the files are read, then change the trend or the real-time record and
 * rebuild. Bar buffers hang on the trend buffer of their contract, so a change often enters
 * through the base buffer and is checked in the dependent one.
 */
#include "marketdata/dataagent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "marketdata/datafiles.h"
#include "plat/plat_test.h"
#include "plat/test_files.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/testmarkets.h"
#include "win/winapi.h"

using namespace win;

namespace {

// The fields mirror what a window receives: the code comes in wParam and the buffer number in
// lParam.
struct Notice {
    HWND window;
    WPARAM code;
    LPARAM agent;
};
// Global because a window procedure is a plain function and has no access to the fixture.
std::vector<Notice> g_notices;

LRESULT CALLBACK RecordProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == UM_DATA_AGENT) {
        g_notices.push_back({h, w, l});
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

// The window class belongs to the process and registering the same name twice fails, hence the
// static flag. A message-only parent keeps the windows off the screen and out of broadcasts.
HWND MakeRecorder() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        std::memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "DataAgentRecorder";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "DataAgentRecorder", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
}

// Hands a buffer fresh records of the given size (the old ones are freed).
void* ReplaceRecords(CDataAgent* agent, size_t bytes) {
    // The old block is freed here while agent->records still points at it, so the caller must
    // store the result at once. The new block is not cleared: fill it and set count before the
    // buffer is read.
    if (agent->records) GuardedFree(agent->records);
    return GuardedAllocBytes(bytes);
}

class DataAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty table, then drops any notices logged so far, so that a test counts
        // only its own.
        ClearDataAgents();
        g_notices.clear();
        a = MakeRecorder();
        b = MakeRecorder();
    }
    void TearDown() override {
        // Buffers go before the windows, so no subscriber list is left holding the handle of a
        // destroyed window.
        ClearDataAgents();
        DestroyWindow(a);
        DestroyWindow(b);
    }
    static uint32_t V(HWND h) { return HandleValue(h); }

    HWND a = nullptr, b = nullptr;
    // Market 2, category 0, contract 5. This fixture installs no market; the tests that use it
    // need only the key.
    const STKPTR cu{2, 0, 5};
};

TEST_F(DataAgentTest, SharesOneBufferPerKeyAndFreesItWithTheLastSubscriber) {
    const int t1 = SubscribeDataAgent(cu, 3, 0, V(a), kSubscriberWindow);
    // Market, contract, kind and period find the same buffer again, so the second window joins the
    // first one's.
    const int t2 = SubscribeDataAgent(STKPTR(2, 7, 5), 3, 0, V(b), kSubscriberWindow);  // category ignored
    ASSERT_GE(t1, 0);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(GetDataAgent(t1)->windowCount, 2u);
    EXPECT_EQ(GetDataAgent(t1)->recordSize, 56);

    // A K-line buffer depends on the trend buffer of its contract.
    const int k = SubscribeDataAgent(cu, 6, 15, V(a), kSubscriberWindow);
    ASSERT_NE(k, t1);
    // Subscribing to bars finds the existing trend buffer and links both ways: the bar buffer
    // stores its base, and the trend lists the dependent. The trend's window count does not rise,
    // which is why the two kinds of holder are checked separately.
    EXPECT_EQ(GetDataAgent(k)->baseAgent, t1);
    EXPECT_EQ(GetDataAgent(t1)->dependentCount, 1u);
    EXPECT_EQ(GetDataAgent(t1)->dependents[0], static_cast<uint32_t>(k));
    EXPECT_GT(GetDataAgent(k)->requestId, GetDataAgent(t1)->requestId);
    // Another period is another key. This buffer also hangs on t1, which then has two dependents.
    EXPECT_NE(SubscribeDataAgent(cu, 6, 30, V(a), kSubscriberWindow), k);

    UnsubscribeDataAgent(t1, V(a), kSubscriberWindow);
    UnsubscribeDataAgent(t1, V(a), kSubscriberWindow);  // not in the list any more: no change
    EXPECT_EQ(GetDataAgent(t1)->windowCount, 1u);
    UnsubscribeDataAgent(t1, V(b), kSubscriberWindow);
    // Its window list is empty now, but a buffer lives until both its windows and its dependents
    // are gone.
    EXPECT_TRUE(GetDataAgent(t1)->IsLive());  // still held by the K-line buffers

    UnsubscribeDataAgent(k, V(a), kSubscriberWindow);
    EXPECT_FALSE(GetDataAgent(k)->IsLive());
    // Freeing a dependent clears its own link and takes it off the base's list, here from two
    // entries down to one.
    EXPECT_EQ(GetDataAgent(k)->baseAgent, -1);
    EXPECT_EQ(GetDataAgent(t1)->dependentCount, 1u);  // the 30-minute buffer remains

    // The freed slot is the first one reused.
    EXPECT_EQ(SubscribeDataAgent(STKPTR(1, 0, 1), 1, 0, V(b), kSubscriberWindow), k);
}

TEST_F(DataAgentTest, AFullWindowListOpensASecondBufferOfTheSameKey) {
    int first = -1;
    for (int i = 0; i < kAgentMaxWindows; ++i) {
        // The same window is added again and again, and each subscription takes a place of its
        // own, so one handle is enough to fill the list.
        const int n = SubscribeDataAgent(cu, 1, 0, V(a), kSubscriberWindow);
        if (i == 0) first = n;
        ASSERT_EQ(n, first);
    }
    // The key matches the first buffer, but that one has no room, so a new buffer is opened
    // instead of refusing the window.
    const int second = SubscribeDataAgent(cu, 1, 0, V(b), kSubscriberWindow);
    EXPECT_NE(second, first);
    EXPECT_EQ(GetDataAgent(second)->windowCount, 1u);
}

TEST_F(DataAgentTest, NoticesReachWindowsAndDependentWindowsInOrder) {
    const int t = SubscribeDataAgent(cu, 3, 0, V(a), kSubscriberWindow);
    const int k = SubscribeDataAgent(cu, 6, 15, V(b), kSubscriberWindow);
    // With the last argument set, the trend's own window is told first and then the window of the
    // dependent bars, which gets the number of its own buffer and not that of the trend.
    CDataAgent::Notify(t, 0, true);
    // Without the flag, the code reaches only the windows of the named buffer.
    CDataAgent::Notify(t, 100, false);
    CDataAgent::Notify(k, 42, false);
    // No message loop runs in between, so the notices must have been delivered before Notify
    // returned.
    ASSERT_EQ(g_notices.size(), 4u);
    const Notice expected[] = {{a, 0, t}, {b, 0, k}, {a, 100, t}, {b, 42, k}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_notices[i].window, expected[i].window) << i;
        EXPECT_EQ(g_notices[i].code, expected[i].code) << i;
        EXPECT_EQ(g_notices[i].agent, expected[i].agent) << i;
    }
    g_notices.clear();
    CDataAgent::Notify(999, 0, true);  // out of range: nothing
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(DataAgentTest, GetDataExposesTheLastFiftyTickDetailsAndCopyLastWholeRecords) {
    const int d = SubscribeDataAgent(cu, 2, 0, V(a), kSubscriberWindow);
    CDataAgent* agent = GetDataAgent(d);
    // Tick details take 21 bytes a record. Every byte of a record is set to its index, so any byte
    // read back tells which record it came from.
    agent->records = ReplaceRecords(agent, 80 * 21);
    for (int i = 0; i < 80; ++i) std::memset(static_cast<char*>(agent->records) + i * 21, i, 21);
    agent->count = 80;

    void* records = nullptr;
    int count = 0;
    CDataAgent::GetData(d, records, count);
    // 80 records are stored and 50 are shown, so the view begins at record 80 - 50 = 30.
    EXPECT_EQ(count, 50);
    EXPECT_EQ(static_cast<unsigned char*>(records)[0], 30);

    unsigned char out[21 * 3];
    // Three records from the end are 77, 78 and 79 in their stored order; the last byte of the
    // output, offset 62, belongs to record 79.
    EXPECT_EQ(CDataAgent::CopyLast(d, out, 3), 3);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[21 * 2 + 20], 79);
    EXPECT_EQ(CDataAgent::CopyLast(d, nullptr, 3), 0);
    EXPECT_EQ(CDataAgent::CopyLast(-1, out, 3), 0);

    // An unknown number must overwrite both outputs, which still hold the results of the earlier
    // call.
    CDataAgent::GetData(12345, records, count);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CDataAgent::GetAvgPrice(d, 1), 0);  // no volume
}

// One futures market (type 1) trading 09:00-10:00 with contract 0, five minutes into the day.
class BarBufferTest : public DataAgentTest {
protected:
    // The base fixture clears the buffers first, so none is left referring to the markets
    // destroyed next.
    void SetUp() override {
        DataAgentTest::SetUp();
        DestroyAllMarkets();
        MARKETINFO info = testmarkets::Info(2300, 1, "SQS", 4, {testmarkets::Category(0, "", {{540, 600}})});
        info.closeMinute = 600;
        // These minutes must agree with the clock set below: the session opens at minute 540
        // (09:00), and 09:05 is five minutes into its sixty.
        info.categories[0].totalMinutes = 60;
        info.categories[0].elapsedMinutes = 5;
        testmarkets::Install({info});
        TMarketData* m = g_Markets[0];
        // Status 0 lets today's part be built; the history tests set 1 to keep it out.
        m->status = 0;
        m->clock.Clear();
        m->clock.Set(2026, 12, 16, 9, 5, 0);
        m->tradingDate.Clear();
        m->tradingDate.SetDate(2026, 12, 16);
        IDS& ids = m->contracts[0];
        std::memset(&ids, 0, sizeof(ids));
        // Seven bytes: the six characters and the terminator.
        std::memcpy(ids.code, "cu2701", 7);
        ids.priceScale = 1;
        ids.unitsPerHand = 1;
        // Stored volumes are divided by this in the bars, so a running volume of 400 shows as 40.
        ids.volumeDivisor = 10;
        m->contractCount = 1;
    }
    void TearDown() override {
        // Buffers are cleared by the base before the markets they read from are freed.
        DataAgentTest::TearDown();
        DestroyAllMarkets();
    }
    // Fills the base trend buffer of a K-line buffer with minute records.
    static void FillTrend(int kline, std::initializer_list<int32_t> prices) {
        // Works on the base buffer, so the bar buffer must be subscribed first. It sends no
        // notice: the caller still has to call Notify or BuildBars. The price list must not be
        // empty.
        CDataAgent* trend = GetDataAgent(GetDataAgent(kline)->baseAgent);
        const size_t n = prices.size();
        trend->records = ReplaceRecords(trend, n * sizeof(TrendRecord));
        TrendRecord* r = static_cast<TrendRecord*>(trend->records);
        std::memset(static_cast<void*>(r), 0, n * sizeof(TrendRecord));
        int i = 0;
        for (int32_t p : prices) {
            r[i].price = p;
            // Volumes are running totals of the day (100, 200, 300, 400), not amounts per minute,
            // so the last record holds the day's volume.
            r[i].volume = 100.0 * (i + 1);
            r[i].openInterest = 5000;
            ++i;
        }
        r[0].open = *prices.begin();
        trend->count = static_cast<uint32_t>(n);
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    const STKPTR first{0, 0, 0};
};

TEST_F(BarBufferTest, TrendChangesRebuildTodaysBarsOfDependentBuffers) {
    // No window subscribes to the trend itself; the buffer comes into being only as the base of
    // these 3-minute bars.
    const int k = SubscribeDataAgent(first, 6, 3, V(b), kSubscriberWindow);
    ASSERT_GE(k, 0);
    const int t = GetDataAgent(k)->baseAgent;
    ASSERT_GE(t, 0);
    EXPECT_EQ(GetDataAgent(k)->count, 0u);  // no bar file, no trend yet

    CDataAgent* trend = GetDataAgent(t);
    trend->records = ReplaceRecords(trend, 4 * sizeof(TrendRecord));
    TrendRecord* r = static_cast<TrendRecord*>(trend->records);
    std::memset(static_cast<void*>(r), 0, 4 * sizeof(TrendRecord));
    const int32_t prices[] = {100, 101, 104, 102};
    for (int i = 0; i < 4; ++i) {
        r[i].price = prices[i];
        r[i].volume = 100.0 * (i + 1);
        r[i].openInterest = 5000;
    }
    r[0].open = 100;
    trend->count = 4;

    g_notices.clear();
    // Passing the notice down also rebuilds the dependent bars before their window hears of it.
    // Only b is told, since the trend has no window of its own.
    CDataAgent::Notify(t, 0, true);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].window, b);
    EXPECT_EQ(g_notices[0].agent, k);

    // Six minute bars (elapsed + 1) in groups of three: 09:01-09:03 and 09:04-09:06.
    void* records = nullptr;
    int count = 0;
    CDataAgent::GetData(k, records, count);
    ASSERT_EQ(count, 2);
    const KLINE_REC* bars = static_cast<const KLINE_REC*>(records);
    // The unary plus yields a plain value, so the check macros do not bind a reference to a field
    // inside the record buffer.
    EXPECT_EQ(+bars[0].time, PACKED_DATETIME::Make(2026, 12, 16, 9, 3).Value());
    EXPECT_EQ(+bars[0].open, 100);
    EXPECT_EQ(+bars[0].high, 104);
    // Four records fall into the first bar, the opening one at 09:00 and those up to 09:03. Close
    // is therefore the fourth price, 102, and high is the third, 104.
    EXPECT_EQ(+bars[0].close, 102);
    EXPECT_DOUBLE_EQ(+bars[0].volume, 40);     // 400 in all, divisor 10
    EXPECT_EQ(+bars[0].openInterest, 500u);    // futures market: divided too
    EXPECT_EQ(+bars[1].time, PACKED_DATETIME::Make(2026, 12, 16, 9, 6).Value());
    // The trend has no records for these minutes yet, but the bar is still there with zero volume.
    EXPECT_DOUBLE_EQ(+bars[1].volume, 0);
}

TEST_F(BarBufferTest, DayBufferTakesTodayFromTheRealTimeRecord) {
    const int d = SubscribeDataAgent(first, 7, 1, V(a), kSubscriberWindow);
    const int t = GetDataAgent(d)->baseAgent;
    CDataAgent* trend = GetDataAgent(t);
    // A single blank trend record stands in for the day; the figures checked below come from the
    // real-time record.
    trend->records = ReplaceRecords(trend, sizeof(TrendRecord));
    std::memset(trend->records, 0, sizeof(TrendRecord));
    trend->count = 1;
    REALDATA* real = g_Markets[0]->GetReal(0);
    ASSERT_NE(real, nullptr);
    real->lastPrice = 210;
    real->highPrice = 215;
    real->volume = 1230;
    real->openInterest = 4000;
    // The false flag rebuilds today's part alone and keeps what was read from the file when
    // subscribing.
    ASSERT_TRUE(CDataAgent::BuildBars(d, false));
    void* records = nullptr;
    int count = 0;
    CDataAgent::GetData(d, records, count);
    ASSERT_EQ(count, 1);
    const KLINE_REC bar = static_cast<const KLINE_REC*>(records)[0];
    // A day bar carries the trading date without a time of day.
    EXPECT_EQ(bar.time, PACKED_DATETIME::Make(2026, 12, 16).Value());
    EXPECT_EQ(bar.open, 210);  // no open yet: the last price
    EXPECT_EQ(bar.high, 215);
    EXPECT_EQ(bar.settlement, 210);
    // 1230 divided by the volume divisor of 10.
    EXPECT_DOUBLE_EQ(bar.volume, 123);

    // Kinds 5 and 11 hold no bars.
    const int none = SubscribeDataAgent(first, 11, 1, V(a), kSubscriberWindow);
    // Even a full rebuild reports false for such a kind and leaves the buffer empty.
    EXPECT_FALSE(CDataAgent::BuildBars(none, true));
    EXPECT_EQ(GetDataAgent(none)->count, 0u);
}

// A week buffer whose file ends on Tuesday: Wednesday's real-time record updates that week's
// bar, and each rebuild of today's part adds today's running volume to the stored one afresh.
TEST_F(BarBufferTest, TodayMergesIntoTheWeekOfTheLastFileBar) {
    MakeDirs("..\\data\\SQS\\day");
    std::string file;
    struct Day {
        int day;
        int32_t open, high, low, close;
        double volume;
    };
    // Monday and Tuesday of the week. They fold into one stored bar with open 100, high 125, low
    // 90 and volume (500 + 300) / 10 = 80.
    for (const Day& d : {Day{14, 100, 120, 90, 110, 500}, Day{15, 110, 125, 95, 115, 300}}) {
        KLINE_REC bar{};
        bar.time = PACKED_DATETIME::Make(2026, 12, d.day).Value();
        bar.open = d.open, bar.high = d.high, bar.low = d.low, bar.close = d.close;
        bar.volume = d.volume;
        bar.amount = 1000;
        bar.openInterest = 3000;
        // A bar file is a bare run of records with no header, unlike the trend file further down.
        file.append(reinterpret_cast<const char*>(&bar), sizeof bar);
    }
    const int fd = FileOpen("..\\data\\SQS\\day\\cu2701.da2", "wb");
    ASSERT_NE(fd, kNoFile);
    FileWrite(fd, file.data(), 1, file.size());
    FileClose(fd);
    REALDATA* real = g_Markets[0]->GetReal(0);
    real->lastPrice = 118;
    real->highPrice = 130;
    real->lowPrice = 93;
    real->volume = 1230;
    real->openInterest = 4000;
    real->amount = 50;

    // Subscribing reads the day file, so the file has to be complete and closed by this point.
    const int w = SubscribeDataAgent(first, 8, 1, V(a), kSubscriberWindow);
    CDataAgent* trend = GetDataAgent(GetDataAgent(w)->baseAgent);
    trend->records = ReplaceRecords(trend, sizeof(TrendRecord));
    std::memset(trend->records, 0, sizeof(TrendRecord));
    trend->count = 1;
    struct Step {
        double total;
        double volume;
    };
    // The second pass must give 80 + 150 = 230. Adding to the bar as merged the first time would
    // give 203 + 150 instead.
    for (const Step& step : {Step{1230, 80 + 123}, Step{1500, 80 + 150}}) {
        real->volume = step.total;
        ASSERT_TRUE(CDataAgent::BuildBars(w, false));
        void* records = nullptr;
        int count = 0;
        CDataAgent::GetData(w, records, count);
        ASSERT_EQ(count, 1);
        const KLINE_REC bar = static_cast<const KLINE_REC*>(records)[0];
        EXPECT_EQ(bar.time, PACKED_DATETIME::Make(2026, 12, 16).Value());
        EXPECT_EQ(bar.open, 100);
        EXPECT_EQ(bar.high, 130);
        // Monday's 90 stays, as today's low of 93 is higher. The high does move, from 125 to
        // today's 130.
        EXPECT_EQ(bar.low, 90);
        EXPECT_EQ(bar.close, 118);
        EXPECT_DOUBLE_EQ(bar.volume, step.volume);
        // Open interest is taken from the real-time record, 4000 / 10, and not summed with the
        // file's values.
        EXPECT_EQ(bar.openInterest, 400u);
        // The amounts do add up, without the divisor: 1000 + 1000 + 50.
        EXPECT_FLOAT_EQ(bar.amount, 2050.0f);
    }
}

// A minute file that already holds bars of today: today's part is not built from the trend.
TEST_F(BarBufferTest, AFileWithTodaysBarsKeepsTheTrendOut) {
    MakeDirs("..\\data\\SQS\\min5");
    KLINE_REC bar{};
    // Stamped on the trading date set in the fixture, which is what marks the file as already
    // covering today.
    bar.time = PACKED_DATETIME::Make(2026, 12, 16, 9, 5).Value();
    bar.open = bar.high = bar.low = bar.close = 77;
    bar.volume = 10;
    const int fd = FileOpen("..\\data\\SQS\\min5\\cu2701.mi2", "wb");
    ASSERT_NE(fd, kNoFile);
    FileWrite(fd, &bar, sizeof bar, 1);
    FileClose(fd);
    const int k = SubscribeDataAgent(first, 6, 15, V(a), kSubscriberWindow);
    FillTrend(k, {100, 101, 104, 102});
    // The trend has data at this point, yet the one bar from the file remains the whole content.
    ASSERT_TRUE(CDataAgent::BuildBars(k, false));
    EXPECT_EQ(GetDataAgent(k)->historyCount, 1);
    ASSERT_EQ(GetDataAgent(k)->count, 1u);
    EXPECT_EQ(+static_cast<const KLINE_REC*>(GetDataAgent(k)->records)[0].close, 77);

    // The same file a day older: today's bars follow it.
    bar.time = PACKED_DATETIME::Make(2026, 12, 15, 9, 5).Value();
    // Opened for update, so the single record is overwritten in place and the file keeps its
    // length.
    const int again = FileOpen("..\\data\\SQS\\min5\\cu2701.mi2", "r+b");
    ASSERT_NE(again, kNoFile);
    FileWrite(again, &bar, sizeof bar, 1);
    FileClose(again);
    // The true flag reads the file again; with false the buffer would keep the bar it had already
    // loaded.
    ASSERT_TRUE(CDataAgent::BuildBars(k, true));
    EXPECT_GT(GetDataAgent(k)->count, 1u);
}

TEST_F(BarBufferTest, HistoryFromTheFiveMinuteFileComesBeforeTodaysBars) {
    MakeDirs("..\\data\\SQS\\min5");
    std::string file;
    for (int i = 0; i < 6; ++i) {
        KLINE_REC bar{};
        // Stamps run from 09:05 to 09:30 in steps of five minutes with prices 50 to 55, so three
        // of them make one 15-minute bar.
        bar.time = PACKED_DATETIME::Make(2026, 12, 15, 9, 5 + 5 * i).Value();
        bar.open = bar.high = bar.low = bar.close = 50 + i;
        bar.volume = 10;
        bar.openInterest = 3000;
        file.append(reinterpret_cast<const char*>(&bar), sizeof bar);
    }
    const int fd = FileOpen("..\\data\\SQS\\min5\\cu2701.mi2", "wb");
    ASSERT_NE(fd, kNoFile);
    FileWrite(fd, file.data(), 1, file.size());
    FileClose(fd);

    g_Markets[0]->status = 1;  // market not running: history only
    const int k = SubscribeDataAgent(first, 6, 15, V(a), kSubscriberWindow);
    CDataAgent* agent = GetDataAgent(k);
    ASSERT_EQ(agent->count, 2u);
    EXPECT_EQ(agent->historyCount, 2);
    const KLINE_REC* bars = static_cast<const KLINE_REC*>(agent->records);
    EXPECT_EQ(+bars[0].time, PACKED_DATETIME::Make(2026, 12, 15, 9, 15).Value());
    // The first group holds prices 50, 51 and 52 and a volume of 3 * 10 / 10 = 3, and is stamped
    // with its last minute, 09:15.
    EXPECT_EQ(+bars[0].open, 50);
    EXPECT_EQ(+bars[0].close, 52);
    EXPECT_DOUBLE_EQ(+bars[0].volume, 3);
    EXPECT_EQ(+bars[1].openInterest, 300u);
    // This is the volume of the last history bar, not of the whole history, which would be 6.
    EXPECT_DOUBLE_EQ(agent->historyVolume, 3);

    g_Markets[0]->status = 0;
    FillTrend(k, {100, 101, 104, 102});
    // With the market running again, the change in the trend adds today's bar behind the two
    // stored ones.
    CDataAgent::Notify(GetDataAgent(k)->baseAgent, 0, true);
    agent = GetDataAgent(k);
    ASSERT_EQ(agent->count, 3u);
    EXPECT_EQ(agent->historyCount, 2);
    // Fetched again because a rebuild may have put the records into another block.
    bars = static_cast<const KLINE_REC*>(agent->records);
    // An unfinished bar is stamped with the last minute built so far, elapsed 5 + 1, and not with
    // 09:15, the end of its group.
    EXPECT_EQ(+bars[2].time, PACKED_DATETIME::Make(2026, 12, 16, 9, 6).Value());
    EXPECT_DOUBLE_EQ(+bars[2].volume, 40);
}

TEST_F(BarBufferTest, HistoryArrivalRebuildsOnlyTheBuffersOfThatFile) {
    // With the market not running, today's part stays out and the counts below reflect the file
    // alone.
    g_Markets[0]->status = 1;
    const int k15 = SubscribeDataAgent(first, 6, 15, V(a), kSubscriberWindow);
    const int k1 = SubscribeDataAgent(first, 6, 1, V(b), kSubscriberWindow);
    const int trend = GetDataAgent(k15)->baseAgent;
    ASSERT_EQ(GetDataAgent(k15)->count, 0u);

    MakeDirs("..\\data\\SQS\\min5");
    KLINE_REC bar{};
    bar.time = PACKED_DATETIME::Make(2026, 12, 15, 9, 5).Value();
    bar.open = bar.high = bar.low = bar.close = 70;
    bar.volume = 20;
    const int fd = FileOpen("..\\data\\SQS\\min5\\cu2701.mi2", "wb");
    ASSERT_NE(fd, kNoFile);
    FileWrite(fd, &bar, 1, sizeof bar);
    FileClose(fd);

    struct Case { uint32_t basePeriod; int code; WPARAM sent; uint32_t bars15; };
    // A base period of 1 concerns only the 1-minute buffer, and 5 only the 15-minute one. Codes
    // 100 and 42 are passed on without touching the bars, while 255 rebuilds them from the file
    // and reaches the window as 0.
    const Case cases[] = {{1, 100, 100, 0}, {5, 42, 42, 0}, {5, 255, 0, 1}};
    for (const Case& c : cases) {
        g_notices.clear();
        NotifyAgentsHistory(first, 6, c.basePeriod, c.code, false);
        // One notice per case proves that the buffer of the other file was left alone.
        ASSERT_EQ(g_notices.size(), 1u) << c.basePeriod;
        const int expectedAgent = c.basePeriod == 1 ? k1 : k15;
        EXPECT_EQ(g_notices[0].agent, expectedAgent);
        EXPECT_EQ(g_notices[0].code, c.sent);
        EXPECT_EQ(GetDataAgent(k15)->count, c.bars15) << c.code;
    }

    // A reload rebuilds the bars and tells the trend's and the bars' windows.
    g_notices.clear();
    ReloadDataAgents(255, 255);
    EXPECT_EQ(GetDataAgent(k15)->count, 1u);
    size_t to15 = 0;
    for (const Notice& n : g_notices) {
        EXPECT_EQ(n.code, 100u);
        // Adds one for every notice that names the 15-minute buffer.
        to15 += n.agent == k15;
    }
    EXPECT_GE(to15, 1u);
    EXPECT_NE(trend, k15);
}

TEST_F(BarBufferTest, TrendFromTheFileFillsGapsAndFeedsTheBars) {
    MakeDirs("..\\data\\SQS\\trend");
    TrendFileHeader header;
    std::memset(&header, 0, sizeof(header));
    // The header carries the day the records belong to, here the market's current trading date.
    header.started.Set(2026, 12, 16, 9, 0, 0);
    header.prevClose = 99;
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    TrendRecord r[4];
    std::memset(static_cast<void*>(r), 0, sizeof r);
    // Record 1 is left blank as the gap, and records 2 and 3 have a price but no open, high or
    // low.
    r[0].price = 100, r[0].open = 100, r[0].high = 100, r[0].low = 100, r[0].volume = 10;
    r[2].price = 103, r[2].volume = 30, r[2].amount = 3000;
    r[3].price = 102, r[3].volume = 20, r[3].amount = 2000;  // sums going back: repaired
    file.append(reinterpret_cast<const char*>(r), sizeof r);
    const std::string path = ContractFilePath(*g_Markets[0], "cu2701", "trend", "tr4");
    const int fd = FileOpen(path.c_str(), "wb");
    ASSERT_NE(fd, kNoFile) << path;
    FileWrite(fd, file.data(), 1, file.size());
    FileClose(fd);

    const int t = SubscribeDataAgent(first, 3, 0, V(a), kSubscriberWindow);
    const CDataAgent* trend = GetDataAgent(t);
    ASSERT_EQ(trend->count, 4u);
    const TrendRecord* got = static_cast<const TrendRecord*>(trend->records);
    struct Want { int32_t price, open, high, low; double volume, amount; };
    // The gap repeats the price 100 and the running volume 10. Record 2 opens at that price, so
    // its range becomes 100 to 103. In the last record the falling sums are raised to 30 and 3000,
    // while its empty open, high and low stay zero.
    const Want want[] = {{100, 100, 100, 100, 10, 0}, {100, 100, 100, 100, 10, 0},
                         {103, 100, 103, 100, 30, 3000}, {102, 0, 0, 0, 30, 3000}};
    for (int i = 0; i < 4; ++i) {
        // Copied to a local first, so the checks read an ordinary object and not the shared
        // buffer.
        const TrendRecord g = got[i];
        EXPECT_EQ(g.price, want[i].price) << i;
        EXPECT_EQ(g.open, want[i].open) << i;
        EXPECT_EQ(g.high, want[i].high) << i;
        EXPECT_EQ(g.low, want[i].low) << i;
        EXPECT_DOUBLE_EQ(g.volume, want[i].volume) << i;
        EXPECT_DOUBLE_EQ(g.amount, want[i].amount) << i;
    }

    // A 1-minute buffer of the contract takes today's bars from that trend at once.
    const int k = SubscribeDataAgent(first, 6, 1, V(b), kSubscriberWindow);
    EXPECT_EQ(GetDataAgent(k)->baseAgent, t);
    // Six bars from four trend records: the count follows the market's elapsed minutes, 5 + 1, and
    // not the length of the trend.
    EXPECT_EQ(GetDataAgent(k)->count, 6u);  // elapsed minutes + 1
}

}  // namespace
