// The trend view's cursor: the cross-hair and the two cursor tags (the price at the right edge
// of the plot, the time on the axis) drawn over the finished chart, the split-line ghost, the
// info labels of WatchPage, and the tracking of the mouse over the trend and the tick chart
// (with the tick chart's split and pan). Lines are XOR-drawn into the back buffer; only narrow
// strips and the tags are copied to the window, so a move never repaints the chart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/view/techpaintutil.h"
#include "marketdata/marketclock.h"
#include "public/calchelpers.h"
#include "public/refermgr.h"
#include "trend/view/trendform.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

namespace {

// Keys count from 1, so key 1 reads entry 0. A key outside the table is clamped to the first or
// last entry instead of reading past the end, and the mask keeps only the 24 colour bits.
uint32_t TrendCursorColour(int key) { return SystemColorTable[std::clamp(key - 1, 0, kUserColorCount - 1)] & 0xFFFFFF; }

// A memory DC over one bitmap for the life of the object.
class TrendCursorMemDC {
public:
    // A null bitmap, or a failed CreateCompatibleDC, leaves dc() null, so users of this class test
    // dc() before they draw.
    explicit TrendCursorMemDC(win::HBITMAP bitmap) {
        if (!bitmap) return;
        dc_ = win::CreateCompatibleDC(nullptr);
        // GDI lets a bitmap be selected into only one DC at a time, so no second object may wrap
        // the same bitmap while this one lives.
        if (dc_) old_ = win::SelectObject(dc_, bitmap);
    }
    ~TrendCursorMemDC() {
        if (!dc_) return;
        // The DC's first bitmap goes back before the DC is deleted, which leaves the wrapped
        // bitmap free again. The bitmap is not owned here; FormClose and the form's destructor
        // delete it.
        win::SelectObject(dc_, old_);
        win::DeleteDC(dc_);
    }
    TrendCursorMemDC(const TrendCursorMemDC&) = delete;
    TrendCursorMemDC& operator=(const TrendCursorMemDC&) = delete;
    win::HDC dc() const { return dc_; }

private:
    win::HDC dc_ = nullptr;
    win::HGDIOBJ old_ = nullptr;
};

// The view window's DC for the life of the object.
class TrendCursorWindowDC {
public:
    explicit TrendCursorWindowDC(win::HWND wnd) : wnd_(wnd), dc_(wnd ? win::GetDC(wnd) : nullptr) {}
    ~TrendCursorWindowDC() {
        if (dc_) win::ReleaseDC(wnd_, dc_);
    }
    TrendCursorWindowDC(const TrendCursorWindowDC&) = delete;
    TrendCursorWindowDC& operator=(const TrendCursorWindowDC&) = delete;
    win::HDC dc() const { return dc_; }

private:
    // Kept because ReleaseDC needs the window that the DC came from.
    win::HWND wnd_;
    win::HDC dc_;
};

// The XOR pen of the cross and the ghost (1 pixel of COLOR16) selected for one drawing.
class TrendCursorXorPen {
public:
    // In XOR mode a second pass over the same pixels brings the old ones back, so drawing and
    // erasing are the same call. This holds only if both passes use the same end points and the
    // same colour 16.
    explicit TrendCursorXorPen(win::HDC dc) : dc_(dc) {
        pen_ = win::CreatePen(win::PS_SOLID, 1, TrendCursorColour(16));
        old_ = win::SelectObject(dc_, pen_);
        rop_ = win::SetROP2(dc_, win::R2_XORPEN);
    }
    ~TrendCursorXorPen() {
        // The mode and the old pen are restored first, since GDI does not delete a pen that is
        // still selected into a DC.
        win::SetROP2(dc_, rop_);
        win::SelectObject(dc_, old_);
        win::DeleteObject(pen_);
    }
    TrendCursorXorPen(const TrendCursorXorPen&) = delete;
    TrendCursorXorPen& operator=(const TrendCursorXorPen&) = delete;
    void Line(int x1, int y1, int x2, int y2) { techpaint::Line(dc_, x1, y1, x2, y2); }

private:
    win::HDC dc_;
    win::HPEN pen_;
    win::HGDIOBJ old_;
    int rop_ = 0;
};

void TrendCursorCopy(win::HDC to, win::HDC from, int x, int y, int w, int h) {
    // One pair of coordinates serves both DCs because the back buffer matches the window pixel for
    // pixel. An empty or negative size copies nothing.
    if (w > 0 && h > 0) win::BitBlt(to, x, y, w, h, from, x, y, win::SRCCOPY);
}

// Draws one tag into its bitmap at (2, 2) on its box (the price tag one pixel taller); the
// box's size, 0 x 0 for an empty text.
win::SIZE TrendRenderTag(win::HDC dc, const char* text, bool price) {
    // The 0 x 0 result tells MoveCursorMarks to draw no tag, so an empty string is the way to
    // leave a tag out.
    if (!dc || !text || !*text) return win::SIZE{0, 0};
    techpaint::Font font(dc, 10);
    const win::SIZE t = techpaint::TextSize(dc, text);
    // The padding is 2 pixels on the left, right and top. Text of 50 x 13 gives a price box of 54
    // x 17 and a time box of 54 x 16.
    const win::SIZE box{t.cx + 4, t.cy + (price ? 4 : 3)};
    const bool dark = techpaint::IsDark(TrendCursorColour(1));
    // The two colours swap roles with the background: white on blue over a dark chart, blue on
    // white over a light one.
    const uint32_t fill = dark ? 0xFF6100u : 0xFFFFFFu, ink = dark ? 0xFFFFFFu : 0xFF6100u;
    // The whole box is filled with the ink colour and then its inside with the fill colour, which
    // leaves a border one pixel wide.
    techpaint::Fill(dc, win::RECT{0, 0, box.cx, box.cy}, ink);
    techpaint::Fill(dc, win::RECT{1, 1, box.cx - 1, box.cy - 1}, fill);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, ink);
    techpaint::Text(dc, 2, 2, text);
    return box;
}

