// SysTabControl32: one row of tabs along the top (text width plus padding, or a fixed width
// with TCS_FIXEDWIDTH), the selected tab raised over the page's frame. A click asks the parent
// (TCN_SELCHANGING, which may refuse) and then tells it (TCN_SELCHANGE); TCM_SETCURSEL from
// code notifies nobody. Owner-drawn tabs go to the parent as WM_DRAWITEM with ODT_TAB.
// A row wider than the control (without TCS_MULTILINE) shows a horizontal up-down pair at its
// right end: each press scrolls the row by one tab, and a tab selected by key or by code is
// scrolled into view.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

namespace plat::ctl {

namespace {

// Keeps the tabs of a tab control with their selection and turns window messages into changes,
// notifications and drawing. Tab positions are not stored: painting, hit testing and scrolling
// each measure the row afresh from the items, font, style and client width, so they agree on where
// a tab is. What persists is the selection, the fixed size and the index of the first tab shown. A
// change that can alter the row's width or height must be followed by the layout step, which
// brings that index back into range and places the arrows before the next paint.
constexpr int kPadX = 6;    // each side of a tab's text
constexpr int kRaise = 2;   // how much the selected tab stands above the others
constexpr int kTabctrlFrame = 2;   // the page's frame

struct TabctrlItem {
    std::string text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

// Per-window state, allocated in WM_NCCREATE and deleted in WM_NCDESTROY. The font is stored as a
// bare handle, and a null one means guiFont().
struct TabCtl {
    std::vector<TabctrlItem> items;
    // Index of the selected tab, or -1 for none. Inserting and deleting shift it so that it stays
    // on the same tab.
    int cur = -1;
    int focus = -1;
    // Zero or less means not set: the text then decides the width and the font the height.
    int fixedW = 0, fixedH = 0;  // TCM_SETITEMSIZE
    int hot = -1;
    HFONT font = nullptr;
    // Zero while the row fits, otherwise between 0 and TabRow::maxFirst once tabctrlLayout has
    // run.
    int first = 0;          // the first tab shown when the row is scrolled
    HWND arrows = nullptr;  // the scroll arrows, made when the row first overflows
};


int tabctrlTextWidth(HWND h, TabCtl* s, const std::string& t) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    SIZE sz{};
    GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    // The old font goes back before the DC is released, so that the control's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return sz.cx;
}

int tabctrlRowHeight(HWND h, TabCtl* s) {
    // A set height wins; otherwise it is the font's height plus 6, so a font 13 pixels high gives
    // a row of 19.
    if (s->fixedH > 0) return s->fixedH;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight + 6;
}

// The left edges of the tabs on an unscrolled row, and the row's right end last.
std::vector<int> tabctrlEdges(HWND h, TabCtl* s) {
    // The set width is exact with TCS_FIXEDWIDTH or for owner-drawn tabs. For other tabs it is
    // only a minimum, and with no set width even TCS_FIXEDWIDTH tabs are measured by their text.
    bool fixed = (styleOf(h) & TCS_FIXEDWIDTH) || (styleOf(h) & TCS_OWNERDRAWFIXED && s->fixedW > 0);
    // The row starts at kRaise to leave room for the selected tab to grow to the left. Texts 30
    // and 40 wide give tabs of 42 and 52 and the edges 2, 44, 96; with no tabs the list is just 2.
    std::vector<int> e{kRaise};
    e.reserve(s->items.size() + 1);
    for (const TabctrlItem& it : s->items) {
        int w = fixed && s->fixedW > 0 ? s->fixedW : tabctrlTextWidth(h, s, it.text) + 2 * kPadX;
        if (s->fixedW > 0 && !fixed) w = std::max(w, s->fixedW);
        e.push_back(e.back() + w);
    }
    return e;
}

// How the row fits: whether it overflows, where the arrows begin, and the last useful first tab.
struct TabRow {
    // One entry more than there are tabs: tab i runs from edges[i] to edges[i + 1].
    std::vector<int> edges;
    int height = 0;
    bool overflow = false;
    int arrowsLeft = 0;  // tabs are shown left of this
    int side = 0;        // one arrow button's width and height
    int maxFirst = 0;
};

TabRow tabctrlRow(HWND h, TabCtl* s) {
    TabRow r;
    r.edges = tabctrlEdges(h, s);
    r.height = tabctrlRowHeight(h, s);
    RECT rc;
    GetClientRect(h, &rc);
    const int n = static_cast<int>(s->items.size());
    r.arrowsLeft = rc.right;
    // A row that fits, even exactly, keeps the defaults: no arrows, first tab 0, and tabs shown up
    // to the client's right edge.
    if (n == 0 || (styleOf(h) & TCS_MULTILINE) || r.edges.back() <= rc.right) return r;
    r.overflow = true;
    r.side = std::max(8, r.height - 2);
    r.arrowsLeft = rc.right - 2 * r.side;
    // Fallback when not even the last tab fits beside the arrows: it can still be scrolled to the
    // start of the row.
    r.maxFirst = n - 1;
    // Finds the smallest first tab that brings the row's end into view. With five tabs 60 wide, a
    // client width of 200 and a height of 19, the arrows begin at 200 - 34 = 166. Starting at tab
    // 2 needs 302 - 122 + 2 = 182, too much; starting at tab 3 needs 122, so maxFirst is 3.
    for (int f = 0; f < n; ++f)
        if (r.edges.back() - r.edges[static_cast<size_t>(f)] + kRaise <= r.arrowsLeft) {
            r.maxFirst = f;
            break;
        }
    return r;
}

// The rectangle of tab i (unselected position) on the row as scrolled.
RECT tabctrlItemRect(const TabRow& row, TabCtl* s, int i) {
    // Shifts the row so that the first shown tab begins at kRaise again; tabs before it get
    // coordinates further left. The index i must be that of an existing tab, because edges[i + 1]
    // is read.
    const int dx = row.overflow ? row.edges[static_cast<size_t>(s->first)] - kRaise : 0;
    return RECT{row.edges[static_cast<size_t>(i)] - dx, kRaise, row.edges[static_cast<size_t>(i) + 1] - dx, kRaise + row.height};
}

RECT tabctrlItemRect(HWND h, TabCtl* s, int i) { return tabctrlItemRect(tabctrlRow(h, s), s, i); }

// Shows or hides the arrows for the row as it now is and keeps the first tab in range.
void tabctrlLayout(HWND h, TabCtl* s) {
    TabRow row = tabctrlRow(h, s);
    if (!row.overflow) {
        s->first = 0;
        // The arrows are only hidden, so the same window serves when the row overflows again.
        if (s->arrows) ShowWindow(s->arrows, SW_HIDE);
        return;
    }
    // Deleting tabs or widening the control can lower maxFirst below the old position.
    s->first = std::clamp(s->first, 0, row.maxFirst);
    if (!s->arrows)
        s->arrows = CreateWindowExA(0, UPDOWN_CLASS, "", WS_CHILD | UDS_HORZ, 0, 0, 0, 0, h,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), nullptr, nullptr);
    // Without arrows the row still scrolls through tabctrlShowTab.
    if (!s->arrows) return;
    // The arrows' position is the index of the first tab, which is why one step moves one tab. The
    // range is set before the position because an up-down control holds its position within its
    // range.
    SendMessageA(s->arrows, UDM_SETRANGE32, 0, row.maxFirst);
    SendMessageA(s->arrows, UDM_SETPOS32, 0, s->first);
    MoveWindow(s->arrows, row.arrowsLeft, kRaise, 2 * row.side, row.side, TRUE);
    if (!IsWindowVisible(s->arrows)) ShowWindow(s->arrows, SW_SHOWNA);
}

// Does not check the range: callers pass an index already limited to 0..maxFirst. Setting the
// arrows' position too keeps their next step starting from the tab really shown.
void tabctrlScrollTo(HWND h, TabCtl* s, int first) {
    if (first == s->first) return;
    s->first = first;
    if (s->arrows) SendMessageA(s->arrows, UDM_SETPOS32, 0, first);
    InvalidateRect(h, nullptr, TRUE);
}

// Scrolls the row so that tab i is shown whole (or starts the row when it is wider than the room).
void tabctrlShowTab(HWND h, TabCtl* s, int i) {
    TabRow row = tabctrlRow(h, s);
    if (!row.overflow || i < 0 || i >= static_cast<int>(s->items.size())) return;
    // Starts from the present position, so a tab that is already whole causes no scrolling. A tab
    // to the left becomes the first one. For a tab to the right the start moves on only until its
    // right edge fits: with the edges 2, 62, 122, 182 and room up to 166, showing tab 2 from first
    // 0 needs 182, and from first 1 only 122, so the row stops at 1.
    int f = std::min(s->first, row.maxFirst);
    if (i < f) f = i;
    while (f < i && f < row.maxFirst &&
           row.edges[static_cast<size_t>(i) + 1] - row.edges[static_cast<size_t>(f)] + kRaise > row.arrowsLeft)
        ++f;
    tabctrlScrollTo(h, s, f);
}

int tabctrlHitTest(HWND h, TabCtl* s, POINT p) {
    TabRow row = tabctrlRow(h, s);
    // Tabs partly under the arrows end at arrowsLeft for the mouse as they do for painting.
    if (row.overflow && p.x >= row.arrowsLeft) return -1;
    for (int i = row.overflow ? s->first : 0; i < static_cast<int>(s->items.size()); ++i) {
        RECT r = tabctrlItemRect(row, s, i);
        // The selected tab is drawn larger than its rectangle, so it also answers in the raised
        // margin.
        if (i == s->cur) InflateRect(&r, kRaise, kRaise);
        if (PtInRect(&r, p)) return i;
    }
    return -1;
}

void tabctrlPaint(HWND h, TabCtl* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = ctlColor(h, WM_CTLCOLORSTATIC, dc);
    FillRect(dc, &rc, bg);
    TabRow row = tabctrlRow(h, s);
    int hgt = row.height;
    // The page begins at the tabs' lower edge. Its frame is drawn before the clipping below, so it
    // keeps the full width under the arrows.
    RECT page{rc.left, kRaise + hgt, rc.right, rc.bottom};
    DrawEdge(dc, &page, EDGE_RAISED, BF_RECT);
    if (row.overflow) IntersectClipRect(dc, rc.left, rc.top, row.arrowsLeft, rc.bottom);
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : guiFont());
    SetBkMode(dc, TRANSPARENT);
    auto drawTab = [&](int i) {
        RECT r = tabctrlItemRect(row, s, i);
        if (r.right <= 0 || r.left >= row.arrowsLeft) return;
        bool sel = i == s->cur;
        if (sel) {
            r.left -= kRaise;
            r.right += kRaise;
            r.top -= kRaise;
            // Hides the frame line between the selected tab and its page, so the two look joined.
            r.bottom += 1;  // over the page's top edge
        }
        fillRect(dc, r, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
        if (styleOf(h) & TCS_OWNERDRAWFIXED) {
            DRAWITEMSTRUCT d{};
            d.CtlType = ODT_TAB;
            d.CtlID = static_cast<UINT>(ctlId(h));
            d.itemID = static_cast<UINT>(i);
            d.itemAction = ODA_DRAWENTIRE;
            d.itemState = sel ? ODS_SELECTED : 0;
            d.hwndItem = h;
            d.hDC = dc;
            // The parent gets the rectangle already enlarged for a selected tab, and draws the
            // text itself; the edges and face are done by then.
            d.rcItem = r;
            d.itemData = static_cast<ULONG_PTR>(s->items[static_cast<size_t>(i)].param);
            SendMessageA(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
            return;
        }
        SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        RECT tr = r;
        const std::string& t = s->items[static_cast<size_t>(i)].text;
        DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (sel && GetFocus() == h) {
            RECT fr = r;
            InflateRect(&fr, -3, -3);
            DrawFocusRect(dc, &fr);
        }
    };
    // The selected tab comes last because it overlaps its neighbours by kRaise on each side.
    for (int i = 0; i < static_cast<int>(s->items.size()); ++i)
        if (i != s->cur) drawTab(i);
    if (s->cur >= 0 && s->cur < static_cast<int>(s->items.size())) drawTab(s->cur);
    SelectObject(dc, oldFont);
}

LRESULT notifyCode(HWND h, UINT code) {
    NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), code};
    HWND parent = GetParent(h);
    // With no parent the answer is 0, which selectByUser takes as consent.
    return parent ? SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm)) : 0;
}

