// The K-line chart's order and position lines: drawn across the main pane at their exact
// prices with a label box, found under the mouse only while the chart can draw them, and an
// order line picked up, moved (freely or on the dial) and dropped to modify the order. Lines of
// orders known only from the local link are drawn but cannot be picked up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "orderpanels/orderpanelmgr.h"
#include "public/utildata.h"
#include "trade/traderrecords.h"
#include "views/viewattr.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Keys count from 1, so key 1 reads the table's first entry.
uint32_t TolColour(int key) { return SystemColorTable[key - 1] & 0xFFFFFF; }

// Measures in the font selected in the DC, so the label font has to be selected before the call.
int TolTextWidth(win::HDC dc, const std::string& s) {
    win::SIZE z{0, 0};
    win::GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &z);
    return z.cx;
}

void TolText(win::HDC dc, int x, int y, const std::string& s) {
    win::TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
}

// The label box of a line: above it, or below it near the plot's top; the text's y.
int TolLabelBox(win::HDC dc, const win::RECT& plot, int width, int y) {
    // The box goes above the line only with at least 33 pixels of room. With the plot's top at
    // 100, a line at 133 has its box from 117 and its text at 118, while at 132 the box hangs
    // below and the text starts at 132. The extra width of 8 leaves 4 pixels on either side of the
    // text.
    if (y - plot.top - 17 >= 16) {
        win::Rectangle(dc, plot.left, y - 16, plot.left + width + 8, y + 1);
        return y - 15;
    }
    win::Rectangle(dc, plot.left, y, plot.left + width + 8, y + 16);
    return y;
}

}  // namespace

// ---- placing prices in the main pane ---------------------------------------------------------------

bool TTechForm::OrderLinesShown() const {
    // Only while the chart has a time axis and a main indicator, outside arbitrage mode, and
    // while the chart's own switch does not hide them.
    if (!TimeAxis || AxisCount == 0 || !Panes[0] || InArbitrageMode()) return false;
    // Bit 0x4000 of the view's property hides the lines when it is set.
    return !(viewAttr.property & 0x4000u);
}

// Leaves the conversion to the pane's first indicator, so that a line lies on the same scale as
// the bars. The outputs are written only on success, and callers skip the line otherwise.
bool TTechForm::PriceToMainY(double price, int& y, int& decimals) const {
    if (!Panes[0] || PaneCount < 1) return false;
    CZqIndex2::DrawContext c{};
    c.paneRect = PaneRects[0];
    c.paneRect.left += LeftAxisColumn();
    c.paneRect.right -= RightAxisColumn();
    c.paneRect.bottom -= 3;
    c.minValue = PaneRanges[0][0];
    c.maxValue = PaneRanges[0][1];
    c.inverted = N37 && N37->Checked();
    c.value = price;
    int yy = 0, d = 0;
    if (!Panes[0]->ValueToY(&c, &yy, &d)) return false;
    y = yy;
    decimals = d;
    return true;
}

// Linear between the pane's limits. With the plot from 20 to 220 and a range of 100 to 200, y 70
// gives 175, or 125 on a reversed scale. Points outside the plot or a range without height give
// false.
bool TTechForm::MainYToPrice(int y, double& price) const {
    if (PaneCount < 1) return false;
    const win::RECT& p = PaneRects[0];
    const int top = p.top + techlayout::TitleHeight, bottom = p.bottom - 3;
    const double h = bottom - top;
    if (h <= 0 || y < top || y > bottom) return false;
    const double lo = PaneRanges[0][0], hi = PaneRanges[0][1];
    if (!(hi > lo)) return false;
    const bool reversed = N37 && N37->Checked();
    price = reversed ? lo + (y - top) / h * (hi - lo) : lo + (bottom - y) / h * (hi - lo);
    return std::isfinite(price);
}

// Uses the same edges as MainYToPrice, so a cursor held inside this height has a price. Without a
// pane the rectangle is left unchanged.
void TTechForm::GetMainPlotRect(win::RECT& rect, bool wholeHeight) {
    if (PaneCount < 1) return;
    const win::RECT& p = PaneRects[0];
    rect = win::RECT{p.left + LeftAxisColumn(), p.top + techlayout::TitleHeight, p.right - RightAxisColumn(), p.bottom - 3};
    // The cursor of a drag may reach over the price axis by the info window's width.
    if (wholeHeight && Panel2) {
        // The widening goes to the side on which the price axis stands.
        if (viewAttr.property & ViewProperty::kAxisRight) rect.right += Panel2->Width();
        else rect.left -= Panel2->Width();
    }
}