// "%%6.%df"-style formats with a decimal count.
std::string TrendCursorFormat(const char* pattern, double value, int decimals) {
    char fmt[32], buf[64];
    // The format is built in two steps. The pattern "%%6.%df" with 2 decimals becomes "%6.2f"
    // here, and the next call turns 12.5 into " 12.50". The clamp keeps a bad decimal count from
    // making a huge precision.
    std::snprintf(fmt, sizeof fmt, pattern, std::clamp(decimals, 0, 10));
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// The date-time of a trend point in the reference zone: the point's hour and minute on the
// session start date of its day, moved past midnight by the market's rules.
CDateTime TrendPointReferTime(const STKPTR& stk, const _TickData* day, const PlotPoint& p) {
    CDateTime t = SessionStartDateOf(stk.marketIndex, day->m_date);
    // With m_axisShift -1 the hour is counted one day back: 26 becomes 2 and 21 becomes -3. The
    // result may lie outside 0 to 23 at this point and goes to FromSessionTime in that form.
    t.hour = day->m_axisShift == -1 ? p.hour - 24 : p.hour;
    t.minute = p.minute;
    t.second = 0;
    const TMarketData* m = FindMarket(stk.marketIndex);
    // An unknown market passes a cutoff of 0.
    t = CDateTime::FromSessionTime(t, m ? m->GetFridayNightCutoff() : 0);
    return g_ReferMgr.MarketToReferDateTime(stk.marketIndex, t);
}

// The date-time of a tick in the reference zone: the market's trading day with the tick's
// hour, minute and second.
CDateTime TrendTickReferTime(const STKPTR& stk, const TICK_REC& tick) {
    const PACKED_TICKTIME pt = PACKED_TICKTIME::FromValue(tick.time);
    CDateTime t;
    // For an unknown market the date stays as CDateTime's constructor left it; only the time below
    // is filled in.
    if (const TMarketData* m = FindMarket(stk.marketIndex)) t = m->TradingDayOf(m->tradingDate);
    // Tick hours may run on past midnight, so 25 is folded to 1. The date is not moved by this
    // step.
    t.hour = static_cast<int>(pt.hour) % 24;
    t.minute = static_cast<int>(pt.minute);
    t.second = static_cast<int>(pt.second);
    return g_ReferMgr.MarketToReferDateTime(stk.marketIndex, t);
}

// The label rows of WatchPage: number, caption (empty for a value), top.
struct TrendWatchRow {
    int number;
    // Only the headings have a fixed caption; the empty ones are filled by UpdateWatchPanel.
    const char* caption;
    int top;
};
constexpr TrendWatchRow kTrendWatchRows[] = {
    {1, "时间", 3},   {6, "", 16},      {13, "", 29},    {2, "价格", 45},  {7, "", 58},
    {3, "涨跌", 74},  {8, "", 87},      {16, "幅度", 103}, {17, "", 116},  {4, "成交量", 132},
    {9, "", 145},     {5, "均价", 161}, {10, "", 174},   {11, "持仓", 190}, {12, "", 203},
};

}  // namespace

// ---- the info labels ----------------------------------------------------------------------------------

void TRendForm::CreateWatchLabels() {
    // Labels are reached by their number from the table, not by their order in it, so WatchLabels
    // must have room for index 17 and some entries are left unused.
    for (const TrendWatchRow& r : kTrendWatchRows) {
        // The form owns the label and frees it, while WatchPage as its parent shows it and hides
        // it along with the panel.
        auto* l = new vcl::TLabel(this);
        l->SetParent(WatchPage);
        l->SetTransparent(true);
        l->SetLeft(2);
        l->SetTop(r.top);
        l->SetCaption(r.caption);
        WatchLabels[r.number] = l;
    }
}

