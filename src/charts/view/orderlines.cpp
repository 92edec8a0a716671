// The chart-view base's order and position lines: their data, styles and pens, hit tests, the
// drag dial and price box, and the drop of a dragged order line (found again in the order store
// by its number; modified only when it still works at the price and volume the chart drew).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "charts/draw/drawroutines.h"
#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "controls/menuitems.h"
#include "controls/msgboxlib.h"
#include "orderpanels/orderpanelmgr.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "trade/traderrecords.h"
#include "trend/comlineprop.h"
#include "views/mvchild.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Keeps a copy of the contract's orders and positions and serves drawing, picking and dragging
// from it. RefreshOrderLines fills PendingOrders and PositionMarks; the other methods find an
// order there by number. A drag lives in shared fields: DragOrderNo names the order, DialX and
// DialY place the dial, DragPrice holds the new price. ConfirmOrderLineDrag looks up DragOrderNo,
// so it has to run before EndOrderLineDrag resets it. Requests to the order store go to a
// ChartOrders() service if one is set, otherwise to the order panel manager.
constexpr int kOrderDialRadius = 73;
constexpr int kOrderDialRing = 3;
// Pixels between neighbouring price marks. The dial, the price box and SnapDragPrice share this
// value, so the price picked at a mark is the price written beside it.
constexpr int kOrderDialStep = 17;
// Inside this radius the cursor moves freely. The dial's marks and its cursor line also end on
// this circle.
constexpr int kOrderDialFree = 69;
// Least distance of the anchor from the top and left client edges; 79 leaves 6 pixels beyond the
// outer ring of radius 73.
constexpr int kOrderDialEdge = 79;
constexpr uint8_t kOrderLineConfig = 5;
// The widest line the property dialog offers.
constexpr int32_t kOrderLineMaxWidth = 5;

// These names are the keys of the saved settings. ReadLineStyle and OrderLineProperties both come
// through here, so a changed string would leave earlier settings unread. Kind 1 and unlisted kinds
// take the default.
const char* OrderLineSection(int kind) {
    switch (kind) {
        case 2: return "SellCommisionLine";
        case 4: return "BuyPositionLine";
        case 5: return "SellPositionLine";
        default: return "BuyCommisionLine";
    }
}

// Keys count from 1 and the table from 0, so key 12 reads entry 11; a key must be at least 1. The
// mask keeps the 24 colour bits.
win::COLORREF OrderLineColour(int key) { return SystemColorTable[key - 1] & 0xFFFFFF; }

// A dial or price-box price with the tick's decimals.
std::string OrderLinePriceText(double price, double tick) {
    char text[64];
    if (tick >= 1) std::snprintf(text, sizeof text, "%d", static_cast<int>(price));
    else std::snprintf(text, sizeof text, "%.*f", TickDecimals(tick), price);
    return text;
}

const CZorqOrderField* OrderLineStoreRecord(int index) {
    // A getOrder service has to answer null for a negative index itself, because
    // ConfirmOrderLineDrag passes on the -1 of a failed search. The range test below covers the
    // manager's store.
    if (ChartOrders().getOrder) return ChartOrders().getOrder(index);
    OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance();
    return index >= 0 && mgr && mgr->getOrder ? mgr->getOrder(index) : nullptr;
}

// The order panels' store searched for the working order of that number and code.
int OrderLineFindInStore(int32_t orderNo, const char* code) {
    // The first null record ends the search, so the store's records must follow one another
    // without gaps. The cap of 1048576 ends the loop even if a service never answers null.
    for (int i = 0; i < (1 << 20); ++i) {
        const CZorqOrderField* o = OrderLineStoreRecord(i);
        if (!o) break;
        // One byte longer than the field and zeroed, so that atol meets a terminator even when
        // OrderRef fills its whole width.
        char ref[sizeof o->OrderRef + 1] = {};
        std::memcpy(ref, o->OrderRef, sizeof o->OrderRef);
        if (std::atol(ref) == orderNo && strncasecmp(o->InstrumentID, code, sizeof o->InstrumentID) == 0) return i;
    }
    return -1;
}


