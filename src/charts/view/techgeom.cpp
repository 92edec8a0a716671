// Geometry, zoom, pane layout and the rendering pass of the K-line chart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/draw/chartstate.h"
#include "charts/draw/drawroutines.h"
#include "charts/view/techfm.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/barbuild.h"
#include "marketdata/barsearch.h"
#include "marketdata/dataagent.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "trend/lineanchor.h"
#include "trend/tline.h"
#include "win/gdi.h"
#include "win/user.h"

namespace techlayout {
// Widths in pixels, indexed by ZoomLevel together with BarGapTable. Levels below 8 are narrower
// than a pixel, so neighbouring slots can share a column. The default level 16 gives 5 + 1 = 6
// pixels a slot.
const double BarWidthTable[kZoomLevels] = {
    0.5, 0.533333333, 0.571428571, 0.61538461, 0.666666667, 0.727272727, 0.8, 0.888888889, 1.0, 1.142857,
    1.333333333, 1.5, 1.5, 2.166666667, 2.4, 3, 5, 5.5, 6, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25,
};
// Levels 11 and 12 have the same width of 1.5 and differ only here: the pitch is 1.6 against 2.0.
// Both tables must keep kZoomLevels entries in the same order.
const double BarGapTable[kZoomLevels] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0.5, 0.5, 0.8, 1, 1, 1.5, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
};
}  // namespace techlayout


using techlayout::BottomMargin;
using techlayout::TitleHeight;
using techlayout::TopMargin;

// ---- geometry ------------------------------------------------------------------------------------------

int TTechForm::AxisColumnWidth() const { return (viewAttr.property & ViewProperty::kNoAxis) ? 0 : AxisWidth; }
// The axis column stands on one side only, so one of LeftAxisColumn and RightAxisColumn is 0, and
// both are with kNoAxis.
int TTechForm::LeftAxisColumn() const { return (viewAttr.property & ViewProperty::kAxisRight) ? 0 : AxisColumnWidth(); }
int TTechForm::RightAxisColumn() const { return (viewAttr.property & ViewProperty::kAxisRight) ? AxisColumnWidth() : 0; }
// Can be zero or negative in a very narrow window; RenderPass stops before drawing in that case.
int TTechForm::PlotWidth() const { return PlotRect.right - PlotRect.left - AxisColumnWidth(); }

// FirstBar -1 means the view follows the newest bar, and any other value is a scrolled position.
// The result is a valid slot index, or 0 with an empty time axis.
int TTechForm::GetFirstVisibleBar() const {
    int first;
    if (FirstBar != -1) {
        first = FirstBar;
    } else {
        const double pitch = BarPitch();
        // Only 93% of the width is filled, which leaves room to the right of the newest bar. With
        // a plot of 610 pixels and a pitch of 6, n is floor(567.3 / 6) = 94, so 500 slots start at
        // 406.
        const int n = std::max(1, static_cast<int>(std::floor(PlotWidth() * 0.93 / pitch)));
        first = n < AxisCount ? AxisCount - n : 0;
    }
    // A stored FirstBar can lie beyond the end once the time axis has become shorter, hence the
    // clamp for both cases.
    return AxisCount > 0 ? std::clamp(first, 0, AxisCount - 1) : 0;
}

// Counts the whole slots that fit and cuts them at the end of the time axis, so loops from first
// over count stay inside TimeAxis. With 610 pixels, pitch 6, first 406 and 500 slots, 101 would
// fit but 94 are returned.
int TTechForm::GetVisibleBarCount() const {
    const int first = GetFirstVisibleBar();
    const int h = std::max(0, static_cast<int>(std::floor(PlotWidth() / BarPitch())));
    return first + h > AxisCount ? std::max(0, AxisCount - first) : h;
}

// A slot begins with its gap, and the body follows. At the default zoom the first visible slot has
// its body at offset 1 and its centre at floor(1 + 2.5) = 3. The slot is not checked, so one
// outside the view gives an x outside the plot.
int TTechForm::SlotCentre(int slot) const {
    const int first = GetFirstVisibleBar();
    return PlotRect.left + LeftAxisColumn() +
           static_cast<int>(std::floor((slot - first) * BarPitch() + BarGap() + BarWidth() / 2));
}

// Must use the same formula as SlotCentre without the half width, or separators and bars drift
// apart.
int TTechForm::SlotBodyStart(int slot) const {
    const int first = GetFirstVisibleBar();
    return PlotRect.left + LeftAxisColumn() + static_cast<int>(std::floor((slot - first) * BarPitch() + BarGap()));
}

