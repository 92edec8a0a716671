/*
 * Checks the minute chart from the bottom up: axis and range queries on one day, then the price
 * and volume panes, then several days sharing one chart, and the copy that turns running totals
 * into minute values. Records go through LoadMinutes, LoadOverlayMinutes or LoadHistoryDay into a
 * _TickData, which lays out its panes from a range and rectangles it is given; CMultiTrend works
 * these out over its days and hands them down. The pane tests write those fields by hand instead.
 * Markets, hooks, zones and the average override are global, so the fixtures set and restore them.
 */
#include "trend/tickdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "charts/trendcopy.h"
#include "trend/multitrend.h"
#include "marketdata/marketclock.h"
#include "public/utildata.h"
#include "trend/trendhooks.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Minutes since midnight at the start of the trading day, so a night session runs past 1440: 1500
// is 01:00 and 1980 is 09:00 the next day.
struct Sess {
    uint16_t start, end;
};

// Markets: 0 day-only (09:00-10:15, 10:30-11:30), 1 with a night session 21:00-01:00 and three
// day sessions, 2 day-only in zone 0, 3 in zone -4 trading 01:00-24:00.
class TickDataWorld : public ::testing::Test {
protected:
    // Install stores every market with its zone before Add puts a contract in it. The night market
    // trades 240 + 75 + 60 + 90 = 465 minutes and the day market 75 + 60 = 135; the axis lengths
    // in the tests are these plus one. g_MarketCount is set by hand because Install only fills the
    // tables.
    void SetUp() override {
        DestroyAllMarkets();
        Install(0, 2300, "DAY", 690, 8, {{540, 615}, {630, 690}});
        Install(1, 2301, "NGT", 2340, 8, {{1260, 1500}, {1980, 2055}, {2070, 2130}, {2250, 2340}});
        Install(2, 3000, "ZN0", 690, 0, {{540, 690}});
        Install(3, 3001, "ZM4", 1440 - 1, -4, {{60, 1439}});
        g_MarketCount = 4;
        day = Add(0, "ag01", 100, 2);
        night = Add(1, "rb01", 1, 0);
        zone0 = Add(2, "CL01", 100, 2);
        zoneM4 = Add(3, "ES01", 100, 2);
        trendhooks::SetRemoveOverlays(nullptr);
        trendhooks::SetMainWindow(nullptr);
    }
    // Zones 0 and -4 are put back to 8 so that they do not reach a later test, and the hooks are
    // cleared because they may still hold a test's function or window.
    void TearDown() override {
        trendhooks::SetRemoveOverlays(nullptr);
        trendhooks::SetMainWindow(nullptr);
        for (unsigned i = 0; i < 4; ++i) SetMarketTimeZone(i, 8);
        DestroyAllMarkets();
    }

    // The opening minute is the first session's start and the total is summed from the list, so
    // sessions must not be empty. The close is passed apart: it is 2340 for the night market,
    // 15:00 on the following day.
    static void Install(unsigned index, uint16_t id, const char* shortName, uint16_t close, int zone,
                        std::initializer_list<Sess> sessions) {
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = id;
        info.marketType = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "%s", shortName);
        info.capacity = 8;
        info.categoryCount = 1;
        info.openMinute = sessions.begin()->start;
        info.closeMinute = close;
        CATEGORYINFO& c = info.categories[0];
        int total = 0;
        for (const Sess& s : sessions) {
            c.sessionStart[c.sessionCount] = s.start;
            c.sessionEnd[c.sessionCount] = s.end;
            ++c.sessionCount;
            total += s.end - s.start;
        }
        c.totalMinutes = static_cast<uint16_t>(total);
        std::memcpy(info.suffix, "zq", 3);
        g_MarketInfos[index] = info;
        g_Markets[index] = new TMarketData(index, g_MarketInfos[index]);
        SetMarketTimeZone(index, zone);
    }

    static STKPTR Add(unsigned market, const char* code, uint32_t scale, uint8_t decimals) {
        TMarketData* m = g_Markets[market];
        IDS& ids = m->contracts[m->contractCount];
        std::memset(&ids, 0, sizeof ids);
        ids.decimals = decimals;
        std::snprintf(ids.code, sizeof ids.code, "%s", code);
        ids.priceScale = scale;
        ids.unitsPerHand = 10;
        ids.marketIndex = static_cast<uint8_t>(market);
        ids.contractIndex = m->contractCount;
        ++m->contractCount;
        return STKPTR(&ids);
    }

    static VIEW_ATTR_15 View(const STKPTR& stk) {
        VIEW_ATTR_15 v;
        std::memset(&v, 0, sizeof v);
        v.contract = StkRaw::From(stk);
        return v;
    }

    // Volume and amount are running totals, as today's data arrives: each minute adds 10 and 100.
    // The price rises by 1 a minute, so the extremes are the first and the last record, and the
    // price of minute i is price + i.
    static std::vector<TREND_REC> Minutes(int n, int32_t price = 1000) {
        std::vector<TREND_REC> r(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            std::memset(&r[i], 0, sizeof r[i]);
            r[i].price = price + i;
            r[i].volume = 10.0 * (i + 1);
            r[i].amount = 100.0 * (i + 1);
            r[i].openInterest = 500;
        }
        return r;
    }

    static std::pair<int, int> At(const _TickData& d, int i) { return {d.m_axis[i].hour, static_cast<int>(d.m_axis[i].minute)}; }

    // Equal neighbours fail too, so this also proves that merging an overlay left no minute twice.
    static bool Ordered(const _TickData& d) {
        for (int i = 1; i < d.m_axisCount; ++i) {
            const AxisMinute &a = d.m_axis[i - 1], &b = d.m_axis[i];
            if (!(a.hour < b.hour || (a.hour == b.hour && a.minute < b.minute))) return false;
        }
        return true;
    }

    STKPTR day, night, zone0, zoneM4;
};

// 135 minutes give 136 positions: 09:00, then the end of each minute. The break takes a single
// position, 10:15 at index 75, and 10:31 follows because 10:30 would be the same moment of
// trading.
TEST_F(TickDataWorld, DayAxisShowsTheEndOfTheBreakOnce) {
    _TickData d;
    ASSERT_TRUE(d.BuildMinuteAxis(day));
    ASSERT_EQ(d.m_axisCount, 136);
    EXPECT_EQ(d.m_axisShift, 0);
    EXPECT_EQ(At(d, 0), std::make_pair(9, 0));
    EXPECT_EQ(At(d, 1), std::make_pair(9, 1));
    EXPECT_EQ(At(d, 74), std::make_pair(10, 14));
    EXPECT_EQ(At(d, 75), std::make_pair(10, 15));
    EXPECT_EQ(At(d, 76), std::make_pair(10, 31));
    EXPECT_EQ(At(d, 135), std::make_pair(11, 30));
    EXPECT_TRUE(Ordered(d));
    // The conversion back works on the start of a minute: index 75 is the first minute of the
    // second session, 10:30 = 630, though the axis shows 10:15 there. The last minute starts at
    // 690 - 1 = 689.
    EXPECT_EQ(d.IndexToMinute(day, 75), 630);
    EXPECT_EQ(d.IndexToMinute(day, 5000), 689);  // capped at the last minute
    EXPECT_EQ(d.GetSessionMinutes(day), 135);
}

