// The side panel's tick-detail grid: the day's ticks, newest at the bottom (or the top in
// newest-first order), with time, price, volume and for futures the open-interest change and
// the tick's nature; the big-order filter, the row cursor and the scroll to the newest tick.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/view/drawview.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "public/detailitems.h"
#include "public/guardedheap.h"
#include "public/packedtime.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_win.h"

namespace {

// A slot outside 0 to 71 takes the nearest end of the table, and the mask leaves the 24 colour
// bits.
uint32_t DgColour(int slot) { return SystemColorTable[std::clamp(slot, 0, 71)] & 0xFFFFFF; }

// Text is measured in the font selected at the time, so the font is selected for the call and the
// DC's own put back.
win::SIZE DgTextSize(win::HDC dc, win::HFONT font, const char* s) {
    win::HGDIOBJ old = win::SelectObject(dc, font);
    const win::SIZE z = techpaint::TextSize(dc, s);
    win::SelectObject(dc, old);
    return z;
}

}  // namespace

// Alignment 0 centred, 1 five pixels from the left, 2 two pixels from the right (then the
// offset added), any other five pixels from the left without the offset; "***" at the left
// edge when the text would start left of the cell.
void DrawCellText(win::HDC dc, const win::RECT& cell, const char* text, int align, int offset) {
    if (!dc || !text) return;
    const win::SIZE z = techpaint::TextSize(dc, text);
    int x;
    switch (align) {
    // In a cell from 0 to 100 a text 40 wide starts at 30 when centred and at 58 with alignment 2,
    // before the offset.
    case 0: x = cell.left + (cell.right - cell.left - z.cx) / 2 + offset; break;
    case 1: x = cell.left + 5 + offset; break;
    case 2: x = cell.right - 2 - z.cx + offset; break;
    default: x = cell.left + 5; break;
    }
    const int y = cell.top + (cell.bottom - cell.top - z.cy) / 2;
    // A 40 pixel text set right in a cell from 0 to 30 would start at -12. The stars replace it,
    // so a number with its first digits cut off is not taken for a smaller one.
    if (x < cell.left) techpaint::Text(dc, cell.left, y, "***");
    else techpaint::Text(dc, x, y, text);
}

// Hands out the tick array of TicksAgent if there is one, else of TickDetailAgent; -1 stands for
// no agent. A null array always comes with count 0, so callers can loop or test the range without
// looking at the pointer.
void TDrawView::DetailRecords(const TickRecord*& records, int& count) const {
    records = nullptr;
    count = 0;
    const int agent = TicksAgent != -1 ? TicksAgent : TickDetailAgent;
    if (agent == -1) return;
    void* p = nullptr;
    CDataAgent::GetData(agent, p, count);
    records = static_cast<const TickRecord*>(p);
    if (!records) count = 0;
}

// Thresholds of 0 and 1 count as no filter.
bool TDrawView::BigOrderFilterOn() const { return BigVol >= 2; }

// Rebuilds TickIndex from the start: the numbers of the records that reach the threshold, in
// rising order. DetailRowToRecord reads it while the filter is on, so it must be rebuilt when the
// ticks or the threshold change.
void TDrawView::GatherBigOrders(const TickRecord* records, int count) {
    TickIndexCount = 0;
    if (!TickIndex || TickIndexCapacity == 0) return;
    const IDS* ids = GetNameRecord(viewAttr.contract.ToStk());
    // The threshold is brought to the unit of the records: a BigVol of 50 with a divisor of 100
    // compares with 5000.
    const double limit = static_cast<double>(BigVol) * (ids ? VolumeDivisor(ids) : 1);
    for (int i = 0; i < count; ++i) {
        if (!(records[i].volume >= limit)) continue;
        if (TickIndexCount >= TickIndexCapacity) break;  // a doubling failed: the rows so far stay
        TickIndex[TickIndexCount++] = i;
        // Grows as soon as the array is full, so the next match has room. With capacity 1000 and
        // 1500 ticks the new size is 1500, not 2000.
        if (TickIndexCount == TickIndexCapacity && TickIndexCount < static_cast<uint32_t>(count)) {
            // Doubled, but never beyond the agent's tick count.
            const uint32_t want = std::min<uint32_t>(TickIndexCapacity * 2, static_cast<uint32_t>(count));
            auto* grown = static_cast<int32_t*>(GuardedAllocBytes(static_cast<size_t>(want) * sizeof(int32_t)));
            if (grown) {
                // The old array is freed only after its entries are copied; if the allocation
                // fails it stays in use.
                std::memcpy(grown, TickIndex, static_cast<size_t>(TickIndexCount) * sizeof(int32_t));
                GuardedFree(TickIndex);
                TickIndex = grown;
                TickIndexCapacity = want;
            }
        }
    }
}

