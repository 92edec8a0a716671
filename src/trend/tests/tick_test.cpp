/*
 * Checks the tick chart's layout by exact pixels, prices and volumes on a market built by hand in
 * the global tables. A test makes records with Ticks, hands them to Chart, which loads them and
 * sets the rectangle, then changes the chart's fields where needed and calls Layout, whose rows,
 * points and window it reads back. The order is fixed: contracts and reference prices must be in
 * the tables before Layout, and zoom and split share are set on the chart before it. Markets and
 * configuration are process-wide, so the fixture clears them around the tests.
 */
#include "trend/tick.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "public/configure.h"

namespace {

// One futures market (09:00-11:30, 150 minutes) with ag01 (scale 100, 2 decimals: divisor 1)
// and cu01 (scale 1000, 1 decimal: divisor 100).
class TickChart : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.marketType = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "TCK");
        info.capacity = 8;
        info.categoryCount = 1;
        // Times are minutes since midnight, 540 for 09:00 and 690 for 11:30. totalMinutes has to
        // agree with the session, 690 - 540 = 150; the axis then has 151 positions.
        info.openMinute = 540;
        info.closeMinute = 690;
        CATEGORYINFO& c = info.categories[0];
        c.sessionStart[0] = 540;
        c.sessionEnd[0] = 690;
        c.sessionCount = 1;
        c.totalMinutes = 150;
        g_MarketInfos[0] = info;
        g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
        g_MarketCount = 1;
        ag = Add("ag01", 100, 2);
        cu = Add("cu01", 1000, 1);
    }
    // The zoom override lives in the configuration singleton and would set the zoom of charts in
    // later tests.
    void TearDown() override {
        ConfigureMgr::GetInstance()->ClearMemoryOverride(5, "Parameter", "TickZoomLevel");
        DestroyAllMarkets();
    }

    static STKPTR Add(const char* code, uint32_t scale, uint8_t decimals) {
        TMarketData* m = g_Markets[0];
        IDS& ids = m->contracts[m->contractCount];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "%s", code);
        ids.priceScale = scale;
        ids.decimals = decimals;
        ids.unitsPerHand = 10;
        ids.marketIndex = 0;
        ids.contractIndex = m->contractCount++;
        return STKPTR(&ids);
    }

    static VIEW_ATTR_15 View(const STKPTR& stk, uint32_t property = 0) {
        VIEW_ATTR_15 v;
        std::memset(static_cast<void*>(&v), 0, sizeof v);
        v.contract = StkRaw::From(stk);
        v.property = property;
        return v;
    }

    // n ticks with sides alternating 1, 2, 1 and so on. The price climbs by priceStep over a cycle
    // of seven, so 3500 with step 1 runs over 3500..3506 and step 0 gives one flat price.
    static std::vector<TICK_REC> Ticks(int n, int32_t price, double volume, uint32_t oi, int32_t priceStep = 0) {
        std::vector<TICK_REC> r(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            std::memset(&r[i], 0, sizeof r[i]);
            r[i].direction = static_cast<uint8_t>(1 + i % 2);
            r[i].price = price + priceStep * (i % 7);
            r[i].volume = volume;
            r[i].openInterest = oi;
        }
        return r;
    }

    // A chart of width 400 (no side insets: 100 ticks at 4 pixels) and height 300.
    static std::unique_ptr<_Tick> Chart(const STKPTR& stk, const std::vector<TICK_REC>& ticks, VIEW_ATTR_15& v,
                                        float share = 0.7f) {
        auto t = std::make_unique<_Tick>();
        t->m_zoom = 4.0f;
        t->m_splitShare = share;
        // Everything in v but the property is rebuilt, so a caller picks a pane option by setting
        // v.property before the call.
        v = View(stk, v.property);
        EXPECT_TRUE(t->LoadTicks(ticks.data(), static_cast<int>(ticks.size()), &v));
        // With the usual share of 0.7 the price pane ends at 32 + (300 - 32 - 16) x 0.7 = 208,
        // which leaves 92 pixels for the volume pane; the pixel checks below rest on these two.
        t->SetRectAndInsets({0, 0, 400, 300}, 0, 0, 16, 16);
        return t;
    }

    // Both reference fields get the same price, so it does not matter which of them the category
    // makes the chart use.
    void SetRef(const STKPTR& stk, int32_t prevClose) {
        REALDATA* real = GetRealRecord(stk);
        ASSERT_NE(real, nullptr);
        real->prevClose = prevClose;
        real->prevSettlement = prevClose;
    }

    STKPTR ag, cu;
};

