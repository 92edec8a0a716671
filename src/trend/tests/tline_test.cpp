#include "trend/tline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/dibbitmap.h"
#include "plat/test_gdi.h"
#include "trend/linekinds.h"
#include "public/utildata.h"
#include "trend/trendhooks.h"
#include "win/gdi.h"

using namespace win;

namespace {

// A 100-bar series at bar times 1000, 1010, ...; every bar's high 110.00 and low 95.00. Plot
// (50, 20)-(650, 320), prices 90..120 (10 pixels a unit), bars 4 wide with a gap of 2: bar i's
// centre is 54 + 6 i, price p lies at 320 - 10 (p - 90). Drawn into a 700 x 340 memory DC.
class DrawnLine : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.capacity = 4;
        info.categoryCount = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "SQS");
        g_MarketInfos[0] = info;
        g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
        g_MarketCount = 1;
        IDS& ids = g_Markets[0]->contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "cu01");
        ids.priceScale = 100;
        ids.decimals = 2;
        g_Markets[0]->contractCount = 1;
        stk = STKPTR(&ids);
        times.resize(100);
        bars.resize(100);
        for (int i = 0; i < 100; ++i) {
            times[i] = 1000u + 10u * static_cast<uint32_t>(i);
            std::memset(&bars[i], 0, sizeof bars[i]);
            bars[i].time = times[i];
            bars[i].high = 11000;
            bars[i].low = 9500;
            bars[i].open = bars[i].close = 10000;
        }
        std::memcpy(saved, SystemColorTable, sizeof saved);
        SystemColorTable[0] = 0;
        SystemColorTable[34] = RGB(255, 255, 0);
        dc = CreateCompatibleDC(nullptr);
        dib.Create(dc, 700, 340);
        old = dib.SelectInto(dc);
        std::memset(dib.GetBits(), 0, static_cast<size_t>(dib.GetImageSize()));
        trendhooks::SetSnapTicked(nullptr);
        trendhooks::SetTextDialog(nullptr);
    }
    void TearDown() override {
        trendhooks::SetSnapTicked(nullptr);
        trendhooks::SetTextDialog(nullptr);
        dib.Deselect(old);
        dib.Free();
        DeleteDC(dc);
        std::memcpy(SystemColorTable, saved, sizeof saved);
        DestroyAllMarkets();
    }

    void Place(TLine& l, uint16_t type, uint16_t anchors) {
        ASSERT_TRUE(l.SetKind(type, anchors, 0));
        Ctx(l);
    }
    void Ctx(TLine& l) {
        RECT r{50, 20, 650, 320};
        l.m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 0, 100, r, 90, 120, 4, 2);
    }
    bool Blank() const {
        const uint8_t* p = dib.GetBits();
        for (int i = 0; i < dib.GetImageSize(); ++i)
            if (p[i]) return false;
        return true;
    }
    static LINE_POINT Point(int x, int y) {
        LINE_POINT p{};
        p.x = x;
        p.y = y;
        return p;
    }
    static int X(int bar) { return 54 + 6 * bar; }
    static int Y(double price) { return static_cast<int>(320 - 10 * (price - 90)); }

    STKPTR stk;
    std::vector<uint32_t> times;
    std::vector<KLINE_REC> bars;
    uint32_t saved[kUserColorCount];
    HDC dc = nullptr;
    EDibBitmap dib;
    HGDIOBJ old = nullptr;
};

TEST_F(DrawnLine, DefaultsOfANewFigure) {
    TLine l;
    EXPECT_EQ(l.m_fontHeight, 15);
    EXPECT_EQ(l.m_fontStyle, 0);
    EXPECT_EQ(l.m_color, RGB(255, 255, 0));
    EXPECT_STREQ(l.m_fontName, "Tahoma");
    EXPECT_EQ(l.m_state, 0);
    EXPECT_EQ(l.m_current, 0u);
    EXPECT_EQ(l.m_anchors, nullptr);
    EXPECT_FALSE(l.SetKind(1, 3, 0));
    EXPECT_TRUE(l.SetKind(1, 2, 22));
    EXPECT_EQ(l.m_anchorCount, 2);
    EXPECT_EQ(l.m_pointCount, 22);
    std::string longText(300, 'a');
    l.SetText(longText.c_str());
    EXPECT_EQ(std::strlen(l.m_text), 255u);
    l.SetFontName(longText.c_str());
    EXPECT_EQ(std::strlen(l.m_fontName), 31u);
}

TEST_F(DrawnLine, PlacingThroughPressesAndMovesLeavesTheBitmapClean) {
    TLine l;
    Place(l, 0, 2);
    EXPECT_EQ(l.OnPlaceMouse(X(3) + 1, Y(100), dc), 1);
    EXPECT_EQ(l.m_current, 1u);
    EXPECT_EQ(l.m_anchors[0].time, 1030u);
    EXPECT_FLOAT_EQ(l.m_anchors[0].price, 100.0f);
    EXPECT_EQ(l.m_anchors[0].x, X(3));
    EXPECT_TRUE(Blank());
    l.OnEditMouse(X(20), Y(105), dc);  // the rubber band
    EXPECT_FALSE(Blank());
    l.OnEditMouse(X(30), Y(103), dc);
    EXPECT_FALSE(Blank());
    EXPECT_EQ(l.m_anchors[1].state, 2);
    EXPECT_EQ(l.OnPlaceMouse(X(30), Y(103), dc), 1);
    EXPECT_TRUE(Blank());  // erased; a figure of no kind has no shape
    EXPECT_EQ(l.m_state, 1);
    EXPECT_EQ(l.m_current, 0u);
    EXPECT_EQ(l.m_anchors[1].time, 1300u);
    EXPECT_FLOAT_EQ(l.m_anchors[1].price, 103.0f);
    EXPECT_EQ(l.m_anchors[1].state, 1);
}

TEST_F(DrawnLine, SnappingTakesTheHighWithinNinePixels) {
    struct Case {
        int x, y;
        bool ticked;
        float price;
    };
    const Case cases[] = {
        {X(3), Y(110) + 9, true, 110.0f},   // 9 pixels: the high
        {X(3), Y(110) + 10, true, 109.0f},  // 10 pixels: under the mouse
        {X(3), Y(110) + 9, false, 109.1f},  // the box unticked
        {10, Y(110) + 5, true, 109.5f},     // left of the plot: the first bar, never snapped
    };
    for (const Case& c : cases) {
        static bool ticked;
        ticked = c.ticked;
        trendhooks::SetSnapTicked([] { return ticked; });
        TLine l;
        Place(l, 0, 2);
        l.OnPlaceMouse(c.x, c.y, dc);
        EXPECT_NEAR(l.m_anchors[0].price, c.price, 1e-4) << c.x << "," << c.y;
        if (c.x < 50) {
            EXPECT_EQ(l.m_anchors[0].time, 1000u);
        }
    }
}

