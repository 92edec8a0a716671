// The trend chart's order and position lines: drawn on the live day between the label insets,
// found under the mouse only while they are shown, picked up and dropped by the mouse, and the
// drag price scrolled while the pointer is beyond the plot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/view/chartmain.h"
#include "orderpanels/orderpanelmgr.h"
#include "public/utildata.h"
#include "trade/traderrecords.h"
#include "trend/view/trendform.h"
#include "views/viewattr.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Draws the pending orders and positions as horizontal lines on the trend's last day and keeps
// their geometry, so that the mouse can find them again. Each paint rebuilds OrderLines and
// PositionLines, and the hit tests first ask LinesAvailable, as the drawing does. A click picks an
// order up into DragOrderNo, moves then set DragPrice, and a second click asks for confirmation.
// Beyond the plot Timer_Com goes on changing DragPrice by m_dragPriceStep. Prices cross between
// order units and the chart's display units through PriceToDisplay and DisplayToPrice. A positive
// DialX means that the drag dial is open, which changes how the pointer acts.
uint32_t TrendLineColour(int key) { return SystemColorTable[key - 1] & 0xFFFFFF; }

win::SIZE TrendLineTextSize(win::HDC dc, const std::string& s) {
    win::SIZE z{0, 0};
    win::GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &z);
    return z;
}

void TrendLineText(win::HDC dc, int x, int y, const std::string& s, uint32_t colour) {
    win::SetTextColor(dc, colour);
    win::TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
}

}  // namespace

// ---- conversions ----------------------------------------------------------------------------------

bool TRendForm::LinesAvailable() const {
    const std::vector<_TickData*>& days = m_trend->m_days;
    if (days.empty() || (viewAttr.property & ViewProperty::kHidePositionLines)) return false;
    // The last day is the one the lines belong to. It has to be live, with minutes loaded and more
    // than one price row, or there is no scale to place a price on.
    const _TickData* day = days.back();
    return !day->m_isHistory && day->GetMinuteCount() > 0 && day->GetPoints() && day->GetPriceRowCount() > 1;
}

double TRendForm::PriceToDisplay(double price) const {
    const std::vector<_TickData*>& days = m_trend->m_days;
    if (days.empty()) return 0;
    // The divisor is held at 1 or more, so a missing value cannot cause a division by zero.
    const int32_t d = std::max<int32_t>(1, GetPriceDisplayDivisor(&viewAttr));
    const double k = ShowAltUnit && HasAltUnit && UnitFactor != 0 ? UnitFactor : 1.0;
    // With a scale of 10, a divisor of 1 and no alternative unit, 3500 becomes 35000; an
    // alternative unit with a factor of 2 makes it 17500.
    return price * days.front()->m_priceScale / d / k;
}

double TRendForm::DisplayToPrice(double value) const {
    const std::vector<_TickData*>& days = m_trend->m_days;
    if (days.empty() || days.front()->m_priceScale == 0) return 0;
    const int32_t d = std::max<int32_t>(1, GetPriceDisplayDivisor(&viewAttr));
    const double k = ShowAltUnit && HasAltUnit ? UnitFactor : 1.0;
    // The reverse of PriceToDisplay: 35000 with a scale of 10 and a divisor of 1 gives 3500 again.
    return value * k * d / days.front()->m_priceScale;
}

int TRendForm::LineY(double price) const {
    // Callers must have checked that there is a day, as the drawing does through LinesAvailable.
    const _TickData* day = m_trend->m_days.back();
    return PriceToRowY(day->GetPriceRowCount(), day->GetPriceRows(), PriceToDisplay(price));
}

// ---- drawing --------------------------------------------------------------------------------------

