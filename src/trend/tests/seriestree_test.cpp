// The intraday series and the multi-day holder over an installation written by the
// simulator's fixture writers: the markets, trend files, history trends and day bars of a
// small world with a day-only market, a market trading past midnight and one in zone 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "plat/test_files.h"
#include "public/configure.h"
#include "trend/multitrend.h"
#include "trend/tickdata.h"
#include "trend/trendhooks.h"
#include "zqfix/files.h"
#include "zqfix/price.h"
#include "zqfix/series.h"
#include "zqfix/world.h"

namespace {

// Session times are HHMM on the clock of the evening the trading day begins, so hours go past 24:
// 2100-2500 ends at 01:00 and 3300-3415 is 09:00 to 10:15 the next day. The axis counts in the
// tests follow from this text: 2300 trades 120 + 120 minutes and 3000 trades 150, and an axis has
// one position more than its minutes. Changing a session or a zone here changes those numbers.
constexpr const char* kTrendWorld = R"([World]
Name=trend  Seed=11  RefDay=2017-06-15  HistoryStart=2017-01-03  Revision=1
Version=50030002  BrokerID=8888  DemoUser=demo
[Holidays 2017]
Days=01-02,01-27..02-02,04-03,04-04,05-01,05-29,05-30,10-02..10-06
[Market 2000]
Short=SQ  Name=SHFE  Type=1  Zone=8  Capacity=64  Open=2100  Close=3900  Exchange=SHFE
[Category 2000 CU]
Type=100  Name=CU  Group=CU  Sessions=2100-2500,3300-3415,3430-3530,3730-3900
[Market 2300]
Short=ZJ  Name=CFFEX  Type=1  Zone=8  Capacity=64  Open=0930  Close=1515  Exchange=CFFEX
[Category 2300 GZQH]
Type=101  Name=GZQH  Group=GZQH  Sessions=0930-1130,1300-1500
[Market 3000]
Short=LM  Name=LME  Type=1  Zone=0  Capacity=64  Open=0900  Close=1130  Exchange=LME
[Category 3000 CA]
Type=100  Name=CA  Group=CA  Sessions=0900-1130
[Product cu]
Market=2000 Category=CU Months=consecutive:12 Ltd=shfe15 Multiplier=5 Tick=10 Scale=1 Decimals=0
Limit=3% Anchor=46000 QuoteCode=CU{YYMM} ExtName=cu{YYMM} Name=CU{YYMM}
[Product IF]
Market=2300 Category=GZQH Months=near2+quarter2 Ltd=fri3 Multiplier=300 Tick=0.2 Scale=10 Decimals=1
Limit=10% Anchor=3550 QuoteCode=0401{MM} ExtName=IF{YYMM} Name=IF{YYMM}
[Product ca]
Market=3000 Category=CA Months=consecutive:3 Ltd=shfe15 Multiplier=25 Tick=1 Scale=1 Decimals=0
Limit=5% Anchor=5800 QuoteCode=CA{YYMM} ExtName=ca{YYMM} Name=CA{YYMM}
[QuoteUser demo]
Password=demo Broker=-1 Protocols=1,2 Expiry=2099-12-31
)";