void TTechForm::GetPriceLabelRect(win::RECT& rect, double price) {
    // The negated test also turns away a price that is not a number. In all these cases the
    // rectangle stays as the caller filled it.
    if (PaneCount < 1 || !(price >= PaneRanges[0][0] && price <= PaneRanges[0][1])) return;
    int y = 0, d = 0;
    if (!PriceToMainY(price, y, d)) return;
    const win::RECT& p = PaneRects[0];
    const int left = (viewAttr.property & ViewProperty::kAxisRight) ? p.right - AxisWidth + 1 : p.left + 1;
    // The box is 110 pixels high and centred on the price. Without an info window its width is 0,
    // which the caller takes as nothing to draw.
    rect = win::RECT{left, y - 55, left + (Panel2 ? Panel2->Width() : 0), y + 55};
}

void TTechForm::GetPriceLabelRect(win::RECT& rect) { GetPriceLabelRect(rect, DragPrice); }

void TTechForm::DrawPriceScaleBox(win::HDC dc, const win::RECT&, double) {
    // Starts empty, so that a price off the scale can be recognised by the missing width. The box
    // follows DragPrice, not the rectangle and price passed in.
    win::RECT r{0, 0, 0, 0};
    GetPriceLabelRect(r, DragPrice);
    if (r.right <= r.left) return;
    TDrawView::DrawPriceScaleBox(dc, r, DragPrice);
}

void TTechForm::DrawDragDial(win::HDC dc, double) { TDrawView::DrawDragDial(dc, DragPrice); }

bool TTechForm::FindOrderLineNear(int x, int y, int* orderNo) {
    // While the lines are hidden none may be found, and the order number is set to -1 so that the
    // caller does not go on with an old one.
    if (!OrderLinesShown()) {
        if (orderNo) *orderNo = -1;
        return false;
    }
    return TDrawView::FindOrderLineNear(x, y, orderNo);
}

bool TTechForm::FindPositionLineAt(int x, int y) { return OrderLinesShown() && TDrawView::FindPositionLineAt(x, y); }

// ---- drawing ---------------------------------------------------------------------------------------

void TTechForm::DrawOrderLines(win::HDC dc, const win::RECT& plot, int, int) {
    // The recorded lines are cleared before any early return, so that lines no longer drawn cannot
    // be picked up either.
    ClearOrderLines(0);
    if (!dc || (viewAttr.property & 0x4000u) || PendingOrders.empty() || PendingOrders.front().totalVolume <= 0) return;
    win::HPEN linePens[2] = {}, boxPens[2] = {};
    win::COLORREF colours[2] = {};
    for (int side = 0; side < 2; ++side) {
        uint8_t style = 0;
        int32_t width = 0;
        // Styles 1 and 2 belong to buy and sell orders; the position lines take 4 and 5.
        ReadLineStyle(side == 0 ? 1 : 2, style, width, colours[side]);
        linePens[side] = CreateLinePen(style, width, colours[side]);
        boxPens[side] = win::CreatePen(win::PS_SOLID, 1, colours[side]);
    }
    win::HBRUSH fill = win::CreateSolidBrush(TolColour(1));
    win::HFONT font = win::CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    win::HGDIOBJ oldPen = win::SelectObject(dc, linePens[0]);
    win::HGDIOBJ oldBrush = win::SelectObject(dc, fill);
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    for (const ORDER_LINE_REC& r : PendingOrders) {
        // A record without volume marks the end of the list, and those after it are not read.
        if (r.totalVolume <= 0) break;
        if (OrderLineBeingChanged(r)) continue;
        int y = 0, d = 0;
        // Prices are stored in thousandths: 3512500 stands for 3512.5.
        if (!PriceToMainY(r.limitPrice / 1000.0, y, d)) continue;
        const bool dragged = DragOrderNo >= 0 && r.orderNo == DragOrderNo;
        std::string hint;
        if (dragged) {
            // Without the dial the dragged line follows the pointer, held inside the plot. With
            // the dial it stands at DragPrice, since the pointer then no longer gives the price.
            // The hint names what the right button does in each case.
            if (DialX <= 0) {
                win::POINT m{MouseX, MouseY};
                y = std::clamp(static_cast<int>(m.y), static_cast<int>(plot.top), static_cast<int>(std::max(plot.top, plot.bottom)));
                hint = "鼠标右键开放大镜，ESC键取消";
            } else {
                if (!PriceToMainY(DragPrice, y, d)) continue;
                hint = "鼠标右键关放大镜，ESC键取消";
            }
        }
        const int side = r.side == '0' ? 0 : 1;
        win::SelectObject(dc, linePens[side]);
        win::MoveToEx(dc, plot.left, y, nullptr);
        win::LineTo(dc, plot.right, y);
        // Only orders of the order store can be picked up (a link record has no store index).
        if (r.storeIndex >= 0) OrderLines[r.orderNo] = std::make_unique<TSimpleLine>(plot.left, y, plot.right, y, 0);
        // The label is built in two steps, because the number of decimals varies. With d = 2, a
        // buy that opens gives the format "%.2f 买开%i手", and 3 lots at 3512.5 become "3512.50
        // 买开3手".
        char fmt[64], label[128];
        std::snprintf(fmt, sizeof fmt, "%%.%if %s%s%%i手", d, side == 0 ? "买" : "卖",
                      r.offset == '3' ? "平今" : r.offset == '1' ? "平" : "开");
        std::snprintf(label, sizeof label, fmt, r.limitPrice / 1000.0, static_cast<int>(r.totalVolume));
        const std::string text = label;
        // The frame has its own solid one-pixel pen, so a dashed or thick line style does not
        // spoil the box.
        win::SelectObject(dc, boxPens[side]);
        const int textY = TolLabelBox(dc, plot, TolTextWidth(dc, text), y);
        TolText(dc, plot.left + 4, textY, text);
        if (!hint.empty()) TolText(dc, plot.right - TolTextWidth(dc, hint) - 60 + 4, textY, hint);
    }
    // The original objects go back into the DC first, as the pens, brush and font cannot be
    // deleted while selected.
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldBrush);
    win::SelectObject(dc, oldFont);
    for (int side = 0; side < 2; ++side) {
        win::DeleteObject(linePens[side]);
        win::DeleteObject(boxPens[side]);
    }
    win::DeleteObject(fill);
    win::DeleteObject(font);
}

