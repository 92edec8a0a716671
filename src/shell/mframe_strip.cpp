// The quote strip ("报价排"): the cards of one block's contracts beside the page, in one to
// three columns; a click loads the order entry, a double click opens a chart, the right button
// its menu. A pushed quote repaints only its card.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "public/calchelpers.h"
#include "public/detailitems.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "shell/chrome.h"
#include "shell/mframe.h"
#include "views/viewattr.h"
#include "vcl/extctrls.h"
#include "vcl/grids.h"
#include "vcl/menus.h"
#include "controls/menuitems.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Lays out, paints and serves a grid in which one cell is the card of one member of StripBlock.
// MeasureQuoteStrip sets the default cell size from sample texts; LayoutQuoteStrip turns that
// size, QuoteColumns and the member count into columns, rows and width; PaintStripCard maps a cell
// back to a member as row * columns + col. Measuring therefore has to come before layout, and
// layout before painting. Handlers that change the block, the column count or the visibility also
// update the push subscription. RepaintQuoteStripCell paints through PaintStripCard too, so a
// pushed quote and a normal grid redraw give the same card.
constexpr float kStripScale = 1.4f;

// A font of the current font scheme (slot 0 = FONT01), selected for one scope.
class StripFont {
public:
    // Builds the font from the slot's record. A size of 0 becomes 12, and the negative height asks
    // GDI for character height rather than cell height. Style bits 1, 2, 4 and 8 give bold,
    // italic, underline and strikeout; an empty face name falls back to 宋体. If creation fails,
    // old_ stays null and text is drawn in whatever font the DC already holds.
    StripFont(win::HDC dc, int slot) : dc_(dc) {
        const UserFont& f = UserFontTable[slot];
        char face[16] = {};
        std::memcpy(face, f.face, sizeof f.face);
        font_ = win::CreateFontA(-(f.size ? f.size : 12), 0, 0, 0, (f.style & 1) ? win::FW_BOLD : win::FW_NORMAL,
                                 (f.style & 2) ? 1 : 0, (f.style & 4) ? 1 : 0, (f.style & 8) ? 1 : 0,
                                 win::DEFAULT_CHARSET, 0, 0, 0, win::FF_SWISS, face[0] ? face : "宋体");
        old_ = font_ ? win::SelectObject(dc, font_) : nullptr;
    }
    // The previous font goes back first, because a GDI object must not be deleted while a DC still
    // has it selected. Scopes on the same DC have to close in reverse order of opening.
    ~StripFont() {
        if (old_) win::SelectObject(dc_, old_);
        if (font_) win::DeleteObject(font_);
    }
    // A copy would restore and delete the same font handle a second time.
    StripFont(const StripFont&) = delete;
    StripFont& operator=(const StripFont&) = delete;

private:
    win::HDC dc_;
    win::HFONT font_ = nullptr;
    win::HGDIOBJ old_ = nullptr;
};

// Measures in the slot's font, which is selected just for this call; the DC has its old font back
// on return. If the measurement fails, the size stays 0 by 0.
win::SIZE StripMeasure(win::HDC dc, int slot, const char* text) {
    StripFont font(dc, slot);
    win::SIZE s{};
    win::GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
    return s;
}

// Height of one text band: the text height times 1.4, rounded to the nearest pixel. A 12 pixel
// text gives 16.8 and so a band of 17.
int StripRow(int textHeight) { return static_cast<int>(textHeight * kStripScale + 0.5f); }

void StripFill(win::HDC dc, const win::RECT& r, int colorSlot) {
    win::HBRUSH b = win::CreateSolidBrush(SystemColorTable[colorSlot]);
    win::FillRect(dc, &r, b);
    win::DeleteObject(b);
}

// The rectangle is taken by value because DrawTextA wants a writable one. DT_NOPREFIX keeps an
// ampersand in a contract name as a character instead of turning it into an underline.
void StripText(win::HDC dc, const char* text, win::RECT r, win::UINT format, int colorSlot) {
    win::SetTextColor(dc, SystemColorTable[colorSlot]);
    win::DrawTextA(dc, text, -1, &r, format | win::DT_NOPREFIX);
}

}  // namespace

