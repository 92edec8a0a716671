// SysListView32 in report view: rows of a caption and sub-items under a real SysHeader32
// child whose items are the columns (a width of 0 hides one). Rows scroll vertically by whole
// rows and sideways by pixels; the header window moves left with the horizontal scroll, so
// its item rectangles stay in header coordinates and a caller adds the position of the first
// item to find a column on screen. Every state change, by code or by the user, goes through
// LVN_ITEMCHANGING (which may refuse) and LVN_ITEMCHANGED; check boxes are state image 1
// (clear) and 2 (ticked). Painting asks the parent by NM_CUSTOMDRAW per item and sub-item;
// a row whose handler skips the default drawing is painted by nobody else. The other views
// are laid out as a report without a header.
#include <algorithm>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

namespace plat::ctl {

namespace {

// Autosizing a column adds two of these to its widest text, so a measured sub-item is drawn
// without an ellipsis: 40 pixels of text give a column of 40 + 12 = 52.
constexpr int kCellPad = 6;   // each side of a sub-item's text
constexpr int kLabelPad = 2;  // each side of the caption
// Width reserved at the left of column 0 while LVS_EX_CHECKBOXES is on. The box is centred in it,
// so it starts (16 - 13) / 2 = 1 pixel in.
constexpr int kCheckArea = 16;
constexpr int kCheckBox = 13;

// One row. text holds at least the caption: insertItem starts it with one string, setText only
// lengthens it and deleting column 0 leaves it alone, so text[0] may be read without a check.
// Sub-items that were not set may lie beyond its end, so readers compare the index with
// text.size() and fall back to an empty string.
struct ListviewItem {
    std::vector<std::string> text;  // [0] caption, [k] sub-item k
    UINT state = 0;
    LPARAM param = 0;
    int image = -1;
    int indent = 0;
};

// Kept index for index with the header's items: entry k here goes with header item k, which holds
// the title and the width. subItem is stored and handed back by LVM_GETCOLUMNA, while drawing and
// hit testing go by the column's index.
struct Column {
    int fmt = LVCFMT_LEFT;
    int subItem = 0;
};

// The state of one window, made in WM_NCCREATE and deleted in WM_NCDESTROY. A parent may destroy
// the window while it handles a notification, so after sending one the pointer may be used again
// only if IsWindow(h) still holds. Font and image list handles are kept as given and are not
// destroyed here.
struct ListView {
    std::deque<ListviewItem> items;  // rows go in at the top as often as at the end
    std::vector<Column> cols;
    HWND header = nullptr;
    int top = 0;      // first visible row
    int scrollX = 0;  // pixels scrolled sideways
    DWORD ex = 0;
    HFONT font = nullptr;
    // CLR_DEFAULT means not set. It is resolved when the colour is read, so such a list follows
    // the current system colours.
    COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
    HIMAGELIST small = nullptr, stateImages = nullptr;
    int anchor = -1;  // start of a shift range
    // Set while listviewUpdateScroll runs. Showing or hiding a scroll bar resizes the client area
    // and sends WM_SIZE, which calls that function again; the flag ends the inner call.
    bool inLayout = false;
    int rowH = 0;  // measured row height, 0 until measured again
    // While redrawing is off (WM_SETREDRAW) the scroll bars and the header follow the rows
    // once, when it is turned on again.
    bool redrawOff = false, scrollStale = false;
};

bool isReport(HWND h) { return (styleOf(h) & LVS_TYPEMASK) == LVS_REPORT; }
int listviewCount(ListView* s) { return static_cast<int>(s->items.size()); }
bool valid(ListView* s, int i) { return i >= 0 && i < listviewCount(s); }

COLORREF bkColor(ListView* s) { return s->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->bk; }
COLORREF textColor(ListView* s) { return s->text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s->text; }

// Measured once and cached, because nearly every rectangle below needs it. Whatever feeds the
// measurement (font, small image list, check box style) must set rowH back to 0. A 16-pixel font
// gives 20; a small image list 32 pixels high raises that to 33.
int rowHeight(HWND h, ListView* s) {
    if (s->rowH > 0) return s->rowH;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int r = tm.tmHeight + 4;
    if (s->small) r = std::max(r, s->small->cy + 1);
    if (s->ex & LVS_EX_CHECKBOXES) r = std::max(r, kCheckBox + 3);
    s->rowH = r;
    return r;
}

// Read from the header's real window, so it is right only after placeHeader has sized that window.
// Without a visible header the rows start at y = 0.
int listviewHeaderHeight(HWND h, ListView* s) {
    if (!s->header || !isReport(h) || (styleOf(h) & LVS_NOCOLUMNHEADER)) return 0;
    RECT r;
    GetWindowRect(s->header, &r);
    return r.bottom - r.top;
}

int columnCount(ListView* s) { return static_cast<int>(s->cols.size()); }

// Column k's left edge and width in list coordinates (after the sideways scroll).
bool columnSpan(ListView* s, int k, int* left, int* width) {
    // The index is checked against cols but the rectangle comes from the header, which is why both
    // must gain and lose columns together. On false, left and width are untouched, so callers set
    // them to 0 first.
    if (k < 0 || k >= columnCount(s) || !s->header) return false;
    RECT r{};
    SendMessageA(s->header, HDM_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&r));
    *left = r.left - s->scrollX;
    *width = r.right - r.left;
    return true;
}

// Sends the header one message per column, so avoid it in code that runs for each row.
int totalWidth(ListView* s) {
    int w = 0;
    for (int k = 0; k < columnCount(s); ++k) {
        int l, cw;
        if (columnSpan(s, k, &l, &cw)) w += cw;
    }
    return w;
}

// Counts whole rows only. With a client height of 195, a 20-pixel header and 20-pixel rows it
// gives 175 / 20 = 8, and the 15 pixels left over show part of a ninth row, which listviewPaint
// adds itself. It is 0 when not even one row fits, so callers that need a step raise it to 1.
int perPage(HWND h, ListView* s) {
    RECT rc;
    GetClientRect(h, &rc);
    int avail = rc.bottom - listviewHeaderHeight(h, s);
    return std::max(0, avail / std::max(1, rowHeight(h, s)));
}

// Client coordinates, also for rows outside the view. With a 20-pixel header, 20-pixel rows and
// top = 5, row 7 lies at y = 20 + 2 * 20 = 60 and row 3 at -20.
RECT rowBounds(HWND h, ListView* s, int i) {
    int y = listviewHeaderHeight(h, s) + (i - s->top) * rowHeight(h, s);
    int w = columnCount(s) ? totalWidth(s) : 0;
    return RECT{-s->scrollX, y, -s->scrollX + w, y + rowHeight(h, s)};
}

int checkWidth(ListView* s) { return (s->ex & LVS_EX_CHECKBOXES) ? kCheckArea : 0; }
int imageWidth(ListView* s) { return s->small ? s->small->cx : 0; }

// The parts of column 0: the check box, the small image and the caption.
RECT stateRect(HWND h, ListView* s, int i) {
    RECT b = rowBounds(h, s, i);
    int l = 0, w = 0;
    columnSpan(s, 0, &l, &w);
    return RECT{l, b.top, l + checkWidth(s), b.bottom};
}
RECT iconRect(HWND h, ListView* s, int i) {
    RECT st = stateRect(h, s, i);
    return RECT{st.right, st.top, st.right + imageWidth(s), st.bottom};
}
RECT labelRect(HWND h, ListView* s, int i) {
    RECT ic = iconRect(h, s, i);
    int l = 0, w = 0;
    columnSpan(s, 0, &l, &w);
    // In a column narrower than the check box and image the caption shrinks to an empty rectangle
    // instead of a reversed one: with width 20 and parts ending at 32 it runs from 32 to 32.
    return RECT{ic.right, ic.top, std::max<int>(ic.right, l + w), ic.bottom};
}
RECT cellRect(HWND h, ListView* s, int i, int k) {
    RECT b = rowBounds(h, s, i);
    int l = 0, w = 0;
    columnSpan(s, k, &l, &w);
    return RECT{l, b.top, l + w, b.bottom};
}

// Without a parent the answer is 0, which the callers read as consent to a state change and as
// default drawing.
LRESULT sendNotify(HWND h, NMHDR* nm) {
    HWND parent = GetParent(h);
    return parent ? SendMessageA(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
}

NMHDR hdrOf(HWND h, UINT code) { return NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), code}; }