TEST_F(TickChart, ZoomLevelsGivePixelsPerTick) {
    struct Case {
        const char* level;
        float zoom;
    };
    const Case cases[] = {{"0", 0.25f}, {"1", 0.5f}, {"5", 4.0f}, {"-3", 0.25f}, {"2", 1.0f}};
    for (const Case& c : cases) {
        // Set before the chart is made, as the constructor reads the level. -3 counts as 0, and
        // the steps are not a plain doubling: level 2 gives 1 pixel and level 5 gives 4.
        ConfigureMgr::GetInstance()->SetMemoryOverride(5, "Parameter", "TickZoomLevel", c.level);
        _Tick t;
        EXPECT_FLOAT_EQ(t.m_zoom, c.zoom) << c.level;
        EXPECT_EQ(t.m_first, -1);
        EXPECT_EQ(t.m_volumeTop, -1);
        EXPECT_EQ(t.m_followEnd, 1);
        EXPECT_FLOAT_EQ(t.m_splitShare, 0.7f);
    }
}

TEST_F(TickChart, FollowingShowsTheNewestNinetyPercent) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(100, 3500, 2, 500, 1);
    auto t = Chart(ag, ticks, v);
    ASSERT_TRUE(t->Layout(&v));
    EXPECT_EQ(t->m_visibleCapacity, 100);
    // 400 / 4 = 100 ticks fit and 90 of them are used while following, so the window is 100 - 90 =
    // 10 up to 100, the end exclusive.
    EXPECT_EQ(t->m_first, 10);
    EXPECT_EQ(t->m_end, 100);
    EXPECT_EQ(t->GetVisibleCount(), 90);
    EXPECT_EQ(t->m_followEnd, 1);
    EXPECT_EQ(t->GetPoints()[0].x, 1);
    EXPECT_EQ(t->GetPoints()[89].x, 89 * 4 + 1);
    EXPECT_EQ(t->GetTickCount(), 100);
    EXPECT_EQ(t->m_axisCount, 151);
}

TEST_F(TickChart, PanNearNinetyPercentSnapsBackToFollowing) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(300, 3500, 2, 500, 1);
    struct Case {
        int first, expectFirst, expectEnd;
        uint8_t follow;
    };
    // Capacity 100, 90 % = 90: 209..211 from the end lie within one tick of it.
    const Case cases[] = {
        {209, 210, 300, 1}, {210, 210, 300, 1}, {211, 210, 300, 1}, {208, 208, 300, 0}, {212, 210, 300, 0},
        {100, 100, 200, 0}, {0, 0, 100, 0},     {500, 210, 300, 0},
    };
    for (const Case& c : cases) {
        auto t = Chart(ag, ticks, v);
        // Following is switched off first, or Layout would choose the start itself and the case's
        // m_first would not count. A start beyond 210 is pulled back to 210, as with 212 and 500,
        // yet that alone does not turn following on.
        t->m_followEnd = 0;
        t->m_first = c.first;
        ASSERT_TRUE(t->Layout(&v));
        EXPECT_EQ(t->m_first, c.expectFirst) << c.first;
        EXPECT_EQ(t->m_end, c.expectEnd) << c.first;
        EXPECT_EQ(t->m_followEnd, c.follow) << c.first;
    }
}

