// The trend view's frame: the chart and pane rectangles, the back buffer and its blit, the trend
// layout with the axis-label widths, the title line's quote text and the loading bar, and the
// one relayout through which every change reaches the picture.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charts/view/techpaintutil.h"
#include "marketdata/marketclock.h"
#include "public/refermgr.h"
#include "trend/view/trendform.h"
#include "views/cmdbox.h"
#include "views/quotefields.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

namespace {

// Keys count from 1, so key 1 reads table entry 0. A key outside the range is clamped to the first
// or last entry instead of reading past the table, and the mask keeps just the low 24 bits, the
// part that holds the colour.
uint32_t TrendFrameColour(int key) { return SystemColorTable[std::clamp(key - 1, 0, kUserColorCount - 1)] & 0xFFFFFF; }

// A memory context with the back buffer selected, for one pass.
class TrendFrameBackDC {
public:
    // A null bitmap or a failed context leaves dc() null, so each user has to test dc() before
    // drawing. GDI lets a bitmap be selected into one context at a time, so two of these objects
    // on the same back buffer must not overlap in lifetime.
    explicit TrendFrameBackDC(win::HBITMAP bitmap) {
        if (!bitmap) return;
        dc_ = win::CreateCompatibleDC(nullptr);
        if (dc_) old_ = win::SelectObject(dc_, bitmap);
    }
    ~TrendFrameBackDC() {
        if (!dc_) return;
        // The bitmap has to leave the context before the context goes, since RecreateBackBitmap
        // can delete it, and the next pass select it, only when no context holds it.
        win::SelectObject(dc_, old_);
        win::DeleteDC(dc_);
    }
    // Copying is barred because two owners would each restore and delete the same context.
    TrendFrameBackDC(const TrendFrameBackDC&) = delete;
    TrendFrameBackDC& operator=(const TrendFrameBackDC&) = delete;
    win::HDC dc() const { return dc_; }

private:
    win::HDC dc_ = nullptr;
    win::HGDIOBJ old_ = nullptr;
};

}  // namespace

// ---- rows --------------------------------------------------------------------------------------------

int32_t PriceToRowY(int count, const GridRow* rows, double v) {
    if (count < 2 || !rows) return 0;
    for (int i = 0; i + 1 < count; ++i) {
        const double hi = rows[i].value, lo = rows[i + 1].value;
        // Written as a negated range test so that a NaN matches no pair and drops to the final
        // return, which puts it near the bottom row.
        if (!(lo <= v && v <= hi)) continue;
        const int32_t h = rows[i + 1].y1 - rows[i].y1;
        int32_t offset = 0;
        // Equal row values would divide by zero, so such a pair keeps offset 0, as does a v of
        // zero; both land on the lower row's line.
        if (v != 0 && hi != lo) offset = static_cast<int32_t>(h * (v - lo) / (hi - lo));
        // Results are kept off the outermost lines: a v equal to the top row is drawn one pixel
        // below it, and one equal to the bottom row two pixels above it. The final return places
        // values beyond the rows at the same two heights.
        if (i == 0 && offset == h) offset = h - 1;
        if (i == count - 2 && offset == 0) offset = 2;
        return rows[i + 1].y1 - offset;
    }
    return v > rows[0].value ? rows[0].y1 + 1 : rows[count - 1].y1 - 2;
}

// ---- rectangles and the back buffer ------------------------------------------------------------------