// ---- rules ------------------------------------------------------------------------------------

void SplitStripPrice(const std::string& text, int decimals, std::string& lead, std::string& trail) {
    if (text.size() < 3) {
        lead.clear();
        trail = text;
        return;
    }
    const size_t tail = decimals == 1 ? 3 : 2;
    lead = text.substr(0, text.size() - tail);
    trail = text.substr(text.size() - tail);
}

// The price band holds two fonts side by side, so just the taller one counts. Heights 12, 12, 20,
// 24 and 12 give (24 + 12 + 12 + 12) * 1.4 = 84.
int StripCardHeight(int hName, int hTime, int hLead, int hTrail, int hLowHigh) {
    return static_cast<int>((std::max(hLead, hTrail) + hName + hTime + hLowHigh) * kStripScale + 0.5f);
}

// Low and high share one band in equal halves, so the wider half counts twice. Including rowHeight
// keeps a card from being narrower than it is tall.
int StripCardWidth(int wName, int wTime, int wLead, int wTrail, int wLowHigh, int rowHeight) {
    return std::max({wLead + wTrail, wName, wTime, 2 * wLowHigh, rowHeight});
}

// Works in two directions. With fitWidth the column count rules: 2 columns of 100 make the grid
// 200 wide. Without it the given width rules: 250 holds 2 columns and stays 250, 520 would hold 5
// but is held to 3, and 50 holds none, so the grid grows to 100 with one column.
StripLayout LayoutStrip(bool fitWidth, int columns, int gridWidth, int gridHeight, int colWidth, int rowHeight,
                        bool hasBlock, int members) {
    // Both sizes are divisors below, so zero or negative values are lifted to 1.
    colWidth = std::max(1, colWidth);
    rowHeight = std::max(1, rowHeight);
    // The menus give 1 to 3 columns and the splitter is held to them; a stored count is kept.
    StripLayout out{std::max(1, columns), 1, gridWidth};
    if (fitWidth) {
        out.gridWidth = colWidth * out.columns;
    } else {
        const int fit = gridWidth / colWidth;
        if (fit < 1) out.gridWidth = colWidth;
        out.columns = std::clamp(fit, 1, 3);
    }
    if (hasBlock && members > 0) {
        // Rounds up to the rows the members need, then cuts to the whole rows that fit. Seven
        // members in 3 columns need 3 rows, but a height of 250 with rows of 100 shows 2, so the
        // seventh member gets no cell. A negative height counts as 0 and still leaves one row.
        const int needed = (members + out.columns - 1) / out.columns;
        out.rows = std::max(1, std::min(needed, std::max(0, gridHeight) / rowHeight));
    }
    return out;
}

// ---- the strip ---------------------------------------------------------------------------------