// Selects a GDI object for the scope and deletes it afterwards.
class OrderLineObject {
public:
    // A null object is neither selected nor deleted. Several of these in one scope are undone in
    // reverse order, which hands the DC back its earlier objects step by step.
    OrderLineObject(win::HDC dc, win::HGDIOBJ obj) : dc_(dc), obj_(obj), old_(obj ? win::SelectObject(dc, obj) : nullptr) {}
    ~OrderLineObject() {
        if (obj_) {
            // The old object goes back first, since a pen, brush or font should not be deleted
            // while it is selected into a DC.
            win::SelectObject(dc_, old_);
            win::DeleteObject(obj_);
        }
    }
    OrderLineObject(const OrderLineObject&) = delete;
    OrderLineObject& operator=(const OrderLineObject&) = delete;

private:
    win::HDC dc_;
    win::HGDIOBJ obj_, old_;
};

// Zero lets the change go on; any other value is a code for OrderLineShowError. With neither a
// service nor a manager the answer is 1, which stops ConfirmOrderLineDrag.
int OrderLineCheck(const char* code, double price, int volume) {
    if (ChartOrders().check) return ChartOrders().check(code, price, volume);
    OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance();
    return mgr ? mgr->CheckOrder(mgr->FindTradeContract(code), price, volume) : 1;
}

int OrderLineModify(int index, double price) {
    if (ChartOrders().modify) return ChartOrders().modify(index, price);
    OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance();
    return mgr ? mgr->ModifyOrderAt(index, price, 0) : 1;
}

void OrderLineShowError(win::HWND owner, int code) {
    if (ChartOrders().showError) return ChartOrders().showError(owner, code);
    if (OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance()) mgr->ShowCheckError(owner, code);
}

win::HFONT OrderDialFont() {
    return win::CreateFontA(14, 0, 0, 0, 400, 0, 0, 0, win::ANSI_CHARSET, 0, 0, 0, win::FF_SWISS, "Arial");
}

}  // namespace

// ---- free operations ------------------------------------------------------------------------------

int32_t OrderLinePriceField(double price) { return static_cast<int32_t>(std::llround(price * 1000.0)); }

// A negative storeIndex answers false before the store is asked. The manager is required even when
// a getOrder service supplies the record, because IsChangingOrder is its method.
bool OrderLineBeingChanged(const ORDER_LINE_REC& r) {
    if (r.storeIndex < 0) return false;
    OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance();
    if (!mgr) return false;
    const CZorqOrderField* o = OrderLineStoreRecord(r.storeIndex);
    return o && mgr->IsChangingOrder(*o);
}

// The static is built on the first call and returned by reference, so a service assigned through
// it is seen by all later callers.
ChartOrderServices& ChartOrders() {
    static ChartOrderServices services;
    return services;
}

void RoundToStep(double& value, double step) {
    if (step == 0) return;
    // Half a unit is added away from zero before truncating. With step 0.5, 10.3 gives 20.6 + 0.5
    // = 21.1, then 21, so 10.5; -10.3 gives -10.5 in the same way.
    const double n = value > 0 ? std::trunc(value / step + 0.5) : std::trunc(value / step - 0.5);
    value = step * n;
}

