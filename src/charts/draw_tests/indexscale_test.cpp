#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/draw/valuetext.h"
#include "charts/index2.h"
#include "formula/formula.h"
#include "formula/records.h"
#include "controls/dibbitmap.h"
#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/testindicator.h"
#include "win/winapi.h"

using namespace win;
using drawtest::kEmpty;
using drawtest::Series;
using drawtest::TestIndicator;

namespace {

struct RangeOut {
    double lo = -99, hi = -99;
};

RangeOut RangeOf(TestIndicator& t, const Series& s, int firstBar, int barCount, const IDS* contract = nullptr) {
    RangeOut r;
    RECT pane{0, 0, 200, 317};
    EXPECT_TRUE(t.ind.GetValueRange(pane, firstBar, barCount, s.times.data(), static_cast<int>(s.times.size()),
                                    s.bars.data(), static_cast<int>(s.bars.size()), &r.lo, &r.hi, false, contract));
    return r;
}

TEST(IndicatorValueRange, StylesAndFlatRanges) {
    struct Case {
        const char* what;
        int style;
        std::vector<double> values;
        double lo, hi;
    };
    const Case cases[] = {
        {"volume bars include 0", 7, {120, 500, 300}, 0, 500},
        {"sticks below 0 include 0", 3, {-4, -9, kEmpty}, -9, 0},
        {"flat 50", 0, {50, 50, 50}, 50, 60},
        {"flat 0.3", 0, {0.3, 0.3, 0.3}, 0.3, 1.3},
        {"flat 0", 0, {0, 0, 0}, 0, 1},
        {"flat -2000", 0, {-2000, -2000, -2000}, -2000, -1000},
        {"curve", 0, {5, kEmpty, 9}, 5, 9},
        {"no value at all", 0, {kEmpty, kEmpty, kEmpty}, 0, 1},
        {"an invisible style", 1, {5, 6, 7}, 0, 1},
        {"a style without a range", 13, {5, 6, 7}, 0, 1},
    };
    Series s(3);
    for (const Case& c : cases) {
        TestIndicator t;
        t.AddLine(c.style, {c.values});
        RangeOut r = RangeOf(t, s, 0, 3);
        EXPECT_DOUBLE_EQ(r.lo, c.lo) << c.what;
        EXPECT_DOUBLE_EQ(r.hi, c.hi) << c.what;
    }
}

TEST(IndicatorValueRange, CandlesPenWidthReferencesAndWindow) {
    Series s(5);
    {
        TestIndicator t;  // candles: high in array 0, low in array 2; a bar with a gap is skipped
        t.AddLine(17, {{10, 12, 30, 11, 13}, {9, 9, 9, kEmpty, 9}, {8, 7, 1, 6, 8}, {9, 9, 9, 9, 9}});
        RangeOut r = RangeOf(t, s, 0, 5);
        EXPECT_DOUBLE_EQ(r.lo, 1);
        EXPECT_DOUBLE_EQ(r.hi, 30);
        r = RangeOf(t, s, 3, 2);  // only bars 3 and 4 visible; bar 3 has a gap
        EXPECT_DOUBLE_EQ(r.lo, 8);
        EXPECT_DOUBLE_EQ(r.hi, 13);
    }
    {
        TestIndicator t;  // a curve of pen width 0 is not part of the range
        t.AddLine(0, {{100, 200, 300, 400, 500}}, 0);
        t.AddLine(0, {{35, 60, 40, 50, 45}});
        RangeOut r = RangeOf(t, s, 0, 5);
        EXPECT_DOUBLE_EQ(r.lo, 35);
        EXPECT_DOUBLE_EQ(r.hi, 60);
        t.AddRef(20, 0);
        t.AddRef(80, 0);
        r = RangeOf(t, s, 0, 5);
        EXPECT_DOUBLE_EQ(r.lo, 20);
        EXPECT_DOUBLE_EQ(r.hi, 80);
    }
}

TEST(IndicatorValueRange, ArrowsTakeTheBarsPriceWhereTheSignalHolds) {
    Series s(4);
    const int lows[] = {1000, 500, 2000, 700}, highs[] = {3000, 9000, 2500, 800};
    for (int i = 0; i < 4; ++i) {
        s.bars[i].low = lows[i];
        s.bars[i].high = highs[i];
    }
    IDS contract{};
    contract.priceScale = 100;
    TestIndicator t;
    t.AddIntLine(8, {1, 0, 7, 0});  // lows of bars 0 and 2
    RangeOut r = RangeOf(t, s, 0, 4, &contract);
    EXPECT_DOUBLE_EQ(r.lo, 10);
    EXPECT_DOUBLE_EQ(r.hi, 20);

    TestIndicator highs2;
    highs2.AddLine(9, {{1e-9, 0.5, kEmpty, -1}});  // highs of bars 1 and 3
    r = RangeOf(highs2, s, 0, 4, &contract);
    EXPECT_DOUBLE_EQ(r.lo, 8);
    EXPECT_DOUBLE_EQ(r.hi, 90);
}

TEST(IndicatorValueRange, ChainsMerge) {
    Series s(3);
    TestIndicator first, second;
    first.AddLine(0, {{kEmpty, kEmpty, kEmpty}});
    second.AddLine(0, {{10, 11, 12}});
    first.Chain(second);
    RangeOut r = RangeOf(first, s, 0, 3);
    EXPECT_DOUBLE_EQ(r.lo, 0);
    EXPECT_DOUBLE_EQ(r.hi, 12);

    TestIndicator a, b;
    a.AddLine(0, {{1, 5, 3}});
    b.AddLine(0, {{10, 11, 12}});
    a.Chain(b);
    r = RangeOf(a, s, 0, 3);
    EXPECT_DOUBLE_EQ(r.lo, 1);
    EXPECT_DOUBLE_EQ(r.hi, 12);
}

// A pane narrower than one bar, or no visible bar, reads nothing outside the arrays.
TEST(IndicatorValueRange, WindowsOutsideTheSeriesGiveZeroToOne) {
    Series s(3);
    TestIndicator t;
    t.AddLine(0, {{4, 5, 6}});
    const int windows[][2] = {{3, 1}, {7, 2}, {-1, 2}, {0, 0}, {1, -5}};
    for (const auto& w : windows) {
        RangeOut r = RangeOf(t, s, w[0], w[1]);
        EXPECT_DOUBLE_EQ(r.lo, 0) << w[0] << "," << w[1];
        EXPECT_DOUBLE_EQ(r.hi, 1);
    }
    // Chart times that the indicator's bars do not hold give no value index.
    Series other(3);
    for (auto& tm : other.times) tm += 500;
    RangeOut r = RangeOf(t, other, 0, 3);
    EXPECT_DOUBLE_EQ(r.hi, 1);
}

TEST(ValueAxisText, UnitsAndDecimals) {
    EXPECT_EQ(ValueAxisText(150000, 0), "15万");
    EXPECT_EQ(ValueAxisText(300000000, 0), "3亿");
    EXPECT_EQ(ValueAxisText(2500, 0), "2500");
    EXPECT_EQ(ValueAxisText(0.75, 2), "0.75");
    EXPECT_EQ(ValueAxisText(-2, 0), "-2");
    EXPECT_EQ(ValueAxisText(1.5, 255), "1.5000000000");  // decimals from outside are clamped
}

// Axis labels drawn into a bitmap through its DC, recorded by the GDI log.
class AxisLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
        std::memcpy(savedColors, SystemColorTable, sizeof savedColors);
        savedFont = UserFontTable[5];
        SystemColorTable[3] = RGB(3, 3, 3);
        SystemColorTable[11] = RGB(11, 11, 11);
        SystemColorTable[12] = RGB(12, 12, 12);
        SystemColorTable[28] = RGB(28, 28, 28);
        UserFontTable[5] = UserFont{};
        std::strcpy(UserFontTable[5].face, "Arial");
        UserFontTable[5].size = 12;
        dc = CreateCompatibleDC(nullptr);
    }
    void TearDown() override {
        dib.Free();
        DeleteDC(dc);
        std::memcpy(SystemColorTable, savedColors, sizeof savedColors);
        UserFontTable[5] = savedFont;
        plat::test::setFontSource(plat::test::FontSource::Real);
    }

    struct Drawn {
        std::vector<std::string> texts;
        std::vector<int> tops;
        std::vector<int> lefts;
        int textHeight = 0;
    };
    Drawn Draw(TestIndicator& t, RECT pane, RECT axis, double lo, double hi, int mode = 0, double base = 0,
               bool alignRight = false, bool inverted = false, double factor = 1.0) {
        dib.Create(dc, axis.right + 1, std::max(pane.bottom, axis.bottom) + 1);
        HGDIOBJ old = dib.SelectInto(dc);
        plat::test::GdiLog log(dc);
        t.ind.DrawAxisLabels(dib, pane, axis, lo, hi, base, mode, alignRight, inverted, factor);
        log.stop();
        dib.Deselect(old);
        Drawn d;
        for (const auto& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text) {
                d.texts.push_back(r.text);
                d.tops.push_back(r.rect.top);
                d.lefts.push_back(r.rect.left);
                EXPECT_EQ(r.color, RGB(12, 12, 12));
                EXPECT_EQ(r.fontHeight, -12);
            }
        HGDIOBJ f = SelectObject(dc, CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, "Arial"));
        SIZE s{};
        GetTextExtentPoint32A(dc, "0", 1, &s);
        d.textHeight = s.cy;
        DeleteObject(SelectObject(dc, f));
        return d;
    }
    COLORREF At(int x, int y) const {
        uint8_t r, g, b;
        dib.GetPixel(x, y, &r, &g, &b);
        return RGB(r, g, b);
    }

    HDC dc = nullptr;
    EDibBitmap dib;
    uint32_t savedColors[kUserColorCount];
    UserFont savedFont;
    using Texts = std::vector<std::string>;
};