void TMFrame::CreateQuoteStrip() {
    // A second call must not build a second grid, splitter and menu.
    if (DrawGrid1) return;
    DrawGrid1 = new vcl::TDrawGrid(this);
    DrawGrid1->SetParent(this);
    DrawGrid1->SetAlign(vcl::alRight);
    DrawGrid1->SetWidth(160);
    DrawGrid1->SetFixedCols(0);
    DrawGrid1->SetFixedRows(0);
    DrawGrid1->SetColCount(1);
    DrawGrid1->SetRowCount(1);
    // Zero line width, no fixed cells and no scroll bars make a cell's position simply its index
    // times the default size. RepaintQuoteStripCell computes its rectangle that way and would miss
    // the card if these settings changed.
    DrawGrid1->SetGridLineWidth(0);
    DrawGrid1->SetScrollBars(vcl::ssNone);
    DrawGrid1->SetBorderStyle(vcl::bsNone);
    // The grid paints nothing of its own in the cells; their content comes from OnDrawCell alone.
    DrawGrid1->DefaultDrawing = false;
    DrawGrid1->SetOptions(vcl::TGridOptions{});
    DrawGrid1->SetColor(static_cast<vcl::TColor>(SystemColorTable[16]));
    // The grid and its splitter start hidden; ShowQuoteStrip makes both visible together.
    DrawGrid1->SetVisible(false);
    DrawGrid1->OnDrawCell = [this](vcl::TObject* s, int c, int r, vcl::TRect rect, vcl::TGridDrawState st) {
        DrawGrid1DrawCell(s, c, r, rect, st);
    };
    DrawGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
        DrawGrid1MouseDown(s, b, sh, x, y);
    };
    DrawGrid1->OnClick = [this](vcl::TObject* s) { DrawGrid1Click(s); };
    DrawGrid1->OnDblClick = [this](vcl::TObject* s) { DrawGrid1DblClick(s); };
    Splitter1 = new vcl::TSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetAlignSplit(vcl::alRight);
    Splitter1->SetWidth(3);
    Splitter1->SetVisible(false);
    Splitter1->OnMoved = [this](vcl::TObject* s) { Splitter1Moved(s); };
    Skin.Splitter1 = Splitter1;

    PopupMenu3 = new vcl::TPopupMenu(this);
    PopupMenu3->OnPopup = [this](vcl::TObject* s) { PopupMenu3Popup(s); };
    vcl::TMenuItem* root = PopupMenu3->Items();
    AddMenuItem(this, root, "选择商品(&B)", [this](vcl::TObject* s) { N34Click(s); });
    vcl::TMenuItem* columns = AddMenuItem(this, root, "显示列数(&V)");
    N110 = AddMenuItem(this, columns, "1列(&1)", [this](vcl::TObject* s) { N110Click(s); });
    N210 = AddMenuItem(this, columns, "2列(&2)", [this](vcl::TObject* s) { N110Click(s); });
    N310 = AddMenuItem(this, columns, "3列(&3)", [this](vcl::TObject* s) { N110Click(s); });
    // The three items share one handler, N110Click, which reads the column count from Tag.
    N110->Tag = 1;
    N210->Tag = 2;
    N310->Tag = 3;
    for (vcl::TMenuItem* i : {N110, N210, N310}) i->SetRadioItem(true);
    AddMenuItem(this, root, "关闭(&C)", [this](vcl::TObject* s) { N41Click(s); });
}

// Derives the default cell size from sample texts, so the cards keep their size while quotes
// change. The font slots 0, 7, 8, 10 and 14 are the ones PaintStripCard draws with and have to
// stay in step with it. Changed fonts need a new call, followed by LayoutQuoteStrip.
void TMFrame::MeasureQuoteStrip() {
    if (!DrawGrid1) return;
    // Without a window handle yet, GetDC(nullptr) yields the screen's DC, which is enough for
    // measuring.
    win::HDC dc = win::GetDC(DrawGrid1->HandleAllocated() ? DrawGrid1->Handle() : nullptr);
    if (!dc) return;
    const win::SIZE name = StripMeasure(dc, 0, "欧元美元");
    const win::SIZE time = StripMeasure(dc, 7, "00:00:00");
    const win::SIZE lead = StripMeasure(dc, 8, "0000");
    const win::SIZE trail = StripMeasure(dc, 10, "0.0");
    const win::SIZE lowHigh = StripMeasure(dc, 14, "L:00.0000 ");
    win::ReleaseDC(DrawGrid1->HandleAllocated() ? DrawGrid1->Handle() : nullptr, dc);
    const int height = std::max(1, StripCardHeight(name.cy, time.cy, lead.cy, trail.cy, lowHigh.cy));
    DrawGrid1->SetDefaultRowHeight(height);
    DrawGrid1->SetDefaultColWidth(std::max(1, StripCardWidth(name.cx, time.cx, lead.cx, trail.cx, lowHigh.cx, height)));
}

// Nonzero fitWidth sizes the grid to QuoteColumns; 0 takes the grid's present width and derives
// the columns from it. Menu and block changes pass 1, a moved splitter passes 0.
void TMFrame::LayoutQuoteStrip(int fitWidth) {
    if (!DrawGrid1) return;
    const int members = StripBlock ? StripBlock->memberCount : 0;
    const StripLayout l = LayoutStrip(fitWidth != 0, QuoteColumns, DrawGrid1->Width(), DrawGrid1->Height(),
                                      DrawGrid1->DefaultColWidth(), DrawGrid1->DefaultRowHeight(), StripBlock != nullptr,
                                      members);
    // The result is written back because PaintStripCard indexes by QuoteColumns while the grid
    // counts by ColCount. If the two differed, cards would show the wrong members.
    QuoteColumns = l.columns;
    if (l.gridWidth != DrawGrid1->Width()) DrawGrid1->SetWidth(l.gridWidth);
    DrawGrid1->SetColCount(l.columns);
    DrawGrid1->SetRowCount(l.rows);
}