win::COLORREF MidColor(win::COLORREF a, win::COLORREF b) {
    // Each component is isolated before averaging so that no carry runs into its neighbour. The
    // halving drops the remainder: 255 and 0 give 127.
    const unsigned r = ((a & 0xFF) + (b & 0xFF)) / 2;
    const unsigned g = (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2;
    const unsigned bl = (((a >> 16) & 0xFF) + ((b >> 16) & 0xFF)) / 2;
    return r | g << 8 | bl << 16;
}

double GetPriceTick(const char* code) {
    if (ChartOrders().priceTick) return code ? ChartOrders().priceTick(code) : 0;
    OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance();
    if (!mgr || !code) return 0;
    const double tick = mgr->GetPriceTick(mgr->FindTradeContract(code));
    return tick > 0 ? tick : 0;
}

int TickDecimals(double tick) {
    // Written as a negated comparison so that a NaN tick also ends here, along with zero and
    // negative ones.
    if (!(tick > 0) || tick >= 1) return 0;
    const double l = -std::log10(tick);
    int n = static_cast<int>(l);
    // A tick of 0.05 gives about 1.301, so 1 becomes 2 decimals. A tick of 0.01 gives about 2 and
    // stays at 2; the 1e-6 margin absorbs the rounding error of log10.
    if (l - n >= 1e-6) ++n;
    return n;
}

// ---- data ---------------------------------------------------------------------------------------

void TDrawView::RefreshOrderLines() {
    // Both lists are emptied before the tests below, so a contract that fails one of them keeps no
    // lines of the previous contract. The zeroed volumes also mark the end of the positions.
    std::memset(PositionMarks, 0, sizeof PositionMarks);
    PendingOrders.clear();
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* market = FindMarket(stk.marketIndex);
    if (!market || stk.contractIndex >= market->contractCount) return;
    if (!market->IsExtNameCategory(market->GetContractCategory(stk.contractIndex))) return;
    const EXTNAME* ext = market->GetExtName(stk.contractIndex);
    if (!ext) return;
    char code[sizeof ext->code + 1] = {};
    std::memcpy(code, ext->code, sizeof ext->code);
    if (!code[0]) return;
    char second[sizeof code] = {};
    if ((market->marketId == 2200 || market->marketId == 2201) && std::strlen(code) == 6) {
        // The third character is left out: AB2405 becomes AB405. For other codes the zeroed buffer
        // stays empty, which tells the service that there is no second code.
        second[0] = code[0], second[1] = code[1];
        std::memcpy(second + 2, code + 3, 3);
    }
    if (ChartOrders().readMarks) ChartOrders().readMarks(code, second, stk, PositionMarks, 4, PendingOrders);
}

const char* TDrawView::StyleName(int style) {
    switch (style) {
        case 1: return "Dash";
        case 2: return "Dot";
        case 3: return "DashDot";
        case 4: return "DashDotDot";
        default: return "Solid";
    }
}

// Compares with the very names StyleName returns, so both stay in step when a style is added.
// Missing or unknown text falls back to 0, which is solid.
uint8_t TDrawView::ParseLineStyle(const char* text) {
    if (!text) return 0;
    for (uint8_t s = 1; s <= 4; ++s)
        if (std::strcmp(text, StyleName(s)) == 0) return s;
    return 0;
}

void TDrawView::ReadLineStyle(int kind, uint8_t& style, int32_t& width, win::COLORREF& colour) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const char* section = OrderLineSection(kind);
    const bool position = kind == 4 || kind == 5;
    style = ParseLineStyle(cfg->GetString(kOrderLineConfig, section, "Style", "Solid").c_str());
    // The property dialog offers widths 1 to 5; 0 is the thin default of the order lines.
    width = std::clamp(cfg->GetInt(kOrderLineConfig, section, "Width", position ? 2 : 0), 0, kOrderLineMaxWidth);
    colour = OrderLineColour(position ? 45 : 44);
    // The hex digits are the COLORREF itself, with red in the low byte, so "0000ff" is red. Text
    // that does not parse leaves the default colour from the system table.
    const std::string text = cfg->GetString(kOrderLineConfig, section, "Color", "");
    unsigned value = 0;
    if (!text.empty() && std::sscanf(text.c_str(), "%06x", &value) == 1) colour = value & 0xFFFFFF;
}

