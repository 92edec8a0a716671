// The cross-hair, the cursor labels and the info window of the K-line chart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/view/techfm.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/barsearch.h"
#include "public/filehelpers.h"
#include "public/detailitems.h"
#include "public/refermgr.h"
#include "trend/tline.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

bool TechCrossRectEmpty(const win::RECT& r) { return r.right == r.left || r.bottom == r.top; }

// The label box colours: fill, frame and text.
void TechLabelColours(uint32_t& fill, uint32_t& ink) {
    if (techpaint::IsDark(SystemColorTable[0])) {
        fill = 0xFF6100;  // RGB (0x00, 0x61, 0xFF)
        ink = 0xFFFFFF;
    } else {
        fill = 0xFFFFFF;
        ink = 0xFF6100;
    }
}

// Fills, frames and writes one label. The text starts 2 pixels inside, so callers size the box 4
// pixels larger than the text in both directions.
void TechDrawBox(win::HDC dc, const win::RECT& r, const std::string& text) {
    uint32_t fill, ink;
    TechLabelColours(fill, ink);
    techpaint::Fill(dc, r, fill);
    win::HBRUSH frame = win::CreateSolidBrush(ink);
    win::FrameRect(dc, &r, frame);
    win::DeleteObject(frame);
    win::SetTextColor(dc, ink);
    techpaint::Text(dc, r.left + 2, r.top + 2, text);
}

// An amount as the info window shows it.
std::string TechAmountText(double a) {
    char buf[64];
    // The first threshold reached picks the unit: 123456789 reads 1.23亿, 25000 reads 2.50万, and
    // 999 stays a plain number padded to 8 characters. Negative amounts fall to the last branch.
    if (a >= 1e12) std::snprintf(buf, sizeof buf, "%.2f万亿", a * 1e-12);
    else if (a >= 1e8) std::snprintf(buf, sizeof buf, "%.2f亿", a * 1e-8);
    else if (a >= 10000) std::snprintf(buf, sizeof buf, "%.2f万", a * 1e-4);
    else std::snprintf(buf, sizeof buf, "%8.2f", a);
    return buf;
}

}  // namespace

// The plot without its axis columns and margins. Left and top edges belong to it, right and bottom
// do not.
bool TTechForm::InPlotArea(int x, int y) const {
    return x >= PlotRect.left + LeftAxisColumn() && x < PlotRect.right - RightAxisColumn() &&
           y >= PlotRect.top + techlayout::TopMargin && y < PlotRect.bottom - techlayout::BottomMargin;
}

// Draws with the XOR mode, so a second call at the same point removes what the first one drew.
// Callers therefore erase before they change CrossPoint or CrossHairOn, and draw again after. A DC
// passed in is borrowed; without one the method gets and releases its own.
void TTechForm::DrawCrossHair(win::HDC given) {
    if (!CrossHairOn || !InPlotArea(CrossPoint.x, CrossPoint.y) || !HandleAllocated()) return;
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    {
        techpaint::Pen pen(dc, SystemColorTable[15]);
        const int rop = win::SetROP2(dc, win::R2_XORPEN);
        techpaint::Line(dc, PlotRect.left + LeftAxisColumn(), CrossPoint.y, PlotRect.right - RightAxisColumn(), CrossPoint.y);
        techpaint::Line(dc, CrossPoint.x, PlotRect.top + techlayout::TitleHeight + 1, CrossPoint.x,
                        PlotRect.bottom - techlayout::BottomMargin);
        win::SetROP2(dc, rop);
    }
    if (!given) win::ReleaseDC(Handle(), dc);
}