void TRendForm::PlaceChartRects() {
    win::RECT c{0, 0, 0, 0};
    if (HandleAllocated()) win::GetClientRect(Handle(), &c);
    const bool side = Panel1 && Panel1->Visible();
    const int sideWidth = side ? Panel1->Width() : 0;
    // A left-aligned panel shifts the chart and a right-aligned one shortens it, the width being
    // the same either way. With a client width of 1000 and a panel of 200, the chart runs from 200
    // to 1000 or from 0 to 800.
    m_chartRect.left = side && Panel1->Align() == vcl::alLeft ? sideWidth : 0;
    m_chartRect.top = 0;
    m_chartRect.right = c.right - sideWidth + m_chartRect.left;
    m_chartRect.bottom = c.bottom;
    const int count = viewAttr.paneCount == 2 ? 2 : 1;
    int y = kTrendTitleHeight;
    const int span = m_chartRect.bottom - kTrendTitleHeight - kTrendAxisHeight;
    // Both panes are reset first, so with a single pane the second one keeps a height of zero
    // instead of a stale rectangle.
    for (int i = 0; i < 2; ++i) m_paneRects[i] = win::RECT{m_chartRect.left, 0, m_chartRect.right, 0};
    for (int i = 0; i < count; ++i) {
        m_paneRects[i].top = y;
        // Only a pane that has another below it is sized by its share, truncated to whole pixels.
        // The last pane ends exactly at the axis strip and so absorbs the rounding.
        if (i < count - 1) y += static_cast<int>(span * m_paneShares[i]);
        else y = m_chartRect.bottom - kTrendAxisHeight;
        m_paneRects[i].bottom = y;
    }
}

// The old bitmap is dropped first, so after any failure m_backBitmap is null, the state that
// FormPaint, LayoutTrend and Relayout test before they draw. Call it after PlaceChartRects, whose
// rectangle gives the size.
void TRendForm::RecreateBackBitmap() {
    if (m_backBitmap) win::DeleteObject(m_backBitmap);
    m_backBitmap = nullptr;
    if (!HandleAllocated()) return;
    // The size comes from the right and bottom edges, not from the chart's width, so a point has
    // the same coordinates in the bitmap as in the window even when a left panel shifts the chart.
    // The floor of 1 covers a window shrunk to nothing.
    const int w = std::max<int>(1, m_chartRect.right), h = std::max<int>(1, m_chartRect.bottom);
    // The bitmap is made from the window's own context because one made to match a fresh memory
    // context would be monochrome.
    if (win::HDC dc = win::GetDC(Handle())) {
        m_backBitmap = win::CreateCompatibleBitmap(dc, w, h);
        win::ReleaseDC(Handle(), dc);
    }
    WatchPage->SetLeft(m_chartRect.left + 1);
}

void TRendForm::FormResize(vcl::TObject* Sender) {
    TDrawView::FormResize(Sender);
    if ((Flags() & trendmode::kPages) && CmdBox && CmdBox->GetHandle()) win::ShowWindow(CmdBox->GetHandle(), win::SW_HIDE);
    win::RECT c{0, 0, 0, 0};
    if (HandleAllocated()) win::GetClientRect(Handle(), &c);
    const int sideWidth = Panel1 && Panel1->Visible() ? Panel1->Width() : 0;
    const int width = c.right - sideWidth, height = c.bottom;
    // The buffer is rebuilt only when it is missing or the chart's size has changed. A panel that
    // merely changes sides leaves the size equal, which is why ResetViewAttr zeroes m_chartRect
    // before calling here.
    if (!m_backBitmap || width != m_chartRect.right - m_chartRect.left || height != m_chartRect.bottom) {
        PlaceChartRects();
        RecreateBackBitmap();
    }
    // The start position is dropped before the relayout only while the tick view follows its end;
    // otherwise the place the user scrolled to survives the resize.
    if (m_tick->m_followEnd) m_tick->m_first = -1;
    Relayout(false);
}

// Painting only copies the finished picture and never lays anything out, so a change to the data
// or settings shows up only after Relayout has redrawn the back buffer.
void TRendForm::FormPaint(vcl::TObject*) {
    if (!m_backBitmap || !HandleAllocated()) return;
    win::HDC dc = Canvas()->Handle();
    TrendFrameBackDC back(m_backBitmap);
    if (!back.dc() || !dc) return;
    win::BitBlt(dc, m_chartRect.left, m_chartRect.top, m_chartRect.right - m_chartRect.left,
                m_chartRect.bottom - m_chartRect.top, back.dc(), m_chartRect.left, m_chartRect.top, win::SRCCOPY);
}