TEST_F(AxisLabelTest, RangeAcrossZeroDoublesTheStepByPlotHeight) {
    TestIndicator t;
    Drawn d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, -3, 7);
    EXPECT_EQ(d.texts, (Texts{"0", "2", "4", "6", "-2"}));
    // Row of 0 is 90 pixels above the bottom: a dotted zero line, the text centred on it.
    EXPECT_EQ(At(1, 227), RGB(28, 28, 28));
    EXPECT_EQ(At(2, 227), 0u);
    EXPECT_EQ(At(199, 227), RGB(28, 28, 28));
    EXPECT_EQ(At(1, 317 - 150), RGB(11, 11, 11));  // the label 2
    EXPECT_EQ(d.tops[0], 227 - d.textHeight / 2);
    EXPECT_EQ(d.lefts[0], 204);

    d = Draw(t, {0, 0, 200, 167}, {200, 0, 260, 167}, -3, 7);
    EXPECT_EQ(d.texts, (Texts{"0", "4"}));
}

TEST_F(AxisLabelTest, PositiveRangeIsLabelledFromTheTopDown) {
    TestIndicator t;
    Drawn d = Draw(t, {0, 0, 200, 417}, {200, 0, 260, 417}, 150000, 900000);
    EXPECT_EQ(d.texts, (Texts{"90万", "80万", "70万", "60万", "50万", "40万", "30万", "20万"}));
    // Negative ranges go from the bottom up.
    d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, -10, -2);
    ASSERT_FALSE(d.texts.empty());
    EXPECT_EQ(d.texts.front(), "-10");
}