TEST_F(TickChart, OnePriceGetsTwoUnitsEachSideInFourSteps) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(50, 3500, 2, 500);
    auto t = Chart(ag, ticks, v);  // no reference price: the middle of the range
    ASSERT_TRUE(t->Layout(&v));
    // 3500 alone has no span, so the scale opens to 3502 and 3498, and the four steps of 1 are 176
    // / 4 = 44 pixels high.
    EXPECT_EQ(t->m_topPrice, 3502);
    EXPECT_EQ(t->m_bottomPrice, 3498);
    ASSERT_EQ(t->GetPriceRowCount(), 5);
    const GridRow* rows = t->GetPriceRows();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(rows[i].value, 3502.0f - i);
        EXPECT_EQ(rows[i].y1, 32 + 176 * i / 4);  // price pane 208 high, labels 2 x 16
    }
    EXPECT_EQ(t->m_refLine[1], rows[2].y1);
    EXPECT_EQ(t->m_refLine[3], rows[2].y1);
    // On the middle row's pair (3501, 3500): y(2) - 0 - 1.
    EXPECT_EQ(t->GetPoints()[0].y, rows[2].y1 - 1);
    EXPECT_EQ(t->GetPoints()[0].value, 3500.0f);
}

TEST_F(TickChart, OnePriceOverLargerDivisorsKeepsWholeSteps) {
    VIEW_ATTR_15 v{};
    for (int32_t price : {350000, 350050, 100, 7}) {
        auto ticks = Ticks(40, price, 1, 0);
        auto t = Chart(cu, ticks, v);
        SetRef(cu, price);
        ASSERT_TRUE(t->Layout(&v));
        const int steps = t->GetPriceRowCount() - 1;
        EXPECT_GE(steps, 4) << price;
        EXPECT_LE(steps, 6) << price;
        const int32_t span = t->m_topPrice - t->m_bottomPrice;
        EXPECT_GE(span, 2 * 100) << price;
        EXPECT_EQ(span % (steps * 100), 0) << price;
        // Compared in display units of 100, since the scale is kept in whole units: 350050 and
        // 350000 both count as 3500, and 7 counts as 0.
        EXPECT_GE(t->m_topPrice / 100, price / 100) << price;
        EXPECT_LE(t->m_bottomPrice / 100, price / 100) << price;
    }
}

TEST_F(TickChart, NoVolumeGivesNoAverageLineAndFlatBars) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(30, 3500, 0, 500, 2);
    auto t = Chart(ag, ticks, v);
    ASSERT_TRUE(t->Layout(&v));
    EXPECT_EQ(t->GetAvgPoints(), nullptr);
    EXPECT_EQ(t->GetAvgAtX(t->GetPoints()[3].x), 0);
    const int32_t volumeBottom = 300 - 16;
    for (int j = 0; j < t->GetVisibleCount(); ++j) EXPECT_EQ(t->GetVolumePoints()[j].y, volumeBottom);
    EXPECT_EQ(t->GetVolumePoints()[0].rawPrice, 1);  // the side byte
    EXPECT_EQ(t->GetVolumePoints()[1].rawPrice, 2);
}

TEST_F(TickChart, RunningAverageWeighsByVolume) {
    VIEW_ATTR_15 v{};
    std::vector<TICK_REC> ticks = Ticks(3, 3500, 1, 500);
    ticks[1].price = 3600, ticks[1].volume = 3;
    ticks[2].price = 3400, ticks[2].volume = 0;  // counts with weight 1
    auto t = Chart(ag, ticks, v);
    ASSERT_TRUE(t->Layout(&v));
    ASSERT_NE(t->GetAvgPoints(), nullptr);
    EXPECT_FLOAT_EQ(t->GetAvgPoints()[0].value, 3500.0f);
    // (3500 x 1 + 3600 x 3) / 4 = 3575, and then (14300 + 3400 x 1) / 5 = 3540.
    EXPECT_FLOAT_EQ(t->GetAvgPoints()[1].value, 3575.0f);
    EXPECT_FLOAT_EQ(t->GetAvgPoints()[2].value, 3540.0f);
    EXPECT_EQ(t->GetAvgAtX(t->GetPoints()[1].x), 3575);

    // Taking part in the range: 110 heavy ticks at 3500 scrolled out, 90 light ones at 3300
    // shown; the average stays near 3500 and lifts the top.
    std::vector<TICK_REC> day = Ticks(200, 3500, 100, 500);
    for (int i = 110; i < 200; ++i) day[i].price = 3300, day[i].volume = 1;
    for (int on : {0, 1}) {
        auto u = Chart(ag, day, v);
        // The running average covers the ticks scrolled out as well: a volume of 11000 at 3500
        // against 90 at 3300 keeps it near 3498 at the end. Only with the switch on does it widen
        // the range beyond the flat 3300.
        u->m_avgInRange = on;
        ASSERT_TRUE(u->Layout(&v));
        EXPECT_EQ(u->m_first, 110);
        if (on)
            EXPECT_GE(u->m_topPrice, 3500);
        else
            EXPECT_LT(u->m_topPrice, 3400);
    }
}