// Counts the cells of the grid, not the members: 4 members in 3 columns and 2 rows still give 6.
int TMFrame::QuoteStripCells() {
    if (!DrawGrid1) return 0;
    return DrawGrid1->ColCount() * DrawGrid1->RowCount();
}

void TMFrame::DrawGrid1DrawCell(vcl::TObject*, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState) {
    if (!DrawGrid1) return;
    PaintStripCard(DrawGrid1->Canvas()->Handle(), ACol, ARow, win::RECT{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom});
}

// Paints one card from top to bottom; y carries the lower edge of the finished band to the next
// one. Each band fills its own background and measures its own text. The DC may come from the
// grid's canvas or straight from the window, so nothing is assumed about its state.
void TMFrame::PaintStripCard(win::HDC dc, int col, int row, const win::RECT& cell) {
    // Text would otherwise be drawn with an opaque box over the band's fill.
    win::SetBkMode(dc, win::TRANSPARENT);
    if (!StripBlock || StripBlock->memberCount == 0 || !StripBlock->members) {
        // The hint is drawn once, in the first cell, and its wording depends on whether a block is
        // chosen at all.
        if (col != 0 || row != 0) return;
        win::HFONT font = win::CreateFontA(-12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0,
                                           win::FF_SWISS, "宋体");
        win::HGDIOBJ old = win::SelectObject(dc, font);
        StripFill(dc, cell, 16);
        win::RECT r{cell.left + 4, cell.top + 4, cell.right - 4, cell.bottom - 4};
        StripText(dc, StripBlock ? "请向报价排板块中添加品种。" : "点击鼠标右键，在弹出的菜单中指定窗口内容。", r,
                  win::DT_WORDBREAK, 23);
        win::SelectObject(dc, old);
        win::DeleteObject(font);
        return;
    }
    const int columns = std::max(1, QuoteColumns);
    // Members run row by row: in 3 columns, row 2 and column 1 is member 7. Cells past the last
    // member are left unpainted.
    const int i = row * columns + col;
    if (i < 0 || i >= StripBlock->memberCount) return;
    const BLKSTKPTR& m = StripBlock->members[i];
    const STKPTR contract(static_cast<uint8_t>(m.marketIndex), m.categoryIndex, m.contractIndex);
    const IDS* ids = GetNameRecord(contract);
    const REALDATA* real = GetRealRecord(contract);
    if (!ids || !real) return;
    // Stored prices are divided by this, so a scale of 0 is replaced by 1.
    const double scale = ids->priceScale ? ids->priceScale : 1;
    const int width = cell.right - cell.left;
    int y = cell.top;
    // Name.
    {
        StripFont font(dc, 0);
        // The zeros behind the copied bytes end the string, so this buffer has to stay longer than
        // the record's name field.
        char name[22] = {};
        std::memcpy(name, ids->name, sizeof ids->name);
        win::SIZE s{};
        win::GetTextExtentPoint32A(dc, name, static_cast<int>(std::strlen(name)), &s);
        const win::RECT r{cell.left, y, cell.right, y + StripRow(s.cy ? s.cy : 12)};
        StripFill(dc, r, 55);
        StripText(dc, name, r, win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE, 23);
        y = r.bottom;
    }
    // Time.
    {
        StripFont font(dc, 7);
        const PACKED_TICKTIME t =
            g_ReferMgr.MarketToReferTickTime(contract.marketIndex, PACKED_TICKTIME::FromValue(real->tickTime));
        const uint32_t raw = t.Value();
        char text[16];
        // The packed time holds seconds in bits 0 to 5, minutes in bits 6 to 11 and the hour from
        // bit 12. For example 38799 is 9 * 4096 + 30 * 64 + 15 and prints as 09:30:15.
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", (raw >> 12) & 0x3F, (raw >> 6) & 0x3F, raw & 0x3F);
        win::SIZE s{};
        win::GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
        const win::RECT r{cell.left, y, cell.right, y + StripRow(s.cy)};
        StripFill(dc, r, 61);
        StripText(dc, text, r, win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE, 17);
        y = r.bottom;
    }
    // Price.
    {
        const int d = ids->decimals;
        char format[16], text[64];
        // The first call builds the format, "%.2f" for two decimals, and the second applies it. A
        // stored 12345 with scale 100 becomes "123.45". Capping the decimals at 9 keeps the
        // precision to one digit.
        std::snprintf(format, sizeof format, "%%.%df", std::min(d, 9));
        std::snprintf(text, sizeof text, format, calc::ValueOrZero(real->lastPrice) / scale);
        std::string lead, trail;
        SplitStripPrice(text, d, lead, trail);
        // Both parts are measured in their own fonts before anything is drawn, since the band's
        // height and the split point need both sizes.
        win::SIZE ls{}, ts{};
        {
            StripFont font(dc, 8);
            win::GetTextExtentPoint32A(dc, lead.c_str(), static_cast<int>(lead.size()), &ls);
        }
        {
            StripFont font(dc, 10);
            win::GetTextExtentPoint32A(dc, trail.c_str(), static_cast<int>(trail.size()), &ts);
        }
        const int rowHeight = StripRow(std::max(ls.cy, ts.cy));
        const win::RECT r{cell.left, y, cell.right, y + rowHeight};
        StripFill(dc, r, 55);
        // Both parts are aligned to this one bottom edge, so the two font sizes stand on a common
        // line. It lies above the band's edge by half the space the trailing part leaves: with a
        // band of 42 and a text of 30 that is 6 pixels.
        const int bottom = r.bottom - (rowHeight - ts.cy) / 2;
        // The x where lead ends and trail begins, with the pair centred as a whole. In a card 160
        // wide with parts of 60 and 40 it is (160 - 100) / 2 + 60 = 90 from the left.
        const int split = cell.left + (width - ls.cx - ts.cx) / 2 + ls.cx;
        {
            StripFont font(dc, 8);
            StripText(dc, lead.c_str(), win::RECT{cell.left, r.top, split, bottom},
                      win::DT_RIGHT | win::DT_BOTTOM | win::DT_SINGLELINE, 47);
        }
        {
            StripFont font(dc, 10);
            // Just the trailing digits take the colour chosen from last price against previous
            // settlement; the leading part keeps a fixed slot. The comparison uses the stored,
            // unscaled values.
            const int slot = PriceColorIndex(real->lastPrice, real->prevSettlement);
            StripText(dc, trail.c_str(), win::RECT{split, r.top, cell.right, bottom},
                      win::DT_LEFT | win::DT_BOTTOM | win::DT_SINGLELINE, slot);
        }
        y = r.bottom;
    }
    // Low and high.
    {
        StripFont font(dc, 14);
        const int d = std::min(static_cast<int>(ids->decimals), 9);
        char lowFormat[16], highFormat[16], low[64], high[64];
        std::snprintf(lowFormat, sizeof lowFormat, "L:%%.%df", d);
        std::snprintf(highFormat, sizeof highFormat, "H:%%.%df", d);
        std::snprintf(low, sizeof low, lowFormat, calc::ValueOrZero(real->lowPrice) / scale);
        std::snprintf(high, sizeof high, highFormat, calc::ValueOrZero(real->highPrice) / scale);
        win::SIZE s{};
        win::GetTextExtentPoint32A(dc, low, static_cast<int>(std::strlen(low)), &s);
        const win::RECT r{cell.left, y, cell.right, y + StripRow(s.cy)};
        StripFill(dc, r, 61);
        const int mid = cell.left + width / 2;
        StripText(dc, low, win::RECT{cell.left, r.top, mid, r.bottom}, win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE,
                  17);
        StripText(dc, high, win::RECT{mid, r.top, cell.right, r.bottom},
                  win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE, 17);
    }
    // The frame, sharing its left and top borders with the neighbours.
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, SystemColorTable[31]);
    win::HGDIOBJ op = win::SelectObject(dc, pen);
    // The null brush lets Rectangle draw the outline without filling over the finished card. It is
    // a stock object and is not deleted, unlike the pen, which must be deselected first.
    win::HGDIOBJ ob = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
    win::Rectangle(dc, cell.left - (col > 0 ? 1 : 0), cell.top - (row > 0 ? 1 : 0), cell.right, cell.bottom);
    win::SelectObject(dc, ob);
    win::SelectObject(dc, op);
    win::DeleteObject(pen);
}