TEST_F(AxisLabelTest, ReferenceValuesReplaceTheAutomaticLabels) {
    TestIndicator t;
    t.AddRef(20, 1);
    t.AddRef(80, 0);
    Drawn d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 0, 100, 0, 0, true);
    EXPECT_EQ(d.texts, (Texts{"20.0", "80"}));
    EXPECT_EQ(At(1, 317 - 60), RGB(28, 28, 28));
    // Right-aligned: the text ends 4 pixels inside the axis strip.
    HGDIOBJ f = SelectObject(dc, CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, "Arial"));
    SIZE s{};
    GetTextExtentPoint32A(dc, "80", 2, &s);
    DeleteObject(SelectObject(dc, f));
    EXPECT_EQ(d.lefts[1], 260 - 4 - s.cx);

    // A label that would end below the axis strip is moved up to end one pixel above it.
    TestIndicator low;
    low.AddRef(0, 0);
    d = Draw(low, {0, 0, 200, 317}, {200, 0, 260, 300}, 0, 100);
    ASSERT_EQ(d.texts, (Texts{"0"}));
    EXPECT_EQ(d.tops[0], 300 - d.textHeight - 1);
}

TEST_F(AxisLabelTest, PercentagesOfTheBase) {
    TestIndicator t;
    Drawn d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 95, 110, 1, 100);
    // 110 lies within 20 pixels of the top and 96 within 20 of the bottom: both left out.
    EXPECT_EQ(d.texts, (Texts{"0%", "2%", "4%", "6%", "8%", "-2%"}));
    EXPECT_EQ(At(1, 317 - 100), RGB(28, 28, 28));  // the 0 % line at 100
    EXPECT_EQ(At(1, 317 - 140), RGB(11, 11, 11));  // 102
    const double bad[] = {0, -5, std::nan("")};
    for (double base : bad) EXPECT_TRUE(Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 95, 110, 1, base).texts.empty());
    EXPECT_TRUE(Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 95, 110, 2, 100).texts.empty());
}

