// Pop-up menus on screen: the "#32768" window class (3-pixel frame, items painted through
// WM_PRINTCLIENT, MN_SELECTITEM, MN_SIZEWINDOW), the menu loop of TrackPopupMenu and of the
// menu bar on plat::RunModalLoop, and the menu bar's painting and default handling.
#include <algorithm>
#include <map>

#include "controls/controls_internal.h"
#include "controls/menu_internal.h"
#include "user/wm_internal.h"
#include "win/mmsystem.h"

using namespace win;

namespace plat::ctl {

namespace {

// Draws pop-up menus and the menu bar, and runs the modal loop that drives both. Each pop-up
// window owns a Popup with its layout and selection, while a Loop on the stack of the running call
// holds the open levels, the bar selection and the result. runLoop notifies the owner, lets a
// start callback open the first level or bar item, then passes messages through filter to mouse,
// key and character. These act through select, openSub, openBarItem and choose. closeFrom takes
// levels down from the deepest. Commands are posted after the loop has ended, and g_loop admits
// one loop at a time.
constexpr int kFrame = 3;
constexpr int kItemHeight = 19;
constexpr int kSeparatorHeight = 9;
constexpr int kCheckColumn = 16;
constexpr int kArrowColumn = 16;
constexpr UINT_PTR kHoverTimer = 0xFE01;
// Milliseconds between selecting an item with the mouse and its sub-menu opening by itself; a
// press opens it at once.
constexpr UINT kHoverMs = 400;

HFONT menuFont() { return guiFont(); }

bool isSeparator(const MenuItem& it) { return (it.type & MFT_SEPARATOR) != 0; }
// Either of the two bits is enough, so an item that is disabled but not gray is also drawn gray
// and can't be chosen.
bool isGrayed(const MenuItem& it) { return (it.state & MFS_GRAYED) != 0; }

// A tab separates the label from the shortcut text: "Open\tCtrl+O" splits into "Open" and
// "Ctrl+O". Without a tab, find gives npos and the whole text is the label.
std::string labelOf(const std::string& t) { return t.substr(0, t.find('\t')); }
std::string accelOf(const std::string& t) {
    size_t tab = t.find('\t');
    return tab == std::string::npos ? std::string() : t.substr(tab + 1);
}

// State of one pop-up window, allocated in WM_NCCREATE and freed in WM_NCDESTROY. rects runs
// parallel to the menu's items, and paintItems lays out again when the two counts differ.
struct Popup {
    HMENU menu = nullptr;
    HWND owner = nullptr;  // gets WM_MEASUREITEM and WM_DRAWITEM of owner-drawn items
    int sel = -1;
    std::vector<RECT> rects;  // client coordinates
    SIZE size{0, 0};
    std::vector<int> selChanged;  // items repainted for a selection change (ODA_SELECT)
};

// A separator with the owner-draw flag is still painted here as a separator, and the owner is not
// asked about it.
bool isOwnerDrawn(const MenuItem& it) { return (it.type & MFT_OWNERDRAW) != 0 && !isSeparator(it); }

// The size an owner-drawn item asks for by WM_MEASUREITEM (0 x 0 when nobody answers).
SIZE measureOwnerDrawn(HWND owner, const MenuItem& it) {
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_MENU;
    mis.itemID = it.id;
    mis.itemData = it.data;
    if (IsWindow(owner)) SendMessageA(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    return SIZE{static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
}

UINT ownerDrawState(const MenuItem& it, bool selected) {
    UINT st = 0;
    if (selected) st |= ODS_SELECTED;
    // Both bits give gray and disabled together; the two tests below handle an item where
    // EnableMenuItem has set one bit alone.
    if ((it.state & MFS_GRAYED) == MFS_GRAYED) st |= ODS_GRAYED | ODS_DISABLED;
    else if (it.state & MF_GRAYED) st |= ODS_GRAYED;
    else if (it.state & MF_DISABLED) st |= ODS_DISABLED;
    if (it.state & MFS_CHECKED) st |= ODS_CHECKED;
    if (it.state & MFS_DEFAULT) st |= ODS_DEFAULT;
    return st;
}

void drawOwnerDrawn(HWND owner, HMENU menu, const MenuItem& it, HDC dc, const RECT& r, UINT action, UINT state) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_MENU;
    dis.itemID = it.id;
    dis.itemAction = action;
    dis.itemState = state;
    // For menus this field carries the HMENU in place of a window handle, which is the Win32
    // convention for WM_DRAWITEM.
    dis.hwndItem = reinterpret_cast<HWND>(menu);
    dis.hDC = dc;
    dis.rcItem = r;
    dis.itemData = it.data;
    if (IsWindow(owner)) SendMessageA(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
}

// Pop-up windows alive now (GUI thread), for GetMenuItemRect.
std::vector<HWND>& livePopups() {
    static auto* v = new std::vector<HWND>;
    return *v;
}

int menuWindowTextWidth(HDC dc, const std::string& s, bool prefix) {
    if (s.empty()) return 0;
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_CALCRECT | (prefix ? 0 : DT_NOPREFIX));
    return r.right - r.left;
}

// Works on a copy of the items, so the owner may change the menu while it answers WM_MEASUREITEM.
// The first pass groups items into columns and finds the widest item of each; the second places
// the rectangles, since a column's x depends on the final widths of those to its left.
void menuWindowLayout(Popup* p) {
    p->rects.clear();
    const std::vector<MenuItem> items = menuItems(p->menu);
    std::vector<int> heights(items.size(), 0);  // measured heights of owner-drawn items
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, menuFont());
    struct Col {
        size_t first, last;
        int width;
    };
    std::vector<Col> cols;
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        if (cols.empty() || (i > 0 && (it.type & (MFT_MENUBREAK | MFT_MENUBARBREAK)))) cols.push_back({i, i, 0});
        cols.back().last = i;
        if (isOwnerDrawn(it)) {
            // The measured width, with room for a check mark, as Windows adds it.
            const SIZE m = measureOwnerDrawn(p->owner, it);
            // At least 1, because a height of 0 tells the second pass that the item is not
            // owner-drawn.
            heights[i] = std::max(static_cast<int>(m.cy), 1);
            cols.back().width = std::max(cols.back().width, static_cast<int>(m.cx) + kCheckColumn);
            continue;
        }
        // Check column, arrow column and 4 pixels of padding come to 36. A label 50 pixels wide
        // with a shortcut of 40 then needs 36 + 50 + 20 + 40 = 146, where 20 is the gap between
        // the two texts.
        int w = kCheckColumn + kArrowColumn + 4;
        if (!isSeparator(it)) {
            w += menuWindowTextWidth(dc, labelOf(it.text), true);
            const std::string acc = accelOf(it.text);
            if (!acc.empty()) w += 20 + menuWindowTextWidth(dc, acc, false);
        }
        cols.back().width = std::max(cols.back().width, w);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    p->rects.resize(items.size());
    int x = 0, height = 0;
    for (const Col& c : cols) {
        int y = 0;
        for (size_t i = c.first; i <= c.last; ++i) {
            const int h = heights[i] > 0 ? heights[i] : isSeparator(items[i]) ? kSeparatorHeight : kItemHeight;
            p->rects[i] = RECT{x, y, x + c.width, y + h};
            y += h;
        }
        height = std::max(height, y);
        x += c.width;
    }
    // Every column reaches the bottom edge only in its items; the size covers them all.
    p->size = SIZE{std::max(x, 1), std::max(height, 1)};
}

void menuWindowDrawCheck(HDC dc, const RECT& r, bool radio, COLORREF c) {
    // Centres the mark in the check column, one pixel to the right of the middle.
    const int cx = r.left + kCheckColumn / 2 + 1, cy = (r.top + r.bottom) / 2;
    if (radio) {
        HBRUSH b = CreateSolidBrush(c);
        HPEN pen = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, pen);
        Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
        SelectObject(dc, ob);
        // Both old objects are selected back before the deletes, as GDI must not delete an object
        // that is still selected into a DC.
        SelectObject(dc, op);
        DeleteObject(b);
        DeleteObject(pen);
        return;
    }
    // The check mark is seven one-pixel columns, each 3 pixels high: three step down to the right,
    // then four step up again from the same lowest point.
    for (int k = 0; k < 3; ++k) {
        fillRect(dc, RECT{cx - 3 + k, cy - 1 + k, cx - 2 + k, cy + 2 + k}, c);
    }
    for (int k = 0; k < 4; ++k) {
        fillRect(dc, RECT{cx + k, cy + 1 - k, cx + 1 + k, cy + 4 - k}, c);
    }
}

void drawArrow(HDC dc, const RECT& r, COLORREF c) {
    const int x = r.right - kArrowColumn / 2 - 2, cy = (r.top + r.bottom) / 2;
    // Four columns of 7, 5, 3 and 1 pixels form a triangle that points right.
    for (int k = 0; k < 4; ++k) fillRect(dc, RECT{x + k, cy - 3 + k, x + k + 1, cy + 4 - k}, c);
}

void paintItems(HWND h, Popup* p, HDC dc) {
    const std::vector<MenuItem> items = menuItems(p->menu);
    // Catches items added or removed since the window was sized, so that the rectangles match the
    // items again before they are used.
    if (p->rects.size() != items.size()) menuWindowLayout(p);
    RECT rc;
    GetClientRect(h, &rc);
    HGDIOBJ old = SelectObject(dc, menuFont());
    SetBkMode(dc, TRANSPARENT);
    std::vector<int> changed;
    // Taken and emptied in one step, so the marks serve a single paint and a later repaint asks
    // the owner for ODA_DRAWENTIRE.
    changed.swap(p->selChanged);
    for (size_t i = 0; i < items.size() && i < p->rects.size(); ++i) {
        const MenuItem& it = items[i];
        RECT r = p->rects[i];
        if (isOwnerDrawn(it)) {
            // Drawn by the owner, in item order; an item repainted because the selection
            // moved gets ODA_SELECT. Items outside the repainted area are not asked.
            if (!RectVisible(dc, &r)) continue;
            const bool sel = std::find(changed.begin(), changed.end(), static_cast<int>(i)) != changed.end();
            // The owner's handler may select its own fonts, colours or clipping; restoring the DC
            // keeps them from leaking into the items after it.
            const int saved = SaveDC(dc);
            drawOwnerDrawn(p->owner, p->menu, it, dc, r, sel ? ODA_SELECT : ODA_DRAWENTIRE,
                           ownerDrawState(it, static_cast<int>(i) == p->sel));
            RestoreDC(dc, saved);
            continue;
        }
        // A different left edge on the next item means that a new column starts there. With
        // columns of 5 and 3 plain items, the second ends at 3 * 19 = 57 and its last item is
        // filled down to 95.
        if (i + 1 == items.size() || (i + 1 < items.size() && p->rects[i + 1].left != r.left))
            r.bottom = std::max(r.bottom, rc.bottom);  // the column's last item fills it down
        const bool hi = static_cast<int>(i) == p->sel && !isSeparator(it);
        fillRect(dc, r, GetSysColor(hi ? COLOR_HIGHLIGHT : COLOR_MENU));
        // MFT_MENUBARBREAK differs from MFT_MENUBREAK by this etched line, drawn over the full
        // height at the column's left edge.
        if ((it.type & MFT_MENUBARBREAK) && i > 0) {
            fillRect(dc, RECT{r.left, rc.top, r.left + 1, rc.bottom}, GetSysColor(COLOR_BTNSHADOW));
            fillRect(dc, RECT{r.left + 1, rc.top, r.left + 2, rc.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        // Back to the item's own height, so that text, check mark and arrow are centred on the row
        // and not on the stretched fill.
        r.bottom = p->rects[i].bottom;
        if (isSeparator(it)) {
            const int y = (r.top + r.bottom) / 2;
            fillRect(dc, RECT{r.left + 1, y - 1, r.right - 1, y}, GetSysColor(COLOR_BTNSHADOW));
            fillRect(dc, RECT{r.left + 1, y, r.right - 1, y + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
            continue;
        }
        const COLORREF fg = GetSysColor(isGrayed(it) ? COLOR_GRAYTEXT : hi ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        SetTextColor(dc, fg);
        if (it.state & MFS_CHECKED) menuWindowDrawCheck(dc, r, (it.type & MFT_RADIOCHECK) != 0, fg);
        RECT tr{r.left + kCheckColumn + 2, r.top, r.right - kArrowColumn, r.bottom};
        const std::string label = labelOf(it.text), acc = accelOf(it.text);
        DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (!acc.empty())
            DrawTextA(dc, acc.c_str(), static_cast<int>(acc.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        if (it.sub) drawArrow(dc, r, fg);
    }
    SelectObject(dc, old);
}

void paintFrame(HWND h, HDC dc) {
    RECT wr;
    GetWindowRect(h, &wr);
    RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    RECT e = r;
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
    // The raised edge takes 2 pixels and this inner line the third, which together make up kFrame.
    InflateRect(&r, -2, -2);
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_MENU));
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

LRESULT CALLBACK MenuWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Popup* p = stateOf<Popup>(h);
    // Messages can arrive before WM_NCCREATE has stored the Popup and after WM_NCDESTROY has
    // cleared it; the cases below may therefore rely on p, apart from WM_NCCREATE, which creates
    // it.
    if (!p && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case WM_NCCREATE: {
            p = new Popup;
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            // The menu handle travels as the creation parameter of CreateWindowExA in openLevel.
            if (cs) p->menu = reinterpret_cast<HMENU>(cs->lpCreateParams);
            setState(h, p);
            livePopups().push_back(h);
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_NCDESTROY: {
            auto& v = livePopups();
            // Leaves the live list before the Popup is freed, so popupItemRect does not come
            // across a window whose state is gone.
            v.erase(std::remove(v.begin(), v.end(), h), v.end());
            setState<Popup>(h, nullptr);
            delete p;
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_CREATE: return 0;
        case WM_NCCALCSIZE: {
            RECT* r = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            if (r) {
                r->left += kFrame;
                r->top += kFrame;
                // Limited so that the client area doesn't turn inside out while the window is
                // still 0 x 0, as openLevel creates it.
                r->right = std::max(r->left, r->right - kFrame);
                r->bottom = std::max(r->top, r->bottom - kFrame);
            }
            return 0;
        }
        case WM_NCHITTEST: {
            RECT wr;
            GetWindowRect(h, &wr);
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // The frame counts as client area too, so a mouse message over it arrives with client
            // coordinates like one over the items.
            return PtInRect(&wr, pt) ? HTCLIENT : HTNOWHERE;
        }
        case WM_NCPAINT: {
            HDC dc = GetWindowDC(h);
            RECT wr, cr;
            GetWindowRect(h, &wr);
            GetClientRect(h, &cr);
            // The client area is clipped out, so that drawing the frame can't touch the items.
            ExcludeClipRect(dc, kFrame, kFrame, kFrame + cr.right, kFrame + cr.bottom);
            paintFrame(h, dc);
            ReleaseDC(h, dc);
            return 0;
        }
        case WM_NCACTIVATE: return TRUE;
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(h, &rc);
            fillRect(reinterpret_cast<HDC>(wp), rc, GetSysColor(COLOR_MENU));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            // Painting goes through WM_PRINTCLIENT, so the screen and WM_PRINT share one drawing
            // path.
            SendMessageA(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: paintItems(h, p, reinterpret_cast<HDC>(wp)); return 0;
        case WM_PRINT: {
            HDC dc = reinterpret_cast<HDC>(wp);
            if (lp & PRF_NONCLIENT) paintFrame(h, dc);
            if (lp & PRF_CLIENT) {
                POINT old{};
                // A printed window starts at its outer corner, while the items are laid out from
                // the client corner, 3 pixels further in. The old origin is put back afterwards.
                OffsetViewportOrgEx(dc, kFrame, kFrame, &old);
                if (lp & PRF_ERASEBKGND) SendMessageA(h, WM_ERASEBKGND, wp, 0);
                SendMessageA(h, WM_PRINTCLIENT, wp, lp);
                SetViewportOrgEx(dc, old.x, old.y, nullptr);
            }
            return 0;
        }
        case MN_GETHMENU: return reinterpret_cast<LRESULT>(p->menu);
        case MN_SIZEWINDOW: {
            menuWindowLayout(p);
            SetWindowPos(h, nullptr, 0, 0, p->size.cx + 2 * kFrame, p->size.cy + 2 * kFrame,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // The outer size goes back packed in two words. A layout of 146 x 95 gives 152 x 101
            // with the frame on both sides.
            return MAKELONG(static_cast<unsigned>(p->size.cx + 2 * kFrame), static_cast<unsigned>(p->size.cy + 2 * kFrame));
        }
        case MN_SELECTITEM: {
            // Narrowed to 32 bits with its sign, so that the -1 sent for "no item" comes back as
            // -1.
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            if (i == p->sel) return 0;
            auto inval = [&](int k) {
                // No erase is asked for, since ordinary items fill their own background. The range
                // check covers -1 and indexes past the layout.
                if (k >= 0 && static_cast<size_t>(k) < p->rects.size()) InvalidateRect(h, &p->rects[static_cast<size_t>(k)], FALSE);
            };
            inval(p->sel);
            inval(i);
            // Both the item that loses the selection and the one that gains it are noted, so that
            // paintItems sends ODA_SELECT for each if it is owner-drawn.
            if (p->sel >= 0) p->selChanged.push_back(p->sel);
            if (i >= 0) p->selChanged.push_back(i);
            p->sel = i < 0 ? -1 : i;
            return 0;
        }
        // A click on the menu must not take activation away from the window that opened it.
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_SETCURSOR: SetCursor(LoadCursorA(nullptr, IDC_ARROW)); return TRUE;
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- the menu bar ------------------------------------------------------------------------------

struct BarState {
    // The item under the pointer while no menu loop runs; it is drawn raised, while the open one
    // is drawn sunken.
    int hot = -1;
    int open = -1;  // the item the menu loop has selected
};

std::map<HWND, BarState>& bars() {
    static auto* m = new std::map<HWND, BarState>;
    return *m;
}

// Item rectangles of the bar in window coordinates.
std::vector<RECT> barLayout(HWND h) {
    std::vector<RECT> out;
    const RECT bar = plat::wm::menuBarRect(h);
    // A window without a visible bar yields no rectangles, so hit tests and painting simply find
    // no items.
    if (bar.right <= bar.left) return out;
    const std::vector<MenuItem> items = menuItems(GetMenu(h));
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, menuFont());
    std::vector<int> widths;
    size_t right = items.size();  // the first right-justified item: it and the rest sit at the right end
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        // The text is drawn centred, so the extra 16 pixels leave 8 on either side.
        widths.push_back(isOwnerDrawn(it) ? static_cast<int>(measureOwnerDrawn(h, it).cx) : menuWindowTextWidth(dc, it.text, true) + 16);
        if ((it.type & MFT_RIGHTJUSTIFY) && right == items.size()) right = i;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int x = bar.left;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == right) {
            int rest = 0;
            for (size_t k = i; k < items.size(); ++k) rest += widths[k];
            // The right-hand group starts where its total width just fits, but not before the
            // items to its left. With a bar from 0 to 400 and widths 50, 60 and 40, a
            // right-justified third item moves from 110 to 360. In a bar 120 wide it stays at 110.
            x = std::max(x, static_cast<int>(bar.right) - rest);
        }
        out.push_back(RECT{x, bar.top, x + widths[i], bar.bottom});
        x += widths[i];
    }
    return out;
}

int barItemAtScreen(HWND h, POINT pt) {
    RECT wr;
    GetWindowRect(h, &wr);
    // barLayout works in window coordinates, so the window's corner is subtracted, not the client
    // origin.
    POINT p{pt.x - wr.left, pt.y - wr.top};
    const auto rects = barLayout(h);
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) return static_cast<int>(i);
    return -1;
}

void redrawBar(HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN); }

void setBar(HWND h, int hot, int open) {
    BarState& b = bars()[h];
    // Mouse moves call this constantly; leaving when nothing changed avoids redrawing the frame
    // each time. The new state is stored before the redraw because paintMenuBar reads it from
    // bars().
    if (b.hot == hot && b.open == open) return;
    b.hot = hot;
    b.open = open;
    redrawBar(h);
}

// ---- the menu loop -----------------------------------------------------------------------------

struct Level {
    HWND wnd = nullptr;
    HMENU menu = nullptr;
    int sel = -1;
};

// State of one run of the menu loop, living on the stack of the function that starts it. levels[0]
// is the outermost pop-up and the last entry the deepest, which takes the keyboard. With bar set,
// levels may be empty while the loop goes on; without it, an empty list ends the loop.
struct Loop {
    HWND owner = nullptr;
    UINT flags = 0;
    bool bar = false;
    HWND barWnd = nullptr;
    HMENU barMenu = nullptr;
    HMENU initMenu = nullptr;  // the menu of TrackPopupMenu
    int barSel = -1;
    std::vector<Level> levels;
    bool done = false;
    UINT chosen = 0;
    UINT waitUp = 0;  // the button-up message still to eat after a click outside
    // The window that the loop gave the mouse capture. If another window takes the capture, the
    // test in runLoop ends the menu.
    HWND captureWnd = nullptr;
    bool sys = false;  // the window menu (Alt+Space): its commands are WM_SYSCOMMANDs
};

Loop* g_loop = nullptr;

void notifyOwner(Loop& L, UINT msg, WPARAM wp, LPARAM lp) {
    // TPM_NONOTIFY silences the menu messages sent through here; WM_MEASUREITEM and WM_DRAWITEM go
    // out on their own path.
    if (L.flags & TPM_NONOTIFY) return;
    if (IsWindow(L.owner)) SendMessageA(L.owner, msg, wp, lp);
}

Popup* popupOf(HWND w) { return IsWindow(w) ? stateOf<Popup>(w) : nullptr; }

int menuWindowItemAt(const Level& lv, POINT screen) {
    Popup* p = popupOf(lv.wnd);
    if (!p) return -1;
    POINT c = screen;
    ScreenToClient(lv.wnd, &c);
    for (size_t i = 0; i < p->rects.size(); ++i)
        if (PtInRect(&p->rects[i], c)) return static_cast<int>(i);
    return -1;
}

// Moves the selection of level k to item i, or to none with -1. The pop-up is told first so that
// it repaints, then the owner gets WM_MENUSELECT. Clearing the selection sends the owner nothing.
void select(Loop& L, size_t k, int i) {
    Level& lv = L.levels[k];
    if (lv.sel == i) return;
    lv.sel = i;
    SendMessageA(lv.wnd, MN_SELECTITEM, static_cast<WPARAM>(static_cast<intptr_t>(i)), 0);
    if (i < 0) return;
    const std::vector<MenuItem> items = menuItems(lv.menu);
    if (static_cast<size_t>(i) >= items.size()) return;
    const MenuItem& it = items[static_cast<size_t>(i)];
    UINT f = MF_HILITE | (it.sub ? MF_POPUP : 0) | (it.state & (MFS_GRAYED | MFS_CHECKED)) | (isSeparator(it) ? MF_SEPARATOR : 0);
    if (L.sys) f |= MF_SYSMENU;
    // The low word is the position for an item with a sub-menu and the command id for the others,
    // as WM_MENUSELECT defines it.
    notifyOwner(L, WM_MENUSELECT, MAKEWPARAM(it.sub ? static_cast<unsigned>(i) : it.id, f), reinterpret_cast<LPARAM>(lv.menu));
}

void closeFrom(Loop& L, size_t k) {
    while (L.levels.size() > k) {
        Level lv = L.levels.back();
        // Popped before the owner is notified, so code that runs during the message no longer sees
        // the closing level.
        L.levels.pop_back();
        notifyOwner(L, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(lv.menu), 0);
        if (IsWindow(lv.wnd)) {
            KillTimer(lv.wnd, kHoverTimer);
            DestroyWindow(lv.wnd);
        }
    }
    // When the window that held the capture has been destroyed, it is forgotten here. Otherwise
    // runLoop would see a lost capture and end the menu, and openLevel would not capture for the
    // next pop-up.
    if (L.captureWnd && !IsWindow(L.captureWnd)) L.captureWnd = nullptr;
}

// Opens a pop-up for menu. anchor: the point (TrackPopupMenu), the parent item (a sub-menu)
// or the bar item (a menu-bar pop-up), in screen coordinates.
enum class Place { Point, Cascade, Below };

bool openLevel(Loop& L, HMENU menu, int parentIndex, Place place, RECT anchor) {
    const BOOL sysLevel = L.sys && L.levels.empty();
    // Sent before the window exists, so that the owner can fill or change the menu and the layout
    // below measures the final items.
    notifyOwner(L, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                MAKELPARAM(static_cast<unsigned>(std::max(parentIndex, 0)), sysLevel));
    // The owner's handler may have ended the loop or destroyed the menu in the meantime.
    if (L.done || !IsMenu(menu)) return false;
    HWND w = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "#32768", nullptr, WS_POPUP | WS_CLIPSIBLINGS, anchor.left,
                             anchor.top, 0, 0, nullptr, nullptr, nullptr, menu);
    if (!w) return false;
    // Must come before MN_SIZEWINDOW, since the layout sends WM_MEASUREITEM to this owner.
    if (Popup* p = stateOf<Popup>(w)) p->owner = L.owner;
    SendMessageA(w, MN_SIZEWINDOW, 1, 0);
    RECT wr;
    GetWindowRect(w, &wr);
    const int W = wr.right - wr.left, H = wr.bottom - wr.top;
    RECT screen{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &screen, 0);
    int x = anchor.left, y = anchor.top;
    if (place == Place::Point) {
        if (L.flags & TPM_CENTERALIGN) x -= W / 2;
        else if (L.flags & TPM_RIGHTALIGN) x -= W;
        if (L.flags & TPM_VCENTERALIGN) y -= H / 2;
        else if (L.flags & TPM_BOTTOMALIGN) y -= H;
        if (x + W > screen.right) x = screen.right - W;
        // No room below puts the menu above the point. With y 900, height 200 and a work area
        // ending at 1040, the bottom would be 1100, so the menu moves to 700.
        if (y + H > screen.bottom) y = std::max(static_cast<int>(screen.top), static_cast<int>(anchor.top) - H);
    } else if (place == Place::Cascade) {
        // anchor: the parent item; the parent window's frame overlaps by its width.
        const RECT parent = L.levels.empty() ? anchor : [&] {
            RECT pr;
            GetWindowRect(L.levels.back().wnd, &pr);
            return pr;
        }();
        // The sub-menu overlaps the parent's right frame. Starting kFrame above the parent item
        // puts its first item level with that item.
        x = parent.right - kFrame;
        y = anchor.top - kFrame;
        // No room on the right: the sub-menu opens to the left of the parent, again overlapping by
        // the frame.
        if (x + W > screen.right) x = parent.left - W + kFrame;
        if (y + H > screen.bottom) y = screen.bottom - H;
    } else {
        x = anchor.left;
        y = anchor.bottom;
        // A bar menu that doesn't fit below its item opens above it, so the item itself stays
        // uncovered.
        if (y + H > screen.bottom) y = anchor.top - H;
        if (x + W > screen.right) x = screen.right - W;
    }
    // Applied last, so a menu larger than the work area still shows its top-left corner.
    x = std::max(x, static_cast<int>(screen.left));
    y = std::max(y, static_cast<int>(screen.top));
    // Shown in place (WM_WINDOWPOSCHANGING, WM_SHOWWINDOW), then painted at once: frame,
    // background and the items.
    SetWindowPos(w, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOREDRAW);
    SendMessageA(w, WM_SHOWWINDOW, TRUE, 0);
    if (!IsWindow(w)) return false;
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_UPDATENOW);
    L.levels.push_back(Level{w, menu, -1});
    // The first pop-up takes the capture and deeper ones leave it there. A menu bar loop has
    // already set captureWnd to the bar's window, so its pop-ups don't take it.
    if (!L.captureWnd) {
        L.captureWnd = w;
        SetCapture(w);
    }
    return true;
}

int firstSelectable(HMENU menu, int from, int step) {
    const std::vector<MenuItem> items = menuItems(menu);
    const int n = static_cast<int>(items.size());
    if (n == 0) return -1;
    int i = from;
    for (int k = 0; k < n; ++k) {
        // The double modulo wraps in both directions. With 5 items, from -1 with step 1 gives 0,
        // and from 0 with step -1 gives 4. Gray items can be selected; separators alone are
        // skipped, and a menu of nothing else gives -1.
        i = ((i + step) % n + n) % n;
        if (!isSeparator(items[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

void openSub(Loop& L, size_t k, int i, bool selectFirst) {
    const std::vector<MenuItem> items = menuItems(L.levels[k].menu);
    if (i < 0 || static_cast<size_t>(i) >= items.size() || !items[static_cast<size_t>(i)].sub) return;
    HMENU sub = items[static_cast<size_t>(i)].sub;
    // Already open: a press after the hover timer, or the timer after a press, must not close and
    // reopen it.
    if (L.levels.size() > k + 1 && L.levels[k + 1].menu == sub) return;
    closeFrom(L, k + 1);
    // Tested after closeFrom, so a gray item still closes the sub-menu of its neighbour but opens
    // none of its own.
    if (isGrayed(items[static_cast<size_t>(i)])) return;
    RECT r{};
    popupItemRect(L.levels[k].menu, i, &r);
    if (openLevel(L, sub, i, Place::Cascade, r) && selectFirst)
        select(L, L.levels.size() - 1, firstSelectable(sub, -1, 1));
}

void openBarItem(Loop& L, int j, bool selectFirst) {
    // Switching bar items closes all the old pop-ups first, so a new one becomes level 0, which
    // the select below counts on.
    closeFrom(L, 0);
    const std::vector<MenuItem> items = menuItems(L.barMenu);
    if (j < 0 || static_cast<size_t>(j) >= items.size()) return;
    L.barSel = j;
    setBar(L.barWnd, -1, j);
    const MenuItem& it = items[static_cast<size_t>(j)];
    notifyOwner(L, WM_MENUSELECT, MAKEWPARAM(it.sub ? static_cast<unsigned>(j) : it.id, MF_HILITE | (it.sub ? MF_POPUP : 0)),
                reinterpret_cast<LPARAM>(L.barMenu));
    // A command or a gray item on the bar is marked as selected but has no pop-up to open.
    if (!it.sub || isGrayed(it)) return;
    RECT r{};
    barItemRect(L.barWnd, j, &r);
    if (openLevel(L, it.sub, j, Place::Below, r) && selectFirst) select(L, 0, firstSelectable(it.sub, -1, 1));
}

// The item i of level k was chosen: a sub-menu opens, a command ends the loop.
void choose(Loop& L, size_t k, int i, bool byKey) {
    const std::vector<MenuItem> items = menuItems(L.levels[k].menu);
    if (i < 0 || static_cast<size_t>(i) >= items.size()) return;
    const MenuItem& it = items[static_cast<size_t>(i)];
    if (isSeparator(it)) return;
    if (it.sub) {
        openSub(L, k, i, byKey);
        return;
    }
    if (isGrayed(it)) {
        // Enter or a letter on a gray item ends the menu with chosen still 0. A click on it leaves
        // the menu open.
        if (byKey) L.done = true;
        return;
    }
    L.chosen = it.id;
    L.done = true;
}

bool isMouse(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

// Gives the release message that belongs to a press, and 0 for anything else, so mouse also uses
// it to tell whether a message is a press. Double clicks count as presses.
UINT upOf(UINT m) {
    switch (m) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: return WM_LBUTTONUP;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: return WM_RBUTTONUP;
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: return WM_MBUTTONUP;
        case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK: return WM_NCLBUTTONUP;
        case WM_NCRBUTTONDOWN: case WM_NCRBUTTONDBLCLK: return WM_NCRBUTTONUP;
        default: return 0;
    }
}

int vkOfUp(UINT up) {
    switch (up) {
        case WM_LBUTTONUP: case WM_NCLBUTTONUP: return VK_LBUTTON;
        case WM_RBUTTONUP: case WM_NCRBUTTONUP: return VK_RBUTTON;
        default: return VK_MBUTTON;
    }
}

void mouse(Loop& L, const MSG& m) {
    POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    const bool client = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST;
    if (m.message == WM_MOUSEWHEEL) return;
    // Client messages carry coordinates relative to their window, while non-client ones are
    // already in screen coordinates.
    if (client && m.hwnd) ClientToScreen(m.hwnd, &pt);
    const UINT up = upOf(m.message);
    const bool down = up != 0;
    const bool release = m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP || m.message == WM_NCLBUTTONUP ||
                         m.message == WM_NCRBUTTONUP || m.message == WM_MBUTTONUP;
    // The deepest pop-up under the point.
    for (size_t k = L.levels.size(); k-- > 0;) {
        RECT wr;
        GetWindowRect(L.levels[k].wnd, &wr);
        if (!PtInRect(&wr, pt)) continue;
        const int i = menuWindowItemAt(L.levels[k], pt);
        const std::vector<MenuItem> items = menuItems(L.levels[k].menu);
        const bool valid = i >= 0 && static_cast<size_t>(i) < items.size() && !isSeparator(items[static_cast<size_t>(i)]);
        if (!down && !release) {
            if (!valid) {
                // Over a separator or the frame the selection is dropped, unless a deeper menu is
                // open: then the item that leads to it stays marked.
                if (!(L.levels.size() > k + 1)) select(L, k, -1);
                return;
            }
            if (i != L.levels[k].sel) {
                // Moving to another item closes deeper menus at once, while a new sub-menu waits
                // for the timer. Moving on the item that is already selected changes nothing, so
                // its sub-menu stays open.
                if (L.levels.size() > k + 1) closeFrom(L, k + 1);
                select(L, k, i);
                KillTimer(L.levels[k].wnd, kHoverTimer);
                if (items[static_cast<size_t>(i)].sub) SetTimer(L.levels[k].wnd, kHoverTimer, kHoverMs, nullptr);
            }
            return;
        }
        if (!valid) return;
        // A press or release may come without a move before it, so the item under the point is
        // selected first.
        if (L.levels[k].sel != i) select(L, k, i);
        if (items[static_cast<size_t>(i)].sub) {
            if (down) openSub(L, k, i, false);
            return;
        }
        // Commands are chosen on release, not on press, so the user can press on the bar, drag to
        // an item and let go there.
        if (release) choose(L, k, i, false);
        return;
    }
    if (L.bar && IsWindow(L.barWnd)) {
        const int j = barItemAtScreen(L.barWnd, pt);
        if (j >= 0) {
            if (down) {
                // A second press on the open bar item closes the menu. While a pop-up is open,
                // just moving to another bar item switches to it.
                if (j == L.barSel && !L.levels.empty()) L.done = true;
                else openBarItem(L, j, false);
            } else if (!release && j != L.barSel && !L.levels.empty()) {
                openBarItem(L, j, false);
            }
            return;
        }
    }
    if (down) {
        // A press outside every menu ends the loop; the press and its release reach nobody.
        L.done = true;
        // The loop lives on after done until this release has been taken, so the window under the
        // pointer doesn't get a release without its press.
        L.waitUp = up;
        return;
    }
    if (!release && !L.levels.empty()) {
        const size_t k = L.levels.size() - 1;
        // The pointer is outside every menu, so the deepest level loses its mark; the levels above
        // keep theirs, which lead to it.
        select(L, k, -1);
    }
}

void key(Loop& L, const MSG& m) {
    const bool hasPopup = !L.levels.empty();
    const size_t k = hasPopup ? L.levels.size() - 1 : 0;
    switch (m.wParam) {
        case VK_ESCAPE:
            if (L.levels.size() > 1) closeFrom(L, L.levels.size() - 1);
            else if (hasPopup && L.bar) {
                // Escape in a first-level bar menu goes back to the bar with the same item marked.
                // A second Escape finds no pop-up and ends the loop.
                closeFrom(L, 0);
                setBar(L.barWnd, -1, L.barSel);
            } else {
                L.done = true;
            }
            return;
        case VK_UP:
        case VK_DOWN:
            if (hasPopup) {
                // With nothing selected, Up starts from 0 and wraps to the last item, and Down
                // starts from -1 and reaches the first. Starting Up from -1 would skip the last
                // item.
                select(L, k, firstSelectable(L.levels[k].menu, L.levels[k].sel < 0 && m.wParam == VK_UP ? 0 : L.levels[k].sel,
                                             m.wParam == VK_UP ? -1 : 1));
            } else if (L.bar && m.wParam == VK_DOWN) {
                openBarItem(L, L.barSel, true);
            }
            return;
        case VK_LEFT:
            if (L.levels.size() > 1) {
                closeFrom(L, L.levels.size() - 1);
            } else if (L.bar) {
                const int n = static_cast<int>(menuItems(L.barMenu).size());
                if (n == 0) return;
                // Adding n keeps the value from going negative: from item 0 of 4 it gives 3. With
                // a pop-up open the neighbour opens as well; otherwise just the mark moves.
                const int j = (L.barSel - 1 + n) % n;
                if (hasPopup) openBarItem(L, j, true);
                else {
                    L.barSel = j;
                    setBar(L.barWnd, -1, j);
                }
            }
            return;
        case VK_RIGHT: {
            if (hasPopup) {
                const std::vector<MenuItem> items = menuItems(L.levels[k].menu);
                const int s = L.levels[k].sel;
                if (s >= 0 && static_cast<size_t>(s) < items.size() && items[static_cast<size_t>(s)].sub) {
                    // Right opens the selected item's sub-menu if it has one, and only otherwise
                    // moves along the bar.
                    openSub(L, k, s, true);
                    return;
                }
            }
            if (L.bar) {
                const int n = static_cast<int>(menuItems(L.barMenu).size());
                if (n == 0) return;
                const int j = (L.barSel + 1) % n;
                if (hasPopup) openBarItem(L, j, true);
                else {
                    L.barSel = j;
                    setBar(L.barWnd, -1, j);
                }
            }
            return;
        }
        case VK_RETURN:
            if (hasPopup) {
                if (L.levels[k].sel >= 0) choose(L, k, L.levels[k].sel, true);
            } else if (L.bar) {
                const std::vector<MenuItem> items = menuItems(L.barMenu);
                if (L.barSel >= 0 && static_cast<size_t>(L.barSel) < items.size() && !items[static_cast<size_t>(L.barSel)].sub) {
                    // Enter on a gray command of the bar closes the menu with nothing chosen.
                    if (!isGrayed(items[static_cast<size_t>(L.barSel)])) L.chosen = items[static_cast<size_t>(L.barSel)].id;
                    L.done = true;
                } else {
                    openBarItem(L, L.barSel, true);
                }
            }
            return;
        case VK_MENU:
        case VK_F10:
            if (L.bar) L.done = true;
            return;
        default: return;
    }
}

// A letter that no item's '&' matches (an owner-drawn item has no text): the owner answers
// WM_MENUCHAR with what to do, MNC_IGNORE (a beep), MNC_CLOSE, MNC_SELECT or MNC_EXECUTE of
// the item in the low word.
LRESULT askMenuChar(Loop& L, WPARAM ch, WORD flags, HMENU menu) {
    // An owner that can't be asked counts as MNC_IGNORE, which makes the caller beep.
    if ((L.flags & TPM_NONOTIFY) || !IsWindow(L.owner)) return MNC_IGNORE;
    return SendMessageA(L.owner, WM_MENUCHAR, MAKEWPARAM(static_cast<unsigned>(ch & 0xFF), flags), reinterpret_cast<LPARAM>(menu));
}

void character(Loop& L, const MSG& m) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(m.wParam & 0xFF)));
    // mnemonicOf gives 0 for a text without a mnemonic, so a zero character would match such an
    // item.
    if (!c) return;
    if (!L.levels.empty()) {
        const size_t k = L.levels.size() - 1;
        const std::vector<MenuItem> items = menuItems(L.levels[k].menu);
        for (size_t i = 0; i < items.size(); ++i) {
            if (!isSeparator(items[i]) && mnemonicOf(items[i].text) == c) {
                select(L, k, static_cast<int>(i));
                // The first matching item is chosen at once, even when others share the letter.
                choose(L, k, static_cast<int>(i), true);
                return;
            }
        }
        const LRESULT r = askMenuChar(L, m.wParam, static_cast<WORD>(MF_POPUP | ((L.sys && k == 0) ? MF_SYSMENU : 0)),
                                      L.levels[k].menu);
        const int i = static_cast<int>(LOWORD(r));
        switch (HIWORD(r)) {
            case MNC_CLOSE: L.done = true; return;
            case MNC_SELECT:
            case MNC_EXECUTE:
                // LOWORD can't be negative, so the upper bound is enough. An answer that names no
                // usable item falls through to the beep.
                if (i < static_cast<int>(items.size()) && !isSeparator(items[static_cast<size_t>(i)])) {
                    select(L, k, i);
                    if (HIWORD(r) == MNC_EXECUTE) choose(L, k, i, true);
                    return;
                }
                break;
            default: break;
        }
        MessageBeep(0);
        return;
    }
    if (L.bar) {
        const std::vector<MenuItem> items = menuItems(L.barMenu);
        for (size_t j = 0; j < items.size(); ++j) {
            if (mnemonicOf(items[j].text) == c) {
                if (items[j].sub) openBarItem(L, static_cast<int>(j), true);
                else {
                    if (!isGrayed(items[j])) L.chosen = items[j].id;
                    L.done = true;
                }
                return;
            }
        }
        const LRESULT r = askMenuChar(L, m.wParam, 0, L.barMenu);
        const int j = static_cast<int>(LOWORD(r));
        if (HIWORD(r) == MNC_CLOSE) {
            L.done = true;
            return;
        }
        if ((HIWORD(r) == MNC_SELECT || HIWORD(r) == MNC_EXECUTE) && j < static_cast<int>(items.size())) {
            if (HIWORD(r) == MNC_SELECT) {
                // MNC_SELECT only marks the bar item, while MNC_EXECUTE opens its pop-up or
                // chooses its command.
                L.barSel = j;
                setBar(L.barWnd, -1, j);
            } else if (items[static_cast<size_t>(j)].sub) {
                openBarItem(L, j, true);
            } else {
                if (!isGrayed(items[static_cast<size_t>(j)])) L.chosen = items[static_cast<size_t>(j)].id;
                L.done = true;
            }
            return;
        }
        MessageBeep(0);
    }
}

bool filter(Loop& L, MSG& m) {
    if (L.waitUp) {
        // While a release is awaited, all mouse messages are swallowed, including the release
        // itself; other messages return false.
        if (m.message == L.waitUp) L.waitUp = 0;
        return isMouse(m.message);
    }
    if (isMouse(m.message)) {
        mouse(L, m);
        return true;
    }
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: key(L, m); return true;
        case WM_CHAR:
        case WM_SYSCHAR: character(L, m); return true;
        // Key releases and dead keys mean nothing to the menu and are swallowed, so that the focus
        // window doesn't see half a keystroke.
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR:
        case WM_IME_CHAR: return true;
        case WM_TIMER:
            if (m.wParam == kHoverTimer) {
                for (size_t k = 0; k < L.levels.size(); ++k) {
                    if (L.levels[k].wnd != m.hwnd) continue;
                    // Win32 timers repeat, so it is stopped after its first tick. The sub-menu
                    // opened is that of the item selected now, not of the one that started the
                    // timer.
                    KillTimer(m.hwnd, kHoverTimer);
                    openSub(L, k, L.levels[k].sel, false);
                    return true;
                }
            }
            return false;
        default: return false;
    }
}

UINT runLoop(Loop& L, const std::function<bool()>& start) {
    // Refused before any message goes out, so the owner does not get an enter message without its
    // exit.
    if (g_loop) return 0;  // one menu loop at a time
    g_loop = &L;
    notifyOwner(L, WM_ENTERMENULOOP, L.bar ? FALSE : TRUE, 0);
    notifyOwner(L, WM_INITMENU, reinterpret_cast<WPARAM>(L.bar ? L.barMenu : L.initMenu), 0);
    // Runs after WM_INITMENU, so the first pop-up shows what the owner changed while handling it.
    // If it fails, the loop is skipped and the cleanup below still runs.
    bool ok = start();
    if (ok && !L.done) {
        plat::RunModalLoop(
            [&] {
                // A release delivered elsewhere would keep waitUp set and the loop alive. A
                // non-negative GetKeyState means that the button is up, so the wait ends.
                if (L.waitUp && GetKeyState(vkOfUp(L.waitUp)) >= 0) L.waitUp = 0;
                // Besides done, the loop ends when the owner is destroyed, when another window
                // takes the capture, or when a loop without a bar has no pop-up left.
                return (L.done && !L.waitUp) || !IsWindow(L.owner) ||
                       (L.captureWnd && GetCapture() != L.captureWnd) || (!L.bar && L.levels.empty());
            },
            [&](MSG& m) { return filter(L, m); },
            [&] {
                // The loop waits: the owner hears of it with the menu window that is open.
                const HWND w = L.levels.empty() ? nullptr : L.levels.back().wnd;
                notifyOwner(L, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(w));
            });
    }
    closeFrom(L, 0);
    // Released only if the loop still holds it, so a capture that another window has taken is left
    // alone.
    if (L.captureWnd && GetCapture() == L.captureWnd) ReleaseCapture();
    if (L.bar && IsWindow(L.barWnd)) setBar(L.barWnd, -1, -1);
    // Flags of 0xFFFF with a null menu are the Win32 way to tell the owner that the menu has
    // closed, so it can clear a status line.
    notifyOwner(L, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    notifyOwner(L, WM_EXITMENULOOP, L.bar ? FALSE : TRUE, 0);
    // Cleared after the last message, so a handler of WM_EXITMENULOOP that tries to start a menu
    // still gets 0.
    g_loop = nullptr;
    return L.chosen;
}

// ---- the window menu -------------------------------------------------------------------------

std::map<HWND, HMENU>& systemMenus() {
    static auto* m = new std::map<HWND, HMENU>;
    return *m;
}

HMENU makeSystemMenu() {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, SC_RESTORE, "还原(&R)");
    AppendMenuA(m, MF_STRING, SC_MOVE, "移动(&M)");
    AppendMenuA(m, MF_STRING, SC_SIZE, "大小(&S)");
    AppendMenuA(m, MF_STRING, SC_MINIMIZE, "最小化(&N)");
    AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "最大化(&X)");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    // labelOf and accelOf split this text at the tab, so the shortcut is drawn at the right.
    AppendMenuA(m, MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4");
    return m;
}

// The items' states follow the window before the menu opens, as Windows sets them.
void updateSystemMenu(HWND h, HMENU m) {
    const LONG style = GetWindowLongA(h, GWL_STYLE);
    const bool zoomed = IsZoomed(h) != FALSE, iconic = IsIconic(h) != FALSE;
    // EnableMenuItem replaces both state bits, so this also turns an item back on after an earlier
    // opening had grayed it.
    auto enable = [&](UINT id, bool on) { EnableMenuItem(m, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    enable(SC_RESTORE, zoomed || iconic);
    enable(SC_MOVE, !zoomed);
    enable(SC_SIZE, (style & WS_THICKFRAME) && !zoomed && !iconic);
    enable(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !iconic);
    enable(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !zoomed);
    // A maximized window with a sizing border and both boxes gets Restore, Minimize and Close
    // enabled, Move, Size and Maximize gray, and Restore as the default.
    SetMenuDefaultItem(m, zoomed ? SC_RESTORE : SC_CLOSE, FALSE);
}

// Alt+Space: the window menu opens below the window's top-left corner with its first item
// selected; the choice is posted as WM_SYSCOMMAND.
bool runSystemMenu(HWND h) {
    const LONG style = GetWindowLongA(h, GWL_STYLE);
    // False tells menuBarDefProc that the message was not handled here.
    if (!(style & WS_SYSMENU) || (style & WS_CHILD) || g_loop) return false;
    HMENU sm = GetSystemMenu(h, FALSE);
    if (!sm) return false;
    updateSystemMenu(h, sm);
    RECT wr{};
    GetWindowRect(h, &wr);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    const RECT bar = plat::wm::menuBarRect(h);
    // The menu opens at the top of the menu bar when there is one, and at the top of the client
    // area otherwise.
    const int x = o.x, y = bar.bottom > bar.top ? wr.top + bar.top : o.y;
    // Clears a hover mark that would stay drawn under the menu. The count test avoids creating an
    // entry for a window without one.
    if (bars().count(h)) setBar(h, -1, -1);
    Loop L;
    L.owner = h;
    L.sys = true;
    L.initMenu = sm;
    const UINT id = runLoop(L, [&] {
        if (!openLevel(L, sm, 0, Place::Point, RECT{x, y, x, y})) return false;
        select(L, 0, firstSelectable(sm, -1, 1));
        return true;
    });
    // Posted once the loop has finished, and only if the window outlived it, so a handler such as
    // SC_CLOSE runs with no menu state on the stack.
    if (id && IsWindow(h)) PostMessageA(h, WM_SYSCOMMAND, id, 0);
    return true;
}

}  // namespace

bool popupItemRect(HMENU menu, int index, RECT* out) {
    for (HWND w : livePopups()) {
        Popup* p = stateOf<Popup>(w);
        // Until MN_SIZEWINDOW has run, rects is empty, so a pop-up still being created is passed
        // over.
        if (!p || p->menu != menu || index < 0 || static_cast<size_t>(index) >= p->rects.size()) continue;
        RECT r = p->rects[static_cast<size_t>(index)];
        POINT o{0, 0};
        ClientToScreen(w, &o);
        OffsetRect(&r, o.x, o.y);
        *out = r;
        return true;
    }
    return false;
}

bool barItemRect(HWND hwnd, int index, RECT* out) {
    const auto rects = barLayout(hwnd);
    if (index < 0 || static_cast<size_t>(index) >= rects.size()) return false;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    RECT r = rects[static_cast<size_t>(index)];
    // The bar's layout is relative to the window corner, so that corner is added to get screen
    // coordinates.
    OffsetRect(&r, wr.left, wr.top);
    *out = r;
    return true;
}

UINT trackPopup(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT*) {
    // One loop at a time; an empty menu shows nothing and chooses nothing.
    if (g_loop || menuItems(menu).empty()) return 0;
    Loop L;
    L.owner = owner;
    L.flags = flags;
    L.initMenu = menu;
    const UINT id = runLoop(L, [&] { return openLevel(L, menu, 0, Place::Point, RECT{x, y, x, y}); });
    // With TPM_RETURNCMD the id goes back to the caller alone; otherwise the owner also gets it as
    // WM_COMMAND.
    if (id && !(flags & TPM_RETURNCMD) && IsWindow(owner)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return id;
}

void endMenuLoop() {
    // Just sets the flag; the loop sees it at its next test and closes the pop-ups itself.
    if (g_loop) g_loop->done = true;
}

void paintMenuBar(HWND h, HDC dc, const RECT& bar) {
    const std::vector<MenuItem> items = menuItems(GetMenu(h));
    const auto rects = barLayout(h);
    BarState st;
    // Looked up with find so that painting does not create entries; a window without one is drawn
    // with nothing hot or open.
    if (auto it = bars().find(h); it != bars().end()) st = it->second;
    HGDIOBJ old = SelectObject(dc, menuFont());
    SetBkMode(dc, TRANSPARENT);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
    for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool open = static_cast<int>(i) == st.open, hot = static_cast<int>(i) == st.hot;
        if (isOwnerDrawn(items[i])) {
            const int s = SaveDC(dc);
            drawOwnerDrawn(h, GetMenu(h), items[i], dc, r, ODA_DRAWENTIRE,
                           ownerDrawState(items[i], open) | (hot ? ODS_HOTLIGHT : 0));
            RestoreDC(dc, s);
            continue;
        }
        if (open || hot) {
            RECT e = r;
            DrawEdge(dc, &e, open ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        }
        SetTextColor(dc, GetSysColor(isGrayed(items[i]) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
        // The open item's text moves by one pixel, which with the sunken edge makes it look
        // pressed.
        if (open) OffsetRect(&r, 1, 1);
        DrawTextA(dc, items[i].text.c_str(), static_cast<int>(items[i].text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    RestoreDC(dc, saved);
    SelectObject(dc, old);
}

// Drops what the two maps hold for a window. They are keyed by HWND, so a later window with the
// same handle value would otherwise inherit the old bar state and window menu.
void forgetMenuBar(HWND h) {
    bars().erase(h);
    auto it = systemMenus().find(h);
    if (it != systemMenus().end()) {
        DestroyMenu(it->second);
        systemMenus().erase(it);
    }
}

bool menuBarDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    switch (msg) {
        case WM_NCMOUSEMOVE: {
            if (!GetMenu(h) || g_loop) return false;
            // Outside the bar j is -1, which removes the hot mark when the pointer moves on to the
            // caption or border.
            const int j = wp == static_cast<WPARAM>(HTMENU) ? barItemAtScreen(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) : -1;
            const BarState st = bars()[h];
            setBar(h, j, st.open);
            if (j >= 0) {
                // Asks for WM_NCMOUSELEAVE, without which the mark would remain when the pointer
                // leaves the window straight from the bar.
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_NONCLIENT, h, 0};
                TrackMouseEvent(&tme);
            }
            return false;
        }
        case WM_NCMOUSELEAVE:
            if (auto it = bars().find(h); it != bars().end() && it->second.hot >= 0) setBar(h, -1, it->second.open);
            return false;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            if (wp != static_cast<WPARAM>(HTMENU) || !GetMenu(h)) return false;
            // Sent as a message to the window instead of starting the loop here, so that its own
            // WM_SYSCOMMAND handler gets to see the request first.
            SendMessageA(h, WM_SYSCOMMAND, SC_MOUSEMENU + HTMENU, lp);
            *r = 0;
            return true;
        case WM_SYSCOMMAND: {
            // The low four bits carry extra data, here the hit-test code added above: 0xF095
            // becomes 0xF090, which is SC_MOUSEMENU.
            const UINT cmd = static_cast<UINT>(wp) & 0xFFF0;
            // Tested before the bar is looked up, since Alt+Space must also work in a window
            // without a menu bar.
            if (cmd == SC_KEYMENU && (lp & 0xFF) == ' ') {
                if (!runSystemMenu(h)) return false;
                *r = 0;
                return true;
            }
            HMENU bar = GetMenu(h);
            if ((cmd != SC_MOUSEMENU && cmd != SC_KEYMENU) || !bar || g_loop) return false;
            Loop L;
            L.owner = h;
            L.bar = true;
            L.barWnd = h;
            L.barMenu = bar;
            int open = -1;
            bool selectFirst = false;
            if (cmd == SC_MOUSEMENU) {
                open = barItemAtScreen(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                if (open < 0) return true;
            } else if (lp) {
                const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(lp & 0xFF)));
                const std::vector<MenuItem> items = menuItems(bar);
                for (size_t j = 0; j < items.size(); ++j)
                    if (mnemonicOf(items[j].text) == c) {
                        open = static_cast<int>(j);
                        break;
                    }
                if (open < 0) {
                    MessageBeep(0);
                    return true;
                }
                // Opened by a letter, so the first item is marked for the keyboard; a mouse press
                // opens the pop-up with nothing selected.
                selectFirst = true;
            }
            setBar(h, -1, -1);
            const UINT id = runLoop(L, [&] {
                // The bar's window takes the capture before any pop-up opens. Pop-ups can then
                // close and open while the user moves along the bar, and the lost-capture test
                // doesn't end the loop.
                L.captureWnd = h;
                SetCapture(h);
                if (open >= 0) {
                    const std::vector<MenuItem> items = menuItems(bar);
                    if (!items[static_cast<size_t>(open)].sub) {
                        // A command on the bar itself.
                        if (!isGrayed(items[static_cast<size_t>(open)])) L.chosen = items[static_cast<size_t>(open)].id;
                        L.done = true;
                        return true;
                    }
                    openBarItem(L, open, selectFirst);
                } else {
                    // No letter was given: the first bar item is marked without opening it, and
                    // Down or Enter then opens it.
                    L.barSel = 0;
                    setBar(h, -1, 0);
                }
                return true;
            });
            // Posted after runLoop has returned, so the command handler may open another menu or
            // destroy the window.
            if (id && IsWindow(h)) PostMessageA(h, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            *r = 0;
            return true;
        }
        default: return false;
    }
}

}  // namespace plat::ctl

namespace win {

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    auto& m = plat::ctl::systemMenus();
    if (!IsWindow(hwnd) || (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;
    auto it = m.find(hwnd);
    if (revert) {
        if (it != m.end()) {
            DestroyMenu(it->second);
            m.erase(it);
        }
        // Reverting just forgets the changed menu. The next call without revert finds no entry and
        // builds a fresh default one.
        return nullptr;
    }
    // The program holds this handle and may have destroyed the menu, so a stale entry is replaced
    // by a new menu.
    if (it != m.end() && IsMenu(it->second)) return it->second;
    HMENU made = plat::ctl::makeSystemMenu();
    m[hwnd] = made;
    return made;
}

}  // namespace win

namespace plat::ctl {

void registerMenus() {
    // CS_DBLCLKS turns a quick second press into a double-click message, which upOf counts as a
    // press like the first.
    registerControlClass("#32768", MenuWndProc, CS_SAVEBITS | CS_DBLCLKS, IDC_ARROW, nullptr);
}

}  // namespace plat::ctl