void TRendForm::DrawTrendOrderLines(win::HDC dc) {
    // Both kinds are cleared before the early returns, so lines of an earlier paint cannot be hit
    // when nothing is drawn now.
    ClearOrderLines(0);
    ClearOrderLines(1);
    if (!dc || !LinesAvailable()) return;
    const IDS* ids = GetNameRecord(viewAttr.contract.ToStk());
    if (!ids) return;
    const _TickData* day = m_trend->m_days.back();
    const int x1 = m_chartRect.left + m_trend->m_leftInset + 1;
    const int x2 = m_chartRect.right - m_trend->m_rightInset;
    const win::RECT pane = m_paneRects[0];
    const int middle = (pane.left + pane.right) / 2;
    // The count is capped by the size of the point table, because the last point is read by this
    // index.
    const int minutes = std::min(day->GetMinuteCount(), kTrendPointCount);
    // Once the latest point has passed the middle of the pane the labels move to the left side,
    // away from the newest part of the curve.
    const bool lateInDay = minutes > 0 && day->GetPoints()[minutes - 1].x > middle;
    const int decimals = ids->decimals;
    win::HFONT font = win::CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    win::HBRUSH fill = win::CreateSolidBrush(TrendLineColour(1));
    win::HGDIOBJ oldBrush = win::SelectObject(dc, fill);
    win::HGDIOBJ oldPen = win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    // The label box of a line: above it, or below it near the pane's top.
    auto box = [&](int left, int width, int y, uint32_t colour) -> int {
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, colour);
        win::SelectObject(dc, pen);
        int textY;
        // The box needs room above the line. With the pane's top at 0, a line at 33 gets its box
        // below and one at 34 gets it above, starting at 18.
        if (y > pane.top + 18 + 15) {
            win::Rectangle(dc, left, y - 16, left + width + 8, y + 1);
            textY = y - 15;
        } else {
            win::Rectangle(dc, left, y, left + width + 8, y + 16);
            textY = y;
        }
        // A pen must not be deleted while it is selected, so the stock pen takes its place first.
        win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
        win::DeleteObject(pen);
        return textY;
    };
    // Order lines.
    if (!PendingOrders.empty() && PendingOrders.front().totalVolume > 0) {
        win::HPEN pens[2] = {};
        win::COLORREF colours[2] = {};
        for (int side = 0; side < 2; ++side) {
            uint8_t style = 0;
            int32_t width = 0;
            // The line styles are kept by number: 1 and 2 for the two order sides, 4 and 5 for the
            // position sides further down.
            ReadLineStyle(side == 0 ? 1 : 2, style, width, colours[side]);
            pens[side] = CreateLinePen(style, width, colours[side]);
        }
        for (const ORDER_LINE_REC& r : PendingOrders) {
            if (r.totalVolume < 1) break;
            if (OrderLineBeingChanged(r)) continue;
            const bool dragged = r.orderNo == DragOrderNo && DragOrderNo >= 0;
            int y;
            // Without the dial the dragged line follows the pointer, held inside the plot. With
            // the dial open the pointer works the dial, so the line is placed by DragPrice
            // instead.
            if (dragged && DialX <= 0) {
                win::RECT plot{};
                GetMainPlotRect(plot, false);
                y = std::clamp<int>(m_mouseY, plot.top, std::max(plot.top, plot.bottom));
            } else {
                // Limit prices are stored in thousandths: 3500000 stands for 3500.
                y = LineY(dragged ? DragPrice : r.limitPrice / 1000.0);
            }
            // A row of zero or less is no usable place on the chart, so such an order gets neither
            // a line nor an entry for the hit test.
            if (y <= 0) continue;
            win::SelectObject(dc, pens[r.side == '0' ? 0 : 1]);
            win::MoveToEx(dc, x1, y, nullptr);
            win::LineTo(dc, x2, y);
            win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
            // The entry is keyed by order number, which is how a line found under the mouse leads
            // back to its order.
            OrderLines[r.orderNo] = std::make_unique<TSimpleLine>(x1, y, x2, y, 0);
            char fmt[64], label[128];
            // The label is made in two passes. The first puts in the number of decimals and the
            // words, and its doubled percent signs leave a format such as %.2f for the second.
            std::snprintf(fmt, sizeof fmt, "%%.%if %s%s%%i手", decimals, r.side == '0' ? "买" : "卖",
                          r.offset == '3' ? "平今" : r.offset == '1' ? "平" : "开");
            std::snprintf(label, sizeof label, fmt, r.limitPrice * 0.001, static_cast<int>(r.totalVolume));
            const std::string text = label;
            const std::string hint = !dragged ? std::string()
                                     : DialX > 0 ? "鼠标右键关放大镜，ESC键取消"
                                                 : "鼠标右键开放大镜，ESC键取消";
            const int w = TrendLineTextSize(dc, text).cx;
            const int hw = hint.empty() ? 0 : TrendLineTextSize(dc, hint).cx;
            // The label and the drag hint take opposite sides of the pane, so they do not cover
            // each other.
            const int labelX = lateInDay ? pane.left + m_trend->m_leftInset : pane.right - w - m_trend->m_rightInset - 7;
            const int hintX = lateInDay ? pane.right - hw - m_trend->m_rightInset - 7 : pane.left + m_trend->m_leftInset;
            const int textY = box(labelX, w, y, colours[r.side == '0' ? 0 : 1]);
            TrendLineText(dc, labelX + 4, textY, text, TrendLineColour(44));
            if (!hint.empty()) TrendLineText(dc, hintX + 4, textY, hint, TrendLineColour(44));
        }
        for (win::HPEN p : pens) win::DeleteObject(p);
    }
    // Position lines.
    if (PositionMarks[0].volume > 0) {
        win::HPEN pens[2] = {};
        win::COLORREF colours[2] = {};
        for (int side = 0; side < 2; ++side) {
            uint8_t style = 0;
            int32_t width = 0;
            ReadLineStyle(side == 0 ? 4 : 5, style, width, colours[side]);
            pens[side] = CreateLinePen(style, width, colours[side]);
        }
        const REALDATA* real = GetRealRecord(viewAttr.contract.ToStk());
        // A scale of zero is replaced by 1, so that the last price can be divided by it.
        const double scale = day->m_priceScale ? day->m_priceScale : 1;
        for (const POSITION_LINE_REC& p : PositionMarks) {
            if (p.volume < 1) break;
            const double average = p.averagePrice / 1000.0;
            const int y = LineY(average);
            if (y <= 0) continue;
            win::SelectObject(dc, pens[p.side == '0' ? 0 : 1]);
            win::MoveToEx(dc, x1, y, nullptr);
            win::LineTo(dc, x2, y);
            win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
            // Here the line is the key and the side the value, because the menu needs nothing but
            // the side of the line that was hit.
            PositionLines[std::make_unique<TSimpleLine>(x1, y, x2, y, 0)] = p.side;
            const double last = real && real->lastPrice ? real->lastPrice / scale : 0;
            // Bought at 3500 with a last price of 3520, 2 lots and a multiplier of 10 make 400;
            // the same position sold makes -400. Without a last price the result is 0.
            const double profit =
                last != 0 ? (last - average) * (p.side == '0' ? 1 : -1) * p.volume * p.multiplier : 0;
            char fmt[64], buf[128];
            // The word carries the sign, so the amount itself is printed without one.
            std::snprintf(buf, sizeof buf, "%s%.0f", profit >= 0 ? "盈" : "亏", std::fabs(profit));
            const std::string profitText = buf;
            std::snprintf(fmt, sizeof fmt, "%%.%if %s%%i手", decimals, p.side == '0' ? "买" : "卖");
            std::snprintf(buf, sizeof buf, fmt, average, static_cast<int>(p.volume));
            const std::string text = buf;
            // The two texts have different colours and are drawn apart, but share one box, so both
            // widths are needed for its size and position.
            const int w1 = TrendLineTextSize(dc, text).cx, w2 = TrendLineTextSize(dc, profitText).cx;
            const int left = lateInDay ? pane.left + m_trend->m_leftInset : pane.right - w1 - w2 - m_trend->m_rightInset - 7;
            const int textY = box(left, w1 + w2, y, colours[p.side == '0' ? 0 : 1]);
            TrendLineText(dc, left + 4, textY, text, TrendLineColour(45));
            TrendLineText(dc, left + w1 + 4, textY, profitText, TrendLineColour(profit >= 0 ? 3 : 2));
        }
        for (win::HPEN p : pens) win::DeleteObject(p);
    }
    // The old objects go back into the device context before the brush and the font are deleted,
    // as GDI cannot free an object still in use.
    win::SetBkMode(dc, oldMode);
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldBrush);
    win::SelectObject(dc, oldFont);
    win::DeleteObject(fill);
    win::DeleteObject(font);
}