TEST_F(DrawnLine, TextFigureFollowsItsDialog) {
    for (bool ok : {false, true}) {
        static bool answer;
        answer = ok;
        trendhooks::SetTextDialog([](TLine* line) {
            std::memset(line->m_text, 'x', sizeof line->m_text);  // an unterminated text
            return answer;
        });
        TLine l;
        Place(l, 15, 1);
        EXPECT_EQ(l.OnPlaceMouse(X(5), Y(100), dc), ok ? 1 : 0);
        EXPECT_EQ(l.m_state, ok ? 1 : 0);
        EXPECT_EQ(std::strlen(l.m_text), 255u);
    }
}

TEST_F(DrawnLine, GoldenSectionExchangesItsAnchors) {
    TLine l;
    Place(l, 5, 2);
    l.OnPlaceMouse(X(2), Y(100), dc);
    l.OnPlaceMouse(X(8), Y(104), dc);
    EXPECT_EQ(l.m_anchors[0].time, 1080u);
    EXPECT_EQ(l.m_anchors[1].time, 1020u);
}

TEST_F(DrawnLine, HitCodesAndEditing) {
    TLine l;
    Place(l, 0, 2);
    EXPECT_EQ(l.HitTest({X(2), Y(100)}), -1);  // being placed
    l.OnPlaceMouse(X(2), Y(100), dc);
    l.OnPlaceMouse(X(8), Y(104), dc);
    EXPECT_EQ(l.HitTest({X(2) + 3, Y(100) - 3}), 0);
    EXPECT_EQ(l.HitTest({X(8), Y(104) + 3}), 1);
    EXPECT_EQ(l.HitTest({X(8) + 4, Y(104)}), -1);

    // A code that names no part ends the edit unchanged.
    l.m_current = 7;
    EXPECT_EQ(l.OnPlaceMouse(100, 100, dc), 1);
    EXPECT_EQ(l.m_state, 1);

    // The whole figure moved by three bars and one unit.
    l.m_current = 256;
    l.OnPlaceMouse(X(5), Y(102), dc);
    EXPECT_EQ(l.m_state, 2);
    EXPECT_EQ(l.m_dragMode, 2);
    l.OnEditMouse(X(6), Y(102), dc);
    EXPECT_EQ(l.m_anchors[0].x, X(3));
    l.OnPlaceMouse(X(8), Y(103), dc);
    EXPECT_EQ(l.m_state, 1);
    EXPECT_EQ(l.m_dragMode, 0);
    EXPECT_EQ(l.m_anchors[0].time, 1050u);
    EXPECT_FLOAT_EQ(l.m_anchors[0].price, 101.0f);
    EXPECT_EQ(l.m_anchors[1].time, 1110u);
    EXPECT_FLOAT_EQ(l.m_anchors[1].price, 105.0f);
    EXPECT_TRUE(Blank());

    // One anchor dragged.
    l.m_current = 1;
    l.OnPlaceMouse(X(11), Y(105), dc);
    EXPECT_EQ(l.m_dragMode, 1);
    l.OnEditMouse(X(40), Y(100), dc);
    l.OnPlaceMouse(X(40), Y(100), dc);
    EXPECT_EQ(l.m_anchors[1].time, 1400u);
    EXPECT_EQ(l.m_anchors[0].time, 1050u);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, MarkersAreClippedAndErasedByASecondDraw) {
    TLine l;
    Place(l, 0, 2);
    LINE_POINT p{};
    p.x = 100, p.y = 100;
    l.DrawMarker(p, dc, l.m_ctx.m_plotRect);
    EXPECT_FALSE(Blank());
    uint8_t r, g, b;
    dib.GetPixel(97, 97, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(255, 255, 0));
    l.DrawMarker(p, dc, l.m_ctx.m_plotRect);
    EXPECT_TRUE(Blank());
    p.x = 10;  // wholly left of the plot
    l.DrawMarker(p, dc, l.m_ctx.m_plotRect);
    EXPECT_TRUE(Blank());
    p.x = 51, p.y = 1000000;
    l.DrawMarkerAt(p, dc, l.m_ctx.m_plotRect);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, DrawColourAvoidsTheBackground) {
    TLine l;
    l.m_color = RGB(10, 10, 10);  // near the black background
    EXPECT_EQ(l.GetDrawColor(false), 0xFFFFFFu);
    SystemColorTable[0] = RGB(250, 250, 250);
    l.m_color = RGB(240, 240, 240);
    EXPECT_EQ(l.GetDrawColor(false), 0u);
    EXPECT_EQ(l.GetDrawColor(true), RGB(250, 250, 250));
}

TEST_F(DrawnLine, NoBarsNeitherPlacesNorDraws) {
    TLine l;
    ASSERT_TRUE(l.SetKind(0, 2, 0));
    EXPECT_EQ(l.OnPlaceMouse(100, 100, dc), 1);
    EXPECT_EQ(l.m_current, 0u);
    l.Relayout(dc, true);
    EXPECT_TRUE(Blank());
    l.MoveBy(1 << 30, 1 << 30);
    l.MoveBy(-(1 << 30), -(1 << 30));
    EXPECT_TRUE(l.ResetTracking());
}

// ---- kinds ----------------------------------------------------------------------------------

TEST(LineFactory, MakesEveryKindWithItsArrays) {
    struct Case {
        int id, anchors, points;
    };
    const Case cases[] = {{1, 2, 3},  {2, 2, 3},  {3, 2, 6},  {4, 2, 0},  {5, 2, 14}, {6, 2, 10}, {7, 2, 0},
                          {8, 2, 4},  {9, 2, 18}, {10, 1, 0}, {11, 2, 0}, {12, 2, 6},  {13, 2, 6},  {14, 2, 9},
                          {15, 1, 0}, {16, 1, 0}, {17, 1, 0}, {20, 1, 0}, {21, 1, 0},  {22, 1, 0},  {23, 1, 0},
                          {24, 1, 0}, {25, 1, 0}, {26, 1, 0}, {27, 1, 0}, {29, 2, 22}};
    for (const Case& c : cases) {
        std::unique_ptr<TLine> l(CreateLineObject(c.id));
        ASSERT_NE(l, nullptr) << c.id;
        EXPECT_EQ(l->m_type, c.id);
        EXPECT_EQ(l->m_anchorCount, c.anchors) << c.id;
        EXPECT_EQ(l->m_pointCount, c.points) << c.id;
        EXPECT_EQ(l->m_points == nullptr, c.points == 0) << c.id;
        EXPECT_EQ(l->m_showMarks, 0);
        if (c.id <= 2) {
            EXPECT_EQ(l->m_points[2].x, -1);
        }
    }
    for (int id : {0, 18, 19, 28, 30, -1, 1000}) EXPECT_EQ(CreateLineObject(id), nullptr) << id;
}