// Maps a grid row to a record number, or -1 for the header and for rows outside the filtered list.
// Without the filter the result is not checked against the number of records, so callers must do
// that.
int TDrawView::DetailRowToRecord(int row) const {
    if (!StringGrid1 || row < 1) return -1;
    const int rows = StringGrid1->RowCount();
    // With five ticks there are six rows. Row 1 shows record 0 and row 5 record 4; in newest-first
    // order row 1 gives 6 - 1 - 1 = 4 and row 5 gives 0.
    const int shown = (viewAttr.property & ViewProperty::kDetailsBottomUp) ? rows - row - 1 : row - 1;
    if (shown < 0) return -1;
    if (BigOrderFilterOn()) {
        if (static_cast<uint32_t>(shown) >= TickIndexCount) return -1;
        return TickIndex[shown];
    }
    return shown;
}

// Brings the newest tick into view and puts the current row on it. The grid must exist, as it is
// not tested here.
void TDrawView::ScrollDetailGrid() {
    vcl::TDrawGrid* g = StringGrid1;
    const int rows = g->RowCount(), fixed = g->FixedRows();
    // The rows that fit the height, header included; both limits keep a zero row height or a tiny
    // grid from giving a division by zero or no row.
    const int v = std::max(1, g->Height() / std::max(1, g->DefaultRowHeight()));
    auto topChanged = g->OnTopLeftChanged;
    // Moving the top row would call StringGrid1TopLeftChanged, which in cursor mode moves the
    // current row by the old distance in Tag. The handler is off until the new top row stands.
    g->OnTopLeftChanged = nullptr;
    int sel;
    if (viewAttr.property & ViewProperty::kDetailsBottomUp) {
        g->SetTopRow(fixed);
        sel = fixed;
    } else {
        // With 101 rows, 1 fixed and 20 fitting, the top row is 101 + 1 - 20 = 82, so rows 82 to
        // 100 fill the 19 places under the header. When all rows fit, it is the first row below
        // the header.
        g->SetTopRow(std::max(fixed, rows + fixed - std::min(rows, v)));
        sel = rows - 1;
    }
    InvalidateDetailAnchorCell();
    g->OnTopLeftChanged = topChanged;
    if (sel >= 0 && sel < rows) g->SetRow(sel);
}

