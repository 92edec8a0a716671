// The side panel's related-options grid (the 权 tab): the options of the view's contract with
// short name, last price, change and change in percent, sorted by any column; a double click
// on an option opens it in a chart; the options join the view's push subscription.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "analytics/optionsdatacenter.h"
#include "charts/view/drawview.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/market.h"
#include "public/detailitems.h"
#include "public/utildata.h"
#include "views/report.h"
#include "views/viewattr.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_controls.h"

// The sort column and direction are shared by all views: a change made in one reaches another when
// that one sorts its list again, while the header arrow follows at the next drawing.
int RelatedSortColumn = 0;
bool RelatedSortAscending = true;

namespace {

// Last price and reference of an option; false without a name record or market.
bool RgFigures(const STKPTR& s, int32_t& last, int32_t& ref) {
    // On false `last` and `ref` keep the caller's values.
    const IDS* ids = GetNameRecord(s);
    const REALDATA* real = GetRealRecord(s);
    if (!ids || !real || !FindMarket(s.marketIndex)) return false;
    last = real->lastPrice;
    ref = GetRefPrice(ids);
    return true;
}

// The thumb of the grid's scroll bar shows the visible share of the rows: the grid keeps the
// range of its top row with no page, so the page becomes the visible rows and the range grows
// by it less one (the last position is still the last top row). Nothing while every row is
// visible, the grid has no height or a page is set already.
void RgSetScrollPage(vcl::TDrawGrid* g) {
    if (!g || !g->HandleAllocated() || g->Height() <= 0) return;
    win::SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    if (!win::GetScrollInfo(g->Handle(), win::SB_VERT, &si)) return;
    // The header is a fixed row and doesn't scroll, so it isn't counted among the rows to scroll.
    const int visible = g->VisibleRowCount(), scrollable = g->RowCount() - g->FixedRows();
    if (visible <= 0 || visible >= scrollable) return;
    // Without this test a second call would add the page to the range again.
    if (si.nPage != 0 && static_cast<int>(si.nPage) <= si.nMax) return;
    si.fMask = win::SIF_RANGE | win::SIF_PAGE;
    si.nPage = static_cast<win::UINT>(visible);
    // With 8 visible rows and a range up to 12 the new end is 19; the last position the thumb can
    // reach is 19 - 8 + 1 = 12, as before.
    si.nMax += visible - 1;
    win::SetScrollInfo(g->Handle(), win::SB_VERT, &si, 1);
}

}  // namespace

// Tells whether `a` goes before `b`. It must stay a strict ordering, with false for equal entries,
// because std::stable_sort relies on it. Entries that lack the figure a column needs are settled
// before the direction is looked at, so they stay at the end in descending order too.
bool CompareRelatedOptions(const STKPTR& a, const STKPTR& b, int column, bool ascending) {
    int32_t la = 0, ra = 0, lb = 0, rb = 0;
    const bool ka = RgFigures(a, la, ra), kb = RgFigures(b, lb, rb);
    // Entries without a name record go last (and are equal among themselves).
    if (!ka || !kb) return ka && !kb;
    // Descending swaps the operands instead of negating the result, since a negation would give
    // true for equal values.
    auto ordered = [ascending](auto x, auto y) { return ascending ? x < y : y < x; };
    switch (column) {
    case 1:
        if (la == 0) return false;
        if (lb == 0) return true;
        return ordered(la, lb);
    case 2:
    case 3: {
        // A change needs both prices; a zero in either counts as no figure.
        const bool ha = la != 0 && ra != 0, hb = lb != 0 && rb != 0;
        if (!ha) return false;
        if (!hb) return true;
        // Widened to 64 bits, as the difference of two 32-bit prices can overflow.
        if (column == 2) return ordered(static_cast<int64_t>(la) - ra, static_cast<int64_t>(lb) - rb);
        // The factor 100 is left out since it doesn't alter the order. 105 against 100 and 210
        // against 200 are equal here (0.05), while column 2 tells them apart (5 and 10).
        return ordered(static_cast<double>(la - static_cast<int64_t>(ra)) / ra,
                       static_cast<double>(lb - static_cast<int64_t>(rb)) / rb);
    }
    // Column 0, and any unknown column, sorts by the short code. Without a calculator all names
    // are equal and the stable sort leaves the order as it was.
    default: {
        OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
        const std::string na = calc ? calc->GetShortCode(a) : std::string(), nb = calc ? calc->GetShortCode(b) : std::string();
        return ordered(na, nb);
    }
    }
}