// With draw false the label areas are restored from BackBitmap and their rectangles cleared; with
// draw true new labels are drawn at CrossPoint and their rectangles remembered for the next erase.
// A move of CrossPoint therefore stands between one call of each kind.
void TTechForm::DrawCursorLabels(win::HDC given, bool draw) {
    if (AxisCount <= 0 || !TimeAxis || !HandleAllocated()) return;
    win::HDC dc = given ? given : win::GetDC(Handle());
    if (!dc) return;
    if (!draw) {
        if ((!TechCrossRectEmpty(ValueLabelRect) || !TechCrossRectEmpty(TimeLabelRect)) && BackBitmap.IsCreated()) {
            win::HDC src = win::CreateCompatibleDC(dc);
            win::HGDIOBJ old = BackBitmap.SelectInto(src);
            if (!TechCrossRectEmpty(ValueLabelRect)) {
                const win::RECT& r = ValueLabelRect;
                const int w = r.right - r.left, h = r.bottom - r.top;
                // The lines drawn over the label's area come back with it.
                win::HDC mem = win::CreateCompatibleDC(dc);
                // The bitmap reaches from the window's origin to the label's lower right corner,
                // so the lines can be drawn with their usual window coordinates. Building the area
                // off screen first avoids showing it without its lines.
                win::HBITMAP bmp = win::CreateCompatibleBitmap(dc, std::max(1, static_cast<int>(r.right)),
                                                               std::max(1, static_cast<int>(r.bottom)));
                win::HGDIOBJ oldBmp = win::SelectObject(mem, bmp);
                win::BitBlt(mem, r.left, r.top, w, h, src, r.left, r.top, win::SRCCOPY);
                for (unsigned i = 0; i < LineCount && i < 128; ++i)
                    if (TLine* line = Lines[i]) {
                        line->Draw(mem, false);
                    }
                win::BitBlt(dc, r.left, r.top, w, h, mem, r.left, r.top, win::SRCCOPY);
                win::SelectObject(mem, oldBmp);
                win::DeleteObject(bmp);
                win::DeleteDC(mem);
            }
            if (!TechCrossRectEmpty(TimeLabelRect)) {
                const win::RECT& r = TimeLabelRect;
                win::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, r.left, r.top, win::SRCCOPY);
            }
            BackBitmap.Deselect(old);
            win::DeleteDC(src);
        }
        // Cleared rectangles make a second erase do nothing.
        ValueLabelRect = TimeLabelRect = win::RECT{0, 0, 0, 0};
    } else if (InPlotArea(CrossPoint.x, CrossPoint.y)) {
        techpaint::Font font(dc, 10);
        const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
        const int y = CrossPoint.y;
        // Value label: the pane under the point.
        if (!(DragOrderNo >= 0 && DialX >= 0))
            for (int k = 0; k < PaneCount; ++k) {
                const win::RECT& p = PaneRects[k];
                if (y < p.top + techlayout::TitleHeight || y >= p.bottom) continue;
                const double h = p.bottom - p.top - techlayout::TitleHeight;
                // The value follows linearly from the height above the pane's bottom: with h 200,
                // a range of 10 to 20 and a point 100 pixels above the bottom, v is 15. On a
                // reversed axis the distance counts from the top, so 50 pixels below the title
                // gives 12.5.
                const double lo = PaneRanges[k][0], hi = PaneRanges[k][1];
                // The main pane is reversed whenever N37 is checked; sub panes need ReverseSub as
                // well.
                const bool reversed = N37->Checked() && (k == 0 || ReverseSub);
                double v = reversed ? lo + (y - p.top - techlayout::TitleHeight) / h * (hi - lo)
                                    : lo + (p.bottom - y) / h * (hi - lo);
                // A dragged order line: the price it would be placed at, on the contract's tick.
                if (DragOrderNo >= 0) {
                    ORDER_LINE_REC dragged{};
                    GetDraggedOrder(dragged);
                    // The code field need not end in a zero byte, so it is copied into a buffer
                    // one byte longer.
                    char code[sizeof dragged.code + 1] = {};
                    std::memcpy(code, dragged.code, sizeof dragged.code);
                    RoundToStep(v, GetPriceTick(code));
                }
                int d = NameRecord ? NameRecord->decimals : 2;
                // Converted after the rounding, because the tick is in the contract's own unit.
                if (k == 0 && ShowAltUnit && HasAltUnit) {
                    v *= UnitFactor;
                    d = UnitDecimals;
                }
                if (!std::isfinite(v)) break;
                char text[64];
                std::snprintf(text, sizeof text, "%.*f", std::clamp(d, 0, 10), v);
                const win::SIZE z = techpaint::TextSize(dc, text);
                // The label stands beside the right axis column and moves to the left edge when
                // the mouse would be under it. With the pane's right edge at 800, a column of 60
                // and text 40 wide, left is 696, so a mouse at 700 sends it left.
                int left = p.right - RightAxisColumn() - z.cx - 4;
                if (CrossPoint.x >= left) left = p.left + LeftAxisColumn();
                ValueLabelRect = win::RECT{left, y - z.cy - 4, left + z.cx + 4, y};
                TechDrawBox(dc, ValueLabelRect, text);
                break;
            }
        // Time label: the cursor slot, or the slot under the mouse.
        int slot = CursorBar;
        // CursorBar wins; the mouse decides only while no cursor slot is set, and a position
        // beyond the last slot gives no label.
        if (slot == -1 && InPlotArea(MousePoint.x, MousePoint.y)) {
            slot = SlotAt(MousePoint.x);
            if (slot >= AxisCount) slot = -1;
        }
        if (slot >= 0 && slot < AxisCount) {
            const bool minutes = periodTag <= 7 || periodTag == 13 || periodTag == 14;
            PACKED_DATETIME t = PACKED_DATETIME::FromValue(TimeAxis[slot]);
            char text[64];
            if (minutes) {
                t = g_ReferMgr.MarketToReferTime(contract.marketIndex, t);
                std::snprintf(text, sizeof text, "%02u-%02u %02u:%02u", static_cast<unsigned>(t.month),
                              static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute));
            } else {
                static const char* kDays[] = {"日", "一", "二", "三", "四", "五", "六"};
                // The clamp keeps the weekday of an odd date inside the array of seven names.
                const int wd = std::clamp(PackedDayOfWeek(t), 0, 6);
                std::snprintf(text, sizeof text, "%u-%02u-%02u(%s)", static_cast<unsigned>(t.year),
                              static_cast<unsigned>(t.month), static_cast<unsigned>(t.day), kDays[wd]);
            }
            const win::SIZE z = techpaint::TextSize(dc, text);
            int left = CrossPoint.x;
            const int edge = PlotRect.right - RightAxisColumn() - z.cx - 4;
            // Near the right end the label is pushed back so that it stays clear of the axis
            // column.
            if (left > edge) left = edge;
            const int top = PlotRect.bottom - techlayout::BottomMargin;
            TimeLabelRect = win::RECT{left, top, left + z.cx + 4, top + z.cy + 4};
            TechDrawBox(dc, TimeLabelRect, text);
        }
        win::SetBkMode(dc, oldMode);
    }
    if (!given) win::ReleaseDC(Handle(), dc);
}