// Fits row height, columns and row count to the fonts, the market and the current ticks, then
// scrolls to the newest tick unless the user is moving the row cursor. A true reset scrolls in
// cursor mode as well.
void TDrawView::LayoutDetailGrid(bool reset) {
    vcl::TDrawGrid* g = StringGrid1;
    if (!g) return;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    // A digit and a Chinese character give the units for the column widths, so the columns follow
    // the view's fonts.
    const win::SIZE dz = DgTextSize(dc, ViewNumberFont, "0");
    const win::SIZE cz = DgTextSize(dc, ViewTextFont, "芝");
    win::DeleteDC(dc);
    const int d = dz.cx, c = cz.cx;
    const int v = std::max(1, g->Height() / std::max(1, g->DefaultRowHeight()));
    (void)v;
    const int rowHeight = std::max(dz.cy, cz.cy) + 6;
    // Set only on a change, so an ordinary update does not run Panel1Resize.
    if (rowHeight != g->DefaultRowHeight()) {
        g->SetDefaultRowHeight(rowHeight);
        Panel1Resize(nullptr);
    }
    vcl::TGridOptions opts = g->Options();
    opts << vcl::goRowSelect;
    g->SetOptions(opts);

    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    // An unknown market gets -1 and so the three-column layout.
    const int type = m ? m->marketInfo.marketType : -1;
    const bool indexCat = m && ids && m->IsCategory10_40_120(ids->category);
    const int panelWidth = Panel1 ? Panel1->Width() : g->Width();
    // With characters 14 and digits 7 wide this is max(42, 35) + 7 = 49. In a panel 200 wide the
    // three-column layout then gives (200 - 49 - 2) / 2 = 74 to each of the others.
    const int col0 = std::max(3 * c, 5 * d) + d;
    if (indexCat || (type != 1 && type != 5)) {
        g->SetColCount(3);
        const int rest = std::max(0, (panelWidth - col0 - 2) / 2);
        g->SetColWidths(0, col0);
        g->SetColWidths(1, rest);
        g->SetColWidths(2, rest);
    } else {
        g->SetColCount(5);
        g->SetColWidths(0, col0);
        g->SetColWidths(1, std::max(2 * c, 6 * d) + d + 1);
        const int col2 = std::max(2 * c, 5 * d) + d;
        g->SetColWidths(2, col2);
        // Type 5 hides the column by giving it no width, so the nature column keeps number 4 for
        // both types.
        g->SetColWidths(3, type == 5 ? 0 : col2);
        g->SetColWidths(4, 2 * c + d);
    }

    // The grid never scrolls sideways (it has no scroll bars).
    if (g->LeftCol() != 0) g->SetLeftCol(0);
    const TickRecord* records = nullptr;
    int n = 0;
    DetailRecords(records, n);
    int dataRows = n;
    if (BigOrderFilterOn()) {
        // Must come before the row count is set: the count is taken from the index, and drawing
        // the rows reads it.
        GatherBigOrders(records, n);
        dataRows = static_cast<int>(TickIndexCount);
    }
    const int rows = dataRows + 1;
    // A VCL grid needs more rows than fixed rows. The fixed row is therefore given up before the
    // grid shrinks to its header, and set only once there are enough rows.
    if (rows < 2) g->SetFixedRows(0);
    g->SetRowCount(rows);
    g->SetFixedRows(rows >= 2 ? 1 : 0);
    if (!GridCursorMode || reset) ScrollDetailGrid();
    // In newest-first order a new tick moves all records down one row, so the whole grid has to be
    // repainted.
    if (viewAttr.property & ViewProperty::kDetailsBottomUp) g->Invalidate();
    g->Update();
}

// The anchor row is the earliest tick in view and shows hour and minute even when the minute has
// not changed. Scrolling makes another row the anchor, so its time cell is repainted.
void TDrawView::InvalidateDetailAnchorCell() {
    vcl::TDrawGrid* g = StringGrid1;
    if (!g || !g->HandleAllocated()) return;
    int row = g->TopRow();
    if (viewAttr.property & ViewProperty::kDetailsBottomUp) row += g->VisibleRowCount() - 1;
    const vcl::TRect r = g->CellRect(0, row);
    const win::RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    win::InvalidateRect(g->Handle(), &rc, 0);
}

// The top row, or the last visible one in newest-first order: top row 1 with 20 visible gives 20.
// InvalidateDetailAnchorCell uses the same rule, and the two must stay in step.
int TDrawView::DetailAnchorRow() {
    vcl::TDrawGrid* g = StringGrid1;
    int row = g->TopRow();
    if (viewAttr.property & ViewProperty::kDetailsBottomUp) row += g->VisibleRowCount() - 1;
    return row;
}

