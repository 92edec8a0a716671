// The default window procedure of the window manager: non-client size, hit testing and
// painting of ordinary frames and captions, activation and paint defaults, system commands
// and the move and size loops.
#include <algorithm>
#include <vector>

#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

namespace {

// Answers the non-client messages a window leaves to the default: it measures the frame, says
// which part a point hits, paints the parts and turns presses into system commands. Most steps
// copy a window's state under the window lock and work on the copy once the lock is free, because
// painting and sending call out to other code. Measuring, hit testing and painting must agree on
// the same widths, or clicks land beside what is drawn. A caption or edge press travels through
// WM_SYSCOMMAND into a modal move and size loop. Menu and scroll bar work is reached through
// shared hooks that may be unset.
constexpr UINT kWmszLeft = 1, kWmszRight = 2, kWmszTop = 3, kWmszTopLeft = 4, kWmszTopRight = 5, kWmszBottom = 6,
               kWmszBottomLeft = 7, kWmszBottomRight = 8;

// A copy of one window's state, which does not follow later changes. Code that sends messages or
// waits must check the window again rather than rely on it.
struct Info {
    DWORD style = 0, ex = 0;
    RECT rect{};    // screen
    RECT client{};  // screen
    // Follows the parent link in the window record, not the WS_CHILD style.
    bool child = false;
    // The flag WM_NCACTIVATE stores; it reads false while the window has no wmState.
    bool active = false;
    HMENU menu = nullptr;  // the menu bar (top-level windows only)
};

// Takes the window lock itself, so the caller must not hold it: std::mutex is not recursive and
// would deadlock. For an unknown handle it returns false and leaves out untouched.
bool info(HWND h, Info* out) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(h);
    if (!w) return false;
    out->style = w->style;
    out->ex = w->exStyle;
    POINT o = windowOriginLocked(*w);
    // The record's rectangle supplies only the size and the origin supplies the position. With
    // origin 100,50 and a record of 10,10 to 210,110, the screen rectangle is 100,50 to 300,150.
    out->rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    out->client = offsetRect(w->client, o.x, o.y);
    out->child = w->parent != nullptr;
    out->active = w->wmState && stateLocked(*w).ncActive;
    // A top-level window keeps its menu handle in the id field. A child's id is a control number,
    // so it must not be read as a menu.
    if (!out->child && !w->messageOnly && w->id) out->menu = reinterpret_cast<HMENU>(w->id);
    return true;
}

// Whether a window's id is a live menu (the menu bar); asked outside the window lock.
bool validMenu(HMENU m) {
    if (!m) return false;
    auto& hooks = nonClientHooks();
    // Without an isMenu hook no handle counts as a menu, and windows are then measured and painted
    // without a bar.
    return hooks.isMenu && hooks.isMenu(m);
}

// Measuring and painting use this form, so that an id which is no live menu does not reserve room
// for a bar. The hook is asked after info has released the lock.
bool infoWithMenu(HWND h, Info* out) {
    if (!info(h, out)) return false;
    if (!validMenu(out->menu)) out->menu = nullptr;
    return true;
}

// The menu bar in window coordinates of a window whose rectangle and styles are known.
RECT barRectOf(const Info& in) {
    if (!in.menu || (in.style & WS_MINIMIZE)) return RECT{0, 0, 0, 0};
    int fx, fy, cap;
    frameMetrics(in.style, in.ex, &fx, &fy, &cap);
    // The edges drawn inside the frame belong below the bar.
    if (in.ex & WS_EX_CLIENTEDGE) {
        fx -= 2;
        fy -= 2;
    }
    if (in.ex & WS_EX_STATICEDGE) {
        fx -= 1;
        fy -= 1;
    }
    const int W = in.rect.right - in.rect.left;
    // With a frame of 4, a caption of 19, a menu height of 20 and a window 200 wide, the bar runs
    // from 4,23 to 196,43. The max keeps the right side from passing left of the left side in a
    // window narrower than its frame.
    return RECT{fx, fy + cap, std::max(fx, W - fx), fy + cap + GetSystemMetrics(SM_CYMENU)};
}

// WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for a nonzero result instead
// would give a caption to a window with only a border.
bool hasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

int buttonWidth() { return GetSystemMetrics(SM_CXSIZE); }