void TDrawView::SortRelatedOptions() {
    const int column = RelatedSortColumn;
    const bool ascending = RelatedSortAscending;
    std::stable_sort(RelatedOptions.begin(), RelatedOptions.end(), [column, ascending](const STKPTR& a, const STKPTR& b) {
        return CompareRelatedOptions(a, b, column, ascending);
    });
}

// Fetches the list anew and sorts it, so ties fall back to the data center's order, not to that of
// the previous sort. The grid gets one row more than there are options, for the header.
void TDrawView::CollectRelatedOptions() {
    RelatedOptions.clear();
    if (OptionsDataCenter* center = GetOptionsDataCenter()) RelatedOptions = center->GetOptionsOf(viewAttr.contract.ToStk());
    if (!RelatedOptions.empty()) SortRelatedOptions();
    if (StringGrid2) {
        const int rows = static_cast<int>(RelatedOptions.size()) + 1;
        // A grid must have fewer fixed rows than rows: the fixed row goes before the count shrinks
        // to 1 and comes back once there are at least 2 rows.
        if (rows < 2) StringGrid2->SetFixedRows(0);
        StringGrid2->SetRowCount(rows);
        if (rows >= 2) StringGrid2->SetFixedRows(1);
    }
}

void TDrawView::LayoutRelatedGrid() {
    vcl::TDrawGrid* g = StringGrid2;
    if (!g || !Panel1) return;
    // A memory DC is enough to measure the text font, so no window handle is needed. The old font
    // is selected back before the DC is deleted.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, ViewTextFont);
    const int c = techpaint::TextWidth(dc, "芝");
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    if (g->ColCount() != 4) g->SetColCount(4);
    g->SetColWidths(0, 5 * c);
    // With a character width of 12 and a panel 300 wide, the first column takes 60 and the others
    // (300 - 60 - 15) / 3 = 75 each. A panel too narrow gives 0, not a negative width.
    const int rest = std::max(0, (Panel1->Width() - 5 * c - 15) / 3);
    for (int i = 1; i < 4; ++i) g->SetColWidths(i, rest);
    if (g->LeftCol() != 0) g->SetLeftCol(0);  // the columns fit: it never scrolls sideways
    if (g->RowCount() > 1) {
        g->SetFixedRows(1);
        // The handler is detached while the top row is set, because StringGrid2TopLeftChanged
        // would move the selection by the old `Tag`. It also sets the scroll page, hence the call
        // of RgSetScrollPage at the end.
        auto topChanged = g->OnTopLeftChanged;
        g->OnTopLeftChanged = nullptr;
        g->SetTopRow(1);
        g->OnTopLeftChanged = topChanged;
        g->SetRow(1);
    }
    RgSetScrollPage(g);
}

// Gives the text, font, alignment and colour slot of a cell. Row 0 is the header and row n shows
// option n - 1; a cell outside the list or without records comes back with empty text, which the
// drawing skips.
DetailCell TDrawView::RelatedCellText(int col, int row) {
    DetailCell out;
    if (row == 0) {
        static const char* const heads[4] = {"名称", "价格", "涨跌", "幅度"};
        if (col < 0 || col > 3) return out;
        out.text = heads[col];
        out.textFont = true;
        out.align = col == 0 ? 1 : 2;
        out.slot = 21;
        if (col == RelatedSortColumn) {
            out.text += RelatedSortAscending ? "↑" : "↓";
            out.slot = 22;
        }
        return out;
    }
    const int entry = row - 1;
    if (entry < 0 || entry >= static_cast<int>(RelatedOptions.size())) return out;
    const STKPTR s = RelatedOptions[static_cast<size_t>(entry)];
    const IDS* ids = GetNameRecord(s);
    const REALDATA* real = GetRealRecord(s);
    if (!ids || !real) return out;
    if (col == 0) {
        OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
        out.text = calc ? calc->GetShortCode(s) : std::string();
        out.textFont = true;
        out.align = 1;
        out.slot = 30;
        return out;
    }
    const int32_t last = real->lastPrice, ref = GetRefPrice(ids);
    out.align = 2;
    out.slot = PriceColorIndex(last, ref);
    // The dashes remain when there is no last price or price scale, and in the change columns also
    // when there is no reference.
    out.text = "---";
    const double k = ShowAltUnit ? UnitFactor : 1.0;
    char format[16], buf[48];
    // The format is built first: two decimals give "%.2f".
    std::snprintf(format, sizeof format, "%%.%df", ShowAltUnit ? UnitDecimals : static_cast<int>(ids->decimals));
    if (last == 0 || ids->priceScale == 0) return out;
    if (col == 1) {
        // A last price of 12345 with scale 100, factor 1 and two decimals is shown as 123.45.
        std::snprintf(buf, sizeof buf, format, last * k / ids->priceScale);
        out.text = buf;
    } else if (ref != 0) {
        // The percentage needs neither scale nor unit factor, as both cancel out: 105 against 100
        // gives 5.00.
        const double change = static_cast<double>(last) - ref;
        if (col == 2) std::snprintf(buf, sizeof buf, format, change * k / ids->priceScale);
        else std::snprintf(buf, sizeof buf, "%.2f", change * 100 / ref);
        out.text = buf;
    }
    return out;
}