TEST_F(TickDataWorld, NightSessionRunsPastMidnightOnHours24AndUp) {
    _TickData d;
    ASSERT_TRUE(d.BuildMinuteAxis(night));
    ASSERT_EQ(d.m_axisCount, 466);
    EXPECT_EQ(d.m_axisShift, 0);  // the main market itself crosses midnight
    EXPECT_EQ(At(d, 0), std::make_pair(21, 0));
    // The hour keeps counting through midnight, 24:59 and then 25:00, so later times always
    // compare higher. The evening's 240 minutes end at index 240, and 09:01 of the next day
    // follows as 33:01.
    EXPECT_EQ(At(d, 239), std::make_pair(24, 59));
    EXPECT_EQ(At(d, 240), std::make_pair(25, 0));
    EXPECT_EQ(At(d, 241), std::make_pair(33, 1));
    EXPECT_EQ(At(d, 465), std::make_pair(39, 0));
    EXPECT_TRUE(Ordered(d));
}

TEST_F(TickDataWorld, NightOverlayMovesTheDayContractToTheNextDay) {
    _TickData d;
    VIEW_ATTR_15 v = View(day);
    auto mins = Minutes(20);
    ASSERT_TRUE(d.LoadMinutes(mins.data(), 20, &v));
    ASSERT_TRUE(d.LoadOverlayMinutes(mins.data(), 20, night, 0));
    // The axis is built for the main contract but covers both markets. Their trading day starts
    // with the overlay's evening, so the main 09:00 becomes 33:00 and the end is the overlay's
    // 39:00, later than the main 35:30.
    ASSERT_TRUE(d.BuildMinuteAxis(day));
    EXPECT_EQ(d.m_axisShift, -1);
    EXPECT_EQ(At(d, 0), std::make_pair(21, 0));  // the overlay's evening comes first
    EXPECT_TRUE(Ordered(d));
    EXPECT_GE(_TickData::FindAxisIndex(d.m_axis, d.m_axisCount, 0, 33), 0);    // main 09:00 on hour 33
    EXPECT_GE(_TickData::FindAxisIndex(d.m_axis, d.m_axisCount, 31, 34), 0);   // main 10:31
    EXPECT_EQ(_TickData::FindAxisIndex(d.m_axis, d.m_axisCount, 0, 9), -1);    // nothing left on hour 9
    EXPECT_EQ(At(d, d.m_axisCount - 1), std::make_pair(39, 0));
}

TEST_F(TickDataWorld, OverlayInZoneZeroIsRaisedByEightHours) {
    _TickData d;
    VIEW_ATTR_15 v = View(day);
    auto mins = Minutes(10);
    ASSERT_TRUE(d.LoadMinutes(mins.data(), 10, &v));
    ASSERT_TRUE(d.LoadOverlayMinutes(mins.data(), 10, zone0, 0));
    ASSERT_TRUE(d.BuildMinuteAxis(day));
    EXPECT_EQ(d.m_axisShift, 0);
    ASSERT_EQ(d.m_axisCount, 136 + 151);
    // Zone 8 less zone 0 is eight hours, so 09:00 becomes 17:00. It lies behind the main close of
    // 11:30, so the overlay's 151 positions follow the main 136 without a shared one.
    EXPECT_EQ(At(d, 136), std::make_pair(17, 0));
    EXPECT_EQ(At(d, d.m_axisCount - 1), std::make_pair(19, 30));
    EXPECT_TRUE(Ordered(d));
}

// The hook's calls are kept in globals, which outlive a test; the test using them resets both
// before installing CountRemove.
TRendForm* g_removedView = nullptr;
int g_removeCalls = 0;
void CountRemove(TRendForm* view) {
    g_removedView = view;
    ++g_removeCalls;
}

// Twelve hours between zone 8 and zone -4 put the overlay's 01:00 at 13:00. Its 1379 minutes need
// 1380 positions and the main day 136 more, which is beyond the 1441 an axis holds, so the build
// stops there and returns false.
TEST_F(TickDataWorld, AxisLongerThanOneDayFailsAndReportsOnce) {
    HWND main = CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    trendhooks::SetMainWindow(main);
    g_removeCalls = 0;
    g_removedView = nullptr;
    trendhooks::SetRemoveOverlays(CountRemove);

    _TickData d;
    // Not a form at all: the pointer is compared and never followed, so CountRemove must not use
    // what it points to.
    auto* fakeView = reinterpret_cast<TRendForm*>(&d);  // only passed through to the hook
    d.m_view = fakeView;
    VIEW_ATTR_15 v = View(day);
    auto mins = Minutes(10);
    ASSERT_TRUE(d.LoadMinutes(mins.data(), 10, &v));
    ASSERT_TRUE(d.LoadOverlayMinutes(mins.data(), 10, zoneM4, 0));  // 13:00..12:00 next day
    EXPECT_FALSE(d.BuildMinuteAxis(day));
    EXPECT_EQ(d.m_axisCount, 1441);
    EXPECT_EQ(g_removeCalls, 1);
    EXPECT_EQ(g_removedView, fakeView);

    MSG msg;
    int posted = 0;
    // Posted messages wait in this thread's queue until taken, so the loop runs after the build
    // and empties it; more than one notice would show here.
    while (PeekMessageA(&msg, main, 0, 0, PM_REMOVE))
        if (msg.message == UM_OVERLAY_AXIS_TOO_LONG && msg.wParam == 0 && msg.lParam == 0) ++posted;
    EXPECT_EQ(posted, 1);
    DestroyWindow(main);
}

TEST_F(TickDataWorld, AxisSearches) {
    const AxisMinute axis[] = {{0, 9}, {1, 9}, {30, 10}, {0, 21}};
    struct Case {
        uint32_t minute;
        int32_t hour;
        int index, insert;
    };
    const Case cases[] = {
        {0, 8, -1, 0}, {0, 9, 0, 0}, {1, 9, 1, 1}, {2, 9, -1, 2}, {30, 10, 2, 2},
        {59, 20, -1, 3}, {0, 21, 3, 3}, {1, 21, -1, 4},
    };
    for (const Case& c : cases) {
        // A time on the axis gives the same number from both searches. For a missing one
        // FindAxisIndex gives -1 and FindAxisInsertPos the count of earlier entries: 09:02 gives
        // 2, and 21:01 gives 4, the end.
        EXPECT_EQ(_TickData::FindAxisIndex(axis, 4, c.minute, c.hour), c.index) << c.hour << ":" << c.minute;
        EXPECT_EQ(_TickData::FindAxisInsertPos(axis, 4, c.minute, c.hour), c.insert) << c.hour << ":" << c.minute;
    }
    EXPECT_EQ(_TickData::FindAxisIndex(axis, 0, 0, 9), -1);
    EXPECT_EQ(_TickData::FindAxisInsertPos(nullptr, 0, 0, 9), 0);
}

