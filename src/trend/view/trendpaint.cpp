// The trend view's two chart painters: the minute trend over its days (with the overlays, the
// title line's overlay strip and text buttons) and the tick chart, with the tick chart's paging
// and zoom. Both paint the whole chart area into the back buffer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analytics/calccenter.h"
#include "analytics/commoncalculator.h"
#include "analytics/optionscalculator.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/codemap.h"
#include "marketdata/marketclock.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "trend/view/trendform.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_win.h"

namespace {

// Keys count from 1, so key 1 reads entry 0. The clamp keeps a key outside the table on its first
// or last entry, and the mask drops the top byte so the value can be passed to GDI as a plain RGB
// colour.
uint32_t TrendPaintColour(int key) { return SystemColorTable[std::clamp(key - 1, 0, kUserColorCount - 1)] & 0xFFFFFF; }

// Holds a memory DC with the back bitmap selected for one paint. The destructor puts the old
// bitmap back before deleting the DC. If the bitmap or the DC is lacking, dc() returns null and
// the painters leave at once. It can't be copied, since two owners would delete the same DC.
class TrendPaintDC {
public:
    explicit TrendPaintDC(win::HBITMAP bitmap) {
        if (!bitmap) return;
        dc_ = win::CreateCompatibleDC(nullptr);
        if (dc_) old_ = win::SelectObject(dc_, bitmap);
    }
    ~TrendPaintDC() {
        if (!dc_) return;
        win::SelectObject(dc_, old_);
        win::DeleteDC(dc_);
    }
    TrendPaintDC(const TrendPaintDC&) = delete;
    TrendPaintDC& operator=(const TrendPaintDC&) = delete;
    win::HDC dc() const { return dc_; }

private:
    win::HDC dc_ = nullptr;
    win::HGDIOBJ old_ = nullptr;
};

// A pen made once per paint and selected on demand.
class TrendPaintPen {
public:
    // The pen isn't selected here. A caller must select it with Use before drawing, and should
    // select another pen before this object is destroyed, because GDI doesn't delete a pen that is
    // still selected in a DC.
    TrendPaintPen(uint32_t colour, int width, int style = win::PS_SOLID) {
        pen_ = win::CreatePen(style, width, colour & 0xFFFFFF);
    }
    ~TrendPaintPen() { win::DeleteObject(pen_); }
    TrendPaintPen(const TrendPaintPen&) = delete;
    TrendPaintPen& operator=(const TrendPaintPen&) = delete;
    void Use(win::HDC dc) const { win::SelectObject(dc, pen_); }

private:
    win::HPEN pen_;
};

// Leaves the text colour set in the DC. The background mode and the font are the caller's: both
// painters switch to transparent mode first, so the text doesn't wipe the grid beneath it.
void TrendPaintText(win::HDC dc, int x, int y, const char* s, uint32_t colour) {
    win::SetTextColor(dc, colour);
    win::TextOutA(dc, x, y, s, static_cast<int>(std::strlen(s)));
}

// The width is measured with the font now selected in the DC, so the font must be chosen before
// the call. With right = 50 and a text 32 pixels wide, drawing starts at x = 18.
void TrendPaintTextRight(win::HDC dc, int right, int y, const char* s, uint32_t colour) {
    TrendPaintText(dc, right - techpaint::TextWidth(dc, s), y, s, colour);
}

// Kind 1 takes key 21 and kind 2 takes key 20. Every other value falls to key 19, including kinds
// not expected here. Keys 21 and 19 are also the up and down colours of the bars.
uint32_t TrendRowColour(uint8_t kind) { return TrendPaintColour(kind == 1 ? 21 : kind == 2 ? 20 : 19); }

// Two minutes in a row on the day's session date (the later is one minute after the earlier).
bool TrendMinutesConsecutive(const CDateTime& session, int fridayCutoff, const PlotPoint& a, const PlotPoint& b) {
    // Both times start as copies of the session, so seconds are zeroed as well. The final test
    // compares whole packed values, and a leftover second would make neighbouring minutes look
    // apart.
    CDateTime ta = session, tb = session;
    ta.hour = a.hour, ta.minute = a.minute, ta.second = 0;
    tb.hour = b.hour, tb.minute = b.minute, tb.second = 0;
    PACKED_DATETIME pa = CDateTime::FromSessionTime(ta, fridayCutoff).ToPacked();
    const PACKED_DATETIME pb = CDateTime::FromSessionTime(tb, fridayCutoff).ToPacked();
    CDateTime step;
    step.FromPacked(pa);
    // Without a usable date the answer is "consecutive", so the caller draws a direct segment and
    // not a step.
    if (!step.IsValid()) return true;
    // Adds one minute by hand, with carries. 10:59 becomes 11:00, and 23:59 becomes 00:00 on the
    // following date. The date takes part in the comparison, so across midnight the two points
    // match only if FromSessionTime has put the later one on that next date.
    if (++step.minute > 59) {
        step.minute = 0;
        if (++step.hour > 23) {
            step.hour = 0;
            // The day is advanced on the packed form, so the wrapped time goes out to pa and comes
            // back after AddOneDay. Without this, 23:59 would be compared with 00:00 of the same
            // date.
            step.ToPacked(pa);
            AddOneDay(pa);
            step.FromPacked(pa);
        }
    }
    return step.ToPacked() == pb;
}

// The polyline rule of the trend: segments point to point, the last horizontal one a pixel
// longer; with stepping, a gap between non-consecutive minutes is drawn across then down.
void TrendPolyline(win::HDC dc, const PlotPoint* pts, int n, bool stepped, const CDateTime& session, int cutoff,
                   uint32_t colour) {
    if (!pts || n <= 0) return;
    // A single point has no segment, so it is set as one pixel. This is the one place where the
    // colour argument is used; the segments take the pen the caller has selected.
    if (n == 1) {
        win::SetPixel(dc, pts[0].x, pts[0].y, colour);
        return;
    }
    for (int i = 1; i < n; ++i) {
        const PlotPoint& a = pts[i - 1];
        const PlotPoint& b = pts[i];
        const bool last = i == n - 1;
        // Tested before the stepping rule. A flat last segment looks the same with or without a
        // step, so a gap there needs no special path.
        if (last && a.y == b.y) {
            techpaint::Line(dc, a.x, a.y, b.x + 1, b.y);
            continue;
        }
        // Holds the earlier price across the gap, then moves vertically at the later minute. From
        // (100,50) to (104,40) it draws to (104,50) and then up to (104,40), where a slanted line
        // would suggest prices in minutes that have none.
        if (stepped && !TrendMinutesConsecutive(session, cutoff, a, b)) {
            win::MoveToEx(dc, a.x, a.y, nullptr);
            win::LineTo(dc, b.x, a.y);
            win::LineTo(dc, b.x, b.y);
            continue;
        }
        techpaint::Line(dc, a.x, a.y, b.x, b.y);
    }
}

// The tick chart's version, with no stepping. One MoveToEx starts the path, and each LineTo
// continues from where the last one ended. Null points or a zero count draw nothing, so callers
// may pass a series without checking it first. The colour serves the single pixel only; the lines
// use the selected pen.
void TrendPlainPolyline(win::HDC dc, const PlotPoint* pts, int n, uint32_t colour) {
    if (!pts || n <= 0) return;
    if (n == 1) {
        win::SetPixel(dc, pts[0].x, pts[0].y, colour);
        return;
    }
    win::MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
    for (int i = 1; i < n; ++i) win::LineTo(dc, pts[i].x, pts[i].y);
}

// Needs a valid ids. The lengths are bounded with strnlen because the code and name arrays may be
// filled to the last byte with no terminator. Option and D3 categories show the code alone.
// Without a market record the name(code) form is used, and snprintf cuts a text too long for the
// buffer.
std::string TrendTitleName(const IDS* ids, const TMarketData* m) {
    const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
    const std::string name(ids->name, strnlen(ids->name, sizeof ids->name));
    if (m && (m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category))) return code;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s(%s)", name.c_str(), code.c_str());
    return buf;
}

