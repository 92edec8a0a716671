/*
 * Turns one contract's tick records into screen geometry for a two-pane chart, price above and
 * volume with open interest below, and maps pixels back to ticks and values. LoadTicks copies the
 * records, SetRectAndInsets stores the frame, and Layout derives the visible window [m_first,
 * m_end), then the value ranges, grid rows and plotted points. Point arrays start at tick m_first,
 * not at tick 0, so the cursor and mapping methods fit the window of the latest Layout. Call it
 * again after the ticks, frame or zoom change.
 */
#include "trend/tick.h"

#include <cmath>
#include <cstring>

#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "win/winapi.h"

using namespace win;

namespace {

const char kNoMemory[] = "内存不足，图形无法显示。";
const char kErrorTitle[] = "错误";

void ShowNoMemory() { MessageBoxA(nullptr, kNoMemory, kErrorTitle, MB_ICONERROR | MB_TOPMOST); }

// Makes buf hold at least n records: a new block sized for max(n x 133 / 100, 120) records when
// the old one holds fewer. False (with the error box) when the heap refuses.
template <typename T>
bool EnsureRecords(T*& buf, int n) {
    if (n < 0) n = 0;
    const int64_t need = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T));
    // A block that is large enough is reused with its contents. Growing frees the old block
    // without copying, so callers must refill the buffer. For n = 1000 the new block holds 1330
    // records, which leaves room for more ticks before the next allocation.
    if (buf && GuardedSize(buf) >= need) return true;
    int64_t records = static_cast<int64_t>(n) * 133 / 100;
    if (records < 120) records = 120;
    const int64_t bytes = records * static_cast<int64_t>(sizeof(T));
    if (buf) GuardedFree(buf);
    buf = nullptr;
    // GuardedAlloc takes an int, so a larger size is handled like a refused allocation instead of
    // being cut down by the cast.
    if (bytes <= INT32_MAX) buf = static_cast<T*>(GuardedAlloc(static_cast<int>(bytes)));
    if (!buf) {
        ShowNoMemory();
        return false;
    }
    return true;
}

// A real coordinate as a pixel: truncated and kept within +-2^30; NaN gives fallback.
int32_t TickToPixel(double v, int32_t fallback) {
    // NaN has to be caught first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(v)) return fallback;
    if (v > 1073741824.0) v = 1073741824.0;
    if (v < -1073741824.0) v = -1073741824.0;
    return static_cast<int32_t>(std::trunc(v));
}

// Decides whether LayoutVolumePane builds the open-interest scale and points. An unknown market or
// contract counts as no.
bool IsFuturesLike(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (!m || !ids) return false;
    const uint8_t type = m->marketInfo.marketType;
    return (type == 1 || type == 5) && !m->IsCategory10_40_120(ids->category);
}

int32_t Height(const IntRect& r) { return r.bottom - r.top; }

}  // namespace

// The result is the horizontal distance in pixels from one tick to the next. Level 0 puts four
// ticks in one pixel column, level 2 gives 1 pixel per tick and level 5 gives 4.
float _Tick::ZoomOfLevel(int level) {
    if (level <= 0) return 0.25f;
    if (level == 1) return 0.5f;
    return static_cast<float>(level - 1);
}

_Tick::_Tick() {
    m_zoom = ZoomOfLevel(ConfigureMgr::GetInstance()->GetInt(5, "Parameter", "TickZoomLevel", 5));
}

_Tick::~_Tick() {
    for (void* p : {static_cast<void*>(m_ticks), static_cast<void*>(m_points), static_cast<void*>(m_avgPoints),
                    static_cast<void*>(m_volumePoints), static_cast<void*>(m_oiPoints)})
        if (p) GuardedFree(p);
}

// records must not point into m_ticks, because EnsureRecords may free that block before the copy.
// Null records or a negative n load an empty list. When memory runs out the tick count becomes 0,
// so no later loop reads the missing buffer.
bool _Tick::LoadTicks(const TICK_REC* records, int n, const VIEW_ATTR_15* viewAttr) {
    if (!records || n < 0) n = 0;
    // The contract has to be set before the lookups below, which take the decimals, price scale
    // and trading minutes from it.
    if (viewAttr) m_contract.Assign(viewAttr->contract.ToStk());
    const IDS* ids = GetNameRecord(m_contract);
    m_decimals = ids ? ids->decimals : 0;
    m_priceScale = ids ? ids->priceScale : 0;
    if (!EnsureRecords(m_ticks, n)) {
        m_tickCount = 0;
        return false;
    }
    TMarketData* m = FindMarket(m_contract.marketIndex);
    const CATEGORYINFO* c = (ids && m) ? m->GetCategoryInfo(ids) : nullptr;
    m_axisCount = (c ? c->totalMinutes : 0) + 1;
    if (n > 0) std::memcpy(m_ticks, records, static_cast<size_t>(n) * sizeof(TICK_REC));
    m_tickCount = n;
    // A shorter list may leave the cursor past the end; it moves to the last tick, or to 0 when
    // the list is empty.
    if (m_cursorIndex >= n) m_cursorIndex = n > 0 ? n - 1 : 0;
    return true;
}