// Fills the panel from the minute point when trend is set, and otherwise from the tick. The other
// pointer is not read, and a null for the chosen one blanks the values. The x position serves only
// to look up the average line.
void TRendForm::UpdateWatchPanel(int x, const PlotPoint* point, const TICK_REC* tick, int seconds, bool trend,
                                 bool history) {
    // Label 12 is the last one CreateWatchLabels makes, so once it exists all the others do too.
    if (!WatchLabels[12]) return;
    auto label = [this](int n) { return WatchLabels[n]; };
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    const TMarketData* market = FindMarket(stk.marketIndex);
    // An unknown market is treated as type 1, which shows open interest.
    const int type = market ? market->marketInfo.marketType : 1;
    label(5)->SetCaption("均价");
    label(11)->SetCaption(type == 0 || type == 6 ? "金额" : "持仓");
    // A history day has no change rows: the lower rows move up.
    const bool changeRows = !history;
    for (int n : {3, 8, 16, 17}) label(n)->SetVisible(changeRows);
    const int tops[6][2] = {{4, 132}, {9, 145}, {5, 161}, {10, 174}, {11, 190}, {12, 203}};
    // The four change rows fill the 58 pixels from 74 to 132. Without them the volume heading
    // moves from 132 to 74 and the rows below follow by the same amount.
    for (const auto& t : tops) label(t[0])->SetTop(history ? t[1] - 58 : t[1]);
    // Measured after the tops are set, because label 12 is the lowest and decides the panel's
    // height.
    WatchPage->SetHeight(label(12)->Top() + label(12)->Height() + 2);
    // These are the colours for blank values. When there is data, labels 7, 8, 17 and 10 get a
    // rise or fall colour further down.
    for (int n : {6, 13, 7, 8, 17, 10}) label(n)->Font()->SetColor(vcl::TColor(TrendCursorColour(31)));
    for (int n : {9, 12}) label(n)->Font()->SetColor(vcl::TColor(TrendCursorColour(33)));

    const bool hasPoint = trend ? point != nullptr : tick != nullptr;
    if (!hasPoint || !ids) {
        // The date label already shows dashes, so the time label beneath it is simply emptied.
        for (int n : {6, 7, 8, 17, 9, 10, 12}) label(n)->SetCaption("------");
        label(13)->SetCaption("");
        return;
    }
    // The alternate unit needs the user's switch, a contract that has one and a factor that is not
    // zero; a zero factor would turn prices into 0.
    const bool foreign = ShowAltUnit && HasAltUnit && UnitFactor != 0;
    const double k = trend && foreign ? UnitFactor : 1.0;
    const int decimals = foreign ? UnitDecimals : static_cast<int>(ids->decimals);
    // Prices are stored as scaled numbers: 12345 with a scale of 100 is 123.45. A scale of 0 is
    // read as 1 so that the divisions below stay defined.
    const double scale = ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0;
    const double unit = VolumeDivisor(ids);
    // Colour 21 is for a rise, 19 for a fall and 20 for no change.
    auto colourOf = [](double v) { return vcl::TColor(TrendCursorColour(v > 0 ? 21 : v < 0 ? 19 : 20)); };
    char buf[64];
    const int32_t reference = calc::ValueOrZero(GetRefPriceOf(stk));
    double price = 0, volume = 0, average = 0;
    if (trend) {
        // The day index is clamped, so -1 reads the first day. This needs at least one day in the
        // list: TrackTrendCursor returns early on an empty list, and the mouse-leave call passes
        // no point and never gets here.
        const CDateTime when = TrendPointReferTime(stk, m_trend->m_days[static_cast<size_t>(
                                                             std::clamp<int>(m_trend->m_cursorDay, 0,
                                                                             static_cast<int>(m_trend->m_days.size()) - 1))],
                                                   *point);
        std::snprintf(buf, sizeof buf, "%d%02d%02d", when.year, when.month, when.day);
        label(6)->SetCaption(buf);
        std::snprintf(buf, sizeof buf, "%02d:%02d", when.hour, when.minute);
        label(13)->SetCaption(buf);
        price = calc::ValueOrZero(point->rawPrice);
        volume = point->volume;
        average = m_trend->GetAvgAtX(x);
    } else {
        const CDateTime when = TrendTickReferTime(stk, *tick);
        std::snprintf(buf, sizeof buf, "%02d-%02d", when.month, when.day);
        label(6)->SetCaption(buf);
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", when.hour, when.minute, std::clamp(seconds, 0, 59));
        label(13)->SetCaption(buf);
        price = tick->price;
        volume = tick->volume;
        average = m_tick->GetAvgAtX(x);
    }
    label(7)->SetCaption(TrendCursorFormat("%%-8.%df", price * k / scale, decimals).c_str());
    // A past day's price keeps the unchanged colour, because the reference price is looked up for
    // the contract alone and not for the day shown.
    label(7)->Font()->SetColor(trend && history ? colourOf(0) : colourOf(price - reference));
    double change = (price - reference) * k;
    // For minutes the change is cut to a whole stored unit towards zero, so 12.7 becomes 12 and
    // -12.7 becomes -12. This matters only when the alternate factor has made a fraction.
    if (trend) change = std::trunc(change);
    label(8)->SetCaption(TrendCursorFormat("%%-8.%df", change / scale, decimals).c_str());
    label(8)->Font()->SetColor(colourOf(change));
    // The base carries the same factor as the change, so the factor drops out of the percentage.
    // With a reference of 10000 and a price of 10250 the label reads +2.50%; a zero base shows
    // dashes instead of dividing.
    const double base = reference * k;
    if (base != 0) {
        std::snprintf(buf, sizeof buf, "%+.2f%%", change * 100 / base);
        label(17)->SetCaption(buf);
    } else {
        label(17)->SetCaption("------");
    }
    label(17)->Font()->SetColor(colourOf(change));
    std::snprintf(buf, sizeof buf, "%-.0f", volume / unit);
    label(9)->SetCaption(buf);
    label(10)->SetCaption(TrendCursorFormat("%%-8.%df", average * k / scale, decimals).c_str());
    label(10)->Font()->SetColor(trend && history ? colourOf(0) : colourOf(average - reference));
    // What label 12 shows depends on the market type. Minutes give the amount for types 0, 2 and
    // 6, a plain 0 for type 3 and open interest for the rest; ticks give dashes for those four
    // types and open interest otherwise.
    if (trend) {
        if (type == 0 || type == 2 || type == 6) std::snprintf(buf, sizeof buf, "%-.0f", point->amount);
        else if (type == 3) std::snprintf(buf, sizeof buf, "0");
        else std::snprintf(buf, sizeof buf, "%u", point->openInterest);
    } else {
        if (type == 0 || type == 2 || type == 3 || type == 6) std::snprintf(buf, sizeof buf, "------");
        else std::snprintf(buf, sizeof buf, "%u", tick->openInterest);
    }
    label(12)->SetCaption(buf);
}