// Finds the contract's cell by market and contract index, without comparing the category, and
// paints at once instead of invalidating the grid. The search ends at the first match. A contract
// outside the visible cells costs one pass over them and paints nothing.
void TMFrame::RepaintQuoteStripCell(const STKPTR& contract) {
    if (!DrawGrid1 || !DrawGrid1->Visible() || !StripBlock || !StripBlock->members) return;
    const int columns = std::max(1, DrawGrid1->ColCount());
    // Limited by cells and members alike, since either number can be the smaller one.
    const int n = std::min(QuoteStripCells(), static_cast<int>(StripBlock->memberCount));
    for (int i = 0; i < n; ++i) {
        const BLKSTKPTR& m = StripBlock->members[i];
        if (m.marketIndex != contract.marketIndex || m.contractIndex != contract.contractIndex) continue;
        const int w = DrawGrid1->DefaultColWidth(), h = DrawGrid1->DefaultRowHeight();
        const int col = i % columns, row = i / columns;
        const win::RECT cell{col * w, row * h, col * w + w, row * h + h};
        if (!DrawGrid1->HandleAllocated()) return;
        win::HDC dc = win::GetDC(DrawGrid1->Handle());
        if (!dc) return;
        ++stripRepaints_;
        PaintStripCard(dc, col, row, cell);
        win::ReleaseDC(DrawGrid1->Handle(), dc);
        return;
    }
}

