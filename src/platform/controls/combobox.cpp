// COMBOBOX: a selection field (an inner EDIT, id 1001 and the combo's first child, for the
// drop-down styles; drawn by the combo for drop-down lists), a drop button and a ComboLBox
// pop-up list that shows below the field while dropped.
#include <algorithm>
#include <cstring>

#include "controls/controls_internal.h"
#include "controls/listbox_internal.h"

using namespace win;

namespace plat::ctl {

namespace {

// Runs a combo box as two window procedures that share one Combo record, kept as the combo
// window's state from WM_NCCREATE to WM_NCDESTROY. The list box holds the items and the selection;
// the combo asks it by message, turns CB_ requests into LB_ ones and copies the selected text into
// its field. An open list holds the mouse capture, so it sees clicks outside itself too, and it
// reports a chosen item back with kComboListNotify. Sent messages come back into these procedures
// before the sending call returns, so flags are set ahead of the calls that depend on them.
struct Combo {
    HFONT font = nullptr;
    HWND edit = nullptr;
    HWND list = nullptr;
    bool dropped = false;
    // True while the focus is in the combo or in its edit; moving between the two must not look
    // like losing it.
    bool focus = false;
    bool buttonDown = false;
    // Counts the field as well as the list: openList takes the window's height off before sizing
    // the list.
    int droppedHeight = 100;
    // A lower limit only; the list is at least as wide as the window, so 0 means the window's
    // width.
    int droppedWidth = 0;
    // Stays 0 until the first fitField; until then WM_WINDOWPOSCHANGING leaves the height alone.
    int fieldHeight = 0;
    // Set while fitField resizes the window, so that its height is not recorded as a new
    // droppedHeight.
    bool sizing = false;
    // Set while the combo writes its own edit's text: no CBN_EDITCHANGE/EDITUPDATE for that.
    int settingText = 0;
};

// Writes the edit's text as the combo's own change (not the user's edit).
LRESULT setEditTextSelf(Combo* c, const char* text) {
    // The edit sends EN_UPDATE and EN_CHANGE during this call, so WM_COMMAND finds the count above
    // zero and stays quiet. A count, unlike a flag, also survives a write nested in another.
    ++c->settingText;
    LRESULT r = SendMessageA(c->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    --c->settingText;
    return r;
}

// The low two bits hold a number, not separate flags: simple is 1, drop-down 2, drop-down list 3.
// Compare with ==, since testing the CBS_SIMPLE bit would match the drop-down list as well.
DWORD kindOf(HWND h) { return styleOf(h) & 3; }
bool isDropList(HWND h) { return kindOf(h) == CBS_DROPDOWNLIST; }

// Measures the font in the window's own DC, with guiFont() when none is set. The metrics start as
// zeros, so a failed query gives 1 and field and row sums stay positive.
int fontHeight(HWND h, HFONT f) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, f ? f : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return std::max<int>(1, tm.tmHeight);
}

// For CBS_SIMPLE the result is an empty rectangle at the right edge: no point hits it, and
// itemRect can still use its left side. Otherwise, with a 100 x 24 client area and a 17 pixel
// scroll bar, it is 81, 2, 98, 22.
RECT buttonRect(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    if (kindOf(h) == CBS_SIMPLE) return RECT{rc.right, rc.top, rc.right, rc.top};
    return RECT{rc.right - 2 - GetSystemMetrics(SM_CXVSCROLL), rc.top + 2, rc.right - 2, rc.bottom - 2};
}

// The text area ends one pixel before the button. In a 100 x 24 client area with the button at 81
// it is 3, 3, 80, 21, so it is 6 pixels lower than the client area; the item height messages count
// on that 6.
RECT itemRect(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    RECT b = buttonRect(h);
    return RECT{rc.left + 3, rc.top + 3, b.left - 1, rc.bottom - 3};
}

// Does nothing for a drop-down list, which has no edit and paints its text itself.
void layout(HWND h, Combo* c) {
    if (c->edit) {
        RECT r = itemRect(h);
        MoveWindow(c->edit, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

// The window takes the height of its selection field.
void fitField(HWND h, Combo* c, int height) {
    // Must be stored before SetWindowPos: WM_WINDOWPOSCHANGING replaces a height that differs from
    // fieldHeight, so with the old value still there the resize would be undone.
    c->fieldHeight = height;
    RECT wr;
    GetWindowRect(h, &wr);
    c->sizing = true;
    SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, c->fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    c->sizing = false;
    // Called directly because a resize to the size the window already has need not bring a
    // WM_SIZE.
    layout(h, c);
}

// Gives -1 (LB_ERR) with nothing selected. The combo keeps no copy of the index, so the two cannot
// drift apart.
int curSel(Combo* c) { return static_cast<int>(SendMessageA(c->list, LB_GETCURSEL, 0, 0)); }

// A bad index makes LB_GETTEXTLEN negative and gives an empty string. The buffer has one byte more
// for the terminator, and the last resize cuts it at the text really written.
std::string itemText(Combo* c, int i) {
    LRESULT n = SendMessageA(c->list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n < 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    SendMessageA(c->list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

// The selection field shows the selected item.
void showSelection(HWND h, Combo* c) {
    // With no selection the edit is emptied, so old text does not stay behind after the selection
    // is cleared.
    const int i = curSel(c);
    if (c->edit) {
        const std::string t = i >= 0 ? itemText(c, i) : std::string();
        // Goes through setEditTextSelf so the parent gets no CBN_EDITCHANGE for a change made by
        // choosing an item.
        setEditTextSelf(c, t.c_str());
        // Selects the whole text, so that typing replaces it.
        SendMessageA(c->edit, EM_SETSEL, 0, -1);
    }
    InvalidateRect(h, nullptr, FALSE);
}

void notify(HWND h, WORD code) { notifyParent(h, code); }

// Ends the drop-down with one CBN_SELENDOK or CBN_SELENDCANCEL, then CBN_CLOSEUP. A call on a
// closed list does nothing, so callers may overlap, as a focus change and a lost capture can.
void closeList(HWND h, Combo* c, bool ok) {
    if (!c->dropped) return;
    // Cleared first: ReleaseCapture sends WM_CAPTURECHANGED to the list, whose handler would
    // otherwise close it a second time and repeat the notifications.
    c->dropped = false;
    if (GetCapture() == c->list) ReleaseCapture();
    ShowWindow(c->list, SW_HIDE);
    InvalidateRect(h, nullptr, FALSE);
    // Sent last, when the list is hidden and CB_GETDROPPEDSTATE already answers FALSE. From here
    // on only h is used, not c, as a parent may do anything in its handler.
    notify(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    notify(h, CBN_CLOSEUP);
}

// byUser decides whether the parent hears CBN_DROPDOWN; CB_SHOWDROPDOWN passes false.
void openList(HWND h, Combo* c, bool byUser) {
    if (c->dropped || kindOf(h) == CBS_SIMPLE) return;
    // Sent before the items are counted, so a parent may fill the list in its handler and the
    // height still fits.
    if (byUser) notify(h, CBN_DROPDOWN);
    // The parent may have destroyed the combo in that handler, and c is deleted with the window.
    if (!IsWindow(h)) return;
    RECT wr;
    GetWindowRect(h, &wr);
    const ListBox* lb = ListBoxState(c->list);
    const int n = static_cast<int>(SendMessageA(c->list, LB_GETCOUNT, 0, 0));
    const int ih = lb ? lb->itemHeight : 13;
    // As high as the items need, limited by droppedHeight less the field, but at least one row.
    // With droppedHeight 160, a field of 21 and rows of 13, 5 items give min(139, 65) + 2 = 67 and
    // 20 items give 141; an empty list gives 15.
    int height = std::min(std::max(ih, c->droppedHeight - (wr.bottom - wr.top)), std::max(1, n) * ih) + 2;
    const int width = std::max(static_cast<int>(wr.right - wr.left), c->droppedWidth);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int y = wr.bottom;
    // Goes above the field only if it does not fit below and fits whole above. With a work area
    // from 0 to 1040, a field from 950 to 971 and a height of 141, 1112 is too low, so y is 809.
    if (y + height > work.bottom && wr.top - height >= work.top) y = wr.top - height;
    int x = std::min(static_cast<int>(wr.left), static_cast<int>(work.right) - width);
    // Applied after the right-edge limit, so a list wider than the work area starts at its left
    // edge.
    x = std::max(x, static_cast<int>(work.left));
    c->dropped = true;
    // Shown without activation: the focus stays with the combo, and losing it would close the list
    // again.
    SetWindowPos(c->list, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    const int sel = curSel(c);
    if (sel >= 0) SendMessageA(c->list, LB_SETTOPINDEX, static_cast<WPARAM>(sel), 0);
    if (GetFocus() != h && !(c->edit && GetFocus() == c->edit)) SetFocus(c->edit ? c->edit : h);
    // With the capture, a press outside the list still arrives at ComboListProc, which is how such
    // a click closes it.
    SetCapture(c->list);
    InvalidateRect(h, nullptr, FALSE);
}

// For toEnd only the sign of delta counts. With nothing selected, a step goes to item 0 in either
// direction. Steps stop at the ends: from item 3 of 5, +10 gives 4.
void moveSelection(HWND h, Combo* c, int delta, bool toEnd) {
    const int n = static_cast<int>(SendMessageA(c->list, LB_GETCOUNT, 0, 0));
    if (n == 0) return;
    int i = curSel(c);
    int to = toEnd ? (delta < 0 ? 0 : n - 1) : (i < 0 ? 0 : std::clamp(i + delta, 0, n - 1));
    // At the end of the list nothing changes, so no CBN_SELCHANGE is sent.
    if (to == i) return;
    SendMessageA(c->list, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
    showSelection(h, c);
    notify(h, CBN_SELCHANGE);
}

// Serves both WM_PAINT and WM_PRINTCLIENT, so it draws on the DC it is given and covers the whole
// client area; nothing is erased beforehand.
void comboboxPaint(HWND h, Combo* c, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH br = ctlColor(h, isDropList(h) ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT, dc);
    FillRect(dc, &rc, br);
    RECT e = rc;
    DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
    if (kindOf(h) != CBS_SIMPLE) {
        RECT b = buttonRect(h);
        fillRect(dc, b, GetSysColor(COLOR_BTNFACE));
        RECT be = b;
        DrawEdge(dc, &be, c->buttonDown ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // The arrow: a small downward triangle.
        const int cx = (b.left + b.right) / 2 + (c->buttonDown ? 1 : 0), cy = (b.top + b.bottom) / 2 + (c->buttonDown ? 1 : 0);
        // Rows are one pixel high and 7, 5, 3 and 1 pixels wide, since each step moves both sides
        // in by one.
        for (int k = 0; k < 4; ++k) {
            RECT row{cx - 3 + k, cy - 2 + k, cx + 4 - k, cy - 1 + k};
            fillRect(dc, row, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        }
    }
    // The other kinds have an edit that paints its own text.
    if (!isDropList(h)) return;
    RECT ir = itemRect(h);
    const int sel = curSel(c);
    // While dropped, the list itself shows the selection, so the field is not highlighted too.
    const bool hi = c->focus && !c->dropped;
    if (styleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = static_cast<UINT>(ctlId(h));
        // With no selection this becomes the unsigned form of -1, and itemData below is 0; the
        // parent's handler has to expect that.
        dis.itemID = static_cast<UINT>(sel);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ODS_COMBOBOXEDIT | (hi ? ODS_SELECTED | ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = ir;
        dis.itemData = sel >= 0 ? static_cast<ULONG_PTR>(SendMessageA(c->list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0)) : 0;
        if (HWND p = GetParent(h)) SendMessageA(p, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (hi) {
        fillRect(dc, ir, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    if (sel >= 0) {
        std::string t = itemText(c, sel);
        HGDIOBJ old = SelectObject(dc, c->font ? c->font : guiFont());
        SetBkMode(dc, TRANSPARENT);
        RECT tr = ir;
        tr.left += 2;
        // DT_NOPREFIX keeps an ampersand in an item as text instead of an underline mark.
        DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    if (hi) DrawFocusRect(dc, &ir);
}

// The pop-up list: a list box that closes on a click and answers to its combo box.
LRESULT CALLBACK ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // A list with no combo state to answer to behaves as a plain list box, for instance while it
    // is still being created or after the combo has dropped its state.
    ListBox* lb = ListBoxState(h);
    HWND combo = lb ? lb->combo : nullptr;
    Combo* c = combo ? stateOf<Combo>(combo) : nullptr;
    if (!c) return ListBoxProc(h, msg, wp, lp);
    switch (msg) {
        // A click must not activate the pop-up, as the focus would leave the combo and the list
        // would close before the click counted.
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            RECT rc;
            GetClientRect(h, &rc);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            if (!PtInRect(&rc, p)) {
                // Outside the list: it closes; a press on the drop button is used up here.
                closeList(combo, c, false);
                return 0;
            }
            bool outside = false;
            int i = ListBoxItemFromPoint(h, lb, p, &outside);
            // The press only selects; the choice is made on release, so the user can still drag to
            // another item.
            if (!outside) SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return 0;
        }
        case WM_MOUSEMOVE: {
            RECT rc;
            GetClientRect(h, &rc);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            if (PtInRect(&rc, p)) {
                bool outside = false;
                int i = ListBoxItemFromPoint(h, lb, p, &outside);
                // The selection follows the mouse. Comparing first avoids setting the same item
                // again for each small movement.
                if (!outside && i != static_cast<int>(SendMessageA(h, LB_GETCURSEL, 0, 0)))
                    SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            RECT rc;
            GetClientRect(h, &rc);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // The press that opened the list came from the field, and its release arrives here
            // because of the capture. It lies outside the list and must not choose anything.
            if (!PtInRect(&rc, p)) return 0;
            bool outside = false;
            int i = ListBoxItemFromPoint(h, lb, p, &outside);
            if (outside) return 0;
            SendMessageA(combo, kComboListNotify, kListClicked, i);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the capture, so clicks outside would no longer be seen. When
            // closeList itself releases it, dropped is already false and this is skipped.
            if (c->dropped && reinterpret_cast<HWND>(lp) != h) closeList(combo, c, false);
            return 0;
        default: return ListBoxProc(h, msg, wp, lp);
    }
}

// Without a Combo record, before WM_NCCREATE and after WM_NCDESTROY, messages go to the default
// procedure.
LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Combo* c = stateOf<Combo>(h);
    if (!c && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case WM_NCCREATE: {
            c = new Combo;
            setState(h, c);
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            // The height a caller asks for covers field and open list together. It has to be kept
            // here, since WM_CREATE shrinks the window to the field.
            if (cs) c->droppedHeight = std::max(cs->cy, 0);
            // The scroll bars asked for belong to the pop-up list; the field itself has none.
            SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(styleOf(h) & ~static_cast<DWORD>(WS_VSCROLL | WS_HSCROLL)));
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_CREATE: {
            const DWORD s = styleOf(h);
            DWORD ls = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
            if (s & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
            if (s & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
            if (s & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
            if (s & CBS_SORT) ls |= LBS_SORT;
            // A pop-up rather than a child, so it can reach past the combo's own rectangle;
            // without WS_VISIBLE it stays hidden until openList.
            c->list = CreateWindowExA(WS_EX_TOOLWINDOW, "ComboLBox", "", ls, 0, 0, 100, 100, h, nullptr, nullptr, h);
            // Returning -1 makes the creation of the combo fail as well.
            if (!c->list) return -1;
            if (kindOf(h) != CBS_DROPDOWNLIST) {
                DWORD es = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
                if (s & CBS_UPPERCASE) es |= ES_UPPERCASE;
                if (s & CBS_LOWERCASE) es |= ES_LOWERCASE;
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
                // lpszName may be a resource number instead of a pointer, which must not be read
                // as text.
                const char* t = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : "";
                c->edit = CreateWindowExA(0, "Edit", t, es, 0, 0, 10, 10, h,
                                          reinterpret_cast<HMENU>(static_cast<intptr_t>(kComboEditId)), nullptr, nullptr);
                if (!c->edit) return -1;
            }
            // Comes after the edit exists, since fitField also places it. A font 13 pixels high
            // gives a field of 21.
            fitField(h, c, fontHeight(h, nullptr) + 8);
            return 0;
        }
        case WM_DESTROY:
            // The edit is a child and goes with the window; the pop-up list is not, so it is
            // destroyed here.
            if (c->list) DestroyWindow(c->list);
            c->list = nullptr;
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            // Taken off the window before the delete, so that a later message finds no state
            // instead of a freed one.
            setState<Combo>(h, nullptr);
            delete c;
            return DefWindowProcA(h, msg, wp, lp);
        case WM_WINDOWPOSCHANGING: {
            // The window keeps the height of its selection field; the rest was the list's.
            auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
            // A new height from outside changes the size of the open list, not of the window: with
            // a field of 21, a resize to 200 leaves the window at 21 and sets droppedHeight to
            // 200.
            if (pos && !(pos->flags & SWP_NOSIZE) && c->fieldHeight > 0 && kindOf(h) != CBS_SIMPLE &&
                pos->cy != c->fieldHeight) {
                if (!c->sizing) c->droppedHeight = pos->cy;
                pos->cy = c->fieldHeight;
            }
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_SIZE: layout(h, c); return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            c->font = reinterpret_cast<HFONT>(wp);
            if (c->edit) SendMessageA(c->edit, WM_SETFONT, wp, lp);
            SendMessageA(c->list, WM_SETFONT, wp, 0);
            // Also replaces a field height set earlier with CB_SETITEMHEIGHT. The font itself
            // stays the caller's; it is not deleted in this control.
            fitField(h, c, fontHeight(h, c->font) + 8);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        // Reports the background as done; painting fills all of it, so erasing would only flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            comboboxPaint(h, c, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: comboboxPaint(h, c, reinterpret_cast<HDC>(wp)); return 0;
        case WM_ENABLE:
            if (c->edit) EnableWindow(c->edit, wp != 0);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_SETTEXT:
            if (c->edit) return setEditTextSelf(c, reinterpret_cast<const char*>(lp));
            if (lp) {
                // A drop-down list can only show one of its items, so setting its text selects the
                // exact match; with no match the selection stays and CB_ERR comes back.
                LRESULT i = SendMessageA(c->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lp);
                if (i < 0) return CB_ERR;
                SendMessageA(c->list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                InvalidateRect(h, nullptr, FALSE);
            }
            return TRUE;
        case WM_GETTEXT:
            if (c->edit) return SendMessageA(c->edit, WM_GETTEXT, wp, lp);
            return copyOut(curSel(c) >= 0 ? itemText(c, curSel(c)) : std::string(), reinterpret_cast<char*>(lp), wp);
        case WM_GETTEXTLENGTH:
            if (c->edit) return SendMessageA(c->edit, WM_GETTEXTLENGTH, 0, 0);
            return static_cast<LRESULT>(curSel(c) >= 0 ? itemText(c, curSel(c)).size() : 0);
        // Asks a dialog to leave arrows and characters to the control instead of using them to
        // move the focus.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            if (c->edit) {
                // The flag and CBN_SETFOCUS are left to EN_SETFOCUS, so the parent hears about the
                // focus once.
                SetFocus(c->edit);
                return 0;
            }
            c->focus = true;
            InvalidateRect(h, nullptr, FALSE);
            notify(h, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS: {
            HWND to = reinterpret_cast<HWND>(wp);
            // Passing the focus on to its own edit is not a loss.
            if (c->edit && to == c->edit) return 0;
            c->focus = false;
            if (c->dropped) closeList(h, c, false);
            InvalidateRect(h, nullptr, FALSE);
            notify(h, CBN_KILLFOCUS);
            return 0;
        }
        case WM_COMMAND:
            if (c->edit && reinterpret_cast<HWND>(lp) == c->edit) {
                switch (HIWORD(wp)) {
                    case EN_CHANGE:
                        if (!c->settingText) notify(h, CBN_EDITCHANGE);
                        break;
                    case EN_UPDATE:
                        if (!c->settingText) notify(h, CBN_EDITUPDATE);
                        break;
                    case EN_SETFOCUS:
                        // The edit can get the focus back from the combo itself; the flag is still
                        // set then and no second CBN_SETFOCUS goes out.
                        if (!c->focus) {
                            c->focus = true;
                            notify(h, CBN_SETFOCUS);
                        }
                        break;
                    case EN_KILLFOCUS: {
                        // EN_KILLFOCUS does not say where the focus went, so it is asked for here.
                        HWND f = GetFocus();
                        if (f != h && f != c->edit) {
                            c->focus = false;
                            if (c->dropped) closeList(h, c, false);
                            notify(h, CBN_KILLFOCUS);
                        }
                        break;
                    }
                    default: break;
                }
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            RECT b = buttonRect(h);
            if (GetFocus() != h && GetFocus() != c->edit) SetFocus(c->edit ? c->edit : h);
            // A drop-down list opens on a click anywhere in the field; with an edit only the
            // button does it.
            if (isDropList(h) || PtInRect(&b, p)) {
                if (c->dropped) closeList(h, c, true);
                else {
                    c->buttonDown = true;
                    InvalidateRect(h, nullptr, FALSE);
                    openList(h, c, true);
                    c->buttonDown = false;
                }
            }
            return 0;
        }
        case WM_KEYDOWN:
            switch (wp) {
                case VK_F4:
                    if (c->dropped) closeList(h, c, true);
                    else openList(h, c, true);
                    return 0;
                case VK_UP: moveSelection(h, c, -1, false); return 0;
                case VK_DOWN: moveSelection(h, c, 1, false); return 0;
                case VK_PRIOR: moveSelection(h, c, -10, false); return 0;
                case VK_NEXT: moveSelection(h, c, 10, false); return 0;
                case VK_HOME:
                    if (isDropList(h)) moveSelection(h, c, -1, true);
                    return 0;
                case VK_END:
                    if (isDropList(h)) moveSelection(h, c, 1, true);
                    return 0;
                case VK_RETURN:
                    if (c->dropped) closeList(h, c, true);
                    return 0;
                case VK_ESCAPE:
                    if (c->dropped) closeList(h, c, false);
                    return 0;
                default: return 0;
            }
        case WM_SYSKEYDOWN:
            // Alt+Up and Alt+Down toggle the list. Other Alt keys must go on to the default
            // procedure, which handles menus and Alt+F4.
            if (wp == VK_DOWN || wp == VK_UP) {
                if (c->dropped) closeList(h, c, true);
                else openList(h, c, true);
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        case WM_CHAR:
            if (isDropList(h) && wp >= 0x20) {
                char s[2] = {static_cast<char>(wp), 0};
                // The search starts after the current item and wraps, so repeating a letter walks
                // through its items: in Apple, Avocado, Banana with Apple selected, A gives
                // Avocado and A again gives Apple.
                LRESULT i = SendMessageA(c->list, LB_FINDSTRING, static_cast<WPARAM>(curSel(c)), reinterpret_cast<LPARAM>(s));
                if (i >= 0 && i != curSel(c)) {
                    SendMessageA(c->list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                    showSelection(h, c);
                    notify(h, CBN_SELCHANGE);
                }
            }
            return 0;
        case kComboListNotify:
            // The field is filled and the list closed as accepted before CBN_SELCHANGE, so the
            // parent then reads the new text.
            if (wp == kListClicked) {
                const int before = curSel(c);
                SendMessageA(c->list, LB_SETCURSEL, static_cast<WPARAM>(lp), 0);
                showSelection(h, c);
                closeList(h, c, true);
                if (before != static_cast<int>(lp) || true) notify(h, CBN_SELCHANGE);
            }
            return 0;
        // Results pass through unchanged, since the CB_ and LB_ error codes have the same values.
        case CB_ADDSTRING: return SendMessageA(c->list, LB_ADDSTRING, wp, lp);
        case CB_INSERTSTRING: return SendMessageA(c->list, LB_INSERTSTRING, wp, lp);
        case CB_DELETESTRING: return SendMessageA(c->list, LB_DELETESTRING, wp, lp);
        case CB_GETCOUNT: return SendMessageA(c->list, LB_GETCOUNT, 0, 0);
        case CB_GETCURSEL: return SendMessageA(c->list, LB_GETCURSEL, 0, 0);
        case CB_GETLBTEXT: return SendMessageA(c->list, LB_GETTEXT, wp, lp);
        case CB_GETLBTEXTLEN: return SendMessageA(c->list, LB_GETTEXTLEN, wp, lp);
        case CB_RESETCONTENT:
            SendMessageA(c->list, LB_RESETCONTENT, 0, 0);
            if (c->edit) setEditTextSelf(c, "");
            InvalidateRect(h, nullptr, FALSE);
            return CB_OKAY;
        case CB_SETCURSEL: {
            // An index of -1 clears the selection, and showSelection then empties the field. No
            // CBN_SELCHANGE is sent for a change made by the program.
            LRESULT r = SendMessageA(c->list, LB_SETCURSEL, wp, 0);
            showSelection(h, c);
            return r;
        }
        case CB_GETITEMDATA: return SendMessageA(c->list, LB_GETITEMDATA, wp, lp);
        case CB_SETITEMDATA: return SendMessageA(c->list, LB_SETITEMDATA, wp, lp);
        case CB_FINDSTRING: return SendMessageA(c->list, LB_FINDSTRING, wp, lp);
        case CB_FINDSTRINGEXACT: return SendMessageA(c->list, LB_FINDSTRINGEXACT, wp, lp);
        case CB_SELECTSTRING: {
            LRESULT r = SendMessageA(c->list, LB_SELECTSTRING, wp, lp);
            if (r >= 0) showSelection(h, c);
            return r;
        }
        case CB_GETTOPINDEX: return SendMessageA(c->list, LB_GETTOPINDEX, 0, 0);
        case CB_SETTOPINDEX: return SendMessageA(c->list, LB_SETTOPINDEX, wp, 0);
        case CB_SETITEMHEIGHT:
            // Index -1 means the field, others the list rows. The cast to 32 bits accepts -1
            // however the caller widened it. A height of 18 gives a field of 24, whose itemRect is
            // again 18 high, and CB_GETITEMHEIGHT returns 24 - 6.
            if (static_cast<int32_t>(wp) == -1) {
                fitField(h, c, std::max(1, static_cast<int>(lp)) + 6);
                return 0;
            }
            return SendMessageA(c->list, LB_SETITEMHEIGHT, 0, lp);
        case CB_GETITEMHEIGHT:
            if (static_cast<int32_t>(wp) == -1) return c->fieldHeight - 6;
            return SendMessageA(c->list, LB_GETITEMHEIGHT, 0, 0);
        case CB_SHOWDROPDOWN:
            // From code: no CBN_DROPDOWN.
            if (wp) openList(h, c, false);
            else closeList(h, c, false);
            return TRUE;
        case CB_GETDROPPEDSTATE: return c->dropped ? TRUE : FALSE;
        case CB_GETDROPPEDCONTROLRECT:
            if (lp) {
                RECT wr;
                GetWindowRect(h, &wr);
                // Measured down from the top of the field: a window 21 high with droppedHeight 160
                // gives a rectangle 160 high.
                wr.bottom = wr.top + std::max(static_cast<int>(wr.bottom - wr.top), c->droppedHeight);
                wr.right = wr.left + std::max(static_cast<int>(wr.right - wr.left), c->droppedWidth);
                *reinterpret_cast<RECT*>(lp) = wr;
            }
            return CB_OKAY;
        case CB_SETDROPPEDWIDTH:
            // Used at the next opening; an open list keeps its width.
            c->droppedWidth = static_cast<int>(wp);
            return c->droppedWidth;
        case CB_GETDROPPEDWIDTH: {
            RECT wr;
            GetWindowRect(h, &wr);
            return std::max(static_cast<int>(wr.right - wr.left), c->droppedWidth);
        }
        case CB_GETEDITSEL:
            if (!c->edit) return CB_ERR;
            return SendMessageA(c->edit, EM_GETSEL, wp, lp);
        case CB_SETEDITSEL:
            if (!c->edit) return CB_ERR;
            // Start and end are packed as two 16-bit halves. The sign is kept so that an end of
            // 0xFFFF becomes -1, which EM_SETSEL reads as the end of the text.
            SendMessageA(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)))),
                         static_cast<LPARAM>(static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))));
            return TRUE;
        case CB_LIMITTEXT:
            if (!c->edit) return CB_ERR;
            SendMessageA(c->edit, EM_LIMITTEXT, wp, 0);
            return TRUE;
        case CB_GETCOMBOBOXINFO: {
            auto* info = reinterpret_cast<COMBOBOXINFO*>(lp);
            // The caller must have set cbSize, otherwise nothing is written.
            if (!info || info->cbSize != sizeof(COMBOBOXINFO)) return FALSE;
            info->rcItem = itemRect(h);
            info->rcButton = buttonRect(h);
            info->stateButton = kindOf(h) == CBS_SIMPLE ? STATE_SYSTEM_INVISIBLE : (c->dropped ? STATE_SYSTEM_PRESSED : 0);
            info->hwndCombo = h;
            info->hwndItem = c->edit ? c->edit : h;
            info->hwndList = c->list;
            return TRUE;
        }
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

}  // namespace

BOOL GetComboBoxInfoImpl(HWND combo, COMBOBOXINFO* info) {
    return SendMessageA(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
}

// Both classes must exist before the first combo box, as WM_CREATE makes a ComboLBox. CS_DBLCLKS
// turns a quick second press into WM_LBUTTONDBLCLK, which both procedures treat like a press.
void registerComboBox() {
    registerControlClass("ComboBox", ComboProc, CS_DBLCLKS, IDC_ARROW, nullptr);
    registerControlClass("ComboLBox", ComboListProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, nullptr);
}

}  // namespace plat::ctl

namespace win {

BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info) { return plat::ctl::GetComboBoxInfoImpl(combo, info); }

}  // namespace win