void _Tick::SetRectAndInsets(const IntRect& rect, int32_t left, int32_t right, int32_t labelHeight, int32_t bottom) {
    m_chartRect = rect;
    m_leftInset = left;
    m_rightInset = right;
    m_labelHeight = labelHeight;
    m_bottomInset = bottom;
}

// ---- layout ---------------------------------------------------------------------------------

void _Tick::ClearGeometry() {
    // Zero counts and prices are meaningful to the later steps: with no visible tick the price
    // range stays 0 to 0, which LayoutPricePane takes as the sign to build a range around the
    // reference price.
    m_priceRowCount = m_volumeRowCount = m_visibleCount = 0;
    std::memset(m_refLine, 0, sizeof m_refLine);
    std::memset(m_priceRows, 0, sizeof m_priceRows);
    std::memset(m_volumeRows, 0, sizeof m_volumeRows);
    m_topPrice = m_bottomPrice = 0;
    m_maxVolume = 0;
    m_maxOpenInterest = m_minOpenInterest = 0;
}

void _Tick::SetAnchors(bool priceShown, bool volumeShown) {
    // A hidden label is parked at negative coordinates, so the anchor needs no separate visibility
    // flag.
    const LabelAnchor hidden = {-16, -16};
    m_labelAnchors[0] = priceShown ? LabelAnchor{m_chartRect.left + 2, m_chartRect.top + 3} : hidden;
    m_labelAnchors[1] = priceShown ? LabelAnchor{m_priceRect.left + m_leftInset + 3, m_priceRect.top + m_labelHeight + 4}
                                   : hidden;
    m_labelAnchors[2] =
        volumeShown ? LabelAnchor{m_volumeRect.left + m_leftInset + 3, m_volumeRect.top + 4} : hidden;
}

void _Tick::SplitPanes() {
    const IntRect& R = m_chartRect;
    const int32_t L = m_labelHeight, B = m_bottomInset;
    // The share applies to the height left after two label bands and the bottom inset. With a
    // frame from 0 to 400, a label height of 16, an inset of 20 and a share of 0.5, it is 348 x
    // 0.5 = 174, and the split falls at 174 + 32 = 206.
    const double h = static_cast<double>(Height(R) - 2 * L - B) * m_splitShare;
    const int32_t split = TickToPixel(R.top + h + 2 * L, R.top);
    m_priceRect = {R.left, R.top, R.right, split};
    m_volumeRect = {R.left, split, R.right, R.bottom};
    m_volumeTop = split;
    // Above this share the price pane takes everything but the bottom inset. The volume pane is
    // then too low for rows, and LayoutVolumePane returns at once.
    if (m_splitShare > 0.9f) {
        m_priceRect.bottom = R.bottom - B;
        m_volumeRect.top = R.bottom - B;
        m_volumeTop = -10;
    }
    SetAnchors(true, true);
    const int32_t line[4] = {m_priceRect.left, m_priceRect.top + L, m_priceRect.right, m_priceRect.top + L};
    std::memcpy(m_priceTopLine, line, sizeof line);
}

void _Tick::FillMissingOpenInterest() {
    if (!m_ticks) return;
    const int stop = m_first > 0 ? m_first : 0;
    // Walking backwards lets a run of zeros take the next known value: 0, 0, 7 becomes 7, 7, 7.
    // Zeros at the very end stay, having no later value. The stored ticks themselves are changed.
    for (int i = m_tickCount - 2; i >= stop; --i)
        if (m_ticks[i].openInterest == 0) m_ticks[i].openInterest = m_ticks[i + 1].openInterest;
}