void TMFrame::DrawGrid1MouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int, int) {
    if (Button != vcl::mbRight || !PopupMenu3) return;
    win::POINT p{};
    // Popup wants screen coordinates, while the event's own x and y are relative to the grid.
    win::GetCursorPos(&p);
    PopupMenu3->Popup(p.x, p.y);
}

void TMFrame::PopupMenu3Popup(vcl::TObject*) {
    // Reads the real column count from the grid, because a moved splitter can change it without
    // the menu. Checking one radio item clears the others of its group.
    const int columns = DrawGrid1 ? DrawGrid1->ColCount() : 1;
    (columns == 2 ? N210 : columns == 3 ? N310 : N110)->SetChecked(true);
}

// Turns the grid's current cell into a member index, or -1 for a cell without a member. With 5
// members in 3 columns, row 1 and column 2 is index 5 and gives -1.
int TMFrame::StripMemberAtCurrentCell() const {
    if (!DrawGrid1 || !StripBlock || !StripBlock->members) return -1;
    const int i = DrawGrid1->Row() * std::max(1, DrawGrid1->ColCount()) + DrawGrid1->Col();
    return i >= 0 && i < StripBlock->memberCount ? i : -1;
}

void TMFrame::DrawGrid1Click(vcl::TObject*) {
    const int i = StripMemberAtCurrentCell();
    if (i >= 0) {
        const BLKSTKPTR& m = StripBlock->members[i];
        SetOrderContract(STKPTR(static_cast<uint8_t>(m.marketIndex), m.categoryIndex, m.contractIndex), 1, nullptr);
    }
    // Focus returns to the page even after a click on an empty cell, so keys go on reaching the
    // active view.
    if (TMultiViewChild* active = ActiveView()) active->SetFocus();
}