TEST_F(TickChart, ConstantOpenInterestLiesOnTheLowestLabelRow) {
    for (uint32_t property : {0u, 0x2000u}) {
        VIEW_ATTR_15 v{};
        v.property = property;
        auto ticks = Ticks(60, 3500, 5, 800, 1);
        auto t = Chart(ag, ticks, v);
        ASSERT_TRUE(t->Layout(&v));
        // A constant value would give a scale without height, so the maximum is raised above 800
        // and 800 itself becomes the lowest label.
        EXPECT_GT(t->m_maxOpenInterest, 800u);
        EXPECT_EQ(t->m_minOpenInterest, 800u);
        const int n = t->GetVolumeRowCount() - 1;
        ASSERT_GE(n, 2);
        // With 0x2000 open interest uses the whole pane and its lowest label is the last row;
        // without it the upper half, so the middle row.
        const int lowest = property ? n : n / 2;
        EXPECT_EQ(static_cast<uint32_t>(t->GetVolumeRows()[lowest].value2), 800u);
        EXPECT_EQ(t->GetOpenInterestPoints()[0].y, t->GetVolumeRows()[lowest].y1) << property;
    }
}

TEST_F(TickChart, VolumeScaleRoundsToTheRowCount) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(20, 3500, 7, 500);
    auto t = Chart(ag, ticks, v);
    ASSERT_TRUE(t->Layout(&v));
    // Volume pane 92 high less 16 + 16 labels: 60 -> 2 steps; 7 grows to 8.
    ASSERT_EQ(t->GetVolumeRowCount(), 3);
    EXPECT_DOUBLE_EQ(t->m_maxVolume, 8.0);
    EXPECT_FLOAT_EQ(t->GetVolumeRows()[1].value, 4.0f);
    EXPECT_FLOAT_EQ(t->GetVolumeRows()[1].percent, 50.0f);
    EXPECT_EQ(t->GetVolumeRows()[2].x1, 0);
    EXPECT_EQ(t->GetVolumeRows()[2].x2, 400);
    EXPECT_EQ(t->YToVolume(t->GetVolumeRows()[1].y1), 4);
    EXPECT_EQ(t->YToVolume(1000), -1);
}

TEST_F(TickChart, HighShareLeavesNoVolumePane) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(20, 3500, 7, 500);
    auto t = Chart(ag, ticks, v, 0.95f);
    ASSERT_TRUE(t->Layout(&v));
    EXPECT_EQ(t->m_volumeTop, -10);
    EXPECT_EQ(t->GetVolumeRowCount(), 0);
    EXPECT_EQ(t->m_priceRect.bottom, 300 - 16);
}

TEST_F(TickChart, CursorStepsAndHitsStayInTheWindow) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(100, 3500, 2, 500, 1);
    auto t = Chart(ag, ticks, v);
    ASSERT_TRUE(t->Layout(&v));
    ASSERT_NE(t->HitTick(3), nullptr);  // between points 0 (x 1) and 1 (x 5): tick 11
    // x 3 lies halfway, and the later tick wins: m_first 10 plus point 1. Stepping left stops at
    // the window's first tick, 10, not at tick 0.
    EXPECT_EQ(t->m_cursorIndex, 11);
    int32_t x = 0, y = 0;
    EXPECT_EQ(t->StepCursorLeft(x, y), t->GetTicks() + 10);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(t->StepCursorLeft(x, y), t->GetTicks() + 10);
    t->m_cursorIndex = 99;
    EXPECT_EQ(t->StepCursorRight(x, y), t->GetTicks() + 99);
    EXPECT_EQ(x, t->GetPoints()[89].x);
    EXPECT_EQ(t->HitTick(5000), nullptr);
    // With true as second argument the price comes from the tick under the cursor and not from y;
    // a cursor past the data gives 0.
    EXPECT_FLOAT_EQ(t->YToPrice(0, true), static_cast<float>(ticks[99].price));
    t->m_cursorIndex = 500;
    EXPECT_FLOAT_EQ(t->YToPrice(0, true), 0.0f);
}