// Resolves m_first and m_end, then finds the price range inside them. A negative m_first means
// "follow the end" and fills 90% of the capacity, leaving free space on the right: 1000 ticks with
// a capacity of 200 give the window 820 to 1000.
void _Tick::GetVisibleRange() {
    const int32_t c = m_visibleCapacity;
    const double shown = 0.9 * c;
    if (m_first < 0) {
        const double f = std::trunc(m_tickCount - shown);
        m_first = f > 0 ? static_cast<int32_t>(f) : 0;
        m_end = m_tickCount;
    } else {
        const int64_t e = static_cast<int64_t>(m_first) + c;
        m_end = e < m_tickCount ? static_cast<int32_t>(e) : m_tickCount;
    }
    // A window starting too near the end is pulled back to the same 90% fill. In the example
    // above, a start at 900 would show 100 ticks, fewer than 180, so it becomes 820.
    if (m_end - m_first < shown) {
        const double f = std::trunc(m_end - shown);
        m_first = f > 0 ? static_cast<int32_t>(f) : 0;
    }
    if (m_end < m_first) m_end = m_first;
    m_visibleCount = m_end - m_first;
    if (m_visibleCount <= 0) return;

    const TICK_REC* t = m_ticks;
    m_bottomPrice = m_topPrice = t[m_first].price;
    for (int j = m_first; j < m_end; ++j) {
        if (t[j].price < m_bottomPrice) m_bottomPrice = t[j].price;
        if (t[j].price > m_topPrice) m_topPrice = t[j].price;
    }
    if (!m_avgInRange) return;
    const int32_t D = GetPriceDisplayDivisorOf(GetNameRecord(m_contract));
    double sw = 0, sp = 0;
    // The running average starts at tick 0, not at the window, so scrolling does not change its
    // value at a given tick. A tick without volume weighs 1, which keeps the divisor above zero.
    // LayoutPricePane repeats this weighting and must stay in step with it.
    for (int j = 0; j < m_end; ++j) {
        const double w = t[j].volume < 0.001 ? 1.0 : t[j].volume;
        sw += w;
        sp += t[j].price * w;
        if (j < m_first) continue;
        const double avg = sp / sw;
        if (!std::isfinite(avg)) continue;
        // The extra display unit D keeps the average line off the pane's edge: with a low of 1000,
        // an average of 990.6 and D = 10, the new low is 980.
        if (avg < m_bottomPrice) m_bottomPrice = TickToPixel(avg, m_bottomPrice) - D;
        if (avg > m_topPrice) m_topPrice = TickToPixel(avg, m_topPrice) + D;
    }
}

void _Tick::GetOpenInterestRange() {
    if (m_visibleCount <= 0) return;
    m_minOpenInterest = m_maxOpenInterest = m_ticks[m_first].openInterest;
    for (int j = m_first; j < m_end; ++j) {
        const uint32_t v = m_ticks[j].openInterest;
        if (v < m_minOpenInterest) m_minOpenInterest = v;
        if (v > m_maxOpenInterest) m_maxOpenInterest = v;
    }
}

void _Tick::GetMaxTickVolume() {
    m_maxVolume = 0;
    for (int j = m_first; j < m_end && m_visibleCount > 0; ++j)
        if (m_ticks[j].volume > m_maxVolume) m_maxVolume = m_ticks[j].volume;
}