// Fills the info window for the bar under the cursor. It returns at once while the window is
// hidden, so the window has to be shown before the call, as DoubleClickAt does.
void TTechForm::UpdateInfoWindow() {
    if (!Panel2 || !Panel2->Visible()) return;
    Panel2->Font()->SetColor(vcl::TColor(SystemColorTable[30] & 0xFFFFFF));
    const TMarketData* m = FindMarket(contract.marketIndex);
    const int type = m ? m->marketInfo.marketType : 0;
    Label9->SetCaption(type == 1 || type == 4 ? "持    仓" : type == 5 ? "订 货 量" : "成交金额");
    const IDS* ids = GetNameRecord(contract);
    const bool settlement = ids && IsSettlementPriceCategory(ids);
    const bool showSettle = type == 1 && periodTag == 8 && settlement;
    Label10->SetVisible(showSettle);
    Label20->SetVisible(showSettle);
    Panel2->SetHeight(showSettle ? Label20->Top() + Label20->Height() + 3 : Label10->Top() + 1);
    vcl::TLabel* values[] = {Label11, Label12, Label13, Label14, Label15, Label16, Label17, Label18, Label19, Label20};
    // The cursor is a slot of the time axis, not a bar number, so the bar is looked up by the
    // slot's time; a slot without a bar shows dashes.
    const int bar = CursorBar >= 0 && CursorBar < AxisCount && TimeAxis ? FindBarByTime(Bars, BarCount, TimeAxis[CursorBar]) : -1;
    if (bar < 0 || !ids) {
        for (vcl::TLabel* l : values) l->SetCaption("------");
        return;
    }
    const KLINE_REC& b = Bars[bar];
    const bool day = periodTag == 8;
    int32_t ref = 0;
    // The reference is the previous bar's close, or for day bars what GetRefPriceFrom takes from
    // the previous bar. The first bar has none and keeps 0, which makes the percentage 0 below.
    if (bar > 0) ref = day ? GetRefPriceFrom(&Bars[bar - 1], ids) : Bars[bar - 1].close;
    int32_t price = b.close;
    if (day && m) {
        CDateTime today = m->GetTradingDayOfStored();
        CDateTime at{};
        at.FromPacked(PACKED_DATETIME::FromValue(b.time));
        // For the bar of the current trading day the live reference and last price replace the
        // stored ones. The live price goes only into change and percentage; the close label still
        // shows the bar's close.
        if (at.IsSameDay(today)) {
            ref = GetRefPrice(ids);
            if (const REALDATA* rd = GetRealRecord(contract)) price = rd->lastPrice;
        }
    }
    const double scale = ids->priceScale ? ids->priceScale : 1.0;
    const double factor = ShowAltUnit && HasAltUnit ? UnitFactor : 1.0;
    const int d = std::clamp<int>(ShowAltUnit && HasAltUnit ? UnitDecimals : ids->decimals, 0, 10);
    // Raw prices are whole numbers: 10500 against a reference of 10000 with scale 100 is a change
    // of +5.00 and +5.00%.
    const double change = (price - ref) / scale;
    const double pct = ref != 0 ? (price - ref) * 100.0 / ref : 0.0;
    char text[64];
    const bool minutes = periodTag < 8 || periodTag > 12;
    if (minutes) {
        const PACKED_DATETIME t = g_ReferMgr.MarketToReferTime(contract.marketIndex, PACKED_DATETIME::FromValue(b.time));
        std::snprintf(text, sizeof text, "%02d%02d%02d%02d", static_cast<int>(t.month), static_cast<int>(t.day),
                      static_cast<int>(t.hour), static_cast<int>(t.minute));
    } else {
        const PACKED_DATETIME t = PACKED_DATETIME::FromValue(b.time);
        std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(t.year), static_cast<int>(t.month),
                      static_cast<int>(t.day));
    }
    Label11->SetCaption(text);
    // Compares raw prices, before scale and unit factor, since ref is raw too.
    auto colour = [&](vcl::TLabel* l, int32_t v) {
        l->Font()->SetColor(vcl::TColor(SystemColorTable[PriceColorIndex(v, ref)] & 0xFFFFFF));
    };
    auto priceText = [&](int32_t v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", d, v / scale * factor);
        return std::string(buf);
    };
    std::snprintf(text, sizeof text, "%+.*f", d, change * factor);
    Label12->SetCaption(text);
    std::snprintf(text, sizeof text, "%+.2f%%", pct);
    Label13->SetCaption(text);
    Label14->SetCaption(priceText(b.close));
    for (vcl::TLabel* l : {Label12, Label13, Label14}) colour(l, b.close);
    Label15->SetCaption(priceText(b.open));
    colour(Label15, b.open);
    Label16->SetCaption(priceText(b.high));
    colour(Label16, b.high);
    Label17->SetCaption(priceText(b.low));
    colour(Label17, b.low);
    // A value that is not finite reads as 0.
    const double volume = std::isfinite(b.volume) ? static_cast<double>(b.volume) : 0.0;
    std::snprintf(text, sizeof text, "%.0f", volume);
    Label18->SetCaption(text);
    const vcl::TColor info = vcl::TColor(SystemColorTable[32] & 0xFFFFFF);
    Label18->Font()->SetColor(info);
    if (type == 1 || type == 4 || type == 5) {
        std::snprintf(text, sizeof text, "%u", b.openInterest);
        Label19->SetCaption(text);
    } else {
        Label19->SetCaption(TechAmountText(std::isfinite(b.amount) ? static_cast<double>(b.amount) : 0.0));
    }
    Label19->Font()->SetColor(info);
    // Label20 is filled even when hidden: its row shows only for market type 1 on day bars.
    if (settlement) {
        Label20->SetCaption(priceText(b.settlement));
        colour(Label20, b.settlement);
    } else {
        Label20->SetCaption("------");
        Label20->Font()->SetColor(info);
    }
}