void TTechForm::DrawPositionLines(win::HDC dc, const win::RECT& plot, int, int, double last) {
    // Kind 1 holds the position lines; they are cleared before the tests, as kind 0 is for the
    // orders.
    ClearOrderLines(1);
    if (!dc || (viewAttr.property & 0x4000u) || PositionMarks[0].volume < 1) return;
    win::HPEN linePens[2] = {}, boxPens[2] = {};
    for (int side = 0; side < 2; ++side) {
        uint8_t style = 0;
        int32_t width = 0;
        win::COLORREF colour = 0;
        ReadLineStyle(side == 0 ? 4 : 5, style, width, colour);
        linePens[side] = CreateLinePen(style, width, colour);
        boxPens[side] = win::CreatePen(win::PS_SOLID, 1, colour);
    }
    win::HBRUSH fill = win::CreateSolidBrush(TolColour(1));
    win::HFONT font = win::CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    win::HGDIOBJ oldPen = win::SelectObject(dc, linePens[0]);
    win::HGDIOBJ oldBrush = win::SelectObject(dc, fill);
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    const win::COLORREF oldText = win::GetTextColor(dc);
    for (const POSITION_LINE_REC& p : PositionMarks) {
        if (p.volume < 1) break;
        const double average = p.averagePrice / 1000.0;
        int y = 0, d = 0;
        if (!PriceToMainY(average, y, d)) continue;
        const int side = p.side == '0' ? 0 : 1;
        win::SelectObject(dc, linePens[side]);
        win::MoveToEx(dc, plot.left, y, nullptr);
        win::LineTo(dc, plot.right, y);
        // The line object itself is the key and the side its value, so two positions at the same
        // height both keep their entry.
        PositionLines[std::make_unique<TSimpleLine>(plot.left, y, plot.right, y, 0)] = p.side;
        // The sign turns for a sold position: average 3500, last 3510, volume 2 and multiplier 10
        // give 200 for a buy and -200 for a sell. A last price of 0 means none is known, and the
        // result is shown as 0.
        const double profit =
            last != 0 ? (last - average) * (side == 0 ? 1 : -1) * p.volume * static_cast<double>(p.multiplier) : 0;
        char fmt[64], buf[128];
        std::snprintf(buf, sizeof buf, "%s%.0f", profit >= 0 ? "盈" : "亏", std::fabs(profit));
        const std::string profitText = buf;
        std::snprintf(fmt, sizeof fmt, "%%.%if %s%%i手", d, side == 0 ? "买" : "卖");
        std::snprintf(buf, sizeof buf, fmt, average, static_cast<int>(p.volume));
        const std::string text = buf;
        const int w1 = TolTextWidth(dc, text), w2 = TolTextWidth(dc, profitText);
        win::SelectObject(dc, boxPens[side]);
        // The box is sized for both texts together, which are then written side by side in
        // different colours.
        const int textY = TolLabelBox(dc, plot, w1 + w2, y);
        win::SetTextColor(dc, TolColour(45));
        TolText(dc, plot.left + 4, textY, text);
        win::SetTextColor(dc, TolColour(profit >= 0 ? 3 : 2));
        TolText(dc, plot.left + w1 + 4, textY, profitText);
    }
    win::SetTextColor(dc, oldText);
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldBrush);
    win::SelectObject(dc, oldFont);
    for (int side = 0; side < 2; ++side) {
        win::DeleteObject(linePens[side]);
        win::DeleteObject(boxPens[side]);
    }
    win::DeleteObject(fill);
    win::DeleteObject(font);
}