bool _Tick::Layout(const VIEW_ATTR_15* viewAttr) {
    if (viewAttr) m_contract.Assign(viewAttr->contract.ToStk());
    ClearGeometry();
    SplitPanes();
    if (!GetNameRecord(m_contract)) return false;

    // The window of ticks.
    const int32_t width = m_chartRect.right - m_chartRect.left - m_leftInset - m_rightInset;
    // Capacity is the number of ticks that fit across the plot, for example 800 pixels at zoom 4
    // give 200.
    double c = m_zoom > 0 ? std::trunc(width / static_cast<double>(m_zoom)) : 50.0;
    // Written as a negated test so that NaN also ends up as 1, along with zero and negative
    // widths.
    if (!(c >= 1)) c = 1;
    if (c > 1e9) c = 1e9;
    m_visibleCapacity = static_cast<int32_t>(c);
    const int32_t b = static_cast<int32_t>(0.9 * m_visibleCapacity);
    // GetVisibleRange replaces -1 with a real index, so a window resting at the end has to be
    // recognised again here. The tolerance of one tick absorbs the rounding of the 90% figure:
    // with b = 180, a distance of 179 to 181 from the end counts as following.
    if (m_first >= 0) {
        const int64_t fromEnd = static_cast<int64_t>(m_tickCount) - m_first;
        if (fromEnd >= b - 1 && fromEnd <= b + 1) m_first = -1;
    }
    // The flag is cleared once the window stops short of the last tick. Between the two cases it
    // keeps its earlier value.
    if (m_first == -1)
        m_followEnd = 1;
    else if (m_visibleCapacity < static_cast<int64_t>(m_tickCount) - m_first)
        m_followEnd = 0;
    // Filling comes first, or a missing value of 0 would become the minimum open interest. The two
    // range scans after GetVisibleRange need its m_first and m_end.
    FillMissingOpenInterest();
    GetVisibleRange();
    GetOpenInterestRange();
    GetMaxTickVolume();

    // The panes, giving up label bands where a pane is too small.
    const int32_t L = m_labelHeight, B = m_bottomInset;
    const IntRect& R = m_chartRect;
    bool ok = true;
    if (m_splitShare <= 0.9f) {
        // e and f are the heights a price and a volume pane must exceed to keep their label bands.
        // The branches below may set m_labelHeight and m_bottomInset to 0 for a while, because the
        // two pane methods read them as input.
        const int32_t e = 2 * L + 1, f = L + B + 1;
        if (Height(m_priceRect) > e && Height(m_volumeRect) > f) {
            ok = LayoutPricePane(viewAttr);
            LayoutVolumePane(viewAttr);
        } else if (Height(m_priceRect) > e) {
            // The volume pane is too low, so it is cut anew from the bottom of the frame. With L =
            // 16 and B = 20 it gets 53 pixels if the price pane is higher than 65; otherwise it
            // gets 37 and gives up the bottom inset.
            if (4 * L + 1 < Height(m_priceRect)) {
                m_volumeRect = {R.left, R.bottom - (B + 2 * L + 1), R.right, R.bottom};
            } else {
                m_volumeRect = {R.left, R.bottom - f, R.right, R.bottom};
                m_bottomInset = 0;
            }
            m_priceRect.bottom = m_volumeRect.top;
            if (Height(m_priceRect) <= e) m_labelHeight = 0;
            ok = LayoutPricePane(viewAttr);
            if (Height(m_volumeRect) <= f) m_labelHeight = 0;
            LayoutVolumePane(viewAttr);
        } else {
            // Here the price pane is too low and borrows from the volume pane. With the same L and
            // B it gets 49 pixels when the volume pane is higher than 69, else 33, and at 33 it
            // loses its label bands.
            m_priceRect = {R.left, R.top, R.right, 3 * L + B + 1 < Height(m_volumeRect) ? R.top + 3 * L + 1 : R.top + e};
            m_volumeRect.top = m_priceRect.bottom;
            if (Height(m_priceRect) <= e) m_labelHeight = 0;
            if (Height(m_volumeRect) <= f) m_bottomInset = 0;
            ok = LayoutPricePane(viewAttr);
            m_labelHeight = Height(m_volumeRect) > f ? L : 0;
            LayoutVolumePane(viewAttr);
        }
        // The real insets must be back before SetAnchors, which reads m_labelHeight, and before
        // the rectangle getters are used.
        m_labelHeight = L;
        m_bottomInset = B;
        m_volumeTop = m_priceRect.bottom;
        SetAnchors(Height(m_priceRect) > e, Height(m_volumeRect) > f);
    } else {
        ok = LayoutPricePane(viewAttr);
        LayoutVolumePane(viewAttr);
    }
    return ok;
}

int32_t _Tick::PointX(int j) const {
    // Truncating the offset makes several ticks share a column at small zooms: at 0.25, the first
    // four ticks of the window have the same x. The added 1 keeps the first point off the left
    // edge of the grid.
    return TickToPixel(std::trunc((j - m_first) * static_cast<double>(m_zoom)) + m_chartRect.left + m_leftInset + 1,
                   m_chartRect.left + m_leftInset + 1);
}