// ---- the cursor -------------------------------------------------------------------------------------------

void TTechForm::MoveCursor(int slot, win::POINT point) {
    // The order is fixed: erase labels and cross-hair at the old point, change point and slot,
    // then draw both again. Changing CrossPoint first would leave the old XOR lines on screen. A
    // slot off the axis becomes -1, meaning none.
    if (!HandleAllocated()) return;
    win::HDC dc = win::GetDC(Handle());
    DrawCursorLabels(dc, false);
    if (CrossHairOn) DrawCrossHair(dc);
    CrossPoint = point;
    CursorBar = slot >= 0 && slot < AxisCount ? slot : -1;
    DrawPaneTitles(dc, false);
    DrawCursorLabels(dc, true);
    if (CrossHairOn) DrawCrossHair(dc);
    win::ReleaseDC(Handle(), dc);
    UpdateInfoWindow();
}

// Does nothing while the bar table is open, an order line is dragged or there is no axis. Outside
// the main pane it toggles between one enlarged sub pane and the saved shares; inside it toggles
// the cross-hair and the info window.
void TTechForm::DoubleClickAt(int x, int y) {
    if ((DrawGrid1 && DrawGrid1->Visible()) || AxisCount <= 0 || DragOrderNo >= 0 || PaneCount < 1) return;
    const win::RECT& main = PaneRects[0];
    if (y >= main.bottom || y < main.top) {
        // Below the main pane: a sub pane is maximised, or the shares come back.
        if (PaneMaximised) {
            for (int k = 0; k < kKLinePanes; ++k) PaneShares[k] = SavedPaneShares[k];
        } else {
            for (int k = 0; k < kKLinePanes; ++k) SavedPaneShares[k] = PaneShares[k];
            int hit = 0;
            for (int k = 1; k < PaneCount && !hit; ++k)
                if (y > PaneRects[k].top && y < PaneRects[k].bottom) hit = k;
            for (int k = 1; k < kKLinePanes; ++k) PaneShares[k] = 0;
            // The hit pane gets all that the main pane leaves: shares of 0.52, 0.16, 0.16, 0.16
            // with pane 2 hit become 0.52, 0, 0.48, 0.
            if (hit) PaneShares[hit] = 1.0 - PaneShares[0];
        }
        PaneMaximised = !PaneMaximised;
        LayoutPanes(false);
        Redraw();
        return;
    }
    const int b = SlotAt(x);
    if (CrossHairOn) DrawCrossHair(nullptr);
    CrossHairOn = !CrossHairOn;
    if (Panel2) Panel2->SetVisible(CrossHairOn);
    if (CrossHairOn) {
        CursorBar = b < AxisCount ? b : -1;
        CrossPoint = MousePoint;
        DrawCrossHair(nullptr);
        UpdateInfoWindow();
    } else {
        CursorBar = -1;
        DrawPaneTitles(nullptr, true);
    }
}