TEST_F(DrawnLine, TwoPointLineRunsAcrossThePlot) {
    struct Case {
        int x0, y0, x1, y1;
        LINE_POINT p0, p1;
    };
    const Case cases[] = {
        {X(2), 100, X(9), 100, Point(50, 100), Point(650, 100)},   // horizontal
        {X(4), 100, X(4), 200, Point(X(4), 20), Point(X(4), 320)},  // vertical
        {100, 100, 200, 150, Point(50, 75), Point(540, 320)},       // leaves through the bottom
    };
    for (const Case& c : cases) {
        std::unique_ptr<TLine> l(CreateLineObject(1));
        Ctx(*l);
        l->m_state = 1;
        l->m_anchors[0].x = c.x0, l->m_anchors[0].y = c.y0;
        l->m_anchors[1].x = c.x1, l->m_anchors[1].y = c.y1;
        l->OnEditMouse(c.x1, c.y1, dc);  // placed figures ignore moves
        l->Finish(dc);
        EXPECT_EQ(l->m_points[0].x, c.p0.x);
        EXPECT_EQ(l->m_points[0].y, c.p0.y);
        EXPECT_EQ(l->m_points[1].x, c.p1.x);
        EXPECT_EQ(l->m_points[1].y, c.p1.y);
        EXPECT_FALSE(Blank());
        EXPECT_EQ(l->HitTest({(c.p0.x + c.p1.x) / 2, (c.p0.y + c.p1.y) / 2}), 256);
        l->Redraw(dc, false);
        EXPECT_TRUE(Blank());
    }
}

TEST_F(DrawnLine, SegmentEndsAreClippedToThePlot) {
    std::unique_ptr<TLine> l(CreateLineObject(2));
    Ctx(*l);
    l->m_state = 1;
    // Anchors on bars 0 and 10 at 100 and 110; then zoomed so the first lies left of the plot.
    l->m_anchors[0].time = 1000, l->m_anchors[0].price = 100;
    l->m_anchors[1].time = 1100, l->m_anchors[1].price = 110;
    RECT r{50, 20, 650, 320};
    l->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 5, 95, r, 90, 120, 4, 2);
    l->Relayout(dc, false);
    EXPECT_EQ(l->m_points[0].x, 50);
    EXPECT_EQ(l->m_points[1].x, X(5));
    EXPECT_EQ(l->m_points[1].y, Y(110));
    EXPECT_FALSE(Blank());
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());
    // Far off: ten thousand bars out of view neither crash nor draw garbage.
    l->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, -1000000, 95, r, 90, 120, 4, 2);
    l->Relayout(dc, false);
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, RectangleAndOneAnchorLinesHitAndErase) {
    std::unique_ptr<TLine> rect(CreateLineObject(8));
    Ctx(*rect);
    rect->OnPlaceMouse(X(2), Y(100), dc);
    rect->OnPlaceMouse(X(12), Y(105), dc);
    EXPECT_FALSE(Blank());
    EXPECT_EQ(rect->m_points[1].x, X(12));
    EXPECT_EQ(rect->m_points[1].y, Y(100));
    EXPECT_EQ(rect->HitTest({X(7), Y(105) + 2}), 256);
    EXPECT_EQ(rect->HitTest({X(7), Y(102)}), -1);
    rect->Redraw(dc, false);
    EXPECT_TRUE(Blank());

    struct Case {
        int type;
        POINT hit, miss;
    };
    const Case cases[] = {
        {24, {400, Y(100) + 2}, {400, Y(100) + 3}},
        {25, {X(10) - 2, 300}, {X(10) - 3, 300}},
        {26, {X(10) + 20, Y(100) - 20}, {X(10) + 20, Y(100) - 26}},
        {27, {X(10) + 20, Y(100) + 20}, {X(10) + 20, Y(100) + 14}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TLine> l(CreateLineObject(c.type));
        Ctx(*l);
        l->OnPlaceMouse(X(10), Y(100), dc);
        EXPECT_EQ(l->m_state, 1);
        EXPECT_FALSE(Blank()) << c.type;
        EXPECT_EQ(l->HitTest(c.hit), 256) << c.type;
        EXPECT_EQ(l->HitTest(c.miss), -1) << c.type;
        EXPECT_EQ(l->HitTest({X(10) + 1, Y(100) + 1}), 0) << c.type;  // the anchor
        l->Redraw(dc, false);
        EXPECT_TRUE(Blank()) << c.type;
    }
}

TEST_F(DrawnLine, ArrowsStayAndKeepInsideThePlot) {
    SystemColorTable[2] = RGB(0, 200, 0);
    std::unique_ptr<TLine> up(CreateLineObject(16));
    Ctx(*up);
    up->m_state = 1;
    up->m_anchors[0].x = 300, up->m_anchors[0].y = 25;  // 5 below the top: the tip would leave
    up->Draw(dc, true);
    EXPECT_TRUE(Blank());
    up->m_anchors[0].y = 100;
    up->Draw(dc, true);
    up->Draw(dc, true);  // drawn with a copy pen: a second draw keeps it
    uint8_t r, g, b;
    dib.GetPixel(300, 91, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), RGB(0, 200, 0));
    EXPECT_EQ(up->HitTest({296, 91}), 0);
    EXPECT_EQ(up->HitTest({304, 91}), -1);
    EXPECT_EQ(up->HitTest({300, 103}), -1);
}