// A test gets its own installation tree, markets and clocks, but the markets, agents,
// configuration and hooks live in process-wide state. SetUp therefore clears that state before
// building, and TearDown clears it again for the tests that follow.
class TrendSeriesTree : public ::testing::Test {
protected:
    // The order matters: shared state is dropped first, the world's files are written into the
    // tree next, and only then is TDataIO made, which loads the markets from them. Zones and
    // clocks come last because they need the loaded markets.
    void SetUp() override {
        ClearDataAgents();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        SetMarketLoadSteps(MarketLoadSteps{});
        trendhooks::SetRemoveOverlays(nullptr);
        trendhooks::SetMainWindow(nullptr);
        zqfix::InstallOptions opt;
        opt.markets_only = true;
        opt.series = true;
        opt.series_options.contracts_per_market = 1;
        opt.series_options.elapsed = 30;
        opt.series_options.history_days = 5;
        opt.series_options.day_history_days = 5;
        opt.series_options.minute_days = 1;
        zqfix::install(world, tree.root(), opt);
        io = std::make_unique<TDataIO>(nullptr);  // the markets live as long as it does
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        // The loops below pair market i with world.markets[i]; a different count would read past
        // one of the two.
        ASSERT_EQ(GetMarketCount(), world.markets.size());
        // The terminal keeps every market at zone 8 until told otherwise; this world says.
        for (unsigned i = 0; i < GetMarketCount(); ++i) SetMarketTimeZone(i, world.markets[i].zone);
        // Each market's clock an hour and a half into the day its trend file was started on.
        for (unsigned i = 0; i < GetMarketCount(); ++i) {
            TMarketData& m = *g_Markets[i];
            const std::string tr4 = tree.readFile("data/" + std::string(m.ShortName()) + "/trend/" + m.GetIds(0)->code + ".tr4");
            ASSERT_GE(tr4.size(), sizeof(TrendFileHeader)) << m.ShortName();
            TrendFileHeader head;
            std::memcpy(&head, tr4.data(), sizeof head);
            CDateTime now = head.started;
            now.hour += 1;
            now.minute += 30;
            // Minutes carry into the hour but hours do not carry into the date: 09:30 becomes
            // 11:00 and 21:00 becomes 22:30, while a start from 22:30 on would give hour 24.
            if (now.minute >= 60) now.minute -= 60, now.hour += 1;
            m.status = 2;
            SetServerTime(m, now);
            UpdateTradingDate(m);
        }
    }
    // The zones go back to 8 first, while GetMarketCount still covers the markets, and the TDataIO
    // goes before DestroyAllMarkets.
    void TearDown() override {
        for (unsigned i = 0; i < GetMarketCount(); ++i) SetMarketTimeZone(i, 8);
        trendhooks::SetRemoveOverlays(nullptr);
        trendhooks::SetMainWindow(nullptr);
        ClearDataAgents();
        io.reset();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    // The id must be one of the three in kTrendWorld, as the pointer found is dereferenced
    // unchecked.
    TMarketData& Market(uint16_t id) { return *FindMarketById(id); }
    STKPTR First(uint16_t id) { return STKPTR(Market(id).marketIndex, 0, 0); }

    // Today's trend of the market's first contract as its file holds it.
    std::vector<TREND_REC> Trend(uint16_t id) {
        // 1441 records hold a day of 1440 minutes and its closing position. count goes in as the
        // room and afterwards sizes the result; a negative one gives an empty vector, which the
        // tests catch by asking for more than one record.
        std::vector<TREND_REC> r(1441);
        int count = static_cast<int>(r.size());
        TrendFileHeader h;
        EXPECT_TRUE(ReadTrend(Market(id), r.data(), 0, count, &h));
        r.resize(static_cast<size_t>(std::max(count, 0)));
        return r;
    }

    static VIEW_ATTR_15 View(const STKPTR& stk) {
        VIEW_ATTR_15 v;
        // Every field but the contract is left at zero; the cast to void* keeps compilers from
        // warning about clearing a class type.
        std::memset(static_cast<void*>(&v), 0, sizeof v);
        v.contract = StkRaw::From(stk);
        return v;
    }

    static std::pair<int, int> At(const _TickData& d, int i) { return {d.m_axis[i].hour, static_cast<int>(d.m_axis[i].minute)}; }
    // Strictly rising, so a minute shown twice fails as much as one out of order.
    static bool Ordered(const _TickData& d) {
        for (int i = 1; i < d.m_axisCount; ++i) {
            const AxisMinute &a = d.m_axis[i - 1], &b = d.m_axis[i];
            if (!(a.hour < b.hour || (a.hour == b.hour && a.minute < b.minute))) return false;
        }
        return true;
    }

    zqfix::World world = zqfix::World::parse(kTrendWorld);
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::unique_ptr<TDataIO> io;
};

// Builds the axis twice on one object, first with the main contract alone and then with the
// overlay loaded, to show that the second build moves the main day instead of adding to the old
// axis.
TEST_F(TrendSeriesTree, DayContractUnderANightOverlayBeginsTheEveningBefore) {
    const std::vector<TREND_REC> main = Trend(2300), overlay = Trend(2000);
    ASSERT_GT(main.size(), 1u);
    ASSERT_GT(overlay.size(), 1u);
    _TickData d;
    const STKPTR stk = First(2300);
    VIEW_ATTR_15 v = View(stk);
    ASSERT_TRUE(d.LoadMinutes(main.data(), static_cast<int>(main.size()), &v));
    ASSERT_TRUE(d.BuildMinuteAxis(stk));
    ASSERT_EQ(d.m_axisCount, 241);  // 09:30-11:30 and 13:00-15:00
    EXPECT_EQ(At(d, 0), std::make_pair(9, 30));
    // 11:30 stands at index 120 and closes the morning; 13:00 falls on the same position, so the
    // next one is 13:01.
    EXPECT_EQ(At(d, 121), std::make_pair(13, 1));
    EXPECT_EQ(d.m_axisShift, 0);

    ASSERT_TRUE(d.LoadOverlayMinutes(overlay.data(), static_cast<int>(overlay.size()), First(2000), 0));
    ASSERT_TRUE(d.BuildMinuteAxis(stk));
    // The shift of -1 puts the main contract's hours 24 higher, 9 on 33 and 13 on 37, since the
    // overlay's evening belongs to the calendar day before.
    EXPECT_EQ(d.m_axisShift, -1);
    EXPECT_EQ(At(d, 0), std::make_pair(21, 0));  // the overlay's evening first
    EXPECT_TRUE(Ordered(d));
    EXPECT_GE(_TickData::FindAxisIndex(d.m_axis, d.m_axisCount, 30, 33), 0);  // main 09:30 on hour 33
    EXPECT_GE(_TickData::FindAxisIndex(d.m_axis, d.m_axisCount, 1, 37), 0);   // main 13:01
    EXPECT_EQ(_TickData::FindAxisIndex(d.m_axis, d.m_axisCount, 30, 9), -1);  // nothing left on hour 9
    EXPECT_EQ(At(d, d.m_axisCount - 1), std::make_pair(39, 0));
}

TEST_F(TrendSeriesTree, OverlayMarketInZoneZeroIsRaisedByEightHours) {
    const std::vector<TREND_REC> main = Trend(2300), overlay = Trend(3000);
    ASSERT_GT(overlay.size(), 1u);
    _TickData d;
    const STKPTR stk = First(2300);
    VIEW_ATTR_15 v = View(stk);
    ASSERT_TRUE(d.LoadMinutes(main.data(), static_cast<int>(main.size()), &v));
    ASSERT_TRUE(d.LoadOverlayMinutes(overlay.data(), static_cast<int>(overlay.size()), First(3000), 0));
    ASSERT_TRUE(d.BuildMinuteAxis(stk));
    EXPECT_EQ(d.m_axisShift, 0);
    ASSERT_EQ(d.m_axisCount, 241 + 151);  // 09:00-11:30 there is 17:00-19:30 here
    // The main day ends at index 240 and the overlay starts at 241: the two ranges do not meet, so
    // no position is shared and the counts simply add up.
    EXPECT_EQ(At(d, 240), std::make_pair(15, 0));
    EXPECT_EQ(At(d, 241), std::make_pair(17, 0));
    EXPECT_EQ(At(d, d.m_axisCount - 1), std::make_pair(19, 30));
    EXPECT_TRUE(Ordered(d));
}

// A recalled day shown alone takes its reference from its own trend header and widens its
// price range to its day bar.
TEST_F(TrendSeriesTree, HistoryDayAloneTakesItsHeadersReferenceAndItsDayBar) {
    TMarketData& m = Market(2300);
    const STKPTR stk = First(2300);
    const IDS* ids = GetNameRecord(stk);
    ASSERT_NE(ids, nullptr);
    const int past = world.prev_trading_day(world.ref_day, 2300);
    CDateTime day{};
    day.SetDate(past / 10000, past / 100 % 100, past % 100);

    std::vector<HisTrendRecord> his(kMaxHisTrendRecords);
    int count = 0;
    int32_t hisRef = 0;
    TrendFileHeader header;
    ASSERT_EQ(LoadHisTrend(stk, day, his.data(), count, hisRef, 0, &header), 1);
    ASSERT_GT(count, 200);
    // The day's first hour only, so that the day bar reaches past the minutes shown.
    count = 61;
    std::vector<TREND_REC> minutes(static_cast<size_t>(count));
    int32_t highest = 0, lowest = 0;
    for (int i = 0; i < count; ++i) {
        // Cleared first because the history record supplies five fields; the rest of the minute,
        // such as server1, must read as zero.
        std::memset(&minutes[i], 0, sizeof minutes[i]);
        minutes[i].price = his[i].price;
        minutes[i].average = his[i].average;
        minutes[i].openInterest = his[i].openInterest;
        minutes[i].volume = his[i].volume;
        minutes[i].amount = his[i].amount;
        if (his[i].price > highest) highest = his[i].price;
        // 0 stands for no price yet in lowest, and a minute without a price is passed over, so an
        // empty minute cannot become the low.
        if (his[i].price > 0 && (lowest == 0 || his[i].price < lowest)) lowest = his[i].price;
    }
    // The day's reference from the price engine: its previous settlement (else close).
    const zqfix::Contract& zc = world.listing(2300, world.ref_day)[0];
    const zqfix::DayValues values = zqfix::PriceEngine::shared(world).day(zc, past);
    ASSERT_EQ(static_cast<int32_t>(header.prevClose), values.prev_close);
    ASSERT_EQ(static_cast<int32_t>(header.prevSettle), values.prev_settle);
    // The category decides between previous settlement and previous close, while hisRef takes the
    // settlement whenever there is one.
    const int32_t want = static_cast<int32_t>(IsSettlementPriceCategory(ids) ? header.prevSettle : header.prevClose);
    ASSERT_NE(want, GetRefPriceOf(stk));  // today's reference differs: the header is what counts
    ASSERT_EQ(hisRef, values.prev_settle ? values.prev_settle : values.prev_close);

    KLINE_REC pair[2]{};
    ASSERT_TRUE(ReadDayRecords(m.marketIndex, ids->code, PACKED_DATETIME::Make(past / 10000, past / 100 % 100, past % 100), pair));
    const KLINE_REC& bar = pair[1];
    ASSERT_GE(bar.high, highest);
    ASSERT_LE(bar.low, lowest);
    // Without this the range checks below could pass on the minutes alone and prove nothing about
    // the day bar.
    ASSERT_TRUE(bar.high > highest || bar.low < lowest);  // the bar reaches past the minutes

    VIEW_ATTR_15 v = View(stk);
    CMultiTrend one;
    ASSERT_TRUE(one.AddHistoryDay(minutes.data(), count, &v));
    // The date and the reference are filled in after the day is added and before Layout, which
    // needs the date to find the day's header and bar.
    one.m_days[0]->m_date = day;
    one.m_days[0]->m_histRefPrice = hisRef;
    one.SetChartRect({0, 0, 800, 400});
    ASSERT_TRUE(one.Layout(&v, 50, 40, 16, 36, 20));
    EXPECT_EQ(one.m_refPrice, want);
    EXPECT_GE(one.GetTopPrice(), bar.high);
    EXPECT_LE(one.GetBottomPrice(), bar.low);
    EXPECT_GT(one.GetTopPrice(), one.m_refPrice);
    EXPECT_LT(one.GetBottomPrice(), one.m_refPrice);

    // A date without a history trend or a day bar: the first minute is the reference and the
    // minutes alone give the range.
    CMultiTrend other;
    ASSERT_TRUE(other.AddHistoryDay(minutes.data(), count, &v));
    other.m_days[0]->m_date.SetDate(2017, 1, 1);  // a holiday
    other.m_days[0]->m_histRefPrice = minutes[0].price;
    other.SetChartRect({0, 0, 800, 400});
    ASSERT_TRUE(other.Layout(&v, 50, 40, 16, 36, 20));
    EXPECT_EQ(other.m_refPrice, minutes[0].price);
}

}  // namespace