// The inverse of SlotCentre: at pitch 6, an offset of 13 pixels is slot first + 2. Left of the
// plot it returns the first slot, but there is no upper limit, so a caller must compare the result
// with AxisCount before indexing.
int TTechForm::SlotAt(int x) const {
    const int first = GetFirstVisibleBar();
    const int left = PlotRect.left + LeftAxisColumn();
    if (x < left) return first;
    return first + static_cast<int>(std::floor((x - left) / BarPitch()));
}

void TTechForm::SetZoomLevel(unsigned level) {
    // Because the level is unsigned, stepping down from 0 wraps to a huge value and is rejected
    // here too.
    if (level >= static_cast<unsigned>(techlayout::kZoomLevels) || level == ZoomLevel) return;
    ZoomLevel = level;
    // The new pitch moves every slot, so the back bitmap is rendered again before the window is
    // painted from it.
    Recalculate();
    PaintChart(true);
}

// While a pane is maximised, PaneShares describes the temporary layout, so the saved shares are
// reported instead. An index out of range gives 0.
double TTechForm::GetPaneRatio(int pane) const {
    if (pane < 0 || pane >= kKLinePanes) return 0;
    return PaneMaximised ? SavedPaneShares[pane] : PaneShares[pane];
}

// Turns the pixel heights of the panes back into fractions that add up to 1, the form LayoutPanes
// reads. Heights of 300, 100 and 100 become 0.6, 0.2 and 0.2.
void TTechForm::SharesFromPaneRects() {
    double sum = 0;
    for (int k = 0; k < PaneCount; ++k) sum += PaneRects[k].bottom - PaneRects[k].top;
    // Panes without any height keep their old shares; dividing by the zero sum would destroy them.
    if (sum <= 0) return;
    for (int k = 0; k < PaneCount; ++k) PaneShares[k] = (PaneRects[k].bottom - PaneRects[k].top) / sum;
}

// Compares the client size, less a visible side panel, with the width and height of PlotRect.
// Without a window or a back bitmap the answer is false, so that a layout is made first.
bool TTechForm::LayoutUnchanged() {
    if (!HandleAllocated() || !BackBitmap.IsCreated()) return false;
    win::RECT c{};
    win::GetClientRect(Handle(), &c);
    const int sp = Panel1 && Panel1->Visible() ? Panel1->Width() : 0;
    return PlotRect.right - PlotRect.left == c.right - c.left - sp && PlotRect.bottom - PlotRect.top == c.bottom - c.top;
}

// Sets PlotRect and the pane rectangles in client coordinates and creates the back bitmap to fit.
// It renders nothing, so Recalculate has to follow before the picture is of use. With sidesOnly
// the tops and bottoms of the panes stay as they are.
void TTechForm::LayoutPanes(bool sidesOnly) {
    if (!HandleAllocated()) return;
    win::RECT c{};
    win::GetClientRect(Handle(), &c);
    const bool panel = Panel1 && Panel1->Visible();
    const int sp = panel ? Panel1->Width() : 0;
    const bool panelLeft = panel && Panel1->Align() == vcl::alLeft;
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    // PlotRect leaves out the side panel but includes the axis column. A client 1000 wide with a
    // panel of 200 gives 200 to 1000 with the panel on the left, and 0 to 800 with it on the
    // right.
    PlotRect.left = panelLeft ? sp : 0;
    PlotRect.top = 0;
    PlotRect.right = cw - sp + (panelLeft ? sp : 0);
    PlotRect.bottom = ch;
    if (sidesOnly) {
        for (int k = 0; k < PaneCount; ++k) {
            PaneRects[k].left = PlotRect.left;
            PaneRects[k].right = PlotRect.right;
        }
    } else {
        int y = PlotRect.top + TopMargin;
        const int h = std::max(0, static_cast<int>(PlotRect.bottom - PlotRect.top - TopMargin - BottomMargin));
        // Never above the first pane's top, so in a tiny window the panes become empty instead of
        // upside down and the clamp below keeps valid limits.
        const int last = std::max(y, static_cast<int>(PlotRect.bottom - BottomMargin));
        for (int k = 0; k < PaneCount; ++k) {
            win::RECT& r = PaneRects[k];
            r.left = PlotRect.left;
            r.right = PlotRect.right;
            r.top = y;
            // The last pane takes what is left, including the pixels lost to rounding down. With a
            // client height of 500, h is 466, and shares of 0.6, 0.2 and 0.2 give heights of 279,
            // 93 and 94, ending at 484.
            if (k < PaneCount - 1) r.bottom = std::clamp(static_cast<int>(std::floor(h * PaneShares[k] + y)), y, last);
            else r.bottom = last;
            y = r.bottom;
        }
        // Unused panes are emptied so that none keeps the area of an earlier layout.
        for (int k = PaneCount; k < kKLinePanes; ++k) PaneRects[k] = win::RECT{0, 0, 0, 0};
    }
    if (win::HDC dc = win::GetDC(Handle())) {
        // Sized by the right and bottom edges, not by width and height, because everything is
        // drawn in client coordinates; with a panel on the left the bitmap includes its strip. The
        // minimum of 1 avoids an empty bitmap.
        BackBitmap.Create(dc, std::max(1, static_cast<int>(PlotRect.right)), std::max(1, static_cast<int>(PlotRect.bottom)));
        win::ReleaseDC(Handle(), dc);
    }
    if (Panel2) {
        // The info window lies over the axis column, on whichever side that is, just below the
        // first pane's title.
        const int left = (viewAttr.property & ViewProperty::kAxisRight) ? PlotRect.right - AxisWidth + 1 : PlotRect.left + 1;
        Panel2->SetBounds(left, PlotRect.top + TopMargin + TitleHeight, Panel2->Width(), Panel2->Height());
    }
}

