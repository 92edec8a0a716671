/*
 * Checks where an indicator counts as hit by a point and what it paints into a pane: texts,
 * messages, gradients, bar backgrounds and pictures. The hit tests need no drawing surface and go
 * through one helper with fixed bar geometry. The drawing tests share a fixture with a memory DC
 * and a pane-sized bitmap: they fill an indicator's rows, put text into a slot where needed, draw,
 * then read pixels back or look at the GDI log. The fixture overwrites global colour and font
 * entries, so it saves them first and restores them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charts/index2.h"
#include "controls/dibbitmap.h"
#include "plat/gdi_surface.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/testindicator.h"
#include "win/winapi.h"

using namespace win;
using drawtest::kEmpty;
using drawtest::Series;
using drawtest::TestIndicator;

namespace {

// Pane 200 x 117 over 0..100 (plot height 100, one pixel a unit); bar k spans x 10k+2 .. 10k+10,
// centre 10k + 6.
bool Hit(TestIndicator& t, const Series& s, int x, int y, double lo = 0, double hi = 100) {
    RECT pane{0, 0, 200, 117};
    return t.ind.HitTest(POINT{x, y}, pane, 0, static_cast<int>(s.times.size()), s.times.data(),
                         static_cast<int>(s.times.size()), s.bars.data(), static_cast<int>(s.bars.size()), 8, 2, lo,
                         hi, false);
}

TEST(IndicatorHitTest, Table) {
    Series s(6);
    s.times[4] += 100;  // chart bar 4 is missing from the series
    TestIndicator candle;
    candle.AddLine(17, {{60}, {50}, {20}, {55}});  // high 60 at row 57, low 20 at 97
    TestIndicator volume;
    volume.AddLine(7, {{40}});
    TestIndicator stick;
    stick.AddLine(3, {{12}});
    TestIndicator curve;
    curve.AddLine(0, {{50, 50, kEmpty, 50, 50, 50}});
    struct Case { const char* what; TestIndicator* t; int x, y; double lo, hi; bool hit; };
    // Bar 0 spans x 2 to 10, so x 11 and x 1 still hit with one pixel of tolerance, while 12 and 0
    // miss. Vertically, value 40 has its top at row 117 - 40 = 77, and row 76 still hits. For the
    // curve, x 21 lies between the centres 16 and 26: the empty value at bar 2 is bridged along
    // row 67. x 41 lies between 36 and 46, where bar 4 has no matching time, and that gap is not
    // bridged.
    const Case cases[] = {
        {"candle wick column +1", &candle, 11, 80, 0, 100, true},
        {"candle +2", &candle, 12, 80, 0, 100, false},
        {"candle -1", &candle, 1, 80, 0, 100, true},
        {"candle -2", &candle, 0, 80, 0, 100, false},
        {"candle above the high", &candle, 6, 55, 0, 100, false},
        {"candle one above", &candle, 6, 56, 0, 100, true},
        {"volume bar side +1", &volume, 11, 100, 0, 100, true},
        {"volume bar side +2", &volume, 12, 100, 0, 100, false},
        {"volume bar top", &volume, 5, 76, 0, 100, true},
        {"stick centre +1", &stick, 7, 110, 0, 100, true},
        {"stick centre +2", &stick, 8, 110, 0, 100, false},
        // 5..20 over 100 pixels: 12 sits at row 117 - 46 = 71, the base 5 at 117.
        {"stick 12 in 5..20", &stick, 6, 80, 5, 20, true},
        {"stick below the base", &stick, 6, 119, 5, 20, false},
        {"curve across an empty value", &curve, 21, 67, 0, 100, true},
        {"curve across a missing bar", &curve, 41, 67, 0, 100, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Hit(*c.t, s, c.x, c.y, c.lo, c.hi), c.hit) << c.what;
    // An indicator without values never hits.
    TestIndicator empty;
    EXPECT_FALSE(Hit(empty, s, 6, 67));
}

class PaneExtrasTest : public ::testing::Test {
protected:
    // The global tables are copied before any entry changes. Clearing the font entry first keeps
    // fields of an earlier font from affecting text sizes.
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        std::memcpy(savedColors, SystemColorTable, sizeof savedColors);
        savedFont = UserFontTable[5];
        SystemColorTable[12] = RGB(200, 200, 0);
        UserFontTable[5] = UserFont{};
        std::strcpy(UserFontTable[5].face, "Arial");
        UserFontTable[5].size = 12;
        dc = CreateCompatibleDC(nullptr);
        dib.Create(dc, 200, 117);
        old = dib.SelectInto(dc);
    }
    // The bitmap leaves the DC before it is freed, because GDI does not delete a bitmap that is
    // still selected.
    void TearDown() override {
        dib.Deselect(old);
        dib.Free();
        DeleteDC(dc);
        std::memcpy(SystemColorTable, savedColors, sizeof savedColors);
        UserFontTable[5] = savedFont;
        plat::test::setFontSource(plat::test::FontSource::Real);
    }
    COLORREF At(int x, int y) const {
        uint8_t r, g, b;
        dib.GetPixel(x, y, &r, &g, &b);
        return RGB(r, g, b);
    }
    // Zeroing the bitmap first makes a pixel value of 0 mean "not painted" in the checks that
    // follow. Width plus gap should stay 10 for the column numbers in the tests to hold.
    void Backgrounds(TestIndicator& t, const Series& s, double barWidth = 8, double gap = 2) {
        std::memset(dib.GetBits(), 0, dib.GetImageSize());
        t.ind.DrawBackgrounds(dc, pane, 0, static_cast<int>(s.times.size()), s.times.data(),
                              static_cast<int>(s.times.size()), s.bars.data(), static_cast<int>(s.bars.size()),
                              barWidth, gap, true);
    }
    // Puts a text into row j at bar i of a line's existing record, so AddLine has to run first.
    // Callers leave kEmpty at that position as a placeholder.
    static void SetText(CZqIndexLine* l, int j, int i, const char* text) {
        auto* slot = const_cast<_qfvariant*>(qfo_value(l->GetRecord(), j, i));
        *slot = _qfvariant();
        slot->rawSetText(qfv_text_new(text, std::strlen(text)));
    }

    RECT pane{0, 0, 200, 117};
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    EDibBitmap dib;
    uint32_t savedColors[kUserColorCount];
    UserFont savedFont;
};

TEST_F(PaneExtrasTest, TextsShowOnlyWhenAskedAndPlaceByTheirCode) {
    TestIndicator t;
    CZqIndexLine* hidden = t.AddLine(27, {{0, 0, 0}, {0, kEmpty, 1}});
    SetText(hidden, 1, 1, "hidden");
    EXPECT_FALSE(t.ind.DrawTexts(dib, pane, true));

    TestIndicator shown;
    CZqIndexLine* l = shown.AddLine(27, {{0, 0, 0}, {1, kEmpty, 7.9}});
    SetText(l, 1, 1, "AB");
    // Drawing starts at t, whose own text has condition 0, and goes on to the chained indicator,
    // so the log holds "AB" alone.
    t.Chain(shown);
    plat::test::GdiLog log(dc);
    EXPECT_TRUE(t.ind.DrawTexts(dib, pane, true));
    log.stop();
    ASSERT_EQ(log.texts(), std::vector<std::string>{"AB"});
    // 7.9 places like 7, that is centred in the pane area below the title band.
    SIZE ext{};
    {
        // The height of -12 matches the size 12 set in the fixture's font entry, so the measured
        // extent is that of the drawn text.
        HGDIOBJ f = SelectObject(dc, CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, "Arial"));
        GetTextExtentPoint32A(dc, "AB", 2, &ext);
        // SelectObject puts the old font back and returns the created one, which is then no longer
        // selected and can be deleted.
        DeleteObject(SelectObject(dc, f));
    }
    const auto& r = log.records()[0];
    EXPECT_EQ(r.rect.left, (200 - ext.cx) / 2);
    EXPECT_EQ(r.rect.top, 17 + (100 - ext.cy) / 2);
    EXPECT_FALSE(t.ind.DrawTexts(dib, pane, false));

    plat::test::GdiLog msg(dc);
    t.ind.DrawMessage(dib, pane, "none", 5);
    t.ind.DrawMessage(dib, pane, "left", 1);
    msg.stop();
    // Code 5 draws nothing, so the first record belongs to "left", which code 1 places at the
    // pane's left edge.
    EXPECT_EQ(msg.texts(), std::vector<std::string>{"left"});
    EXPECT_EQ(msg.records()[0].rect.left, 0);
}

TEST_F(PaneExtrasTest, GradientAndBarColours) {
    Series s(4);
    TestIndicator g;
    // Row 1 holds a condition and then the two end colours as COLORREF values, with red in the low
    // byte: 255 is red and 16711680 is blue.
    g.AddLine(15, {{0, 0, 0, 0}, {1, 255, 16711680, 0}});
    Backgrounds(g, s);
    // Columns 1 ... 198: red to blue by t = (x - 1) / 199.
    EXPECT_EQ(At(1, 17), RGB(255, 0, 0));
    // At x 100, t is 99 / 199, about 0.497, which gives red 128 and blue 126 after truncation.
    for (int x : {1, 50, 100, 198}) {
        double t = (x - 1) / 199.0;
        EXPECT_EQ(At(x, 60), RGB(static_cast<int>(255 - 255 * t), 0, static_cast<int>(255 * t))) << x;
    }
    EXPECT_EQ(At(199, 60), 0u);
    EXPECT_EQ(At(0, 60), 0u);

    TestIndicator bars28;
    // Row 0 is the condition for each bar; row 1 starts with the colour for true, then the one for
    // false (65280 is green).
    bars28.AddLine(28, {{1, kEmpty, 0, 1}, {255, 65280}});
    Backgrounds(bars28, s, 7, 3);
    // Bar 0: x 0 .. 10 (one pixel wider than the step), rows 18 .. 115.
    EXPECT_EQ(At(0, 18), RGB(255, 0, 0));
    // Column 10 is also where bar 1 begins; it keeps the red of bar 0 because bar 1 has no value
    // and paints nothing.
    EXPECT_EQ(At(10, 115), RGB(255, 0, 0));
    EXPECT_EQ(At(0, 17), 0u);
    EXPECT_EQ(At(0, 116), 0u);
    EXPECT_EQ(At(15, 50), 0u);              // bar 1: no value
    EXPECT_EQ(At(25, 50), RGB(0, 255, 0));  // bar 2: condition false
    EXPECT_EQ(At(35, 50), RGB(255, 0, 0));
}

TEST_F(PaneExtrasTest, PicturesAreCutAtThePaneEdges) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    EDibBitmap pic;
    // The picture is larger than the pane both ways, so the painted area ends at the pane's limits
    // and not at the picture's own edge.
    pic.Create(dc, 300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) pic.SetPixel(x, y, RGB(9, 99, 199));
    tree.makeDir("cfg/Bmp");
    ASSERT_TRUE(plat::gdi::SaveBitmap(pic.GetBitmap(), tree.host("cfg/Bmp/logo.bmp"), plat::gdi::ImageFormat::Bmp));
    ASSERT_TRUE(plat::gdi::SaveBitmap(pic.GetBitmap(), tree.host("cfg/Bmp/Logo.BMP"), plat::gdi::ImageFormat::Bmp));
    Series s(3);
    // The first name has no extension and finds logo.bmp; the second brings its own and is used as
    // given.
    for (const char* name : {"logo", "Logo.BMP"}) {
        TestIndicator t;
        CZqIndexLine* l = t.AddLine(13, {{0, 0, 0}, {1, kEmpty}});
        SetText(l, 1, 1, name);
        Backgrounds(t, s);
        EXPECT_EQ(At(1, 17), RGB(9, 99, 199)) << name;
        EXPECT_EQ(At(198, 116), RGB(9, 99, 199)) << name;
        EXPECT_EQ(At(199, 116), 0u) << name;  // the rightmost visible column is not copied
        EXPECT_EQ(At(0, 17), 0u) << name;
        // Row 16 is the last row of the title band, which the picture must leave untouched.
        EXPECT_EQ(At(1, 16), 0u) << name;
    }
    TestIndicator bad;
    CZqIndexLine* l = bad.AddLine(13, {{0, 0, 0}, {1, kEmpty}});
    // Resolved from cfg/Bmp, this name would lead back to the picture saved above, so the blank
    // pixel shows that the name itself is refused, not that a file is absent.
    SetText(l, 1, 1, "..\\Bmp\\logo");
    Backgrounds(bad, s);
    EXPECT_EQ(At(1, 17), 0u);
}

}  // namespace