// Takes a screen point and tests from the most certain answer to the least: outside, minimised,
// client, outer edge, caption, menu bar, scroll bars. The order decides where areas touch; an edge
// pixel beside the caption sizes the window rather than moving it.
LRESULT hitTest(HWND h, POINT pt) {
    Info in;
    if (!infoWithMenu(h, &in)) return HTNOWHERE;
    if (!ptIn(in.rect, pt)) return HTNOWHERE;
    // A minimised window counts as caption all over, so a press anywhere on it can start a move.
    if (in.style & WS_MINIMIZE) return HTCAPTION;
    if (ptIn(in.client, pt)) return HTCLIENT;
    int fx, fy, cap;
    frameMetrics(in.style, in.ex, &fx, &fy, &cap);
    // frameMetrics includes the sunken edges, which are not part of the sizing border, so they are
    // taken off again. A frame of 4 with a client edge gives fx 6 and edgeX 4.
    const int edgeX = fx - ((in.ex & WS_EX_CLIENTEDGE) ? 2 : 0) - ((in.ex & WS_EX_STATICEDGE) ? 1 : 0);
    const int edgeY = fy - ((in.ex & WS_EX_CLIENTEDGE) ? 2 : 0) - ((in.ex & WS_EX_STATICEDGE) ? 1 : 0);
    const bool sizable = (in.style & WS_THICKFRAME) && !(in.style & WS_MAXIMIZE);
    const RECT& r = in.rect;
    const bool left = pt.x < r.left + edgeX, right = pt.x >= r.right - edgeX;
    const bool top = pt.y < r.top + edgeY, bottom = pt.y >= r.bottom - edgeY;
    if (left || right || top || bottom) {
        if (!sizable) return HTBORDER;
        // The corners reach along the edges, to make diagonal sizing easier to grab. With a button
        // size of 18 and edgeX 4 the reach is 22: on the left edge, 10 pixels below the top is
        // HTTOPLEFT and 30 pixels below is HTLEFT.
        const int corner = GetSystemMetrics(SM_CXSIZE) + edgeX;
        const bool nearLeft = pt.x < r.left + corner, nearRight = pt.x >= r.right - corner;
        const bool nearTop = pt.y < r.top + corner, nearBottom = pt.y >= r.bottom - corner;
        if (left) return nearTop ? HTTOPLEFT : nearBottom ? HTBOTTOMLEFT : HTLEFT;
        if (right) return nearTop ? HTTOPRIGHT : nearBottom ? HTBOTTOMRIGHT : HTRIGHT;
        if (top) return nearLeft ? HTTOPLEFT : nearRight ? HTTOPRIGHT : HTTOP;
        return nearLeft ? HTBOTTOMLEFT : nearRight ? HTBOTTOMRIGHT : HTBOTTOM;
    }
    if (cap && pt.y < r.top + edgeY + cap) {
        // x is the right end of the next button and steps left exactly as in drawCaptionBar, so
        // the two must change together. For a right side of 200, edgeX 4 and buttons 18 wide, x
        // starts at 194, close begins at 176, maximise at 156 and minimise at 138.
        int x = r.right - edgeX - 2;
        if (in.style & WS_SYSMENU) {
            if (pt.x >= x - buttonWidth()) return HTCLOSE;
            x -= buttonWidth() + 2;
            if (in.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
                // Both boxes are drawn when either style is set. The one the window lacks keeps
                // its place but answers HTNOWHERE, so a press on it does nothing here.
                if (pt.x >= x - buttonWidth()) return (in.style & WS_MAXIMIZEBOX) ? HTMAXBUTTON : HTNOWHERE;
                x -= buttonWidth();
                if (pt.x >= x - buttonWidth()) return (in.style & WS_MINIMIZEBOX) ? HTMINBUTTON : HTNOWHERE;
            }
            // The system menu area is as wide as the caption is high; tool windows have none, and
            // drawCaptionBar likewise leaves them no room for it.
            if (!(in.ex & WS_EX_TOOLWINDOW) && pt.x < r.left + edgeX + cap) return HTSYSMENU;
        }
        return HTCAPTION;
    }
    if (in.menu) {
        const RECT bar = offsetRect(barRectOf(in), in.rect.left, in.rect.top);
        if (ptIn(bar, pt)) return HTMENU;
    }
    // The scroll bars lie just outside the client area. The square where the two meet fails both
    // tests and ends as HTBORDER.
    if ((in.style & WS_VSCROLL) && pt.x >= in.client.right && pt.y >= in.client.top && pt.y < in.client.bottom)
        return HTVSCROLL;
    if ((in.style & WS_HSCROLL) && pt.y >= in.client.bottom && pt.x >= in.client.left && pt.x < in.client.right)
        return HTHSCROLL;
    return HTBORDER;
}

void fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void drawCaptionButton(HDC dc, RECT r, int kind) {
    fill(dc, r, GetSysColor(COLOR_BTNFACE));
    RECT e = r;
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (kind == 0) {  // close: a cross
        for (int d = -3; d <= 3; ++d) {
            SetPixel(dc, cx + d, cy + d, GetSysColor(COLOR_BTNTEXT));
            SetPixel(dc, cx + d, cy - d, GetSysColor(COLOR_BTNTEXT));
        }
    } else if (kind == 1) {  // maximise: a box with a thick top
        Rectangle(dc, cx - 4, cy - 4, cx + 5, cy + 4);
        MoveToEx(dc, cx - 4, cy - 3, nullptr);
        LineTo(dc, cx + 5, cy - 3);
    } else if (kind == 2) {  // restore: two boxes
        Rectangle(dc, cx - 4, cy - 1, cx + 3, cy + 5);
        MoveToEx(dc, cx - 1, cy - 4, nullptr);
        LineTo(dc, cx + 5, cy - 4);
        LineTo(dc, cx + 5, cy + 2);
    } else {  // minimise: a bar
        // LineTo leaves out its end point, so each line covers cx - 4 to cx + 2, and two rows make
        // the bar two pixels thick.
        MoveToEx(dc, cx - 4, cy + 3, nullptr);
        LineTo(dc, cx + 3, cy + 3);
        MoveToEx(dc, cx - 4, cy + 4, nullptr);
        LineTo(dc, cx + 3, cy + 4);
    }
    // The old pen goes back first, since a GDI object must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Caption bar in window coordinates (active colours when active).
void drawCaptionBar(HWND h, HDC dc, RECT bar, DWORD style, DWORD ex, bool active) {
    fill(dc, bar, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    // Titles longer than 255 characters are cut here, before the ellipsis is worked out.
    char text[256] = {0};
    GetWindowTextA(h, text, sizeof text);
    int textLeft = bar.left + 4;
    if ((style & WS_SYSMENU) && !(ex & WS_EX_TOOLWINDOW)) textLeft += bar.bottom - bar.top;
    RECT tr{textLeft, bar.top, bar.right, bar.bottom};
    if (style & WS_SYSMENU) {
        const int bw = buttonWidth(), bh = bar.bottom - bar.top - 4;
        int x = bar.right - 2;
        drawCaptionButton(dc, RECT{x - bw, bar.top + 2, x, bar.top + 2 + bh}, 0);
        x -= bw + 2;
        if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
            drawCaptionButton(dc, RECT{x - bw, bar.top + 2, x, bar.top + 2 + bh}, (style & WS_MAXIMIZE) ? 2 : 1);
            x -= bw;
            drawCaptionButton(dc, RECT{x - bw, bar.top + 2, x, bar.top + 2 + bh}, 3);
        }
        // With the boxes drawn, x is now the right end of the minimise button, so the text stops 2
        // pixels short of it. A bar ending at 196 with buttons 18 wide leaves x at 156 and the
        // text ending at 136.
        tr.right = x - bw - 2;
    }
    if (text[0]) {
        // The context may belong to a caller, as in DrawCaption, so the font, background mode and
        // text colour are all put back afterwards. DT_NOPREFIX makes an ampersand in a title show
        // as itself.
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF oldColor = SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
    }
}

}  // namespace

// The frames exclude one another: thick wins over dialog, dialog over the thin border. As
// WS_CAPTION contains WS_DLGFRAME, a captioned window without a thick frame gets the dialog frame.
// The sunken edges add to whichever was chosen, while the caption height is returned apart and is
// not part of fy.
void frameMetrics(DWORD style, DWORD ex, int* fx, int* fy, int* caption) {
    int x = 0, y = 0;
    if (style & WS_THICKFRAME) {
        x = GetSystemMetrics(SM_CXFRAME);
        y = GetSystemMetrics(SM_CYFRAME);
    } else if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) {
        x = GetSystemMetrics(SM_CXDLGFRAME);
        y = GetSystemMetrics(SM_CYDLGFRAME);
    } else if (style & WS_BORDER) {
        x = GetSystemMetrics(SM_CXBORDER);
        y = GetSystemMetrics(SM_CYBORDER);
    }
    if (ex & WS_EX_CLIENTEDGE) {
        x += 2;
        y += 2;
    }
    if (ex & WS_EX_STATICEDGE) {
        x += 1;
        y += 1;
    }
    *fx = x;
    *fy = y;
    *caption = hasCaption(style) ? GetSystemMetrics((ex & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION) : 0;
}

