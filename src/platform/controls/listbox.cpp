// LISTBOX: single, multiple and extended selection, sorted lists, owner-drawn fixed-height
// items and multi-column lists. The same procedure serves the combo box's pop-up list.
#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/controls_internal.h"
#include "win/crt.h"
#include "controls/listbox_internal.h"

using namespace win;

namespace plat::ctl {

namespace {


// Decides which selection state counts: with either style it is the sel flag of each item,
// otherwise the single cur together with hasSel.
bool multiSel(HWND h) { return (styleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool ownerDraw(HWND h) { return (styleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without LBS_HASSTRINGS keeps only the caller's value for an item. Insertion,
// LB_GETTEXT and LB_GETTEXTLEN all branch on this.
bool hasStrings(HWND h) { return !ownerDraw(h) || (styleOf(h) & LBS_HASSTRINGS); }

// Never below 1, because the result becomes itemHeight, which others divide by.
int listboxFontHeight(HWND h, const ListBox* lb) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, lb->font ? lb->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return std::max<int>(1, tm.tmHeight + 1);
}

// Counts whole rows only: a client height of 100 with items of 16 gives 6. The minimum of 1 lets
// the callers divide by the result even when the window is smaller than one item.
int rowsOf(HWND h, const ListBox* lb) {
    RECT rc;
    GetClientRect(h, &rc);
    return std::max(1, static_cast<int>((rc.bottom - rc.top) / std::max(1, lb->itemHeight)));
}

int listboxCount(const ListBox* lb) { return static_cast<int>(lb->items.size()); }

// A pop-up list reports to its combo box with a private message, whatever its styles; any other
// list tells its parent, and only with LBS_NOTIFY.
void listboxNotify(HWND h, ListBox* lb, WORD code) {
    if (lb->combo) {
        SendMessageA(lb->combo, kComboListNotify, code, 0);
        return;
    }
    if (styleOf(h) & LBS_NOTIFY) notifyParent(h, code);
}

// Must run after anything that changes the item count, the item or column size or the window size.
// It only reports top to the bar; setTop is what brings top back into range.
void updateScroll(HWND h, ListBox* lb) {
    const DWORD s = styleOf(h);
    const int rows = rowsOf(h, lb);
    // The bar shows while there is something to scroll (always with LBS_DISABLENOSCROLL);
    // whether the list has one at all was fixed by its creation style.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | ((s & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0u), 0, 0, 0, 0, 0};
    if (s & LBS_MULTICOLUMN) {
        // A list in columns scrolls sideways only: its vertical bar, where the style has one,
        // gets an empty range and goes.
        if (lb->hasVScroll) {
            SCROLLINFO none{sizeof none, SIF_RANGE, 0, 0, 0, 0, 0};
            SetScrollInfo(h, SB_VERT, &none, TRUE);
        }
        if (!lb->hasHScroll) return;
        RECT rc;
        GetClientRect(h, &rc);
        // Rounded up, so a part-filled column counts. 25 items in 10 rows make 3 columns; if 2 fit
        // across, the range is 0 to 2 with a page of 2, and a top of 10 is position 1.
        const int cols = (listboxCount(lb) + rows - 1) / rows;
        const int visCols = std::max(1, static_cast<int>((rc.right - rc.left) / std::max(1, lb->columnWidth)));
        si.nMax = std::max(0, cols - 1);
        si.nPage = static_cast<UINT>(visCols);
        si.nPos = lb->top / rows;
        SetScrollInfo(h, SB_HORZ, &si, TRUE);
    } else {
        if (!lb->hasVScroll) return;
        // The bar's last position is nMax - nPage + 1: for 25 items and 10 rows that is 24 - 10 +
        // 1 = 15, the same limit that setTop uses.
        si.nMax = std::max(0, listboxCount(lb) - 1);
        si.nPage = static_cast<UINT>(rows);
        si.nPos = lb->top;
        SetScrollInfo(h, SB_VERT, &si, TRUE);
    }
}

// Brings any requested first item into range, so callers may pass values below 0 or past the end.
void setTop(HWND h, ListBox* lb, int top) {
    const int rows = rowsOf(h, lb);
    const bool mc = (styleOf(h) & LBS_MULTICOLUMN) != 0;
    // In columns the last column may become the leftmost one: 25 items in 10 rows allow up to 20.
    // A plain list stops when its last item reaches the bottom, here at 15.
    const int maxTop = mc ? std::max(0, (listboxCount(lb) - 1) / rows * rows) : std::max(0, listboxCount(lb) - rows);
    top = std::clamp(top, 0, maxTop);
    // top must be the first item of a column, since the painting and hit-test arithmetic counts
    // columns from it: 17 with 10 rows becomes 10.
    if (mc) top = top / rows * rows;
    if (top != lb->top) {
        lb->top = top;
        InvalidateRect(h, nullptr, TRUE);
    }
    // Done even if top did not move, because a caller may have changed the number of items.
    updateScroll(h, lb);
}

// Scrolls no further than needed, and not at all if item i is already in view.
void ensureVisible(HWND h, ListBox* lb, int i) {
    if (i < 0 || i >= listboxCount(lb)) return;
    const int rows = rowsOf(h, lb);
    if (styleOf(h) & LBS_MULTICOLUMN) {
        RECT rc;
        GetClientRect(h, &rc);
        const int visCols = std::max(1, static_cast<int>((rc.right - rc.left) / std::max(1, lb->columnWidth)));
        if (i < lb->top) setTop(h, lb, i);
        else if (i >= lb->top + visCols * rows) setTop(h, lb, (i / rows - visCols + 1) * rows);
        return;
    }
    // An item below the view becomes the bottom row: item 15 with 10 rows gives top 6, which shows
    // 6 to 15.
    if (i < lb->top) setTop(h, lb, i);
    else if (i >= lb->top + rows) setTop(h, lb, i - rows + 1);
}

// An index of -1, meaning no caret or no selection, is harmless: ListBoxItemRect rejects it and
// nothing is redrawn.
void invalidateItem(HWND h, ListBox* lb, int i) {
    RECT r;
    if (ListBoxItemRect(h, lb, i, &r)) InvalidateRect(h, &r, TRUE);
}

// The caller must have selected the font and filled the background; only a selected item is filled
// here.
void drawItem(HWND h, ListBox* lb, HDC dc, int i, const RECT& r) {
    const Item& it = lb->items[static_cast<size_t>(i)];
    const bool selected = multiSel(h) ? it.sel : (i == lb->cur && lb->cur >= 0 && lb->hasSel);
    const bool focused = lb->focus && i == lb->caret;
    if (ownerDraw(h)) {
        DRAWITEMSTRUCT dis{};
        // For a pop-up list the combo box stands in as the control: its id and window go into the
        // structure, and its parent gets the message, so the owner never deals with the inner
        // list.
        dis.CtlType = lb->combo ? ODT_COMBOBOX : ODT_LISTBOX;
        dis.CtlID = static_cast<UINT>(ctlId(lb->combo ? lb->combo : h));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
        dis.hwndItem = lb->combo ? lb->combo : h;
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = it.data;
        HWND target = lb->combo ? GetParent(lb->combo) : GetParent(h);
        // The owner draws everything, including selection and focus, from itemState; nothing is
        // added afterwards.
        if (target) SendMessageA(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (selected) {
        fillRect(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
        SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    }
    SetBkMode(dc, TRANSPARENT);
    RECT tr = r;
    tr.left += 2;
    DrawTextA(dc, it.text.c_str(), static_cast<int>(it.text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    if (focused) DrawFocusRect(dc, &r);
}

void listboxPaint(HWND h, ListBox* lb, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    // The combo box, if there is one, is passed as the control whose colours are wanted. The brush
    // covers the whole client area, which is why WM_ERASEBKGND can simply return 1.
    HBRUSH br = ctlColor(lb->combo ? lb->combo : h, WM_CTLCOLORLISTBOX, dc);
    FillRect(dc, &rc, br);
    HGDIOBJ old = SelectObject(dc, lb->font ? lb->font : guiFont());
    for (int i = lb->top; i < listboxCount(lb); ++i) {
        RECT r;
        if (!ListBoxItemRect(h, lb, i, &r)) continue;
        // Items run down and then to the right, so once one starts beyond the right edge the later
        // ones do too.
        if (r.left >= rc.right) break;
        if (r.top >= rc.bottom) {
            // In a plain list everything after this item is lower still. In a multi-column list
            // the next item may start a new column at the top, so the loop goes on.
            if (!(styleOf(h) & LBS_MULTICOLUMN)) break;
            continue;
        }
        drawItem(h, lb, dc, i, r);
    }
    SelectObject(dc, old);
}

// Shared by LB_ADDSTRING, which passes -1 to append, and LB_INSERTSTRING, which never sorts.
// Returns the index where the item ended up, or LB_ERR for an index past the end.
int insertAt(HWND h, ListBox* lb, int index, LPARAM lp, bool sorted) {
    Item it;
    if (hasStrings(h)) it.text = lp ? reinterpret_cast<const char*>(lp) : "";
    else it.data = static_cast<ULONG_PTR>(lp);
    if (sorted && hasStrings(h)) {
        // Finds the place after all entries that compare less or equal without regard to case, so
        // equal strings keep their order of arrival: "pear" added to "apple", "Pear" goes to 2.
        // This relies on the list being in order already.
        index = 0;
        while (index < listboxCount(lb) && _stricmp(lb->items[static_cast<size_t>(index)].text.c_str(), it.text.c_str()) <= 0)
            ++index;
    } else if (index < 0 || index > listboxCount(lb)) {
        if (index > listboxCount(lb)) return static_cast<int>(LB_ERR);
        index = listboxCount(lb);
    }
    lb->items.insert(lb->items.begin() + index, it);
    // The selection and the caret stay on the same items, not on the same numbers: with cur 3, an
    // insertion at 1 makes it 4.
    if (lb->cur >= index && lb->hasSel) ++lb->cur;
    if (lb->caret >= index && lb->caret >= 0 && listboxCount(lb) > 1) ++lb->caret;
    InvalidateRect(h, nullptr, TRUE);
    updateScroll(h, lb);
    return index;
}

// Selects item i as the user did (single selection; multiple selection toggles).
void userSelect(HWND h, ListBox* lb, int i, bool toggle) {
    if (i < 0 || i >= listboxCount(lb)) return;
    bool changed = false;
    if (multiSel(h)) {
        // With LBS_MULTIPLESEL every click toggles its item. With LBS_EXTENDEDSEL a plain click
        // leaves only this item selected, and toggling has to be asked for, as a Ctrl click does.
        if (toggle || (styleOf(h) & LBS_MULTIPLESEL)) {
            lb->items[static_cast<size_t>(i)].sel = !lb->items[static_cast<size_t>(i)].sel;
        } else {
            for (auto& it : lb->items) it.sel = false;
            lb->items[static_cast<size_t>(i)].sel = true;
        }
        changed = true;
        InvalidateRect(h, nullptr, TRUE);
    } else if (i != lb->cur || !lb->hasSel) {
        // The old item is invalidated before cur changes, otherwise its highlight would stay on
        // the screen.
        invalidateItem(h, lb, lb->cur);
        lb->cur = i;
        lb->hasSel = true;
        invalidateItem(h, lb, i);
        changed = true;
    }
    // The caret follows even if the selection did not change, as it may have been set separately
    // by LB_SETCARETINDEX.
    if (lb->caret != i) {
        invalidateItem(h, lb, lb->caret);
        lb->caret = i;
        invalidateItem(h, lb, i);
    }
    ensureVisible(h, lb, i);
    // Comes last, so the owner sees the finished state when it asks for the selection. In single
    // selection, choosing the selected item again sends nothing.
    if (changed) listboxNotify(h, lb, LBN_SELCHANGE);
}

}  // namespace

// The rectangle is in client coordinates and may lie outside the visible area; only an index
// outside the list gives false. Painting, invalidation and LB_GETITEMRECT all take their geometry
// from here.
bool ListBoxItemRect(HWND h, const ListBox* lb, int i, RECT* out) {
    if (i < 0 || i >= listboxCount(lb)) return false;
    RECT rc;
    GetClientRect(h, &rc);
    const int ih = lb->itemHeight;
    if (styleOf(h) & LBS_MULTICOLUMN) {
        const int rows = rowsOf(h, lb);
        const int rel = i - lb->top;
        // Items before top need division that rounds down, while C++ rounds towards zero. With 10
        // rows and top 10, item 5 has rel -5: (-5 - 10 + 1) / 10 = -1, so it is in column -1, row
        // -5 + 10 = 5, just left of the view.
        const int col = rel >= 0 ? rel / rows : (rel - rows + 1) / rows;
        const int row = rel - col * rows;
        *out = RECT{col * lb->columnWidth, row * ih, (col + 1) * lb->columnWidth, (row + 1) * ih};
        return true;
    }
    *out = RECT{0, (i - lb->top) * ih, rc.right, (i - lb->top + 1) * ih};
    return true;
}

// Returns the nearest item even for a point that misses, and sets outside so that callers can tell
// the two apart. An empty list gives 0 with outside set, so that 0 is not a valid index.
int ListBoxItemFromPoint(HWND h, const ListBox* lb, POINT p, bool* outside) {
    RECT rc;
    GetClientRect(h, &rc);
    *outside = !PtInRect(&rc, p);
    if (listboxCount(lb) == 0) {
        *outside = true;
        return 0;
    }
    const int ih = std::max(1, lb->itemHeight);
    int i;
    if (styleOf(h) & LBS_MULTICOLUMN) {
        const int rows = rowsOf(h, lb);
        const int col = std::max(0, static_cast<int>(p.x) / std::max(1, lb->columnWidth));
        // A strip at the bottom too low for a whole row belongs to the last row, so it cannot
        // spill over into the next column.
        const int row = std::clamp(static_cast<int>(p.y) / ih, 0, rows - 1);
        i = lb->top + col * rows + row;
    } else {
        // Points above need the explicit -1, because -5 / 16 is 0 in C++ and would name the first
        // visible item.
        i = lb->top + (p.y < 0 ? -1 : static_cast<int>(p.y) / ih);
    }
    if (i < 0) {
        *outside = true;
        i = 0;
    }
    // Happens in the blank space after the last item: with 3 items a point below them gives index
    // 2 and outside true.
    if (i >= listboxCount(lb)) {
        *outside = true;
        i = listboxCount(lb) - 1;
    }
    return i;
}

// Keyboard and mouse go through userSelect, which notifies the owner; the LB_ messages change the
// same state without notifying, as the program already knows. All scrolling ends in setTop, and
// all drawing in listboxPaint.
LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    ListBox* lb = stateOf<ListBox>(h);
    // Some messages arrive before WM_NCCREATE has made the state or after WM_NCDESTROY has dropped
    // it; they get the default handling.
    if (!lb && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case WM_NCCREATE: {
            lb = new ListBox;
            setState(h, lb);
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            // The class is checked because the creation parameter is a window handle only for a
            // pop-up list; in other lists it is whatever their creator passed.
            if (cs && cs->lpCreateParams && isClass(h, "ComboLBox"))
                lb->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
            if (cs) {
                // Remembered from creation, so that updateScroll need not rely on the style bits
                // of the moment.
                lb->hasVScroll = (cs->style & WS_VSCROLL) != 0;
                lb->hasHScroll = (cs->style & WS_HSCROLL) != 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_CREATE: {
            // Set first, as the default offered to an owner in WM_MEASUREITEM and as the divisor
            // for the height rounding and the scroll bars below.
            lb->itemHeight = listboxFontHeight(h, lb);
            lb->columnWidth = 120;
            if (ownerDraw(h)) {
                MEASUREITEMSTRUCT mis{};
                mis.CtlType = lb->combo ? ODT_COMBOBOX : ODT_LISTBOX;
                mis.CtlID = static_cast<UINT>(ctlId(lb->combo ? lb->combo : h));
                mis.itemHeight = static_cast<UINT>(lb->itemHeight);
                HWND target = lb->combo ? GetParent(lb->combo) : GetParent(h);
                // Asked once, during creation, and the answer holds for every item. An owner that
                // leaves the field alone or sets it to 0 gets the font height.
                if (target) SendMessageA(target, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
                if (mis.itemHeight > 0) lb->itemHeight = static_cast<int>(mis.itemHeight);
            }
            if (!lb->combo && !(styleOf(h) & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE))) {
                RECT wr, cr;
                GetWindowRect(h, &wr);
                GetClientRect(h, &cr);
                // Cuts off the part of an item at the bottom: a client height of 100 with items of
                // 16 loses 100 % 16 = 4 and becomes 96. A window no taller than one item is left
                // as it is.
                if (cr.bottom > lb->itemHeight && cr.bottom % lb->itemHeight)
                    SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top - cr.bottom % lb->itemHeight,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            updateScroll(h, lb);
            return 0;
        }
        case WM_NCDESTROY:
            setState<ListBox>(h, nullptr);
            delete lb;
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            lb->font = reinterpret_cast<HFONT>(wp);
            // An owner-drawn list keeps the height its owner gave it, whatever the font.
            if (!ownerDraw(h)) lb->itemHeight = listboxFontHeight(h, lb);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(lb->font);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            listboxPaint(h, lb, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: listboxPaint(h, lb, reinterpret_cast<HDC>(wp)); return 0;
        case WM_SIZE: updateScroll(h, lb); return DefWindowProcA(h, msg, wp, lp);
        case WM_WINDOWPOSCHANGING: {
            // Without LBS_NOINTEGRALHEIGHT the client area holds whole items only.
            auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
            const DWORD st = styleOf(h);
            if (pos && !(pos->flags & SWP_NOSIZE) && !lb->combo && lb->itemHeight > 0 &&
                !(st & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE))) {
                RECT wr, cr;
                GetWindowRect(h, &wr);
                GetClientRect(h, &cr);
                // The height of borders and a horizontal bar, taken from the current window,
                // because pos->cy is for the whole window while whole items are a matter of the
                // client area. With 4 here, items of 16 and a cy of 110, the client part of 106
                // shrinks to 96 and cy becomes 100.
                const int nc = (wr.bottom - wr.top) - (cr.bottom - cr.top);
                const int client = pos->cy - nc;
                if (client > lb->itemHeight) pos->cy = nc + client - client % lb->itemHeight;
            }
            return DefWindowProcA(h, msg, wp, lp);
        }
        // In a dialog this keeps arrow keys and characters for the list instead of letting the
        // dialog use them for moving between controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            lb->focus = true;
            // Gives the keyboard a place to start from and the focus rectangle an item to sit on:
            // the selected item if there is one, else the first.
            if (lb->caret < 0 && listboxCount(lb) > 0) lb->caret = lb->hasSel ? lb->cur : 0;
            invalidateItem(h, lb, lb->caret);
            listboxNotify(h, lb, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            lb->focus = false;
            invalidateItem(h, lb, lb->caret);
            listboxNotify(h, lb, LBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN: {
            // A pop-up list does not take the focus on a click; any other list does, even for a
            // click that hits no item.
            if (!lb->combo) SetFocus(h);
            bool outside = false;
            int i = ListBoxItemFromPoint(h, lb, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &outside);
            if (outside) return 0;
            SetCapture(h);
            lb->tracking = true;
            userSelect(h, lb, i, (wp & MK_CONTROL) != 0);
            return 0;
        }
        case WM_MOUSEMOVE:
            // Dragging moves a single selection along with the pointer. Multiple selection is left
            // out, since userSelect could toggle an item again with each small move.
            if (lb->tracking && !multiSel(h)) {
                bool outside = false;
                int i = ListBoxItemFromPoint(h, lb, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &outside);
                if (!outside) userSelect(h, lb, i, false);
            }
            return 0;
        case WM_LBUTTONUP:
            if (lb->tracking) {
                lb->tracking = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED: lb->tracking = false; return 0;
        case WM_LBUTTONDBLCLK: {
            bool outside = false;
            int i = ListBoxItemFromPoint(h, lb, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &outside);
            if (!outside) {
                // In single selection the first click has normally chosen the item already, so
                // this changes nothing and only LBN_DBLCLK goes out.
                userSelect(h, lb, i, false);
                listboxNotify(h, lb, LBN_DBLCLK);
            }
            return 0;
        }
        case WM_KEYDOWN: {
            if (listboxCount(lb) == 0) return 0;
            const int rows = rowsOf(h, lb);
            const bool mc = (styleOf(h) & LBS_MULTICOLUMN) != 0;
            // Keys start from the caret, else from the selection, else from -1, so that the Down
            // key in an untouched list lands on item 0.
            int from = lb->caret >= 0 ? lb->caret : (lb->hasSel ? lb->cur : -1);
            int to = from;
            switch (wp) {
                case VK_UP: to = from - 1; break;
                case VK_DOWN: to = from + 1; break;
                // In columns the neighbour to the side is one full column away: with 10 rows, Left
                // from 23 goes to 13.
                case VK_LEFT: to = mc ? from - rows : from - 1; break;
                case VK_RIGHT: to = mc ? from + rows : from + 1; break;
                case VK_PRIOR: to = from - rows; break;
                case VK_NEXT: to = from + rows; break;
                case VK_HOME: to = 0; break;
                case VK_END: to = listboxCount(lb) - 1; break;
                case VK_SPACE:
                    if (multiSel(h) && from >= 0) userSelect(h, lb, from, true);
                    return 0;
                default: return 0;
            }
            // Movement stops at both ends rather than wrapping around; Page Up from 4 with 10 rows
            // gives -6 and so 0.
            to = std::clamp(to, 0, listboxCount(lb) - 1);
            if (multiSel(h)) {
                invalidateItem(h, lb, lb->caret);
                // With multiple selection the caret moves on its own. Under LBS_MULTIPLESEL the
                // arrows select nothing and Space toggles the item at the caret; under
                // LBS_EXTENDEDSEL the item reached becomes the only one selected.
                lb->caret = to;
                invalidateItem(h, lb, to);
                ensureVisible(h, lb, to);
                if (styleOf(h) & LBS_EXTENDEDSEL) userSelect(h, lb, to, false);
            } else {
                userSelect(h, lb, to, false);
            }
            return 0;
        }
        case WM_VSCROLL:
        case WM_HSCROLL: {
            const int rows = rowsOf(h, lb);
            const bool mc = (styleOf(h) & LBS_MULTICOLUMN) != 0;
            // top counts items, so in a multi-column list the unit is the number of items in one
            // column.
            const int unit = mc ? rows : 1;
            int top;
            if (scrollRequest(wp, lb->top, unit, rows, listboxCount(lb), unit, &top)) setTop(h, lb, top);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            const int notches = static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
            // Turning the wheel away from the user is positive and scrolls up: one notch in a
            // plain list takes top from 10 to 7. setTop handles values beyond the ends.
            setTop(h, lb, lb->top - notches * 3);
            return 0;
        }
        case LB_ADDSTRING: return insertAt(h, lb, -1, lp, (styleOf(h) & LBS_SORT) != 0);
        case LB_INSERTSTRING: return insertAt(h, lb, static_cast<int>(static_cast<int32_t>(wp)), lp, false);
        case LB_DELETESTRING: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
            lb->items.erase(lb->items.begin() + i);
            // cur has to be lowered when an earlier item goes, or the selection would slip to the
            // next one. Deleting the selected item leaves none selected.
            if (lb->hasSel) {
                if (lb->cur == i) lb->hasSel = false, lb->cur = -1;
                else if (lb->cur > i) --lb->cur;
            }
            // Brings the caret back inside the list, and gives -1 once the list is empty.
            if (lb->caret >= listboxCount(lb)) lb->caret = listboxCount(lb) - 1;
            // Passing the current top looks idle, but it clamps it to the shorter list and
            // refreshes the scroll bar: 25 items in 10 rows at top 15 move to 14 after one
            // deletion.
            setTop(h, lb, lb->top);
            InvalidateRect(h, nullptr, TRUE);
            return listboxCount(lb);
        }
        case LB_RESETCONTENT:
            lb->items.clear();
            lb->cur = -1;
            lb->hasSel = false;
            lb->caret = -1;
            lb->top = 0;
            InvalidateRect(h, nullptr, TRUE);
            updateScroll(h, lb);
            return 0;
        case LB_SETSEL: {
            if (!multiSel(h)) return LB_ERR;
            // Here lParam is the index and wParam the new state. An index of -1 means all items
            // and leaves the caret where it is.
            const int i = static_cast<int>(static_cast<int32_t>(lp));
            if (i == -1) {
                for (auto& it : lb->items) it.sel = wp != 0;
            } else {
                if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
                lb->items[static_cast<size_t>(i)].sel = wp != 0;
                lb->caret = i;
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case LB_SETCURSEL: {
            if (multiSel(h)) return LB_ERR;
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            invalidateItem(h, lb, lb->cur);
            // An index outside the list, usually -1, clears the selection. LB_ERR is returned for
            // that too, so it does not tell whether clearing worked.
            if (i < 0 || i >= listboxCount(lb)) {
                lb->cur = -1;
                lb->hasSel = false;
                return i == -1 ? LB_ERR : LB_ERR;
            }
            lb->cur = i;
            lb->hasSel = true;
            // The caret goes along, so the next arrow key starts from the item the program chose.
            lb->caret = i;
            invalidateItem(h, lb, i);
            ensureVisible(h, lb, i);
            return i;
        }
        case LB_GETSEL: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
            if (multiSel(h)) return lb->items[static_cast<size_t>(i)].sel ? 1 : 0;
            return (lb->hasSel && lb->cur == i) ? 1 : 0;
        }
        case LB_GETCURSEL:
            // With multiple selection this is the caret, whether or not that item is selected.
            if (multiSel(h)) return lb->caret;
            return lb->hasSel ? lb->cur : LB_ERR;
        case LB_GETTEXT: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb) || !lp) return LB_ERR;
            const Item& it = lb->items[static_cast<size_t>(i)];
            if (!hasStrings(h)) {
                // The value itself is the content of an item without strings, so the caller's
                // buffer needs room for a ULONG_PTR, which is the size LB_GETTEXTLEN reports.
                std::memcpy(reinterpret_cast<void*>(lp), &it.data, sizeof it.data);
                return sizeof it.data;
            }
            // The buffer's size is not passed, so the caller must provide the length from
            // LB_GETTEXTLEN plus one for the closing zero. The returned length leaves that zero
            // out.
            std::memcpy(reinterpret_cast<char*>(lp), it.text.c_str(), it.text.size() + 1);
            return static_cast<LRESULT>(it.text.size());
        }
        case LB_GETTEXTLEN: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
            return hasStrings(h) ? static_cast<LRESULT>(lb->items[static_cast<size_t>(i)].text.size())
                                 : static_cast<LRESULT>(sizeof(ULONG_PTR));
        }
        case LB_GETCOUNT: return listboxCount(lb);
        case LB_GETTOPINDEX: return lb->top;
        case LB_SETTOPINDEX: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            // An empty list accepts any index from 0 up, and setTop then makes it 0.
            if (i < 0 || (i >= listboxCount(lb) && listboxCount(lb) > 0)) return LB_ERR;
            // The item need not end up at the top: with 25 items in 10 rows, 20 is limited to 15.
            setTop(h, lb, i);
            return 0;
        }
        case LB_GETSELCOUNT: {
            if (!multiSel(h)) return LB_ERR;
            return std::count_if(lb->items.begin(), lb->items.end(), [](const Item& it) { return it.sel; });
        }
        case LB_GETSELITEMS: {
            if (!multiSel(h)) return LB_ERR;
            int* out = reinterpret_cast<int*>(lp);
            int n = 0;
            // wParam is the room in the caller's array, counted in items. Indices are stored in
            // ascending order, and those that do not fit are left out of the returned count.
            for (int i = 0; i < listboxCount(lb) && n < static_cast<int>(wp); ++i)
                if (lb->items[static_cast<size_t>(i)].sel) out[n++] = i;
            return n;
        }
        case LB_GETITEMDATA: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
            return static_cast<LRESULT>(lb->items[static_cast<size_t>(i)].data);
        }
        case LB_SETITEMDATA: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
            lb->items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(lp);
            return 0;
        }
        case LB_SETCOLUMNWIDTH:
            // At least 1, so that the column arithmetic keeps a usable width.
            lb->columnWidth = std::max(1, static_cast<int>(wp));
            InvalidateRect(h, nullptr, TRUE);
            updateScroll(h, lb);
            return 0;
        case LB_SETITEMHEIGHT: {
            const int v = LOWORD(static_cast<DWORD>(lp));
            // Heights from 1 to 255 are accepted. One height serves all items, so the whole list
            // is redrawn and its scroll range worked out again.
            if (v <= 0 || v > 255) return LB_ERR;
            lb->itemHeight = v;
            InvalidateRect(h, nullptr, TRUE);
            updateScroll(h, lb);
            return 0;
        }
        case LB_GETITEMHEIGHT: return lb->itemHeight;
        case LB_GETITEMRECT: {
            RECT r;
            if (!lp || !ListBoxItemRect(h, lb, static_cast<int>(static_cast<int32_t>(wp)), &r)) return LB_ERR;
            *reinterpret_cast<RECT*>(lp) = r;
            return 1;
        }
        case LB_ITEMFROMPOINT: {
            bool outside = false;
            int i = ListBoxItemFromPoint(h, lb, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &outside);
            // The low word is the nearest item and the high word is 1 if the point missed: below
            // the last of 3 items the answer is 0x10002.
            return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(static_cast<unsigned>(i) & 0xFFFF, outside ? 1u : 0u)));
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING: {
            if (!lp || listboxCount(lb) == 0) return LB_ERR;
            const char* want = reinterpret_cast<const char*>(lp);
            const size_t n = std::strlen(want);
            int start = static_cast<int>(static_cast<int32_t>(wp));
            for (int k = 1; k <= listboxCount(lb); ++k) {
                // The search begins after start, wraps round and tests start itself last: with 5
                // items and start 3 the order is 4, 0, 1, 2, 3. Any negative start counts as -1,
                // so the search begins at item 0.
                const int i = ((start < 0 ? -1 : start) + k) % listboxCount(lb);
                const std::string& t = lb->items[static_cast<size_t>(i)].text;
                // Case is ignored in both forms. LB_FINDSTRINGEXACT needs the whole text to be
                // equal; the other two need only the beginning, so "ap" finds "Apple".
                const bool hit = msg == LB_FINDSTRINGEXACT ? _stricmp(t.c_str(), want) == 0 : _strnicmp(t.c_str(), want, n) == 0;
                if (hit) {
                    // Selecting through LB_SETCURSEL also moves the caret and scrolls the item
                    // into view, and sends no LBN_SELCHANGE.
                    if (msg == LB_SELECTSTRING) SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                    return i;
                }
            }
            return LB_ERR;
        }
        case LB_SETCARETINDEX: {
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i < 0 || i >= listboxCount(lb)) return LB_ERR;
            lb->caret = i;
            ensureVisible(h, lb, i);
            // Redraws the whole list, so the old focus rectangle goes as the new one appears.
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case LB_GETCARETINDEX: return lb->caret;
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// The state belongs to the window and is deleted in WM_NCDESTROY, so callers must not keep the
// pointer beyond the window's life.
ListBox* ListBoxState(HWND h) { return stateOf<ListBox>(h); }

void registerListBox() {
    // Without CS_DBLCLKS the window would never get WM_LBUTTONDBLCLK, and LBN_DBLCLK would never
    // be sent.
    registerControlClass("ListBox", ListBoxProc, CS_DBLCLKS, IDC_ARROW, nullptr);
}

}  // namespace plat::ctl
