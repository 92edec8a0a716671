/*
 * Holds the trading days of a trend view as one row from oldest to newest and gives them a common
 * scale. Data goes in through SetTodayData, SetOverlayData and AddHistoryDay. Layout then splits
 * the chart rectangle among the days, merges their extremes, centres the price range with
 * ComputeRefPrice and copies the result into each day. The cursor methods map an x to a day
 * through the rectangles Layout stored, then to a minute, so they need a Layout after the days or
 * the chart rectangle change.
 */
#include "trend/multitrend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "marketdata/datafiles.h"
#include "marketdata/marketclock.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Gives 0 when there is no quote record, which the loaders below read as "not traded yet".
int32_t LastPriceOf(const STKPTR& stk) {
    const REALDATA* r = GetRealRecord(stk);
    return r ? r->lastPrice : 0;
}

// Capped at kTrendPointCount so that an index found with this count stays within the points, even
// if a day holds more minutes.
int TickCount(const _TickData* d) {
    int n = d->GetMinuteCount();
    return n < kTrendPointCount ? n : kTrendPointCount;
}

}  // namespace

CMultiTrend::CMultiTrend() {
    m_days.reserve(16);
    m_dayRects.reserve(16);
}

CMultiTrend::~CMultiTrend() { Clear(); }

// The view is also kept here because CurrentDay hands it to a day it makes later.
void CMultiTrend::SetView(TRendForm* view) {
    m_view = view;
    for (_TickData* d : m_days) d->m_view = view;
}

// Returns the newest day and makes a live one only when the list is empty, so callers must check
// m_isHistory themselves. Null means the allocation failed and the user has been told.
_TickData* CMultiTrend::CurrentDay(const VIEW_ATTR_15* /*viewAttr*/) {
    if (!m_days.empty()) return m_days.back();
    auto* d = new (std::nothrow) _TickData;
    if (!d) {
        MessageBoxA(nullptr, "内存不足，图形无法显示。", "错误", MB_ICONERROR | MB_TOPMOST);
        return nullptr;
    }
    d->m_view = m_view;
    d->m_isHistory = 0;
    m_days.push_back(d);
    return d;
}

void CMultiTrend::SetTodayData(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr) {
    if (!viewAttr) return;
    const STKPTR stk = viewAttr->contract.ToStk();
    // With a history day at the end the records are not loaded. The days only learn the contract,
    // and their minutes stay as they were.
    if (!m_days.empty() && m_days.back()->m_isHistory) {
        for (_TickData* d : m_days) d->m_contract.Assign(stk);
        return;
    }
    _TickData* d = CurrentDay(viewAttr);
    if (!d) return;
    // Without a last price the records are ignored and the day is loaded with zero minutes.
    if (LastPriceOf(stk) == 0) n = 0;
    d->LoadMinutes(records, n, viewAttr);
    if (TMarketData* m = FindMarket(stk.marketIndex)) d->m_date = m->TradingDayOf(m->tradingDate);
}

// True only if minutes were loaded into a live day. History days merely note the contract in the
// slot and give false.
bool CMultiTrend::SetOverlayData(const TREND_REC* records, int n, const STKPTR& contract, int slot) {
    if (slot < 0 || slot >= kTrendMaxOverlays) return false;
    if (!m_days.empty() && m_days.back()->m_isHistory) {
        for (_TickData* d : m_days) {
            d->m_hasOverlays = 1;
            // The count follows the slot just set, so slots have to be filled in rising order:
            // setting slot 0 after slot 2 would bring the count back to 1.
            d->m_overlayCount = slot + 1;
            d->m_overlayContracts[slot].Assign(contract);
        }
        return false;
    }
    _TickData* d = CurrentDay(nullptr);
    if (!d) return false;
    if (LastPriceOf(contract) == 0) n = 0;
    return d->LoadOverlayMinutes(records, n, contract, slot);
}

void CMultiTrend::ClearOverlays() {
    for (_TickData* d : m_days) {
        d->ClearOverlays();
        // The day's own contract is reset too, so it has to be set again by SetTodayData before it
        // is relied on.
        d->m_contract = STKPTR();
    }
}