TEST_F(DrawnLine, ParallelLinesStandDyApart) {
    std::unique_ptr<TLine> l(CreateLineObject(3));
    Ctx(*l);
    l->m_state = 1;
    l->m_anchors[0].x = 100, l->m_anchors[0].y = 200;
    l->m_anchors[1].x = 150, l->m_anchors[1].y = 180;
    l->Finish(dc);
    const LINE_POINT* p = l->m_points;
    EXPECT_EQ(p[4].x, 50);
    EXPECT_EQ(p[4].y, 220);  // the middle line through both anchors
    EXPECT_EQ(p[0].y, 240);
    EXPECT_EQ(p[2].y, 200);
    EXPECT_EQ(p[5].y, 20);   // leaves through the top
    EXPECT_EQ(p[5].x, 550);
    EXPECT_EQ(l->HitTest({125, 190}), 256);
    EXPECT_EQ(l->HitTest({125, 210}), 256);
    EXPECT_EQ(l->HitTest({125, 200}), -1);
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, SineWaveAndItsVerticalCase) {
    std::unique_ptr<TLine> l(CreateLineObject(4));
    Ctx(*l);
    l->m_state = 1;
    l->m_anchors[0].x = 300, l->m_anchors[0].y = 170;
    l->m_anchors[1].x = 300, l->m_anchors[1].y = 140;  // straight above: one vertical segment
    l->Draw(dc, false);
    uint8_t r, g, b;
    dib.GetPixel(300, 199, &r, &g, &b);
    EXPECT_NE(RGB(r, g, b), 0u);
    dib.GetPixel(300, 201, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), 0u);
    EXPECT_EQ(l->HitTest({301, 195}), 256);
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());

    l->m_anchors[1].x = 340;  // crest 40 pixels right
    l->Draw(dc, false);
    EXPECT_FALSE(Blank());
    EXPECT_EQ(l->HitTest({345, 141}), 256);
    EXPECT_EQ(l->HitTest({380, 170}), 256);  // back on the axis half a wave on
    EXPECT_EQ(l->HitTest({340, 100}), -1);   // beyond the amplitude
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());

    // An anchor a billion pixels away neither hangs nor draws outside the plot.
    l->m_anchors[0].x = 1 << 30;
    l->m_anchors[1].x = (1 << 30) - 7;
    l->Draw(dc, false);
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, LevelsFollowTheAnchors) {
    std::unique_ptr<TLine> q(CreateLineObject(6));
    Ctx(*q);
    q->m_state = 1;
    q->m_anchors[0].y = 100, q->m_anchors[1].y = 103;
    q->Finish(dc);
    const int quarters[5] = {100, 100, 101, 102, 103};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(q->m_points[2 * i].y, quarters[i]);
        EXPECT_EQ(q->m_points[2 * i].x, 50);
        EXPECT_EQ(q->m_points[2 * i + 1].x, 650);
    }
    EXPECT_FLOAT_EQ(q->m_points[0].price, 112.0f);
    EXPECT_EQ(q->HitTest({300, 102}), 256);

    // Golden section: pressed first at the high (110), then at the low (100).
    std::unique_ptr<TLine> g(CreateLineObject(5));
    Ctx(*g);
    g->OnPlaceMouse(X(5), Y(110) - 15, dc);  // above the high, out of its reach
    g->OnPlaceMouse(X(9), Y(100), dc);
    ASSERT_EQ(g->m_state, 1);
    EXPECT_EQ(g->m_points[0].y, Y(100));          // 0 at the second press
    EXPECT_EQ(g->m_points[2].y, Y(111.5));        // 1 at the first press
    EXPECT_LT(g->m_points[10].y, g->m_points[2].y);  // 161.8 % above it
    EXPECT_LT(g->m_points[12].y, g->m_points[10].y);
    EXPECT_NEAR(g->m_points[6].price, 105.75, 0.05);  // 50 %
}

TEST_F(DrawnLine, LevelLabelsStayWhileTheLinesErase) {
    SystemColorTable[34] = RGB(255, 255, 255);
    std::unique_ptr<TLine> q(CreateLineObject(6));
    Ctx(*q);
    q->m_state = 1;
    q->m_anchors[0].y = 60, q->m_anchors[1].y = 260;
    q->m_color = RGB(255, 255, 255);
    q->Finish(dc);
    q->Redraw(dc, false);
    // Only the labels and prices are left: nothing on the solid 0 level's line mid-plot.
    uint8_t r, g, b;
    dib.GetPixel(350, 60, &r, &g, &b);
    EXPECT_EQ(RGB(r, g, b), 0u);
    EXPECT_FALSE(Blank());
    // A decimals byte far out of range cannot overflow the price text.
    IDS* ids = const_cast<IDS*>(GetNameRecord(stk));
    ids->decimals = 200;
    q->Finish(dc);
}

TEST_F(DrawnLine, LevelsOnTheEdgeAndAnEmptyPriceRange) {
    std::unique_ptr<TLine> q(CreateLineObject(29));
    RECT r{50, 20, 650, 20};  // a plot without height
    q->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 0, 100, r, 90, 90, 4, 2);
    q->m_state = 1;
    q->m_anchors[0].y = 20, q->m_anchors[1].y = 20;
    q->Finish(dc);
    EXPECT_FLOAT_EQ(q->m_points[0].price, 90.0f);
    EXPECT_TRUE(Blank());  // levels on the edge are not drawn for kind 29
}

TEST_F(DrawnLine, CyclesStepAcrossTheBars) {
    std::unique_ptr<TLine> f(CreateLineObject(10));
    Ctx(*f);
    f->OnPlaceMouse(X(4), 200, dc);  // the fifth visible bar
    ASSERT_EQ(f->m_state, 1);
    for (int bar : {4, 5, 6, 7, 9, 12, 17, 25, 38, 59, 93}) EXPECT_EQ(f->HitTest({X(bar), 250}), 256) << bar;
    for (int bar : {8, 10, 11, 13, 18, 94}) EXPECT_EQ(f->HitTest({X(bar), 250}), -1) << bar;

    std::unique_ptr<TLine> c(CreateLineObject(11));
    Ctx(*c);
    c->OnPlaceMouse(X(20), 200, dc);
    c->OnPlaceMouse(X(17), 200, dc);  // three bars left of the first
    for (int bar : {20, 17, 14, 11, 8, 5, 2}) EXPECT_EQ(c->HitTest({X(bar), 250}), 256) << bar;
    for (int bar : {23, 15, 19}) EXPECT_EQ(c->HitTest({X(bar), 250}), -1) << bar;
    std::memset(dib.GetBits(), 0, static_cast<size_t>(dib.GetImageSize()));
    c->Draw(dc, false);
    EXPECT_FALSE(Blank());
    c->Redraw(dc, false);
    EXPECT_TRUE(Blank());

    // A pitch of 0 ends at once: nothing drawn, nothing hit.
    RECT r{50, 20, 650, 320};
    c->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 0, 100, r, 90, 120, 0, 0);
    f->m_ctx = c->m_ctx;
    c->Draw(dc, false);
    f->Draw(dc, false);
    EXPECT_TRUE(Blank());
    EXPECT_EQ(c->HitTest({X(20) + 10, 250}), -1);
}

TEST_F(DrawnLine, RegressionThroughTheLeftmostExtremes) {
    for (int i = 0; i < 100; ++i) bars[i].close = 10000 + 50 * i;  // h = 100 + 5 i pixels
    bars[12].high = bars[15].high = 11500;
    bars[14].low = 9000;
    bars[16].low = 9000;
    for (int type : {13, 14}) {
        std::unique_ptr<TLine> l(CreateLineObject(type));
        Ctx(*l);
        l->m_state = 1;
        l->m_anchors[0].x = X(10), l->m_anchors[1].x = X(20);
        l->Finish(dc);
        const LINE_POINT* p = l->m_points;
        EXPECT_EQ(p[4].x, X(10));
        EXPECT_EQ(p[4].y, 170);
        EXPECT_EQ(p[5].y, 120);
        EXPECT_EQ(l->m_anchors[0].y, 170);
        EXPECT_EQ(p[0].y, 80);  // through bar 12's high, not bar 15's
        EXPECT_EQ(p[1].y, 30);
        EXPECT_EQ(p[2].y, 319);  // through bar 14's low, clipped above the bottom
        EXPECT_EQ(p[2].x, 139);
        EXPECT_EQ(p[3].y, 290);
        if (type == 14) {
            EXPECT_EQ(p[7].x, 294);
            EXPECT_EQ(p[7].y, 20);
        }
        EXPECT_EQ(l->HitTest({X(15), 145}), 256);
        EXPECT_FALSE(Blank());
        l->Redraw(dc, false);
        EXPECT_TRUE(Blank());
    }
}