// ---- the chart base's operations --------------------------------------------------------------------

void TRendForm::RefreshOrderLines() {
    // The base updates the records first; the layout then draws the lines from them.
    TDrawView::RefreshOrderLines();
    Relayout(true);
}

bool TRendForm::FindOrderLineAt(int x, int y, int* orderNo, int tolerance) {
    // The result is set to -1 before any return, so a caller that ignores the return value still
    // does not see an old order number.
    if (orderNo) *orderNo = -1;
    if (!LinesAvailable() || PendingOrders.empty() || PendingOrders.front().totalVolume <= 0) return false;
    return TDrawView::FindOrderLineAt(x, y, orderNo, tolerance);
}

bool TRendForm::FindPositionLineAt(int x, int y) {
    // Hidden or missing lines must not react to the mouse, so the base is asked only when they
    // could have been drawn.
    if (!LinesAvailable() || PositionMarks[0].volume < 1) return false;
    return TDrawView::FindPositionLineAt(x, y);
}

void TRendForm::GetPriceLabelRect(win::RECT& rect, double displayPrice) {
    // Without a day there is no price scale, and the caller's rectangle stays as it was.
    if (m_trend->m_days.empty()) return;
    const _TickData* day = m_trend->m_days.back();
    const int y = PriceToRowY(day->GetPriceRowCount(), day->GetPriceRows(), displayPrice);
    win::RECT c{0, 0, 0, 0};
    if (HandleAllocated()) win::GetClientRect(Handle(), &c);
    // The band reaches 55 pixels above and below the price's row, and its width follows the watch
    // panel.
    rect = win::RECT{c.left, y - 55, c.left + WatchPage->Width() + 1, y + 55};
}