// Works out text, font, colour slot and alignment of one cell without drawing it. An unknown
// market or contract, a row without a record and a column the market does not use give an empty
// text, which StringGrid1DrawCell skips.
DetailCell TDrawView::DetailCellText(int col, int row) {
    DetailCell out;
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (!m || !ids) return out;
    const int type = m->marketInfo.marketType;
    const bool indexCat = m->IsCategory10_40_120(ids->category);
    if (row == 0) {
        out.textFont = true;
        out.slot = 54;
        out.align = col == 0 ? 1 : 2;
        if (col == 0) {
            const char* s = g_ReferMgr.GetReferName(g_ReferMgr.GetCurrentRefer());
            out.text = s ? s : "";
            // This name stands for the exchange's own time, so the header shows the zone name of
            // the contract's market instead.
            if (out.text == "交易所") {
                char zone[65] = {};
                g_ReferMgr.GetMarketZoneName(stk.marketIndex, zone, sizeof zone);
                out.text = zone;
            }
        } else if (col == 1) {
            out.text = "价格";
        } else if (col == 2 && !indexCat) {
            out.text = BigOrderFilterOn() ? "√大单" : (type == 5 ? "现量" : "现手");
        } else if (col == 3 && (type == 1 || type == 5)) {
            out.text = type == 1 ? "仓差" : "订差";
        } else if (col == 4 && (type == 1 || type == 5)) {
            out.text = "性质";
        }
        return out;
    }
    const int index = DetailRowToRecord(row);
    const TickRecord* records = nullptr;
    int n = 0;
    DetailRecords(records, n);
    // Catches both the -1 and a row beyond the ticks, which DetailRowToRecord lets through when
    // the filter is off.
    if (index < 0 || index >= n) return out;
    const TickRecord& t = records[index];
    const PACKED_TICKTIME tt = PACKED_TICKTIME::FromValue(t.time);
    const double divisor = VolumeDivisor(ids);
    const int dir = t.direction;
    const int volSlot = dir == 1 ? 20 : (dir == 2 ? 18 : 19);
    const REALDATA* real = GetRealRecord(stk);
    // The change is taken against the record just before in the full list, not the row shown
    // before, so a filtered list does not add in the hidden ticks. The first record is measured
    // against prevOpenInterest, or 0 without quote data.
    const double before = index > 0 ? static_cast<double>(records[index - 1].openInterest)
                                    : static_cast<double>(real ? real->prevOpenInterest : 0);
    const double oiChange = static_cast<double>(t.openInterest) - before;
    char buf[48];
    out.align = 2;
    if (col == 0) {
        const int hour = g_ReferMgr.MarketToReferHour(stk.marketIndex, static_cast<int>(tt.hour));
        bool full = row == DetailAnchorRow();
        if (!full) {
            // The previous record of the shown sequence.
            const int prevRow = (viewAttr.property & ViewProperty::kDetailsBottomUp) ? row + 1 : row - 1;
            const int prev = DetailRowToRecord(prevRow);
            if (prev < 0 || prev >= n) {
                full = true;
            } else {
                const PACKED_TICKTIME pt = PACKED_TICKTIME::FromValue(records[prev].time);
                const int ph = g_ReferMgr.MarketToReferHour(stk.marketIndex, static_cast<int>(pt.hour));
                // Hour and minute are written out when the minute changes: 09:31 after 09:30
                // compares 571 with 570. A further tick in the same minute shows only its seconds.
                full = ph * 60 + static_cast<int>(pt.minute) != hour * 60 + static_cast<int>(tt.minute);
            }
        }
        out.slot = 30;
        if (full) {
            std::snprintf(buf, sizeof buf, "%02d:%02d", hour, static_cast<int>(tt.minute));
            out.align = 1;
        } else {
            std::snprintf(buf, sizeof buf, ":%02d", static_cast<int>(tt.second));
            out.secondsFont = true;
            // Together with alignment 2 this ends the seconds 11 pixels from the right edge.
            out.offset = -9;
        }
        out.text = buf;
    } else if (col == 1) {
        const double k = ShowAltUnit ? UnitFactor : 1.0;
        char format[16];
        // Builds the format for the next step: 2 decimals give "%.2f".
        std::snprintf(format, sizeof format, "%%.%df", ShowAltUnit ? UnitDecimals : static_cast<int>(ids->decimals));
        // Prices are stored scaled: 12345 with scale 100 shows 123.45. A zero scale shows dashes
        // instead of dividing by it.
        if (ids->priceScale) std::snprintf(buf, sizeof buf, format, t.price * k / ids->priceScale);
        else std::snprintf(buf, sizeof buf, "---");
        out.text = buf;
        out.slot = PriceColorIndex(t.price, GetRefPrice(ids));
    } else if (col == 2 && !indexCat) {
        std::snprintf(buf, sizeof buf, "%.0f", t.volume / divisor);
        out.text = buf;
        out.slot = volSlot;
    } else if (col == 3 && (type == 1 || type == 5)) {
        std::snprintf(buf, sizeof buf, "%+.0f", oiChange);
        out.text = buf;
        out.slot = 32;
    } else if (col == 4 && (type == 1 || type == 5)) {
        out.text = TickNatureText(type, dir, oiChange, t.volume / divisor);
        out.slot = volSlot;
        out.textFont = true;
    }
    return out;
}