// Each new day goes to the front, so a caller adding several must go backwards in time, the most
// recent first, to keep m_days in date order.
bool CMultiTrend::AddHistoryDay(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr) {
    auto* d = new (std::nothrow) _TickData;
    if (!d) {
        MessageBoxA(nullptr, "内存不足，无法显示更多数据。", "提示", MB_ICONERROR | MB_TOPMOST);
        return false;
    }
    d->m_isHistory = 1;
    if (viewAttr) d->m_contract.Assign(viewAttr->contract.ToStk());
    d->LoadHistoryDay(records, n, viewAttr);
    m_days.insert(m_days.begin(), d);
    return true;
}

// The days are owned raw pointers and must be deleted before the vector forgets them. The
// destructor ends here as well.
void CMultiTrend::Clear() {
    for (_TickData* d : m_days) delete d;
    m_days.clear();
}

void CMultiTrend::RemoveOldestDay() {
    if (m_days.empty()) return;
    delete m_days.front();
    m_days.erase(m_days.begin());
}

// The last element survives with its data. The others are deleted first, since erase drops only
// the pointers.
void CMultiTrend::KeepLastDay() {
    if (m_days.size() < 2) return;
    for (size_t i = 0; i + 1 < m_days.size(); ++i) delete m_days[i];
    m_days.erase(m_days.begin(), m_days.end() - 1);
}

IntRect CMultiTrend::GetPlotRect() const {
    return {m_chartRect.left + m_leftInset, m_chartRect.top + 2 * m_labelHeight, m_chartRect.right - m_rightInset,
            m_chartRect.bottom - m_bottomInset};
}