// Hands every drawn line the data it needs to convert between time and price and pixels: the plot
// of its pane, the visible slots, the value range and the bar geometry. It has to run again
// whenever one of these changes, as after each rendering.
void TTechForm::UpdateLineContexts() {
    const int first = GetFirstVisibleBar();
    const int count = GetVisibleBarCount();
    for (unsigned i = 0; i < LineCount && i < 128; ++i) {
        TLine* line = Lines[i];
        if (!line) continue;
        // The pane number comes from the line itself and indexes two tables, so it is limited to
        // their size.
        const int p = std::clamp(static_cast<int>(line->m_ctx.m_pane), 0, kKLinePanes - 1);
        win::RECT r = PaneRects[p];
        // The same trimming as for the indicators: axis column off the sides and 3 pixels off the
        // bottom, with the title strip taken off the top as well.
        r.top += TitleHeight;
        r.left += LeftAxisColumn();
        r.right -= RightAxisColumn();
        r.bottom -= 3;
        line->m_ctx.Assign(p, contract, TimeAxis, static_cast<uint32_t>(AxisCount), Bars, static_cast<uint32_t>(BarCount),
                           first, count, r, PaneRanges[p][0], PaneRanges[p][1], BarWidth(), BarGap());
    }
}

// ---- the rendering pass -----------------------------------------------------------------------------------

void TTechForm::Recalculate() {
    // Nothing happens once the form is closed or before the first layout has made a bitmap.
    if (techClosed_ || !BackBitmap.IsCreated()) return;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return;
    win::HGDIOBJ old = BackBitmap.SelectInto(dc);
    RenderPass(dc);
    // The bitmap is taken out of the device context before the context is deleted; GDI objects
    // must not stay selected in a context that goes away.
    BackBitmap.Deselect(old);
    win::DeleteDC(dc);
    // Has to come after RenderPass, which writes the PaneRanges that the line contexts copy.
    UpdateLineContexts();
}