// Paints background, text and cursor frame of one cell, and gives the DC its old font back at the
// end.
void TDrawView::StringGrid1DrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    vcl::TDrawGrid* g = StringGrid1;
    win::HDC dc = g && g->Canvas() ? g->Canvas()->Handle() : nullptr;
    if (!dc) return;
    const win::RECT cell{rect.Left, rect.Top, rect.Right, rect.Bottom};
    techpaint::Fill(dc, win::RECT{cell.left, cell.top, cell.right + 1, cell.bottom}, DgColour(0));
    win::SetBkMode(dc, win::TRANSPARENT);
    win::HGDIOBJ oldFont = win::SelectObject(dc, ViewNumberFont);
    // With a panel no higher than InfoPanelHeight the cells get their background but no text.
    if (Panel1 && Panel1->Height() > InfoPanelHeight) {
        const DetailCell c = DetailCellText(col, row);
        if (!c.text.empty()) {
            // Made at first need and kept in the member for later cells. If it cannot be made, the
            // choice below falls back to one of the view's fonts.
            if (c.secondsFont && !SecondsFont)
                SecondsFont = win::CreateFontA(-12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET,
                                               win::OUT_DEFAULT_PRECIS, win::CLIP_DEFAULT_PRECIS, win::DEFAULT_QUALITY,
                                               win::DEFAULT_PITCH, "宋体");
            win::SelectObject(dc, c.secondsFont && SecondsFont ? SecondsFont : (c.textFont ? ViewTextFont : ViewNumberFont));
            win::SetTextColor(dc, DgColour(c.slot));
            DrawCellText(dc, cell, c.text.c_str(), c.align, c.offset);
            win::SelectObject(dc, ViewNumberFont);
        }
    }
    // Each cell draws its part of one frame around the row: top and bottom lines everywhere, the
    // left side in the first column and the right side in the last. With only the header there is
    // no frame.
    if (GridCursorMode && g->RowCount() > 1 && row == g->Row()) {
        techpaint::Pen pen(dc, DgColour(32));
        const int left = col == 0 ? cell.left + 1 : cell.left;
        for (int yy : {cell.top, cell.top + 1, cell.bottom - 1, cell.bottom - 2}) techpaint::Line(dc, left, yy, cell.right, yy);
        if (col == 0)
            for (int xx : {cell.left + 1, cell.left + 2}) techpaint::Line(dc, xx, cell.top, xx, cell.bottom);
        if (col == g->ColCount() - 1)
            for (int xx : {cell.right - 1, cell.right - 2}) techpaint::Line(dc, xx, cell.top, xx, cell.bottom);
    }
    win::SelectObject(dc, oldFont);
}

// Names a tick by comparing the open-interest change k with the lots m. With 10 lots, +10 means
// both sides opened, -10 both closed and 0 that positions changed hands. Anything else goes by
// sign and direction: for direction 1, +4 gives "多开" and -4 "空平". Type 5 has its own words for
// opening and closing.
const char* TDrawView::TickNatureText(int marketType, int direction, double oiChange, double lots) {
    const long long k = static_cast<long long>(std::trunc(std::isfinite(oiChange) ? oiChange : 0));
    // Values that are not finite or do not fit a long long become 0 before the cast, which would
    // be undefined for them.
    const long long m = static_cast<long long>(std::trunc(std::isfinite(lots) && std::fabs(lots) < 9e18 ? lots : 0));
    const bool five = marketType == 5;
    // Must be tested first: with zero lots a zero change would also equal m and read as both sides
    // opening.
    if (k == 0) return direction == 1 ? "多换" : "空换";
    if (k == m) return five ? "双订" : "双开";
    if (k == -m) return five ? "双转" : "双平";
    if (k < 0) return direction == 1 ? (five ? "空转" : "空平") : (five ? "多转" : "多平");
    return direction == 1 ? (five ? "多订" : "多开") : (five ? "空订" : "空开");
}

// Allows the selection and keeps in Tag how far the row is below the top row.
// StringGrid1TopLeftChanged uses that distance to hold the cursor at the same height while the
// grid scrolls.
void TDrawView::StringGrid1SelectCell(vcl::TObject*, int, int row, bool& canSelect) {
    canSelect = true;
    vcl::TDrawGrid* g = StringGrid1;
    const int rows = g->RowCount();
    const int vv = std::min(std::max(1, g->Height() / std::max(1, g->DefaultRowHeight())), rows) - g->FixedRows();
    int top = g->TopRow();
    // A row below the view will be scrolled to the last place. With 19 data rows visible from row
    // 30, choosing row 50 gives top row 32 and a Tag of 18.
    if (row > top + vv - 1) top = row - vv + 1;
    g->Tag = std::max(0, row - top);
}