// Returns false with the scale already zeroed when there is no day or no view attribute, and also
// when a day's own Layout fails, in which case the days after it are not laid out.
bool CMultiTrend::Layout(const VIEW_ATTR_15* viewAttr, int leftInset, int rightInset, int labelHeight,
                         int timeLabelWidth, int bottomInset) {
    m_leftInset = leftInset, m_rightInset = rightInset, m_labelHeight = labelHeight;
    m_timeLabelWidth = timeLabelWidth, m_bottomInset = bottomInset;
    m_bottomPrice = m_topPrice = 0;
    m_maxVolume = 0;
    m_maxOpenInterest = m_minOpenInterest = 0;
    m_refPrice = 0;
    m_dayRects.clear();
    const size_t n = m_days.size();
    if (n == 0 || !viewAttr) return false;
    const STKPTR stk = viewAttr->contract.ToStk();
    // Position codes given to the days: 1 for a single day, 2 for the first of several, 3 for the
    // last and 4 for those between.
    if (n == 1) m_days[0]->m_dayPosition = 1;
    else m_days[0]->m_dayPosition = 2;

    const IntRect C = m_chartRect;
    const int64_t W = static_cast<int64_t>(C.right) - C.left - leftInset - rightInset;
    // A chart narrower than its insets gives a width of 0 instead of a negative one.
    const int64_t Wn = W > 0 ? W : 0;
    // Only the outer days carry the side insets. With a chart from 0 to 1000, insets 60 and 40 and
    // three days, 900 pixels are shared: the days take 1 to 360, 361 to 660 and 661 to 1000.
    // Multiplying before dividing keeps rounding errors from adding up across the days.
    for (size_t i = 0; i < n; ++i) {
        _TickData* d = m_days[i];
        IntRect r{C.left, C.top, C.right, C.bottom};
        int li = leftInset, ri = rightInset;
        if (n == 1) {
            r.left = C.left + 1;
        } else if (i == 0) {
            ri = 0;
            r.left = C.left + 1;
            r.right = static_cast<int32_t>(C.left + leftInset + Wn / static_cast<int64_t>(n));
        } else if (i == n - 1) {
            li = 0;
            d->m_dayPosition = 3;
            r.left = static_cast<int32_t>(C.left + leftInset + static_cast<int64_t>(i) * Wn / static_cast<int64_t>(n) + 1);
            r.right = static_cast<int32_t>(C.left + leftInset + rightInset +
                                           static_cast<int64_t>(i + 1) * Wn / static_cast<int64_t>(n));
        } else {
            li = ri = 0;
            d->m_dayPosition = 4;
            r.left = static_cast<int32_t>(C.left + leftInset + static_cast<int64_t>(i) * Wn / static_cast<int64_t>(n) + 1);
            r.right = static_cast<int32_t>(C.left + leftInset + static_cast<int64_t>(i + 1) * Wn / static_cast<int64_t>(n));
        }
        d->SetInsets(li, ri, labelHeight, timeLabelWidth, bottomInset);
        d->SetChartRect(r);
        m_dayRects.push_back(r);
        // Done for each day before the next loop reads its open-interest extremes.
        d->FillMissingOpenInterest();
    }

    // Zero means "no value" in these extremes and is skipped. The started flags let the first real
    // value replace the initial 0: a first high of -50 would otherwise lose against it.
    bool priceStarted = false, oiStarted = false;
    for (_TickData* d : m_days) {
        const int32_t ref = d->m_isHistory ? d->m_histRefPrice : GetRefPriceOf(stk);
        const int32_t lo = d->GetLowPrice(ref), hi = d->GetHighPrice(ref);
        const double v = d->GetMaxMinuteVolume();
        const uint32_t oMin = d->GetMinOpenInterest(), oMax = d->GetMaxOpenInterest();
        d->m_dayMinOpenInterest = oMin;
        d->m_dayMaxOpenInterest = oMax;
        if (lo != 0) m_bottomPrice = (!priceStarted || m_bottomPrice == 0 || lo < m_bottomPrice) ? lo : m_bottomPrice;
        if (hi != 0) {
            m_topPrice = (!priceStarted || hi > m_topPrice) ? hi : m_topPrice;
            priceStarted = true;
        }
        if (v > m_maxVolume) m_maxVolume = v;
        if (oMin != 0) m_minOpenInterest = (!oiStarted || m_minOpenInterest == 0 || oMin < m_minOpenInterest) ? oMin : m_minOpenInterest;
        if (oMax != 0) {
            m_maxOpenInterest = (!oiStarted || oMax > m_maxOpenInterest) ? oMax : m_maxOpenInterest;
            oiStarted = true;
        }
    }

    TMarketData* market = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const REALDATA* real = GetRealRecord(stk);
    // A single history day is widened by the low and high of its daily bar, and never narrowed. If
    // the bar can't be read, the range from the minutes stands.
    if (n == 1 && m_days[0]->m_isHistory) {
        if (market && ids) {
            CDateTime start = SessionStartDateOf(stk.marketIndex, m_days[0]->m_date);
            CDateTime cal = CDateTime::FromSessionTime(start, GetFridayNightCutoff(*market));
            KLINE_REC pair[2]{};  // the bar before the day's and the day's own
            if (ReadDayRecords(stk.marketIndex, ids->code, cal.ToPacked(), pair)) {
                const KLINE_REC& bar = pair[1];
                if (bar.low != 0 && (m_bottomPrice == 0 || bar.low < m_bottomPrice)) m_bottomPrice = bar.low;
                if (bar.high > m_topPrice) m_topPrice = bar.high;
            }
        }
    } else if (n == 1 && !m_days[0]->m_hasOverlays) {
        if (real) {
            const int32_t lr = real->lowPrice, hr = real->highPrice;
            // The quote's low also replaces a minute low of less than half its size: with 3000
            // quoted and 1400 found, 1500 > 1400 and the bottom becomes 3000. An unset bottom of 0
            // is filled the same way for a positive low.
            if (lr != 0 && (lr < m_bottomPrice || lr / 2 > m_bottomPrice)) m_bottomPrice = lr;
            // The mirrored test for the top: with 3100 quoted and 7000 found, 6200 < 7000 and the
            // top becomes 3100. The product is taken in 64 bits because doubling a price may
            // overflow.
            if (hr != 0 && (hr > m_topPrice || 2 * static_cast<int64_t>(hr) < m_topPrice)) m_topPrice = hr;
        }
    } else if (real) {
        // With several days or with overlays the quote can only widen a range that was already
        // found.
        if (real->lowPrice != 0 && m_bottomPrice != 0 && real->lowPrice < m_bottomPrice) m_bottomPrice = real->lowPrice;
        if (real->highPrice != 0 && m_topPrice != 0 && real->highPrice > m_topPrice) m_topPrice = real->highPrice;
    }

    const int32_t D = GetPriceDisplayDivisorOf(ids);
    const int32_t Hp = static_cast<int32_t>(
        std::trunc((static_cast<double>(C.bottom) - C.top - 2 * labelHeight - bottomInset) * m_splitShare));
    // Rows for one half of the price panel, 35 to 45 pixels high, rounded to the nearest count. A
    // panel of 420 pixels has halves of 210, so at most 6 rows and at least 5.
    int maxRows = static_cast<int>(std::trunc(Hp * 0.5 / 35 + 0.5));
    int minRows = static_cast<int>(std::trunc(Hp * 0.5 / 45 + 0.5));
    int step = 0, half = 0;
    if (m_bottomPrice == 0 || m_topPrice == 0) {
        // Called even without prices because it also writes m_topPrice and m_bottomPrice. No grid
        // is worked out here, so step and half stay 0.
        m_refPrice = ComputeRefPrice(viewAttr);
    } else {
        // Must come before the divisions below, which need the range it has made symmetric.
        m_refPrice = ComputeRefPrice(viewAttr);
        // In 64 bits: the prices of a day may lie at the two ends of the 32-bit range.
        const int64_t T = (int64_t{D} * 5 / 10 + m_topPrice) / D, Bd = m_bottomPrice / D, Rd = m_refPrice / D;
        if (maxRows < 1) maxRows = 1;
        if (minRows < 1) minRows = 1;
        // The lower half of the range in display units, which the rows have to divide evenly.
        const int64_t span = Rd - Bd;
        const int cap = maxRows < 7 ? maxRows : 7;
        const int k0 = minRows <= cap ? cap : minRows;
        if (span > k0) {
            // The smallest row count that divides the span wins. With 5 to 6 rows a span of 36
            // fails for 5 and gives 6 rows of 6 units, while 37 fits neither and leaves step and
            // half at 0.
            for (int r = minRows; r <= maxRows; ++r)
                if (span % r == 0) {
                    half = r;
                    step = static_cast<int>(std::min<int64_t>(span / r, INT32_MAX));
                    break;
                }
        } else {
            // A span no larger than the row count gets one display unit per row, since a step
            // can't be smaller.
            half = k0;
            step = 1;
        }
        // Rounding the top up to a display unit may pass the 32-bit range, hence the clamp.
        m_topPrice = static_cast<int32_t>(std::clamp<int64_t>(T * D, INT32_MIN, INT32_MAX));
        m_bottomPrice = static_cast<int32_t>(Bd * D);
    }

    const int32_t Hv = C.bottom - Hp - bottomInset - 3 * labelHeight;
    // Two volume units per full 60 pixels, and at least 2, so the divisions by m2 below can't hit
    // zero. A height of 200 gives 6.
    int m2 = 2 * (Hv / 60);
    if (m2 < 2) m2 = 2;
    if (m_maxVolume < m2) {
        const bool hundreds = (market && (market->marketInfo.marketType == 0 || market->marketInfo.marketType == 3)) ||
                              (market && ids && market->IsCategory10_40_120(ids->category));
        m_maxVolume = hundreds ? m2 * 100.0 : m2;
    }
    // Raised to a multiple of m2 so that the rows get whole values: 1000 with m2 = 6 becomes 1002.
    m_maxVolume = std::ceil(m_maxVolume / m2) * m2;

    const uint32_t h = static_cast<uint32_t>(m2 / 2);
    uint32_t mx = m_maxOpenInterest, mn = m_minOpenInterest;
    if (mx == mn) mx = mx + h;
    if (mx - mn < h) mx = mx > h ? 2 * mx - h : h;
    // The open-interest range becomes a whole number of h steps above the minimum: 1000 to 1100
    // with h = 3 takes 34 steps and ends at 1102.
    if (h > 0 && mx >= mn) mx = mn + h * static_cast<uint32_t>(std::ceil(static_cast<double>(mx - mn) / h));
    m_maxOpenInterest = mx;

    // Each day gets the common scale before its own Layout runs, so that equal values lie at equal
    // heights across the days.
    for (_TickData* d : m_days) {
        d->m_topPrice = m_topPrice;
        d->m_bottomPrice = m_bottomPrice;
        d->m_refPrice = m_refPrice;
        d->m_maxVolume = m_maxVolume;
        d->m_maxOpenInterest = m_maxOpenInterest;
        d->m_minOpenInterest = m_minOpenInterest;
        d->m_priceStep = step;
        if (!d->Layout(viewAttr, m_splitShare, half)) return false;
    }
    // With several days only the first and last time line of each day is drawn; a single day shows
    // them all.
    for (_TickData* d : m_days) {
        for (int j = 0; j < d->m_timeLineCount; ++j)
            d->m_timeLines[j].draw = (n == 1 || j == 0 || j == d->m_timeLineCount - 1) ? 1 : 0;
    }
    return true;
}