LRESULT notifyItem(HWND h, ListView* s, UINT code, int item, int sub, UINT newState, UINT oldState, UINT changed,
                   POINT pt = POINT{-1, -1}) {
    NMLISTVIEW nm{};
    nm.hdr = hdrOf(h, code);
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.ptAction = pt;
    // The parent gets the row's own lParam, so a row must be in the list when its notification
    // goes out: after the insertion for LVN_INSERTITEM, before the removal for LVN_DELETEITEM. For
    // item -1 it is 0.
    nm.lParam = valid(s, item) ? s->items[static_cast<size_t>(item)].param : 0;
    return sendNotify(h, &nm.hdr);
}

void notifyActivate(HWND h, UINT code, int item, int sub, POINT pt) {
    NMITEMACTIVATE nm{};
    nm.hdr = hdrOf(h, code);
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    sendNotify(h, &nm.hdr);
}

void listviewInvalidateItem(HWND h, ListView* s, int i) {
    if (!valid(s, i)) return;
    RECT rc;
    GetClientRect(h, &rc);
    // The row's band across the client area; a row scrolled out of it has nothing to repaint
    // (its width, which asks the header for every column, is not needed for that).
    const int rh = rowHeight(h, s);
    const int y = listviewHeaderHeight(h, s) + (i - s->top) * rh;
    if (y >= rc.bottom || y + rh <= rc.top) return;
    RECT r{rc.left, y, rc.right, y + rh};
    // No erase is asked for, since WM_ERASEBKGND does nothing here and the paint covers the whole
    // band.
    InvalidateRect(h, &r, FALSE);
}

// One item's state change, asked and reported; false when the parent refused.
bool changeState(HWND h, ListView* s, int i, UINT state, UINT mask) {
    // Only the bits in mask are replaced. With old = LVIS_FOCUSED (1) and state and mask both
    // LVIS_SELECTED (2), now = (1 & ~2) | 2 = 3, so the focus stays.
    if (!valid(s, i)) return false;
    UINT old = s->items[static_cast<size_t>(i)].state;
    UINT now = (old & ~mask) | (state & mask);
    // Nothing to change counts as success and sends no notifications, so setting the same state
    // again does not echo back to the parent.
    if (now == old) return true;
    if (notifyItem(h, s, LVN_ITEMCHANGING, i, 0, now, old, LVIF_STATE) != 0) return false;
    // The handler of LVN_ITEMCHANGING may have destroyed the window, and s with it, or deleted
    // rows. IsWindow must be tested first, because valid reads s.
    if (!IsWindow(h) || !valid(s, i)) return false;
    // The handler may also have changed this very row. The new state is worked out again from what
    // is there now, so that bits it set outside mask are not overwritten with stale ones.
    old = s->items[static_cast<size_t>(i)].state;
    now = (old & ~mask) | (state & mask);
    s->items[static_cast<size_t>(i)].state = now;
    listviewInvalidateItem(h, s, i);
    notifyItem(h, s, LVN_ITEMCHANGED, i, 0, now, old, LVIF_STATE);
    return true;
}

// LVM_SETITEMSTATE rules: one focused item; in a single-selection list one selected item.
void setItemState(HWND h, ListView* s, int i, UINT state, UINT mask) {
    // A negative index means every row, and each gets its own pair of notifications. The count and
    // the window are tested again on each turn because a handler may delete rows or the window.
    if (i < 0) {
        for (int k = 0; k < listviewCount(s) && IsWindow(h); ++k) changeState(h, s, k, state, mask);
        return;
    }
    if (!valid(s, i)) return;
    // The old holder loses the focus before the new row gets it, so the parent hears the loss
    // first. Each loss goes through changeState and may be refused on its own.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (int k = 0; k < listviewCount(s) && IsWindow(h); ++k)
            if (k != i && (s->items[static_cast<size_t>(k)].state & LVIS_FOCUSED)) changeState(h, s, k, 0, LVIS_FOCUSED);
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (styleOf(h) & LVS_SINGLESEL))
        for (int k = 0; k < listviewCount(s) && IsWindow(h); ++k)
            if (k != i && (s->items[static_cast<size_t>(k)].state & LVIS_SELECTED)) changeState(h, s, k, 0, LVIS_SELECTED);
    if (IsWindow(h)) changeState(h, s, i, state, mask);
}

int focused(ListView* s) {
    for (int k = 0; k < listviewCount(s); ++k)
        if (s->items[static_cast<size_t>(k)].state & LVIS_FOCUSED) return k;
    return -1;
}

void listviewUpdateScroll(HWND h, ListView* s);

// The header window starts scrollX pixels left of the client area and is that much wider, so its
// right edge still meets the client's. With a 300-pixel client scrolled by 50 it is placed at -50
// with width 350. HDM_LAYOUT supplies the height the header wants, in wp.cy.
void placeHeader(HWND h, ListView* s) {
    if (!s->header) return;
    RECT rc;
    GetClientRect(h, &rc);
    bool show = isReport(h) && !(styleOf(h) & LVS_NOCOLUMNHEADER);
    RECT lr{0, 0, rc.right + s->scrollX, rc.bottom};
    WINDOWPOS wp{};
    HDLAYOUT lo{&lr, &wp};
    SendMessageA(s->header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&lo));
    SetWindowPos(s->header, nullptr, -s->scrollX, 0, rc.right + s->scrollX, show ? wp.cy : 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// The highest top is the one that puts the last row at the bottom: 100 rows with 9 to a page allow
// 0 to 91. If all rows fit, top is 0. An unchanged value returns early, without a repaint.
void listviewSetTop(HWND h, ListView* s, int top) {
    int maxTop = std::max(0, listviewCount(s) - perPage(h, s));
    top = std::clamp(top, 0, maxTop);
    if (top == s->top) return;
    s->top = top;
    InvalidateRect(h, nullptr, FALSE);
    listviewUpdateScroll(h, s);
}

void setScrollX(HWND h, ListView* s, int x) {
    RECT rc;
    GetClientRect(h, &rc);
    // The last position brings the right edge of the last column to the client's edge: columns 500
    // pixels wide in a 300-pixel client give 0 to 200.
    int maxX = std::max(0, totalWidth(s) - (rc.right - rc.left));
    x = std::clamp(x, 0, maxX);
    if (x == s->scrollX) return;
    s->scrollX = x;
    placeHeader(h, s);
    InvalidateRect(h, nullptr, FALSE);
    listviewUpdateScroll(h, s);
}

// Brings the scroll bars, top, scrollX and the header into line with the rows and columns. Call it
// after anything that changes the row count, the row height, a column width or the client size.
// While redrawing is off it only notes that it was needed, so a bulk insert pays for the layout
// once.
void listviewUpdateScroll(HWND h, ListView* s) {
    if (s->redrawOff) {
        s->scrollStale = true;
        return;
    }
    s->scrollStale = false;
    if (s->inLayout || (styleOf(h) & LVS_NOSCROLL)) return;
    s->inLayout = true;
    // Showing one bar narrows the client, which may call for the other: twice settles it.
    for (int pass = 0; pass < 2; ++pass) {
        RECT rc;
        GetClientRect(h, &rc);
        int page = perPage(h, s);
        // Rows may have been deleted or the window enlarged since top was set. Clamping here keeps
        // the view from standing past the last full page.
        s->top = std::clamp(s->top, 0, std::max(0, listviewCount(s) - page));
        // Win32 lets the thumb go up to nMax - nPage + 1. For 100 rows and a page of 9 that is 99
        // - 9 + 1 = 91, the same limit listviewSetTop uses.
        SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, listviewCount(s) - 1),
                     static_cast<UINT>(page), s->top, 0};
        SetScrollInfo(h, SB_VERT, &v, TRUE);
        int tw = totalWidth(s);
        // Read again, because the call for the vertical bar may just have shown or hidden it and
        // so changed the width.
        GetClientRect(h, &rc);
        s->scrollX = std::clamp(s->scrollX, 0, std::max(0, tw - (rc.right - rc.left)));
        // The same rule in pixels: 500 pixels of columns in a client of 300 give 499 - 300 + 1 =
        // 200 as the last position, as in setScrollX.
        SCROLLINFO hz{sizeof hz, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, tw - 1),
                      static_cast<UINT>(std::max(0L, static_cast<long>(rc.right - rc.left))), s->scrollX, 0};
        SetScrollInfo(h, SB_HORZ, &hz, TRUE);
    }
    // Still inside the inLayout guard, and after both passes, because the header's place depends
    // on the final scrollX and client width.
    placeHeader(h, s);
    s->inLayout = false;
}