TEST_F(TickDataWorld, LoadingKeepsTheBufferAndCutsLongDays) {
    _TickData d;
    VIEW_ATTR_15 v = View(day);
    // No source counts as a day without minutes, not as a failure, and the buffer is there even
    // then. It is kept across loads, so GetMinutes returns the same pointer again; 2000 records
    // are cut to the 1441 it holds.
    EXPECT_TRUE(d.LoadMinutes(nullptr, 5, &v));
    EXPECT_EQ(d.GetMinuteCount(), 0);
    ASSERT_NE(d.GetMinutes(), nullptr);
    TREND_REC* buffer = d.GetMinutes();
    auto many = Minutes(2000);
    EXPECT_TRUE(d.LoadMinutes(many.data(), 2000, &v));
    EXPECT_EQ(d.GetMinuteCount(), 1441);
    EXPECT_EQ(d.GetMinutes(), buffer);
    EXPECT_EQ(d.m_contract, day);
    EXPECT_DOUBLE_EQ(d.GetMinutes()[0].volume, 10.0);
    EXPECT_DOUBLE_EQ(d.GetMinutes()[7].volume, 10.0);  // per minute now

    EXPECT_FALSE(d.LoadOverlayMinutes(many.data(), 5, zone0, 7));  // no eighth slot
    EXPECT_FALSE(d.LoadOverlayMinutes(many.data(), 5, zone0, -1));
    EXPECT_EQ(d.m_overlayCount, 0);
    EXPECT_TRUE(d.LoadOverlayMinutes(many.data(), 5, zone0, 2));
    // The count is the highest used slot plus one, so slot 2 gives 3 though slots 0 and 1 are
    // empty; loops over overlays have to expect empty slots.
    EXPECT_EQ(d.m_overlayCount, 3);
    EXPECT_EQ(d.GetOverlayMinuteCount(2), 5);
    EXPECT_EQ(d.GetOverlayMinuteCount(3), 0);

    _TickData h;
    // Marked as history and dated before loading. This load also sets the price scale and builds
    // the axis, so no BuildMinuteAxis call is needed.
    h.m_isHistory = 1;
    h.m_date.SetDate(2026, 12, 1);
    EXPECT_TRUE(h.LoadHistoryDay(many.data(), 3, &v));
    EXPECT_EQ(h.GetMinuteCount(), 3);
    EXPECT_EQ(h.m_priceScale, 100u);
    EXPECT_EQ(h.m_axisCount, 136);
    EXPECT_DOUBLE_EQ(h.GetMinutes()[2].volume, 30.0);  // history records are copied as they are
}

// The server's per-minute ratio may put the reference price beyond any 32-bit price (or make
// it no number): such a value takes no part in the range, the others do.
TEST_F(TickDataWorld, AServerRatioBeyondAnyPriceTakesNoPartInTheRange) {
    _TickData d;
    VIEW_ATTR_15 v = View(day);
    std::vector<TREND_REC> mins = Minutes(4, 1000);  // 1000..1003
    // The ratio counts ten-thousandths of the reference: 5000 makes 2000000 x 1.5 = 3000000.
    // INT32_MAX would make it about 214749 times the reference, far beyond 32 bits, so minutes 1
    // and 2 add only their prices.
    mins[1].server1 = INT32_MAX;
    mins[2].server1 = INT32_MIN;
    mins[3].server1 = 5000;  // +50 %
    ASSERT_TRUE(d.LoadMinutes(mins.data(), 4, &v));
    d.m_priceScale = 100;
    EXPECT_EQ(d.GetHighPrice(2000000), 3000000);
    EXPECT_EQ(d.GetLowPrice(2000000), 1000);
    EXPECT_EQ(d.GetHighPrice(-2000000), 1003);
    EXPECT_EQ(d.GetLowPrice(-2000000), -3000000);
}

TEST_F(TickDataWorld, RangeQueries) {
    _TickData d;
    EXPECT_EQ(d.GetHighPrice(0), 0);
    EXPECT_EQ(d.GetLowPrice(500), 0);
    EXPECT_EQ(d.GetMaxMinuteVolume(), 0);
    EXPECT_EQ(d.GetMaxOpenInterest(), 0u);
    EXPECT_EQ(d.GetMinOpenInterest(), 0u);

    VIEW_ATTR_15 v = View(day);
    std::vector<TREND_REC> mins = Minutes(4, 1000);  // 1000..1003
    mins[1].openInterest = 0;
    mins[3].openInterest = 700;
    mins[2].volume = 100;  // per-minute 10, 70, -60 -> 0, ...
    ASSERT_TRUE(d.LoadMinutes(mins.data(), 4, &v));
    d.m_priceScale = 100;
    EXPECT_EQ(d.GetHighPrice(0), 1003);
    EXPECT_EQ(d.GetLowPrice(0), 1000);
    EXPECT_EQ(d.GetHighPrice(1200), 1200);  // the reference joins once there are two minutes
    EXPECT_EQ(d.GetLowPrice(900), 900);
    // The running totals 10, 20, 100, 40 become 10, 10, 80 and 0: a total that falls counts as a
    // minute without trade, not as a negative one.
    EXPECT_DOUBLE_EQ(d.GetMaxMinuteVolume(), 80.0);
    EXPECT_DOUBLE_EQ(d.GetMinutes()[3].volume, 0.0);
    EXPECT_EQ(d.GetMaxOpenInterest(), 700u);
    EXPECT_EQ(d.GetMinOpenInterest(), 0u);
    d.FillMissingOpenInterest();
    // Until the gap is filled the 0 of minute 1 counts as the lowest open interest; afterwards it
    // reads 500 like its neighbours.
    EXPECT_EQ(d.GetMinutes()[1].openInterest, 500u);
    EXPECT_EQ(d.GetMinOpenInterest(), 500u);

    // An overlay's prices join in currency units; a slot without a price scale takes no part.
    std::vector<TREND_REC> ov = Minutes(2, 1500);  // 15.00 at scale 100
    ASSERT_TRUE(d.LoadOverlayMinutes(ov.data(), 2, zone0, 0));
    EXPECT_EQ(d.GetHighPrice(0), 1501);
    // The overlay's scale is looked up at the query and not kept from the load, so changing the
    // record drops the overlay at once. A main scale of 0 leaves no unit to convert to, and the
    // query gives 0.
    GetNameRecord(zone0)->priceScale = 0;
    EXPECT_EQ(d.GetHighPrice(0), 1003);
    d.m_priceScale = 0;
    EXPECT_EQ(d.GetHighPrice(0), 0);
}

TEST_F(TickDataWorld, PriceDisplayDivisor) {
    struct Case {
        uint32_t scale;
        uint8_t decimals;
        int32_t divisor;
    };
    // The divisor is the price scale over ten to the power of the decimals, at least 1: 10000 /
    // 100 = 100, while 10 / 1000 gives 1.
    const Case cases[] = {{1, 0, 1}, {100, 2, 1}, {100, 1, 10}, {1000, 0, 1000}, {10000, 2, 100}, {10, 3, 1}};
    for (const Case& c : cases) {
        IDS* ids = GetNameRecord(day);
        ids->priceScale = c.scale;
        ids->decimals = c.decimals;
        VIEW_ATTR_15 v = View(day);
        EXPECT_EQ(GetPriceDisplayDivisor(&v), c.divisor) << c.scale << "/" << int(c.decimals);
    }
    VIEW_ATTR_15 none = View(STKPTR(0, 0, 7));  // no such contract
    EXPECT_EQ(GetPriceDisplayDivisor(&none), 1);
    EXPECT_EQ(GetPriceDisplayDivisor(nullptr), 1);
}