// True only when a market record exists, so code guarded by this result may read
// market->marketInfo without a null check of its own. Both painters rely on that when they choose
// the caption of the second volume series.
bool TrendFuturesStyle(const TMarketData* m, unsigned category) {
    return m && (m->marketInfo.marketType == 1 || m->marketInfo.marketType == 5) && !m->IsCategory10_40_120(category);
}

}  // namespace

// ---- the minute trend ----------------------------------------------------------------------------------

void TRendForm::PaintTrend() {
    // With no back bitmap or no DC nothing is painted, and the title and crosshair fields keep
    // their old values. This object is declared before the pens, so it is destroyed after them.
    TrendPaintDC back(m_backBitmap);
    win::HDC dc = back.dc();
    if (!dc) return;
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    const TMarketData* market = FindMarket(stk.marketIndex);
    // The whole area is cleared first, so each later step only adds to it. What comes later covers
    // what came before, which is why backgrounds and grid lines precede the curves.
    techpaint::Fill(dc, m_chartRect, TrendPaintColour(1));
    // Reset before the buttons are laid out, because both button methods add this value to their
    // test for enough room.
    m_titleTextRight = 0;
    win::SetBkMode(dc, win::TRANSPARENT);
    TrendPaintPen grid(TrendPaintColour(12), 1), frame(TrendPaintColour(14), 1), thick(TrendPaintColour(14), 2);
    TrendPaintPen dotted(TrendPaintColour(12), 1, win::PS_DOT);
    // Selecting a stock pen here is a way to get hold of the DC's original pen. That pen is
    // selected again at the end, before the pens declared above are destroyed.
    win::HGDIOBJ oldPen = win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
    const int32_t D = GetPriceDisplayDivisor(&viewAttr);
    const bool alt = ShowAltUnit && HasAltUnit;
    // The factor applies to price labels only. A label is value * k * D / scale: a row value of
    // 352000 with k = 1, D = 1 and scale 100 reads 3520. The row positions on screen don't depend
    // on k.
    const double k = alt ? UnitFactor : 1.0;
    const std::vector<_TickData*>& days = m_trend->m_days;
    const int n = static_cast<int>(days.size());
    const bool twoCharts = viewAttr.paneCount == 2;
    const bool sideShown = Panel1 && Panel1->Visible();
    const bool sideLeft = sideShown && Panel1->Align() == vcl::alLeft;
    const int cutoff = market ? market->GetFridayNightCutoff() : 0;
    const bool futuresStyle = TrendFuturesStyle(market, stk.categoryIndex);
    const bool lxidx = ids && IsLxidxContract(stk.marketIndex, ids->code);
    char fmt[32], buf[128];
    for (int t = 0; t < n; ++t) {
        _TickData* day = days[static_cast<size_t>(t)];
        const bool first = t == 0, last = t == n - 1;
        // Uses the column from the layout if there is one for this day, else the day's own chart
        // rectangle, so a shorter list of columns isn't read past its end.
        const IntRect col = t < static_cast<int>(m_trend->m_dayRects.size()) ? m_trend->m_dayRects[static_cast<size_t>(t)]
                                                                               : day->m_chartRect;
        const int scale = static_cast<int>(day->m_priceScale);
        // The minute count is capped at kTrendPointCount, since it is the loop limit for the point
        // arrays below.
        const int minutes = std::min(day->GetMinuteCount(), kTrendPointCount);
        // A negative bandTop is read below as "no volume band". The time lines then stop at their
        // own lower end, and the volume background, volume bars and open interest line are
        // skipped.
        int32_t bandTop = -1, bandBottom = -1;
        day->GetVolumeLabelBand(bandTop, bandBottom);
        const CDateTime session = SessionStartDateOf(stk.marketIndex, day->m_date);
        // 1. History background.
        if (day->m_isHistory) {
            // Only the outer days give up room for the scale labels. With three days the first
            // starts after the left inset, the last ends before the right inset, and the middle
            // one fills its whole column. A single day gives up both sides.
            const int left = first ? col.left + m_trend->m_leftInset : col.left;
            const int right = last ? col.right - m_trend->m_rightInset : col.right;
            techpaint::Fill(dc, win::RECT{left, col.top + 2 * kTrendTitleHeight, right, day->m_priceRect.bottom},
                            TrendPaintColour(61));
            if (bandTop >= 0)
                techpaint::Fill(dc,
                                win::RECT{left, day->m_volumeRect.top + kTrendTitleHeight, right,
                                          day->m_volumeRect.bottom - kTrendAxisHeight},
                                TrendPaintColour(61));
        }
        // 2. Price rows.
        const GridRow* rows = day->GetPriceRows();
        const int rowCount = day->GetPriceRowCount();
        if (rowCount > 0) {
            techpaint::Font f(dc, 6);
            // The format is built in two stages: with 2 decimals this yields "%6.2f". The clamp
            // keeps the precision between 0 and 10 whatever the record holds.
            std::snprintf(fmt, sizeof fmt, "%%6.%df", std::clamp<int>(alt ? UnitDecimals : day->m_decimals, 0, 10));
            for (int r = 0; r < rowCount; ++r) {
                const GridRow& row = rows[r];
                grid.Use(dc);
                techpaint::Line(dc, row.x1, row.y1, row.x2 + 1, row.y1);
                // A row of kind 2 gets a second line one pixel higher, so it stands out as a
                // double line.
                if (row.kind == 2) techpaint::Line(dc, row.x1, row.y1 - 1, row.x2 + 1, row.y1 - 1);
                const uint32_t colour = TrendRowColour(row.kind);
                // The last row keeps its grid line but gets no label, like the rows marked as not
                // shown.
                if (r == rowCount - 1 || !row.show) continue;
                // Prices stand at the left of the first day and percentages at the right of the
                // last, so inner days carry neither and a single day carries both. A zero scale
                // skips the price, which would otherwise be a division by zero.
                if (first && scale) {
                    std::snprintf(buf, sizeof buf, fmt, row.value * k * D / scale);
                    TrendPaintTextRight(dc, row.x1 - 2, row.y1 - 5, buf, colour);
                }
                if (last) {
                    std::snprintf(buf, sizeof buf, "%+-.2f%%", row.percent);
                    TrendPaintText(dc, row.x2 + 3, row.y1 - 5, buf, colour);
                }
            }
        }
        // 3. Frame.
        frame.Use(dc);
        techpaint::Line(dc, day->m_priceTopLine[0], day->m_priceTopLine[1], day->m_priceTopLine[2], day->m_priceTopLine[3]);
        (twoCharts ? thick : frame).Use(dc);
        techpaint::Line(dc, day->m_priceBottomLine[0], day->m_priceBottomLine[1], day->m_priceBottomLine[2],
                        day->m_priceBottomLine[3]);
        // 4. Time lines.
        bool toggle = !(market && (market->marketId == 2300 || market->marketId == 21004));
        const TimeLine* lines = day->GetTimeLines();
        const int lineCount = day->GetTimeLineCount();
        for (int i = 0; i < lineCount; ++i) {
            const TimeLine& ln = lines[i];
            const bool edge = i == 0 || i == lineCount - 1;
            if (ln.draw) {
                // Inner lines alternate between solid and dotted, while the two edge lines are
                // solid and don't advance the pattern. Three inner lines come out solid, dotted,
                // solid; for market ids 2300 and 21004 they come out dotted, solid, dotted. Only
                // lines that are drawn flip the state.
                if (toggle || edge) grid.Use(dc);
                else dotted.Use(dc);
                if (!edge) toggle = !toggle;
                techpaint::Line(dc, ln.x1, ln.y1, ln.x1, ln.y2 - 1);
                if (bandTop >= 0) techpaint::Line(dc, ln.x1, bandTop, ln.x1, bandBottom);
            }
            const int bottom = bandTop >= 0 ? bandBottom : ln.y2;
            // The outer left border is drawn over the grid line, even when this time line is
            // marked as not drawn. With a volume band it runs down to the band's bottom and so
            // closes both panes.
            if (i == 0 && first) {
                frame.Use(dc);
                techpaint::Line(dc, ln.x1, ln.y1, ln.x1, bottom);
            }
            // The right border belongs to the last day alone. The line that separates a visible
            // side panel is drawn with it, at whichever edge of the chart the panel is docked to.
            if (i == lineCount - 1 && last) {
                frame.Use(dc);
                techpaint::Line(dc, ln.x1, ln.y1, ln.x1, bottom);
                if (sideShown) {
                    if (sideLeft) techpaint::Line(dc, m_chartRect.left, m_chartRect.top, m_chartRect.left, m_chartRect.bottom);
                    else
                        techpaint::Line(dc, m_chartRect.right - 1, m_chartRect.top, m_chartRect.right - 1,
                                        m_chartRect.bottom - 2);
                }
            }
        }
        // 5. Average line.
        if (minutes >= 2 && day->GetAvgPoints()) {
            // This pen lives only in this block, so the frame pen is selected again below before
            // it is destroyed; GDI won't delete a selected pen. The bar, volume and open interest
            // blocks do the same.
            TrendPaintPen avg(TrendPaintColour(45), 1);
            avg.Use(dc);
            TrendPolyline(dc, day->GetAvgPoints(), minutes, HasOverlays(), session, cutoff, TrendPaintColour(45));
            frame.Use(dc);
        }
        // 6. The delivery estimate of the index futures (a multiple of 100 stands for none).
        if (last && !day->m_isHistory && minutes >= 1 && day->GetAvgPoints() && market && ids && ids->priceScale) {
            // A missing quote record is treated as an estimate of zero, which fails the next test
            // and draws nothing.
            const REALDATA* real = GetRealRecord(stk);
            const int32_t estimate = real ? real->settlementPrice : 0;
            // Every part of this test must hold: an estimate such as 352034, a spot contract to go
            // with this one, and a market id in the configured list. 352000 is passed over because
            // it divides evenly by 100.
            if (estimate != 0 && estimate % 100 != 0 && FindFastOverlapContractOf(stk) &&
                ConfigureMgr::GetInstance()->IsInIntList(kSettingIni, "MarketCollect", "ZJS", "2300,2390,21004",
                                                         market->marketId, ",")) {
                // Keeps the division below away from a divisor of zero.
                const int32_t dd = std::max<int32_t>(1, D);
                // Brings the raw estimate into the units of the grid rows, rounding to nearest by
                // adding half the divisor. With dd = 10, 352037 becomes (352037 + 5) / 10 = 35204;
                // with dd = 1 the added term is 0 and the value is unchanged. The sum is formed in
                // 64 bits so it can't overflow.
                const int y = PriceToRowY(day->GetPriceRowCount(), day->GetPriceRows(),
                                          static_cast<double>((static_cast<int64_t>(estimate) + 5 * dd / 10) / dd));
                const int insetLeft = m_chartRect.left + m_trend->m_leftInset;
                const int insetRight = m_chartRect.right - m_trend->m_rightInset;
                TrendPaintPen dots(TrendPaintColour(45), 1, win::PS_DOT);
                dots.Use(dc);
                techpaint::Line(dc, insetLeft + 1, y, insetRight, y);
                win::HFONT tahoma = win::CreateFontA(-12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET,
                                                     win::OUT_DEFAULT_PRECIS, win::CLIP_DEFAULT_PRECIS,
                                                     win::DEFAULT_QUALITY, win::DEFAULT_PITCH, "Tahoma");
                win::HGDIOBJ oldFont = win::SelectObject(dc, tahoma);
                // The label uses the raw estimate and the record's own price scale, not the
                // rounded row value, so it keeps its last digits. The scale was tested for zero
                // before this block.
                std::snprintf(buf, sizeof buf, "%.2f", estimate / static_cast<double>(ids->priceScale));
                const int h = techpaint::TextSize(dc, buf).cy;
                TrendPaintPen boxPen(TrendPaintColour(45), 1);
                boxPen.Use(dc);
                win::HBRUSH brush = win::CreateSolidBrush(TrendPaintColour(1));
                win::HGDIOBJ oldBrush = win::SelectObject(dc, brush);
                // The box holds two text lines, the caption above y and the value from y down.
                // With h = 12 it spans y - 15 to y + 16. The brush has the background colour, so
                // the box hides any scale labels beneath it.
                win::Rectangle(dc, insetRight, y - (h + 3), m_chartRect.right, y + h + 4);
                // The old brush goes back before the new one is deleted, and the font below is
                // handled in the same order. A GDI object still selected in a DC must not be
                // deleted.
                win::SelectObject(dc, oldBrush);
                win::DeleteObject(brush);
                TrendPaintText(dc, insetRight + 4, y, buf, TrendPaintColour(45));
                TrendPaintText(dc, insetRight + 4, y - h - 1, "交割(估)", TrendPaintColour(45));
                win::SelectObject(dc, oldFont);
                win::DeleteObject(tahoma);
                frame.Use(dc);
            }
        }
        // 7. Second-line bars (the leading index, or the spot overlay's spread).
        const int spotSlot = day->FindFastOverlapSlot(&viewAttr);
        const PlotPoint* ref = day->GetRefLinePoints();
        // An overlay can have a different number of minutes from the main contract, so its own
        // count is used when the bars come from a spot overlay.
        const int refCount = spotSlot >= 0 ? std::min(day->GetOverlayMinuteCount(spotSlot), kTrendPointCount) : minutes;
        if (ref && (lxidx || spotSlot >= 0) && refCount >= 2) {
            TrendPaintPen up(TrendPaintColour(21), 1), down(TrendPaintColour(19), 1);
            // The first point gives the height of the zero line and gets no bar itself. Screen y
            // grows downwards, so a point with a larger y lies below zero and takes the down pen.
            const int zero = ref[0].y;
            for (int i = 1; i <= refCount; ++i) {
                (ref[i].y > zero ? down : up).Use(dc);
                techpaint::Line(dc, ref[i].x, zero, ref[i].x, ref[i].y);
            }
            frame.Use(dc);
        }
        // 8. Price line and overlays.
        {
            TrendPaintPen price(TrendPaintColour(44), 1);
            price.Use(dc);
            // The steps across gaps are used only while overlays are present. Without them the
            // price line joins its points directly, and the average and open interest lines follow
            // the same rule.
            TrendPolyline(dc, day->GetPoints(), minutes, HasOverlays(), session, cutoff, TrendPaintColour(44));
        }
        if (HasOverlays())
            for (int s = 0; s < kTrendMaxOverlays; ++s) {
                const PlotPoint* op = day->GetOverlayPoints(s);
                // Each overlay is drawn to its own minute count. A slot with no points or no
                // minutes is passed over, and later slots are still tried.
                const int oc = std::min(day->GetOverlayMinuteCount(s), kTrendPointCount);
                if (!op || oc <= 0) continue;
                // The key 6 + s must stay the same as in DrawOverlayTitles, because the matching
                // colour is what ties a curve to its entry in the title strip.
                TrendPaintPen pen(TrendPaintColour(6 + s), 1);
                pen.Use(dc);
                TrendPolyline(dc, op, oc, true, session, cutoff, TrendPaintColour(6 + s));
            }
        // 9. Order and position lines of the live day.
        if (last) DrawTrendOrderLines(dc);
        // 10. Volume rows.
        const GridRow* vrows = day->GetVolumeRows();
        const int vcount = day->GetVolumeRowCount();
        // When the price pane takes more than nine tenths of the height, the volume rows are left
        // out. The pane captions further down use the same limit.
        if (vcount > 0 && day->m_splitShare <= 0.9f) {
            techpaint::Font f(dc, 6);
            const double divisor = VolumeDivisor(ids);
            for (int r = 0; r < vcount; ++r) {
                const GridRow& row = vrows[r];
                // The last row is the base of the pane: it gets the frame pen, reaches one pixel
                // further left than the other rows, and has no labels.
                if (r == vcount - 1) {
                    frame.Use(dc);
                    techpaint::Line(dc, row.x1 - 1, row.y1, row.x2 + 1, row.y1);
                    continue;
                }
                grid.Use(dc);
                techpaint::Line(dc, row.x1, row.y1, row.x2 + 1, row.y1);
                if (first) {
                    std::snprintf(buf, sizeof buf, "%-.0f", row.value / divisor);
                    TrendPaintTextRight(dc, row.x1 - 2, row.y1 - 5, buf, TrendPaintColour(33));
                }
                if (last && row.show) {
                    if (!futuresStyle) {
                        std::snprintf(buf, sizeof buf, "%+-d%%", static_cast<int>(row.percent));
                        TrendPaintText(dc, row.x2 + 3, row.y1 - 5, buf, TrendPaintColour(33));
                    } else {
                        const bool all = (viewAttr.property & ViewProperty::kOpenInterestFlat) != 0;
                        // With the flag set the limit is vcount, which every row here passes.
                        // Otherwise only the upper rows are labelled: with vcount = 7 the limit is
                        // 3, so rows 0 to 3 get a value and rows 4 and 5 don't.
                        if (r <= (all ? vcount : vcount / 2)) {
                            std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(row.value2));
                            TrendPaintText(dc, row.x2 + 2, row.y1 - 5, buf, TrendPaintColour(51));
                        }
                    }
                }
            }
        }
        // 11. Volume bars.
        const PlotPoint* vol = day->GetVolumePoints();
        if (vol && minutes > 0 && bandTop >= 0) {
            const bool redGreen = (viewAttr.property & ViewProperty::kVolumeRedGreen) != 0;
            TrendPaintPen plain(TrendPaintColour(33), 1), up(TrendPaintColour(21), 1), down(TrendPaintColour(19), 1);
            // Bars stand two pixels above the bottom of the band. A minute whose point is at or
            // below that level has no height to draw and is skipped.
            const int base = bandBottom - 2;
            const PlotPoint* pts = day->GetPoints();
            for (int i = 0; i < minutes; ++i) {
                if (vol[i].y >= base) continue;
                const TrendPaintPen* pen = &plain;
                if (redGreen && pts) {
                    // A bar is coloured by the price change against the minute before. An
                    // unchanged price isn't greater, so it counts as down.
                    if (i > 0) pen = pts[i].rawPrice > pts[i - 1].rawPrice ? &up : &down;
                    else if (!day->m_isHistory) {
                        // The first minute of the live day has no earlier minute to compare with,
                        // so the reference price takes its place. Both sides are raw prices.
                        const int32_t refPrice = GetRefPriceOf(stk);
                        pen = scale && pts[0].rawPrice > refPrice ? &up : &down;
                    } else if (t > 0 && days[static_cast<size_t>(t - 1)]->GetMinuteCount() > 0) {
                        // The first minute of a history day is compared with the last minute of
                        // the day to its left. If three history days are shown, days 2 and 3 are
                        // coloured this way, while day 1 has no neighbour and its first bar keeps
                        // the plain colour.
                        const _TickData* prev = days[static_cast<size_t>(t - 1)];
                        const int pm = std::min(prev->GetMinuteCount(), kTrendPointCount) - 1;
                        pen = pts[0].rawPrice > prev->GetPoints()[pm].rawPrice ? &up : &down;
                    }
                }
                pen->Use(dc);
                techpaint::Line(dc, vol[i].x, base, vol[i].x, vol[i].y);
            }
            frame.Use(dc);
        }
        // 12. Time labels.
        {
            techpaint::Font f(dc, 7);
            const TimeLabel* labels = day->GetTimeLabels();
            const int lc = day->GetTimeLabelCount();
            // A single day shows its time labels. With several days the columns are narrower, so
            // each shows just its date, placed half a label width to the right of the first label.
            if (n == 1) {
                for (int i = 0; i < lc; ++i)
                    if (labels[i].show) TrendPaintText(dc, labels[i].x, labels[i].y, labels[i].text, TrendPaintColour(30));
            } else if (lc > 0) {
                // The date label need not end in a zero byte, so it is copied into a zeroed buffer
                // one byte longer, which supplies the terminator.
                char date[sizeof day->m_dateLabel + 1] = {};
                std::memcpy(date, day->m_dateLabel, sizeof day->m_dateLabel);
                TrendPaintText(dc, labels[0].x + m_trend->m_timeLabelWidth / 2, labels[0].y, date, TrendPaintColour(30));
            }
        }
        // 13. Open interest.
        const PlotPoint* oi = day->GetOpenInterestPoints();
        if (oi && minutes > 0 && bandTop >= 0) {
            TrendPaintPen pen(TrendPaintColour(51), 1);
            pen.Use(dc);
            TrendPolyline(dc, oi, minutes, HasOverlays(), session, cutoff, TrendPaintColour(51));
            frame.Use(dc);
        }
        // The title line and captions are drawn once, on the pass for the first day, and need the
        // name record. From here to the end of the loop body, day is the leftmost day and ids
        // isn't null.
        if (!first || !ids) continue;
        // 14. Title.
        const LabelAnchor* anchors = day->GetLabelAnchors();
        // This font stays selected until the end of the pass. The width measurements below depend
        // on it, so they must stay inside its scope.
        techpaint::Font title(dc, 16);
        std::string text = TrendTitleName(ids, market);
        // One history day adds its date to the name, and two or more days add the number of days
        // shown. A single live day shows the name alone.
        if (n == 1 && day->m_isHistory) {
            std::snprintf(buf, sizeof buf, "%s %u年%u月%u日", text.c_str(), static_cast<unsigned>(day->m_date.year),
                          static_cast<unsigned>(day->m_date.month), static_cast<unsigned>(day->m_date.day));
            text = buf;
        } else if (n >= 2) {
            std::snprintf(buf, sizeof buf, "%s 最近%u日", text.c_str(), static_cast<unsigned>(n));
            text = buf;
        }
        TrendPaintText(dc, anchors[0].x, anchors[0].y + 1, text.c_str(), TrendPaintColour(30));
        // quoteStart is the x where the next piece of the title may begin. Each piece drawn moves
        // it on by its measured width plus a small gap.
        int quoteStart = anchors[0].x + techpaint::TextWidth(dc, text) + 6;
        // 15. Basis against the spot contract in the index-futures markets.
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        const IDS* spot = FindFastOverlapContractOf(stk);
        if (market && spot && cfg->IsInIntList(kSettingIni, "MarketCollect", "ZJS", "2300,2390,21004", market->marketId, ",")) {
            CommonCalculator* calc = CalcCenter::GetInstance()->GetCommon();
            // Falls to 0 when there is no calculator or the price scale is zero, and 0 is then
            // treated below as "no price".
            const double fut = calc && ids->priceScale ? calc->GetCurrentPrice(stk) / static_cast<double>(ids->priceScale) : 0;
            const double sp = calc && spot->priceScale ? calc->GetCurrentPriceOfRecord(spot) / static_cast<double>(spot->priceScale) : 0;
            TrendPaintText(dc, quoteStart, anchors[0].y + 1, "基差: ", TrendPaintColour(30));
            quoteStart += techpaint::TextWidth(dc, "基差: ") + 1;
            // Spot minus futures: 3520.40 against 3515.20 gives 5.20, shown in the up colour. If
            // either price is missing the text is dashes, since the difference would then be just
            // the other price.
            const double basis = sp - fut;
            std::snprintf(fmt, sizeof fmt, "%%.%df", std::clamp<int>(ids->decimals, 0, 10));
            if (fut != 0 && sp != 0) std::snprintf(buf, sizeof buf, fmt, basis);
            else std::snprintf(buf, sizeof buf, "---");
            TrendPaintText(dc, quoteStart, anchors[0].y + 1, buf, TrendPaintColour(basis > 0 ? 21 : 19));
            quoteStart += techpaint::TextWidth(dc, buf) + 6;
        }
        // 16. Title positions, the overlay strip and the buttons.
        const int minimum = n >= 2 ? 160 : day->m_isHistory ? 195 : 106;
        // The minimum gives the quote a steady start when the name is short; a longer title pushes
        // it to the right. Both coordinates are stored in members, so the position outlives this
        // paint.
        m_titleQuoteX = std::max(quoteStart, minimum);
        m_titleQuoteY = anchors[0].y;
        if (HasOverlays()) DrawOverlayTitles(dc, m_titleQuoteX, m_titleQuoteY);
        DrawOverlayButton(dc);
        DrawOptionButton(dc);
        // 17. Pane captions.
        const int unit = techpaint::TextWidth(dc, "分");
        TrendPaintText(dc, anchors[1].x, anchors[1].y, "分时走势", TrendPaintColour(44));
        if (!lxidx) TrendPaintText(dc, anchors[1].x + 5 * unit, anchors[1].y, "均线", TrendPaintColour(45));
        if (day->m_splitShare <= 0.9f) {
            TrendPaintText(dc, anchors[2].x, anchors[2].y, "成交量", TrendPaintColour(33));
            if (futuresStyle)
                TrendPaintText(dc, anchors[2].x + 4 * unit, anchors[2].y,
                               market->marketInfo.marketType == 5 ? "订货量" : "持仓量", TrendPaintColour(51));
        }
        // 18. The quote text.
        DrawTitleQuote(m_titleQuoteX, dc);
    }
    // Drawn after the loop so that it lies on top of all the days.
    if (DragOrderNo >= 0 && DialX > 0) DrawDragDial(dc, DragPrice);
    win::SelectObject(dc, oldPen);
    DrawLoadProgress(dc);
    // Cleared only at the end, because DrawOverlayTitles reads m_crossX during this paint while
    // the crosshair is on.
    m_crossX = m_crossY = 0;
}

