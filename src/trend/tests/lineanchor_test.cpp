#include "trend/lineanchor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A 100-bar series at bar times 1000, 1010, ...; every bar's high 110.00 and low 95.00, bar 10
// reaching 112.50. Plot (50, 20)-(650, 320), prices 90..120 (10 pixels a unit), bars 4 wide
// with a gap of 2: bar i's centre is 54 + 6 i.
class LineAnchorSeries : public ::testing::Test {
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
            bars[i].high = i == 10 ? 11250 : 11000;
            bars[i].low = 9500;
            bars[i].open = bars[i].close = 10000;
        }
        Assign(0, 100, 4, 2);
    }
    void TearDown() override { DestroyAllMarkets(); }

    void Assign(int first, int visible, double width, double gap, double minPrice = 90, double maxPrice = 120) {
        win::RECT r{50, 20, 650, 320};
        ctx.Assign(1, stk, times.data(), static_cast<uint32_t>(times.size()), bars.data(),
                   static_cast<uint32_t>(bars.size()), first, visible, r, minPrice, maxPrice, width, gap);
    }

    static LINE_POINT At(int x, int y) {
        LINE_POINT p;
        std::memset(&p, 0, sizeof p);
        p.x = x;
        p.y = y;
        return p;
    }
    static LINE_POINT Anchor(uint32_t time, float price) {
        LINE_POINT p = At(0, 0);
        p.time = time;
        p.price = price;
        return p;
    }

    STKPTR stk;
    std::vector<uint32_t> times;
    std::vector<KLINE_REC> bars;
    CLineContext ctx;
};

TEST_F(LineAnchorSeries, AnchorsLandOnBarCentres) {
    struct Case {
        uint32_t time;
        float price;
        int x, y;
    };
    const Case cases[] = {
        {1100, 100.0f, 114, 220},  // bar 10
        {1105, 100.0f, 120, 220},  // between bars 10 and 11: the later one
        {999, 90.0f, 48, 320},     // before the first bar: one pitch left of it
        {5000, 120.0f, 654, 20},   // after the last bar: one pitch right of it
        {1000, 112.5f, 54, 95},
    };
    for (const Case& c : cases) {
        LINE_POINT p = Anchor(c.time, c.price);
        ASSERT_TRUE(AnchorToPixel(p, ctx));
        EXPECT_EQ(p.x, c.x) << c.time;
        EXPECT_EQ(p.y, c.y) << c.time;
    }
    CLineContext empty;
    LINE_POINT p = Anchor(1000, 100);
    EXPECT_FALSE(AnchorToPixel(p, empty));
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -1);
}

TEST_F(LineAnchorSeries, PressesSnapWithinNinePixels) {
    struct Case {
        int x, y;
        bool snap;
        uint32_t time;
        float price;
    };
    const Case cases[] = {
        {114, 104, true, 1100, 112.5f},  // 9 pixels under the high: the high
        {114, 105, true, 1100, 111.5f},  // 10 pixels: the price under the mouse
        {114, 86, true, 1100, 112.5f},   // 9 above
        {114, 261, true, 1100, 95.0f},   // 9 above the low
        {114, 260, true, 1100, 96.0f},
        {114, 104, false, 1100, 111.6f},
        {40, 121, true, 1000, 109.9f},   // left of the plot: first visible bar, no snap
        {900, 121, true, 1990, 109.9f},  // right of the visible bars: the last one, no snap
    };
    for (const Case& c : cases) {
        LINE_POINT p = At(c.x, c.y);
        ASSERT_TRUE(PixelToAnchor(p, ctx, c.snap));
        EXPECT_EQ(p.time, c.time) << c.x << "," << c.y;
        EXPECT_NEAR(p.price, c.price, 1e-4) << c.x << "," << c.y;
    }
}

TEST_F(LineAnchorSeries, LastAnchorFollowsTheLineToTheBarCentre) {
    LINE_POINT other = Anchor(1000, 100);
    ASSERT_TRUE(AnchorToPixel(other, ctx));  // (54, 220)
    LINE_POINT p = At(116, 200);             // bar 11, centre 120
    ASSERT_TRUE(PixelToAnchorOnLine(p, ctx, other, false));
    EXPECT_EQ(p.time, 1110u);
    const double y = 220 + (200.0 - 220) / (116 - 54) * (120 - 54);
    EXPECT_NEAR(p.price, (320 - y) / 10 + 90, 1e-4);
    // On the other anchor's x the plain price is taken.
    LINE_POINT q = At(54, 200);
    ASSERT_TRUE(PixelToAnchorOnLine(q, ctx, other, false));
    EXPECT_NEAR(q.price, 102.0f, 1e-4);
    // The snap still wins near a high.
    LINE_POINT s = At(114, 100);
    ASSERT_TRUE(PixelToAnchorOnLine(s, ctx, other, true));
    EXPECT_FLOAT_EQ(s.price, 112.5f);
}