// ---- the mouse --------------------------------------------------------------------------------------

bool TTechForm::OrderLineMouseMove(int x, int y) {
    // The pointer's place, where a dragged line without the dial is drawn.
    MouseX = x;
    MouseY = y;
    // With no drag running only the cursor changes over a line. False lets the caller go on with
    // its other work for the move.
    if (DragOrderNo < 0) {
        int no = -1;
        if (!FindOrderLineNear(x, y, &no)) return false;
        CursorMode = 2;
        win::SetCursor(Cursors[2]);
        return false;
    }
    CursorMode = 3;
    win::SetCursor(Cursors[2]);
    // The cursor labels follow the pointer during the drag as well (the repaint below draws
    // them there): the value label shows the price the order would take.
    CrossPoint = win::POINT{x, y};
    // With the dial open the move only limits the cursor and repaints; DragPrice is not taken from
    // the pointer's height.
    if (DialX > 0) {
        LimitDragCursor(x, y);
        Redraw();
        return true;
    }
    double price = 0;
    // When the pointer is outside the price area, the last DragPrice is kept.
    if (MainYToPrice(y, price)) {
        ORDER_LINE_REC rec{};
        GetDraggedOrder(rec);
        // The record's code may fill its array without a closing zero, so it is copied into a
        // zeroed buffer one byte longer.
        char code[sizeof rec.code + 1] = {};
        std::copy(rec.code, rec.code + sizeof rec.code, code);
        // The price is rounded to the contract's tick, so that the drag moves through prices an
        // order can have.
        RoundToStep(price, GetPriceTick(code));
        DragPrice = price;
    }
    Redraw();
    return true;
}

// Two clicks make a move: the first release over a line picks it up, and the next one drops it.
// FormMouseUp calls this after its own drags are dealt with.
bool TTechForm::OrderLineMouseUp(vcl::TMouseButton button, int x, int y) {
    if (button != vcl::mbLeft) return false;
    int no = -1;
    if (DragOrderNo < 0) {
        if (!FindOrderLineNear(x, y, &no)) return false;
        DragOrderNo = no;
        // A DialX of -1 means that the drag starts without the dial.
        DialX = DialY = -1;
        MouseX = x;
        MouseY = y;
        if (const ORDER_LINE_REC* r = FindPendingOrder(no)) DragPrice = r->limitPrice / 1000.0;
        CursorMode = 3;
        win::SetCursor(Cursors[2]);
        win::RECT whole{0, 0, 0, 0};
        // The cursor is confined to the main plot, widened over the price axis, for as long as the
        // line is held.
        GetMainPlotRect(whole, true);
        ClipCursorToClient(this, whole.left, whole.top, whole.right, whole.bottom);
        if (Panel2 && Panel2->Visible()) {
            // The cross hair is drawn over itself while still flagged as on, and only then are its
            // flag and bar reset.
            if (CrossHairOn) {
                win::HDC dc = HandleAllocated() ? win::GetDC(Handle()) : nullptr;
                if (dc) {
                    DrawCrossHair(dc);
                    win::ReleaseDC(Handle(), dc);
                }
            }
            CrossHairOn = false;
            CursorBar = -1;
            Panel2->SetVisible(false);
            // The focus returns to the chart once the info window is hidden, so that the ESC key
            // named in the hint arrives here.
            if (HandleAllocated()) win::SetFocus(Handle());
        }
        Redraw();
        return true;
    }
    // Snapping and confirming may change DragPrice. Unless the answer is 1 the old value comes
    // back and the drag goes on, with the order still held.
    const double kept = DragPrice;
    if (DialX > 0) SnapDragPrice(y);
    if (ConfirmOrderLineDrag() == 1) EndOrderLineDrag();
    else DragPrice = kept;
    return true;
}
