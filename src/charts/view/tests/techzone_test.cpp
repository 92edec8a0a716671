// Zone statistics: the range found among the bars (breaks, holidays, invalid times), the
// figures and their texts by market type, and the dialog as the chart opens it, one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "support/viewworld.h"
#include "trend/zonestat.h"

namespace {

using viewtest::ChartViewTest;
using chartworld::DayBar;

PACKED_DATETIME TzAt(int y, int m, int d, int h = 0, int mi = 0) { return PACKED_DATETIME::Make(y, m, d, h, mi); }

KLINE_REC TzMinute(int h, int mi, int32_t close, double volume = 10) {
    KLINE_REC b = DayBar(2026, 3, 2, close, close + 5, close - 5, close, volume);
    b.time = TzAt(2026, 3, 2, h, mi).Value();
    return b;
}

class TechZoneStats : public ChartViewTest {};

TEST_F(TechZoneStats, RangesAndFigures) {
    // Futures day bars (type 1): the first bar's settlement is the base; 仓差 from open interest.
    std::vector<KLINE_REC> day = {DayBar(2026, 1, 5, 100, 120, 90, 110, 1000, 500), DayBar(2026, 1, 6, 110, 130, 100, 120, 3000, 800),
                                  DayBar(2026, 1, 9, 120, 125, 95, 99, 0, 650)};
    day[0].settlement = 105;
    ZoneStatResult r = ComputeZoneStats(world->futures(), 7, day.data(), 3, TzAt(2026, 1, 3), TzAt(2026, 1, 8));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, 1);
    EXPECT_EQ(r.markStart, TzAt(2026, 1, 5));
    EXPECT_EQ(r.markEnd, TzAt(2026, 1, 6));
    EXPECT_EQ(r.countText, "共2个");
    EXPECT_TRUE(r.interestChange);
    EXPECT_EQ(r.values[5], "300");
    EXPECT_EQ(r.values[7], "+14.29%");  // (120 - 105) / 105
    EXPECT_EQ(r.values[8], "38.10%");   // (130 - 90) / 105
    EXPECT_EQ(r.values[0], "10.00");    // scale 10, 2 decimals
    struct Miss {
        const char* what;
        PACKED_DATETIME s, e;
    };
    const Miss misses[] = {
        {"an invalid start", PACKED_DATETIME::FromValue(0), TzAt(2026, 1, 9)},
        {"an invalid end month", TzAt(2026, 1, 5), PACKED_DATETIME::Make(2026, 13, 1)},
        {"only holidays between", TzAt(2026, 1, 7), TzAt(2026, 1, 8)},
        {"ten years of holidays", TzAt(2030, 1, 1), TzAt(2040, 1, 1)},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.what);
        const ZoneStatResult x = ComputeZoneStats(world->futures(), 7, day.data(), 3, m.s, m.e);
        EXPECT_FALSE(x.found);
        EXPECT_EQ(x.countText, "共0个");
        for (const std::string& v : x.values) EXPECT_EQ(v, "");
    }
    // K = 0 and a volume of 0: 0.00% both ways, no weighted average.
    std::vector<KLINE_REC> flat = {DayBar(2026, 1, 5, 0, 0, 0, 0, 0), DayBar(2026, 1, 6, 0, 10, 0, 0, 0)};
    r = ComputeZoneStats(world->stock(), 7, flat.data(), 2, TzAt(2026, 1, 5), TzAt(2026, 1, 6));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.values[7], "+0.00%");
    EXPECT_EQ(r.values[8], "0.00%");
    EXPECT_EQ(r.values[6], "");
    // Amounts of a stock (type 0).
    struct Amount {
        float a, b;
        const char* text;
    };
    const Amount amounts[] = {{123456789.0f, 0.0f, "1.23亿"}, {98765.0f, 0.0f, "9.88万"}, {1234.5f, 0.0f, " 1234.50"}};
    for (const Amount& a : amounts) {
        std::vector<KLINE_REC> s = {DayBar(2026, 1, 5, 100, 100, 100, 100, 10, 0, a.a), DayBar(2026, 1, 6, 100, 100, 100, 100, 10, 0, a.b)};
        r = ComputeZoneStats(world->stock(), 7, s.data(), 2, TzAt(2026, 1, 5), TzAt(2026, 1, 6));
        EXPECT_EQ(r.values[5], a.text);
        EXPECT_FALSE(r.interestChange);
    }
    // Minute bars with a break: the start moves forward, the end back.
    std::vector<KLINE_REC> mins = {TzMinute(10, 14, 100), TzMinute(10, 15, 101), TzMinute(10, 19, 102), TzMinute(10, 20, 103)};
    r = ComputeZoneStats(world->futures(), 6, mins.data(), 4, TzAt(2026, 3, 2, 10, 16), TzAt(2026, 3, 2, 10, 18));
    EXPECT_FALSE(r.found);
    r = ComputeZoneStats(world->futures(), 6, mins.data(), 4, TzAt(2026, 3, 2, 10, 16), TzAt(2026, 3, 2, 10, 23));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.last, 3);
    r = ComputeZoneStats(world->futures(), 6, mins.data(), 4, TzAt(2026, 3, 2, 10, 11), TzAt(2026, 3, 2, 10, 17));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, 1);
    // A start in a break longer (in minutes) than the bars are many still reaches the first
    // bar after it: five minutes before four bars, and a two-hour lunch break.
    r = ComputeZoneStats(world->futures(), 6, mins.data(), 4, TzAt(2026, 3, 2, 10, 9), TzAt(2026, 3, 2, 10, 17));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, 1);
    std::vector<KLINE_REC> lunch = {TzMinute(11, 29, 100), TzMinute(11, 30, 101), TzMinute(13, 30, 102), TzMinute(13, 31, 103)};
    r = ComputeZoneStats(world->futures(), 6, lunch.data(), 4, TzAt(2026, 3, 2, 11, 31), TzAt(2026, 3, 2, 13, 40));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.last, 3);
}

