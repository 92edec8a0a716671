/*
 * Converts a figure's anchors between bar time and price and window pixels, for the pane a
 * CLineContext describes. Towards pixels, the time is looked up as a bar index, the index gives x,
 * and the price is measured up from the bottom of the plot rectangle. Backwards, the bar under x
 * gives the time, and the price is a snapped high or low, a plain reading of y, or a point on the
 * line from another anchor. The functions keep no state, and the context holds bare pointers to
 * the bar arrays, which must stay valid while it is used. A separate helper picks a colour that
 * stays visible on the background.
 */
#include "trend/lineanchor.h"

#include <cmath>
#include <cstdlib>

#include "marketdata/barsearch.h"

namespace {

// Well inside the int32_t range, so the cast in ToPixel cannot overflow; sums with a plot edge are
// made in 64 bits and cut to the same limit.
constexpr double kAnchorPixelLimit = 1073741824.0;  // 2^30

double Pitch(const CLineContext& ctx) { return ctx.m_barWidth + ctx.m_barGap; }

// Pixels per price unit; 0 for an empty or reversed range.
double PixelsPerPrice(const CLineContext& ctx) {
    double range = ctx.m_maxPrice - ctx.m_minPrice;
    // Written as a negation so that a NaN range gives 0 as well; callers test the result for 0
    // before they divide by it.
    if (!(range > 0)) return 0;
    return static_cast<double>(ctx.m_plotRect.bottom - ctx.m_plotRect.top) / range;
}

int32_t PixelOr(double v, int32_t fallback) {
    int32_t out = fallback;
    ToPixel(v, out);
    return out;
}

struct ChosenBar {
    int32_t index = -1;
    bool snap = false;
};

// Step 1 of the pixel conversion: the bar under x and whether snapping may apply.
ChosenBar ChooseBar(const CLineContext& ctx, int32_t x, bool snap) {
    ChosenBar bar;
    bar.snap = snap;
    double pitch = Pitch(ctx);
    int64_t k = 0;
    if (pitch > 0) {
        double kk = (static_cast<double>(x) - ctx.m_plotRect.left) / pitch;
        // The limits keep the cast defined for any finite quotient. It truncates toward zero: with
        // left 50 and pitch 8, x 75 gives 3.125 and bar 3, while x 45 gives -0.625 and still
        // counts as bar 0.
        k = std::isfinite(kk) ? static_cast<int64_t>(std::fmax(std::fmin(kk, 2e9), -2e9)) : 0;
    }
    int64_t index;
    // Outside the visible bars the nearest visible one is taken without snapping: with first 100
    // and 50 visible, an offset of 60 gives 149. An empty view starting at 0 gives -1, which
    // ConvertPixel refuses.
    if (k < 0) {
        index = ctx.m_firstVisible;
        bar.snap = false;
    } else if (k > static_cast<int64_t>(ctx.m_visibleCount) - 1) {
        index = static_cast<int64_t>(ctx.m_firstVisible) + ctx.m_visibleCount - 1;
        bar.snap = false;
    } else {
        index = ctx.m_firstVisible + k;
    }
    if (index >= static_cast<int64_t>(ctx.m_barTimeCount) && ctx.m_barTimeCount > 0) {
        index = static_cast<int64_t>(ctx.m_barTimeCount) - 1;  // past the series: the last bar
        bar.snap = false;
    }
    bar.index = static_cast<int32_t>(index);
    return bar;
}

// Step 4: the bar's high or low when y lies within the snap distance of it.
bool SnapPrice(const CLineContext& ctx, uint32_t time, int32_t y, double e, float& price) {
    if (!ctx.m_bars || ctx.m_barCount == 0) return false;
    // The bars are a separate array from the bar times, so the bar is looked up by time rather
    // than by the index already found.
    int i = FindBarByTime(ctx.m_bars, static_cast<int>(ctx.m_barCount), time);
    if (i < 0) return false;
    const IDS* ids = GetNameRecord(ctx.m_contract);
    if (!ids || ids->priceScale == 0) return false;  // no scale: no snapping
    // The stored price divided by the scale is the real price: 36505 with a scale of 10 is 3650.5.
    const double high = static_cast<double>(ctx.m_bars[i].high) / ids->priceScale;
    const double low = static_cast<double>(ctx.m_bars[i].low) / ids->priceScale;
    const double bottom = ctx.m_plotRect.bottom;
    // A coordinate that is not finite falls back to about -2^30, far from a mouse position, so it
    // does not snap. The 64-bit type keeps the differences below from overflowing.
    const int64_t yHigh = PixelOr(bottom - (high - ctx.m_minPrice) * e, INT32_MIN / 2);
    const int64_t yLow = PixelOr(bottom - (low - ctx.m_minPrice) * e, INT32_MIN / 2);
    // A distance of 9 pixels snaps and 10 does not. The high is tested first, so on a short bar
    // with both in reach it wins even if the low is nearer.
    if (std::llabs(y - yHigh) < kSnapDistance) {
        price = static_cast<float>(high);
        return true;
    }
    if (std::llabs(y - yLow) < kSnapDistance) {
        price = static_cast<float>(low);
        return true;
    }
    return false;
}

// Shared by both public conversions; other is null for the plain one. The anchor's x and y are
// input and stay as they are, even when the time moves to another bar or the price snaps.
bool ConvertPixel(LINE_POINT& anchor, const CLineContext& ctx, const LINE_POINT* other, bool snap) {
    if (ctx.m_barTimeCount == 0 || !ctx.m_barTimes) return false;
    ChosenBar bar = ChooseBar(ctx, anchor.x, snap);
    if (bar.index < 0) return false;
    anchor.time = ctx.m_barTimes[bar.index];
    const double e = PixelsPerPrice(ctx);
    float snapped = 0;
    if (bar.snap && SnapPrice(ctx, anchor.time, anchor.y, e, snapped)) {
        anchor.price = snapped;
        return true;
    }
    double y = anchor.y;
    // The anchor sits on the bar's centre, not under the mouse, so y is moved along the line. With
    // other at (100, 200), the mouse at (150, 100) and the centre at 148, the slope is -2 and y
    // becomes 104. Equal x would divide by zero.
    if (other && other->x != anchor.x) {
        double slope = static_cast<double>(anchor.y - other->y) / (static_cast<double>(anchor.x) - other->x);
        y = other->y + slope * (static_cast<double>(BarCentreX(ctx, bar.index)) - other->x);
    }
    // With bottom 400, 2 pixels per unit and a minimum of 100, y 300 gives 50 + 100 = 150. An
    // empty range gives price 0.
    anchor.price = e > 0 ? static_cast<float>((ctx.m_plotRect.bottom - y) / e + ctx.m_minPrice) : 0.0f;
    return true;
}

}  // namespace