bool _Tick::LayoutPricePane(const VIEW_ATTR_15* viewAttr) {
    (void)viewAttr;
    const IDS* ids = GetNameRecord(m_contract);
    if (!ids) return false;
    int64_t A = calc::ValueOrZero(GetRefPriceOf(m_contract));
    const int64_t S = m_priceScale;
    const int64_t D = GetPriceDisplayDivisorOf(ids);
    int64_t top = m_topPrice, bottom = m_bottomPrice;
    // Both ends are 0 when no tick is visible; the range then spans two price scales on either
    // side of the reference price.
    if (top == 0 && bottom == 0) {
        top = A + 2 * S;
        bottom = A - 2 * S;
    }
    // Without a reference price a substitute is needed for the percentages and the reference line:
    // the middle of the range, or one price scale when an end of the range is 0.
    if (A < 1) {
        if (top == 0 || bottom == 0) {
            top = 2 * S;
            bottom = 0;
            A = S;
        } else {
            A = (top + bottom) / 2;
        }
    }

    // Steps of whole display units: 4 to 6 of them, the range a multiple of the count.
    const int32_t L = m_labelHeight;
    const int32_t H = Height(m_priceRect) - 2 * L > 0 ? Height(m_priceRect) - 2 * L : 0;
    // Worked example: H = 300, D = 10 and prices 1000 to 1060 give g = 11 and units 100 to 106.
    // The loop shrinks g to 9, then 7. As 6 units are fewer than 7, the range widens to 96 to 110,
    // and g is capped at 6. The remainder 14 % 6 = 2 is below 3, so k becomes 4 with remainder 2.
    // The top drops to 108, leaving 12 units in four steps of 3.
    int64_t g = (2 * (H / 60) > 2 ? 2 * (H / 60) : 2) + 1;
    int64_t t = top / D, u = bottom / D;
    // A flat range is opened by one unit each way, so the divisions and remainders below have a
    // nonzero span.
    if (t == u) {
        ++t;
        --u;
    }
    if (t < u) std::swap(t, u);
    while (g > 0 && g >= 1.2 * static_cast<double>(t - u)) g = g * 5 / 6;
    if (t - u < g) {
        t = t + g - (t - u) / 2;
        u = u - (g - (t - u) / 2);
    }
    if (g < 4) g = 4;
    if (g > 6) g = 6;
    int64_t r = t - u, k = r;
    if (r >= g) {
        k = g;
    } else if (r < 4) {
        const int64_t d = g - r;
        t += d / 2;
        u -= d / 2 + d % 2;
        k = g;
    }
    r = t - u;
    int64_t m = r % k;
    if (m < k / 2 && k > 4) {
        k = 4;
        m = r % 4;
    }
    if (m != 0) {
        // Lowering the top is preferred, but it must not cut off the highest price; in that case
        // the top is raised to the next multiple instead.
        if (t - m < m_topPrice / D)
            t = t + k - m;
        else
            t = t - m;
    }
    top = t * D;
    bottom = u * D;
    // The members now hold the grid's bounds instead of the ticks' extremes. PriceToY clamps
    // against them, so this has to come before the points are computed.
    m_topPrice = static_cast<int32_t>(top);
    m_bottomPrice = static_cast<int32_t>(bottom);

    // Rows.
    const int n = static_cast<int>(k);
    m_priceRowCount = n + 1;
    const int64_t refUnits = A / D;
    const int32_t yTop = m_priceRect.top + 2 * L;
    for (int i = 0; i <= n; ++i) {
        GridRow& row = m_priceRows[i];
        row.x1 = m_chartRect.left + m_leftInset;
        row.x2 = m_chartRect.right - m_rightInset;
        row.y1 = row.y2 = static_cast<int32_t>(static_cast<int64_t>(H) * i / n + yTop);
        const int64_t value = (top - i * (top - bottom) / n) / D;
        row.value = static_cast<float>(value);
        // Kind 3 marks rows below the reference price, kind 1 the rest. The percentage is the
        // distance from that price: with D = 10, A = 1000 and a row value of 108 it is 10 x 8 x
        // 100 / 1000 = 8.
        row.kind = refUnits > value ? 3 : 1;
        row.percent = A == 0 ? 0.0f : static_cast<float>(static_cast<double>(D) * (value - refUnits) * 100.0 / A);
        row.show = 1;
    }
    // Rows closer than 18 pixels are flagged as not shown but stay in the table, since PriceToY
    // still interpolates between them.
    if (m_priceRows[1].y1 - m_priceRows[0].y1 < 18)
        for (int i = 0; i <= n; ++i) m_priceRows[i].show = 0;

    // The reference line.
    for (int i = 0; i < n; ++i) {
        const GridRow &a = m_priceRows[i], &b = m_priceRows[i + 1];
        if (!(a.value >= refUnits && refUnits >= b.value)) continue;
        int32_t y = b.y1;
        if (a.value != b.value)
            y = b.y1 - TickToPixel((b.y1 - a.y1) * (refUnits - static_cast<double>(b.value)) / (a.value - b.value), 0);
        const int32_t line[4] = {a.x1, y, a.x2, y};
        std::memcpy(m_refLine, line, sizeof line);
        break;
    }

    // The price and running-average points.
    if (!EnsureRecords(m_points, m_tickCount)) return false;
    for (int j = m_first; j < m_end; ++j) {
        PlotPoint& p = m_points[j - m_first];
        std::memset(&p, 0, sizeof p);
        const int64_t units = m_ticks[j].price / D;
        p.x = PointX(j);
        p.y = PriceToY(static_cast<double>(units), static_cast<int32_t>(D));
        p.value = static_cast<float>(units);
        p.rawPrice = m_ticks[j].price;
        p.volume = m_ticks[j].volume;
        p.openInterest = m_ticks[j].openInterest;
    }
    if (!EnsureRecords(m_avgPoints, m_tickCount)) return false;
    int withoutVolume = 0;
    double sw = 0, sp = 0;
    for (int j = 0; j < m_end; ++j) {
        const double v = m_ticks[j].volume;
        if (v < 0.001) ++withoutVolume;
        const double w = v < 0.001 ? 1.0 : v;
        sw += w;
        sp += m_ticks[j].price * w;
        if (j < m_first) continue;
        PlotPoint& p = m_avgPoints[j - m_first];
        std::memset(&p, 0, sizeof p);
        const double avg = sw < 0.001 ? sp : sp / sw;
        // This value stays in raw price units, unlike the value in m_points, which is in display
        // units. GetAvgAtX returns it as it is.
        p.value = static_cast<float>(avg);
        p.x = PointX(j);
        p.y = PriceToY(sp / static_cast<double>(D) / sw, static_cast<int32_t>(D));
    }
    // When no tick up to m_end has volume, the average is dropped. GetAvgAtX then finds a null
    // array and returns 0. An empty list ends here too, as both counts are 0.
    if (withoutVolume == m_end) {
        GuardedFree(m_avgPoints);
        m_avgPoints = nullptr;
    }
    return true;
}