// Works in whatever coordinates r uses and does not deduct the menu bar, which WM_NCCALCSIZE does
// afterwards. With a frame of 4 and a caption of 19, a window of 0,0 to 200,100 gets the client
// area 4,23 to 196,96.
RECT defaultClientRect(DWORD style, DWORD ex, const RECT& r) {
    if (style & WS_MINIMIZE) return RECT{r.left, r.top, r.left, r.top};
    int fx, fy, cap;
    frameMetrics(style, ex, &fx, &fy, &cap);
    RECT c{r.left + fx, r.top + fy + cap, r.right - fx, r.bottom - fy};
    if (style & WS_VSCROLL) c.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) c.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A window smaller than its frame gets an empty client area instead of an inverted one: at
    // width 6 with a frame of 4, left is 4 and right would be 2, so right becomes 4.
    c.right = std::max(c.left, c.right);
    c.bottom = std::max(c.top, c.bottom);
    return c;
}

// Frame and caption of a window into dc (window coordinates).
void paintFrame(HWND h, HDC dc, bool active) {
    Info in;
    if (!infoWithMenu(h, &in)) return;
    const int W = in.rect.right - in.rect.left, H = in.rect.bottom - in.rect.top;
    // r is what remains of the window. Each layer paints itself and then shrinks r, so the layers
    // must go from the outside in: frame, caption, menu bar, sunken edges.
    RECT r{0, 0, W, H};
    const DWORD s = in.style;
    if (s & WS_THICKFRAME) {
        RECT e = r;
        DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
        const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
        const COLORREF c = GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
        // The raised edge takes the outer 2 pixels, so the four strips start at 2. The top and
        // bottom strips own the corners, and the side strips run between them.
        fill(dc, RECT{2, 2, W - 2, fy}, c);
        fill(dc, RECT{2, H - fy, W - 2, H - 2}, c);
        fill(dc, RECT{2, fy, fx, H - fy}, c);
        fill(dc, RECT{W - fx, fy, W - 2, H - fy}, c);
        InflateRect(&r, -fx, -fy);
    } else if ((s & WS_DLGFRAME) || (in.ex & WS_EX_DLGMODALFRAME)) {
        RECT e = r;
        DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
        const int fx = GetSystemMetrics(SM_CXDLGFRAME), fy = GetSystemMetrics(SM_CYDLGFRAME);
        const COLORREF c = GetSysColor(COLOR_BTNFACE);
        fill(dc, RECT{2, 2, W - 2, fy}, c);
        fill(dc, RECT{2, H - fy, W - 2, H - 2}, c);
        fill(dc, RECT{2, fy, fx, H - fy}, c);
        fill(dc, RECT{W - fx, fy, W - 2, H - fy}, c);
        InflateRect(&r, -fx, -fy);
    } else if (s & WS_BORDER) {
        HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
        FrameRect(dc, &r, b);
        DeleteObject(b);
        InflateRect(&r, -1, -1);
    }
    if (hasCaption(s)) {
        const int cap = GetSystemMetrics((in.ex & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
        // The caption colour covers all but the last row of the caption height, which the next
        // fill uses as a dividing line. For a height of 19 that is rows 0 to 17, with the line in
        // row 18.
        drawCaptionBar(h, dc, RECT{r.left, r.top, r.right, r.top + cap - 1}, s, in.ex, active);
        fill(dc, RECT{r.left, r.top + cap - 1, r.right, r.top + cap}, GetSysColor(COLOR_BTNFACE));
        r.top += cap;
    }
    if (in.menu) {
        const RECT bar = barRectOf(in);
        fill(dc, bar, GetSysColor(COLOR_MENU));
        if (nonClientHooks().paintMenuBar) nonClientHooks().paintMenuBar(h, dc, bar);
        // The sunken edges now start under the bar, which matches barRectOf leaving them out of
        // the bar's position.
        r.top = bar.bottom;
    }
    if (in.ex & WS_EX_CLIENTEDGE) {
        RECT e = r;
        DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
        InflateRect(&r, -2, -2);
    }
    if (in.ex & WS_EX_STATICEDGE) {
        RECT e = r;
        DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
        InflateRect(&r, -1, -1);
    }
    // Scroll bar areas that nobody draws show the button face.
    const RECT c = offsetRect(in.client, -in.rect.left, -in.rect.top);
    if (s & WS_VSCROLL) fill(dc, RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom}, GetSysColor(COLOR_SCROLLBAR));
    if (s & WS_HSCROLL) fill(dc, RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)}, GetSysColor(COLOR_SCROLLBAR));
    // The hook paints over the plain fill and gets null for a bar whose style is not set.
    if ((s & (WS_VSCROLL | WS_HSCROLL)) && nonClientHooks().paintScrollBars) {
        const RECT v{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
        const RECT hz{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
        nonClientHooks().paintScrollBars(h, dc, (s & WS_VSCROLL) ? &v : nullptr, (s & WS_HSCROLL) ? &hz : nullptr);
    }
}

// A function-local static is built on first use, so hooks can be registered from another source's
// static initialiser in any order. Callers test an entry before calling it, as it may be unset.
NonClientHooks& nonClientHooks() {
    static NonClientHooks hooks;
    return hooks;
}

// Gives an empty rectangle for an unknown window, one without a live menu, or a minimised one.
RECT menuBarRect(HWND h) {
    Info in;
    if (!infoWithMenu(h, &in)) return RECT{0, 0, 0, 0};
    return barRectOf(in);
}

namespace {

void paintFrameNow(HWND h) {
    Info in;
    if (!info(h, &in)) return;
    // Comparing sizes is enough, since a client area as large as its window leaves nothing around
    // it to paint.
    if (in.rect.right - in.rect.left == in.client.right - in.client.left &&
        in.rect.bottom - in.rect.top == in.client.bottom - in.client.top)
        return;  // no non-client area
    HDC dc = GetWindowDC(h);
    // Only the frame: the client area belongs to the window.
    RECT c = offsetRect(in.client, -in.rect.left, -in.rect.top);
    ExcludeClipRect(dc, c.left, c.top, c.right, c.bottom);
    paintFrame(h, dc, in.active);
    ReleaseDC(h, dc);
}

LRESULT sysCommand(HWND h, WPARAM wp, LPARAM lp);

// The modal loop of a move (edge 0) or a size from one edge (kWmsz*), started at pt (screen).
void moveSizeLoop(HWND h, UINT edge, POINT start) {
    // One flag serves all windows. A handler called from inside the loop can ask for another move
    // or size, and that request is dropped instead of nesting.
    static bool inLoop = false;
    if (inLoop) return;
    Info in;
    if (!info(h, &in)) return;
    // A maximised window can be neither moved nor sized, while a minimised one can still be moved.
    if (edge == 0 && (in.style & WS_MAXIMIZE)) return;
    if (edge != 0 && (in.style & (WS_MAXIMIZE | WS_MINIMIZE))) return;
    inLoop = true;
    SetCapture(h);
    send(h, WM_ENTERSIZEMOVE);
    // The limits start from the defaults and the window may change them in its handler. They are
    // asked for once, so they hold for the whole drag.
    MINMAXINFO mmi = defaultMinMax(h);
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // Window rectangle in the coordinates SetWindowPos takes (parent client for children).
    POINT parentOrigin{0, 0};
    HWND parent = GetAncestor(h, GA_PARENT);
    if (in.child && parent) ClientToScreen(parent, &parentOrigin);
    const RECT orig = offsetRect(in.rect, -parentOrigin.x, -parentOrigin.y);
    RECT cur = orig;
    bool done = false, cancelled = false;
    // Each step is worked out from the original rectangle and the whole distance from the start,
    // not from the last step. Clamping and changes made by a handler therefore do not add up, and
    // the edge meets the pointer again when it comes back.
    auto apply = [&](POINT pt) {
        const int dx = pt.x - start.x, dy = pt.y - start.y;
        RECT r = orig;
        if (edge == 0) {
            r = offsetRect(orig, dx, dy);
            // The handler gets a pointer to r and may alter it, for instance to snap, before it is
            // applied; WM_SIZING below works the same way.
            send(h, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
        } else {
            const bool l = edge == kWmszLeft || edge == kWmszTopLeft || edge == kWmszBottomLeft;
            const bool rt = edge == kWmszRight || edge == kWmszTopRight || edge == kWmszBottomRight;
            const bool t = edge == kWmszTop || edge == kWmszTopLeft || edge == kWmszTopRight;
            const bool b = edge == kWmszBottom || edge == kWmszBottomLeft || edge == kWmszBottomRight;
            const int minW = mmi.ptMinTrackSize.x, minH = mmi.ptMinTrackSize.y;
            // The maximum is raised to the minimum if need be, because std::clamp requires its
            // lower bound not to exceed the upper.
            const int maxW = std::max(minW, static_cast<int>(mmi.ptMaxTrackSize.x));
            const int maxH = std::max(minH, static_cast<int>(mmi.ptMaxTrackSize.y));
            // Only the dragged side moves. For a window from 100 to 300 with a minimum width of
            // 120 and a maximum of 500, pulling the left side 150 to the right asks for 250, is
            // clamped to -200 to 180 and gives 180, so the width stops at 120.
            if (l) r.left = std::clamp(orig.left + dx, orig.right - maxW, orig.right - minW);
            if (rt) r.right = std::clamp(orig.right + dx, orig.left + minW, orig.left + maxW);
            if (t) r.top = std::clamp(orig.top + dy, orig.bottom - maxH, orig.bottom - minH);
            if (b) r.bottom = std::clamp(orig.bottom + dy, orig.top + minH, orig.top + maxH);
            send(h, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
        }
        // Skips steps that change nothing. After a real change UpdateWindow paints at once, so the
        // content keeps up with the drag.
        if (!EqualRect(&r, &cur)) {
            cur = r;
            SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
            UpdateWindow(h);
        }
    };
    auto screenPoint = [&](const MSG& m) -> POINT {
        POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        // Client mouse messages carry client coordinates and must be converted, while the
        // non-client ones lie outside this range and already carry screen coordinates.
        if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m.hwnd) ClientToScreen(m.hwnd, &p);
        return p;
    };
    // The window and capture tests matter as much as done: without them the loop could wait for a
    // button release that goes elsewhere.
    plat::RunModalLoop(
        [&] { return done || !IsWindow(h) || GetCapture() != h; },
        [&](MSG& m) {
            switch (m.message) {
                case WM_MOUSEMOVE:
                case WM_NCMOUSEMOVE: apply(screenPoint(m)); return true;
                case WM_LBUTTONUP:
                case WM_NCLBUTTONUP:
                    apply(screenPoint(m));
                    done = true;
                    return true;
                case WM_KEYDOWN:
                case WM_SYSKEYDOWN:
                    // Escape ends the loop and asks for the old rectangle back; Enter only ends
                    // it, so the window stays where the last step put it.
                    if (m.wParam == VK_ESCAPE) cancelled = true;
                    if (m.wParam == VK_ESCAPE || m.wParam == VK_RETURN) done = true;
                    return true;
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_RBUTTONUP:
                case WM_MBUTTONDOWN:
                case WM_MBUTTONUP:
                case WM_KEYUP:
                case WM_SYSKEYUP:
                case WM_CHAR:
                case WM_NCLBUTTONDOWN:
                case WM_NCRBUTTONDOWN: return true;
                default: return false;
            }
        });
    // A handler may have destroyed the window during the loop. The original rectangle is restored
    // before WM_EXITSIZEMOVE, so its handler sees the final position, and the capture is released
    // only if this window still has it.
    if (IsWindow(h)) {
        if (cancelled)
            SetWindowPos(h, nullptr, orig.left, orig.top, orig.right - orig.left, orig.bottom - orig.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        if (GetCapture() == h) ReleaseCapture();
        send(h, WM_EXITSIZEMOVE);
    }
    inLoop = false;
}

LRESULT sysCommand(HWND h, WPARAM wp, LPARAM lp) {
    // The low four bits carry extra data, such as the edge of a size command, and must be masked
    // off before comparing. SC_MOVE with HTCAPTION is 0xF012 and becomes 0xF010.
    const UINT cmd = static_cast<UINT>(wp) & 0xFFF0;
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // A move or size without a point starts from the position of the last message. The casts to
    // short keep the sign of coordinates left of or above the primary screen.
    if (lp == 0 && (cmd == SC_MOVE || cmd == SC_SIZE)) {
        DWORD pos = GetMessagePos();
        pt = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    }
    switch (cmd) {
        case SC_MOVE: moveSizeLoop(h, 0, pt); return 0;
        case SC_SIZE: {
            const UINT edge = static_cast<UINT>(wp) & 0xF;
            // The edge must be 1 to 8; a bare SC_SIZE has edge 0 and does nothing.
            if (edge >= kWmszLeft && edge <= kWmszBottomRight) moveSizeLoop(h, edge, pt);
            return 0;
        }
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(h, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); return 0;
        case SC_CLOSE: send(h, WM_CLOSE); return 0;
        case SC_MOUSEMENU:
        case SC_KEYMENU: {
            // Only a window with a menu bar has a menu to open; others ignore Alt and F10.
            LRESULT r = 0;
            if (nonClientHooks().defProc) nonClientHooks().defProc(h, WM_SYSCOMMAND, wp, lp, &r);
            return 0;
        }
        default: return 0;
    }
}

// A zero answer counts as no answer and leaves result unchanged. A parent that hands the message
// on to this default asks its own parent in turn, so the question climbs through nested children.
bool parentWants(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) return false;
    HWND p = GetAncestor(h, GA_PARENT);
    if (!p) return false;
    LRESULT r = send(p, msg, wp, lp);
    if (r) {
        *result = r;
        return true;
    }
    return false;
}

}  // namespace

void setRedraw(HWND h, bool on);
void printWindow(HWND h, HDC dc, LPARAM flags, void (*paintFrame)(HWND, HDC, bool));

// Returns whether the message was handled and puts the answer in result, which is 0 unless a case
// sets it. The hooks get the first chance at four mouse messages; those they decline go on to the
// second switch.
bool defWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    *result = 0;
    switch (msg) {
        case WM_NCMOUSEMOVE:
        case WM_NCMOUSELEAVE:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            if (nonClientHooks().defProc && nonClientHooks().defProc(h, msg, wp, lp, result)) return true;
            break;
        default: break;
    }
    switch (msg) {
        case WM_NCCALCSIZE: {
            Info in;
            if (!infoWithMenu(h, &in)) return false;
            // With wp set, lp points to NCCALCSIZE_PARAMS, whose first rectangle is the proposed
            // window; otherwise it points to a single rectangle. Either way the window rectangle
            // is replaced in place by the client one.
            RECT* r = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            if (r) {
                const RECT win = *r;
                *r = defaultClientRect(in.style, in.ex, *r);
                if (in.menu && !(in.style & WS_MINIMIZE)) {
                    // The bar is measured against the proposed rectangle, because the record may
                    // still hold the old size. With a bar height of 20, a client top of 23 becomes
                    // 43, but never passes the bottom.
                    in.rect = win;
                    const RECT bar = barRectOf(in);
                    r->top = std::min(r->bottom, r->top + (bar.bottom - bar.top));
                }
            }
            return true;
        }
        case WM_NCHITTEST:
            *result = hitTest(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return true;
        case WM_NCPAINT: paintFrameNow(h); return true;
        case WM_NCACTIVATE: {
            {
                // The inner block frees the lock before info takes it again. The flag must be
                // stored first, since paintFrameNow reads it to choose the caption colours.
                std::lock_guard<std::mutex> lk(uc::wmMutex());
                if (uc::Window* w = recLocked(h)) stateLocked(*w).ncActive = wp != 0;
            }
            Info in;
            if (info(h, &in) && hasCaption(in.style)) paintFrameNow(h);
            *result = TRUE;
            return true;
        }
        case WM_ERASEBKGND: {
            HBRUSH br = reinterpret_cast<HBRUSH>(GetClassLongPtrA(h, GCLP_HBRBACKGROUND));
            // Without a brush or a context the answer stays 0, which tells the sender that the
            // background was not erased.
            if (!br || !wp) return true;
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(reinterpret_cast<HDC>(wp), &rc, br);
            *result = 1;
            return true;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The pair draws nothing but validates the update region; otherwise WM_PAINT would
            // keep coming back.
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            return true;
        }
        case WM_SETREDRAW: setRedraw(h, wp != 0); return true;
        case WM_PRINT: printWindow(h, reinterpret_cast<HDC>(wp), lp, &paintFrame); return true;
        case WM_PRINTCLIENT: return true;
        case WM_WINDOWPOSCHANGED: windowPosChanged(h, reinterpret_cast<const WINDOWPOS*>(lp)); return true;
        case WM_ACTIVATE:
            // A nonzero high word means the window is minimised, and it then does not take the
            // focus.
            if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) SetFocus(h);
            return true;
        case WM_MOUSEACTIVATE:
            if (parentWants(h, msg, wp, lp, result)) return true;
            *result = MA_ACTIVATE;
            return true;
        case WM_CANCELMODE:
            if (GetCapture() == h) ReleaseCapture();
            return true;
        case WM_NCLBUTTONDOWN: {
            // The hit codes HTLEFT to HTBOTTOMRIGHT run in the same order as the edge codes 1 to
            // 8, so a subtraction converts them: HTTOPLEFT is 13, and 13 - 10 + 1 gives 4,
            // kWmszTopLeft. Sending a command instead of acting directly lets the window's own
            // procedure step in.
            const LRESULT hit = static_cast<LRESULT>(wp);
            if (hit == HTCAPTION) send(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lp);
            else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
                send(h, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(hit - HTLEFT + 1), lp);
            else if (hit == HTCLOSE) send(h, WM_SYSCOMMAND, SC_CLOSE, lp);
            else if (hit == HTMINBUTTON) send(h, WM_SYSCOMMAND, SC_MINIMIZE, lp);
            else if (hit == HTMAXBUTTON) send(h, WM_SYSCOMMAND, IsZoomed(h) ? SC_RESTORE : SC_MAXIMIZE, lp);
            return true;
        }
        case WM_NCLBUTTONDBLCLK: {
            const LRESULT hit = static_cast<LRESULT>(wp);
            // Only a window with a maximise box reacts to a double click on its caption, which
            // switches between maximised and restored.
            if (hit == HTCAPTION && (GetWindowLongA(h, GWL_STYLE) & WS_MAXIMIZEBOX))
                send(h, WM_SYSCOMMAND, IsZoomed(h) ? SC_RESTORE : SC_MAXIMIZE, lp);
            else if (hit == HTSYSMENU)
                send(h, WM_SYSCOMMAND, SC_CLOSE, lp);
            return true;
        }
        case WM_SYSCOMMAND: *result = sysCommand(h, wp, lp); return true;
        case WM_STYLECHANGED:
            // A window made or unmade layered is composed anew; unmade, it forgets its
            // attributes (set again, it stays hidden until they are given again).
            if (wp == static_cast<WPARAM>(GWL_EXSTYLE) && lp) {
                const auto* ss = reinterpret_cast<const STYLESTRUCT*>(lp);
                // The exclusive or leaves the bits that differ, so other extended style changes do
                // not cause a new composition.
                if ((ss->styleOld ^ ss->styleNew) & WS_EX_LAYERED) {
                    if (!(ss->styleNew & WS_EX_LAYERED)) {
                        // The lock ends with this block, before markScreenDirty is called.
                        std::lock_guard<std::mutex> lk(uc::wmMutex());
                        if (uc::Window* w = recLocked(h)) stateLocked(*w).layeredSet = false;
                    }
                    markScreenDirty();
                }
            }
            return true;
        case WM_NCMOUSELEAVE: return true;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            // The system colours: window colours for edits and lists, the button face else.
            const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
            HDC dc = reinterpret_cast<HDC>(wp);
            // The colours set on the context serve the control's text, and the returned brush its
            // background. System colour brushes belong to the system, so the receiver must not
            // delete them.
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
            *result = reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : msg == WM_CTLCOLORSCROLLBAR ? COLOR_SCROLLBAR : COLOR_BTNFACE));
            return true;
        }
        default: return false;
    }
}

}  // namespace plat::wm