// Passes each field on to the long form, so a new field has to be added to both.
void CLineContext::Assign(const CLineContext& c) {
    Assign(c.m_pane, c.m_contract, c.m_barTimes, c.m_barTimeCount, c.m_bars, c.m_barCount, c.m_firstVisible,
           c.m_visibleCount, c.m_plotRect, c.m_minPrice, c.m_maxPrice, c.m_barWidth, c.m_barGap);
}

void CLineContext::Assign(int32_t pane, const STKPTR& contract, const uint32_t* barTimes, uint32_t barTimeCount,
                          const KLINE_REC* bars, uint32_t barCount, int32_t firstVisible, int32_t visibleCount,
                          const win::RECT& plotRect, double minPrice, double maxPrice, double barWidth,
                          double barGap) {
    m_pane = pane;
    m_contract.Assign(contract);
    m_barTimes = barTimes;
    m_barTimeCount = barTimeCount;
    m_bars = bars;
    m_barCount = barCount;
    m_firstVisible = firstVisible;
    m_visibleCount = visibleCount;
    m_plotRect = plotRect;
    m_minPrice = minPrice;
    m_maxPrice = maxPrice;
    m_barWidth = barWidth;
    m_barGap = barGap;
}

bool ToPixel(double v, int32_t& out) {
    // Must come before the cast, which is undefined for NaN and infinities.
    if (!std::isfinite(v)) return false;
    if (v > kAnchorPixelLimit) v = kAnchorPixelLimit;
    if (v < -kAnchorPixelLimit) v = -kAnchorPixelLimit;
    out = static_cast<int32_t>(std::trunc(v));
    return true;
}

int32_t BarCentreX(const CLineContext& ctx, int64_t i) {
    // The gap lies to the left of each bar. With width 6, gap 2, first bar 100 and left 50, bar
    // 103 is at 24 + 2 + 3 = 29, so x is 79.
    double offset = Pitch(ctx) * static_cast<double>(i - ctx.m_firstVisible) + ctx.m_barGap + ctx.m_barWidth / 2;
    int32_t px = 0;
    ToPixel(offset, px);
    int64_t x = static_cast<int64_t>(ctx.m_plotRect.left) + px;
    if (x > kAnchorPixelLimit) x = static_cast<int64_t>(kAnchorPixelLimit);
    if (x < -kAnchorPixelLimit) x = -static_cast<int64_t>(kAnchorPixelLimit);
    return static_cast<int32_t>(x);
}