TEST_F(LineAnchorSeries, ZoomKeepsTimeAndPriceAndMovesPixels) {
    LINE_POINT p = At(114, 104);
    ASSERT_TRUE(PixelToAnchor(p, ctx, true));
    ASSERT_TRUE(AnchorToPixel(p, ctx));
    EXPECT_EQ(p.x, 114);
    EXPECT_EQ(p.y, 95);
    Assign(5, 50, 8, 2, 100, 115);  // pitch 10 from bar 5, 20 pixels a unit
    ASSERT_TRUE(AnchorToPixel(p, ctx));
    EXPECT_EQ(p.time, 1100u);
    EXPECT_FLOAT_EQ(p.price, 112.5f);
    EXPECT_EQ(p.x, 50 + 50 + 2 + 4);
    EXPECT_EQ(p.y, 320 - 250);
}

TEST_F(LineAnchorSeries, ClampToTheUsableArea) {
    struct Case {
        int x, y;
        bool outside;
        int cx, cy;
    };
    const Case cases[] = {
        {100, 100, false, 100, 100}, {100, 330, true, 100, 320}, {100, 10, true, 100, 20},
        {700, 100, true, 648, 100},  {40, 100, true, 50, 100},   {30, 400, true, 50, 320},
        {648, 320, false, 648, 320},
    };
    for (const Case& c : cases) {
        LINE_POINT p = At(c.x, c.y);
        EXPECT_EQ(ClampPointToRect(p, ctx, false), c.outside);
        EXPECT_EQ(p.x, c.x);
        LINE_POINT q = At(c.x, c.y);
        EXPECT_EQ(ClampPointToRect(q, ctx, true), c.outside);
        EXPECT_EQ(q.x, c.cx) << c.x << "," << c.y;
        EXPECT_EQ(q.y, c.cy) << c.x << "," << c.y;
    }
}

TEST_F(LineAnchorSeries, DegenerateContextsNeitherCrashNorSnap) {
    // An empty price range: y on the bottom edge; reading a pixel gives price 0.
    Assign(0, 100, 4, 2, 100, 100);
    LINE_POINT a = Anchor(1100, 105);
    ASSERT_TRUE(AnchorToPixel(a, ctx));
    EXPECT_EQ(a.y, 320);
    LINE_POINT b = At(114, 150);
    ASSERT_TRUE(PixelToAnchor(b, ctx, true));
    EXPECT_EQ(b.price, 0.0f);

    // A pitch of 0: the first visible bar.
    Assign(3, 100, 0, 0);
    LINE_POINT c = At(400, 200);
    ASSERT_TRUE(PixelToAnchor(c, ctx, true));
    EXPECT_EQ(c.time, 1030u);

    // Visible bars past the series: the last bar, without snapping.
    Assign(90, 20, 4, 2);
    LINE_POINT d = At(50 + 6 * 15 + 3, 120);
    ASSERT_TRUE(PixelToAnchor(d, ctx, true));
    EXPECT_EQ(d.time, 1990u);
    EXPECT_NEAR(d.price, 110.0f, 1e-4);
    // A first visible bar before the series: no bar.
    Assign(-5, 20, 4, 2);
    LINE_POINT e = At(30, 120);
    EXPECT_FALSE(PixelToAnchor(e, ctx, true));

    // A price scale of 0 turns snapping off.
    Assign(0, 100, 4, 2);
    GetNameRecord(stk)->priceScale = 0;
    LINE_POINT f = At(114, 100);
    ASSERT_TRUE(PixelToAnchor(f, ctx, true));
    EXPECT_NEAR(f.price, 112.0f, 1e-4);

    // Anchors far off screen are clamped, never wrapped.
    LINE_POINT g = Anchor(1100, 1e9f);
    ASSERT_TRUE(AnchorToPixel(g, ctx));
    EXPECT_EQ(g.y, 320 - (1 << 30));
    LINE_POINT h = At(1000000, -1000000);
    ASSERT_TRUE(PixelToAnchor(h, ctx, true));
    EXPECT_EQ(h.time, 1990u);
    int32_t out = 7;
    EXPECT_FALSE(ToPixel(std::numeric_limits<double>::quiet_NaN(), out));
    EXPECT_FALSE(ToPixel(std::numeric_limits<double>::infinity(), out));
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(ToPixel(-1e12, out));
    EXPECT_EQ(out, -(1 << 30));
}

TEST(LineColour, NearBackgroundTurnsWhiteOrBlack) {
    struct Case {
        win::COLORREF c, bg;
        bool forXor;
        win::COLORREF want;
    };
    const Case cases[] = {
        {0x101010, 0x000000, false, 0xFFFFFF}, {0x101010, 0x000000, true, 0xFFFFFF},
        {0xF0F0F0, 0xFFFFFF, false, 0x000000}, {0xF0F0F0, 0xFFFFFF, true, 0xFFFFFF},
        {0x0000FF, 0x000000, false, 0x0000FF}, {0x0000FF, 0x202020, true, 0x2020DF},
    };
    for (const Case& c : cases) EXPECT_EQ(LineDrawColor(c.c, c.bg, c.forXor), c.want) << std::hex << c.c;
}

}  // namespace