TEST_F(DrawnLine, RegressionOfOneBarKeepsItsPoints) {
    std::unique_ptr<TLine> l(CreateLineObject(13));
    Ctx(*l);
    l->m_state = 1;
    l->m_anchors[0].x = X(10), l->m_anchors[1].x = X(11);
    l->Finish(dc);
    EXPECT_TRUE(Blank());
    EXPECT_EQ(l->HitTest({X(10) + 20, 170}), -1);
    // Fitted, then edited down to one bar: the lines stay.
    l->m_anchors[1].x = X(20);
    l->Finish(dc);
    l->Redraw(dc, false);
    const LINE_POINT kept = l->m_points[4];
    l->m_anchors[1].x = X(11);
    l->Finish(dc);
    EXPECT_EQ(l->m_points[4].x, kept.x);
    EXPECT_EQ(l->m_points[4].y, kept.y);
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, RegressionAnchorsOffTheSeriesReadOnlyItsBars) {
    std::unique_ptr<TLine> l(CreateLineObject(14));
    Ctx(*l);
    l->m_state = 1;
    l->m_anchors[0].x = -1000000, l->m_anchors[1].x = X(20);  // far left of the first bar
    l->Finish(dc);
    l->Redraw(dc, false);
    l->m_anchors[0].x = X(90), l->m_anchors[1].x = 1 << 30;  // far right of the last
    l->Finish(dc);
    l->Redraw(dc, false);
    RECT r{50, 20, 650, 320};
    l->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 90, 100, r, 90, 90, 4, 2);  // past the series
    l->Relayout(dc, false);
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, FansEndOnThePlotEdges) {
    std::unique_ptr<TLine> g(CreateLineObject(9));
    Ctx(*g);
    g->m_state = 1;
    g->m_anchors[0].x = 100, g->m_anchors[0].y = 300;
    g->m_anchors[1].x = 200, g->m_anchors[1].y = 200;
    g->Finish(dc);
    const LINE_POINT* p = g->m_points;
    EXPECT_EQ(p[9].x, 380);  // ray 4 through a1 to the top edge
    EXPECT_EQ(p[9].y, 20);
    EXPECT_EQ(p[1].x, 156);  // through (120, 200)
    EXPECT_EQ(p[11].x, 650);  // through (200, 280) to the right edge
    EXPECT_EQ(p[11].y, 190);
    EXPECT_EQ(g->HitTest({150, 250}), 256);
    EXPECT_FALSE(Blank());
    g->Redraw(dc, false);
    EXPECT_TRUE(Blank());

    // Under 5 pixels apart: the first four rays are vertical, nothing divides by 0.
    g->m_anchors[1].x = 103;
    g->Finish(dc);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(p[2 * j + 1].x, 100) << j;
        EXPECT_EQ(p[2 * j + 1].y, 20) << j;
    }
    g->Redraw(dc, false);
    // Second anchor left of the first: only the anchors.
    g->m_anchors[1].x = 90;
    g->Finish(dc);
    EXPECT_TRUE(Blank());
    EXPECT_EQ(g->HitTest({95, 250}), -1);

    std::unique_ptr<TLine> sr(CreateLineObject(12));
    Ctx(*sr);
    sr->m_state = 1;
    sr->m_anchors[0].x = 100, sr->m_anchors[0].y = 200;
    sr->m_anchors[1].x = 160, sr->m_anchors[1].y = 230;  // downwards
    sr->Finish(dc);
    EXPECT_EQ(sr->m_points[5].x, 340);  // ray 2 through a1 to the bottom edge
    EXPECT_EQ(sr->m_points[5].y, 320);
    EXPECT_EQ(sr->m_points[1].x, 650);  // ray 0 (a third as steep) to the right edge
    EXPECT_EQ(sr->m_points[1].y, 291);
    EXPECT_EQ(sr->HitTest({130, 215}), 256);
    sr->Redraw(dc, false);
    EXPECT_TRUE(Blank());
    // Far-off anchors neither crash nor hang.
    sr->m_anchors[0].x = -(1 << 30), sr->m_anchors[1].x = 1 << 30;
    sr->Finish(dc);
    sr->Redraw(dc, false);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, TextStaysAndIsCutToThePlot) {
    SystemColorTable[34] = RGB(255, 255, 255);
    std::unique_ptr<TLine> t(CreateLineObject(15));
    Ctx(*t);
    t->m_state = 1;
    t->m_color = RGB(255, 255, 255);
    t->SetText("ABC");
    t->m_anchors[0].x = 640, t->m_anchors[0].y = 100;  // runs past the right edge
    t->m_textSize[0] = 30, t->m_textSize[1] = 15;
    t->Draw(dc, true);
    EXPECT_FALSE(Blank());
    for (int y = 0; y < 340; ++y) {
        uint8_t r, g, b;
        dib.GetPixel(655, y, &r, &g, &b);
        EXPECT_EQ(RGB(r, g, b), 0u) << y;
    }
    t->Draw(dc, true);  // drawn without XOR: still there
    EXPECT_FALSE(Blank());
    EXPECT_EQ(t->HitTest({645, 105}), 0);
    EXPECT_EQ(t->HitTest({670, 105}), -1);
    t->m_anchors[0].x = 700;  // wholly off the plot
    std::memset(dib.GetBits(), 0, static_cast<size_t>(dib.GetImageSize()));
    t->Draw(dc, true);
    EXPECT_TRUE(Blank());
}