void TDrawView::StringGrid2DrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    vcl::TDrawGrid* g = StringGrid2;
    win::HDC dc = g && g->Canvas() ? g->Canvas()->Handle() : nullptr;
    if (!dc) return;
    const win::RECT cell{rect.Left, rect.Top, rect.Right, rect.Bottom};
    techpaint::Fill(dc, win::RECT{cell.left, cell.top, cell.right + 1, cell.bottom}, SystemColorTable[0]);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::HGDIOBJ oldFont = win::SelectObject(dc, ViewNumberFont);
    // With the panel no higher than InfoPanelHeight the cell is still filled, but gets no text.
    if (Panel1 && Panel1->Height() > InfoPanelHeight) {
        const DetailCell c = RelatedCellText(col, row);
        if (!c.text.empty()) {
            win::SelectObject(dc, c.textFont ? ViewTextFont : ViewNumberFont);
            // The slot is clamped to 0 .. 71 before it indexes the colour table, and the mask
            // keeps the 24 colour bits.
            win::SetTextColor(dc, SystemColorTable[std::clamp(c.slot, 0, 71)] & 0xFFFFFF);
            DrawCellText(dc, cell, c.text.c_str(), c.align, c.offset);
        }
    }
    // Each cell draws its part of one frame around the selected row: two lines at the top and
    // bottom everywhere, the left side in the first column and the right side in the last.
    if (GridCursorMode && g->RowCount() > 1 && row == g->Row()) {
        techpaint::Pen pen(dc, SystemColorTable[32]);
        const int left = col == 0 ? cell.left + 1 : cell.left;
        for (int yy : {cell.top, cell.top + 1, cell.bottom - 1, cell.bottom - 2}) techpaint::Line(dc, left, yy, cell.right, yy);
        if (col == 0)
            for (int xx : {cell.left + 1, cell.left + 2}) techpaint::Line(dc, xx, cell.top, xx, cell.bottom);
        if (col == g->ColCount() - 1)
            for (int xx : {cell.right - 1, cell.right - 2}) techpaint::Line(dc, xx, cell.top, xx, cell.bottom);
    }
    win::SelectObject(dc, oldFont);
}

// A double click on the header sorts: the same column flips the direction, another starts
// ascending. On an option the first double click turns on the row cursor, and one made while the
// cursor is on opens the chart.
void TDrawView::RelatedGridDoubleClickAt(int col, int row) {
    vcl::TDrawGrid* g = StringGrid2;
    if (!g) return;
    if (row == 0) {
        if (col < 0 || col > 3) return;
        if (col == RelatedSortColumn) {
            RelatedSortAscending = !RelatedSortAscending;
        } else {
            RelatedSortColumn = col;
            RelatedSortAscending = true;
        }
        CollectRelatedOptions();
        g->Invalidate();
        return;
    }
    // MouseToCell gives -1 for a point outside the cells.
    if (row < 0) return;
    if (!GridCursorMode) {
        GridCursorMode = true;
        g->Invalidate();
        return;
    }
    // What opens is the grid's selected row, not the `row` passed in; the bounds also cover a list
    // that is empty.
    const int selected = g->Row();
    if (selected <= 0 || selected > static_cast<int>(RelatedOptions.size())) return;
    // Each double click hands over a record of its own (the receiver frees it).
    auto* a = new VIEW_ATTR_15;
    const ReportServices& services = BoardServices();
    FillDefaultViewAttr(services.trendFirst && services.trendFirst() ? kViewTrend : kViewKLine, *a);
    a->contract = StkRaw::From(RelatedOptions[static_cast<size_t>(selected - 1)]);
    // Ownership passes on only when the post succeeds; otherwise the record is freed here.
    if (!services.postOpenView || !services.postOpenView(a)) delete a;
}