TEST_F(TickDataWorld, VolumePaneRowsLabelsAndPoints) {
    _TickData d;
    VIEW_ATTR_15 v = View(day);
    std::vector<TREND_REC> mins = Minutes(3);
    const double running[] = {82, 164, 328};  // per minute 82, 82, 164
    const uint32_t oi[] = {800, 900, 1000};
    for (int i = 0; i < 3; ++i) mins[i].volume = running[i], mins[i].openInterest = oi[i];
    ASSERT_TRUE(d.LoadMinutes(mins.data(), 3, &v));
    d.SetInsets(50, 40, 16, 36, 20);
    d.m_priceRect = {0, 0, 800, 280};
    d.m_volumeRect = {0, 280, 800, 400};  // 84 pixels of rows
    d.m_maxVolume = 0;
    d.m_minOpenInterest = 800;
    d.m_maxOpenInterest = 1000;
    d.LayoutVolumePane(&v);
    // 280 + 16 above and 400 - 20 below leave 84 pixels, two steps of 42, so the rows lie at 296,
    // 338 and 380.
    ASSERT_EQ(d.GetVolumeRowCount(), 3);
    const GridRow* rows = d.GetVolumeRows();
    EXPECT_EQ(rows[0].y1, 296);
    EXPECT_EQ(rows[1].y1, 338);
    EXPECT_EQ(rows[2].y1, 380);
    EXPECT_FLOAT_EQ(rows[0].value, 2);  // no volume scale: row numbers
    EXPECT_FLOAT_EQ(rows[2].value, 0);
    EXPECT_FLOAT_EQ(rows[0].percent, 100);
    EXPECT_FLOAT_EQ(rows[1].percent, 50);
    EXPECT_EQ(rows[0].value2, 1000);  // open interest over the upper half
    EXPECT_EQ(rows[1].value2, 800);
    EXPECT_EQ(rows[2].value2, 0);
    EXPECT_EQ(rows[0].x1, 50);
    EXPECT_EQ(rows[0].x2, 760);
    EXPECT_EQ(rows[2].x1, 0);  // the last row spans the pane
    EXPECT_EQ(rows[2].x2, 800);
    EXPECT_EQ(rows[0].show, 1);
    EXPECT_EQ(d.GetLabelAnchors()[2].x, 52);
    EXPECT_EQ(d.GetLabelAnchors()[2].y, 284);

    // The minutes' shares of the scale are 0.5, 0.5 and 1. Volume points end a little below the
    // rows: the fullest minute at 298 under the row at 296, the half one at 339 under 338. Open
    // interest of 900 is halfway between 800 and 1000 and lies on the middle row.
    d.m_maxVolume = 164;  // f = 82 / 164 = 0.5
    v.property = 0x2000;
    d.LayoutVolumePane(&v);
    EXPECT_FLOAT_EQ(d.GetVolumeRows()[1].value, 82);
    EXPECT_EQ(d.GetVolumeRows()[1].value2, 900);  // the whole pane
    EXPECT_EQ(d.GetVolumeRows()[2].value2, 800);
    ASSERT_NE(d.GetVolumePoints(), nullptr);
    EXPECT_EQ(d.GetVolumePoints()[0].y, 339);
    EXPECT_EQ(d.GetVolumePoints()[2].y, 298);
    ASSERT_NE(d.GetOpenInterestPoints(), nullptr);
    EXPECT_EQ(d.GetOpenInterestPoints()[0].y, 380);
    EXPECT_EQ(d.GetOpenInterestPoints()[1].y, 338);
    EXPECT_EQ(d.GetOpenInterestPoints()[2].y, 297);

    int32_t top = 0, bottom = 0;
    d.GetVolumeLabelBand(top, bottom);
    EXPECT_EQ(top, 296);
    EXPECT_EQ(bottom, 380);
    d.m_splitShare = 0.95f;
    d.GetVolumeLabelBand(top, bottom);
    EXPECT_EQ(top, -1);
    EXPECT_EQ(bottom, -1);

    // 36 pixels less the 16 and 20 for labels leave 0 for rows.
    d.m_volumeRect = {0, 380, 800, 416};  // no room for a row
    d.LayoutVolumePane(&v);
    EXPECT_EQ(d.GetVolumeRowCount(), 0);
}

class TickPricePane : public TickDataWorld {
protected:
    // Puts the range, rectangles and day position into d as CMultiTrend would, so that a pane can
    // be laid out by itself. The price rows get height - 32 pixels, 240 at a height of 272. With
    // minutes left at 0 nothing is loaded into d.
    void Prepare(_TickData& d, int height, int32_t ref, int32_t top, int32_t bottom, int minutes = 0) {
        v = View(day);
        mins = Minutes(minutes > 0 ? minutes : 1, 3500);
        if (minutes > 0) ASSERT_TRUE(d.LoadMinutes(mins.data(), minutes, &v));
        d.SetInsets(50, 40, 16, 36, 20);
        d.SetChartRect({0, 0, 800, 400});
        d.m_priceRect = {0, 0, 800, height};
        d.m_volumeRect = {0, height, 800, 400};
        d.m_refPrice = ref, d.m_topPrice = top, d.m_bottomPrice = bottom;
        d.m_dayPosition = 1;
    }
    void TearDown() override {
        AveragePriceOverride = -1;
        TickDataWorld::TearDown();
    }
    VIEW_ATTR_15 v;
    std::vector<TREND_REC> mins;
};

TEST_F(TickPricePane, RowsOfA240PixelPlot) {
    _TickData d;
    Prepare(d, 272, 3500, 3510, 3490);
    ASSERT_TRUE(d.LayoutPricePane(&v, 0));
    ASSERT_EQ(d.GetPriceRowCount(), 9);
    const GridRow* r = d.GetPriceRows();
    // 240 pixels make eight steps of 2.5. The distance from the reference loses its fraction, so
    // rows lean towards 3500 from both sides: 7.5 gives 3507 above and 3493 below.
    const float values[] = {3510, 3507, 3505, 3502, 3500, 3498, 3495, 3493, 3490};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(r[k].y1, 32 + 30 * k) << k;
        EXPECT_FLOAT_EQ(r[k].value, values[k]) << k;
        EXPECT_EQ(r[k].kind, k < 4 ? 1 : (k == 4 ? 2 : 3)) << k;
        EXPECT_EQ(r[k].show, 1);
        EXPECT_EQ(r[k].x1, 50);
        EXPECT_EQ(r[k].x2, 760);
    }
    EXPECT_NEAR(r[0].percent, 10 * 100.0 / 3500, 1e-4);
    EXPECT_EQ(d.PriceToY(3510), 33);  // 1 pixel inside the top row
    EXPECT_EQ(d.PriceToY(3490), 270);  // 2 inside the bottom row
    EXPECT_EQ(d.m_volumeTop, 272);
}