int32_t AnchorBarIndex(const CLineContext& ctx, uint32_t time) {
    if (!ctx.m_barTimes || ctx.m_barTimeCount == 0) return -1;
    // Relies on ascending times. For 10, 20, 30: time 20 gives 1, 25 gives 2, 5 gives -1 and 35
    // gives 3.
    for (uint32_t i = 0; i < ctx.m_barTimeCount; ++i) {
        if (ctx.m_barTimes[i] == time) return static_cast<int32_t>(i);
        if (ctx.m_barTimes[i] > time) return i == 0 ? -1 : static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(ctx.m_barTimeCount);  // later than every bar: one pitch past the last
}

bool AnchorToPixel(LINE_POINT& anchor, const CLineContext& ctx) {
    if (ctx.m_barTimeCount == 0 || !ctx.m_barTimes) {
        anchor.x = anchor.y = -1;
        return false;
    }
    // An index of -1 or the bar count is still drawn, one pitch outside the series.
    anchor.x = BarCentreX(ctx, AnchorBarIndex(ctx, anchor.time));
    const double e = PixelsPerPrice(ctx);
    // The half turns the truncation in ToPixel into rounding for offsets from 0 up: 100.8 becomes
    // 101.3 and then 101.
    const double dy = e * (static_cast<double>(anchor.price) - ctx.m_minPrice) + 0.5;
    int32_t off = 0;
    if (e > 0 && ToPixel(dy, off)) {
        int64_t y = static_cast<int64_t>(ctx.m_plotRect.bottom) - off;
        if (y > kAnchorPixelLimit) y = static_cast<int64_t>(kAnchorPixelLimit);
        if (y < -kAnchorPixelLimit) y = -static_cast<int64_t>(kAnchorPixelLimit);
        anchor.y = static_cast<int32_t>(y);
    } else {
        anchor.y = ctx.m_plotRect.bottom;  // empty range or a price that is not a number
    }
    return true;
}

bool PixelToAnchor(LINE_POINT& anchor, const CLineContext& ctx, bool snap) {
    return ConvertPixel(anchor, ctx, nullptr, snap);
}

bool PixelToAnchorOnLine(LINE_POINT& anchor, const CLineContext& ctx, const LINE_POINT& other, bool snap) {
    return ConvertPixel(anchor, ctx, &other, snap);
}

bool ClampPointToRect(LINE_POINT& p, const CLineContext& ctx, bool clamp) {
    const win::RECT& r = ctx.m_plotRect;
    // The right limit is the last visible place, even if the series ends before it.
    const int32_t lastX = BarCentreX(ctx, static_cast<int64_t>(ctx.m_firstVisible) + ctx.m_visibleCount - 1);
    bool outside = false;
    if (p.y > r.bottom) {
        outside = true;
        if (clamp) p.y = r.bottom;
    }
    if (p.y < r.top) {
        outside = true;
        if (clamp) p.y = r.top;
    }
    // The right edge is tested before the left, so if the view is empty and lastX lies left of the
    // plot, a clamped point ends on the left edge.
    if (p.x > lastX) {
        outside = true;
        if (clamp) p.x = lastX;
    }
    if (p.x < r.left) {
        outside = true;
        if (clamp) p.x = r.left;
    }
    return outside;
}

win::COLORREF LineDrawColor(win::COLORREF c, win::COLORREF bg, bool forXor) {
    auto luminance = [](win::COLORREF v) {
        return static_cast<int64_t>(v & 0xFF) * 299 + static_cast<int64_t>((v >> 8) & 0xFF) * 587 +
               static_cast<int64_t>((v >> 16) & 0xFF) * 114;
    };
    const int64_t lb = luminance(bg);
    // The weights add up to 1000, so luminance runs from 0 to 255000. On black, a pure red of 80
    // gives 23920, under the 24000 limit, and is replaced by white.
    if (std::llabs(luminance(c) - lb) < 24000) c = lb < 128000 ? 0xFFFFFFu : 0u;
    // Drawing c ^ bg over bg by XOR yields c, and drawing it a second time brings bg back.
    return forXor ? (c ^ bg) : c;
}