// ---- cross-hair and tags ------------------------------------------------------------------------------

IntRect TRendForm::CursorPlotRect() const {
    // Drawing and erasing both take their line ends from here, so an XOR erase matches only while
    // the chosen chart and its plot are as they were when the lines were drawn.
    return (viewAttr.viewFlags & trendmode::kTick) ? m_tick->GetPlotRect() : m_trend->GetPlotRect();
}

// Moves the marks in a fixed order: old lines out of the back buffer and new ones in, strips
// copied to the window, the ground under the old tags restored, then the new tags painted. The
// tags go to the window only, so the back buffer can always repair what lies under them.
void TRendForm::MoveCursorMarks(int x, int y, const char* price, const char* time, int right, int timeY, bool lines) {
    if (!m_backBitmap || !HandleAllocated()) return;
    TrendCursorWindowDC window(Handle());
    TrendCursorMemDC back(m_backBitmap);
    if (!window.dc() || !back.dc()) return;
    const IntRect plot = CursorPlotRect();
    const int rightInset = (viewAttr.viewFlags & trendmode::kTick) ? m_tick->m_rightInset : m_trend->m_rightInset;
    // A zero in either coordinate means that no marks are on the window.
    const bool had = m_crossX != 0 && m_crossY != 0;
    const int oldX = m_crossX, oldY = m_crossY;
    // Tags can stand without lines. XORing lines that were never drawn would add them instead of
    // removing them.
    const bool oldLines = had && m_crossLinesDrawn;
    if (lines || oldLines) {
        TrendCursorXorPen pen(back.dc());
        if (oldLines) {
            pen.Line(plot.left, oldY, plot.right, oldY);
            pen.Line(oldX, plot.top, oldX, plot.bottom);
        }
        if (lines) {
            pen.Line(plot.left, y, plot.right, y);
            pen.Line(x, plot.top, x, plot.bottom);
        }
    }
    // Made once, at the first move, and kept for later ones. They are made from the window's DC
    // because a fresh memory DC would yield a monochrome bitmap.
    for (win::HBITMAP* b : {&m_priceLabelBitmap, &m_timeLabelBitmap})
        if (!*b) *b = win::CreateCompatibleBitmap(window.dc(), b == &m_priceLabelBitmap ? 80 : 100, 30);
    TrendCursorMemDC priceTag(m_priceLabelBitmap), timeTag(m_timeLabelBitmap);
    const win::SIZE ps = TrendRenderTag(priceTag.dc(), price, true);
    const win::SIZE ts = TrendRenderTag(timeTag.dc(), time, false);
    // The extra pixel takes in the right and bottom edges, which belong to the plot.
    const int w = plot.right - plot.left + 1, h = plot.bottom - plot.top + 1;
    if (lines) {
        // Each line is one pixel wide and is copied with one pixel on either side, hence strips of
        // 3.
        TrendCursorCopy(window.dc(), back.dc(), plot.left, y - 1, w, 3);
        TrendCursorCopy(window.dc(), back.dc(), x - 1, plot.top, 3, h);
    }
    {
        if (oldLines) {
            TrendCursorCopy(window.dc(), back.dc(), plot.left, oldY - 1, w, 3);
            TrendCursorCopy(window.dc(), back.dc(), oldX - 1, plot.top, 3, h);
        }
    }
    if (had) {
        // This w is the width of the strip behind the price tag and hides the plot width declared
        // above.
        int w = 80;
        // A percent label wider than 80 widens the strip, so 90 gives 95, but only if the strip
        // does not start left of the window's edge.
        if (m_percentLabelWidth > 80 && m_percentLabelWidth + 5 <= right) w = m_percentLabelWidth + 5;
        TrendCursorCopy(window.dc(), back.dc(), right - w, oldY - 30, w, 30);
        // The old time tag may have been pushed left at the right edge, so the strip starts well
        // before the old x. With oldX 400 and a new tag 84 wide it runs from 270 to 570. It has to
        // be copied before the new tags are painted, or it would wipe them out.
        const int tw = ts.cx > 0 ? ts.cx - 4 : 0;
        TrendCursorCopy(window.dc(), back.dc(), oldX - tw - 50, timeY + 1, 300, 30);
    }
    // The two fours cancel, so the tag's top is y - ps.cy and its last row lies just above the
    // cursor's line. The 30 rows restored above the old y cover it for this reason.
    if (ps.cx > 0)
        win::BitBlt(window.dc(), right - rightInset, y - (ps.cy - 4) - 4, ps.cx, ps.cy, priceTag.dc(), 0, 0, win::SRCCOPY);
    if (ts.cx > 0) {
        int tx = x;
        // Keeps the time tag inside the right edge: with right 600 and a tag 84 wide, x 550 is
        // moved to 516.
        if (tx + ts.cx > right) tx = right - ts.cx;
        win::BitBlt(window.dc(), tx, timeY + 1, ts.cx, ts.cy, timeTag.dc(), 0, 0, win::SRCCOPY);
    }
    // Stored for tags without lines as well, so the next move knows which ground to restore.
    m_crossX = x;
    m_crossY = y;
    m_crossLinesDrawn = lines;
}