win::HPEN TDrawView::CreateLinePen(int style, int width, win::COLORREF colour) {
    const win::DWORD w = static_cast<win::DWORD>(std::max(width, 0));
    win::DWORD pattern[6] = {};
    win::DWORD n = 0;
    // Entries alternate between dash and gap length. The gaps grow by two for each unit of width
    // so that the dashes of thick lines stay apart: style 1 at width 2 draws 18 and skips 9.
    switch (style) {
        case 1: pattern[0] = 18, pattern[1] = 2 * w + 5, n = 2; break;
        case 2: pattern[0] = 3, pattern[1] = 2 * w + 2, n = 2; break;
        case 3: pattern[0] = 9, pattern[1] = 2 * w + 5, pattern[2] = 3, pattern[3] = 2 * w + 5, n = 4; break;
        case 4:
            pattern[0] = 9, pattern[1] = 2 * w + 2, pattern[2] = 3, pattern[3] = 2 * w + 2, pattern[4] = 3,
            pattern[5] = 2 * w + 2, n = 6;
            break;
        default: return win::CreatePen(style, width, colour);
    }
    win::LOGBRUSH brush{};
    brush.lbStyle = win::BS_SOLID;
    brush.lbColor = colour;
    // CreatePen turns its dashed styles solid when the width exceeds one pixel, so dashed lines
    // use a geometric pen with their own pattern, of which the first n entries are read.
    return win::ExtCreatePen(win::PS_GEOMETRIC | win::PS_USERSTYLE, w, &brush, n, pattern);
}

void TDrawView::ClearOrderLines(int which) {
    if (which == 0) OrderLines.clear();
    else PositionLines.clear();
}

// ---- hit tests ------------------------------------------------------------------------------------

bool TDrawView::FindOrderLineAt(int x, int y, int* orderNo, int tolerance) {
    // Set before the search, so a miss leaves -1 and no number from an earlier call.
    if (orderNo) *orderNo = -1;
    for (const auto& [no, line] : OrderLines) {
        if (!line) continue;
        // The lines of the local link's records are shown, never picked up.
        const ORDER_LINE_REC* rec = FindPendingOrder(no);
        if (!rec || rec->storeIndex < 0) continue;
        // The floor of 3 keeps thin lines catchable: width 1 with tolerance 0 is hit within 3,
        // width 5 with tolerance 2 within 7. The first line that matches wins, even if a later one
        // is nearer.
        if (line->HitTest(x, y) <= std::max(3, line->GetWidth() + tolerance)) {
            if (orderNo) *orderNo = no;
            return true;
        }
    }
    return false;
}

bool TDrawView::FindPositionLineAt(int x, int y) {
    for (const auto& [line, side] : PositionLines) {
        (void)side;
        if (line && line->HitTest(x, y) <= std::max(5, line->GetWidth())) return true;
    }
    return false;
}

// The result points into PendingOrders and is valid until RefreshOrderLines clears that list; copy
// the record if it must live longer.
const ORDER_LINE_REC* TDrawView::FindPendingOrder(int32_t orderNo) const {
    for (const ORDER_LINE_REC& r : PendingOrders)
        if (r.orderNo == orderNo) return &r;
    return nullptr;
}

// Leaves out untouched when the order is no longer listed, so callers pass a zeroed record and
// then go on with an empty code and side 0.
void TDrawView::GetDraggedOrder(ORDER_LINE_REC& out) const {
    if (const ORDER_LINE_REC* r = FindPendingOrder(DragOrderNo)) out = *r;
}

char TDrawView::GetOrderSide(int32_t orderNo) const {
    const ORDER_LINE_REC* r = FindPendingOrder(orderNo);
    // An unknown order gives the value 0, which differs from the character '0' that stands for
    // buy.
    return r ? r->side : 0;
}

// ---- the drag -----------------------------------------------------------------------------------

void TDrawView::EndOrderLineDrag() {
    DragOrderNo = -1;
    ClipCursorToRect(this, nullptr);
}