// ---- title-line strip and buttons ----------------------------------------------------------------------

void TRendForm::DrawOverlayTitles(win::HDC given, int x, int y) {
    if (!HasOverlays() || !HandleAllocated()) return;
    // May draw into a DC passed by the caller or straight into the window. Only a DC obtained here
    // is released at the end; one passed in stays the caller's.
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    win::RECT c{0, 0, 0, 0};
    win::GetClientRect(Handle(), &c);
    const int right = c.right - (Panel1 && Panel1->Visible() ? Panel1->Width() : 0) - 1;
    // The strip must end before the overlay button. With no button rectangle the limit falls back
    // to x, so the cleared area is empty and no overlay entry fits; only the leading caption is
    // drawn.
    const int limit = m_overlayButtonRect.right > 0 ? m_overlayButtonRect.left : x;
    // Clears the old strip first. The text is drawn transparently, so on a call without a full
    // repaint the old and new spreads would otherwise overlap.
    techpaint::Fill(dc, win::RECT{x, 3, limit, kTrendTitleHeight}, TrendPaintColour(1));
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    {
        techpaint::Font f(dc, 16);
        // Draws one piece of text and returns its width, so the caller can place the next piece
        // after it. DT_NOPREFIX keeps an ampersand in a text from turning into an underline, and
        // the rectangle clips the text to the title row.
        auto put = [&](int at, const char* s, uint32_t colour) {
            win::SetTextColor(dc, colour);
            win::RECT r{at, y + 1, right, kTrendTitleHeight};
            win::DrawTextA(dc, s, -1, &r, win::DT_NOPREFIX);
            return techpaint::TextWidth(dc, s);
        };
        int cx = x + put(x, "叠加", TrendPaintColour(30));
        const STKPTR own = viewAttr.contract.ToStk();
        const IDS* ids = GetNameRecord(own);
        const REALDATA* mainReal = GetRealRecord(own);
        char fmt[16], buf[64];
        std::snprintf(fmt, sizeof fmt, "%%.%df", ids ? std::clamp<int>(ids->decimals, 0, 10) : 2);
        int slot = 0;
        // The slot number advances with the list. It selects both the colour and the overlay
        // curve, so the list order must match the slot order of the curves.
        for (const COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
            const uint32_t colour = TrendPaintColour(6 + slot);
            // One byte longer than the code and zeroed, so a code that fills its array still ends
            // properly.
            char name[sizeof o->code + 1] = {};
            std::memcpy(name, o->code, sizeof o->code);
            std::snprintf(buf, sizeof buf, "[%s 价差:------]", name);
            const int at = cx + 6;
            // Fit is judged with six dashes in place of the spread, so it doesn't depend on the
            // current value. The first entry that doesn't fit ends the loop, and the overlays
            // after it aren't shown either.
            if (at + techpaint::TextWidth(dc, buf) > limit) break;
            std::snprintf(buf, sizeof buf, "[%s 价差:", name);
            cx = at + put(at, buf, colour) + 1;
            const IDS* oids = o->nameRecord;
            const REALDATA* oreal = GetRealRecord(o->contract);
            bool have = false;
            double spread = 0;
            // With the crosshair on, the spread comes from the two curves at the crosshair's x,
            // and counts only if both have a point at the same x. Otherwise dashes are shown; the
            // live prices aren't used instead.
            if (m_crossOn) {
                bool h1 = false, h2 = false;
                const PlotPoint* a = m_trend->FindPointAtX(m_crossX, h1);
                const PlotPoint* b = m_trend->FindOverlayPointAtX(m_crossX, slot, h2);
                if (a && b && a->x == b->x) {
                    have = true;
                    spread = a->value - b->value;
                }
            } else if (ids && oids && ids->priceScale && oids->priceScale && mainReal && oreal) {
                // The last price is used, or the reference price while there is no last price.
                // Each side is divided by its own price scale before the subtraction, since the
                // two contracts may count in different units. The spread is unknown only if both
                // prices are zero.
                const double pm = (mainReal->lastPrice ? mainReal->lastPrice : GetRefPrice(ids)) / double(ids->priceScale);
                const double po = (oreal->lastPrice ? oreal->lastPrice : GetRefPrice(oids)) / double(oids->priceScale);
                have = pm != 0 || po != 0;
                spread = pm - po;
            }
            if (have) std::snprintf(buf, sizeof buf, fmt, spread);
            else std::snprintf(buf, sizeof buf, "---");
            cx += put(cx, buf, TrendPaintColour(spread > 0 ? 21 : 19));
            cx += put(cx, "]", colour);
        }
    }
    win::SetBkMode(dc, oldMode);
    if (!given) win::ReleaseDC(Handle(), dc);
}