TEST_F(DrawnLine, ArcHalvesEndOnTheirDiameters) {
    auto lit = [&](int x, int y) {
        uint8_t r, g, b;
        dib.GetPixel(x, y, &r, &g, &b);
        return RGB(r, g, b) != 0;
    };
    auto litAbove = [&](int yLimit, bool above) {  // any pixel above (or below) a row
        for (int y = 0; y < 340; ++y)
            for (int x = 0; x < 700; ++x)
                if ((above ? y < yLimit : y > yLimit) && lit(x, y)) return true;
        return false;
    };
    auto litBeside = [&](int xLimit, bool right) {
        for (int y = 0; y < 340; ++y)
            for (int x = 0; x < 700; ++x)
                if ((right ? x > xLimit : x < xLimit) && lit(x, y)) return true;
        return false;
    };
    struct Case {
        int x0, y0, x1, y1;
        POINT start, vertex;  // pixels the curve passes
        POINT hit, miss;
    };
    // Semi-axes 60 and 60 (cases 1, 3, 4) or 60 and 50 (case 2) around the centre.
    const Case cases[] = {
        {200, 100, 260, 160, {200, 100}, {260, 160}, {230, 153}, {260, 156}},  // lower half, centre (260, 100)
        {200, 160, 260, 110, {200, 160}, {260, 110}, {253, 135}, {230, 110}},  // right half, centre (200, 110)
        {260, 40, 200, 100, {260, 40}, {200, 100}, {207, 70}, {230, 100}},    // left half, centre (260, 100)
        {320, 100, 260, 40, {200, 100}, {260, 40}, {230, 47}, {230, 44}},      // upper half, centre (260, 100)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        std::unique_ptr<TLine> l(CreateLineObject(7));
        Ctx(*l);
        l->m_state = 1;
        l->m_anchors[0].x = c.x0, l->m_anchors[0].y = c.y0;
        l->m_anchors[1].x = c.x1, l->m_anchors[1].y = c.y1;
        l->Draw(dc, false);
        EXPECT_TRUE(lit(c.start.x, c.start.y));
        EXPECT_TRUE(lit(c.vertex.x, c.vertex.y));
        EXPECT_EQ(l->HitTest(c.hit), 256);
        EXPECT_EQ(l->HitTest(c.miss), -1);
        l->Redraw(dc, false);
        EXPECT_TRUE(Blank());
    }
    // Lower half: nothing above the centre's row, nothing past the far end of the diameter.
    std::unique_ptr<TLine> l(CreateLineObject(7));
    Ctx(*l);
    l->m_state = 1;
    l->m_anchors[0].x = 200, l->m_anchors[0].y = 100;
    l->m_anchors[1].x = 260, l->m_anchors[1].y = 160;
    l->Draw(dc, false);
    EXPECT_FALSE(litAbove(100, true));
    EXPECT_FALSE(litBeside(320, true));
    EXPECT_TRUE(lit(319, 110));  // the last step, ending at (320, 100)
    EXPECT_EQ(l->HitTest({201, 105}), 256);  // steep near the diameter's end: the whole ellipse's branch
    EXPECT_EQ(l->HitTest({197, 105}), -1);   // outside the ellipse's box
    l->Redraw(dc, false);
    // Cut where it leaves the plot on the right, and at the bottom edge.
    l->m_anchors[0].x = 560, l->m_anchors[0].y = 250;
    l->m_anchors[1].x = 620, l->m_anchors[1].y = 350;
    l->Draw(dc, false);
    EXPECT_FALSE(litBeside(650, true));
    EXPECT_FALSE(litAbove(320, false));
    EXPECT_FALSE(Blank());
    l->Redraw(dc, false);
    EXPECT_TRUE(Blank());

    // Level anchors with the second on the right (no vertical axis) and the second straight
    // above the first (no horizontal axis): nothing drawn or hit.
    for (POINT a1 : {POINT{300, 100}, POINT{200, 40}}) {
        l->m_anchors[0].x = 200, l->m_anchors[0].y = 100;
        l->m_anchors[1].x = a1.x, l->m_anchors[1].y = a1.y;
        l->Draw(dc, false);
        EXPECT_TRUE(Blank()) << a1.x;
        EXPECT_EQ(l->HitTest({250, 100}), -1) << a1.x;
        EXPECT_EQ(l->HitTest({200, 70}), -1) << a1.x;
    }
    // Anchors a million pixels away: bounded work, nothing outside the plot.
    const POINT far[][2] = {{{-1000000, 100}, {1000000, 200}}, {{1000000, 1000000}, {-1000000, -1000000}},
                            {{300, 1000000}, {900000, -1000000}}, {{300, -1000000}, {-900000, 1000000}}};
    for (const auto& f : far) {
        l->m_anchors[0].x = f[0].x, l->m_anchors[0].y = f[0].y;
        l->m_anchors[1].x = f[1].x, l->m_anchors[1].y = f[1].y;
        l->Draw(dc, false);
        EXPECT_FALSE(litBeside(650, true));
        EXPECT_FALSE(litBeside(49, false));
        l->HitTest({300, 200});
        l->Redraw(dc, false);
        EXPECT_TRUE(Blank());
    }
}

// ---- every kind through the mouse protocol ------------------------------------------------

// Two-anchor kinds are pressed at bar 10 (x 113, price 100) and bar 20 (x 174, price 105),
// kinds 1 and 8 the second time at (175, 172), off the bar centre; one-anchor kinds at bar
// 10 unless a row says otherwise. Between the presses the mouse moves twice.
struct FigureRow {
    int type;
    POINT press[2];
    uint32_t time[2];
    float price[2];
    POINT anchor[2];
    std::vector<std::pair<int, POINT>> points;
    POINT hit, miss;  // the hit gives 256 (texts and arrows 0)
};

const POINT kA{113, 220}, kB{174, 170}, kOff{175, 172};