using namespace plat::wm;

namespace win {

BOOL DrawCaption(HWND hwnd, HDC dc, const RECT* rc, UINT flags) {
    Info in;
    if (!rc || !dc || !info(hwnd, &in)) return FALSE;
    // Masking out WS_SYSMENU leaves just the bar and its title, without buttons or room for an
    // icon. The colours follow the caller's flag, not the window's state.
    drawCaptionBar(hwnd, dc, *rc, in.style & ~WS_SYSMENU, in.ex, (flags & DC_ACTIVE) != 0);
    return TRUE;
}

BOOL FlashWindow(HWND hwnd, BOOL) { return IsWindow(hwnd) ? TRUE : FALSE; }

// Runs in three steps, because the menu check calls a hook and must happen outside the lock. A
// null menu is allowed and takes the bar away.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->parent || (w->style & WS_CHILD)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    if (menu && !validMenu(menu)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        // The window is looked up again, as it may have gone while the lock was free.
        if (uc::Window* w = recLocked(hwnd)) w->id = reinterpret_cast<LONG_PTR>(menu);
    }
    // Position and size stay as they are; SWP_FRAMECHANGED has the client area worked out anew, so
    // that it makes or gives up room for the bar.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    Info in;
    if (!info(hwnd, &in) || in.child) return nullptr;
    // The handle is checked on each call, so a menu destroyed after SetMenu reads as null although
    // the id still holds it.
    return validMenu(in.menu) ? in.menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    Info in;
    if (!infoWithMenu(hwnd, &in) || !in.menu) return FALSE;
    // RDW_FRAME together with RDW_INVALIDATE requests the non-client painting that draws the bar,
    // and children are left alone.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    return TRUE;
}

}  // namespace win