void TRendForm::DrawPriceScaleBox(win::HDC dc, const win::RECT&, double) {
    win::RECT r{0, 0, 0, 0};
    // The place needs the price in display units, while the base is given DragPrice unconverted;
    // the rectangle and price passed in are not used.
    GetPriceLabelRect(r, PriceToDisplay(DragPrice));
    TDrawView::DrawPriceScaleBox(dc, r, DragPrice);
}

void TRendForm::DrawDragDial(win::HDC dc, double) { TDrawView::DrawDragDial(dc, DragPrice); }

void TRendForm::EndOrderLineDrag() {
    m_cursorIndex = 0;
    win::SetCursor(m_cursors[0]);
    // The timer is stopped before the drag state is taken down, so it does not go on moving the
    // price of an order no longer held.
    Timer_Com->SetEnabled(false);
    TDrawView::EndOrderLineDrag();
    Redraw();
}

void TRendForm::Timer_ComTimer(vcl::TObject*) {
    const REALDATA* real = GetRealRecord(viewAttr.contract.ToStk());
    // Without a quote or a day there is neither a limit nor a scale to go by, so the price rests
    // for this tick.
    if (!real || m_trend->m_days.empty()) return;
    const double scale = m_trend->m_days.front()->m_priceScale;
    if (scale == 0) return;
    const double k = ShowAltUnit && HasAltUnit ? UnitFactor : 1.0;
    DragPrice += m_dragPriceStep;
    // Only limits that are set hold the price.
    auto set = [](int32_t v) { return v != 0 && v != static_cast<int32_t>(0x80000000u); };
    // The limits are brought into order units before they are compared: a limit of 38500 with a
    // scale of 10 holds the price at 3850.
    if (set(real->limitDown)) DragPrice = std::max(DragPrice, real->limitDown * k / scale);
    if (set(real->limitUp)) DragPrice = std::min(DragPrice, real->limitUp * k / scale);
    Redraw();
}

// ---- the mouse ------------------------------------------------------------------------------------