// Handles one mouse move in stages, and a stage that uses the move ends it: the open bar table,
// then the drag steps, then an order line. What remains updates slot, labels, cross-hair and info
// window.
void TTechForm::FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y) {
    TDrawView::FormMouseMove(Sender, Shift, X, Y);
    if (techClosed_ || !HandleAllocated()) return;
    // 1. Leave and hover notices.
    if (!LeaveTracking || !HoverTracking) {
        win::TRACKMOUSEEVENT t{};
        t.cbSize = sizeof t;
        // Windows sends each of these notices once per request. WndProc clears the hover flag and
        // OnMouseLeave the leave flag, and the next move asks again; hover alone is renewed while
        // the leave request still stands.
        t.dwFlags = LeaveTracking ? win::TME_HOVER : (win::TME_LEAVE | win::TME_HOVER);
        t.hwndTrack = Handle();
        t.dwHoverTime = win::HOVER_DEFAULT;
        win::TrackMouseEvent(&t);
        LeaveTracking = HoverTracking = true;
    }
    // 2., 3. The tooltip goes once the mouse leaves its point.
    if (DrawGrid1 && DrawGrid1->Visible()) {
        if (TipPoint.x != -1) {
            TipPoint = win::POINT{-1, -1};
            HideTip();
        }
        return;
    }
    if (TipPoint.x != -1 && (std::abs(X - TipPoint.x) > 3 || std::abs(Y - TipPoint.y) > 3)) {
        TipPoint = win::POINT{-1, -1};
        HideTip();
    }
    MousePoint = win::POINT{X, Y};
    // The drags, the zone, the drawn line in work and the pointer shape.
    if (MouseMoveDragSteps(Sender, X, Y)) return;
    if (OrderLineMouseMove(X, Y)) return;
    win::HDC dc = win::GetDC(Handle());
    if (!dc) return;
    DrawCycleTable(dc);
    // 11. The cursor slot follows the mouse while the cross-hair is on.
    if (AxisCount > 0 && TimeAxis && CrossHairOn) {
        int s = SlotAt(X);
        if (s >= AxisCount) s = -1;
        if (s != CursorBar) {
            CursorBar = s;
            DrawPaneTitles(dc, true);
        }
    }
    // 12. Labels and cross-hair at the new point.
    if (X != CrossPoint.x || Y != CrossPoint.y) {
        // Same order as in MoveCursor, with the old point still in CrossPoint for the two erasing
        // calls.
        DrawCursorLabels(dc, false);
        if (CrossHairOn) DrawCrossHair(dc);
        CrossPoint = win::POINT{X, Y};
        DrawCursorLabels(dc, true);
        if (CrossHairOn) DrawCrossHair(dc);
        win::ReleaseDC(Handle(), dc);
        UpdateInfoWindow();
        return;
    }
    win::ReleaseDC(Handle(), dc);
}