std::vector<FigureRow> FigureTable() {
    const float p105 = 105.0f;
    return {
        // The last anchor follows the line from the first to the bar centre: 104.72 at y 173.
        {1, {kA, kOff}, {1100, 1200}, {100, 104.7213f}, {{114, 220}, {174, 173}}, {{0, {50, 270}}, {1, {369, 20}}},
         {242, 122}, {242, 125}},
        {2, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}}, {{0, {114, 220}}, {1, {174, 170}}},
         {144, 196}, {144, 200}},
        {3, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}},
         {{0, {54, 320}}, {1, {414, 20}}, {2, {50, 223}}, {3, {294, 20}}, {4, {50, 273}}, {5, {354, 20}}},
         {144, 195}, {144, 220}},
        {4, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}}, {}, {144, 185}, {144, 200}},
        // Exchanged after placing: level 0 at the second press.
        {5, {kA, kB}, {1200, 1100}, {p105, 100}, {{174, 170}, {114, 220}},
         {{0, {50, 170}}, {1, {650, 170}}, {2, {50, 220}}, {4, {50, 189}}, {6, {50, 195}}, {8, {50, 200}},
          {10, {50, 250}}, {12, {50, 300}}, {13, {650, 300}}},
         {300, 251}, {300, 235}},
        {6, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}},
         {{0, {50, 220}}, {2, {50, 208}}, {4, {50, 195}}, {6, {50, 183}}, {8, {50, 170}}, {9, {650, 170}}},
         {300, 209}, {300, 214}},
        // Right half around (114, 170): a = 60, b = 50.
        {7, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}}, {}, {166, 195}, {150, 170}},
        {8, {kA, kOff}, {1100, 1200}, {100, 104.8f}, {{114, 220}, {174, 172}},
         {{0, {114, 220}}, {1, {174, 220}}, {2, {174, 172}}, {3, {114, 172}}}, {144, 221}, {144, 196}},
        {9, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}},
         {{0, {114, 220}}, {1, {162, 20}}, {3, {210, 20}}, {5, {258, 20}}, {7, {306, 20}}, {9, {354, 20}},
          {11, {650, 130}}, {13, {650, 41}}, {15, {514, 20}}, {17, {414, 20}}},
         {234, 120}, {600, 300}},
        {10, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {132, 250}, {138, 250}},
        {11, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}}, {}, {234, 250}, {204, 250}},
        {12, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}},
         {{0, {114, 220}}, {1, {650, 71}}, {3, {474, 20}}, {5, {354, 20}}}, {234, 120}, {600, 300}},
        // Flat closes at 100: the middle line at 220, the others through the highs and lows.
        {13, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 220}},
         {{0, {114, 120}}, {1, {174, 120}}, {2, {114, 270}}, {3, {174, 270}}, {4, {114, 220}}, {5, {174, 220}}},
         {144, 222}, {144, 200}},
        {14, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 220}},
         {{0, {114, 120}}, {1, {174, 120}}, {4, {114, 220}}, {5, {174, 220}}, {6, {650, 120}}, {7, {650, 220}},
          {8, {650, 270}}},
         {400, 221}, {400, 200}},
        {15, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {120, 225}, {150, 225}},
        // Pressed 8 pixels under the low's row: snapped to 95.
        {16, {{113, 278}, {}}, {1100, 0}, {95, 0}, {{114, 270}, {}}, {}, {110, 261}, {118, 261}},
        {17, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {117, 228}, {117, 229}},
        {20, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {108, 214}, {107, 214}},
        {21, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {119, 223}, {120, 223}},
        {22, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {108, 225}, {108, 226}},
        {23, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {110, 216}, {110, 215}},
        // Pressed 8 pixels under the high's row: snapped to 110.
        {24, {{233, 128}, {}}, {1300, 0}, {110, 0}, {{234, 120}, {}}, {}, {400, 122}, {400, 123}},
        // Pressed left of the plot: the first bar, never snapped.
        {25, {{30, 200}, {}}, {1000, 0}, {102, 0}, {{54, 200}, {}}, {}, {56, 100}, {57, 100}},
        {26, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {134, 201}, {134, 205}},
        {27, {kA, kA}, {1100, 0}, {100, 0}, {{114, 220}, {}}, {}, {134, 241}, {134, 245}},
        {29, {kA, kB}, {1100, 1200}, {100, p105}, {{114, 220}, {174, 170}},
         {{0, {50, 220}}, {2, {50, 214}}, {4, {50, 208}}, {6, {50, 202}}, {8, {50, 195}}, {10, {50, 189}},
          {12, {50, 183}}, {14, {50, 177}}, {16, {50, 170}}, {18, {50, 204}}, {20, {50, 187}}},
         {300, 205}, {300, 240}},
    };
}

// Places a figure through presses and moves as the chart feeds them.
std::unique_ptr<TLine> PlaceFigure(const FigureRow& row, const std::function<void(TLine&)>& ctx, HDC dc) {
    std::unique_ptr<TLine> l(CreateLineObject(row.type));
    if (!l) return l;
    ctx(*l);
    l->OnEditMouse(row.press[0].x + 20, row.press[0].y - 20, dc);
    l->OnPlaceMouse(row.press[0].x, row.press[0].y, dc);
    if (l->m_anchorCount == 2) {
        l->OnEditMouse(300, 100, dc);
        l->OnEditMouse(row.press[1].x, row.press[1].y, dc);
        l->OnPlaceMouse(row.press[1].x, row.press[1].y, dc);
    }
    return l;
}

void TextDialogOfTwoLetters() {
    trendhooks::SetTextDialog([](TLine* line) {
        line->SetText("AB");
        line->m_textSize[0] = 30, line->m_textSize[1] = 15;
        return true;
    });
}

TEST_F(DrawnLine, EveryKindPlacedGivesItsAnchorsPointsAndHits) {
    TextDialogOfTwoLetters();
    const std::vector<FigureRow> table = FigureTable();
    ASSERT_EQ(table.size(), 26u);
    for (const FigureRow& row : table) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<TLine> l = PlaceFigure(row, [&](TLine& t) { Ctx(t); }, dc);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->m_state, 1);
        EXPECT_EQ(l->m_current, 0u);
        for (unsigned a = 0; a < l->m_anchorCount; ++a) {
            EXPECT_EQ(l->m_anchors[a].time, row.time[a]) << a;
            EXPECT_NEAR(l->m_anchors[a].price, row.price[a], 1e-3) << a;
            EXPECT_EQ(l->m_anchors[a].x, row.anchor[a].x) << a;
            EXPECT_EQ(l->m_anchors[a].y, row.anchor[a].y) << a;
            EXPECT_EQ(l->m_anchors[a].state, 1) << a;
        }
        for (const auto& [i, p] : row.points) {
            ASSERT_LT(i, l->m_pointCount);
            EXPECT_EQ(l->m_points[i].x, p.x) << "point " << i;
            EXPECT_EQ(l->m_points[i].y, p.y) << "point " << i;
        }
        const bool box = TLine::IsBoxKind(static_cast<uint16_t>(row.type));
        EXPECT_EQ(l->HitTest(row.hit), box ? 0 : 256);
        EXPECT_EQ(l->HitTest(row.miss), -1);
        if (!box) {  // the anchors grab within 3 pixels
            EXPECT_EQ(l->HitTest({l->m_anchors[0].x - 3, l->m_anchors[0].y + 3}), 0);
            if (l->m_anchorCount == 2) {
                EXPECT_EQ(l->HitTest({l->m_anchors[1].x + 3, l->m_anchors[1].y - 3}), 1);
            }
        }

        // Zoomed and scrolled: bars 12 wide from bar 5, prices 80..130 (6 pixels a unit). The
        // anchors keep their time and price; their pixels follow.
        RECT r{50, 20, 650, 320};
        l->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 5, 50, r, 80, 130, 8, 4);
        l->Relayout(dc, false);
        auto zx = [](uint32_t time) { return 58 + 12 * (static_cast<int>(time - 1000) / 10 - 5); };
        auto zy = [](double price) { return 320 - static_cast<int>(6 * (price - 80) + 0.5); };
        for (unsigned a = 0; a < l->m_anchorCount; ++a) {
            EXPECT_EQ(l->m_anchors[a].time, row.time[a]) << a;
            EXPECT_NEAR(l->m_anchors[a].price, row.price[a], 1e-3) << a;
            EXPECT_EQ(l->m_anchors[a].x, zx(row.time[a])) << a;
            // The regression figures put their anchors on the middle line (closes at 100).
            const int want = (row.type == 13 || row.type == 14) ? zy(100) : zy(row.price[a]);
            EXPECT_EQ(l->m_anchors[a].y, want) << a;
        }
        if (row.type == 8) {
            EXPECT_EQ(l->m_points[1].x, 238);
            EXPECT_EQ(l->m_points[1].y, 200);
            EXPECT_EQ(l->m_points[2].y, 171);
        }
    }
}

