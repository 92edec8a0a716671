// The drawing functions: for each style, the record fields and the arrays exactly as the
// chart's per-bar, pane-text and background drawing read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using formula_fixtures::Calculation;
using formula_fixtures::FakeData;

// One array as text: "-" empty, "i<n>" an int, "<g>" a double, "'<text>'" a text.
std::string DrawArrayText(const QFCALC_OUTLINE* r, int j) {
    std::string s;
    for (int i = 0; i < r->count; ++i) {
        const _qfvariant* v = qfo_value(r, j, i);
        char buf[64];
        if (!v || v->empty()) std::snprintf(buf, sizeof buf, "-");
        else if (v->type == _qfvariant::Int) std::snprintf(buf, sizeof buf, "i%d", v->asInt());
        else if (v->type == _qfvariant::Double) std::snprintf(buf, sizeof buf, "%g", v->asDouble());
        else if (v->type == _qfvariant::Text) std::snprintf(buf, sizeof buf, "'%s'", v->text());
        else std::snprintf(buf, sizeof buf, "?");
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

struct DrawRecord {
    int style;
    int extra;               // arrays after the main one (offset 52)
    std::vector<std::string> arrays;  // arrays 0 ... as DrawArrayText gives them
    int color = -1;
};

struct DrawRow {
    const char* source;
    std::vector<DrawRecord> records;
    std::vector<CALC_HISDATA> bars;  // F8 when empty
};

class FormulaDrawStyles : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// F8: C>O at bars 1, 2, 4, 5, 7; C<O at 3 and 6.
TEST_F(FormulaDrawStyles, EachStyleFillsTheArraysItsDrawingReads) {
    const std::string e8 = "- - - - - - - -";
    const std::vector<DrawRow> rows = {
        {"UPARROW(C>O);", {{8, 0, {"i0 i1 i1 i0 i1 i1 i0 i1"}}}},
        {"DOWNARROW(C<O);", {{9, 0, {"i0 i0 i0 i1 i0 i0 i1 i0"}}}},
        {"UPARROWH(C>REF(C,1));", {{10, 0, {"i0 i1 i1 i0 i1 i1 i0 i1"}}}},  // an invalid condition is false
        {"DOWNARROWH(0);", {{11, 0, {"i0 i0 i0 i0 i0 i0 i0 i0"}}}},
        {"DRAWOHLC(H,O,L,C);",
         {{12, 3, {"10.5 11.2 12.3 12.1 13.2 14.4 14.1 15.3", "10 10 11 12 11 13 14 12",
                   "9.5 9.8 10.9 10.8 10.9 12.8 11.7 11.9", "10 11 12 11 13 14 12 15"}}}},
        {"DRAWBKBMP(C>O,'back.bmp');", {{13, 1, {e8, "i1 'back.bmp' - - - - - -"}}}},
        {"DRAWBMP(C<O,H,'pic.bmp',5);", {{14, 1, {"- - - 12.1 - - 14.1 -", "'pic.bmp' i5 - - - - - -"}}}},
        {"DRAWBMP(C<O,H,'pic.bmp');", {{14, 1, {"- - - 12.1 - - 14.1 -", "'pic.bmp' i0 - - - - - -"}}}},
        {"DRAWGBK(C<O,COLORRED,RGB(0,0,255),1);", {{15, 1, {e8, "i0 i255 i16711680 i1 - - - -"}}}},
        {"DRAWICON(C<O,L,3,-4);", {{16, 1, {"- - - 10.8 - - 11.7 -", "i3 i-4 - - - - - -"}}}},
        // Pairs: a later start before the end replaces the earlier one; a start with no end is dropped.
        {"DRAWLINE(C>O,L,C<O,H,1);", {{18, 1, {"- - 10.9 12.1 - 12.8 14.1 -", "i1 - - - - - - -"}}}},
        // A bar that ends a pair never starts the next one.
        {"DRAWLINE(C>O,L,C>O,H);", {{18, 1, {"- 9.8 12.3 - 10.9 14.4 - -", "i0 - - - - - - -"}}}},
        {"DRAWNUMBER(C<O,H,V);", {{19, 2, {"- - - 12.1 - - 14.1 -", "- - - 130 - - 180 -", "i255 - - - - - - -"}}}},
        {"DRAWNUMBER(C<O,H,V,1);", {{19, 2, {"- - - 12.1 - - 14.1 -", "- - - 130 - - 180 -", "i1 - - - - - - -"}}}},
        {"DRAWSL(C<O,H,-0.5,3,2);", {{20, 2, {"- - - 12.1 - - 14.1 -", "- - - -0.5 - - -0.5 -", "i3 i2 - - - - - -"}}}},
        {"DRAWTEXT(C<O,H,'阴线',2);",
         {{21, 2, {"- - - 12.1 - - 14.1 -", "- - - '阴线' - - '阴线' -", "i2 - - - - - - -"}}}},
        {"DRAWBAND(C,COLORRED,O,COLORGREEN);",
         {{22, 2, {"i65280 i255 i255 i65280 i255 i255 i65280 i255", "10 11 12 11 13 14 12 15",
                   "10 10 11 12 11 13 14 12"}}}},
        {"DRAWBAND(C,-1,MA(C,2),2);",
         {{22, 2, {"- i-1 i-1 i2 i-1 i-1 i2 i-1", "10 11 12 11 13 14 12 15", "- 10.5 11.5 11.5 12 13.5 13 13.5"}}}},
        {"DRAWCOLORLINE(C>O,REF(C,1),COLORRED,COLORBLUE);",
         {{23, 1, {"- 10 11 12 11 13 14 12", "- i255 i255 i16711680 i255 i255 i16711680 i255"}}}},
        {"POLYLINE(C<O,L);", {{24, 0, {"- - - 10.8 - - 11.7 -"}}}},
        {"STICKLINE(C<O,O,C,8,0);", {{25, 2, {"- - - 12 - - 14 -", "- - - 11 - - 12 -", "8 i0 - - - - - -"}}}},
        {"STICKLINE(C<O,O,C,8,1,20);", {{25, 2, {"- - - 12 - - 14 -", "- - - 11 - - 12 -", "8 i201 - - - - - -"}}}},
        {"STICKLINE(C<O,O,C,10,1,-20);", {{25, 2, {"- - - 12 - - 14 -", "- - - 11 - - 12 -", "10 i-201 - - - - - -"}}}},
        {"STICKLINE(C<O,O,C,2.5,0,-30);", {{25, 2, {"- - - 12 - - 14 -", "- - - 11 - - 12 -", "2.5 i-300 - - - - - -"}}}},
        {"VERTLINE(C<O,2);", {{26, 1, {"- - - i1 - - i1 -", "i2 - - - - - - -"}}}},
        {"PANETEXT(C>O,3,'多头');", {{27, 1, {e8, "i1 '多头' i3 - - - - -"}}}},
        {"PANETEXT(C<O,0,'空头');", {{27, 1, {e8, "i0 '空头' i0 - - - - -"}}}},
        {"BARCOLOR(C>O,COLORRED,COLORGREEN);", {{28, 1, {"i0 i1 i1 i0 i1 i1 i0 i1", "i255 i65280 - - - - - -"}}}},
        // Without the false colour the false bars stay empty (a zero would paint them black).
        {"BARCOLOR(C>O,COLORRED);", {{28, 1, {"- i1 i1 - i1 i1 - i1", "i255 - - - - - - -"}}}},
        {"A:C,LINESTICK;", {{0, 0, {"10 11 12 11 13 14 12 15"}}, {25, 2, {"0 0 0 0 0 0 0 0", "10 11 12 11 13 14 12 15", "i0 i0 - - - - - -"}}}},
    };
    const auto bars = formula_fixtures::F8();
    for (const DrawRow& row : rows) {
        SCOPED_TRACE(row.source);
        const int no = formula_fixtures::AddSource(row.source);
        ASSERT_GT(no, 0);
        FakeData data(row.bars.empty() ? bars : row.bars);
        Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);
        for (size_t k = 0; k < row.records.size(); ++k) {
            const DrawRecord& want = row.records[k];
            const QFCALC_OUTLINE* r = c.out + k;
            SCOPED_TRACE("record " + std::to_string(k));
            EXPECT_EQ(+r->style, want.style);
            EXPECT_EQ(+r->extraCount, want.extra);
            EXPECT_EQ(+r->count, 8);
            for (size_t j = 0; j < want.arrays.size(); ++j) EXPECT_EQ(DrawArrayText(r, static_cast<int>(j)), want.arrays[j]) << j;
        }
        EXPECT_EQ(c.out[row.records.size()].count, 0);  // no further record
    }
}

// The tower: rising parts hollow in the rising colour, falling parts filled in the falling
// colour, full bar width; a close below the lowest bottom of the last three boxes turns it.
TEST_F(FormulaDrawStyles, TheTowerSplitsItsBoxAtEachTurn) {
    FakeData data(formula_fixtures::MakeBars({{10, 10, 10, 10, 1}, {12, 12, 12, 12, 1}, {14, 14, 14, 14, 1},
                                              {13, 13, 13, 13, 1}, {9, 9, 9, 9, 1}, {11, 11, 11, 11, 1},
                                              {16, 16, 16, 16, 1}}));
    const int no = _QFCalc_GetIndexNo("TWR");
    ASSERT_EQ(no, 3);
    Calculation c(data, no);
    ASSERT_EQ(c.calcResult, 1);
    const QFCALC_OUTLINE* rise = c.out;
    const QFCALC_OUTLINE* fall = c.out + 1;
    EXPECT_EQ(+rise->style, 25);
    EXPECT_EQ(+fall->style, 25);
    EXPECT_EQ(+rise->color, static_cast<int32_t>(data.GetSysColor(2)));
    EXPECT_EQ(+fall->color, static_cast<int32_t>(data.GetSysColor(1)));
    EXPECT_EQ(DrawArrayText(rise, 0), "- 10 12 13 10 - 14");
    EXPECT_EQ(DrawArrayText(rise, 1), "- 12 14 14 13 - 16");
    EXPECT_EQ(DrawArrayText(fall, 0), "- - - - 9 9 11");
    EXPECT_EQ(DrawArrayText(fall, 1), "- - - - 10 11 14");
    EXPECT_EQ(DrawArrayText(rise, 2), "10 i1 - - - - -");  // full width, hollow
    EXPECT_EQ(DrawArrayText(fall, 2), "10 i0 - - - - -");  // full width, filled
    EXPECT_EQ(c.out[2].count, 0);

    // Over a long walk the parts of each bar tile the range of its two closes without overlap.
    FakeData walk(formula_fixtures::W15k());
    Calculation w(walk, no);
    ASSERT_EQ(w.calcResult, 1);
    const auto rl = w.line(0, 0), rh = w.line(0, 1), fl = w.line(1, 0), fh = w.line(1, 1);
    const auto& b = formula_fixtures::W15k();
    for (size_t i = 1; i < b.size(); ++i) {
        const double c0 = b[i - 1].close, c1 = b[i].close;  // copies: the records are packed
        const double lo = std::min(c0, c1), hi = std::max(c0, c1);
        double covered = 0;
        if (!std::isnan(rl[i])) covered += rh[i] - rl[i];
        if (!std::isnan(fl[i])) covered += fh[i] - fl[i];
        ASSERT_NEAR(covered, hi - lo, 1e-9) << i;
        if (!std::isnan(rl[i]) && !std::isnan(fl[i])) ASSERT_TRUE(rl[i] == fh[i] || fl[i] == rh[i]) << i;
    }
}

// The point-and-figure chart: boxes of BOX percent (boundaries at the powers of 1.01 for
// BOX 1), a column of X growing by whole boxes, a fall of REV boxes below the box under its
// top starting a column of O one box down, and back; every bar carries the extent of its
// column, the X columns hollow in the rising colour, the O columns hollow in the falling one.
TEST_F(FormulaDrawStyles, PointAndFigureColumnsTurnAfterTheReversal) {
    const double step = std::log(1.01), base = 463;  // 1.01^463 is about 100
    auto price = [&](double boxes) { return std::exp((base + boxes) * step); };
    // The closes in boxes above the base: the first column (X) starts when a close leaves the
    // first close's box, grows to 3, turns with a close at -1.2 (3 boxes below box 2 under the
    // top), falls to -2, turns up again at 2.1 (3 boxes above box -1 over the bottom), reaches 4.
    const double closes[] = {0.5, 0.8, 2.2, 3.5, 1.5, -0.5, -1.2, -2.5, 1.7, 2.1, 4.0};
    const int n = static_cast<int>(std::size(closes));
    std::vector<formula_fixtures::Ohlcv> rows;
    for (double b : closes) {
        const double p = price(b);
        rows.push_back({p, p, p, p, 1});
    }
    FakeData data(formula_fixtures::MakeBars(rows));
    const int no = _QFCalc_GetIndexNo("OX");
    ASSERT_EQ(no, 30);
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->flags & QFCALC_FLAG_LOCKED);
    EXPECT_EQ(+info->placement, 0);
    struct Case {
        const char* source;  // nullptr: the built-in with BOX 1, REV 3
        std::vector<double> riseLo, riseHi, fallLo, fallHi;  // in boxes; NaN none
    };
    const double x = std::nan("");
    const Case cases[] = {
        {nullptr,
         {0, 0, 0, 0, 0, 0, x, x, x, -1, -1}, {3, 3, 3, 3, 3, 3, x, x, x, 4, 4},
         {x, x, x, x, x, x, -2, -2, -2, x, x}, {x, x, x, x, x, x, 2, 2, 2, x, x}},
        // A reversal of two boxes turns at -0.5 already, and up again at 1.7.
        {"DRAWOX(CLOSE,1,2);",
         {0, 0, 0, 0, 0, x, x, x, -1, -1, -1}, {3, 3, 3, 3, 3, x, x, x, 4, 4, 4},
         {x, x, x, x, x, -2, -2, -2, x, x, x}, {x, x, x, x, x, 2, 2, 2, x, x, x}},
        // No box size: nothing to draw.
        {"DRAWOX(CLOSE,0,3);", std::vector<double>(n, x), std::vector<double>(n, x), std::vector<double>(n, x),
         std::vector<double>(n, x)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.source ? k.source : "OX");
        const int number = k.source ? formula_fixtures::AddSource(k.source) : no;
        ASSERT_GT(number, 0);
        Calculation c(data, number);
        ASSERT_EQ(c.calcResult, 1);
        const QFCALC_OUTLINE* rise = c.out;
        const QFCALC_OUTLINE* fall = c.out + 1;
        EXPECT_EQ(+rise->style, 25);
        EXPECT_EQ(+fall->style, 25);
        EXPECT_EQ(+rise->color, static_cast<int32_t>(data.GetSysColor(2)));
        EXPECT_EQ(+fall->color, static_cast<int32_t>(data.GetSysColor(1)));
        EXPECT_EQ(DrawArrayText(rise, 2).substr(0, 5), "10 i1");  // full width, hollow
        EXPECT_EQ(DrawArrayText(fall, 2).substr(0, 5), "10 i1");
        EXPECT_EQ(c.out[2].count, 0);
        const std::vector<double>* want[4] = {&k.riseLo, &k.riseHi, &k.fallLo, &k.fallHi};
        for (int part = 0; part < 4; ++part) {
            const std::vector<double> got = c.line(part / 2, part % 2);
            ASSERT_EQ(static_cast<int>(got.size()), n);
            for (int i = 0; i < n; ++i) {
                const double w = (*want[part])[static_cast<size_t>(i)];
                if (std::isnan(w)) EXPECT_TRUE(std::isnan(got[static_cast<size_t>(i)])) << "part " << part << " bar " << i;
                else EXPECT_NEAR(got[static_cast<size_t>(i)], price(w), 1e-9 * price(w)) << "part " << part << " bar " << i;
            }
        }
    }
}

// Texts live as long as the output object and are released once per element holding them.
TEST_F(FormulaDrawStyles, TextsSurviveARecalculationAndTheDestruction) {
    const int no = formula_fixtures::AddSource("DRAWTEXT(C>0,H,'每根');\nPANETEXT(1,1,'标题');");
    FakeData data(formula_fixtures::W15k());
    Calculation c(data, no);
    ASSERT_EQ(c.calcResult, 1);
    QFCalcHandle h = _QFCalc_NewCalcObject();
    ASSERT_EQ(_QFCalc_InputData(h, 0x0001, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 1);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(_QFCalc_Calc1(h, no, c.out), 1);
    EXPECT_STREQ(qfo_value(c.out, 1, formula_fixtures::kW15kBars - 1)->text(), "每根");
    EXPECT_STREQ(qfo_value(c.out + 1, 1, 1)->text(), "标题");
    _QFCalc_DeleteCalcObject(h);
}

}  // namespace
