/*
 * Draws indicators into a black bitmap and checks the result in three ways: whole pictures against
 * stored ones, single pixels against positions worked out from the scale, and texts through a GDI
 * log. The drawing code takes colours, font and modes from global tables, so the fixture saves
 * them, sets known values and puts them back after the test. A test builds a series and an
 * indicator, fills an Args and passes them to Draw, after which At reads the bitmap just drawn.
 * The value-to-row conversion is tested by itself at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charts/draw/chartstate.h"
#include "charts/index2.h"
#include "controls/dibbitmap.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "public/utildata.h"
#include "support/testindicator.h"
#include "win/winapi.h"

using namespace win;
using drawtest::kEmpty;
using drawtest::Series;
using drawtest::TestIndicator;

namespace {

// Distinct colours for the different roles, none of them black, so that one pixel tells which part
// of the drawing set it and 0 means untouched.
constexpr COLORREF kFall = RGB(0, 200, 200), kRise = RGB(230, 0, 0), kText = RGB(200, 200, 0),
                   kLevel = RGB(0, 0, 255), kLabel = RGB(0, 255, 0);

class PaneDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        // Saving has to come before the assignments below; TearDown copies the same four things
        // back, even after a failed test.
        std::memcpy(savedColors, SystemColorTable, sizeof savedColors);
        savedFont = UserFontTable[5];
        savedMode = KLineMode;
        savedAnti = AntiAlias;
        SystemColorTable[0] = 0;
        SystemColorTable[1] = kFall;
        SystemColorTable[2] = kRise;
        SystemColorTable[12] = kText;
        SystemColorTable[37] = kLevel;
        SystemColorTable[42] = kLabel;
        // Clears the whole entry first, because setting only face and size would keep the style
        // bits of the previous font.
        UserFontTable[5] = UserFont{};
        std::strcpy(UserFontTable[5].face, "Arial");
        UserFontTable[5].size = 12;
        KLineMode = 0;
        AntiAlias = 1;
        dc = CreateCompatibleDC(nullptr);
    }
    void TearDown() override {
        dib.Free();
        DeleteDC(dc);
        std::memcpy(SystemColorTable, savedColors, sizeof savedColors);
        UserFontTable[5] = savedFont;
        KLineMode = savedMode;
        AntiAlias = savedAnti;
        plat::test::setFontSource(plat::test::FontSource::Real);
    }

    // Defaults for one drawing. A bar takes gap + barWidth pixels with the gap first, so bar 0
    // starts at x 3 here. The top 17 rows of the pane are no plot area, so a value lies trunc((v -
    // min) * 283 / (max - min)) pixels above the bottom: 50 of 0 to 100 is 141 up, row 159.
    struct Args {
        RECT pane{0, 0, 400, 300};
        int firstBar = 0;
        int barCount = -1;  // all
        double barWidth = 7, gap = 3;
        double minValue = 0, maxValue = 100;
        bool inverted = false;
        double labelFactor = 1;
        bool chain = false, smooth = false;
        double level = std::nan("");
        const IDS* contract = nullptr;
    };
    // Makes a bitmap of the given size, clears it and draws into it. Clearing must follow Create,
    // as the checks take 0 for the ground.
    plat::test::Image Draw(TestIndicator& t, const Series& s, const Args& a, int width = 400, int height = 300) {
        dib.Create(dc, width, height);
        std::memset(dib.GetBits(), 0, dib.GetImageSize());
        HGDIOBJ old = dib.SelectInto(dc);
        t.ind.contract = a.contract;
        // The contract parameter stays null; the one from Args goes in through the indicator's own
        // member, which decides on the extreme labels.
        t.ind.Draw(dib, a.pane, a.firstBar, a.barCount < 0 ? static_cast<int>(s.times.size()) : a.barCount,
                   s.times.data(), static_cast<int>(s.times.size()), s.bars.data(), static_cast<int>(s.bars.size()),
                   nullptr, a.barWidth, a.gap, a.minValue, a.maxValue, a.inverted, a.labelFactor, a.chain, a.smooth,
                   a.level);
        dib.Deselect(old);
        return plat::test::ImageOf(dib.GetBitmap());
    }
    void Golden(const plat::test::Image& img, const char* name) {
        plat::test::expectGolden(img, CHART_GOLDEN_DIR, name);
    }
    // Reads the bitmap of the latest Draw call, so a check must come before the next drawing.
    COLORREF At(int x, int y) const {
        uint8_t r, g, b;
        dib.GetPixel(x, y, &r, &g, &b);
        return RGB(r, g, b);
    }

    HDC dc = nullptr;
    EDibBitmap dib;
    uint32_t savedColors[kUserColorCount];
    UserFont savedFont;
    int savedMode = 0, savedAnti = 0;
};

// Rising, falling and flat candles, a candle too narrow for a body, then the same hollow.
TEST_F(PaneDrawTest, CandlesGolden) {
    // Bar 0 rises from 30 to 55, bar 1 falls from 65 to 35 and bar 2 opens and closes at 45. Six
    // bars of 50 pixels leave the right quarter of the pane empty.
    Series s(6);
    TestIndicator t;
    // high, open, low, close
    t.AddLine(17, {{60, 70, 50, 80, 40, 65}, {30, 65, 45, 40, 30, 55}, {20, 25, 40, 35, 25, 45}, {55, 35, 45, 70, 35, 60}});
    IDS contract{};
    contract.decimals = 1;
    Args a;
    a.barWidth = 30;
    a.gap = 20;
    a.contract = &contract;
    Golden(Draw(t, s, a), "candles_filled");
    KLineMode = 1;
    Golden(Draw(t, s, a), "candles_hollow");
    // The mode is global and would otherwise turn the following pictures hollow too.
    KLineMode = 0;
    a.inverted = true;
    Golden(Draw(t, s, a), "candles_inverted");
    a.inverted = false;
    a.barWidth = 0.5;  // left = right: lines instead of bodies
    a.gap = 6;
    Golden(Draw(t, s, a), "candles_zero_width");

    TestIndicator bars12;
    bars12.AddLine(12, {{60, 70, 50}, {30, 65, 45}, {20, 25, 45}, {55, 35, 45}});
    a.barWidth = 30;
    a.gap = 20;
    Golden(Draw(bars12, s, a), "bars_ohlc");
}

TEST_F(PaneDrawTest, ExtremeLabelsSitLeftOrRightAndOnce) {
    Series s(5);
    TestIndicator t;
    // The highest high (80) at bars 0 and 3, the lowest low (10) at bar 4.
    t.AddLine(17, {{80, 60, 50, 80, 40}, {50, 50, 40, 50, 30}, {30, 40, 30, 40, 10}, {60, 55, 45, 60, 35}});
    IDS contract{};
    contract.decimals = 2;
    Args a;
    a.barWidth = 30;
    a.gap = 40;
    a.contract = &contract;
    // The log must be running before Draw. It shows two texts although the value 80 occurs at two
    // bars, so a repeated extreme is labelled once.
    plat::test::GdiLog log(dc);
    Golden(Draw(t, s, a), "candles_extremes");
    log.stop();
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"80.00", "10.00"}));
    // Without a calculated contract no label is drawn.
    plat::test::GdiLog none(dc);
    a.contract = nullptr;
    Draw(t, s, a);
    none.stop();
    EXPECT_TRUE(none.texts().empty());
}

TEST_F(PaneDrawTest, VolumeBarsGrowFromTheRangeBottomOrHangFromItsTop) {
    Series s(4);
    // The colour follows open and close of the chart's own bars, not the indicator's values: bar 1
    // is drawn in the falling colour although its volume is higher than that of bar 0.
    s.bars[1].open = 10;  // bar 1 falls
    s.bars[1].close = 5;
    TestIndicator t;
    t.AddLine(7, {{10, 15, 20, 5.02}});
    Args a;
    a.barWidth = 40;
    a.gap = 20;
    a.minValue = 5;
    a.maxValue = 20;
    plat::test::Image up = Draw(t, s, a);
    Golden(up, "volume_positive");
    // The bar of 5.02 is less than one pixel high: a line on the row above the bottom.
    EXPECT_EQ(At(3 * 60 + 20 + 5, 299), kRise);
    EXPECT_EQ(At(1 * 60 + 20 + 5, 299), kFall);

    TestIndicator neg;
    neg.AddLine(7, {{-10, -5, -2.5, -3}});
    a.minValue = -10;
    a.maxValue = -2;
    Draw(neg, s, a);
    // Hanging from -2, the top of the plot area (row 17).
    EXPECT_EQ(At(20 + 5, 18), kRise);
    EXPECT_EQ(At(20 + 5, 298), kRise);  // -10 reaches the bottom
    EXPECT_EQ(At(2 * 60 + 20 + 5, 17 + 40), 0u);  // -2.5 ends at row 17 + 35
    KLineMode = 1;
    Golden(Draw(neg, s, a), "volume_negative_hollow");
}

TEST_F(PaneDrawTest, SticksStartAtTheBase) {
    Series s(2);
    TestIndicator t;
    t.AddLine(3, {{12, 5}});
    Args a;
    // Zero lies below this range, so the sticks start at the range's bottom value 5 instead.
    a.minValue = 5;
    a.maxValue = 20;
    Draw(t, s, a);
    const int x = 3 + 3;  // centre of bar 0: trunc(3 + 3.5)
    // 12 of 5..20 is trunc(7 * 283 / 15) = 132 pixels above the bottom.
    EXPECT_EQ(At(x, 299), kRise);
    EXPECT_EQ(At(x, 300 - 132 + 1), kRise);
    EXPECT_EQ(At(x, 300 - 132), 0u);  // the end point is excluded
    EXPECT_EQ(At(x + 10, 300), 0u);
}

// Sticks of both signs from a base inside the pane, some of no length (a pixel), narrow
// enough that neighbours share columns, then in the line's own colour, and a level line.
TEST_F(PaneDrawTest, SticksOfBothSignsGolden) {
    Series s(120);
    std::vector<double> v(120);
    // Every seventh value, from bar 3 on, is zero and gives a stick without length. The others
    // swing by at most 10 + 12 = 22 and so stay within the range of -25 to 25.
    for (int i = 0; i < 120; ++i) v[i] = (i % 7 == 3) ? 0 : std::sin(i * 0.37) * (10 + i % 13);
    TestIndicator t;
    t.AddLine(3, {v});
    Args a;
    a.barWidth = 2;
    a.gap = 1.3;
    a.minValue = -25;
    a.maxValue = 25;
    a.level = 0;
    Golden(Draw(t, s, a), "sticks_both_signs");
    t.ind.GetLine(0)->SetColor(RGB(255, 255, 255));
    Golden(Draw(t, s, a), "sticks_own_colour");
}

// Two kinds of gap in one curve: the empty value at bar 2 is passed over and the curve goes on
// from bar 1 to bar 3, while bar 5, whose time has no match, interrupts it.
TEST_F(PaneDrawTest, CurvesBreakAtMissingBarsNotAtEmptyValues) {
    Series s(8);
    s.times[5] += 100;  // chart bar 5 is missing from the indicator's series
    TestIndicator t;
    t.AddLine(0, {{20, 40, kEmpty, 60, 50, 30, 70, 40}});
    t.ind.GetLine(0)->SetColor(RGB(255, 255, 255));
    Args a;
    a.barWidth = 30;
    a.gap = 20;
    Golden(Draw(t, s, a), "curve_plain");
    a.smooth = true;
    Golden(Draw(t, s, a), "curve_smooth");
    // Leaves smooth at true, so that the global setting alone has to bring back the plain curve.
    AntiAlias = 0;
    plat::test::Image plain = Draw(t, s, a);
    a.smooth = false;
    plat::test::Image plain2 = Draw(t, s, a);
    EXPECT_EQ(plain.px, plain2.px);  // the setting switched off draws the plain curve
}

TEST_F(PaneDrawTest, AtMostTenSelectionMarkersOver700Pixels) {
    Series s(100);
    TestIndicator t;
    t.AddLine(0, {std::vector<double>(100, 50)});
    t.ind.selected = true;
    Args a;
    a.pane = {0, 0, 720, 300};
    a.barWidth = 5;
    a.gap = 2;  // 7 pixels a bar: 700 pixels
    Draw(t, s, a, 720, 300);
    // Row of the curve: 300 - trunc(50 * 2.83) = 159; marker rows 157 ... 161.
    int markers = 0, firstX = -1;
    // Row 157 is two rows above the curve and is crossed by the markers only. A marker is counted
    // at its left edge, where a set pixel follows an unset one, so its width does not matter.
    for (int x = 0; x < 720; ++x)
        if (At(x, 157) != 0 && (x == 0 || At(x - 1, 157) == 0)) {
            if (firstX < 0) firstX = x;
            ++markers;
        }
    EXPECT_EQ(markers, 10);
    // Markers are five pixels wide around the point, so the one centred on x 4 begins at 2.
    EXPECT_EQ(firstX, 4 - 2);  // the first drawn point: centre trunc(2 + 2.5) = 4
}

TEST_F(PaneDrawTest, LevelLineAndChain) {
    Series s(4);
    TestIndicator first, second;
    first.AddLine(0, {{10, 20, 30, 40}});
    second.AddLine(0, {{90, 80, 70, 60}});
    second.ind.GetLine(0)->SetColor(RGB(255, 0, 255));
    first.Chain(second);
    Args a;
    a.barWidth = 60;
    a.gap = 40;
    a.level = 50;
    a.chain = true;
    plat::test::Image img = Draw(first, s, a);
    Golden(img, "chain_and_level");
    // The level row, 300 - trunc(50 * 2.83) = 159, from x 1 to 398.
    EXPECT_EQ(At(1, 159), kLevel);
    EXPECT_EQ(At(398, 159), kLevel);
    EXPECT_EQ(At(0, 159), 0u);
    EXPECT_EQ(At(399, 159), 0u);
    a.chain = false;
    Draw(first, s, a);
    // The chained curve has 90 at bar 0, which is trunc(90 * 2.83) = 254 pixels above the bottom.
    // The bar's centre is 40 + 60 / 2 = 70.
    EXPECT_EQ(At(70, 300 - 254), 0u);  // the chained curve (90 at bar 0) is not drawn
}

TEST_F(PaneDrawTest, NothingOutsideTheSeries) {
    Series s(3);
    TestIndicator t;
    t.AddLine(0, {{10, 20, 30}});
    Args a;
    // First bar and bar count: a start just past the last bar, a start before the first one, and a
    // window without bars.
    const int windows[][2] = {{3, 1}, {-1, 2}, {0, 0}};
    for (const auto& w : windows) {
        a.firstBar = w[0];
        a.barCount = w[1];
        plat::test::Image img = Draw(t, s, a);
        EXPECT_TRUE(plat::test::isBlank(img)) << w[0];
    }
    a.firstBar = 0;
    // Back to the full series, so that only the missing plot height can keep the picture blank.
    a.barCount = -1;
    a.pane = {0, 0, 400, 17};  // no plot height
    EXPECT_TRUE(plat::test::isBlank(Draw(t, s, a)));
}

TEST(IndicatorValueToY, ClampsToTheRange) {
    TestIndicator t;
    // The pane is 217 rows high and leaves 200 below the 17 at its top. The value 150 lies above
    // the maximum of 100 and is taken as 100, which is the top plot row, 17.
    CZqIndex2::DrawContext ctx{{0, 0, 100, 217}, 0, 100, false, 150};
    int y = -1, d = -1;
    EXPECT_EQ(t.ind.ValueToY(&ctx, &y, &d), 0);  // not calculated: no contract
    EXPECT_EQ(y, -1);
    IDS contract{};
    contract.decimals = 3;
    t.ind.contract = &contract;
    ASSERT_EQ(t.ind.ValueToY(&ctx, &y, &d), 1);
    EXPECT_EQ(y, 17);
    EXPECT_EQ(d, 3);
    ctx.value = 50;
    ctx.inverted = true;
    ASSERT_EQ(t.ind.ValueToY(&ctx, &y, &d), 1);
    // Half of the range is 100 rows from either end, so the inverted scale gives 17 + 100 = 117.
    EXPECT_EQ(y, 117);
    ctx.paneRect.bottom = 17;
    EXPECT_EQ(t.ind.ValueToY(&ctx, &y, &d), 0);
    EXPECT_EQ(t.ind.ValueToY(nullptr, &y, &d), 0);
    // The contract is destroyed before the indicator, which was declared first, so the pointer is
    // cleared while the contract still exists.
    t.ind.contract = nullptr;
}

}  // namespace