// Returns the centre price and, as a side effect, rewrites m_topPrice and m_bottomPrice to lie
// evenly around it. Layout must have gathered the raw extremes first, and without viewAttr nothing
// is changed.
int32_t CMultiTrend::ComputeRefPrice(const VIEW_ATTR_15* viewAttr) {
    if (!viewAttr) return 0;
    const STKPTR stk = viewAttr->contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    const int64_t S = ids ? ids->priceScale : 1;
    int64_t e = GetRefPrice(ids);
    if (m_days.size() == 1 && m_days[0]->m_isHistory) {
        _TickData* d = m_days[0];
        TMarketData* m = FindMarket(stk.marketIndex);
        TrendFileHeader header{};
        // For a single history day the centre comes from that day's file header, else from its
        // first minute, else from the middle of the range, because the current quote's reference
        // belongs to another day.
        if (m && ids && m->ReadTrendHeader(ids->code, SessionStartDateOf(stk.marketIndex, d->m_date), &header))
            e = IsSettlementPriceCategory(ids) ? header.prevSettle : header.prevClose;
        else if (d->GetMinuteCount() > 0)
            e = d->GetMinutes()[0].price;
        else
            e = (static_cast<int64_t>(m_topPrice) + m_bottomPrice) / 2;
    }
    int64_t top = m_topPrice, bottom = m_bottomPrice;
    // With neither a reference nor a range, 100 scaled by the contract's price scale serves as a
    // centre. Otherwise a missing reference, or bit 0x8 of property, picks the middle of the
    // range.
    if (e == 0 && top == 0 && bottom == 0) e = 100 * S;
    else if (e == 0 || (viewAttr->property & 0x8u)) e = (top + bottom) / 2;
    const int64_t D = GetPriceDisplayDivisorOf(ids);
    // Only rounds up: with D = 10, 1236 becomes 1240, while 1234 stays and loses its remainder in
    // Layout's division.
    if (D != 1 && e % D >= D * 5 / 10) e = e + D - e % D;
    if (top == 0 && bottom == 0) {
        // No range yet, so ten percent either way: a centre of 1000 gives 1100 and 900.
        top = static_cast<int64_t>(std::trunc(e + 0.1 * e));
        bottom = static_cast<int64_t>(std::trunc(e - 0.1 * e));
    }
    if (e < 1) {
        if (top != 0 && bottom != 0) {
            e = (top + bottom) / 2;
        } else {
            top = 2 * S, bottom = 0, e = S;
        }
    }
    // A range of a single price would have no height, so it is opened by ten percent each way.
    if (e == top && e == bottom) {
        top = static_cast<int64_t>(std::trunc(e + 0.1 * e));
        bottom = static_cast<int64_t>(std::trunc(e - 0.1 * e));
    } else if (e >= top) {
        // The side farther from the centre is mirrored onto the other. With 100 to 110 and a
        // centre of 120 the top becomes 140; with 110 to 130 and a centre of 115 the bottom
        // becomes 100.
        top = 2 * e - bottom;
    } else if (e <= bottom) {
        bottom = 2 * e - top;
    } else if (top - e >= e - bottom) {
        bottom = e - (top - e);
    } else {
        top = e + (e - bottom);
    }
    // Keeps each half at one ten-thousandth of the price or more: a centre of 100000 with a top of
    // 100005 is widened to 100010 and 99990.
    if (e != 0 && static_cast<double>(top - e) / e < 0.0001) {
        top = static_cast<int64_t>(std::trunc(e + 0.0001 * e));
        bottom = static_cast<int64_t>(std::trunc(e - 0.0001 * e));
    }
    // The range made symmetric round a price near an end of the 32-bit prices stays inside them.
    m_topPrice = static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
    m_bottomPrice = static_cast<int32_t>(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX));
    return static_cast<int32_t>(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX));
}