void TDrawView::SetDialAnchor(int x, int y) {
    DialX = x, DialY = y;
    win::RECT c{};
    if (HandleAllocated()) win::GetClientRect(Handle(), &c);
    // With the client area starting at 0, a press at y 50 moves the centre to 79. Without a window
    // the rectangle stays zero and the same minimum applies.
    if (DialY - kOrderDialEdge < c.top) DialY = c.top + kOrderDialEdge;
    if (DialX - kOrderDialEdge < c.left) DialX = c.left + kOrderDialEdge;
}

void TDrawView::LimitDragCursor(int x, int y) {
    const long dx = x - DialX, dy = y - DialY;
    // Compares squares to avoid a root. An offset of 60 and 40 gives 5200, above 69 squared =
    // 4761, so it counts as outside.
    if (dx * dx + dy * dy < static_cast<long>(kOrderDialFree) * kOrderDialFree) {
        win::ClipCursor(nullptr);
        return;
    }
    // Outside the circle the limits are the rectangle spanned by anchor and cursor. Min and max
    // put the corners in order whichever side the cursor is on.
    ClipCursorToClient(this, std::min(DialX, x), std::min(DialY, y), std::max(DialX, x), std::max(DialY, y));
}

void TDrawView::SnapDragPrice(int y) {
    ORDER_LINE_REC rec{};
    GetDraggedOrder(rec);
    const double tick = GetPriceTick(rec.code);
    int best = 0, bestDistance = 177;
    bool found = false;
    for (int i = -3; i <= 3; ++i) {
        // Takes the mark nearest to y. With DialY 200 and y 236 the mark for 2 lies at 234 and
        // wins. On a tie the strict comparison keeps the earlier mark, the one higher up.
        const int d = std::abs(DialY + kOrderDialStep * i - y);
        if (d < bestDistance) best = i, bestDistance = d, found = true;
    }
    // Marks below the centre mean lower prices, hence the minus. The shift applies to the present
    // DragPrice, so a second call for the same drop would move it again. A tick of 0 changes
    // nothing.
    if (found) DragPrice -= best * tick;
}

// Returns 0 when the pre-check refuses the price or the user declines, and 1 otherwise, including
// the cases where nothing is left to modify.
int TDrawView::ConfirmOrderLineDrag() {
    const ORDER_LINE_REC* drawn = FindPendingOrder(DragOrderNo);
    // Gone from the chart's list: nothing to modify.
    if (!drawn || drawn->storeIndex < 0) return 1;
    // Copied because the pointer leads into PendingOrders, which a refresh empties.
    const ORDER_LINE_REC rec = *drawn;
    char code[sizeof rec.code + 1] = {};
    std::memcpy(code, rec.code, sizeof rec.code);
    // Found again by its number: the store may have changed since the lines were drawn.
    const int index = OrderLineFindInStore(rec.orderNo, code);
    const CZorqOrderField* order = OrderLineStoreRecord(index);
    if (!order || !IsOrderWorking(*order)) return 1;
    // Prices are compared in the record's thousandths, so both sides carry the same rounding. The
    // second test compares unfilled volume: an order for 10 with 3 traded matches while 7 remain,
    // and a fill since the drawing ends the change here.
    if (OrderLinePriceField(order->LimitPrice) != rec.limitPrice ||
        order->Volume - order->VolumeTraded != rec.totalVolume - rec.tradedVolume)
        return 1;
    // A drop back on the order's own price needs no question and no new order.
    if (std::fabs(order->LimitPrice - DragPrice) < 1e-9) return 1;
    const int unfilled = order->Volume - order->VolumeTraded;
    const double tick = GetPriceTick(code);
    // Checks the unfilled part, because that is what would be placed again.
    int r = OrderLineCheck(code, DragPrice, unfilled);
    if (r != 0) {
        OrderLineShowError(Handle(), r);
        return 0;
    }
    char text[256];
    std::snprintf(text, sizeof text, "将委托单的挂单价改为%.*f，将撤销原委托重新挂单。\r\n\r\n请确认？",
                  std::max(3, TickDecimals(tick)), DragPrice);
    const int answer = ChartOrders().confirm ? ChartOrders().confirm(Handle(), text)
                                             : ZEZadAriRo_MessageBox(Handle(), "拖线改单确认", "改单提示", text, 48, 0);
    if (answer != 1) return 0;
    r = OrderLineModify(index, DragPrice);
    // A failed modification is reported, yet the method still returns 1.
    if (r != 0) OrderLineShowError(Handle(), r);
    return 1;
}