namespace {

// One underlined text button of the title line.
void TrendTitleButton(TRendForm* view, win::HDC dc, const char* text, int left, win::RECT& rect) {
    // The rectangle passed in is the one stored by the previous draw, and hovering is tested
    // against it. It is replaced at the end, so after a move the highlight follows on the next
    // draw.
    const win::POINT mouse{view->m_mouseX, view->m_mouseY};
    const bool hover = mouse.x >= rect.left && mouse.x < rect.right && mouse.y >= rect.top && mouse.y < rect.bottom;
    techpaint::Font f(dc, 16, true);
    const win::SIZE s = techpaint::TextSize(dc, text);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    // Hovering wins over the background test. Otherwise the colour depends on whether the chart
    // background is dark, so the text stays readable on either.
    const uint32_t colour = hover ? 0x3F96FF : techpaint::IsDark(TrendPaintColour(1)) ? 0xFFBF7F : 0x875F0B;
    TrendPaintText(dc, left, 3, text, colour);
    win::SetBkMode(dc, oldMode);
    rect = win::RECT{left, 3, left + s.cx, 3 + s.cy};
}

}  // namespace

// Placed from the right edge, left of the option button. A contract with no options has no such
// button, so this one moves 60 pixels right into its place: without a right-hand panel it goes
// from 200 to 140 pixels before the edge, exactly where the option button would start.
void TRendForm::DrawOverlayButton(win::HDC given) {
    const bool sideRight = Panel1 && Panel1->Visible() && Panel1->Align() != vcl::alLeft;
    int left = m_chartRect.right - (sideRight ? 180 : 200);
    const STKPTR stk = viewAttr.contract.ToStk();
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    const bool underlying = options && options->IsUnderlying(stk);
    // Not drawn without loaded days, in tick mode, without a window, or when it would come too
    // close to the title text. The stored rectangle is then emptied, so it no longer matches the
    // mouse or limits the overlay strip. The room test uses the position before the shift.
    if (m_trend->m_days.empty() || (Flags() & trendmode::kTick) || left < m_chartRect.left + m_titleTextRight + 143 ||
        !HandleAllocated()) {
        m_overlayButtonRect = win::RECT{0, 0, 0, 0};
        return;
    }
    if (!underlying) left += 60;
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    TrendTitleButton(this, dc, "商品叠加", left, m_overlayButtonRect);
    if (!given) win::ReleaseDC(Handle(), dc);
}