// ---- cursor ---------------------------------------------------------------------------------

int CMultiTrend::DayAtX(int32_t x) const {
    // Both sizes are tested because the rectangles are renewed only by Layout, while days may have
    // been removed since.
    for (size_t i = 0; i < m_dayRects.size() && i < m_days.size(); ++i)
        if (m_dayRects[i].left <= x && x <= m_dayRects[i].right) return static_cast<int>(i);
    return -1;
}

// Needs x values in rising order and takes the point at or right of x. For points at 10, 14 and
// 18, x = 15 gives index 2, while 9 and 19 give -1. Fewer than two points also give -1.
int CMultiTrend::PointIndexAtX(const PlotPoint* points, int count, int32_t x) {
    if (!points) return -1;
    for (int j = 0; j + 1 < count; ++j) {
        if (points[j].x == x) return j;
        if (points[j].x < x && points[j + 1].x >= x) return j + 1;
    }
    return -1;
}

// A miss leaves the cursor where it was. On a hit m_cursorX keeps the given x, not the x of the
// point.
void CMultiTrend::HitTest(int32_t x) {
    const int day = DayAtX(x);
    if (day < 0) return;
    const _TickData* d = m_days[day];
    const int j = PointIndexAtX(d->GetPoints(), TickCount(d), x);
    if (j < 0) return;
    m_cursorDay = day, m_cursorMinute = j, m_cursorX = x;
}