// A plot background of every byte value, so an XOR that misses a pixel shows.
void FillPattern(EDibBitmap& dib) {
    uint8_t* p = dib.GetBits();
    for (int i = 0; i < dib.GetImageSize(); ++i) p[i] = static_cast<uint8_t>((i * 37 + i / 2100) & 0xFF);
}

TEST_F(DrawnLine, EveryKindDrawnTwiceLeavesTheBitmapAsItWas) {
    TextDialogOfTwoLetters();
    SystemColorTable[1] = RGB(0, 255, 0);
    SystemColorTable[2] = RGB(255, 0, 0);
    const size_t size = static_cast<size_t>(dib.GetImageSize());
    for (const FigureRow& row : FigureTable()) {
        SCOPED_TRACE(row.type);
        FillPattern(dib);
        const std::vector<uint8_t> before(dib.GetBits(), dib.GetBits() + size);
        auto same = [&] { return std::memcmp(dib.GetBits(), before.data(), size) == 0; };
        std::unique_ptr<TLine> l = PlaceFigure(row, [&](TLine& t) { Ctx(t); }, dc);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->m_state, 1);
        EXPECT_FALSE(same());  // the placed figure is on the screen
        l->Redraw(dc, false);
        // Labels (levels, cycle offsets), texts and arrows are no XOR drawing: they stay.
        const int t = row.type;
        const bool stays = t == 5 || t == 6 || t == 29 || t == 10 || TLine::IsBoxKind(static_cast<uint16_t>(t));
        EXPECT_EQ(same(), !stays);
        if (stays) continue;
        // Hovered (with the markers), and laid out again at every paint.
        l->Draw(dc, true);
        EXPECT_FALSE(same());
        l->Redraw(dc, true);
        EXPECT_TRUE(same());
        l->Relayout(dc, true);
        l->Relayout(dc, true);
        EXPECT_TRUE(same());
        // An edit of the painted figure: grabbed whole, dragged, dropped, and erased again.
        l->Relayout(dc, false);
        l->m_current = 256;
        l->OnPlaceMouse(300, 150, dc);
        l->OnEditMouse(310, 150, dc);
        l->OnEditMouse(318, 151, dc);
        l->OnPlaceMouse(318, 150, dc);
        EXPECT_EQ(l->m_state, 1);
        l->Redraw(dc, false);
        EXPECT_TRUE(same());
    }
}

TEST_F(DrawnLine, DegenerateContextsNeitherCrashNorHangForAnyKind) {
    TextDialogOfTwoLetters();
    struct Degenerate {
        RECT r;
        int first, visible;
        double lo, hi, width, gap;
        uint32_t scale;
    };
    const Degenerate contexts[] = {
        {{50, 20, 650, 320}, 0, 100, 100, 100, 4, 2, 100},          // an empty price range
        {{50, 20, 650, 320}, 0, 100, 90, 120, 0, 0, 100},           // a pitch of 0
        {{50, 20, 650, 20}, 0, 100, 90, 120, 4, 2, 100},            // coinciding rows
        {{50, 20, 650, 320}, -1000000, 100, 90, 120, 4, 2, 100},    // the series a million pixels right
        {{50, 20, 650, 320}, 1000000, 100, 90, 120, 4, 2, 100},     // and left
        {{50, 20, 650, 320}, 0, 100, 90, 1e-300, 4, 2, 100},        // an upside-down range
        {{50, 20, 650, 320}, 0, 100000000, 90, 120, 1e-9, 0, 100},  // bars finer than a pixel
        {{50, 20, 650, 320}, 0, 100, 90, 120, 4, 2, 0},             // a price scale of 0
    };
    IDS* ids = const_cast<IDS*>(GetNameRecord(stk));
    for (const FigureRow& row : FigureTable()) {
        SCOPED_TRACE(row.type);
        for (const Degenerate& c : contexts) {
            ids->priceScale = c.scale;
            std::unique_ptr<TLine> l = PlaceFigure(
                row,
                [&](TLine& t) {
                    t.m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, c.first, c.visible, c.r, c.lo, c.hi,
                                   c.width, c.gap);
                },
                dc);
            ASSERT_NE(l, nullptr);
            l->Relayout(dc, true);
            l->HitTest({300, 150});
            // Anchors a million pixels apart, laid out from their pixels.
            l->m_anchors[0].x = -1000000, l->m_anchors[0].y = 1000000;
            if (l->m_anchorCount == 2) l->m_anchors[1].x = 1000000, l->m_anchors[1].y = -1000000;
            l->Finish(dc);
            l->HitTest({300, 150});
            l->HitTest({-1000000, 1000000});
            l->m_current = 256;
            l->OnPlaceMouse(300, 150, dc);
            l->OnEditMouse(-1000000, 1000000, dc);
            l->OnPlaceMouse(1000000, -1000000, dc);
            l->Relayout(dc, false);
        }
    }
}

// The level figures with their labels and prices, in box glyphs.
TEST_F(DrawnLine, LevelFiguresGolden) {
    struct FontGuard {
        FontGuard() { plat::test::setFontSource(plat::test::FontSource::Boxes); }
        ~FontGuard() { plat::test::setFontSource(plat::test::FontSource::Real); }
    } fonts;
    dib.Deselect(old);
    dib.Free();
    dib.Create(dc, 400, 300);
    old = dib.SelectInto(dc);
    SystemColorTable[34] = RGB(255, 255, 0);
    struct Case {
        int type, y0, y1;
        const char* name;
    };
    const Case cases[] = {{5, 250, 170, "lines_golden"}, {6, 250, 90, "lines_percent"}, {29, 260, 60, "lines_complex"}};
    for (const Case& c : cases) {
        std::memset(dib.GetBits(), 0, static_cast<size_t>(dib.GetImageSize()));
        std::unique_ptr<TLine> l(CreateLineObject(c.type));
        RECT r{20, 10, 380, 290};  // prices 90..118, 10 pixels a unit
        l->m_ctx.Assign(1, stk, times.data(), 100, bars.data(), 100, 0, 60, r, 90, 118, 4, 2);
        l->m_state = 1;
        l->m_anchors[0].x = 60, l->m_anchors[0].y = c.y0;
        l->m_anchors[1].x = 200, l->m_anchors[1].y = c.y1;
        l->Finish(dc);
        plat::test::expectGolden(plat::test::ImageOf(dib.GetBitmap()), TREND_GOLDEN_DIR, c.name);
    }
}

}  // namespace