void selectByUser(HWND h, TabCtl* s, int i) {
    if (i < 0 || i == s->cur) return;
    if (notifyCode(h, TCN_SELCHANGING) != 0) return;
    // The parent's handler may have destroyed the control, and the state s with it, so nothing of
    // s may be touched before this test.
    if (!IsWindow(h)) return;
    s->cur = s->focus = i;
    InvalidateRect(h, nullptr, TRUE);
    tabctrlShowTab(h, s, i);
    // Sent last: the parent can already read the new selection by TCM_GETCURSEL, and s is not used
    // after a handler that might destroy the window.
    notifyCode(h, TCN_SELCHANGE);
}

void tabctrlFillItem(const TabctrlItem& it, TCITEMA* out) {
    if (out->mask & TCIF_TEXT) {
        if (out->pszText && out->cchTextMax > 0) copyOut(it.text, out->pszText, static_cast<size_t>(out->cchTextMax));
    }
    if (out->mask & TCIF_IMAGE) out->iImage = it.image;
    if (out->mask & TCIF_PARAM) out->lParam = it.param;
    // Only the state bits the caller named in dwStateMask are reported.
    if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
}

// Changes only the fields named in the mask, so an inserted tab keeps the defaults for the others.
// TCIF_TEXT with a null pointer leaves the old text.
void tabctrlApplyItem(TabctrlItem& it, const TCITEMA* in) {
    if ((in->mask & TCIF_TEXT) && in->pszText) it.text = in->pszText;
    if (in->mask & TCIF_IMAGE) it.image = in->iImage;
    if (in->mask & TCIF_PARAM) it.param = in->lParam;
    // Bits outside dwStateMask survive: state 5 with mask 3 and new bits 2 becomes 4 | 2 = 6.
    if (in->mask & TCIF_STATE) it.state = (it.state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
}

LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, hence the test
    // when counting the tabs.
    TabCtl* s = stateOf<TabCtl>(h);
    const int n = s ? static_cast<int>(s->items.size()) : 0;
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new TabCtl);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            delete s;
            setState<TabCtl>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT: {
            LRESULT r = setFontMessage(h, &s->font, wp, lp);
            tabctrlLayout(h, s);
            return r;
        }
        case WM_SIZE:
        case WM_STYLECHANGED:
            tabctrlLayout(h, s);
            break;
        case WM_HSCROLL:
            if (s->arrows && reinterpret_cast<HWND>(lp) == s->arrows && LOWORD(wp) == SB_THUMBPOSITION) {
                // The row is measured again and the position limited to it, since the arrows'
                // value travels as a signed 16-bit number and is used as an index.
                TabRow row = tabctrlRow(h, s);
                if (row.overflow) tabctrlScrollTo(h, s, std::clamp(static_cast<int>(static_cast<int16_t>(HIWORD(wp))), 0, row.maxFirst));
            }
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        // tabctrlPaint fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { tabctrlPaint(h, s, dc); });
        case WM_LBUTTONDOWN: {
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            int i = tabctrlHitTest(h, s, p);
            if (i >= 0 && !(styleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
            selectByUser(h, s, i);
            return 0;
        }
        case WM_SETFOCUS:
        // The focus rectangle on the selected tab appears or goes with the focus.
        case WM_KILLFOCUS: InvalidateRect(h, nullptr, FALSE); return 0;
        // Inside a dialog the arrow keys would otherwise move the focus between controls and not
        // reach WM_KEYDOWN here.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            // With nothing selected, cur is -1: the left key does nothing and the right key
            // selects tab 0.
            if (wp == VK_LEFT && s->cur > 0) selectByUser(h, s, s->cur - 1);
            else if (wp == VK_RIGHT && s->cur + 1 < n) selectByUser(h, s, s->cur + 1);
            else break;
            return 0;
        case TCM_GETITEMCOUNT: return n;
        case TCM_INSERTITEMA: {
            auto* in = reinterpret_cast<const TCITEMA*>(lp);
            if (!in) return -1;
            // A negative index inserts at the front and one past the end appends; n is still the
            // count before the insertion.
            int i = std::clamp(static_cast<int>(wp), 0, n);
            TabctrlItem it;
            tabctrlApplyItem(it, in);
            s->items.insert(s->items.begin() + i, it);
            // With no selection, tab 0 becomes selected without a notification, wherever the new
            // tab went. Otherwise a tab inserted at or before the selected one moves it along:
            // with cur 1, inserting at 1 makes cur 2.
            if (s->cur < 0) s->cur = 0;
            else if (i <= s->cur && n > 0) ++s->cur;
            InvalidateRect(h, nullptr, TRUE);
            tabctrlLayout(h, s);
            return i;
        }
        case TCM_SETITEMA: {
            auto* in = reinterpret_cast<const TCITEMA*>(lp);
            if (!in || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return FALSE;
            tabctrlApplyItem(s->items[wp], in);
            InvalidateRect(h, nullptr, TRUE);
            tabctrlLayout(h, s);
            return TRUE;
        }
        case TCM_GETITEMA: {
            auto* out = reinterpret_cast<TCITEMA*>(lp);
            if (!out || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return FALSE;
            tabctrlFillItem(s->items[wp], out);
            return TRUE;
        }
        case TCM_DELETEITEM: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            s->items.erase(s->items.begin() + i);
            // Deleting the selected tab leaves none selected, and the parent is not notified; no
            // neighbour takes its place.
            if (s->cur == i) s->cur = -1;
            else if (s->cur > i) --s->cur;
            InvalidateRect(h, nullptr, TRUE);
            tabctrlLayout(h, s);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            s->items.clear();
            s->cur = s->focus = -1;
            s->first = 0;
            InvalidateRect(h, nullptr, TRUE);
            tabctrlLayout(h, s);
            return TRUE;
        case TCM_GETITEMRECT: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n || !lp) return FALSE;
            *reinterpret_cast<RECT*>(lp) = tabctrlItemRect(h, s, i);
            return TRUE;
        }
        case TCM_GETCURSEL: return s->cur;
        case TCM_SETCURSEL: {
            int old = s->cur;
            int i = static_cast<int>(wp);
            // -1 is accepted and clears the selection. Any other index out of range changes
            // nothing.
            if (i < -1 || i >= n) return -1;
            s->cur = s->focus = i;
            InvalidateRect(h, nullptr, TRUE);
            tabctrlShowTab(h, s, i);
            return old;
        }
        case TCM_GETCURFOCUS: return s->focus;
        case TCM_SETCURFOCUS:
            if (static_cast<int>(wp) >= 0 && static_cast<int>(wp) < n) selectByUser(h, s, static_cast<int>(wp));
            return 0;
        case TCM_HITTEST: {
            auto* ht = reinterpret_cast<TCHITTESTINFO*>(lp);
            if (!ht) return -1;
            int i = tabctrlHitTest(h, s, ht->pt);
            ht->flags = i >= 0 ? TCHT_ONITEMLABEL : TCHT_NOWHERE;
            return i;
        }
        case TCM_SETITEMSIZE: {
            // The former size is returned packed as it came in: width in the low word, height in
            // the high one.
            LRESULT old = MAKELONG(static_cast<WORD>(s->fixedW), static_cast<WORD>(s->fixedH));
            s->fixedW = static_cast<int16_t>(LOWORD(lp));
            s->fixedH = static_cast<int16_t>(HIWORD(lp));
            InvalidateRect(h, nullptr, TRUE);
            tabctrlLayout(h, s);
            return old;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            if (!r) return 0;
            // Depends on the row's height alone, not on the number of tabs. A height of 19 gives 2
            // + 19 + 2 = 23, so the window rectangle 0, 0, 200, 100 becomes the display rectangle
            // 2, 23, 198, 98, and the other direction undoes this exactly.
            int top = kRaise + tabctrlRowHeight(h, s) + kTabctrlFrame;
            if (wp) {  // display rectangle -> window rectangle
                r->left -= kTabctrlFrame;
                r->right += kTabctrlFrame;
                r->bottom += kTabctrlFrame;
                r->top -= top;
            } else {
                r->left += kTabctrlFrame;
                r->right -= kTabctrlFrame;
                r->bottom -= kTabctrlFrame;
                r->top += top;
            }
            return 0;
        }
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

// Must run before the first tab control is created, because CreateWindowExA finds the class by its
// name.
void registerTabControl() { registerControlClass(WC_TABCONTROLA, TabProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