// Draws the layers from back to front: frame and captions, backgrounds, zone band, signs, time
// axis, then the indicators, and last the quote line, titles and drag marks. A step moved forward
// would be painted over by those after it. On the way it refreshes NameRecord, CursorBar and
// PaneRanges for other methods.
void TTechForm::RenderPass(win::HDC dc) {
    // With the back bitmap selected in this context its bits are filled directly; for another
    // context the fill goes through GDI.
    if (BackBitmap.GetSelectedDC() == dc) techpaint::FillBits(BackBitmap, PlotRect, SystemColorTable[0]);
    else techpaint::Fill(dc, PlotRect, SystemColorTable[0]);
    // These are reset before the early return, so an empty chart does not keep the quote line
    // width, name record or cursor slot of the previous picture.
    QuoteLineWidth = 0;
    const IDS* ids = GetNameRecord(contract);
    NameRecord = ids;
    CursorBar = -1;
    const int aw = AxisColumnWidth(), al = LeftAxisColumn(), ar = RightAxisColumn();
    const int w = PlotWidth();
    // Without a contract record, time axis or enough room only the cleared background remains.
    if (!ids || AxisCount <= 0 || w <= 0 || PlotRect.bottom - PlotRect.top < TopMargin + BottomMargin) return;
    // The old background mode and text colour are kept here and put back at the end, since the
    // context belongs to the caller.
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const win::COLORREF oldText = win::GetTextColor(dc);
    const uint32_t prop = viewAttr.property;
    const bool panelShown = Panel1 && Panel1->Visible();
    const bool panelLeft = panelShown && Panel1->Align() == vcl::alLeft;

    // Frame.
    {
        techpaint::Pen pen(dc, SystemColorTable[13]);
        const int l = PlotRect.left, r = PlotRect.right, t = PlotRect.top, b = PlotRect.bottom;
        if (panelLeft) techpaint::Line(dc, l, t, l, b);
        techpaint::Line(dc, l, t + TopMargin, r, t + TopMargin);
        techpaint::Line(dc, l, b - BottomMargin, r, b - BottomMargin);
        if (!(prop & ViewProperty::kNoAxis)) {
            const int x = (prop & ViewProperty::kAxisRight) ? r - aw : l + aw;
            techpaint::Line(dc, x, t + TopMargin, x, b);
        }
        if (panelShown && !panelLeft) techpaint::Line(dc, r - 1, t, r - 1, b - 2);
        // Only borders between two panes are drawn; the bottom of the last pane is already the
        // line above the time axis.
        for (int k = 0; k + 1 < PaneCount; ++k) techpaint::Line(dc, l, PaneRects[k].bottom, r, PaneRects[k].bottom);
    }

    // Caption.
    const std::string period = ChartPeriodText(periodTag, customN);
    {
        techpaint::Font font(dc, 16);
        win::SetTextColor(dc, SystemColorTable[29] & 0xFFFFFF);
        const TMarketData* m = FindMarket(contract.marketIndex);
        // One zeroed byte more than the fields hold, because a name or code that fills its field
        // has no terminator of its own.
        char name[sizeof ids->name + 1] = {}, code[sizeof ids->code + 1] = {};
        std::memcpy(name, ids->name, sizeof ids->name);
        std::memcpy(code, ids->code, sizeof ids->code);
        std::string text;
        if (m && (m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category))) text = code;
        else text = std::string(name) + "(" + code + ")";
        if (N27->Checked()) text += "<" + period + " 前复权>";
        else if (N28->Checked()) text += "<" + period + " 后复权>";
        else text += "<" + period + ">";
        techpaint::Text(dc, PlotRect.left + 2, 3, text);
    }
    DrawOverlayLink(dc);
    DrawOptionLink(dc);
    {
        techpaint::Font font(dc, 7);
        win::SetTextColor(dc, SystemColorTable[29] & 0xFFFFFF);
        const int tw = techpaint::TextWidth(dc, period);
        // The period text sits beside the plot: 4 pixels into a right axis column, or ending 4
        // pixels before the inner edge of a left one.
        const int x = (prop & ViewProperty::kAxisRight) ? PlotRect.right - aw + 4 : PlotRect.left + aw - tw - 4;
        if (aw > 0) techpaint::Text(dc, x, PlotRect.bottom - BottomMargin + 2, period);
    }

    const int first = GetFirstVisibleBar();
    const int count = GetVisibleBarCount();
    const bool reversed = N37->Checked();
    // Sub panes are turned over only together with the main pane, and only if ReverseSub asks for
    // it.
    const bool reverseSub = reversed && ReverseSub;
    // The part of pane k without its axis column. Backgrounds take the full height; with cut, the
    // lowest 3 pixels stay free above the border.
    auto plotOf = [&](int k, bool cut) {
        win::RECT r = PaneRects[k];
        r.left += al;
        r.right -= ar;
        if (cut) r.bottom -= 3;
        return r;
    };

    // a. Backgrounds.
    if (Panes[0] && !InArbitrageMode())
        Panes[0]->DrawBackgrounds(dc, plotOf(0, false), first, count, TimeAxis, AxisCount, Bars, BarCount, BarWidth(),
                                  BarGap(), OverlayList() == nullptr);
    for (int k = 1; k < PaneCount; ++k)
        if (Panes[k] && Panes[k]->valueCount > 0)
            Panes[k]->DrawBackgrounds(dc, plotOf(k, false), first, count, TimeAxis, AxisCount, Bars, BarCount,
                                      BarWidth(), BarGap(), true);
    // b. Zone band.
    RenderZoneBand(dc);
    // c. Ex-rights signs.
    if (Panes[0]) {
        techpaint::Pen pen(dc, SystemColorTable[19]);
        for (int s : ExRightsSignSlots(first, count))
            for (const Segment& g : ExRightsSignStrokes(SlotCentre(s), PaneRects[0].bottom))
                techpaint::Line(dc, g.x1, g.y1, g.x2, g.y2);
    }
    // d. Time labels, e. the trading-day separator.
    RenderTimeAxis(dc, first, count);
    // f. Main pane.
    const double factor = ShowAltUnit && HasAltUnit ? UnitFactor : 1.0;
    // The last argument only governs anti-aliasing: it is off in the main pane while the axis is
    // dragged or PrintMode is set.
    if (Panes[0]) RenderMainPane(dc, first, count, factor, !AxisDrag && PrintMode == 0);
    // g. Sub panes.
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    for (int k = 1; k < PaneCount; ++k) {
        CZqIndex2* ind = Panes[k];
        if (!ind) continue;
        const win::RECT pane = plotOf(k, true);
        // An indicator that cannot be calculated for this period, or that has no values, shows a
        // message in its pane and the loop goes on with the next one.
        if (!ind->IsPeriodSupported(kind, n)) {
            ind->DrawMessage(BackBitmap, pane, "本指标不适用于此K线周期", 0);
            continue;
        }
        if (ind->valueCount == 0) {
            ind->DrawMessage(BackBitmap, pane, "指标没有可显示的内容", 0);
            continue;
        }
        if (!ind->output) continue;
        double lo = 0, hi = 0;
        // The range is used only when it is finite and has a positive height, since a flat or NaN
        // range gives no scale to place values on.
        if (ind->GetValueRange(pane, first, count, TimeAxis, AxisCount, Bars, BarCount, &lo, &hi, reverseSub, ids) &&
            std::isfinite(lo) && std::isfinite(hi) && hi > lo) {
            // Kept for UpdateLineContexts, so that lines drawn by hand use the same scale as the
            // indicator beneath them.
            PaneRanges[k][0] = lo;
            PaneRanges[k][1] = hi;
            ind->DrawTexts(BackBitmap, pane, true);
            if (aw > 0) {
                win::RECT axis = PaneRects[k];
                if (prop & ViewProperty::kAxisRight) axis.left = axis.right - aw;
                else axis.right = axis.left + aw;
                axis.bottom -= 3;
                ind->DrawAxisLabels(BackBitmap, pane, axis, lo, hi, 0, 0, (prop & ViewProperty::kAxisRight) != 0,
                                    reverseSub, 1.0);
            }
            ind->Draw(BackBitmap, pane, first, count, TimeAxis, AxisCount, Bars, BarCount, ids, BarWidth(), BarGap(),
                      lo, hi, reverseSub, 1.0, true, AntiAlias != 0, std::nan(""));
        } else {
            if (!ind->DrawTexts(BackBitmap, pane, true)) ind->DrawMessage(BackBitmap, pane, "没有数据", 0);
            PaneRanges[k][0] = 0;
            // A tiny range that is still not empty, so that the line contexts never get a span of
            // zero.
            PaneRanges[k][1] = 0.0001;
        }
    }
    // 8. The cursor slot.
    if (CrossHairOn && AxisCount > 0 && MousePoint.x >= PlotRect.left + al && MousePoint.x < PlotRect.right - ar &&
        MousePoint.y >= PlotRect.top + TopMargin && MousePoint.y < PlotRect.bottom - BottomMargin) {
        // CursorBar was cleared at the start, so it is found again from the mouse position, as
        // zoom or scrolling may have put another slot there. To the right of the last slot it
        // stays -1.
        const int s = SlotAt(MousePoint.x);
        CursorBar = s < AxisCount ? s : -1;
    }
    // 9. Quote line and titles; a pane border being dragged keeps its line on the new picture
    // (the next mouse move erases it there).
    DrawQuoteLine(dc);
    DrawPaneTitles(dc, false);
    DrawBorderDragLine(dc);
    // A dragged order line: its dial, or without the dial the price box beside the axis.
    if (DragOrderNo >= 0) {
        if (DialX > 0) DrawDragDial(dc, DragPrice);
        else DrawPriceScaleBox(dc, win::RECT{0, 0, 0, 0}, DragPrice);
    }
    win::SetTextColor(dc, oldText);
    win::SetBkMode(dc, oldMode);
}