TEST_F(TickChart, RectanglesFollowTheInsets) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(10, 3500, 2, 500);
    auto t = Chart(ag, ticks, v);
    t->SetRectAndInsets({10, 20, 410, 320}, 5, 7, 16, 16);
    ASSERT_TRUE(t->Layout(&v));
    const IntRect plot = t->GetPlotRect(), vol = t->GetVolumePlotRect(), axis = t->GetTimeAxisRect();
    // Insets come off the rectangle's own edges: 10 + 5, 410 - 7, 20 + 2 x 16 and 320 - 16.
    EXPECT_EQ(plot.left, 15);
    EXPECT_EQ(plot.top, 52);
    EXPECT_EQ(plot.right, 403);
    EXPECT_EQ(plot.bottom, 304);
    EXPECT_EQ(vol.top, t->m_volumeTop);
    EXPECT_EQ(vol.bottom, 304);
    EXPECT_EQ(axis.top, 304);
    EXPECT_EQ(axis.bottom, 320);
    EXPECT_EQ(t->m_labelAnchors[0].x, 12);
    EXPECT_EQ(t->m_labelAnchors[0].y, 23);
    EXPECT_EQ(t->m_labelAnchors[1].x, 18);
    EXPECT_EQ(t->m_labelAnchors[1].y, 40);
    int32_t top = 0, bottom = 0;
    t->GetVolumeLabelBand(top, bottom);
    EXPECT_EQ(top, t->m_volumeTop + 16);
    EXPECT_EQ(bottom, 304);
}

TEST_F(TickChart, SmallAndBrokenInputsNeitherCrashNorHang) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(100, 3500, 2, 0, 3);
    // A 1-pixel chart, a zoom of 0 (capacity 50), no ticks, and a contract without a name record.
    auto t = Chart(ag, ticks, v);
    t->SetRectAndInsets({0, 0, 1, 1}, 0, 0, 16, 16);
    EXPECT_TRUE(t->Layout(&v));
    EXPECT_GE(t->m_visibleCapacity, 1);
    t->SetRectAndInsets({0, 0, 400, 300}, 0, 0, 16, 16);
    t->m_zoom = 0;
    t->m_first = -1;
    EXPECT_TRUE(t->Layout(&v));
    EXPECT_EQ(t->m_visibleCapacity, 50);
    EXPECT_EQ(t->GetVisibleCount(), 45);
    EXPECT_TRUE(t->LoadTicks(nullptr, 0, &v));
    EXPECT_TRUE(t->Layout(&v));
    EXPECT_EQ(t->GetVisibleCount(), 0);

    _Tick orphan;
    VIEW_ATTR_15 none = View(STKPTR(0, 0, 77));
    orphan.LoadTicks(ticks.data(), 100, &none);
    orphan.SetRectAndInsets({0, 0, 400, 300}, 0, 0, 16, 16);
    EXPECT_FALSE(orphan.Layout(&none));
}

TEST_F(TickChart, MissingOpenInterestTakesTheNextTicks) {
    VIEW_ATTR_15 v{};
    auto ticks = Ticks(10, 3500, 2, 0);
    ticks[9].openInterest = 900;
    ticks[5].openInterest = 700;
    auto t = Chart(ag, ticks, v);
    ASSERT_TRUE(t->Layout(&v));
    // Gaps are filled from later ticks: 0..4 take the 700 of tick 5 and 6..8 the 900 of tick 9, so
    // no 0 drags the minimum down.
    const uint32_t first = t->GetTicks()[0].openInterest, seventh = t->GetTicks()[6].openInterest;
    EXPECT_EQ(first, 700u);
    EXPECT_EQ(seventh, 900u);
    EXPECT_EQ(t->m_minOpenInterest, 700u);
}

}  // namespace