// Scrolls by the least that shows the row. A row above the view becomes the top one; a row below
// becomes the last whole one: with 9 to a page and top = 0, row 12 gives top = 12 - 9 + 1 = 4,
// which shows rows 4 to 12.
void listviewEnsureVisible(HWND h, ListView* s, int i, bool partialOk) {
    if (!valid(s, i)) return;
    int page = std::max(1, perPage(h, s));
    (void)partialOk;  // rows are whole: a visible row is always wholly visible
    if (i < s->top) listviewSetTop(h, s, i);
    else if (i >= s->top + page) listviewSetTop(h, s, i - page + 1);
}

// ---- painting -------------------------------------------------------------------------------

LRESULT customDraw(HWND h, DWORD stage, HDC dc, const RECT& r, int item, int sub, UINT itemState, LPARAM param,
                   COLORREF* clrText, COLORREF* clrTextBk) {
    // The colours go both ways: the caller's values are offered to the parent and whatever the
    // handler leaves in the structure is copied back. Null pointers offer CLR_DEFAULT and drop the
    // answer. The result is the handler's set of CDRF_ flags, which the callers test bit by bit.
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr = hdrOf(h, NM_CUSTOMDRAW);
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = r;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    cd.nmcd.uItemState = itemState;
    cd.nmcd.lItemlParam = param;
    cd.clrText = clrText ? *clrText : CLR_DEFAULT;
    cd.clrTextBk = clrTextBk ? *clrTextBk : CLR_DEFAULT;
    cd.iSubItem = sub;
    LRESULT r2 = sendNotify(h, &cd.nmcd.hdr);
    if (clrText) *clrText = cd.clrText;
    if (clrTextBk) *clrTextBk = cd.clrTextBk;
    return r2;
}

void drawCheck(HDC dc, const RECT& area, bool checked) {
    int x = area.left + (area.right - area.left - kCheckBox) / 2;
    int y = area.top + (area.bottom - area.top - kCheckBox) / 2;
    RECT box{x, y, x + kCheckBox, y + kCheckBox};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (checked ? DFCS_CHECKED : 0));
}

// The caller has already taken the padding off r, so a very narrow column can arrive with nothing
// left to draw in. DT_NOPREFIX keeps an ampersand in the text visible instead of turning it into
// an underline.
void listviewDrawText(HDC dc, const std::string& t, RECT r, int fmt) {
    if (r.right <= r.left) return;
    UINT f = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    // fmt may carry other format bits, so only the justification bits are compared. Anything but
    // centre or right falls back to left.
    int j = fmt & LVCFMT_JUSTIFYMASK;
    f |= j == LVCFMT_CENTER ? DT_CENTER : j == LVCFMT_RIGHT ? DT_RIGHT : DT_LEFT;
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &r, f);
}

struct RowLook {
    bool selected;   // drawn as selected
    COLORREF text;   // text colour of unselected cells
    COLORREF back;   // background of unselected cells
};