void TRendForm::DrawCrossHair(int x, int y, const char* price, const char* time, int right, int timeY) {
    MoveCursorMarks(x, y, price, time, right, timeY, true);
}

void TRendForm::DrawCursorTags(int x, int y, const char* price, const char* time, int right, int timeY) {
    // While an order line is carried, the mouse may leave the plot; the tags then stay at its
    // nearest edge. The std::max keeps the clamp's bounds in order if the rectangle comes back
    // empty.
    if (DragOrderNo >= 0) {
        win::RECT r{};
        GetMainPlotRect(r, false);
        y = std::clamp<int>(y, static_cast<int>(r.top), static_cast<int>(std::max(r.top, r.bottom)));
    }
    MoveCursorMarks(x, y, price, time, right, timeY, false);
}

// Takes away lines and tags alike. Only the lines are in the back buffer, so they are XORed out
// there, and copying the whole chart area then covers the tags too.
void TRendForm::EraseCrossHair() {
    CrossShown = false;
    if (!m_backBitmap || !HandleAllocated()) {
        // With no back buffer or window there is nothing to undo, but the position must still be
        // forgotten.
        m_crossX = m_crossY = 0;
        m_crossLinesDrawn = false;
        return;
    }
    TrendCursorMemDC back(m_backBitmap);
    if (back.dc() && m_crossLinesDrawn && m_crossX != 0 && m_crossY != 0) {
        const IntRect plot = CursorPlotRect();
        TrendCursorXorPen pen(back.dc());
        pen.Line(plot.left, m_crossY, plot.right, m_crossY);
        pen.Line(m_crossX, plot.top, m_crossX, plot.bottom);
    }
    TrendCursorWindowDC window(Handle());
    if (window.dc() && back.dc())
        TrendCursorCopy(window.dc(), back.dc(), m_chartRect.left, m_chartRect.top, m_chartRect.right - m_chartRect.left,
                        m_chartRect.bottom - m_chartRect.top);
    // If these kept their values, the next move would XOR the lines once more and bring them back.
    m_crossX = m_crossY = 0;
    m_crossLinesDrawn = false;
}

// Takes the new ghost first and the old one after it. An old y of 0 means there is no old ghost to
// remove.
void TRendForm::DrawSplitGhost(int x1, int y1, int x2, int y2, int ox1, int oy1, int ox2, int oy2) {
    if (!m_backBitmap || !HandleAllocated()) return;
    TrendCursorMemDC back(m_backBitmap);
    TrendCursorWindowDC window(Handle());
    if (!back.dc() || !window.dc()) return;
    {
        TrendCursorXorPen pen(back.dc());
        if (oy1 != 0 && oy2 != 0) pen.Line(ox1, oy1, ox2, oy2);
        pen.Line(x1, y1, x2, y2);
    }
    // A horizontal ghost has no height of its own, so the copied strip is 0 + 3 rows high and
    // starts one row above the line.
    if (oy1 != 0)
        TrendCursorCopy(window.dc(), back.dc(), std::min(ox1, ox2), std::min(oy1, oy2) - 1, std::abs(ox2 - ox1) + 1,
                        std::abs(oy2 - oy1) + 3);
    TrendCursorCopy(window.dc(), back.dc(), std::min(x1, x2), std::min(y1, y2) - 1, std::abs(x2 - x1) + 1,
                    std::abs(y2 - y1) + 3);
}

