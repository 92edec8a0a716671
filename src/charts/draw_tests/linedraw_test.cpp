#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charts/indexline.h"
#include "controls/dibbitmap.h"
#include "marketdata/market.h"
#include "plat/gdi_surface.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/testindicator.h"
#include "win/winapi.h"

using namespace win;
using drawtest::kEmpty;
using drawtest::TestIndicator;

namespace {

TEST(IndexLineAccessors, WithoutARecordAndStoredDecimals) {
    CZqIndexLine line;
    EXPECT_EQ(line.GetStyle(), 1);
    EXPECT_FALSE(line.IsVisible());
    EXPECT_EQ(line.GetWidth(), 0);
    EXPECT_EQ(line.GetFontSize(), 255);
    EXPECT_EQ(line.GetDecimals(), 0);
    EXPECT_EQ(line.GetName(), nullptr);
    EXPECT_EQ(line.GetValue(0, 0), CZqIndexLine::EmptyValue());

    TestIndicator t;
    CZqIndexLine* l = t.AddLine(0, {{1, 2, 3}, {4, 5, 6}});
    const struct { int stored, reads; } decimals[] = {{11, 2}, {10, 10}, {0, 0}, {255, 2}};
    for (const auto& d : decimals) {
        l->GetRecord()->decimals = static_cast<uint8_t>(d.stored);
        EXPECT_EQ(l->GetDecimals(), d.reads) << d.stored;
    }
    EXPECT_EQ(l->GetValue(0, 3), CZqIndexLine::EmptyValue());   // i = n
    EXPECT_EQ(l->GetValue(0, -1), CZqIndexLine::EmptyValue());  // i < 0
    EXPECT_EQ(l->GetValue(2, 0), CZqIndexLine::EmptyValue());   // j above the extra count
    EXPECT_DOUBLE_EQ(l->GetValue(1, 2)->number(), 6);
}

// One line drawn bar by bar into a 200 x 150 pane over 0..100: bar k is centred at 6 + 10k,
// value v lies trunc(1.33 v) above the bottom.
class LineDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        std::memcpy(savedColors, SystemColorTable, sizeof savedColors);
        SystemColorTable[0] = 0;
        SystemColorTable[1] = RGB(0, 200, 200);
        SystemColorTable[2] = RGB(230, 0, 0);
        dc = CreateCompatibleDC(nullptr);
        dib.Create(dc, 200, 150);
        old = dib.SelectInto(dc);
        bars.resize(20);
        std::memset(bars.data(), 0, bars.size() * sizeof(KLINE_REC));
        contract.priceScale = 1;
        contract.decimals = 2;
    }
    void TearDown() override {
        dib.Deselect(old);
        dib.Free();
        DeleteDC(dc);
        std::memcpy(SystemColorTable, savedColors, sizeof savedColors);
        plat::test::setFontSource(plat::test::FontSource::Real);
    }
    void Clear() { std::memset(dib.GetBits(), 0, dib.GetImageSize()); }
    void DrawAt(CZqIndexLine* line, int bar, int prevBar = -1, int barCount = 20) {
        line->Draw(dib, 2, 8, bar, prevBar, 0, barCount, bar, prevBar, 1.33, 0, 100, pane, false, bars.data(),
                   &contract);
    }
    COLORREF At(int x, int y) const {
        uint8_t r, g, b;
        dib.GetPixel(x, y, &r, &g, &b);
        return RGB(r, g, b);
    }
    int Y(double v) const { return 150 - static_cast<int>(1.33 * v); }
    int Lit() const {
        int n = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) n += At(x, y) != 0;
        return n;
    }

    RECT pane{0, 0, 200, 150};
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    EDibBitmap dib;
    std::vector<KLINE_REC> bars;
    IDS contract{};
    uint32_t savedColors[kUserColorCount];
};