// Finds one value range for the main pane, widens it by margins, then draws labels, overlays and
// the indicator with it. It relies on RenderPass for a non-null Panes[0] and a current NameRecord.
void TTechForm::RenderMainPane(win::HDC dc, int first, int count, double factor, bool live) {
    CZqIndex2* ind = Panes[0];
    const IDS* ids = NameRecord;
    const bool r = N37->Checked();
    const uint32_t prop = viewAttr.property;
    const int aw = AxisColumnWidth();
    win::RECT pane = PaneRects[0];
    pane.left += LeftAxisColumn();
    pane.right -= RightAxisColumn();
    pane.bottom -= 3;
    win::RECT axis = PaneRects[0];
    if (prop & ViewProperty::kAxisRight) axis.left = axis.right - aw;
    else axis.right = axis.left + aw;
    axis.bottom -= 3;
    const int plotHeight = pane.bottom - pane.top - TitleHeight;
    // Margins as parts of the final range: topM at the high end, botM at the low end. A reversed
    // chart swaps them.
    double topM = r ? 0.03 : 0.02, botM = r ? 0.02 : 0.03;
    if (plotHeight > 0) {
        // At least 7 and 14 pixels, whatever the percentage. With a plot height of 200 they are
        // 0.035 and 0.07 instead of 0.02 and 0.03.
        topM = std::max(topM, (r ? 14.0 : 7.0) / plotHeight);
        botM = std::max(botM, (r ? 7.0 : 14.0) / plotHeight);
    }
    // At a height of 20 the minimums come to 0.35 + 0.7, which would make the divisor below
    // negative, so such a small plot has no margins.
    if (topM + botM >= 1) topM = botM = 0;
    auto margins = [&](double& lo, double& hi) {
        // Dividing by the remaining part makes the margins fractions of the widened range. With
        // 0.035 and 0.07, a range of 100 to 110 gives d = 11.17 and becomes about 99.22 to 110.39.
        const double d = (hi - lo) / (1 - topM - botM);
        hi += topM * d;
        lo -= botM * d;
    };
    auto valid = [](double lo, double hi) { return std::isfinite(lo) && std::isfinite(hi) && hi > lo; };
    const bool percent = P1->Checked();
    double lo = 0, hi = 0, base = 0;
    if (InArbitrageMode()) {
        // In arbitrage mode the first overlay entry supplies the bars and the name record for the
        // range, in place of the chart's own.
        COverlappedStock2* a = OverlayList();
        const KLINE_REC* abars = nullptr;
        int acount = 0;
        techpaint::AgentBars(a->agent, abars, acount);
        if (ind->valueCount > 0 && ind->GetValueRange(pane, first, count, TimeAxis, AxisCount, abars, acount,
                                                      &lo, &hi, r, a->nameRecord) && valid(lo, hi)) {
            margins(lo, hi);
        } else {
            lo = 0;
            hi = 0.0001;
        }
        if (percent)
            for (int s = first; s < first + count; ++s) {
                const int b = FindBarByTime(abars, acount, TimeAxis[s]);
                // A slot may have no bar of this series; the percent base is taken at the first
                // visible slot that has one.
                if (b < 0) continue;
                if (CZqIndexLine* l = ind->GetLine(0)) base = techpaint::NumberOf(l->GetValue(0, b));
                break;
            }
        // Percentages of a base near zero have no meaning, so the axis stays without labels then.
        if (aw > 0 && !(percent && std::fabs(base) <= 1e-6))
            ind->DrawAxisLabels(BackBitmap, pane, axis, lo, hi, base, percent ? 1 : 0, (prop & ViewProperty::kAxisRight) != 0,
                                r, factor);
        ind->Draw(BackBitmap, pane, first, count, TimeAxis, AxisCount, abars, acount, ids, BarWidth(), BarGap(),
                  lo, hi, r, factor, true, live && AntiAlias != 0, std::nan(""));
    } else {
        bool any = ind->GetValueRange(pane, first, count, TimeAxis, AxisCount, Bars, BarCount, &lo, &hi, r, ids) &&
                   valid(lo, hi) && ind->valueCount > 0;
        // With relative set, each overlay is scaled to its own range and fills the pane by itself;
        // otherwise all series share one range.
        const bool relative = R1->Checked();
        for (COverlappedStock2* o = OverlayList(); o; o = o->next) {
            double olo = 0, ohi = 0;
            const KLINE_REC* obars = nullptr;
            int ocount = 0;
            techpaint::AgentBars(o->agent, obars, ocount);
            const bool has = o->indicator && o->indicator->valueCount > 0 &&
                             o->indicator->GetValueRange(pane, first, count, TimeAxis, AxisCount, obars, ocount,
                                                         &olo, &ohi, r, o->nameRecord) &&
                             valid(olo, ohi);
            if (relative) {
                // Own margins for each overlay here, while a shared range gets them once, after
                // the loop.
                if (has) margins(olo, ohi);
                else olo = 0, ohi = 0.0001;
                o->rangeLow = olo;
                o->rangeHigh = ohi;
            } else if (has) {
                // Bars from 100 to 110 and an overlay from 105 to 130 share 100 to 130. If the
                // main indicator has no range, the first overlay with one starts it.
                if (any) lo = std::min(lo, olo), hi = std::max(hi, ohi);
                else lo = olo, hi = ohi;
                any = true;
            }
        }
        if (any) margins(lo, hi);
        else lo = 0, hi = 0.0001;
        // The shared range is final only now, after every overlay and the margins, so it is handed
        // out in a second pass.
        if (!relative)
            for (COverlappedStock2* o = OverlayList(); o; o = o->next) o->rangeLow = lo, o->rangeHigh = hi;
        if (percent)
            for (int s = first; s < first + count; ++s) {
                const int b = FindBarByTime(Bars, BarCount, TimeAxis[s]);
                if (b < 0) continue;
                // The stored open is divided by the price scale to get a price; a missing record
                // or a scale of 0 counts as 1.
                base = Bars[b].open / static_cast<double>(ids && ids->priceScale ? ids->priceScale : 1);
                break;
            }
        if (aw > 0 && !(percent && std::fabs(base) <= 1e-6))
            ind->DrawAxisLabels(BackBitmap, pane, axis, lo, hi, base, percent ? 1 : 0,
                                (prop & ViewProperty::kAxisRight) != 0, r, factor);
        // Overlays are drawn first, so the main indicator and its bars lie on top of them.
        for (COverlappedStock2* o = OverlayList(); o; o = o->next) {
            const KLINE_REC* obars = nullptr;
            int ocount = 0;
            techpaint::AgentBars(o->agent, obars, ocount);
            if (o->indicator && o->indicator->valueCount > 0 && o->indicator->indexNo > 0)
                o->indicator->Draw(BackBitmap, pane, first, count, TimeAxis, AxisCount, obars, ocount, ids,
                                   BarWidth(), BarGap(), o->rangeLow, o->rangeHigh, r, 1.0, true, live && AntiAlias != 0,
                                   std::nan(""));
        }
        ind->DrawTexts(BackBitmap, pane, true);
        ind->Draw(BackBitmap, pane, first, count, TimeAxis, AxisCount, Bars, BarCount, ids, BarWidth(), BarGap(), lo, hi,
                  r, factor, true, live && AntiAlias != 0, std::nan(""));
        // The order and position lines join here with the order-line code.
    }
    // Stored before the order and position lines are drawn, as those calls receive the plot
    // rectangle but no value range.
    PaneRanges[0][0] = lo;
    PaneRanges[0][1] = hi;
    // The order and position lines over the main pane (not in arbitrage mode).
    if (!InArbitrageMode()) {
        const REALDATA* real = GetRealRecord(contract);
        // The last price is 0 when there is no quote record or no price scale.
        const double last = real && ids && ids->priceScale ? static_cast<double>(real->lastPrice) / ids->priceScale : 0;
        DrawOrderLines(dc, pane, first, count);
        DrawPositionLines(dc, pane, first, count, last);
    }
}