bool TRendForm::TrackOrderLineDrag(bool real, int x, int y) {
    // With no order held this is just a hover test: it shows the pick-up cursor over a line and
    // reports false.
    if (DragOrderNo < 0) {
        int no = -1;
        if (FindOrderLineNear(x, y, &no)) {
            m_cursorIndex = 4;
            win::SetCursor(m_cursors[4] ? m_cursors[4] : m_cursors[0]);
        }
        return false;
    }
    m_cursorIndex = 5;
    // With the dial open the row no longer stands for a price, so the pointer is merely kept
    // within the dial's bounds.
    if (DialX > 0) {
        LimitDragCursor(x, y);
        if (real) Redraw();
        return true;
    }
    win::RECT plot{}, whole{};
    GetMainPlotRect(plot, false);
    GetMainPlotRect(whole, true);
    ORDER_LINE_REC rec{};
    GetDraggedOrder(rec);
    const double tick = GetPriceTick(rec.code);
    // Inside the plot the price is read from the row and rounded to the tick. The timer is stopped
    // because the pointer may have just come back from outside.
    if (y >= plot.top && y <= plot.bottom) {
        DragPrice = DisplayToPrice(m_trend->YToPrice(y));
        RoundToStep(DragPrice, tick);
        Timer_Com->SetEnabled(false);
    } else {
        const REALDATA* quote = GetRealRecord(viewAttr.contract.ToStk());
        // The distance is positive above the plot and negative below, which gives the direction of
        // the scrolling.
        const int d = y < plot.top ? plot.top - y : -(y - plot.bottom);
        const int m = whole.bottom - plot.bottom;
        const double scale = m_trend->m_days.empty() ? 0 : m_trend->m_days.front()->m_priceScale;
        const double k = ShowAltUnit && HasAltUnit ? UnitFactor : 1.0;
        // Without a height beyond the plot or a previous settlement the price stays.
        if (quote && m > 0 && scale > 0 && quote->prevSettlement > 0) {
            // The rate is one percent of the previous settlement a second at a distance equal to
            // m. For 3500, half that distance and a 200 ms timer, a step is 3500 * 0.5 * 0.01 *
            // 0.2 = 3.5 before rounding.
            m_dragPriceStep = quote->prevSettlement * k / scale * (static_cast<double>(d) / m) * 0.01 *
                              Timer_Com->Interval() * 0.001;
            RoundToStep(m_dragPriceStep, tick);
            Timer_Com->SetEnabled(true);
        } else {
            Timer_Com->SetEnabled(false);
        }
    }
    if (real) Redraw();
    return true;
}

bool TRendForm::PickOrDropOrderLine(int x, int y) {
    int no = -1;
    // The same click picks up and drops: without an order held it looks for one, otherwise it ends
    // the drag.
    if (DragOrderNo < 0) {
        if (!FindOrderLineNear(x, y, &no)) return false;
        DragOrderNo = no;
        // A new drag starts with the dial closed, so the line follows the pointer at first.
        DialX = DialY = -1;
        if (const ORDER_LINE_REC* r = FindPendingOrder(no)) DragPrice = r->limitPrice / 1000.0;
        m_cursorIndex = 5;
        win::RECT whole{};
        GetMainPlotRect(whole, true);
        // The pointer is confined to the larger rectangle, which leaves room beyond the plot for
        // scrolling the price.
        ClipCursorToClient(this, whole.left, whole.top, whole.right, whole.bottom);
        if (m_crossOn) {
            EraseCrossHair();
            m_crossOn = false;
            WatchPage->SetVisible(false);
        }
        TrackOrderLineDrag(false, x, y);
        return true;
    }
    // Snapping changes DragPrice, so the earlier value is kept. If the confirmation is not given
    // it comes back and the drag goes on.
    const double kept = DragPrice;
    if (DialX > 0) SnapDragPrice(y);
    if (ConfirmOrderLineDrag() == 1) EndOrderLineDrag();
    else DragPrice = kept;
    return true;
}

// ---- the right button -------------------------------------------------------------------------------

void TRendForm::PopupContextMenu(int x, int y) {
    // The menu wants screen coordinates but the lines are kept in client ones, so both pairs are
    // needed.
    win::POINT p{x, y};
    if (HandleAllocated()) win::ScreenToClient(Handle(), &p);
    // During a drag the right button opens or closes the dial and brings up no menu.
    if (DragOrderNo >= 0) {
        if (DialX <= 0) {
            SetDialAnchor(p.x, p.y);
            // The dial needs a free pointer. Closing it confines the pointer again and takes the
            // price from the pointer's row.
            win::ClipCursor(nullptr);
        } else {
            DialX = DialY = -1;
            win::RECT whole{};
            GetMainPlotRect(whole, true);
            ClipCursorToClient(this, whole.left, whole.top, whole.right, whole.bottom);
            TrackOrderLineDrag(false, p.x, p.y);
        }
        Redraw();
        return;
    }
    int no = -1;
    if (FindOrderLineNear(p.x, p.y, &no)) {
        // The side is stored before the menu opens, so that its commands know which line style
        // they are for.
        PropertyLineSide = GetOrderSide(no);
        LineMenu(false)->Popup(x, y);
        return;
    }
    if (FindPositionLineAt(p.x, p.y)) {
        for (const auto& [line, side] : PositionLines)
            if (line && line->HitTest(p.x, p.y) <= std::max(5, line->GetWidth())) {
                PropertyLineSide = side;
                break;
            }
        LineMenu(true)->Popup(x, y);
        return;
    }
    TDrawView::PopupContextMenu(x, y);
}