// A day whose reference and range lie at the two ends of the 32-bit prices (a damaged or
// hostile day file): the rows are laid out without an overflow, from the top down to the bottom.
TEST_F(TickPricePane, ARangeAtBothEndsOfThePrices) {
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal. The span of the first case is 2^32 - 1, too wide for signed 32-bit arithmetic.
    const struct {
        int32_t ref, top, bottom;
    } cases[] = {{2147483000, 2147483647, -2147483647 - 1}, {-2147483600, 16500, -2147483647 - 1}, {16500, 2147483647, -2147483600}};
    for (const auto& c : cases) {
        _TickData d;
        Prepare(d, 272, c.ref, c.top, c.bottom);
        ASSERT_TRUE(d.LayoutPricePane(&v, 0)) << c.ref;
        const GridRow* r = d.GetPriceRows();
        for (int k = 1; k < d.GetPriceRowCount(); ++k) EXPECT_LE(r[k].value, r[k - 1].value) << c.ref << " " << k;
    }
}

TEST_F(TickPricePane, StepRowsHiddenLabelsAndLimits) {
    _TickData d;
    Prepare(d, 272, 3500, 3510, 3490);
    d.m_priceStep = 2;
    // The second argument is the number of steps on each side of the reference; 0 leaves the
    // choice to the height. 5 steps of 2 give 11 rows from 3510 to 3490.
    ASSERT_TRUE(d.LayoutPricePane(&v, 5));
    ASSERT_EQ(d.GetPriceRowCount(), 11);
    for (int k = 0; k < 11; ++k) EXPECT_FLOAT_EQ(d.GetPriceRows()[k].value, 3510 - 2 * k) << k;
    // 240 / 10 = 24 pixels apart: labels shown.
    EXPECT_EQ(d.GetPriceRows()[1].y1 - d.GetPriceRows()[0].y1, 24);
    EXPECT_EQ(d.GetPriceRows()[0].show, 1);

    _TickData tight;
    Prepare(tight, 272, 3500, 3510, 3490);
    ASSERT_TRUE(tight.LayoutPricePane(&v, 8));  // 15 pixels apart
    // 2 x 8 steps in 240 pixels are 15 apart, too close for a label on each row: the rows stay and
    // the show flag goes to 0.
    EXPECT_EQ(tight.GetPriceRows()[0].show, 0);

    _TickData tall;
    Prepare(tall, 1932, 3500, 3510, 3490);
    ASSERT_TRUE(tall.LayoutPricePane(&v, 0));  // 1,900 pixels would ask for 63 rows
    EXPECT_EQ(tall.GetPriceRowCount(), 61);

    // A reference below the display divisor: percent 0, no division by 0.
    GetNameRecord(day)->priceScale = 1000;
    GetNameRecord(day)->decimals = 1;  // divisor 100
    _TickData small;
    // 50 / 100 is 0 in whole display units, so the percentage has no base.
    Prepare(small, 272, 50, 90, 10);
    ASSERT_TRUE(small.LayoutPricePane(&v, 0));
    for (int k = 0; k < small.GetPriceRowCount(); ++k) EXPECT_EQ(small.GetPriceRows()[k].percent, 0.0f);

    // No name record: no layout.
    _TickData none;
    VIEW_ATTR_15 missing = View(STKPTR(0, 0, 7));
    EXPECT_FALSE(none.LayoutPricePane(&missing, 0));
}

TEST_F(TickPricePane, TimeLinesAndPricePoints) {
    _TickData d;
    Prepare(d, 272, 3500, 3600, 3400, 136);
    ASSERT_TRUE(d.LayoutPricePane(&v, 0));
    // 10:30 has no line because the axis goes from 10:15 straight to 10:31. In hhmm half hours
    // count as 50, so 950 is 09:30.
    ASSERT_EQ(d.GetTimeLineCount(), 5);  // 09:00 09:30 10:00 11:00 11:30
    const int hhmm[] = {900, 950, 1000, 1100, 1150};
    const int xs[] = {49, 207, 365, 602, 760};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(d.GetTimeLines()[j].hhmm, hhmm[j]) << j;
        EXPECT_EQ(d.GetTimeLines()[j].x1, xs[j]) << j;
    }
    EXPECT_EQ(d.GetTimeLines()[0].y1, 16);   // the only day: first line from the label line
    EXPECT_EQ(d.GetTimeLines()[4].y1, 16);   // and the last
    EXPECT_EQ(d.GetTimeLines()[2].y1, 32);
    EXPECT_EQ(d.GetTimeLabels()[0].x, 50 - 18 - 1);  // the first label moves with its line
    EXPECT_EQ(d.GetTimeLabels()[0].y, 382);

    const PlotPoint* p = d.GetPoints();
    EXPECT_EQ(p[0].x, 50);
    EXPECT_EQ(p[30].x, 50 + 30 * 710 / 135);
    EXPECT_EQ(p[135].x, 759);  // kept left of the percent column
    EXPECT_EQ(p[100].y, d.PriceToY(3600));
    EXPECT_FLOAT_EQ(p[100].value, 36.0f);
    EXPECT_EQ(p[76].hour, 10);
    EXPECT_EQ(p[76].minute, 31);
}

TEST_F(TickPricePane, AverageMethodsByHand) {
    // The mode as the main window's test tools leave it (AveragePriceOverride).
    struct Case {
        int override;
        double want;  // average after the third minute
    };
    // Minutes: prices 3500, 3501, 3502; per-minute volume 10 and amount 100 (running 10/100 a step);
    // 10 units a hand, scale 100.
    const double sumPV = 10.0 * (3500 * 10 + 3501 * 10 + 3502 * 10) / 100;
    const double sumP = 10.0 * (3500 + 3501 + 3502) / 100;
    // The four give 77, 100, 3501 and 3501. Modes 2 and 0 agree here because the minutes trade
    // equal volumes; of these two only mode 2 weighs by volume. Mode 1 uses the amounts, which
    // Minutes makes without regard to the price.
    const Case cases[] = {
        {-1, 77},                                   // 服务端优先
        {1, 100.0 * 300 / (10.0 * 30)},             // 采用金额
        {2, 100.0 * sumPV / (10.0 * 30)},           // 累计金额
        {0, 100.0 * sumP / (10.0 * 3)},             // 累计笔数
    };
    for (const Case& c : cases) {
        AveragePriceOverride = c.override;
        _TickData d;
        Prepare(d, 272, 3500, 3600, 3400, 3);
        for (int i = 0; i < 3; ++i) d.GetMinutes()[i].average = 77;
        ASSERT_TRUE(d.LayoutPricePane(&v, 0));
        ASSERT_NE(d.GetAvgPoints(), nullptr);
        EXPECT_NEAR(d.GetAvgPoints()[2].value, c.want, 1e-3) << c.override;
        EXPECT_EQ(d.GetAvgPoints()[2].x, d.GetPoints()[2].x);
    }
    // A contract multiplier of 0 takes the minute's price.
    AveragePriceOverride = 0;
    GetNameRecord(day)->unitsPerHand = 0;
    _TickData d;
    Prepare(d, 272, 3500, 3600, 3400, 3);
    ASSERT_TRUE(d.LayoutPricePane(&v, 0));
    EXPECT_FLOAT_EQ(d.GetAvgPoints()[2].value, 3502.0f);
    // Category 0xCD: neither line.
    g_Markets[0]->marketInfo.categories[0].typeCode = 0xCD;
    _TickData e;
    Prepare(e, 272, 3500, 3600, 3400, 3);
    ASSERT_TRUE(e.LayoutPricePane(&v, 0));
    EXPECT_EQ(e.GetAvgPoints(), nullptr);
    EXPECT_EQ(e.GetRefLinePoints(), nullptr);
}