void _Tick::LayoutVolumePane(const VIEW_ATTR_15* viewAttr) {
    m_volumeRowCount = 0;
    const int32_t L = m_labelHeight, B = m_bottomInset;
    const int32_t vh = Height(m_volumeRect) - L - B;
    if (vh <= 0) return;
    // The step count is even and at least 2, so n / 2 below is a valid nonzero divisor.
    int n = 2 * (vh / 60);
    if (n < 2) n = 2;
    if (n > 60) n = 60;  // the table holds 61 rows
    m_volumeRowCount = n + 1;
    // The maximum is rounded up to a multiple of n so that rows fall on whole volumes: 1003 with n
    // = 6 becomes 1008, in steps of 168. Above 9e15 the rounding is skipped, close to where a
    // double stops holding every whole number.
    if (m_maxVolume < n) m_maxVolume = n;
    if (m_maxVolume < 9e15) {
        const int64_t r = static_cast<int64_t>(m_maxVolume) % n;
        if (r != 0) m_maxVolume += n - r;
    }
    const double step = m_maxVolume / n;

    // The open-interest scale: a range of whole steps of h.
    const uint32_t h = static_cast<uint32_t>(n / 2);
    // A reference, so the widened maximum is stored in the member as well.
    uint32_t& hi = m_maxOpenInterest;
    const uint32_t lo = m_minOpenInterest;
    // A narrow range is widened, then rounded up to a multiple of h. With h = 3 and both ends at
    // 100, hi becomes 198 and then 199, a range of 99. With both ends at 0 the first formula gives
    // 2, still too little, so hi becomes lo + h = 3.
    if (hi - lo < h) {
        const uint64_t widened = hi > h ? 2ull * hi - h + 1 : h - 1;
        hi = widened > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(widened);
        if (hi < lo || hi - lo < h) hi = lo + h;  // a low value over a small scale
    }
    if ((hi - lo) % h != 0) hi = hi + h - (hi - lo) % h;

    const bool futures = IsFuturesLike(m_contract);
    // The property bit stretches the open-interest scale over the full height; without it the
    // scale ends at the middle row. For 100 to 199 and m = 3 the rows read 199, 166, 133 and 100.
    const int m = viewAttr && (viewAttr->property & 0x2000u) ? n : n / 2;
    for (int i = 0; i <= n; ++i) {
        GridRow& row = m_volumeRows[i];
        row.x1 = m_volumeRect.left + m_leftInset;
        row.x2 = m_volumeRect.right - m_rightInset;
        row.y1 = row.y2 = static_cast<int32_t>(static_cast<int64_t>(vh) * i / n + m_volumeRect.top + L);
        row.percent = static_cast<float>(100 - (100 / n) * i);
        row.value = static_cast<float>(m_maxVolume - i * step);
        row.value2 = 0;
        if (futures && i <= m)
            row.value2 = static_cast<int32_t>(lo + static_cast<uint32_t>(static_cast<uint64_t>(hi - lo) * (m - i) / m));
        row.kind = 0;
        row.show = 1;
    }
    // The bottom row serves as a base line across the full pane width, insets included.
    m_volumeRows[n].x1 = m_volumeRect.left;
    m_volumeRows[n].x2 = m_volumeRect.right;
    if (m_volumeRows[1].y1 - m_volumeRows[0].y1 < 18)
        for (int i = 0; i <= n; ++i) m_volumeRows[i].show = 0;

    if (!EnsureRecords(m_volumePoints, m_tickCount)) return;
    // Pixels per unit of volume. Two pixels are held back so that the highest bar stays below the
    // top row; a pane under 3 pixels draws its points on the bottom line.
    const float f = vh < 3 ? 0.0f : static_cast<float>(vh - 2) / static_cast<float>(m_maxVolume);
    const int32_t volumeBottom = m_volumeRect.bottom - B;
    for (int j = m_first; j < m_end; ++j) {
        PlotPoint& p = m_volumePoints[j - m_first];
        std::memset(&p, 0, sizeof p);
        p.x = PointX(j);
        p.y = TickToPixel(volumeBottom - m_ticks[j].volume * f, volumeBottom);
        // In volume points this field carries the tick's direction, not a price.
        p.rawPrice = m_ticks[j].direction;
        p.volume = m_ticks[j].volume;
        p.value = static_cast<float>(m_ticks[j].volume);
    }
    if (!futures) return;
    if (!EnsureRecords(m_oiPoints, m_tickCount)) return;
    for (int j = m_first; j < m_end; ++j) {
        PlotPoint& p = m_oiPoints[j - m_first];
        std::memset(&p, 0, sizeof p);
        p.x = PointX(j);
        p.y = hi == lo ? volumeBottom : OpenInterestToY(m_ticks[j].openInterest);
        p.openInterest = m_ticks[j].openInterest;
        p.value = static_cast<float>(m_ticks[j].openInterest);
    }
}