// Shades the slots between the two zone times in the main pane, with a dotted line at each end.
// Null pointers mean that no zone is marked.
void TTechForm::RenderZoneBand(win::HDC dc) {
    if (!ZoneStart || !ZoneEnd || PaneCount < 1) return;
    const win::RECT& p = PaneRects[0];
    const int height = p.bottom - p.top;
    // The band keeps 26 pixels free above and 15 below, so at 41 or less nothing would be left of
    // it.
    if (height <= 41) return;
    const int s1 = FindPackedTime(TimeAxis, AxisCount, *ZoneStart);
    const int s2 = FindPackedTime(TimeAxis, AxisCount, *ZoneEnd);
    // A time that is not on the axis gives -1: its dotted line is left out, and the band runs to
    // the plot's edge on that side.
    const int x1 = s1 >= 0 ? SlotCentre(s1) : -1;
    const int x2 = s2 >= 0 ? SlotCentre(s2) : -1;
    const int L = p.left + LeftAxisColumn();
    const int R = RightAxisColumn() ? p.right - RightAxisColumn() : p.right - 1;
    {
        techpaint::Pen pen(dc, SystemColorTable[32], win::PS_DOT);
        if (x1 >= L) techpaint::Line(dc, x1, p.top + 26, x1, p.bottom - 15);
        if (x2 >= 0 && x2 < R) techpaint::Line(dc, x2, p.top + 26, x2, p.bottom - 15);
    }
    const int bx = std::max(x1, L) + 1;
    // The band lies strictly between the two lines. With x1 = 100 and x2 = 160 inside the plot it
    // starts at 101 and is 59 wide, ending at 159.
    const int bw = std::min(x2 < 0 ? R : x2, R) - std::max(x1, L) - 1;
    if (bw <= 0) return;
    // Blue on a dark background and yellow on a light one; a COLORREF holds blue in its high byte.
    const win::COLORREF band = techpaint::IsDark(SystemColorTable[0]) ? 0xFF0000 : 0x00FFFF;
    techpaint::BlendRect(BackBitmap, bx, p.top + 26, bw, height - 41, band, 85);
}