TEST_F(TickPricePane, WholeLayoutSplitsTheDay) {
    _TickData d;
    Prepare(d, 0, 3500, 3510, 3490, 10);
    d.m_date.SetDate(2026, 12, 17);
    ASSERT_TRUE(d.Layout(&v, 0.7f, 0));
    EXPECT_STREQ(d.m_dateLabel, "12/17");
    // 32 + (400 - 52) x 0.7 = 275.6
    EXPECT_EQ(d.m_priceRect.bottom, 275);
    EXPECT_EQ(d.m_volumeRect.top, 275);
    EXPECT_EQ(d.m_volumeRect.bottom, 400);
    EXPECT_GT(d.GetPriceRowCount(), 0);
    EXPECT_GT(d.GetVolumeRowCount(), 0);
    EXPECT_EQ(d.GetLabelAnchors()[0].x, 2);

    // Share 0.95: no volume pane top.
    _TickData only;
    Prepare(only, 0, 3500, 3510, 3490, 10);
    ASSERT_TRUE(only.Layout(&v, 0.95f, 0));
    EXPECT_EQ(only.m_volumeTop, -10);

    // A volume pane too small for its labels: it takes 2L + B + 1 from the bottom.
    _TickData squeezed;
    Prepare(squeezed, 0, 3500, 3510, 3490, 10);
    squeezed.SetInsets(50, 40, 40, 36, 20);  // 80 + 300 x 0.9 = 350 leaves 50 < 61
    ASSERT_TRUE(squeezed.Layout(&v, 0.9f, 0));
    EXPECT_EQ(squeezed.m_volumeRect.top, 400 - (80 + 20 + 1));
    EXPECT_EQ(squeezed.m_priceRect.bottom, 299);
    EXPECT_EQ(squeezed.GetLabelAnchors()[2].x, 52);  // the pane is 101 high now

    // A day 20 pixels high: neither pane has room; no crash, anchors hidden.
    _TickData tiny;
    Prepare(tiny, 0, 3500, 3510, 3490, 10);
    tiny.SetChartRect({0, 0, 800, 20});
    ASSERT_TRUE(tiny.Layout(&v, 0.7f, 0));
    // -16 puts the label left of the chart, out of sight; the layout still succeeds.
    EXPECT_EQ(tiny.GetLabelAnchors()[0].x, -16);
    EXPECT_EQ(tiny.GetLabelAnchors()[2].x, -16);
}

TEST_F(TickPricePane, OverlayPointsShareThePriceAxis) {
    _TickData d;
    Prepare(d, 272, 3500, 3600, 3400, 10);
    std::vector<TREND_REC> ov = Minutes(5, 3550);  // 35.50 at scale 100
    ASSERT_TRUE(d.LoadOverlayMinutes(ov.data(), 5, zone0, 0));
    ASSERT_TRUE(d.LayoutPricePane(&v, 0));
    ASSERT_EQ(d.m_axisCount, 136 + 151);
    const PlotPoint* o = d.GetOverlayPoints(0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o[0].hour, 17);
    EXPECT_EQ(o[0].minute, 0);
    // 287 positions are 286 steps, and the overlay starts at the 137th position: 136 x 710 / 286 =
    // 337, so x is 387.
    EXPECT_EQ(o[0].x, 50 + 136 * 710 / 286);
    EXPECT_EQ(o[0].y, d.PriceToY(3550));
    EXPECT_FLOAT_EQ(o[0].value, 35.5f);
    // 35.50 is cut to 35 whole units and then multiplied by the scale of 100, while y and value
    // keep the 3550.
    EXPECT_EQ(o[0].rawPrice, 3500);  // whole currency units in the main scale
    EXPECT_EQ(d.GetPoints()[0].x, 50);
    EXPECT_EQ(d.GetOverlayPoints(1), nullptr);

    // An overlay without a price scale gets no points (nothing divides by 0).
    GetNameRecord(zone0)->priceScale = 0;
    _TickData e;
    Prepare(e, 272, 3500, 3600, 3400, 10);
    ASSERT_TRUE(e.LoadOverlayMinutes(ov.data(), 5, zone0, 0));
    ASSERT_TRUE(e.LayoutPricePane(&v, 0));
    EXPECT_EQ(e.GetOverlayPoints(0)[0].y, 0);
}

TEST_F(TickPricePane, CategoryWithoutSessions) {
    CATEGORYINFO& c = g_Markets[0]->marketInfo.categories[0];
    c.sessionCount = 0;
    c.totalMinutes = 0;
    _TickData d;
    Prepare(d, 272, 3500, 3600, 3400, 1);
    EXPECT_EQ(d.IndexToMinute(day, 0), 0);
    ASSERT_TRUE(d.LayoutPricePane(&v, 0));
    // No session leaves one position and so no steps between positions to divide the width by.
    EXPECT_EQ(d.m_axisCount, 1);
    EXPECT_EQ(d.GetPoints()[0].x, 50);  // a single position sits on the plot's left edge
    EXPECT_EQ(d.GetTimeLineCount(), 1);
}

class MultiTrendDays : public TickDataWorld {
protected:
    // Previous close and settlement are equal, so the reference is 3500 whichever the category
    // picks. The last price must not be 0, because today's minutes are then left out, as
    // FlatAndEmptyDaysStillGetAScale shows.
    void SetUp() override {
        TickDataWorld::SetUp();
        REALDATA* r = GetRealRecord(day);
        r->prevClose = r->prevSettlement = 3500;
        r->lastPrice = 3505;
        v = View(day);
    }
    static std::vector<TREND_REC> Prices(std::initializer_list<int32_t> prices) {
        std::vector<TREND_REC> r = Minutes(static_cast<int>(prices.size()));
        int i = 0;
        for (int32_t p : prices) r[i++].price = p;
        return r;
    }
    VIEW_ATTR_15 v;
};