// The ghost of a dragged split at y: across the plot, or two stubs at its edges while the
// cross-hair (whose horizontal line runs there too) is on.
void TRendForm::MoveSplitGhost(const IntRect& plot, int y) {
    const int old = m_splitDragY;
    // Without this return, erasing and redrawing at the same y would cancel each other and the
    // ghost would vanish.
    if (old == y) return;
    // A full ghost XORed over the cross's horizontal line would cancel it over the whole width;
    // the stubs touch only 12 pixels at each end.
    if (m_crossOn) {
        constexpr int kStub = 12;
        DrawSplitGhost(plot.left, y, plot.left + kStub, y, plot.left, old, plot.left + kStub, old);
        DrawSplitGhost(plot.right - kStub, y, plot.right, y, plot.right - kStub, old, plot.right, old);
    } else {
        DrawSplitGhost(plot.left, y, plot.right, y, plot.left, old, plot.right, old);
    }
}

// ---- tracking ------------------------------------------------------------------------------------------

void TRendForm::TrackTrendCursor(int x, int y, const PlotPoint* point, bool history) {
    if (m_trend->m_days.empty()) return;
    const _TickData* first = m_trend->m_days.front();
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    const TMarketData* market = FindMarket(stk.marketIndex);
    const IntRect plot = m_trend->GetPlotRect();
    // The left edge is excluded and the right edge included.
    const bool insideX = x > plot.left && x <= plot.right;
    const bool inside = insideX && y >= plot.top && y <= plot.bottom;
    const bool foreign = ShowAltUnit && HasAltUnit && UnitFactor != 0;
    const double k = foreign ? UnitFactor : 1.0;
    const int decimals = foreign ? UnitDecimals : static_cast<int>(first->m_decimals);
    // A scale of 0 stays 0 here, and priceAt then returns an empty text, which leaves the price
    // tag out.
    const double scale = first->m_priceScale ? static_cast<double>(first->m_priceScale) : 0.0;
    const double d = std::max<int32_t>(1, GetPriceDisplayDivisor(&viewAttr));
    const int volumeTop = first->GetVolumeRect().top;
    const int day = std::clamp<int>(m_trend->m_cursorDay, 0, static_cast<int>(m_trend->m_days.size()) - 1);
    // The tags are drawn at timeY + 1, which is the first row of the axis.
    const int timeY = m_chartRect.bottom - kTrendAxisHeight - 1;
    char buf[64];
    auto priceAt = [&]() -> std::string {
        // YToPrice answers -1 where it has no price, and that is shown as 0. Otherwise the chart's
        // value is multiplied back by the display divisor: 1234 with d 10 and scale 100 reads
        // 123.40.
        float v = m_trend->YToPrice(y);
        if (v == -1.0f) v = 0;
        return scale > 0 ? TrendCursorFormat("%%6.%df", v * k * d / scale, decimals) : std::string();
    };
    auto timeText = [&](const char* pattern) -> std::string {
        // Without a point the text is empty, so no time tag is drawn.
        if (!point) return std::string();
        const CDateTime t = TrendPointReferTime(stk, m_trend->m_days[static_cast<size_t>(day)], *point);
        std::snprintf(buf, sizeof buf, pattern, t.month, t.day, t.hour, t.minute);
        return buf;
    };
    if (m_crossOn) {
        WatchPage->SetVisible(true);
        // The panel follows the mouse outside the plot too; only the cross-hair needs the cursor
        // inside.
        UpdateWatchPanel(x, point, nullptr, 0, true, history);
        if (inside) {
            std::string price;
            if (y < volumeTop) {
                price = priceAt();
            } else if (const int32_t v = m_trend->YToVolume(y); v != -1) {
                std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v / std::max<uint16_t>(1, VolumeDivisor(ids))));
                // Copied into the string at once, because timeText writes to the same buffer
                // below.
                price = buf;
            }
            DrawCrossHair(x, y, price.c_str(), timeText("%02d-%02d %02d:%02d").c_str(), m_chartRect.right, timeY);
        }
        if (HasOverlays()) {
            if (Panel1 && Panel1->Visible()) DrawOverlayTitles(nullptr, m_titleQuoteX, m_titleQuoteY);
            else DrawTitleQuote(m_titleQuoteX, nullptr);
        }
    } else {
        WatchPage->SetVisible(false);
        // A carried order line with DialX at 0 or below keeps its tags even above or below the
        // plot. With DialX above 0 the price text stays empty and only the time tag shows.
        const bool dragNoDial = DragOrderNo >= 0 && DialX <= 0;
        if (inside || (dragNoDial && insideX)) {
            std::string price;
            if (DragOrderNo >= 0) {
                if (DialX <= 0) price = TrendCursorFormat("%%6.%df", DragPrice, decimals);
            } else if (y < volumeTop) {
                price = priceAt();
            } else if (const int32_t v = m_trend->YToVolume(y); v != -1) {
                const int type = market ? market->marketInfo.marketType : 1;
                // For these markets the tag shows volume in hundreds, so 12345 reads 123.
                const bool hundreds = type == 0 || type == 3 || (market && market->IsCategory10_40_120(stk.categoryIndex));
                std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(hundreds ? v / 100 : v));
                price = buf;
            }
            DrawCursorTags(x, y, price.c_str(), timeText("%02d/%02d %02d:%02d").c_str(), m_chartRect.right, timeY);
        }
    }
    // The split line.
    if (std::abs(y - m_trend->GetVolumeTop()) <= 5 || m_trend->IsSplitDragging()) {
        // WM_SETCURSOR uses this index into m_cursors: 1 is the up-down arrow, 0 the plain one.
        m_cursorIndex = 1;
        if (m_trend->IsSplitDragging()) {
            // This must come before m_splitDragY is set, because MoveSplitGhost reads the old
            // position from it to erase the last ghost.
            MoveSplitGhost(plot, y);
            m_splitMoved = 1;
            m_splitDragY = y;
        }
    } else {
        m_cursorIndex = 0;
    }
}