// Shown only for a contract that is the underlying of options. Unlike the overlay button it also
// appears in tick mode, where no minute-trend day is needed. When it is hidden its rectangle is
// emptied, so an old position isn't kept.
void TRendForm::DrawOptionButton(win::HDC given) {
    const bool sideRight = Panel1 && Panel1->Visible() && Panel1->Align() != vcl::alLeft;
    const int left = m_chartRect.right - (sideRight ? 120 : 140);
    const STKPTR stk = viewAttr.contract.ToStk();
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    const bool underlying = options && options->IsUnderlying(stk);
    const bool haveDay = (Flags() & trendmode::kTick) ? true : !m_trend->m_days.empty();
    if (!haveDay || !underlying || left < m_chartRect.left + m_titleTextRight + 143 || !HandleAllocated()) {
        m_optionButtonRect = win::RECT{0, 0, 0, 0};
        return;
    }
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    TrendTitleButton(this, dc, "查看期权", left, m_optionButtonRect);
    if (!given) win::ReleaseDC(Handle(), dc);
}

// ---- the tick chart ------------------------------------------------------------------------------------

void TRendForm::PaintTick() {
    // Follows the same order as the minute trend, but for a single plot, so each row carries both
    // its left and right labels in one pass.
    TrendPaintDC back(m_backBitmap);
    win::HDC dc = back.dc();
    if (!dc) return;
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* market = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    techpaint::Fill(dc, m_chartRect, TrendPaintColour(1));
    m_titleTextRight = 0;
    // The market record is needed below for the clock, so without it only the cleared background
    // remains. No pen has been selected yet, so there is nothing to restore.
    if (!market) return;
    win::SetBkMode(dc, win::TRANSPARENT);
    TrendPaintPen grid(TrendPaintColour(12), 1), frame(TrendPaintColour(14), 1), thick(TrendPaintColour(14), 2);
    win::HGDIOBJ oldPen = win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
    const int32_t D = GetPriceDisplayDivisor(&viewAttr);
    const bool alt = ShowAltUnit && HasAltUnit;
    const double k = alt ? UnitFactor : 1.0;
    const _Tick& tk = *m_tick;
    const IntRect plot = tk.GetPlotRect();
    const bool volumeShown = tk.m_splitShare <= 0.9f;
    const bool futuresStyle = TrendFuturesStyle(market, stk.categoryIndex);
    char fmt[32], buf[96];
    // 1. Price rows.
    const GridRow* rows = tk.GetPriceRows();
    const int rowCount = tk.GetPriceRowCount();
    if (rowCount > 0) {
        techpaint::Font f(dc, 6);
        std::snprintf(fmt, sizeof fmt, "%%6.%df", std::clamp<int>(alt ? UnitDecimals : tk.m_decimals, 0, 10));
        for (int r = 0; r < rowCount; ++r) {
            const GridRow& row = rows[r];
            // The last price row isn't a grid line but the thick divider across the full chart
            // width, and it gets no label.
            if (r == rowCount - 1) {
                thick.Use(dc);
                techpaint::Line(dc, m_chartRect.left, row.y1, m_chartRect.right, row.y1);
                continue;
            }
            grid.Use(dc);
            techpaint::Line(dc, row.x1, row.y1, row.x2, row.y1);
            if (row.kind == 2) techpaint::Line(dc, row.x1, row.y1 - 1, row.x2, row.y1 - 1);
            if (!row.show) continue;
            const uint32_t colour = TrendRowColour(row.kind);
            // Only the price needs the scale, so a zero scale drops that label and the percentage
            // is still drawn.
            if (tk.m_priceScale) {
                std::snprintf(buf, sizeof buf, fmt, row.value * k * D / tk.m_priceScale);
                TrendPaintTextRight(dc, row.x1 - 1, row.y1 - 5, buf, colour);
            }
            std::snprintf(buf, sizeof buf, "%+-.2f%%", row.percent);
            TrendPaintText(dc, row.x2 + 2, row.y1 - 5, buf, colour);
        }
    }
    // 2. Frame.
    frame.Use(dc);
    techpaint::Line(dc, plot.left, plot.top, plot.left, plot.bottom);
    techpaint::Line(dc, plot.right, plot.top, plot.right, plot.bottom);
    if (Panel1 && Panel1->Visible()) {
        if (Panel1->Align() == vcl::alLeft) techpaint::Line(dc, m_chartRect.left, m_chartRect.top, m_chartRect.left, m_chartRect.bottom);
        else techpaint::Line(dc, m_chartRect.right - 1, m_chartRect.top, m_chartRect.right - 1, m_chartRect.bottom - 2);
    }
    techpaint::Line(dc, tk.m_priceTopLine[0], tk.m_priceTopLine[1], tk.m_priceTopLine[2], tk.m_priceTopLine[3]);
    if (volumeShown) {
        const IntRect vr = tk.GetVolumePlotRect();
        thick.Use(dc);
        techpaint::Line(dc, plot.left, vr.top, plot.right, vr.top);
    }
    const int visible = tk.GetVisibleCount();
    // 3. Average line.
    if (m_tickShowAverage && visible > 0) {
        TrendPaintPen avg(TrendPaintColour(45), 1);
        avg.Use(dc);
        TrendPlainPolyline(dc, tk.GetAvgPoints(), visible, TrendPaintColour(45));
    }
    // 4. Price line with time labels.
    int32_t bandTop = -1, bandBottom = -1;
    tk.GetVolumeLabelBand(bandTop, bandBottom);
    if (visible > 0) {
        TrendPaintPen price(TrendPaintColour(44), 1);
        price.Use(dc);
        TrendPlainPolyline(dc, tk.GetPoints(), visible, TrendPaintColour(44));
        techpaint::Font f(dc, 7);
        const int labelWidth = techpaint::TextWidth(dc, "00:00");
        const IntRect vr = tk.GetVolumePlotRect();
        // The time labels go under the lowest pane shown, which is the price pane when the volume
        // pane is hidden.
        const int labelY = (volumeShown ? vr.bottom : plot.bottom) + 1;
        int lastX = -10, lastMinute = -1;
        const PlotPoint* pts = tk.GetPoints();
        const int first = std::max(0, tk.m_first);
        for (int i = 1; i < visible; ++i) {
            // Point i of the visible window belongs to tick first + i. The check below ends the
            // loop before it would read past the loaded ticks.
            const int at = first + i;
            if (at >= tk.GetTickCount()) break;
            const PACKED_TICKTIME t = PACKED_TICKTIME::FromValue(tk.GetTicks()[at].time);
            const int minute = static_cast<int>(t.minute);
            // Only ticks in a minute divisible by ten are labelled, and only when further than one
            // label width from the last label. Many ticks share a minute, so the last labelled
            // minute is remembered: after 09:30:01 is labelled, 09:30:40 isn't, however far apart
            // they lie.
            if (minute % 10 != 0 || std::abs(pts[i].x - lastX) <= labelWidth || minute == lastMinute) continue;
            CDateTime when;
            // The tick's time is combined with the year from the market's clock, because the
            // conversion to reference time needs a full date.
            when.Set(market->clock.year, static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                     minute, static_cast<int>(t.second));
            const CDateTime refer = g_ReferMgr.MarketToReferDateTime(stk.marketIndex, when);
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", refer.hour, refer.minute, refer.second);
            // Cuts the text to hours and minutes, so "09:30:01" becomes "09:30", the form whose
            // width was measured for the spacing.
            buf[5] = 0;
            TrendPaintText(dc, pts[i].x, labelY, buf, TrendPaintColour(30));
            lastX = pts[i].x;
            lastMinute = minute;
        }
    }
    // 5. Volume rows.
    const GridRow* vrows = tk.GetVolumeRows();
    const int vcount = tk.GetVolumeRowCount();
    if (vcount > 0 && volumeShown) {
        techpaint::Font f(dc, 6);
        const double divisor = VolumeDivisor(ids);
        for (int r = 0; r < vcount; ++r) {
            const GridRow& row = vrows[r];
            if (r == vcount - 1) {
                frame.Use(dc);
                techpaint::Line(dc, row.x1, row.y1, row.x2, row.y1);
                continue;
            }
            grid.Use(dc);
            techpaint::Line(dc, row.x1, row.y1, row.x2, row.y1);
            std::snprintf(buf, sizeof buf, "%-.0f", row.value / divisor);
            TrendPaintTextRight(dc, row.x1 - 1, row.y1 - 5, buf, TrendPaintColour(33));
            // The volume at the left is drawn for every row above the base; the show flag governs
            // just the right-hand label.
            if (!row.show) continue;
            if (!futuresStyle) {
                std::snprintf(buf, sizeof buf, "%+-d%%", static_cast<int>(row.percent));
                TrendPaintText(dc, row.x2 + 2, row.y1 - 5, buf, TrendPaintColour(33));
            } else {
                const bool all = (viewAttr.property & ViewProperty::kOpenInterestFlat) != 0;
                // The same rule as in the minute trend: with the flag clear and vcount = 6, rows 0
                // to 3 are labelled and row 4 isn't.
                if (r <= (all ? vcount : vcount / 2)) {
                    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(row.value2));
                    TrendPaintText(dc, row.x2 + 2, row.y1 - 5, buf, TrendPaintColour(51));
                }
            }
        }
    }
    // 6. Volume bars; 7. open interest.
    if (visible > 0 && volumeShown && bandTop >= 0) {
        const PlotPoint* vol = tk.GetVolumePoints();
        const bool redGreen = (viewAttr.property & ViewProperty::kVolumeRedGreen) != 0;
        TrendPaintPen plain(TrendPaintColour(33), 1), up(TrendPaintColour(21), 1), down(TrendPaintColour(19), 1);
        const int base = bandBottom - 2;
        const int first = std::max(0, tk.m_first);
        for (int i = 0; vol && i < visible; ++i) {
            if (vol[i].y >= base) continue;
            const int at = first + i;
            // Bars take their colour from the tick's direction, not from a price change. Any
            // direction other than 1 gets the down pen, as does a bar with no tick behind it.
            const bool buy = at < tk.GetTickCount() && tk.GetTicks()[at].direction == 1;
            (redGreen ? (buy ? up : down) : plain).Use(dc);
            techpaint::Line(dc, vol[i].x, base, vol[i].x, vol[i].y);
        }
        TrendPaintPen oiPen(TrendPaintColour(51), 1);
        oiPen.Use(dc);
        TrendPlainPolyline(dc, tk.GetOpenInterestPoints(), visible, TrendPaintColour(51));
    }
    // 8. Title; 9. captions; 10. the quote text.
    if (ids) {
        techpaint::Font title(dc, 16);
        const std::string text = TrendTitleName(ids, market);
        TrendPaintText(dc, tk.m_labelAnchors[0].x, tk.m_labelAnchors[0].y, text.c_str(), TrendPaintColour(30));
        // The overlay button isn't drawn here, since its method declines in tick mode.
        DrawOptionButton(dc);
        const int unit = techpaint::TextWidth(dc, "分");
        TrendPaintText(dc, tk.m_labelAnchors[1].x, tk.m_labelAnchors[1].y, "闪电走势", TrendPaintColour(44));
        if (m_tickShowAverage)
            TrendPaintText(dc, tk.m_labelAnchors[1].x + 5 * unit, tk.m_labelAnchors[1].y, "均线", TrendPaintColour(45));
        if (volumeShown) {
            TrendPaintText(dc, tk.m_labelAnchors[2].x, tk.m_labelAnchors[2].y, "成交量", TrendPaintColour(33));
            if (futuresStyle)
                TrendPaintText(dc, tk.m_labelAnchors[2].x + 4 * unit, tk.m_labelAnchors[2].y,
                               market->marketInfo.marketType == 5 ? "订货量" : "持仓量", TrendPaintColour(51));
        }
        // The quote starts at a fixed x, as this title has no basis text or overlay strip that
        // could push it along.
        DrawTitleQuote(103, dc);
    }
    win::SelectObject(dc, oldPen);
    DrawLoadProgress(dc);
    m_crossX = m_crossY = 0;
}