// Writes a label where the day changes on minute charts, or the month on longer periods, and then
// marks the start of the current trading day.
void TTechForm::RenderTimeAxis(win::HDC dc, int first, int count) {
    const bool minutes = periodTag <= 7 || periodTag == 13 || periodTag == 14;
    const int al = LeftAxisColumn(), ar = RightAxisColumn();
    techpaint::Font font(dc, 7);
    win::SetTextColor(dc, SystemColorTable[29] & 0xFFFFFF);
    int lastKey = 0;
    int lastX = -65535, lastW = 0;
    unsigned lastMonth = 0, lastYear = 0;
    for (int i = first; i < first + count && i < AxisCount; ++i) {
        const PACKED_DATETIME t = g_ReferMgr.MarketToReferTime(contract.marketIndex, PACKED_DATETIME::FromValue(TimeAxis[i]));
        // A number that changes with the label's unit: 5 March is 305 on minute charts, and March
        // 2024 is 202403 on the others.
        const int key = minutes ? static_cast<int>(t.month * 100 + t.day) : static_cast<int>(t.year * 100 + t.month);
        // The first slot gets no label and leaves lastKey at 0, so the next slot counts as a
        // change and can take one.
        if (i == first) continue;
        if (key == lastKey) continue;
        // Set before the room is checked, so a label that does not fit is dropped and not tried
        // again at the next slot of the same day or month.
        lastKey = key;
        const int x = SlotCentre(i);
        // The slot must lie more than 70 pixels past the left edge of the last label, or more than
        // its width plus 10 if that is larger. The start value of lastX lets the first label
        // through.
        if (!(std::max(lastW + 10, 70) < x - lastX)) continue;
        char label[16];
        if (minutes) {
            // The month is left out while it equals that of the last label written: "0305" is
            // followed by "06". Longer periods do the same with the year.
            if (t.month == lastMonth) std::snprintf(label, sizeof label, "%02u", static_cast<unsigned>(t.day));
            else std::snprintf(label, sizeof label, "%02u%02u", static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
        } else {
            if (t.year == lastYear) std::snprintf(label, sizeof label, "%02u", static_cast<unsigned>(t.month));
            else std::snprintf(label, sizeof label, "%u%02u", static_cast<unsigned>(t.year), static_cast<unsigned>(t.month));
        }
        const int tw = techpaint::TextWidth(dc, label);
        // Centred under the slot but kept clear of the left axis column; a label that would reach
        // the right edge of the plot is left out.
        const int lx = std::max(x - tw / 2, static_cast<int>(PlotRect.left) + al + 2);
        if (lx + tw < PlotRect.right - ar) {
            techpaint::Text(dc, lx, PlotRect.bottom - BottomMargin + 2, label);
            lastX = lx;
            lastW = tw;
            // Updated only for labels really written, so a shortened one always refers to a month
            // or year that can be read to its left.
            lastMonth = t.month;
            lastYear = t.year;
        }
    }
    // The first slot of the current trading day, on minute charts.
    if (!minutes || !Panes[0]) return;
    const TMarketData* m = FindMarket(contract.marketIndex);
    if (!m) return;
    const CDateTime today = m->GetTradingDay();
    for (int i = first; i < first + count && i < AxisCount; ++i) {
        CDateTime at{};
        at.FromPacked(PACKED_DATETIME::FromValue(TimeAxis[i]));
        // Compared by trading day, not by calendar date, as the market assigns a bar's time to its
        // trading day.
        const CDateTime day = m->TradingDayOf(at);
        if (day < today) continue;
        // No separator when the day starts at the left edge of the view. Positions are compared
        // instead of slots, because narrow slots can share a pixel column.
        if (SlotBodyStart(i) > SlotBodyStart(first)) {
            const int x = SlotBodyStart(i);
            // Every second pixel is set, which gives a dotted line from below the title to 3
            // pixels above the pane border.
            for (int y = PaneRects[0].top + TitleHeight; y < PaneRects[0].bottom - 3; y += 2)
                BackBitmap.SetPixel(x, y, SystemColorTable[13] & 0xFFFFFF);
        }
        break;
    }
}