// The tick chart's counterpart of TrackTrendCursor. Besides the marks and the split line it sets
// the pointer over the time axis and carries out panning, which may lay the chart out again.
void TRendForm::TrackTickCursor(int x, int y, const TICK_REC* tick, int seconds, bool exact) {
    const STKPTR stk = viewAttr.contract.ToStk();
    const IntRect plot = m_tick->GetPlotRect();
    const bool inside = x > plot.left && x <= plot.right && y >= plot.top && y <= plot.bottom;
    const bool foreign = ShowAltUnit && HasAltUnit && UnitFactor != 0;
    const double k = foreign ? UnitFactor : 1.0;
    const int decimals = foreign ? UnitDecimals : static_cast<int>(m_tick->m_decimals);
    const double scale = m_tick->m_priceScale ? static_cast<double>(m_tick->m_priceScale) : 0.0;
    // When exact is set it is passed to YToPrice as well, and the display divisor is not applied
    // here.
    const double d = exact ? 1.0 : std::max<int32_t>(1, GetPriceDisplayDivisor(&viewAttr));
    const int volumeTop = m_tick->m_volumeTop;
    const int timeY = m_chartRect.bottom - m_tick->m_bottomInset - 1;
    char buf[64];
    auto texts = [&](const char* pattern, std::string& price, std::string& time) {
        // A negative volumeTop means there is no volume part, so every y is read as a price.
        if (volumeTop < 0 || y < volumeTop) {
            float v = m_tick->YToPrice(y, exact);
            if (v == -1.0f) v = 0;
            if (scale > 0) price = TrendCursorFormat("%%6.%df", v * k * d / scale, decimals);
        } else if (const int32_t v = m_tick->YToVolume(y); v != -1) {
            std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v));
            price = buf;
        }
        if (tick) {
            const CDateTime t = TrendTickReferTime(stk, *tick);
            std::snprintf(buf, sizeof buf, pattern, t.month, t.day, t.hour, t.minute, std::clamp(seconds, 0, 59));
            time = buf;
        }
    };
    if (m_crossOn) {
        WatchPage->SetVisible(true);
        UpdateWatchPanel(x, nullptr, tick, seconds, false, false);
        if (inside) {
            std::string price, time;
            texts("%02d-%02d %02d:%02d:%02d", price, time);
            DrawCrossHair(x, y, price.c_str(), time.c_str(), m_chartRect.right, timeY);
        }
    } else {
        WatchPage->SetVisible(false);
        if (inside) {
            std::string price, time;
            texts("%02d/%02d %02d:%02d:%02d", price, time);
            DrawCursorTags(x, y, price.c_str(), time.c_str(), m_chartRect.right, timeY);
        }
    }
    // 1. The split line.
    if ((volumeTop >= 0 && std::abs(y - volumeTop) <= 5) || m_tick->m_splitDragging) {
        m_cursorIndex = 1;
        if (m_tick->m_splitDragging) {
            MoveSplitGhost(plot, y);
            m_splitMoved = 1;
            m_splitDragY = y;
        }
    } else {
        m_cursorIndex = 0;
    }
    // 2. The time axis.
    const IntRect axis = m_tick->GetTimeAxisRect();
    // Tested after the split line so that it wins over it. While panning, the sideways pointer
    // stays even when the mouse has left the axis.
    if ((x > axis.left && x < axis.right && y > axis.top && y < axis.bottom) || m_tick->m_panning) m_cursorIndex = 2;
    // 3. Panning: whole ticks under the moved distance, the newer ticks to the left.
    if (m_tick->m_panning && m_tick->m_zoom > 0) {
        // The division cuts towards zero. With a zoom of 5, moving from 200 to 188 gives 2 ticks;
        // a move of less than one tick gives 0 and leaves the anchor alone, so slow movement adds
        // up.
        const int n = static_cast<int>((m_tick->m_panAnchorX - x) / m_tick->m_zoom);
        if (n != 0) {
            const int count = m_tick->GetTickCount();
            // A negative m_first means the chart follows the newest tick, so panning starts from
            // the first tick then visible: 500 ticks with 120 shown start at 380, and n = 2 moves
            // that to 382.
            const int from = m_tick->m_first < 0 ? std::max(0, count - m_tick->GetVisibleCount()) : m_tick->m_first;
            // The stored value is no longer negative, so the chart stops following new ticks until
            // m_first is set to -1 again.
            m_tick->m_first = std::clamp(from + n, 0, std::max(0, count - 1));
            m_tick->m_panAnchorX = x;
            Relayout(false);
        }
    }
}