TEST_F(MultiTrendDays, RangeOf3490To3510GivesFiveRowsTwoApart) {
    CMultiTrend m;
    auto mins = Prices({3500, 3490, 3510, 3500});
    m.SetTodayData(mins.data(), 4, &v);
    m.SetChartRect({0, 0, 800, 740});  // price plot 481: 5 to 7 rows each side
    ASSERT_TRUE(m.Layout(&v, 50, 40, 16, 36, 20));
    EXPECT_EQ(m.m_refPrice, 3500);
    // Both sides reach 10 from 3500, and 10 in five steps gives the whole step of 2.
    EXPECT_EQ(m.GetTopPrice(), 3510);
    EXPECT_EQ(m.GetBottomPrice(), 3490);
    const _TickData* d = m.m_days[0];
    ASSERT_EQ(d->GetPriceRowCount(), 11);
    for (int k = 0; k < 11; ++k) EXPECT_FLOAT_EQ(d->GetPriceRows()[k].value, 3510 - 2 * k) << k;
    EXPECT_EQ(m.m_dayRects[0].left, 1);
    EXPECT_EQ(d->m_leftInset, 50);
    for (int j = 0; j < d->m_timeLineCount; ++j) EXPECT_EQ(d->m_timeLines[j].draw, 1);
    // Volume scale: m2 = 2 x ((740 - 481 - 20 - 48) / 60) = 6; 10 a minute rounds up to 12.
    EXPECT_DOUBLE_EQ(m.m_maxVolume, 12.0);
    EXPECT_EQ(m.m_maxOpenInterest, 503u);  // constant 500: one step of m2 / 2 above
}

TEST_F(MultiTrendDays, FlatAndEmptyDaysStillGetAScale) {
    CMultiTrend flat;
    auto mins = Prices({3500, 3500, 3500});
    flat.SetTodayData(mins.data(), 3, &v);
    flat.SetChartRect({0, 0, 800, 400});
    ASSERT_TRUE(flat.Layout(&v, 50, 40, 16, 36, 20));
    EXPECT_GE(flat.GetTopPrice(), 3500 + 1);
    EXPECT_LE(flat.GetBottomPrice(), 3500 - 1);

    // With a last price of 0 the three minutes passed in are dropped, and the axis, rows and a
    // range still come out, so a day without trades draws as an empty grid.
    GetRealRecord(day)->lastPrice = 0;  // no trade yet
    CMultiTrend empty;
    empty.SetTodayData(mins.data(), 3, &v);
    empty.SetChartRect({0, 0, 800, 400});
    ASSERT_TRUE(empty.Layout(&v, 50, 40, 16, 36, 20));
    ASSERT_EQ(empty.m_days.size(), 1u);
    EXPECT_EQ(empty.m_days[0]->GetMinuteCount(), 0);
    EXPECT_GT(empty.m_days[0]->GetPriceRowCount(), 2);
    EXPECT_GT(empty.GetTopPrice(), empty.GetBottomPrice());
    EXPECT_EQ(empty.m_days[0]->m_axisCount, 136);

    CMultiTrend none;
    EXPECT_FLOAT_EQ(none.GetSplitShare(), 0.7f);
    EXPECT_EQ(none.GetVolumeTop(), 0);
    EXPECT_FLOAT_EQ(none.YToPrice(10), -1.0f);
    EXPECT_FALSE(none.Layout(&v, 50, 40, 16, 36, 20));
}

TEST_F(MultiTrendDays, TwoDaysShareTheWidthAndTheCursorCrossesThem) {
    CMultiTrend m;
    auto today = Prices({3500, 3501, 3502, 3503});
    auto past = Prices({3490, 3491, 3492});
    m.SetTodayData(today.data(), 4, &v);
    ASSERT_TRUE(m.AddHistoryDay(past.data(), 3, &v));
    // History goes in front of today although it was added later, so index 0 is the past day and
    // the last index is today.
    m.m_days[0]->m_histRefPrice = 3495;
    m.m_days[0]->m_date.SetDate(2026, 12, 16);
    m.SetChartRect({0, 0, 800, 400});
    ASSERT_TRUE(m.Layout(&v, 50, 40, 16, 36, 20));
    ASSERT_EQ(m.m_dayRects.size(), 2u);
    EXPECT_EQ(m.m_dayRects[0].left, 1);
    EXPECT_EQ(m.m_dayRects[0].right, 50 + 710 / 2);
    EXPECT_EQ(m.m_dayRects[1].left, 50 + 355 + 1);
    EXPECT_EQ(m.m_dayRects[1].right, 50 + 40 + 710);
    EXPECT_EQ(m.m_days[0]->m_rightInset, 0);
    EXPECT_EQ(m.m_days[1]->m_leftInset, 0);
    EXPECT_EQ(m.m_days[1]->m_dayPosition, 3);
    // With more than one day just the first and last time lines of a day are drawn, while a single
    // day draws them all.
    for (const _TickData* d : m.m_days)
        for (int j = 0; j < d->m_timeLineCount; ++j)
            EXPECT_EQ(d->m_timeLines[j].draw, (j == 0 || j == d->m_timeLineCount - 1) ? 1 : 0);

    int32_t x = 0;
    // The past day has three minutes, so stepping right from minute 2 enters minute 0 of the next
    // day and stepping left goes back to the last minute. At the end of the last day the cursor
    // stays; a day index outside the list gives null.
    m.m_cursorDay = 0, m.m_cursorMinute = 2;
    const PlotPoint* p = m.StepCursorRight(x);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.m_cursorDay, 1);
    EXPECT_EQ(m.m_cursorMinute, 0);
    EXPECT_EQ(x, m.m_days[1]->GetPoints()[0].x);
    p = m.StepCursorLeft(x);
    EXPECT_EQ(m.m_cursorDay, 0);
    EXPECT_EQ(m.m_cursorMinute, 2);
    m.m_cursorDay = 1, m.m_cursorMinute = 3;
    m.StepCursorRight(x);
    EXPECT_EQ(m.m_cursorDay, 1);  // the last minute of the last day stays
    EXPECT_EQ(m.m_cursorMinute, 3);
    m.HitTest(m.m_days[0]->GetPoints()[1].x);
    EXPECT_EQ(m.m_cursorDay, 0);
    EXPECT_EQ(m.m_cursorMinute, 1);
    bool history = false;
    ASSERT_NE(m.FindPointAtX(m.m_days[0]->GetPoints()[1].x, history), nullptr);
    EXPECT_TRUE(history);
    m.m_cursorDay = 5;
    EXPECT_EQ(m.StepCursorRight(x), nullptr);
}