// ---- the dial and the price box -------------------------------------------------------------------

void TDrawView::DrawDragDial(win::HDC dc, double price) {
    // SetDialAnchor leaves DialX at 79 or more when the client area starts at 0, so a value of 0
    // or less means that no dial has been placed.
    if (!dc || DialX <= 0) return;
    const int cx = DialX, cy = DialY;
    const win::COLORREF back = OrderLineColour(1), dial = OrderLineColour(12);
    {
        // The inner scope takes brush and pen out of the DC before the rings are drawn. The disc's
        // radius is 73 - 3 = 70, so it ends where the rings begin.
        OrderLineObject brush(dc, win::CreateSolidBrush(back));
        OrderLineObject pen(dc, win::CreatePen(win::PS_SOLID, 1, back));
        const int r = kOrderDialRadius - kOrderDialRing;
        win::Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
    }
    {
        // The rings are outlines only.
        const win::HGDIOBJ old = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
        DrawEllipseSmooth(dc, cx - 73, cy - 73, 146, 146, dial, 3);
        DrawEllipseSmooth(dc, cx - 70, cy - 70, 140, 140, MidColor(back, dial), 3);
        win::SelectObject(dc, old);
    }
    win::SetTextColor(dc, ~back & 0xFFFFFF);
    win::SetBkMode(dc, win::TRANSPARENT);
    ORDER_LINE_REC rec{};
    GetDraggedOrder(rec);
    const double tick = GetPriceTick(rec.code);
    {
        OrderLineObject pen(dc, win::CreatePen(win::PS_SOLID, 1, dial));
        OrderLineObject font(dc, OrderDialFont());
        const int r = kOrderDialFree;
        win::MoveToEx(dc, cx, cy - r, nullptr);
        win::LineTo(dc, cx, cy + r);
        for (int i = -3; i <= 3; ++i) {
            const int y = cy + kOrderDialStep * i;
            const int d = kOrderDialStep * i;
            win::MoveToEx(dc, cx, y, nullptr);
            // The mark runs from the axis to the circle: for the outermost marks d is 51, and the
            // root of 4761 - 2601 gives 46 pixels.
            win::LineTo(dc, cx + static_cast<int>(std::sqrt(static_cast<double>(r * r - d * d))), y);
            // Uses the same sign as SnapDragPrice: a mark below the centre shows a lower price.
            const std::string text = OrderLinePriceText(price - i * tick, tick);
            win::RECT box{cx - 80, y - 9, cx - 2, y + 9};
            win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box,
                           win::DT_RIGHT | win::DT_VCENTER | win::DT_SINGLELINE);
        }
    }
    uint8_t style = 0;
    int32_t width = 0;
    win::COLORREF colour = 0;
    ReadLineStyle(rec.side == '0' ? 1 : 2, style, width, colour);
    win::POINT p{0, 0};
    win::GetCursorPos(&p);
    if (HandleAllocated()) win::ScreenToClient(Handle(), &p);
    const int dy = p.y - cy;
    // Half the chord at the cursor's height, so the line ends on the circle. Beyond the circle it
    // becomes 0 and the line has no length.
    const int h = std::abs(dy) < kOrderDialFree
                      ? static_cast<int>(std::sqrt(static_cast<double>(kOrderDialFree * kOrderDialFree - dy * dy)))
                      : 0;
    OrderLineObject pen(dc, win::CreatePen(style, width, colour));
    win::MoveToEx(dc, cx - h, p.y, nullptr);
    win::LineTo(dc, cx + h, p.y);
}