const PlotPoint* CMultiTrend::FindPointAtX(int32_t x, bool& history) const {
    const int day = DayAtX(x);
    if (day < 0) return nullptr;
    const _TickData* d = m_days[day];
    const int j = PointIndexAtX(d->GetPoints(), TickCount(d), x);
    // Set as soon as a day is hit, even if no point is found. Outside the days the caller's value
    // is left alone.
    history = d->m_isHistory != 0;
    return j < 0 ? nullptr : d->GetPoints() + j;
}

const PlotPoint* CMultiTrend::FindOverlayPointAtX(int32_t x, int slot, bool& history) const {
    const int day = DayAtX(x);
    if (day < 0) return nullptr;
    const _TickData* d = m_days[day];
    const PlotPoint* pts = d->GetOverlayPoints(slot);
    int count = d->GetOverlayMinuteCount(slot);
    // Capped like TickCount, for an overlay may hold more minutes than there are points.
    if (count > kTrendPointCount) count = kTrendPointCount;
    const int j = PointIndexAtX(pts, count, x);
    history = d->m_isHistory != 0;
    return j < 0 ? nullptr : pts + j;
}

// The average is looked up with the index of the price point, so both arrays run in parallel. A
// miss gives 0.
float CMultiTrend::GetAvgAtX(int32_t x) const {
    const int day = DayAtX(x);
    if (day < 0) return 0;
    const _TickData* d = m_days[day];
    const int j = PointIndexAtX(d->GetPoints(), TickCount(d), x);
    if (j < 0 || !d->GetAvgPoints()) return 0;
    return d->GetAvgPoints()[j].value;
}

// Moves to the next minute, or to the first minute of the next day if that day has any. At the
// very end the cursor stays and the current point is returned again. On null, x receives the old
// cursor position.
const PlotPoint* CMultiTrend::StepCursorRight(int32_t& x) {
    if (m_cursorDay < 0 || m_cursorDay >= static_cast<int>(m_days.size())) {
        x = m_cursorX;
        return nullptr;
    }
    const _TickData* d = m_days[m_cursorDay];
    if (m_cursorMinute + 1 < TickCount(d)) {
        ++m_cursorMinute;
    } else if (m_cursorDay + 1 < static_cast<int>(m_days.size()) && TickCount(m_days[m_cursorDay + 1]) > 0) {
        ++m_cursorDay;
        m_cursorMinute = 0;
    }
    d = m_days[m_cursorDay];
    // Checked after the move as well, since the days may have been reloaded with fewer minutes
    // since the cursor was set.
    if (!d->GetPoints() || m_cursorMinute >= TickCount(d)) {
        x = m_cursorX;
        return nullptr;
    }
    m_cursorX = d->GetPoints()[m_cursorMinute].x;
    x = m_cursorX;
    return d->GetPoints() + m_cursorMinute;
}

const PlotPoint* CMultiTrend::StepCursorLeft(int32_t& x) {
    if (m_cursorDay < 0 || m_cursorDay >= static_cast<int>(m_days.size())) {
        x = m_cursorX;
        return nullptr;
    }
    if (m_cursorMinute > 0) {
        --m_cursorMinute;
    } else if (m_cursorDay > 0) {
        --m_cursorDay;
        const int c = TickCount(m_days[m_cursorDay]);
        // Enters the earlier day at its last minute. An empty day is entered too, unlike in
        // StepCursorRight: the minute becomes 0, the test below returns null, and the next step
        // left goes on to the day before.
        m_cursorMinute = c < 2 ? 0 : c - 1;
    }
    const _TickData* d = m_days[m_cursorDay];
    if (!d->GetPoints() || m_cursorMinute >= TickCount(d)) {
        x = m_cursorX;
        return nullptr;
    }
    m_cursorX = d->GetPoints()[m_cursorMinute].x;
    x = m_cursorX;
    return d->GetPoints() + m_cursorMinute;
}