void TRendForm::N5Click(vcl::TObject* Sender) {
    // The width is taken before the inherited handler runs, since that handler may show or hide
    // the side panel. If the chart is as wide afterwards as before, nothing needs to be rebuilt.
    const int before = m_chartRect.right - m_chartRect.left;
    TDrawView::N5Click(Sender);
    win::RECT c{0, 0, 0, 0};
    if (HandleAllocated()) win::GetClientRect(Handle(), &c);
    const int sideWidth = Panel1 && Panel1->Visible() ? Panel1->Width() : 0;
    if (c.right - sideWidth == before) return;
    // PlaceChartRects computes the pane heights afresh from the shares, so the current tops and
    // bottoms are saved and put back: only the horizontal extent may change here.
    const win::RECT panes[2] = {m_paneRects[0], m_paneRects[1]};
    PlaceChartRects();
    for (int i = 0; i < 2; ++i) {
        m_paneRects[i].top = panes[i].top;
        m_paneRects[i].bottom = panes[i].bottom;
    }
    RecreateBackBitmap();
    Relayout(false);
}

// In tick mode wholeHeight has no effect. In trend mode, without it, the rectangle is cut at the
// bottom of the first day's price area, which leaves out what lies below the prices; with no days
// loaded the full plot is returned.
void TRendForm::GetMainPlotRect(win::RECT& rect, bool wholeHeight) {
    if (Flags() & trendmode::kTick) {
        const IntRect r = m_tick->GetPlotRect();
        rect = win::RECT{r.left, r.top, r.right, r.bottom};
    } else {
        const IntRect r = m_trend->GetPlotRect();
        rect = win::RECT{r.left, r.top, r.right, r.bottom};
        if (!wholeHeight && !m_trend->m_days.empty()) rect.bottom = m_trend->m_days.front()->m_priceRect.bottom;
    }
}

void TRendForm::GetPriceLabelRect(win::RECT& rect) {
    rect = win::RECT{m_chartRect.left, m_chartRect.top + 2 * kTrendTitleHeight, m_chartRect.left, m_chartRect.bottom};
    // The column is as wide as the active view's left inset, a value set by the last layout, so
    // the result is current only after Relayout has run.
    if (Flags() & trendmode::kTick) rect.right = m_chartRect.left + m_tick->m_leftInset;
    else rect.right = m_chartRect.left + m_trend->m_leftInset;
}

// ---- layout -------------------------------------------------------------------------------------------

bool TRendForm::LayoutTrend() {
    if (!m_backBitmap) return false;
    TrendFrameBackDC back(m_backBitmap);
    win::HDC dc = back.dc();
    if (!dc) return false;
    int priceWidth, percentWidth, percentHeight, timeWidth;
    {
        techpaint::Font f(dc, 6);
        // Fixed sample strings are measured instead of the real labels, so the margins stay put
        // while prices change.
        priceWidth = techpaint::TextWidth(dc, "88888.88");
        const win::SIZE pct = techpaint::TextSize(dc, "-100.00%");
        percentWidth = pct.cx;
        percentHeight = pct.cy;
    }
    {
        techpaint::Font f(dc, 7);
        timeWidth = techpaint::TextWidth(dc, "88:88");
    }
    const int chartWidth = m_chartRect.right - m_chartRect.left;
    // On a narrow chart the percent column gives way so that a plot remains: with a width of 120,
    // labels of 55 and 58 make 113, which reaches 110, and the column shrinks to 2 pixels. The
    // test uses the measured price width, before the widening for WatchPage below.
    if (priceWidth + percentWidth >= chartWidth - 10) percentWidth = 2;
    if (WatchPage->Width() >= priceWidth) priceWidth = WatchPage->Width() + 1;
    m_percentLabelWidth = percentWidth;
    m_percentLabelHeight = percentHeight;
    m_trend->SetChartRect(IntRect{m_chartRect.left, m_chartRect.top, m_chartRect.right, m_chartRect.bottom});
    if (!m_trend->Layout(&viewAttr, priceWidth, percentWidth, kTrendTitleHeight, timeWidth, kTrendAxisHeight))
        return false;
    PriceAxisTop = m_trend->GetTopPrice();
    PriceAxisBottom = m_trend->GetBottomPrice();
    return true;
}