TEST_F(LineDrawTest, ArrowsNearTheEdgesAreDrawnInTheirVisibleBox) {
    TestIndicator t;
    CZqIndexLine* up = t.AddIntLine(8, std::vector<int>(20, 1));
    bars[0].low = 50;
    DrawAt(up, 0);
    // Centred on x 6, 10 pixels under the low (row 84): box 2..11 x 84+10-6 .. ; filled red.
    EXPECT_EQ(up->GetRecord()->hAlign, 1);
    EXPECT_EQ(At(6, Y(50) - 6 + 10 + 6), RGB(230, 0, 0));
    // At the left edge (x of bar 0 is 6, box from 2) and at the top: the shape starts at the
    // visible corner.
    Clear();
    pane = {4, 0, 200, 150};
    DrawAt(up, 0);
    // The shape starts at the visible corner (4, 94): its shaft (x 2..6) now covers x 6..10.
    EXPECT_EQ(At(8, Y(50) + 10 + 6), RGB(230, 0, 0));
    EXPECT_EQ(At(5, Y(50) + 10 + 6), 0u);
    Clear();
    pane = {0, 0, 200, 150};
    CZqIndexLine* down = t.AddIntLine(11, std::vector<int>(20, 1));
    bars[3].high = 110;  // box partly above the top of the pane
    DrawAt(down, 3);
    EXPECT_GT(Lit(), 0);
    EXPECT_EQ(At(36, 0), RGB(0, 200, 200));  // an outline in the falling colour, clipped at row 0
}

TEST_F(LineDrawTest, NumbersUseTheirDecimals) {
    TestIndicator t;
    const struct { double decimals; const char* text; } cases[] = {{255, "3.14"}, {3, "3.142"}, {12, "3.1415900000"}};
    for (const auto& c : cases) {
        TestIndicator one;
        CZqIndexLine* n = one.AddLine(19, {{50, 50}, {3.14159, 3.14159}, {kEmpty, kEmpty}});
        n->GetRecord()->extra[n->GetValueCount() + 0].rawSetInt(static_cast<int>(c.decimals));
        plat::test::GdiLog log(dc);
        DrawAt(n, 1);
        log.stop();
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.text}) << c.decimals;
    }
}

TEST_F(LineDrawTest, SegmentPairsPairFirstWithSecondNeverSecondWithThird) {
    TestIndicator t;
    CZqIndexLine* l = t.AddLine(18, {{20, 20, 60, 60}});
    l->SetColor(RGB(255, 255, 255));
    l->lastX = l->lastY = INT_MAX;
    for (int bar = 0; bar < 4; ++bar) DrawAt(l, bar);
    // 1-2 on row Y(20) and 3-4 on row Y(60); nothing between bars 1 and 2.
    EXPECT_EQ(At(11, Y(20)), RGB(255, 255, 255));
    EXPECT_EQ(At(31, Y(60)), RGB(255, 255, 255));
    EXPECT_EQ(At(21, Y(40)), 0u);
    // A flat pair extended both ways keeps its row to both edges (slope 0, no division).
    TestIndicator e;
    CZqIndexLine* ext = e.AddLine(18, {{40, 40, 40, 40, 40, 40, 40}, {3}});
    e.ind.GetLine(0)->GetRecord()->extra[0].rawSetInt(3);
    ext->SetColor(RGB(255, 255, 255));
    ext->lastX = ext->lastY = INT_MAX;
    Clear();
    DrawAt(ext, 5);
    DrawAt(ext, 6);
    EXPECT_EQ(At(0, Y(40)), RGB(255, 255, 255));
    EXPECT_EQ(At(199, Y(40)), RGB(255, 255, 255));
}

TEST_F(LineDrawTest, RaysStopAtTheRangeAndZeroSlopesPass) {
    TestIndicator t;
    // Start at 90 with slope 5 per bar: the forward end stops at 100 after two bars.
    CZqIndexLine* r = t.AddLine(20, {{90}, {5}});
    r->SetColor(RGB(255, 255, 255));
    DrawAt(r, 0);
    EXPECT_EQ(At(6 + 19, Y(100) + 1), RGB(255, 255, 255));
    EXPECT_EQ(At(6 + 25, Y(100)), 0u);  // nothing beyond x of bar 2
    // Downward to minValue.
    TestIndicator d;
    CZqIndexLine* down = d.AddLine(20, {{10}, {-5}});
    down->SetColor(RGB(255, 255, 255));
    Clear();
    DrawAt(down, 0);
    EXPECT_EQ(At(6 + 25, 149), 0u);
    // Slope 0 from above maxValue (in the title band): no division, a flat ray.
    TestIndicator z;
    CZqIndexLine* flat = z.AddLine(20, {{105}, {0}});
    flat->SetColor(RGB(255, 255, 255));
    Clear();
    DrawAt(flat, 0, -1, 5);
    EXPECT_EQ(At(30, Y(105)), RGB(255, 255, 255));
}

