// The pane description a drawn figure lies on and the conversions between its anchors (bar
// time and price) and window pixels, with the snapping of a price to a bar's high or low.
#pragma once

#include <cstdint>

#include "marketdata/market.h"
#include "win/base.h"

// The chart's description of the pane that holds a figure; the arrays belong to the chart.
struct CLineContext {
    int32_t m_pane = 0;
    STKPTR m_contract;
    const uint32_t* m_barTimes = nullptr;
    uint32_t m_barTimeCount = 0;
    const KLINE_REC* m_bars = nullptr;
    uint32_t m_barCount = 0;
    int32_t m_firstVisible = 0;
    int32_t m_visibleCount = 0;
    win::RECT m_plotRect = {0, 0, 0, 0};
    double m_minPrice = 0;
    double m_maxPrice = 0;
    double m_barWidth = 0;
    double m_barGap = 0;

    void Assign(const CLineContext& context);
    void Assign(int32_t pane, const STKPTR& contract, const uint32_t* barTimes, uint32_t barTimeCount,
                const KLINE_REC* bars, uint32_t barCount, int32_t firstVisible, int32_t visibleCount,
                const win::RECT& plotRect, double minPrice, double maxPrice, double barWidth, double barGap);
};

// An anchor of a figure or one computed pixel point of its shape.
struct LINE_POINT {
    int32_t x;
    int32_t y;
    uint32_t time;   // PACKED_DATETIME of the anchor's bar
    float price;
    int32_t state;   // 0 new, 1 settled, 2 rubber band shown
};

constexpr int kSnapDistance = 10;  // pixels, exclusive

// A real coordinate as a pixel, truncated toward zero and kept within +-2^30; false (out
// untouched) for NaN or an infinity, which callers do not draw.
bool ToPixel(double v, int32_t& out);
// The pixel x of the centre of bar i (an index into the series, -1 and the count allowed).
int32_t BarCentreX(const CLineContext& ctx, int64_t i);
// The bar index an anchor time maps to: the equal bar, else the first later one; -1 before
// the first bar, the count after the last. -1 without bars as well (check the count).
int32_t AnchorBarIndex(const CLineContext& ctx, uint32_t time);

// Sets x and y from time and price; false (x = y = -1) without bar times. An empty price range
// puts y on the bottom edge.
bool AnchorToPixel(LINE_POINT& anchor, const CLineContext& ctx);
// Sets time and price from x and y; false without bars.
bool PixelToAnchor(LINE_POINT& anchor, const CLineContext& ctx, bool snap);
// The same, with the price read where the line from the other anchor through the mouse point
// crosses the chosen bar's centre (the plain price when the mouse is on the other's x).
bool PixelToAnchorOnLine(LINE_POINT& anchor, const CLineContext& ctx, const LINE_POINT& other, bool snap);
// True when the point lies outside the usable area (left edge to the last visible bar's
// centre, top to bottom); moves it inside only with clamp.
bool ClampPointToRect(LINE_POINT& point, const CLineContext& ctx, bool clamp);

// The colour a figure of colour c is drawn with on background bg: a colour of nearly the
// background's luminance becomes white on a dark and black on a light background; forXor gives
// the pen colour that shows it under R2_XORPEN.
win::COLORREF LineDrawColor(win::COLORREF c, win::COLORREF bg, bool forXor);