void TRendForm::LoadTodayIntoDays() {
    // Cleared first so that an overlay no longer in the list leaves nothing behind in the days.
    m_trend->ClearOverlays();
    if (TrendAgent != -1) {
        void* records = nullptr;
        int n = 0;
        CDataAgent::GetData(TrendAgent, records, n);
        // The count is passed on only with a real record pointer, so an agent without data counts
        // as zero records.
        m_trend->SetTodayData(static_cast<const TREND_REC*>(records), records ? n : 0, &viewAttr);
    }
    int slot = 0;
    for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
        // An overlay without an agent is skipped but still uses up its slot, so slot numbers
        // follow list positions here just as in the history loaders.
        if (o->trendAgent == -1) continue;
        void* records = nullptr;
        int n = 0;
        CDataAgent::GetData(o->trendAgent, records, n);
        m_trend->SetOverlayData(static_cast<const TREND_REC*>(records), records ? n : 0, o->contract, slot);
    }
}

// Picks one of the views by the mode flags, lays it out into the back buffer and copies that to
// the window. True also covers the cases where nothing was painted, such as a missing buffer; only
// a failed trend layout gives false.
bool TRendForm::Relayout(bool rebuild) {
    ++m_relayoutCount;
    const bool stockLike = IsStockLike();
    const int32_t flags = Flags();
    if ((flags & trendmode::kDetailPage) && !stockLike) {
        ShowPage(trendmode::kDetailPage);
        return true;
    }
    if ((flags & trendmode::kPriceVolumePage) && !stockLike) {
        ShowPage(trendmode::kPriceVolumePage);
        return true;
    }
    bool painted = false;
    if (flags == 0 && m_backBitmap) {
        if (m_splitMoved) return true;
        LoadTodayIntoDays();
        // LoadTodayIntoDays has just refreshed the last day, so its overlay set is the current one
        // and is copied to every earlier day before their overlay minutes are read again.
        std::vector<_TickData*>& days = m_trend->m_days;
        if (days.size() >= 2) {
            const _TickData* current = days.back();
            for (int i = static_cast<int>(days.size()) - 2; i >= 0; --i) {
                _TickData* day = days[static_cast<size_t>(i)];
                day->m_hasOverlays = current->m_hasOverlays;
                day->m_overlayCount = current->m_overlayCount;
                std::copy(std::begin(current->m_overlayContracts), std::end(current->m_overlayContracts),
                          std::begin(day->m_overlayContracts));
                day->m_contract = viewAttr.contract.ToStk();
                // Each count is set to -1 where a buffer exists and to 0 where none does, so no
                // count from an earlier overlay in that slot outlives the change; the loader below
                // then stores the real one.
                for (int s = 0; s < kTrendMaxOverlays; ++s)
                    day->SetOverlayMinuteCount(s, day->GetOverlayMinutes(s) ? -1 : 0);
                if (day->GetMinutes()) {
                    int slot = 0;
                    for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot)
                        LoadHistoryOverlay(day, o->code, o->contract, slot);
                }
            }
        }
        Panel2->SetVisible(false);
        Panel3->SetVisible(false);
        // LayoutTrend's memory context is gone by the time it returns, which leaves the back
        // buffer free for the painter to select.
        if (!LayoutTrend()) return false;
        PaintTrend();
        painted = true;
    } else if (!stockLike && flags != 0 && m_backBitmap) {
        if (m_splitMoved) return true;
        Panel2->SetVisible(false);
        Panel3->SetVisible(false);
        int left = 0, right = 0;
        {
            // Measured in a context of its own: the painter selects the back buffer itself.
            TrendFrameBackDC back(m_backBitmap);
            if (back.dc()) {
                techpaint::Font f(back.dc(), 6);
                left = techpaint::TextWidth(back.dc(), "88888.88");
                right = techpaint::TextWidth(back.dc(), "-100.00%");
            }
        }
        if (left + right >= (m_chartRect.right - m_chartRect.left) - 10) right = 2;
        if (left <= WatchPage->Width()) left = WatchPage->Width() + 1;
        // Ticks are read again only on a rebuild or when HasAltUnit is set; otherwise the loaded
        // ones are laid out anew. Without an agent the load gets a null pointer and a count of
        // zero.
        if (rebuild || HasAltUnit) {
            void* records = nullptr;
            int n = 0;
            if (TicksAgent != -1) CDataAgent::GetData(TicksAgent, records, n);
            m_tick->LoadTicks(static_cast<const TICK_REC*>(records), records ? n : 0, &viewAttr);
        }
        m_tick->SetRectAndInsets(IntRect{m_chartRect.left, m_chartRect.top, m_chartRect.right, m_chartRect.bottom},
                                 left, right, kTrendTitleHeight, kTrendAxisHeight);
        m_tick->Layout(&viewAttr);
        PaintTick();
        painted = true;
    }
    // The copy to the window and the input binding below are only for a picture that was really
    // drawn in this call.
    if (!painted) return true;
    if (HandleAllocated()) {
        // The picture goes straight to the window instead of waiting for a paint message, so it is
        // visible when this returns.
        if (win::HDC dc = win::GetDC(Handle())) {
            TrendFrameBackDC back(m_backBitmap);
            if (back.dc())
                win::BitBlt(dc, m_chartRect.left, m_chartRect.top, m_chartRect.right - m_chartRect.left,
                            m_chartRect.bottom - m_chartRect.top, back.dc(), m_chartRect.left, m_chartRect.top,
                            win::SRCCOPY);
            win::ReleaseDC(Handle(), dc);
        }
        if (!inputBound_ && Bound()) {
            // Input exists only once a chart has been laid out and painted.
            inputBound_ = true;
            OnKeyDown = vcl::Method(this, &TRendForm::FormKeyDown);
            OnKeyUp = vcl::Method(this, &TRendForm::FormKeyUp);
            OnMouseDown = vcl::Method(this, &TRendForm::FormMouseDown);
            OnMouseMove = vcl::Method(this, &TRendForm::FormMouseMove);
            OnMouseUp = vcl::Method(this, &TRendForm::FormMouseUp);
            OnDblClick = vcl::Method(this, &TRendForm::FormDblClick);
        }
        // The layout may have moved under a resting mouse, so the move handler is run once with
        // the cursor's present position and no buttons or keys.
        win::POINT p{0, 0};
        win::GetCursorPos(&p);
        win::ScreenToClient(Handle(), &p);
        if (inputBound_) FormMouseMove(this, vcl::TShiftState{}, p.x, p.y);
    }
    return true;
}