TEST_F(LineDrawTest, BandsFillBetweenCrossingEdges) {
    TestIndicator t;
    CZqIndexLine* b = t.AddLine(22, {{1, 1}, {20, 80}, {80, 20}});
    b->SetColor(RGB(255, 255, 255));
    DrawAt(b, 1, 0);
    for (int x = 6; x <= 16; ++x) {
        EXPECT_EQ(At(x, Y(50)), RGB(255, 255, 255)) << x;  // every column covers the crossing row
    }
    EXPECT_EQ(At(6, Y(20)), RGB(255, 255, 255));
    EXPECT_EQ(At(6, Y(80)), RGB(255, 255, 255));
    EXPECT_EQ(At(17, Y(50)), 0u);
}

TEST_F(LineDrawTest, BoxesShiftByTheirCode) {
    const struct { int code; int left; bool filled; } cases[] = {
        {0, 2 + 2, true},       // f = 10 tenths: the whole bar, left = 0 + 0 + 2 + 10*k
        {25, 2 + 2, false},     // hollow, shifted by 2 % of 8 pixels: 0
        {-1000, 2 + 2 - 8, true},
    };
    for (const auto& c : cases) {
        TestIndicator t;
        CZqIndexLine* b = t.AddLine(25, {{30, 30}, {60, 60}, {10, kEmpty}});
        b->GetRecord()->extra[2 + 1].rawSetInt(c.code);  // values[2][1]
        b->SetColor(RGB(255, 255, 255));
        Clear();
        DrawAt(b, 1);
        const int left = 10 + c.left - 2;
        EXPECT_EQ(At(left, Y(45)), RGB(255, 255, 255)) << c.code;
        EXPECT_EQ(At(left - 1, Y(45)), 0u) << c.code;
        EXPECT_EQ(At(left + 3, Y(45)), c.filled ? RGB(255, 255, 255) : 0u) << c.code;
    }
}

TEST_F(LineDrawTest, RulesCrossThePaneInTheirPenStyle) {
    for (int code : {0, 1, 2}) {
        TestIndicator t;
        CZqIndexLine* r = t.AddLine(26, {{1, 1}, {static_cast<double>(code), kEmpty}});
        r->GetRecord()->extra[0].rawSetInt(code);
        r->SetColor(RGB(255, 0, 0));
        Clear();
        DrawAt(r, 2);
        int lit = 0;  // pixels in the line colour (the gaps of a pattern take the background)
        for (int y = Y(100); y < 150; ++y) lit += At(26, y) == RGB(255, 0, 0);
        if (code == 0)
            EXPECT_EQ(lit, 150 - Y(100)) << code;
        else
            EXPECT_LT(lit, 150 - Y(100)) << code;
    }
}