// The cursor at (x, y) of the shown chart: the tick or the minute under x.
void TRendForm::FollowCursor(int x, int y) {
    if (viewAttr.viewFlags & trendmode::kTick) {
        TICK_REC* t = m_tick->HitTick(x);
        const int seconds = t ? static_cast<int>(PACKED_TICKTIME::FromValue(t->time).second) : 0;
        TrackTickCursor(x, y, t, seconds, false);
    } else {
        bool history = false;
        const PlotPoint* p = m_trend->FindPointAtX(x, history);
        m_trend->HitTest(x);
        TrackTrendCursor(x, y, p, history);
    }
}

// The cross-hair on, drawn at the next move; tags left by the mouse without it are taken
// away first (the cross that follows would not know them).
void TRendForm::TurnCrossOn() {
    if (m_crossX != 0 || m_crossY != 0) EraseCrossHair();
    m_crossOn = true;
    m_crossX = m_crossY = 0;
}

// ---- keyboard jumps --------------------------------------------------------------------------------------

void TRendForm::JumpCursor(bool last) {
    // Puts the cross and the real mouse pointer on the first or last shown point. The return paths
    // below leave the cross switched on, to be drawn at the next move.
    if (!m_crossOn) TurnCrossOn();
    int x = 0, y = 0;
    if (viewAttr.viewFlags & trendmode::kTick) {
        const int count = m_tick->GetTickCount(), visible = m_tick->GetVisibleCount();
        if (count <= 0 || visible <= 0 || !m_tick->GetPoints()) return;
        const int first = m_tick->m_first < 0 ? std::max(0, count - visible) : m_tick->m_first;
        // The last slot is limited by the ticks that remain: with 500 ticks, first 450 and room
        // for 120 it is 49.
        const int slot = last ? std::min(visible, count - first) - 1 : 0;
        if (slot < 0) return;
        const PlotPoint& p = m_tick->GetPoints()[slot];
        x = p.x;
        y = p.y;
        // The slot counts within the screen's points, while this index counts from the start of
        // all the ticks.
        m_tick->m_cursorIndex = first + slot;
        const TICK_REC& t = m_tick->GetTicks()[first + slot];
        m_mouseY = y;
        // Set before SetCursorPos, which itself causes a mouse-move message. That move is to be
        // skipped, since the tracking is called directly below.
        m_skipMouseMove = true;
        win::POINT sp{x, y};
        if (HandleAllocated()) win::ClientToScreen(Handle(), &sp);
        win::SetCursorPos(sp.x, sp.y);
        TrackTickCursor(x, y, &t, static_cast<int>(PACKED_TICKTIME::FromValue(t.time).second), false);
        return;
    }
    const int dayIndex = m_trend->m_cursorDay;
    if (dayIndex < 0 || dayIndex >= static_cast<int>(m_trend->m_days.size())) return;
    const _TickData* day = m_trend->m_days[static_cast<size_t>(dayIndex)];
    // Capped so that the index stays within the day's array of points.
    const int minutes = std::min(day->GetMinuteCount(), kTrendPointCount);
    if (minutes <= 0 || !day->GetPoints()) return;
    const int minute = last ? minutes - 1 : 0;
    const PlotPoint& p = day->GetPoints()[minute];
    x = p.x;
    y = p.y;
    m_mouseY = y;
    m_skipMouseMove = true;
    win::POINT sp{x, y};
    if (HandleAllocated()) win::ClientToScreen(Handle(), &sp);
    win::SetCursorPos(sp.x, sp.y);
    TrackTrendCursor(x, y, &p, day->m_isHistory != 0);
    m_trend->m_cursorMinute = minute;
    m_trend->m_cursorX = x;
}

void TRendForm::CursorToFirst() { JumpCursor(false); }
void TRendForm::CursorToLast() { JumpCursor(true); }