// ---- title line ---------------------------------------------------------------------------------------

void TRendForm::DrawTitleQuote(int x, win::HDC given) {
    // The quote shares the title strip with the loading bar, so it waits until loading has reached
    // 100, and it is left out while the side panel is shown.
    if (m_loadPercent != 100 || (Panel1 && Panel1->Visible()) || !HandleAllocated()) return;
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    const REALDATA* real = GetRealRecord(stk);
    if (!ids || !real) return;
    // A context passed in stays the caller's; only one fetched here is released at the end.
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    win::RECT c{0, 0, 0, 0};
    win::GetClientRect(Handle(), &c);
    const int sideWidth = Panel1 && Panel1->Visible() ? Panel1->Width() : 0;
    techpaint::Fill(dc, win::RECT{x, 0, c.right - sideWidth - 1, kTrendTitleHeight}, TrendFrameColour(1));
    {
        techpaint::Font font(dc, 16);
        const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
        // The decimals go into a format string built at run time, so they are bounded first; a
        // price scale of zero is taken as 1 to keep the divisions valid.
        const int d = std::clamp<int>(ids->decimals, 0, 10);
        const double scale = ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0;
        const int32_t ref = GetRefPrice(ids);
        int cx = x;
        // Each piece is drawn at cx and then moves cx on by its own width, so the order of the
        // calls is the order on screen.
        auto put = [&](const std::string& s, uint32_t colour) {
            win::SetTextColor(dc, colour);
            techpaint::Text(dc, cx, 3, s);
            cx += techpaint::TextWidth(dc, s);
        };
        PACKED_TICKTIME t = PACKED_TICKTIME::FromValue(real->tickTime);
        // Hours may run past midnight as 24 and up, so 25:10 becomes 01:10 before the conversion
        // to the reference clock.
        if (t.hour > 23) t.hour = t.hour - 24;
        t = g_ReferMgr.MarketToReferTickTime(stk.marketIndex, t);
        char buf[96];
        std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d] 最新:", static_cast<int>(t.hour), static_cast<int>(t.minute),
                      static_cast<int>(t.second));
        put(buf, TrendFrameColour(30));
        char fmt[32];
        if (real->lastPrice == 0) {
            std::snprintf(buf, sizeof buf, "---");
        } else if (ref != 0) {
            // The doubled percent signs survive this first pass: with d = 2 the format becomes
            // "%.2f %+.2f%%". A last price of 10500, a reference of 10000 and a scale of 100 then
            // print as "105.00 +5.00%".
            std::snprintf(fmt, sizeof fmt, "%%.%df %%+.2f%%%%", d);
            std::snprintf(buf, sizeof buf, fmt, real->lastPrice / scale,
                          (static_cast<double>(real->lastPrice) - ref) * 100.0 / ref);
        } else {
            std::snprintf(fmt, sizeof fmt, "%%.%df", d);
            std::snprintf(buf, sizeof buf, fmt, real->lastPrice / scale);
        }
        put(buf, PriceColor(real->lastPrice, ref));
        std::snprintf(fmt, sizeof fmt, "%%.%df", d);
        const struct {
            const char* caption;
            int32_t value;
        } items[3] = {{"今开:", real->openPrice}, {"最高:", real->highPrice}, {"最低:", real->lowPrice}};
        for (const auto& item : items) {
            cx += 8;
            put(item.caption, TrendFrameColour(30));
            if (item.value) std::snprintf(buf, sizeof buf, fmt, item.value / scale);
            else std::snprintf(buf, sizeof buf, "---");
            put(buf, PriceColor(item.value, ref));
        }
        cx += 8;
        const TMarketData* m = FindMarket(stk.marketIndex);
        const CATEGORYINFO* cat = m ? m->GetCategoryInfo(ids) : nullptr;
        // Type codes 100 to 199 other than 130 get the settlement caption. Only the wording is
        // chosen here, the number being the reference price in both cases.
        const bool settle = cat && cat->typeCode >= 100 && cat->typeCode <= 199 && cat->typeCode != 130;
        put(settle ? "昨结:" : "昨收:", TrendFrameColour(30));
        if (ref) std::snprintf(buf, sizeof buf, fmt, ref / scale);
        else std::snprintf(buf, sizeof buf, "---");
        put(buf, TrendFrameColour(20));
        win::SetBkMode(dc, oldMode);
        if (HasOverlays()) DrawOverlayTitles(dc, cx + 6, 3);
        // Taken from cx after the main contract's own text, so the width of the overlay titles is
        // not included.
        m_titleTextRight = cx - m_chartRect.left - 143;
    }
    // The buttons come last so that the background fill above cannot cover them.
    DrawOverlayButton(dc);
    DrawOptionButton(dc);
    if (!given) win::ReleaseDC(Handle(), dc);
}