// A negative m_first means no start has been fixed, so the start is worked out from the end of the
// window. With m_end = 500 and 120 ticks visible it is 380, and one page back gives 260. The
// result stops at 0, and since it is never negative the window has a fixed start from then on.
void TRendForm::TickPageBack() {
    const int first = m_tick->m_first < 0 ? std::max(0, m_tick->m_end - m_tick->GetVisibleCount()) : m_tick->m_first;
    m_tick->m_first = std::max(0, first - m_tick->GetVisibleCount());
    Relayout(false);
}

// Same rule with half the visible count: a start of 380 with 120 visible becomes 320. The division
// drops the fraction, so with one tick visible the start doesn't move.
void TRendForm::TickHalfPageBack() {
    const int first = m_tick->m_first < 0 ? std::max(0, m_tick->m_end - m_tick->GetVisibleCount()) : m_tick->m_first;
    m_tick->m_first = std::max(0, first - m_tick->GetVisibleCount() / 2);
    Relayout(false);
}

// The start can go as far as the last tick, not just to the last full page: 380 + 120 = 500 with
// 500 ticks loaded becomes 499. With no ticks the limit would be -1, and the final max turns that
// into 0, so paging forward doesn't restore the negative state either.
void TRendForm::TickPageForward() {
    const int first = m_tick->m_first < 0 ? std::max(0, m_tick->m_end - m_tick->GetVisibleCount()) : m_tick->m_first;
    int next = first + m_tick->GetVisibleCount();
    if (next >= m_tick->GetTickCount()) next = m_tick->GetTickCount() - 1;
    m_tick->m_first = std::max(0, next);
    Relayout(false);
}

// Moves half a window on with the same end limits, so a start of 320 with 120 visible becomes 380
// and undoes one half page back, unless either move met a limit.
void TRendForm::TickHalfPageForward() {
    const int first = m_tick->m_first < 0 ? std::max(0, m_tick->m_end - m_tick->GetVisibleCount()) : m_tick->m_first;
    int next = first + m_tick->GetVisibleCount() / 2;
    if (next >= m_tick->GetTickCount()) next = m_tick->GetTickCount() - 1;
    m_tick->m_first = std::max(0, next);
    Relayout(false);
}

// Stores the zoom value that belongs to the level, not the level itself. The start of the window
// isn't changed here, and the new zoom takes effect through the layout call.
void TRendForm::SetTickZoom(int level) {
    m_tick->m_zoom = _Tick::ZoomOfLevel(level);
    Relayout(true);
}