// Label positions and dividers of the formula's description; the decimals of a position are
// those of the reference value at its index.
TEST_F(AxisLabelTest, DescriptionLabelPositionsAndDividers) {
    const int no = formula_test::AddFormula("DRAWLBLPOS", "X:CLOSE;");
    ASSERT_GT(no, 0);
    auto* info = const_cast<QFCALC_INDEXINFO*>(_QFCalc_GetIndexByNo(no));
    ASSERT_NE(info, nullptr);
    info->labelCount = 2;
    info->labels[0] = 25;
    info->labels[1] = 75;
    info->dividerCount = 1;
    info->dividers[0] = 50;
    TestIndicator t;
    t.ind.indexNo = no;
    Drawn d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 0, 100);
    EXPECT_EQ(d.texts, (Texts{"25", "75"}));
    EXPECT_EQ(At(1, 317 - 75), RGB(28, 28, 28));
    EXPECT_EQ(At(1, 317 - 150), RGB(3, 3, 3));    // the divider, no text
    EXPECT_EQ(At(197, 317 - 150), RGB(3, 3, 3));
    EXPECT_EQ(At(199, 317 - 150), 0u);            // it stops one pixel short of the right
    // The factor scales positions and dividers as it scales the range: 150 lies above the pane.
    d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 0, 50, 0, 0, false, false, 2.0);
    EXPECT_EQ(d.texts, (Texts{"50"}));
    EXPECT_EQ(At(1, 317 - 150), RGB(28, 28, 28));  // the label 50; the divider moved to 100, the top
    // A reference value at index 0 gives its decimals to the position at index 0.
    t.AddRef(10, 1);
    d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 0, 100);
    EXPECT_EQ(d.texts, (Texts{"10.0", "25.0", "75"}));
    info->labelCount = 0;
    info->dividerCount = 0;
}

TEST_F(AxisLabelTest, RangesWithoutLabelsEnd) {
    TestIndicator t;
    EXPECT_TRUE(Draw(t, {0, 0, 200, 17}, {200, 0, 260, 17}, 0, 10).texts.empty());    // no plot height
    EXPECT_TRUE(Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 5, 5).texts.empty());   // not increasing
    EXPECT_TRUE(Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 0, std::nan("")).texts.empty());
    EXPECT_TRUE(Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 0, 1e308, 0, 0, false, false, 1e10).texts.empty());
    // A span of 16 around 1e17 is below the precision of the values: the loop stops.
    Drawn d = Draw(t, {0, 0, 200, 317}, {200, 0, 260, 317}, 1e17, 1e17 + 16);
    EXPECT_LE(d.texts.size(), 301u);
}

}  // namespace