// Paints one cell, background included, which is needed because listviewPaint fills only the area
// no row covers. The DC must already hold the font and a transparent background mode. The
// highlight is applied here: look.text and look.back are the colours a cell has without it.
void drawCell(HWND h, ListView* s, HDC dc, int i, int k, const RowLook& look) {
    const ListviewItem& it = s->items[static_cast<size_t>(i)];
    // Declared outside the expression so that the reference t has something to bind to for a row
    // with no text in this column.
    const std::string empty;
    const std::string& t = k < static_cast<int>(it.text.size()) ? it.text[static_cast<size_t>(k)] : empty;
    const bool full = (s->ex & LVS_EX_FULLROWSELECT) != 0;
    const int fmt = k < columnCount(s) ? s->cols[static_cast<size_t>(k)].fmt : LVCFMT_LEFT;
    RECT cell = cellRect(h, s, i, k);
    if (cell.right <= cell.left) return;
    COLORREF hiBk = GetSysColor(COLOR_HIGHLIGHT), hiText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    if (k == 0) {
        fillRect(dc, cell, look.back);
        // The state image index sits in bits 12 to 15 of the state: a ticked row holds 0x2000, and
        // 0x2000 >> 12 = 2.
        if (s->ex & LVS_EX_CHECKBOXES) drawCheck(dc, stateRect(h, s, i), ((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2);
        if (s->small && it.image >= 0 && s->small->draw) {
            RECT ic = iconRect(h, s, i);
            // Centred vertically: a 16-pixel image in a 20-pixel row is drawn 2 pixels below the
            // row's top.
            s->small->draw(s->small->ctx, dc, it.image, ic.left, ic.top + (ic.bottom - ic.top - s->small->cy) / 2,
                           look.selected);
        }
        RECT lab = labelRect(h, s, i);
        if (look.selected) {
            if (full) {
                fillRect(dc, lab, hiBk);
            } else {
                // only the caption's own width is highlighted
                SIZE sz{};
                GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
                RECT hl = lab;
                // With the caption area from 32 to 100 and 40 pixels of text the highlight ends at
                // 32 + 40 + 4 = 76. A longer text is cut off at the edge of the column.
                hl.right = std::min<int>(lab.right, lab.left + sz.cx + 2 * kLabelPad);
                fillRect(dc, hl, hiBk);
            }
        }
        SetTextColor(dc, look.selected ? hiText : look.text);
        listviewDrawText(dc, t, RECT{lab.left + kLabelPad, lab.top, lab.right - kLabelPad, lab.bottom}, fmt);
    } else {
        // Without full-row selection a sub-item keeps its plain colours even on a selected row.
        bool hl = look.selected && full;
        fillRect(dc, cell, hl ? hiBk : look.back);
        SetTextColor(dc, hl ? hiText : look.text);
        listviewDrawText(dc, t, RECT{cell.left + kCellPad, cell.top, cell.right - kCellPad, cell.bottom}, fmt);
    }
}

// Draws in a fixed order: the item prepaint question, the cells, the grid lines, the focus
// rectangle, then the postpaint notice. Grid and focus come last because each cell fills its own
// background and would cover them. itemReply returns the handler's flags for the row.
void drawRow(HWND h, ListView* s, HDC dc, int i, bool itemNotify, bool subNotify, LRESULT* itemReply) {
    const ListviewItem& it = s->items[static_cast<size_t>(i)];
    RECT b = rowBounds(h, s, i);
    const bool hasFocus = GetFocus() == h;
    const bool sel = (it.state & LVIS_SELECTED) != 0;
    // The focused state survives when the window loses the keyboard focus, but it is reported and
    // drawn only while this window has it.
    UINT cdis = (sel ? CDIS_SELECTED : 0) | ((it.state & LVIS_FOCUSED) && hasFocus ? CDIS_FOCUS : 0);
    if (!IsWindowEnabled(h)) cdis |= CDIS_DISABLED;
    COLORREF ct = CLR_DEFAULT, cb = CLR_DEFAULT;
    *itemReply = CDRF_DODEFAULT;
    if (itemNotify) {
        *itemReply = customDraw(h, CDDS_ITEMPREPAINT, dc, b, i, 0, cdis, it.param, &ct, &cb);
        // The handler runs code of the parent, which may delete rows or the window in the middle
        // of a paint. The same test follows each sub-item question.
        if (!IsWindow(h) || !valid(s, i)) return;
        if (*itemReply & CDRF_SKIPDEFAULT) return;
    }
    // A selected row looks selected only while the list has the keyboard focus or carries
    // LVS_SHOWSELALWAYS. A colour the handler left at CLR_DEFAULT falls back to the list's own; a
    // text background of CLR_NONE counts as the list's background, since a cell is always filled.
    RowLook look{sel && (hasFocus || (styleOf(h) & LVS_SHOWSELALWAYS)), ct == CLR_DEFAULT ? textColor(s) : ct,
                 cb == CLR_DEFAULT ? (s->textBk == CLR_DEFAULT || s->textBk == CLR_NONE ? bkColor(s) : s->textBk) : cb};
    if (look.selected && !hasFocus) look.selected = true;
    const bool wantSub = itemNotify && subNotify && (*itemReply & CDRF_NOTIFYSUBITEMDRAW);
    // Taken after the item stage, so a font the handler selected for the whole row serves every
    // cell, while one selected for a single cell is put back once that cell is drawn.
    HGDIOBJ fontNow = GetCurrentObject(dc, OBJ_FONT);
    for (int k = 0; k < columnCount(s); ++k) {
        RowLook cellLook = look;
        if (wantSub) {
            // Each cell starts from the row's colours, not from those of the cell before, so a
            // colour set for one column does not run on into the next.
            COLORREF st = ct, sb = cb;
            // For column 0 the handler is given the bounds of the whole row; the other columns get
            // their own cell.
            RECT cr = k == 0 ? b : cellRect(h, s, i, k);
            LRESULT rr = customDraw(h, CDDS_ITEMPREPAINT | CDDS_SUBITEM, dc, cr, i, k, cdis, it.param, &st, &sb);
            if (!IsWindow(h) || !valid(s, i)) return;
            if (rr & CDRF_SKIPDEFAULT) continue;
            if (st != CLR_DEFAULT) cellLook.text = st;
            if (sb != CLR_DEFAULT) cellLook.back = sb;
        }
        drawCell(h, s, dc, i, k, cellLook);
        if (wantSub) SelectObject(dc, fontNow);
    }
    if (s->ex & LVS_EX_GRIDLINES) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
        HGDIOBJ old = SelectObject(dc, pen);
        for (int k = 0; k < columnCount(s); ++k) {
            // The line takes the last pixel column inside each cell, so the grid adds nothing to
            // the widths. Hidden columns get no line, which would otherwise fall on their
            // neighbour.
            RECT c = cellRect(h, s, i, k);
            if (c.right <= c.left) continue;
            MoveToEx(dc, c.right - 1, c.top, nullptr);
            LineTo(dc, c.right - 1, c.bottom);
        }
        MoveToEx(dc, b.left, b.bottom - 1, nullptr);
        LineTo(dc, b.right, b.bottom - 1);
        // The pen has to leave the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    if ((it.state & LVIS_FOCUSED) && hasFocus) {
        RECT fr = (s->ex & LVS_EX_FULLROWSELECT) ? b : labelRect(h, s, i);
        DrawFocusRect(dc, &fr);
    }
    if (itemNotify && (*itemReply & CDRF_NOTIFYPOSTPAINT))
        customDraw(h, CDDS_ITEMPOSTPAINT, dc, b, i, 0, cdis, it.param, nullptr, nullptr);
}

// Asks the parent once for the whole list and passes its answer down: without CDRF_NOTIFYITEMDRAW
// the rows are drawn with no further questions. The parent's CDRF_SKIPDEFAULT drops the rows but
// not the background around them.
void listviewPaint(HWND h, ListView* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const int hh = listviewHeaderHeight(h, s);
    RECT body{rc.left, hh, rc.right, rc.bottom};
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : guiFont());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldText = GetTextColor(dc);
    LRESULT pre = customDraw(h, CDDS_PREPAINT, dc, rc, 0, 0, 0, 0, nullptr, nullptr);
    if (!IsWindow(h)) return;
    const int rowH = rowHeight(h, s);
    const int page = perPage(h, s);
    // One row more than a page, for the row cut off at the bottom: with top = 0 and 8 whole rows,
    // rows 0 to 8 are drawn.
    const int last = std::min(listviewCount(s), s->top + page + 1);
    // Background only where no row lies: a row is painted by its own drawing alone.
    int rowsBottom = hh + (last - s->top) * rowH;
    int rowsRight = -s->scrollX + totalWidth(s);
    COLORREF bk = bkColor(s);
    if (rowsBottom < body.bottom) fillRect(dc, RECT{body.left, std::max<int>(rowsBottom, body.top), body.right, body.bottom}, bk);
    // The strip right of the last column stops where the rows end, because the fill above has
    // already covered everything below them.
    if (rowsRight < body.right) fillRect(dc, RECT{std::max<int>(rowsRight, 0), body.top, body.right, std::min<int>(rowsBottom, body.bottom)}, bk);
    if (!(pre & CDRF_SKIPDEFAULT)) {
        const bool itemNotify = (pre & CDRF_NOTIFYITEMDRAW) != 0;
        for (int i = s->top; i < last && IsWindow(h); ++i) {
            if (!valid(s, i)) break;
            RECT b = rowBounds(h, s, i);
            if (b.top >= body.bottom) break;
            // each row starts with the list's font (a handler's CDRF_NEWFONT lasts one row)
            SelectObject(dc, s->font ? s->font : guiFont());
            LRESULT reply = 0;
            drawRow(h, s, dc, i, itemNotify, true, &reply);
        }
    }
    if (IsWindow(h) && (pre & CDRF_NOTIFYPOSTPAINT)) customDraw(h, CDDS_POSTPAINT, dc, rc, 0, 0, 0, 0, nullptr, nullptr);
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// ---- hit testing ----------------------------------------------------------------------------

int hitTest(HWND h, ListView* s, POINT p, UINT* flags, int* sub) {
    // Set before any return, so a caller that gets -1 also finds LVHT_NOWHERE. sub is less strict:
    // a point on a row's cell that does not count as the item gives -1 and still the column.
    if (flags) *flags = LVHT_NOWHERE;
    if (sub) *sub = -1;
    RECT rc;
    GetClientRect(h, &rc);
    const int hh = listviewHeaderHeight(h, s);
    if (p.y < hh || p.y >= rc.bottom || p.x < 0 || p.x >= rc.right) return -1;
    // With a 20-pixel header, 20-pixel rows and top = 5, y = 65 gives 5 + 45 / 20 = row 7.
    int i = s->top + (p.y - hh) / std::max(1, rowHeight(h, s));
    if (!valid(s, i)) return -1;
    int k = -1;
    for (int c = 0; c < columnCount(s); ++c) {
        RECT cr = cellRect(h, s, i, c);
        // The right edge belongs to the next column, so neighbours do not both match and a column
        // of width 0 matches nothing.
        if (p.x >= cr.left && p.x < cr.right) {
            k = c;
            break;
        }
    }
    if (k < 0) return -1;
    if (sub) *sub = k;
    UINT f = LVHT_ONITEMLABEL;
    if (k == 0) {
        RECT st = stateRect(h, s, i), ic = iconRect(h, s, i);
        if (p.x >= st.left && p.x < st.right) f = LVHT_ONITEMSTATEICON;
        else if (p.x >= ic.left && p.x < ic.right) f = LVHT_ONITEMICON;
        else if (!(s->ex & LVS_EX_FULLROWSELECT)) {
            // without full-row selection only the caption's text counts as the item
            const std::string& t = s->items[static_cast<size_t>(i)].text[0];
            HDC dc = GetDC(h);
            HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
            SIZE sz{};
            GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
            SelectObject(dc, old);
            ReleaseDC(h, dc);
            RECT lab = labelRect(h, s, i);
            // The sensitive area ends 8 pixels after the highlight would, unless the column ends
            // first. With the caption at 32 and 40 pixels of text, x = 84 is the first pixel
            // outside it.
            if (p.x >= lab.left + sz.cx + 2 * kLabelPad + 8) f = 0;
        }
    } else if (!(s->ex & LVS_EX_FULLROWSELECT)) {
        f = 0;  // a sub-item is no part of the item then
    }
    if (f == 0) {
        if (flags) *flags = LVHT_NOWHERE;
        return -1;
    }
    if (flags) *flags = f;
    return i;
}

// ---- user actions ---------------------------------------------------------------------------

void toggleCheck(HWND h, ListView* s, int i) {
    if (!valid(s, i)) return;
    // A row with image 0, which has no check state yet, is ticked like a clear one. The change
    // goes through changeState, so the parent can refuse it.
    UINT img = (s->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    changeState(h, s, i, INDEXTOSTATEIMAGEMASK(img == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// Pass -1 to clear the whole selection; the focus then stays where it is. Otherwise the other rows
// are cleared first and row i is then selected and focused in one change.
void selectOnly(HWND h, ListView* s, int i) {
    for (int k = 0; k < listviewCount(s) && IsWindow(h); ++k)
        if (k != i && (s->items[static_cast<size_t>(k)].state & LVIS_SELECTED)) changeState(h, s, k, 0, LVIS_SELECTED);
    if (IsWindow(h) && valid(s, i)) setItemState(h, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The one place where a click, or a key with Shift, turns into a selection. A single-selection
// list ignores both modifiers on a row and takes the last branch.
void userClick(HWND h, ListView* s, int i, bool shift, bool ctrl) {
    const bool multi = !(styleOf(h) & LVS_SINGLESEL);
    if (!valid(s, i)) {
        // A click beside the rows clears the selection, but with Ctrl held it is kept, so a missed
        // Ctrl+click does not lose what was gathered.
        if (!ctrl) selectOnly(h, s, -1);
        return;
    }
    if (multi && ctrl) {
        UINT st = s->items[static_cast<size_t>(i)].state;
        // Ctrl flips the selection of this row alone. Both bits are in the mask, so the row takes
        // the focus whether it ends up selected or not.
        setItemState(h, s, i, (st & LVIS_SELECTED) ? LVIS_FOCUSED : (LVIS_SELECTED | LVIS_FOCUSED),
                 LVIS_SELECTED | LVIS_FOCUSED);
        s->anchor = i;
    } else if (multi && shift && valid(s, s->anchor)) {
        // The range runs from the anchor to the clicked row in either direction, and rows outside
        // it are deselected: anchor 7 and a click on 3 select 3 to 7. The anchor is not moved, so
        // another Shift+click measures from the same row.
        int a = std::min(s->anchor, i), b = std::max(s->anchor, i);
        for (int k = 0; k < listviewCount(s) && IsWindow(h); ++k)
            changeState(h, s, k, (k >= a && k <= b) ? LVIS_SELECTED : 0, LVIS_SELECTED);
        if (IsWindow(h)) setItemState(h, s, i, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
        selectOnly(h, s, i);
        s->anchor = i;
    }
    if (IsWindow(h)) listviewEnsureVisible(h, s, i, false);
}

void keyMove(HWND h, ListView* s, int to, bool shift) {
    if (listviewCount(s) == 0) return;
    // Callers pass f - 1 or f + page - 1 unchecked: Up on row 0 asks for -1 and stays on 0.
    to = std::clamp(to, 0, listviewCount(s) - 1);
    if (shift && !(styleOf(h) & LVS_SINGLESEL)) {
        // With no anchor yet the range starts at the focused row, or at row 0 if none has the
        // focus.
        if (!valid(s, s->anchor)) s->anchor = std::max(0, focused(s));
        userClick(h, s, to, true, false);
    } else {
        selectOnly(h, s, to);
        s->anchor = to;
    }
    if (IsWindow(h)) listviewEnsureVisible(h, s, to, false);
}

// ---- item access ----------------------------------------------------------------------------

// Returns the bytes of text copied (never past cchTextMax, never half a character).
int listviewFillItem(ListView* s, int i, LVITEMA* out) {
    // Writes the fields named in out->mask and leaves the others alone. The caller must have
    // checked i. An unknown sub-item reads as an empty string.
    const ListviewItem& it = s->items[static_cast<size_t>(i)];
    int copied = 0;
    if (out->mask & LVIF_TEXT) {
        int k = out->iSubItem;
        const std::string empty;
        const std::string& t = k >= 0 && k < static_cast<int>(it.text.size()) ? it.text[static_cast<size_t>(k)] : empty;
        if (out->pszText && out->cchTextMax > 0) copied = copyOut(t, out->pszText, static_cast<size_t>(out->cchTextMax));
    }
    if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
    if (out->mask & LVIF_PARAM) out->lParam = it.param;
    if (out->mask & LVIF_IMAGE) out->iImage = it.image;
    if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
    return copied;
}

void setText(ListviewItem& it, int k, const char* t) {
    // The limit bounds how far one call can lengthen the row: setting sub-item 3 on a row with
    // only a caption grows it to four strings, the ones between being empty.
    if (k < 0 || k > 255) return;
    if (static_cast<int>(it.text.size()) <= k) it.text.resize(static_cast<size_t>(k) + 1);
    it.text[static_cast<size_t>(k)] = t ? t : "";
}

// Stores text, param, image and indent first and reports them in one LVN_ITEMCHANGED with equal
// old and new state, without asking. State goes separately through setItemState, which asks the
// parent and keeps the rules for focus and single selection.
bool listviewApplyItem(HWND h, ListView* s, const LVITEMA* in) {
    if (!valid(s, in->iItem)) return false;
    ListviewItem& it = s->items[static_cast<size_t>(in->iItem)];
    UINT changed = 0;
    if (in->mask & LVIF_TEXT) {
        setText(it, in->iSubItem, in->pszText);
        changed |= LVIF_TEXT;
    }
    // These fields belong to the row as a whole, so a call addressed to a sub-item changes only
    // its text.
    if (in->iSubItem == 0) {
        if (in->mask & LVIF_PARAM) it.param = in->lParam, changed |= LVIF_PARAM;
        if (in->mask & LVIF_IMAGE) it.image = in->iImage, changed |= LVIF_IMAGE;
        if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
    }
    listviewInvalidateItem(h, s, in->iItem);
    if (changed) notifyItem(h, s, LVN_ITEMCHANGED, in->iItem, in->iSubItem, it.state, it.state, changed);
    // This comes after a notification, so the window is tested again; setItemState checks the
    // index itself.
    if ((in->mask & LVIF_STATE) && in->iSubItem == 0 && IsWindow(h)) setItemState(h, s, in->iItem, in->state, in->stateMask);
    return true;
}

int insertItem(HWND h, ListView* s, const LVITEMA* in) {
    if (!in || in->iSubItem != 0) return -1;
    // An index past the end appends, so a caller may pass a very large number to add at the
    // bottom. The place really used is returned.
    int i = std::clamp(in->iItem, 0, listviewCount(s));
    ListviewItem it;
    it.text.resize(1);
    if ((in->mask & LVIF_TEXT) && in->pszText) it.text[0] = in->pszText;
    if (in->mask & LVIF_PARAM) it.param = in->lParam;
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
    if (s->ex & LVS_EX_CHECKBOXES) it.state = INDEXTOSTATEIMAGEMASK(1);
    UINT wanted = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0;
    // The check state is put in before the row joins the list, without a state notification. With
    // check boxes on the row starts at 0x1000; a caller's state 0x2000 under mask 0xF000 makes it
    // 0x2000, ticked from the start.
    if (in->mask & LVIF_STATE) it.state = (it.state & ~(in->stateMask & LVIS_STATEIMAGEMASK)) | (wanted & LVIS_STATEIMAGEMASK);
    s->items.insert(s->items.begin() + i, it);
    // The anchor keeps pointing at the same row: inserting at 2 moves an anchor of 4 to 5.
    // deleteItem does the reverse.
    if (s->anchor >= i) ++s->anchor;
    notifyItem(h, s, LVN_INSERTITEM, i, 0, 0, 0, 0);
    if (!IsWindow(h)) return -1;
    listviewUpdateScroll(h, s);
    InvalidateRect(h, nullptr, FALSE);
    // Selection and focus wait until the row is in place, so that other rows give them up where
    // the rules ask for it and the parent is notified.
    UINT sel = wanted & (LVIS_SELECTED | LVIS_FOCUSED);
    if (sel) setItemState(h, s, i, sel, sel);
    return i;
}

bool deleteItem(HWND h, ListView* s, int i) {
    if (!valid(s, i)) return false;
    // Sent while the row still exists, so the parent can use its lParam, for instance to free what
    // it points to. The handler may itself delete rows, hence the second check of the index.
    notifyItem(h, s, LVN_DELETEITEM, i, 0, 0, 0, 0);
    if (!IsWindow(h) || !valid(s, i)) return false;
    s->items.erase(s->items.begin() + i);
    if (s->anchor == i) s->anchor = -1;
    else if (s->anchor > i) --s->anchor;
    listviewUpdateScroll(h, s);
    InvalidateRect(h, nullptr, FALSE);
    return true;
}

int nextItem(HWND h, ListView* s, int start, UINT flags) {
    (void)h;
    // A row must have every requested flag. With neither flag given, want is 0 and each row
    // matches, so the call just steps to the neighbouring index.
    UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED);
    auto matches = [&](int k) { return (s->items[static_cast<size_t>(k)].state & want) == want; };
    if (flags & LVNI_ABOVE) {
        for (int k = start - 1; k >= 0; --k)
            if (matches(k)) return k;
        return -1;
    }
    // The search starts after start, so -1 begins at row 0 and passing each result back in walks
    // through all matches.
    for (int k = start + 1; k < listviewCount(s); ++k)
        if (matches(k)) return k;
    return -1;
}

// The window procedure. s exists from WM_NCCREATE to WM_NCDESTROY; the cases in between use it
// without a null check, and a message that arrives earlier must therefore end in the default
// branch.
LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    ListView* s = stateOf<ListView>(h);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new ListView);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_CREATE: {
            // Created without WS_VISIBLE and with no size; placeHeader gives it both.
            // LVS_NOSORTHEADER leaves out HDS_BUTTONS, so the titles do not act as buttons.
            DWORD hs = WS_CHILD | HDS_HORZ | ((styleOf(h) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
            s->header = CreateWindowExA(0, WC_HEADERA, "", hs, 0, 0, 0, 0, h, nullptr, nullptr, nullptr);
            if (s->header) SendMessageA(s->header, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
            listviewUpdateScroll(h, s);
            return 0;
        }
        case WM_NCDESTROY:
            delete s;
            setState<ListView>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wp);
            s->rowH = 0;
            if (s->header) SendMessageA(s->header, WM_SETFONT, wp, lp);
            listviewUpdateScroll(h, s);
            if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        case WM_SIZE:
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_STYLECHANGED:
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_SETREDRAW:
            s->redrawOff = wp == FALSE;
            // redrawOff has to be cleared first, or listviewUpdateScroll would only mark the
            // layout stale again.
            if (!s->redrawOff && s->scrollStale) listviewUpdateScroll(h, s);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_ERASEBKGND: return 1;  // the paint fills what no row covers
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { listviewPaint(h, s, dc); });
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            NMHDR nm = hdrOf(h, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
            sendNotify(h, &nm);
            if (IsWindow(h)) InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            // The cast to 16 bits keeps the sign, so a point left of or above the client area
            // stays negative: 0xFFFB becomes -5 rather than 65531.
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            // Taking the focus sends messages and notifies the parent, so the window is tested
            // before s is used.
            if (GetFocus() != h) SetFocus(h);
            if (!IsWindow(h)) return 0;
            UINT flags = 0;
            int sub = -1;
            int i = hitTest(h, s, p, &flags, &sub);
            const bool left = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK;
            const bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
            // A click on the box toggles it and leaves selection and focus alone. Double clicks
            // count too: of two fast clicks the second arrives as a double click, and each must
            // toggle.
            if (left && i >= 0 && flags == LVHT_ONITEMSTATEICON && (s->ex & LVS_EX_CHECKBOXES)) {
                toggleCheck(h, s, i);
            } else if (!dbl) {
                // A right click on a row that is already selected leaves a multiple selection as
                // it is, so a menu opened on it can apply to all the chosen rows.
                bool keep = !left && i >= 0 && (s->items[static_cast<size_t>(i)].state & LVIS_SELECTED);
                if (!keep) userClick(h, s, i, (wp & MK_SHIFT) != 0, (wp & MK_CONTROL) != 0);
            }
            if (!IsWindow(h)) return 0;
            UINT code = left ? (dbl ? NM_DBLCLK : NM_CLICK) : (dbl ? NM_RDBLCLK : NM_RCLICK);
            // Sent after the selection has changed, so a handler that asks for the selected rows
            // sees the result of the click. It is also sent with item -1 for a click beside the
            // rows.
            notifyActivate(h, code, i, sub, p);
            return 0;
        }
        case WM_KEYDOWN: {
            // The parent hears of the key before the list acts on it, so the focused row is looked
            // up only afterwards.
            NMLVKEYDOWN kd{hdrOf(h, LVN_KEYDOWN), static_cast<WORD>(wp), 0};
            sendNotify(h, &kd.hdr);
            if (!IsWindow(h)) return 0;
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            int f = focused(s);
            int page = std::max(1, perPage(h, s));
            switch (wp) {
                case VK_UP: keyMove(h, s, f < 0 ? 0 : f - 1, shift); break;
                case VK_DOWN: keyMove(h, s, f < 0 ? 0 : f + 1, shift); break;
                // A page step keeps one row in common: with 9 rows to a page, Page Up from row 10
                // goes to 2 and Page Down to 18. With no focused row the movement keys other than
                // End go to row 0.
                case VK_PRIOR: keyMove(h, s, f < 0 ? 0 : f - page + 1, shift); break;
                case VK_NEXT: keyMove(h, s, f < 0 ? 0 : f + page - 1, shift); break;
                case VK_HOME: keyMove(h, s, 0, shift); break;
                case VK_END: keyMove(h, s, listviewCount(s) - 1, shift); break;
                case VK_SPACE:
                    if ((s->ex & LVS_EX_CHECKBOXES) && valid(s, f)) toggleCheck(h, s, f);
                    break;
                case VK_RETURN: {
                    NMHDR nm = hdrOf(h, NM_RETURN);
                    sendNotify(h, &nm);
                    break;
                }
                default: break;
            }
            return 0;
        }
        case WM_VSCROLL: {
            int top;
            // Vertical positions are row indices and horizontal ones pixels; listviewSetTop and
            // setScrollX bring the requested value into range.
            if (scrollRequest(wp, s->top, 1, std::max(1, perPage(h, s)), listviewCount(s), 1, &top)) listviewSetTop(h, s, top);
            return 0;
        }
        case WM_HSCROLL: {
            RECT rc;
            GetClientRect(h, &rc);
            int x;
            if (scrollRequest(wp, s->scrollX, 8, rc.right, totalWidth(s), 1, &x)) setScrollX(h, s, x);
            return 0;
        }
        // Three rows per full notch, and a positive delta scrolls up: 120 gives top - 3, -240
        // gives top + 6. The division comes first, so a delta under 120 moves nothing.
        case WM_MOUSEWHEEL: listviewSetTop(h, s, s->top - static_cast<short>(HIWORD(wp)) / WHEEL_DELTA * 3); return 0;
        case WM_NOTIFY: {
            auto* nm = reinterpret_cast<NMHDR*>(lp);
            if (!nm || nm->hwndFrom != s->header) break;
            // A changed width moves the columns, so scroll range and rows follow. The notification
            // then goes on to the parent as well, while a click on a title is replaced by
            // LVN_COLUMNCLICK, with the column in iSubItem.
            if (nm->code == HDN_ITEMCHANGED) {
                listviewUpdateScroll(h, s);
                InvalidateRect(h, nullptr, FALSE);
            } else if (nm->code == HDN_ITEMCLICK) {
                auto* hn = reinterpret_cast<NMHEADERA*>(lp);
                notifyItem(h, s, LVN_COLUMNCLICK, -1, hn->iItem, 0, 0, 0);
                return 0;
            }
            // the parent hears the header's notifications too (and may refuse a change)
            HWND parent = GetParent(h);
            return parent ? SendMessageA(parent, WM_NOTIFY, wp, lp) : 0;
        }
        // ---- items
        case LVM_GETITEMCOUNT: return listviewCount(s);
        case LVM_INSERTITEMA: return insertItem(h, s, reinterpret_cast<const LVITEMA*>(lp));
        case LVM_SETITEMA: {
            auto* in = reinterpret_cast<const LVITEMA*>(lp);
            return in && listviewApplyItem(h, s, in) ? TRUE : FALSE;
        }
        case LVM_GETITEMA: {
            auto* out = reinterpret_cast<LVITEMA*>(lp);
            if (!out || !valid(s, out->iItem)) return FALSE;
            listviewFillItem(s, out->iItem, out);
            return TRUE;
        }
        case LVM_SETITEMTEXTA: {
            auto* in = reinterpret_cast<const LVITEMA*>(lp);
            int i = static_cast<int>(wp);
            if (!in || !valid(s, i)) return FALSE;
            // A copy, because the row comes from wParam and only text may change; whatever mask
            // and iItem the caller left in the structure is ignored.
            LVITEMA it = *in;
            it.mask = LVIF_TEXT;
            it.iItem = i;
            return listviewApplyItem(h, s, &it) ? TRUE : FALSE;
        }
        case LVM_GETITEMTEXTA: {
            auto* out = reinterpret_cast<LVITEMA*>(lp);
            int i = static_cast<int>(wp);
            if (!out || !valid(s, i)) return 0;
            out->mask = LVIF_TEXT;
            return listviewFillItem(s, i, out);
        }
        case LVM_SETITEMSTATE: {
            auto* in = reinterpret_cast<const LVITEMA*>(lp);
            if (!in) return FALSE;
            // Cutting to 32 bits makes -1, for all rows, come out right whether or not the caller
            // extended the sign to 64 bits.
            int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i >= listviewCount(s)) return FALSE;
            setItemState(h, s, i, in->state, in->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            int i = static_cast<int>(wp);
            return valid(s, i) ? static_cast<LRESULT>(s->items[static_cast<size_t>(i)].state & static_cast<UINT>(lp)) : 0;
        }
        case LVM_DELETEITEM: return deleteItem(h, s, static_cast<int>(wp)) ? TRUE : FALSE;
        case LVM_DELETEALLITEMS: {
            // A nonzero answer spares the parent one LVN_DELETEITEM per row. The rows are cleared
            // either way, and only after these notifications, so each one still carries the row's
            // lParam.
            bool quiet = notifyItem(h, s, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0) != 0;
            if (!IsWindow(h)) return FALSE;
            if (!quiet)
                for (int k = 0; k < listviewCount(s) && IsWindow(h); ++k) notifyItem(h, s, LVN_DELETEITEM, k, 0, 0, 0, 0);
            if (!IsWindow(h)) return FALSE;
            s->items.clear();
            s->anchor = -1;
            s->top = 0;
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return TRUE;
        }
        case LVM_GETNEXTITEM: return nextItem(h, s, static_cast<int>(static_cast<int32_t>(wp)), static_cast<UINT>(lp));
        case LVM_GETSELECTEDCOUNT: {
            int n = 0;
            for (const ListviewItem& it : s->items) n += (it.state & LVIS_SELECTED) ? 1 : 0;
            return n;
        }
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            int i = static_cast<int>(wp);
            if (!r || !valid(s, i)) return FALSE;
            // The rectangle is input as well: left holds the code of the wanted part until the
            // result overwrites it.
            switch (r->left) {
                case LVIR_ICON: *r = iconRect(h, s, i); break;
                case LVIR_LABEL: *r = labelRect(h, s, i); break;
                case LVIR_SELECTBOUNDS:
                    *r = (s->ex & LVS_EX_FULLROWSELECT) ? rowBounds(h, s, i) : labelRect(h, s, i);
                    // Without full-row selection the bounds reach from the check box over the
                    // image to the end of the caption's column.
                    if (!(s->ex & LVS_EX_FULLROWSELECT)) r->left = stateRect(h, s, i).left;
                    break;
                default: *r = rowBounds(h, s, i); break;
            }
            return TRUE;
        }
        case LVM_GETSUBITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            int i = static_cast<int>(wp);
            if (!r || !valid(s, i)) return FALSE;
            // top carries the sub-item and left the part code, so both are read before the result
            // is written over them. Sub-item 0 is accepted even when there are no columns.
            int k = r->top;
            if (k < 0 || k >= std::max(1, columnCount(s))) return FALSE;
            int code = r->left;
            if (k == 0) *r = code == LVIR_LABEL ? labelRect(h, s, i) : code == LVIR_ICON ? iconRect(h, s, i) : rowBounds(h, s, i);
            else if (code == LVIR_ICON) {
                // Sub-items have no image, so the icon part is an empty rectangle at the cell's
                // left edge.
                RECT c = cellRect(h, s, i, k);
                c.right = c.left;
                *r = c;
            } else *r = cellRect(h, s, i, k);
            return TRUE;
        }
        case LVM_GETITEMPOSITION: {
            auto* p = reinterpret_cast<POINT*>(lp);
            int i = static_cast<int>(wp);
            if (!p || !valid(s, i)) return FALSE;
            RECT b = rowBounds(h, s, i);
            *p = POINT{b.left, b.top};
            return TRUE;
        }
        case LVM_GETORIGIN: {
            auto* p = reinterpret_cast<POINT*>(lp);
            if (!p) return FALSE;
            *p = POINT{s->scrollX, s->top * rowHeight(h, s)};
            return TRUE;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            auto* ht = reinterpret_cast<LVHITTESTINFO*>(lp);
            if (!ht) return -1;
            int sub = -1;
            ht->iItem = hitTest(h, s, ht->pt, &ht->flags, &sub);
            if (msg == LVM_SUBITEMHITTEST && ht->iItem < 0) {
                // a sub-item hit counts anywhere on the row
                RECT rc;
                GetClientRect(h, &rc);
                int hh = listviewHeaderHeight(h, s);
                if (ht->pt.y >= hh) {
                    // hitTest turns down sub-items and the space after a caption when full-row
                    // selection is off. Here the row and column are worked out again from the
                    // point alone, and a point under the last row or right of the last column
                    // still gives -1.
                    int i = s->top + (ht->pt.y - hh) / std::max(1, rowHeight(h, s));
                    for (int c = 0; valid(s, i) && c < columnCount(s); ++c) {
                        RECT cr = cellRect(h, s, i, c);
                        if (ht->pt.x >= cr.left && ht->pt.x < cr.right) {
                            ht->iItem = i;
                            sub = c;
                            ht->flags = LVHT_ONITEMLABEL;
                            break;
                        }
                    }
                }
            }
            ht->iSubItem = ht->iItem >= 0 ? sub : -1;
            return ht->iItem;
        }
        case LVM_ENSUREVISIBLE: listviewEnsureVisible(h, s, static_cast<int>(wp), lp != 0); return valid(s, static_cast<int>(wp));
        case LVM_SCROLL: {
            int dx = static_cast<int>(static_cast<int32_t>(wp)), dy = static_cast<int>(static_cast<int32_t>(lp));
            int rh = std::max(1, rowHeight(h, s));
            // Pixels are rounded to the nearest whole row, evenly in both directions. With
            // 20-pixel rows, 30 gives (30 + 10) / 20 = 2, -30 gives -2 and 9 gives 0.
            int rows = dy >= 0 ? (dy + rh / 2) / rh : -((-dy + rh / 2) / rh);
            if (dx) setScrollX(h, s, s->scrollX + dx);
            if (rows) listviewSetTop(h, s, s->top + rows);
            return TRUE;
        }
        case LVM_REDRAWITEMS:
            for (int k = static_cast<int>(wp); k <= static_cast<int>(lp); ++k) listviewInvalidateItem(h, s, k);
            return TRUE;
        case LVM_GETTOPINDEX: return s->top;
        case LVM_GETCOUNTPERPAGE: return perPage(h, s);
        case LVM_GETHEADER: return reinterpret_cast<LRESULT>(s->header);
        // ---- columns
        case LVM_INSERTCOLUMNA: {
            auto* in = reinterpret_cast<const LVCOLUMNA*>(lp);
            if (!in || !s->header) return -1;
            int k = std::clamp(static_cast<int>(wp), 0, columnCount(s));
            Column c;
            if (in->mask & LVCF_FMT) c.fmt = in->fmt;
            c.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : k;
            // the first column is always left-justified
            if (k == 0) c.fmt = (c.fmt & ~LVCFMT_JUSTIFYMASK) | LVCFMT_LEFT;
            HDITEMA hi{};
            hi.mask = HDI_FORMAT | HDI_WIDTH | HDI_LPARAM;
            hi.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
            hi.cxy = (in->mask & LVCF_WIDTH) ? std::max(0, in->cx) : 50;
            if ((in->mask & LVCF_TEXT) && in->pszText) {
                hi.mask |= HDI_TEXT;
                hi.pszText = in->pszText;
            }
            // The header item and the entry in cols go in at the same index, before
            // listviewUpdateScroll measures the columns. An index past the end appends.
            SendMessageA(s->header, HDM_INSERTITEMA, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&hi));
            s->cols.insert(s->cols.begin() + k, c);
            // Cell texts move along with their columns: inserting at 1 turns {A, b, c} into {A,
            // empty, b, c}. Shorter rows need nothing, as missing texts read as empty. The caption
            // stays at index 0.
            for (ListviewItem& it : s->items)
                if (static_cast<int>(it.text.size()) > k && k > 0) it.text.insert(it.text.begin() + k, std::string());
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return k;
        }
        case LVM_DELETECOLUMN: {
            int k = static_cast<int>(wp);
            if (k < 0 || k >= columnCount(s)) return FALSE;
            SendMessageA(s->header, HDM_DELETEITEM, static_cast<WPARAM>(k), 0);
            s->cols.erase(s->cols.begin() + k);
            // Texts after the deleted column move down by one. Deleting column 0 removes no text,
            // which keeps text[0] present in every row.
            if (k > 0)
                for (ListviewItem& it : s->items)
                    if (static_cast<int>(it.text.size()) > k) it.text.erase(it.text.begin() + k);
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return TRUE;
        }
        case LVM_SETCOLUMNA: {
            auto* in = reinterpret_cast<const LVCOLUMNA*>(lp);
            int k = static_cast<int>(wp);
            if (!in || k < 0 || k >= columnCount(s)) return FALSE;
            // Only what in->mask names is put in hi.mask, so the header keeps its other values.
            // Column 0 stays left-justified whatever format is asked for.
            HDITEMA hi{};
            if (in->mask & LVCF_FMT) {
                int f = k == 0 ? LVCFMT_LEFT : in->fmt;
                s->cols[static_cast<size_t>(k)].fmt = f;
                hi.mask |= HDI_FORMAT;
                hi.fmt = (f & LVCFMT_JUSTIFYMASK) | HDF_STRING;
            }
            if (in->mask & LVCF_WIDTH) {
                hi.mask |= HDI_WIDTH;
                hi.cxy = std::max(0, in->cx);
            }
            if ((in->mask & LVCF_TEXT) && in->pszText) {
                hi.mask |= HDI_TEXT;
                hi.pszText = in->pszText;
            }
            if (in->mask & LVCF_SUBITEM) s->cols[static_cast<size_t>(k)].subItem = in->iSubItem;
            SendMessageA(s->header, HDM_SETITEMA, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&hi));
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return TRUE;
        }
        case LVM_GETCOLUMNA: {
            auto* out = reinterpret_cast<LVCOLUMNA*>(lp);
            int k = static_cast<int>(wp);
            if (!out || k < 0 || k >= columnCount(s)) return FALSE;
            HDITEMA hi{};
            // Title and width live in the header, so they are fetched from there, the title
            // straight into the caller's buffer. Format and sub-item come from cols, and the order
            // reported is the column's index.
            hi.mask = HDI_WIDTH | ((out->mask & LVCF_TEXT) ? HDI_TEXT : 0);
            hi.pszText = out->pszText;
            hi.cchTextMax = out->cchTextMax;
            SendMessageA(s->header, HDM_GETITEMA, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&hi));
            if (out->mask & LVCF_FMT) out->fmt = s->cols[static_cast<size_t>(k)].fmt;
            if (out->mask & LVCF_WIDTH) out->cx = hi.cxy;
            if (out->mask & LVCF_SUBITEM) out->iSubItem = s->cols[static_cast<size_t>(k)].subItem;
            if (out->mask & LVCF_ORDER) out->iOrder = k;
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            int l = 0, w = 0;
            return columnSpan(s, static_cast<int>(wp), &l, &w) ? w : 0;
        }
        case LVM_SETCOLUMNWIDTH: {
            int k = static_cast<int>(wp);
            if (k < 0 || k >= columnCount(s)) return FALSE;
            // The width is a signed 16-bit value in the low word, which lets the negative autosize
            // codes through.
            int w = static_cast<int16_t>(LOWORD(lp));
            if (w == LVSCW_AUTOSIZE || w == LVSCW_AUTOSIZE_USEHEADER) {
                HDC dc = GetDC(h);
                HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
                w = 0;
                for (const ListviewItem& it : s->items) {
                    if (static_cast<int>(it.text.size()) <= k) continue;
                    SIZE sz{};
                    const std::string& t = it.text[static_cast<size_t>(k)];
                    GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
                    w = std::max<int>(w, sz.cx);
                }
                if (w == LVSCW_AUTOSIZE_USEHEADER || s->items.empty()) {
                    char buf[260] = {};
                    HDITEMA hi{};
                    hi.mask = HDI_TEXT;
                    hi.pszText = buf;
                    hi.cchTextMax = sizeof buf;
                    SendMessageA(s->header, HDM_GETITEMA, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&hi));
                    SIZE sz{};
                    GetTextExtentPoint32A(dc, buf, static_cast<int>(std::strlen(buf)), &sz);
                    w = std::max<int>(w, sz.cx);
                }
                SelectObject(dc, old);
                ReleaseDC(h, dc);
                // Room for padding, plus the check box and image in column 0: 40 pixels of text
                // with a 16-pixel image and check boxes make 40 + 12 + 32 = 84.
                w += 2 * kCellPad + (k == 0 ? checkWidth(s) + imageWidth(s) : 0);
            }
            HDITEMA hi{};
            hi.mask = HDI_WIDTH;
            hi.cxy = std::max(0, w);
            SendMessageA(s->header, HDM_SETITEMA, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&hi));
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return TRUE;
        }
        // ---- looks
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = s->ex;
            // A mask of 0 means that lParam replaces all the extended styles; otherwise only the
            // masked bits change. The previous styles are returned.
            DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
            s->ex = (s->ex & ~mask) | (static_cast<DWORD>(lp) & mask);
            s->rowH = 0;
            // When check boxes are switched on, rows without a state image start out clear and
            // rows that have one keep it. Switching them off leaves the state alone, so ticks come
            // back if the style returns.
            if ((s->ex & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
                for (ListviewItem& it : s->items)
                    if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->ex;
        case LVM_SETIMAGELIST: {
            HIMAGELIST old = wp == LVSIL_STATE ? s->stateImages : s->small;
            if (wp == LVSIL_STATE) s->stateImages = reinterpret_cast<HIMAGELIST>(lp);
            else if (wp == LVSIL_SMALL) s->small = reinterpret_cast<HIMAGELIST>(lp);
            // The image height takes part in the row height, so that is measured again before the
            // scroll range is set.
            s->rowH = 0;
            listviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, FALSE);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wp == LVSIL_STATE ? s->stateImages : wp == LVSIL_SMALL ? s->small : nullptr);
        case LVM_SETBKCOLOR: s->bk = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
        case LVM_GETBKCOLOR: return bkColor(s);
        case LVM_SETTEXTCOLOR: s->text = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, FALSE); return TRUE;
        case LVM_GETTEXTCOLOR: return textColor(s);
        case LVM_SETTEXTBKCOLOR: s->textBk = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, FALSE); return TRUE;
        // Returned as stored, possibly CLR_DEFAULT, while the two getters above resolve that to a
        // system colour.
        case LVM_GETTEXTBKCOLOR: return s->textBk;
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

// CS_DBLCLKS is required: without it Windows sends no double-click messages and the parent would
// not get NM_DBLCLK.
void registerListView() { registerControlClass(WC_LISTVIEWA, ListViewProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