void TRendForm::SetLoadProgress(unsigned percent) {
    if (percent == m_loadPercent) return;
    // Stored before the calls below because DrawLoadProgress reads the member. At 100 no bar is
    // drawn, and this method does not wipe the old one either; that is left to the next painting
    // of the title strip.
    m_loadPercent = percent;
    if (percent != 100) DrawLoadProgress(nullptr);
    if (Panel2->Visible()) SetDetailPageTitle(percent);
    if (Panel3->Visible()) SetGridPageTitle(percent);
}

void TRendForm::DrawLoadProgress(win::HDC given) {
    if (m_loadPercent == 100 || m_chartRect.right - m_chartRect.left < 4 || !HandleAllocated()) return;
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    const int w = m_chartRect.right - m_chartRect.left;
    // The bar's length is capped at the full width while the text shows the number as given. A
    // chart 800 wide at 25 percent gets a bar of 200 pixels.
    const unsigned p = std::min(m_loadPercent, 100u);
    techpaint::Fill(dc,
                    win::RECT{m_chartRect.left, m_chartRect.top, m_chartRect.left + static_cast<int>(w * p / 100),
                              m_chartRect.top + kTrendTitleHeight},
                    TrendFrameColour(33));
    {
        techpaint::Font font(dc, 16);
        const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
        win::SetTextColor(dc, TrendFrameColour(1));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%u%%", m_loadPercent);
        techpaint::Text(dc, m_chartRect.left + 2, m_chartRect.top + 3, buf);
        win::SetBkMode(dc, oldMode);
    }
    if (!given) win::ReleaseDC(Handle(), dc);
}