// Opens a chart on the clicked member and hands it the whole block as paging list, with
// pagingIndex at that member. MenuItem94 decides between trend and K-line chart.
void TMFrame::DrawGrid1DblClick(vcl::TObject*) {
    const int i = StripMemberAtCurrentCell();
    if (i >= 0) {
        const int kind = MenuItem94 && MenuItem94->Checked() ? kViewTrend : kViewKLine;
        auto* attr = new (std::nothrow) VIEW_ATTR_15;
        const int count = StripBlock->memberCount;
        std::vector<STKPTR> contracts;
        contracts.reserve(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const BLKSTKPTR& m = StripBlock->members[k];
            // By value: the member record is packed, its fields may not be bound to references.
            const uint16_t market = m.marketIndex, contract = m.contractIndex;
            const uint8_t category = m.categoryIndex;
            contracts.push_back(STKPTR(static_cast<uint8_t>(market), category, contract));
        }
        PagingList* list = attr ? NewPagingList(contracts.data(), count) : nullptr;
        if (attr && list) {
            FillDefaultViewAttr(kind, *attr);
            attr->kind = static_cast<int16_t>(kind);
            attr->contract = StkRaw::From(contracts[static_cast<size_t>(i)]);
            attr->currentBlock = StripBlockId;
            attr->paging.pagingIndex = i;
            attr->paging.pagingList = PagingListHandle(list);
            // A refused post leaves the list and the attributes with this method, which frees
            // both. After a successful post neither may be touched here any more.
            if (!PostOpenView(attr)) {
                ReleasePagingList(list);
                delete attr;
            }
        } else {
            if (list) ReleasePagingList(list);
            delete attr;
        }
    }
    if (TMultiViewChild* active = ActiveView()) active->SetFocus();
}

void TMFrame::N34Click(vcl::TObject*) {
    if (!ShellDialogs().editingBlockChooser) return;
    // Both flags are raised for the time of the dialog and dropped right after it, before its
    // result is looked at, so that no early return can leave them set.
    HotKeysSuspended = ModalDialogOpen = 1;
    const int id = ShellDialogs().editingBlockChooser(Handle(), "选择报价排板块");
    HotKeysSuspended = ModalDialogOpen = 0;
    if (id < 0 || id > 0xFFFF) return;
    BLOCK* b = FindBlockById(static_cast<uint16_t>(id));
    if (!b || b == StripBlock) return;
    // Pointer and id change together, because charts opened from the strip carry the id. The
    // layout follows at once, as the new block may need another number of rows, and the
    // subscription is updated after it.
    StripBlock = b;
    StripBlockId = b->id;
    LayoutQuoteStrip(1);
    UpdatePushSubscription(true);
    if (DrawGrid1) DrawGrid1->Invalidate();
}

void TMFrame::N110Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || !DrawGrid1) return;
    const int columns = static_cast<int>(item->Tag);
    // Refuses a count that would leave the page 30 pixels or less. Three columns of 160 need 480,
    // so a window of 510 or narrower keeps its present columns.
    if (columns * DrawGrid1->DefaultColWidth() >= Width() - 30) return;
    QuoteColumns = columns;
    LayoutQuoteStrip(1);
    UpdatePushSubscription(true);
    DrawGrid1->Invalidate();
}

void TMFrame::Q1Click(vcl::TObject*) {
    if (!Q1) return;
    Q1->SetChecked(!Q1->Checked());
    ShowQuoteStrip(Q1->Checked());
}

void TMFrame::ShowQuoteStrip(bool show) {
    if (Splitter1) Splitter1->SetVisible(show);
    if (DrawGrid1) DrawGrid1->SetVisible(show);
    // The splitter stays on the page's side of the grid.
    if (show && Splitter1 && DrawGrid1) Splitter1->SetLeft(DrawGrid1->Left() - Splitter1->Width());
    LayoutQuoteStrip(1);
    UpdatePushSubscription(true);
}

void TMFrame::N41Click(vcl::TObject*) {
    if (Q1) Q1->SetChecked(false);
    if (DrawGrid1) DrawGrid1->SetVisible(false);
    if (Splitter1) Splitter1->SetVisible(false);
    UpdatePushSubscription(true);
}

// The dragged width decides the columns here, and LayoutQuoteStrip stores them in QuoteColumns, so
// later menu or block changes start from the dragged count.
void TMFrame::Splitter1Moved(vcl::TObject*) {
    LayoutQuoteStrip(0);
    UpdatePushSubscription(true);
    if (DrawGrid1) DrawGrid1->Invalidate();
}