// ---- mapping --------------------------------------------------------------------------------

int32_t _Tick::PriceToY(double v, int32_t D) const {
    const int n = m_priceRowCount > 61 ? 61 : m_priceRowCount;
    if (n <= 0) return 0;
    if (D < 1) D = 1;
    if (v >= m_topPrice / D) return m_priceRows[0].y1 + 1;
    if (v <= m_bottomPrice / D) return m_priceRows[n - 1].y1 - 2;
    for (int i = 0; i + 1 < n; ++i) {
        const GridRow &a = m_priceRows[i], &b = m_priceRows[i + 1];
        if (!(a.value >= v && v >= b.value)) continue;
        const int32_t distance = b.y1 - a.y1;
        int32_t c = a.value == b.value ? 0 : TickToPixel(distance * (v - b.value) / (static_cast<double>(a.value) - b.value), 0);
        // These two adjustments keep a point close to the outer rows from landing on the grid line
        // itself.
        if (c == 0 && i + 2 == n) c = 2;
        if (c == distance && i == 0) c -= 2;
        return b.y1 - c - 1;
    }
    // Reached when no pair of rows encloses v, as with NaN, which fails each comparison above.
    return m_priceRows[n - 1].y1 - 2;
}

int32_t _Tick::OpenInterestToY(uint32_t v) const {
    const int n = m_volumeRowCount > 61 ? 61 : m_volumeRowCount;
    if (n <= 0) return 0;
    for (int i = 0; i + 1 < n; ++i) {
        const GridRow &a = m_volumeRows[i], &b = m_volumeRows[i + 1];
        // value2 is a signed field holding an unsigned count; without the casts, counts above
        // INT32_MAX would compare as negative.
        const uint32_t va = static_cast<uint32_t>(a.value2), vb = static_cast<uint32_t>(b.value2);
        if (!(va >= v && v >= vb)) continue;
        const int32_t distance = b.y1 - a.y1;
        int32_t c = va == vb ? 0 : static_cast<int32_t>(static_cast<double>(distance) * (v - vb) / (va - vb));
        if (i == 0 && distance > 0 && c == distance) c -= 1;  // never below coinciding rows
        return b.y1 - c;
    }
    return m_volumeRows[n - 1].y1;
}

// With atCursor the result is the raw price of the cursor's tick, or 0 without a valid one.
// Otherwise y is looked up in the price rows, whose values are in display units, and -1 reports a
// failure.
float _Tick::YToPrice(int32_t y, bool atCursor) const {
    if (atCursor) {
        if (!m_ticks || m_cursorIndex < 0 || m_cursorIndex >= m_tickCount) return 0.0f;
        return static_cast<float>(m_ticks[m_cursorIndex].price);
    }
    double v = 0;
    return TrendRowValueAtY(m_priceRows, m_priceRowCount, y, v) ? static_cast<float>(v) : -1.0f;
}