void TDrawView::StringGrid2DblClick(vcl::TObject*) {
    vcl::TDrawGrid* g = StringGrid2;
    if (!g || !g->HandleAllocated()) return;
    // The event carries no coordinates, so the cell is found from the cursor position, turned from
    // screen into client coordinates.
    win::POINT p{};
    win::GetCursorPos(&p);
    win::ScreenToClient(g->Handle(), &p);
    int col = -1, row = -1;
    g->MouseToCell(p.x, p.y, col, row);
    RelatedGridDoubleClickAt(col, row);
}

void TDrawView::StringGrid2MouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int X, int Y) {
    MakeActive();
    vcl::TDrawGrid* g = StringGrid2;
    if (button == vcl::mbRight) {
        win::POINT p{X, Y};
        if (g->HandleAllocated()) win::ClientToScreen(g->Handle(), &p);
        PopupContextMenu(p.x, p.y);
        return;
    }
    int col = -1, row = -1;
    g->MouseToCell(X, Y, col, row);
    // A left press on the header switches the row cursor off, so the next double click on an
    // option shows the cursor again before one can open a chart.
    if (button == vcl::mbLeft && row == 0) GridCursorMode = false;
}

// Keeps in `Tag` how far the selected row lies below the top row, for StringGrid2TopLeftChanged to
// use.
void TDrawView::StringGrid2SelectCell(vcl::TObject*, int, int row, bool& canSelect) {
    canSelect = true;
    vcl::TDrawGrid* g = StringGrid2;
    const int rows = g->RowCount();
    const int vv = std::min(std::max(1, g->Height() / std::max(1, g->DefaultRowHeight())), rows) - g->FixedRows();
    int top = g->TopRow();
    // A row below the visible ones will make the grid scroll, so the top row is worked out ahead.
    // With 9 visible rows, top row 1 and row 12 selected, the top becomes 4 and `Tag` 8.
    if (row > top + vv - 1) top = row - vv + 1;
    g->Tag = std::max(0, row - top);
}

// Moves the selection along with scrolling so that it stays on the same line of the grid: top row
// 5 with `Tag` 3 selects row 8.
void TDrawView::StringGrid2TopLeftChanged(vcl::TObject*) {
    vcl::TDrawGrid* g = StringGrid2;
    // The selected row's index is clamped to the rows the grid has.
    g->SetRow(std::clamp(g->TopRow() + static_cast<int>(g->Tag), 0, std::max(0, g->RowCount() - 1)));
    // The grid set its scroll bar again for the new top row.
    RgSetScrollPage(g);
}

// Adds to the caller's set without clearing it; a contract that is already there is not doubled.
void TDrawView::CollectContracts(std::set<STKMS>& contracts) {
    const ReportServices& services = BoardServices();
    // A contract without a name record is left out, since its category is needed for the market
    // right. When no right service is installed, every named contract passes.
    auto allowed = [&](const STKPTR& s) {
        const IDS* ids = GetNameRecord(s);
        if (!ids) return false;
        return !services.hasMarketRight || services.hasMarketRight(s.marketIndex, ids->category);
    };
    for (const STKPTR& s : RelatedOptions)
        if (allowed(s)) contracts.insert(STKMS(s));
    const STKPTR own = viewAttr.contract.ToStk();
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    // For a view that shows an option, the underlying contract is added as well, under the same
    // right check.
    if (calc && calc->IsOption(own))
        if (const IDS* under = calc->GetUnderlying(own)) {
            const STKPTR u(under);
            if (allowed(u)) contracts.insert(STKMS(u));
        }
}