TEST_F(LineDrawTest, TextsAreCutAndMarkedPolylinesEnterFromTheLeftSegmentsTakeTheirColour) {
    TestIndicator t;
    CZqIndexLine* text = t.AddLine(21, {{50, 50}, {kEmpty, kEmpty}, {4, kEmpty}});
    text->GetRecord()->extra[2].rawSetInt(4);  // values[2][0]: the text moves up 4 pixels
    std::string longText(300, 'x');
    longText[258] = '\xD6';  // a lead byte at the cut: the character goes whole
    auto* slot = const_cast<_qfvariant*>(qfo_value(text->GetRecord(), 1, 1));
    slot->rawSetText(qfv_text_new(longText.c_str(), longText.size()));
    text->SetColor(RGB(255, 255, 255));
    plat::test::GdiLog log(dc);
    DrawAt(text, 1);
    log.stop();
    ASSERT_EQ(log.texts().size(), 2u);  // the text, then the dot's empty opaque output
    EXPECT_EQ(log.texts()[0], std::string(258, 'x'));
    EXPECT_EQ(log.texts()[1], "");
    EXPECT_EQ(At(16, Y(50) - 4), RGB(255, 255, 255));  // the dot at the anchor, moved up

    // A polyline whose last point lies left of the pane enters at the left edge.
    TestIndicator p;
    CZqIndexLine* poly = p.AddLine(24, {{50, 50, 50}});
    poly->SetColor(RGB(255, 255, 255));
    Clear();
    pane = {20, 0, 200, 150};
    poly->lastX = 5;  // the point before, left of the pane
    poly->lastY = Y(50);
    DrawAt(poly, 2);  // x 20 + 26
    EXPECT_EQ(At(20, Y(50)), RGB(255, 255, 255));
    EXPECT_EQ(At(19, Y(50)), 0u);
    pane = {0, 0, 200, 150};

    // A coloured segment takes the colour of its bar; an empty colour draws nothing.
    TestIndicator c;
    CZqIndexLine* seg = c.AddLine(23, {{20, 80, 80}, {kEmpty, kEmpty, kEmpty}});
    const_cast<_qfvariant*>(qfo_value(seg->GetRecord(), 1, 1))->rawSetInt(RGB(0, 255, 0));
    Clear();
    DrawAt(seg, 1, 0);
    EXPECT_EQ(At(6, Y(20)), RGB(0, 255, 0));
    Clear();
    DrawAt(seg, 2, 1);
    EXPECT_EQ(Lit(), 0);
}

// Pictures come from ..\cfg\Bmp and ..\cfg\Icon beside the program folder.
class LinePictureTest : public LineDrawTest {
protected:
    void SetUp() override {
        LineDrawTest::SetUp();
        tree = std::make_unique<plat::test::TempInstallTree>(plat::test::makeInstallTree());
        Picture("cfg/Bmp/flag.bmp", RGB(10, 200, 10));
        Picture("cfg/Bmp/flag.BMP", RGB(200, 10, 10));
        Picture("cfg/Icon/Icon1.bmp", RGB(1, 2, 250));
        Picture("cfg/Icon/Icon14.bmp", RGB(250, 2, 1));
    }
    void TearDown() override {
        tree.reset();
        LineDrawTest::TearDown();
    }
    void Picture(const std::string& rel, COLORREF c) {
        EDibBitmap b;
        b.Create(dc, 6, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) b.SetPixel(x, y, c);
        tree->makeDir(rel.substr(0, rel.rfind('/')));
        ASSERT_TRUE(plat::gdi::SaveBitmap(b.GetBitmap(), tree->host(rel), plat::gdi::ImageFormat::Bmp));
    }
    COLORREF Named(int style, const _qfvariant& first) {
        TestIndicator t;
        CZqIndexLine* l = t.AddLine(style, {{50, 50}, {kEmpty, kEmpty}});
        l->GetRecord()->extra[0] = first;
        l->GetRecord()->hAlign = 1;
        l->GetRecord()->vAlign = 1;
        Clear();
        DrawAt(l, 1);
        return At(16, Y(50));
    }
    std::unique_ptr<plat::test::TempInstallTree> tree;
};

TEST_F(LinePictureTest, BitmapNamesAndIconNumbers) {
    auto text = [](const char* s) {
        _qfvariant v;
        v.rawSetText(qfv_text_new(s, std::strlen(s)));
        return v;
    };
    auto number = [](int n) {
        _qfvariant v;
        v.rawSetInt(n);
        return v;
    };
    _qfvariant dbl;
    dbl.rawSetDouble(3.0);
    EXPECT_EQ(Named(14, text("flag")), RGB(10, 200, 10));
    EXPECT_EQ(Named(14, text("flag.BMP")), RGB(200, 10, 10));
    EXPECT_EQ(Named(14, text("..\\x")), 0u);  // refused before it joins the path
    EXPECT_EQ(Named(14, text("none")), 0u);
    EXPECT_EQ(Named(16, number(0)), RGB(1, 2, 250));
    EXPECT_EQ(Named(16, number(20)), RGB(250, 2, 1));
    EXPECT_EQ(Named(16, dbl), RGB(250, 2, 1));
}

}  // namespace