void TDrawView::DrawPriceScaleBox(win::HDC dc, const win::RECT& label, double price) {
    if (!dc || label.right <= label.left || label.bottom <= label.top) return;
    const win::COLORREF back = OrderLineColour(1);
    {
        OrderLineObject brush(dc, win::CreateSolidBrush(back));
        OrderLineObject pen(dc, win::CreatePen(win::PS_SOLID, 1, OrderLineColour(14)));
        win::Rectangle(dc, label.left, label.top, label.right, label.bottom);
    }
    const int w = label.right - label.left;
    const int cy = (label.top + label.bottom) / 2;
    const win::COLORREF ink = ~back & 0xFFFFFF;
    win::SetTextColor(dc, ink);
    win::SetBkMode(dc, win::TRANSPARENT);
    ORDER_LINE_REC rec{};
    GetDraggedOrder(rec);
    const double tick = GetPriceTick(rec.code);
    OrderLineObject pen(dc, win::CreatePen(win::PS_SOLID, 1, ink));
    OrderLineObject font(dc, OrderDialFont());
    // Scale marks take 30 percent of the box: a width of 100 gives a mark ending at 30, with the
    // text starting at 32.
    const int mark = static_cast<int>(0.3 * w);
    for (int i = -2; i <= 2; ++i) {
        const int y = cy + kOrderDialStep * i;
        win::MoveToEx(dc, label.left + 1, y, nullptr);
        win::LineTo(dc, label.left + mark, y);
        const std::string text = OrderLinePriceText(price - i * tick, tick);
        win::TextOutA(dc, label.left + mark + 2, y - 5, text.c_str(), static_cast<int>(text.size()));
    }
}

// ---- the property commands --------------------------------------------------------------------------

vcl::TPopupMenu* TDrawView::LineMenu(bool position) {
    // A reference to the member pointer, so the menu created below is stored in the view and
    // reused on the next call.
    vcl::TPopupMenu*& menu = position ? PopupMenu4 : PopupMenu3;
    if (!menu) {
        menu = new vcl::TPopupMenu(this);
        if (position) PLProperty = AddMenuItem(this, menu->Items(), "属性(&P)", vcl::Method(this, &TDrawView::PLPropertyClick));
        else CLProperty = AddMenuItem(this, menu->Items(), "属性(&P)", vcl::Method(this, &TDrawView::CLPropertyClick));
    }
    return menu;
}

namespace {

void OrderLineProperties(TDrawView* view, int kind, const char* caption) {
    uint8_t style = 0;
    int32_t width = 0;
    win::COLORREF colour = 0;
    view->ReadLineStyle(kind, style, width, colour);
    TComLinePropertyDlg dialog(view, caption, colour, width, style);
    if (ChartOrders().colourDialog) dialog.SetColorDialog(ChartOrders().colourDialog(kind));
    int result;
    {
        // The scope covers just the modal loop, so its effect has ended before settings are
        // written and the view is redrawn.
        ModalDialogScope modal;
        result = dialog.ShowModal();
    }
    if (result != vcl::mrOk) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const char* section = OrderLineSection(kind);
    // Stored as a name that ParseLineStyle can read back. Nothing is written unless the dialog was
    // accepted.
    cfg->WriteString(kOrderLineConfig, section, "Style", TDrawView::StyleName(dialog.GetStyle()));
    cfg->WriteInt(kOrderLineConfig, section, "Width", dialog.GetWidth());
    char text[16];
    std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(dialog.GetColor()));
    cfg->WriteString(kOrderLineConfig, section, "Color", text);
    view->Redraw();
}

}  // namespace

// PropertyLineSide must be set before the menu opens, since it chooses between the buy and sell
// settings of the clicked line.
void TDrawView::CLPropertyClick(vcl::TObject*) { OrderLineProperties(this, PropertyLineSide == '0' ? 1 : 2, nullptr); }

void TDrawView::PLPropertyClick(vcl::TObject*) {
    OrderLineProperties(this, PropertyLineSide == '0' ? 4 : 5, "持仓线属性");
}