TEST_F(TechZoneStats, TheChartsDialogHighlightsOneRangeAtATime) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 600, 400);
    c->Recalculate();
    c->FirstBar = 10;
    bool highlighted = false, second = false;
    std::string count;
    plat::test::expectModal<TZoneStatDlg>([&](TZoneStatDlg& d) {
        Pump();
        highlighted = c->ZoneStart && c->ZoneEnd && *c->ZoneEnd == c->TimeAxis[c->AxisCount - 1] &&
                      *c->ZoneStart == c->TimeAxis[10];
        count = d.Label14->Caption();
        // The dialog's upper 300 rows as a golden.
        plat::test::Image shot = plat::test::screenshot(d.Handle(), false);
        if (shot.height > 300) {
            shot.px.resize(static_cast<size_t>(shot.width) * 300);
            shot.height = 300;
        }
        plat::test::expectGolden(shot, CHARTVIEW_GOLDEN_DIR, "zone_dialog");
        // A second request while it is open does nothing (no second dialog).
        c->RunPaneCommand(PaneCommand::RangeStatistics, 0);
        second = plat::test::unmetModals().empty();
        // The spinners keep two bars at least.
        for (int i = 0; i < 40; ++i) d.StepStart(true);
        EXPECT_EQ(d.result.last - d.result.first, 1);
        d.ModalResult = vcl::mrCancel;
    });
    c->RunPaneCommand(PaneCommand::RangeStatistics, 0);
    EXPECT_TRUE(highlighted);
    EXPECT_TRUE(second);
    EXPECT_EQ(count, "共30个");
    EXPECT_EQ(c->ZoneStart, nullptr);
    EXPECT_EQ(c->ZoneEnd, nullptr);
    EXPECT_FALSE(c->ZoneDialogOpen);
}

}  // namespace