int32_t _Tick::YToVolume(int32_t y) const {
    double v = 0;
    if (!TrendRowValueAtY(m_volumeRows, m_volumeRowCount, y, v)) return -1;
    // Casting a double outside the int32_t range is undefined, so large values are clamped first.
    // The negated test also catches NaN, which yields INT32_MIN.
    if (!(std::fabs(v) < 2e9)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(std::trunc(v));
}

// ---- cursor ---------------------------------------------------------------------------------

int _Tick::FindPointAtX(const PlotPoint* points, int32_t x) const {
    if (!points) return -1;
    for (int j = 0; j + 1 < m_visibleCount; ++j) {
        if (points[j].x == x) return j;
        if (points[j].x < x && points[j + 1].x >= x) return j + 1;
    }
    return -1;
}

TICK_REC* _Tick::HitTick(int32_t x) {
    const int j = FindPointAtX(m_points, x);
    if (j < 0 || !m_ticks) return nullptr;
    // Converts the window index to an index into m_ticks. A miss has already returned, leaving the
    // cursor where it was.
    m_cursorIndex = m_first + j;
    m_cursorX = x;
    return m_ticks + m_cursorIndex;
}

// Moves one tick and stops at the window's last one; a cursor left of the window jumps to its
// first tick. x and y receive the stored position even if no point exists. With no ticks the index
// becomes -1 and the result is null.
TICK_REC* _Tick::StepCursorRight(int32_t& x, int32_t& y) {
    if (m_cursorIndex < m_end - 1) {
        ++m_cursorIndex;
        if (m_cursorIndex < m_first) m_cursorIndex = m_first;
    } else {
        m_cursorIndex = m_end - 1;
    }
    const int j = m_cursorIndex - m_first;
    if (m_points && j >= 0 && j < m_visibleCount) {
        m_cursorX = m_points[j].x;
        m_cursorY = m_points[j].y;
    }
    x = m_cursorX;
    y = m_cursorY;
    return m_ticks && m_cursorIndex >= 0 && m_cursorIndex < m_tickCount ? m_ticks + m_cursorIndex : nullptr;
}

// Mirror of StepCursorRight: it stops at m_first, and a cursor beyond the window's right end jumps
// to the last visible tick.
TICK_REC* _Tick::StepCursorLeft(int32_t& x, int32_t& y) {
    if (m_cursorIndex > m_first) {
        --m_cursorIndex;
        if (m_cursorIndex > m_end - 1) m_cursorIndex = m_end - 1;
    } else {
        m_cursorIndex = m_first;
    }
    const int j = m_cursorIndex - m_first;
    if (m_points && j >= 0 && j < m_visibleCount) {
        m_cursorX = m_points[j].x;
        m_cursorY = m_points[j].y;
    }
    x = m_cursorX;
    y = m_cursorY;
    return m_ticks && m_cursorIndex >= 0 && m_cursorIndex < m_tickCount ? m_ticks + m_cursorIndex : nullptr;
}

// A result of 0 also stands for "no average here", so callers cannot tell it from a real average
// of 0.
int32_t _Tick::GetAvgAtX(int32_t x) const {
    const int j = FindPointAtX(m_avgPoints, x);
    if (j < 0) return 0;
    const float v = m_avgPoints[j].value;
    return std::fabs(v) < 2e9f ? static_cast<int32_t>(v) : 0;
}

// ---- rectangles -----------------------------------------------------------------------------

IntRect _Tick::GetPlotRect() const {
    // Spans both panes, from below the two label bands down to the time axis. It uses the full
    // insets, even if Layout gave up a band in a low pane.
    const IntRect& R = m_chartRect;
    return {R.left + m_leftInset, R.top + 2 * m_labelHeight, R.right - m_rightInset, R.bottom - m_bottomInset};
}

IntRect _Tick::GetVolumePlotRect() const {
    return {m_volumeRect.left + m_leftInset, m_volumeRect.top, m_volumeRect.right - m_rightInset,
            m_volumeRect.bottom - m_bottomInset};
}

IntRect _Tick::GetTimeAxisRect() const {
    return {m_volumeRect.left, m_volumeRect.bottom - m_bottomInset, m_volumeRect.right, m_volumeRect.bottom};
}

IntRect _Tick::GetPlotBounds() const {
    const IntRect& R = m_chartRect;
    return {R.left, R.top + m_labelHeight, R.right, R.bottom - m_bottomInset};
}

void _Tick::GetVolumeLabelBand(int32_t& top, int32_t& bottom) const {
    // These limits match the first and last volume rows when the pane was laid out with its full
    // insets.
    top = m_volumeRect.top + m_labelHeight;
    bottom = m_volumeRect.bottom - m_bottomInset;
}