void TDrawView::StringGrid1TopLeftChanged(vcl::TObject*) {
    vcl::TDrawGrid* g = StringGrid1;
    // The limit keeps the row inside the grid when fewer rows are left below the top row than Tag
    // counts.
    if (GridCursorMode) g->SetRow(std::min(g->TopRow() + static_cast<int>(g->Tag), g->RowCount() - 1));
    InvalidateDetailAnchorCell();
}

// Switches the row cursor on and off. Off scrolls back to the newest tick, and on starts there
// too, through the reset of LayoutDetailGrid.
void TDrawView::StringGrid1DblClick(vcl::TObject*) {
    vcl::TDrawGrid* g = StringGrid1;
    GridCursorMode = !GridCursorMode;
    if (!GridCursorMode) {
        ScrollDetailGrid();
    } else {
        // Subscribed once, at the first need; from then on DetailRecords prefers this agent to
        // TickDetailAgent, so the layout below already counts its ticks.
        if (TicksAgent == -1 && HandleAllocated())
            TicksAgent = SubscribeDataAgent(viewAttr.contract.ToStk(), 1, 0, win::HandleValue(Handle()), kSubscriberWindow);
        g->Invalidate();
        LayoutDetailGrid(true);
        g->Update();
    }
    g->Invalidate();
}

void TDrawView::StringGrid1MouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int X, int Y) {
    MakeActive();
    vcl::TDrawGrid* g = StringGrid1;
    if (button == vcl::mbRight) {
        win::POINT p{X, Y};
        if (g->HandleAllocated()) win::ClientToScreen(g->Handle(), &p);
        PopupContextMenu(p.x, p.y);
        return;
    }
    if (button != vcl::mbLeft) return;
    int col = -1, row = -1;
    g->MouseToCell(X, Y, col, row);
    // Only the volume header acts as a button for the big-order filter. For the index categories
    // that header is blank, so a click there does nothing.
    if (col != 2 || row != 0) return;
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (m && ids && m->IsCategory10_40_120(ids->category)) return;
    dadantiquClick(nullptr);
}

// Moves the cursor one row, up for VK_UP and down for any other key, and stops at the header and
// the last row.
void TDrawView::StepDetailRow(win::WORD vk) {
    vcl::TDrawGrid* g = StringGrid1;
    if (!g || g->RowCount() < 2) return;
    const int row = g->Row() + (vk == win::VK_UP ? -1 : 1);
    if (row < g->FixedRows() || row >= g->RowCount()) return;
    bool ok = true;
    // Called before SetRow so that Tag already holds the new distance if SetRow scrolls the grid.
    StringGrid1SelectCell(g, 0, row, ok);
    g->SetRow(row);
    g->Invalidate();
}

// Ends cursor mode and brings both grids back to their starting place, then rebuilds the tabs
// while keeping the chosen one.
void TDrawView::ScrollDetailsToEnd() {
    EndOrderLineDrag();
    GridCursorMode = false;
    if (StringGrid1) {
        ScrollDetailGrid();
        StringGrid1->Invalidate();
    }
    CollectRelatedOptions();
    if (!RelatedOptions.empty() && StringGrid2) {
        auto topChanged = StringGrid2->OnTopLeftChanged;
        StringGrid2->OnTopLeftChanged = nullptr;
        if (StringGrid2->RowCount() > 1) StringGrid2->SetTopRow(1);
        StringGrid2->OnTopLeftChanged = topChanged;
        if (StringGrid2->RowCount() > 1) StringGrid2->SetRow(1);
        LayoutRelatedGrid();
    }
    if (!TabChooser) return;
    std::string caption;
    const int chosen = TabChooser->TabIndex();
    // The tab is remembered by its caption, since rebuilding may change its position. If the
    // caption is gone, the first tab is taken.
    if (chosen >= 0 && chosen < TabChooser->Tabs()->Count()) caption = TabChooser->Tabs()->Strings(chosen);
    BuildInfoTabs(PriceTabWanted);
    int index = 0;
    for (int i = 0; i < TabChooser->Tabs()->Count(); ++i)
        if (TabChooser->Tabs()->Strings(i) == caption) index = i;
    auto change = TabChooser->OnChange;
    // The handler is off while the index is set, because ApplyTabChoice is called directly
    // afterwards and the choice should be applied once.
    TabChooser->OnChange = nullptr;
    TabChooser->SetTabIndex(index);
    TabChooser->OnChange = change;
    ApplyTabChoice(index);
}