TEST_F(MultiTrendDays, ThreeDaysShareTheWidthWithTheLabelColumnsOutside) {
    CMultiTrend m;
    auto today = Prices({3500, 3501, 3502, 3503});
    auto past = Prices({3490, 3491, 3492});
    m.SetTodayData(today.data(), 4, &v);
    ASSERT_TRUE(m.AddHistoryDay(past.data(), 3, &v));
    ASSERT_TRUE(m.AddHistoryDay(past.data(), 3, &v));
    for (int i = 0; i < 2; ++i) m.m_days[i]->m_histRefPrice = 3495;
    m.SetChartRect({0, 0, 800, 400});
    ASSERT_TRUE(m.Layout(&v, 50, 40, 16, 36, 20));
    ASSERT_EQ(m.m_dayRects.size(), 3u);
    // W = 710: thirds of 236 and 473 pixels.
    const int lefts[3] = {1, 50 + 236 + 1, 50 + 473 + 1}, rights[3] = {50 + 236, 50 + 473, 800};
    // Position 1 is a day alone, 2 the first of several, 4 one in the middle and 3 the last. The
    // 50 pixels on the left belong to the first day and the 40 on the right to the last; a day
    // between has no inset.
    const int positions[3] = {2, 4, 3};
    const int leftInsets[3] = {50, 0, 0}, rightInsets[3] = {0, 0, 40};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.m_dayRects[i].left, lefts[i]);
        EXPECT_EQ(m.m_dayRects[i].right, rights[i]);
        EXPECT_EQ(m.m_dayRects[i].top, 0);
        EXPECT_EQ(m.m_dayRects[i].bottom, 400);
        const _TickData* d = m.m_days[i];
        EXPECT_EQ(d->m_dayPosition, positions[i]);
        EXPECT_EQ(d->m_leftInset, leftInsets[i]);
        EXPECT_EQ(d->m_rightInset, rightInsets[i]);
        EXPECT_EQ(d->m_topPrice, m.GetTopPrice());
        EXPECT_EQ(d->m_bottomPrice, m.GetBottomPrice());
        ASSERT_GE(d->m_timeLineCount, 2);
        for (int j = 0; j < d->m_timeLineCount; ++j)
            EXPECT_EQ(d->m_timeLines[j].draw, (j == 0 || j == d->m_timeLineCount - 1) ? 1 : 0) << j;
    }
    // One range over the three days: the history days' 3490 is the bottom.
    EXPECT_LE(m.GetBottomPrice(), 3490);
    EXPECT_GE(m.GetTopPrice(), 3503);
}

TEST_F(MultiTrendDays, RealTimeExtremesOfALiveDay) {
    REALDATA* r = GetRealRecord(day);
    struct Case {
        std::vector<TREND_REC> minutes;
        int32_t low, high;     // the real-time day low and high
        bool overlay;
        int32_t bottom, top;   // the range before it is made symmetric round 3500
    };
    std::vector<Case> cases;
    // The day's extremes widen the minutes' range.
    cases.push_back({Prices({3500, 3501, 3502}), 3450, 3530, false, 3450, 3530});
    // A stray minute far below (or above) the day's extremes is overruled by them.
    cases.push_back({Prices({3500, 1000, 3502}), 3480, 3520, false, 3480, 3520});
    cases.push_back({Prices({3500, 9000, 3502}), 3480, 3520, false, 3480, 3520});
    // With an overlay (its lowest 10.00) the extremes only widen.
    cases.push_back({Prices({3500, 3501, 3502}), 3480, 3520, true, 1000, 3520});
    for (const Case& c : cases) {
        SCOPED_TRACE(cases.size());
        r->lowPrice = c.low;
        r->highPrice = c.high;
        CMultiTrend m;
        m.SetTodayData(c.minutes.data(), static_cast<int>(c.minutes.size()), &v);
        if (c.overlay) {
            GetRealRecord(zone0)->lastPrice = 1000;  // 10.00, like the main contract's scale
            auto other = Minutes(3);
            ASSERT_TRUE(m.SetOverlayData(other.data(), 3, zone0, 0));
        }
        m.SetChartRect({0, 0, 800, 400});
        ASSERT_TRUE(m.Layout(&v, 50, 40, 16, 36, 20));
        // Symmetric round the reference 3500: the wider side wins.
        const int32_t half = std::max(c.top - 3500, 3500 - c.bottom);
        // In the first case 3500 - 3450 = 50 beats 3530 - 3500 = 30, so the scale is 3450..3550.
        // In the last one the overlay's 1000 is 2500 below and the top goes to 6000.
        EXPECT_EQ(m.m_refPrice, 3500);
        EXPECT_EQ(m.GetTopPrice(), 3500 + half);
        EXPECT_EQ(m.GetBottomPrice(), 3500 - half);
    }
}

// Minutes at the two ends of the 32-bit prices (a damaged or hostile file): the scale is laid
// out without an overflow, its top not above the largest price.
TEST_F(MultiTrendDays, PricesAtBothEndsOfTheRange) {
    GetNameRecord(day)->priceScale = 1000;
    GetNameRecord(day)->decimals = 1;  // display divisor 100
    for (int32_t ref : {3500, 2147483000, -2147483000}) {
        SCOPED_TRACE(ref);
        REALDATA* r = GetRealRecord(day);
        r->prevClose = r->prevSettlement = ref;
        r->lastPrice = ref;
        r->lowPrice = 1;
        r->highPrice = 2147483647;
        CMultiTrend m;
        // The largest and nearly the smallest int sit in one day, so distances from the reference
        // can overflow if taken in 32 bits; rounding the top up to a whole unit of 100 would too.
        auto mins = Prices({ref, 2147483647, -2147483647, 2147483600});
        m.SetTodayData(mins.data(), 4, &v);
        m.SetChartRect({0, 0, 800, 740});
        ASSERT_TRUE(m.Layout(&v, 50, 40, 16, 36, 20));
        EXPECT_LE(m.GetBottomPrice(), m.GetTopPrice());
    }
}

// Volume 12, 12, 9 gives 0 for the repeat and 0 for the fall, while amounts, which rise
// throughout, are differenced by themselves: 200 - 130 = 70 in the very minute whose volume is 0.
TEST(TrendCopy, RunningTotalsBecomePerMinute) {
    TREND_REC in[4];
    std::memset(in, 0, sizeof in);
    const double vol[] = {5, 12, 12, 9};
    const double amt[] = {50, 120, 130, 200};
    for (int i = 0; i < 4; ++i) {
        in[i].price = 100 + i;
        in[i].volume = vol[i];
        in[i].amount = amt[i];
    }
    TREND_REC out[4];
    std::memset(out, 0xCC, sizeof out);
    EXPECT_EQ(CopyTrendRecordsAsIncrements(STKPTR(), in, 4, out), 4);
    const double wantVol[] = {5, 7, 0, 0};
    const double wantAmt[] = {50, 70, 10, 70};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].price, 100 + i);
        EXPECT_DOUBLE_EQ(out[i].volume, wantVol[i]) << i;
        EXPECT_DOUBLE_EQ(out[i].amount, wantAmt[i]) << i;
    }
    EXPECT_EQ(CopyTrendRecordsAsIncrements(STKPTR(), in, 0, out), 0);
    EXPECT_EQ(CopyTrendRecordsAsIncrements(STKPTR(), in, -3, out), 0);
    EXPECT_EQ(CopyTrendRecordsAsIncrements(STKPTR(), nullptr, 3, out), 0);
    // In place works too.
    EXPECT_EQ(CopyTrendRecordsAsIncrements(STKPTR(), in, 4, in), 4);
    // In place the minute before has already been overwritten with its increment, so the copy must
    // still take the difference to the old running total: 12 - 5 and 200 - 130.
    EXPECT_DOUBLE_EQ(in[1].volume, 7);
    EXPECT_DOUBLE_EQ(in[3].amount, 70);
}

}  // namespace
