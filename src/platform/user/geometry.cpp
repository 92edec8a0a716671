// Window geometry: positions in parent, client and screen coordinates, visible regions,
// point lookup, rectangle helpers.
#include <algorithm>

#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

// Callers in this code look the window up before they lock wmMutex, not while holding it.
WindowPtr alive(HWND h) { return uc::findWindow(h, true); }

// Call with wmMutex held, and do not use the pointer after releasing it. Only Dead windows are
// filtered out, so code that needs a fully live window must also test for Alive, as findIn does.
uc::Window* recLocked(HWND h) {
    if (!h) return nullptr;
    auto w = uc::windowTable().get(HandleValue(h));
    if (!w || w->state == uc::WndState::Dead) return nullptr;
    return w.get();  // the table keeps it alive while the lock is held
}

// Created on first access. The cast is unchecked, so wmState must never hold any other type.
WinState& stateLocked(uc::Window& w) {
    if (!w.wmState) w.wmState = std::make_shared<WinState>();
    return *static_cast<WinState*>(w.wmState.get());
}

// A window's rect is relative to its parent's client area, and client is relative to the window's
// own corner. A child at left 10, in a parent at left 100 whose client starts at 4, has screen x
// 114. The walk stops at a parent that is gone.
POINT windowOriginLocked(const uc::Window& w) {
    POINT p{w.rect.left, w.rect.top};
    const uc::Window* cur = &w;
    // The limit ends the walk even if the parent links form a loop.
    for (int guard = 0; cur->parent && guard < 1000; ++guard) {
        const uc::Window* par = recLocked(cur->parent);
        if (!par) break;
        p.x += par->rect.left + par->client.left;
        p.y += par->rect.top + par->client.top;
        cur = par;
    }
    return p;
}

POINT clientOriginLocked(const uc::Window& w) {
    POINT p = windowOriginLocked(w);
    return POINT{p.x + w.client.left, p.y + w.client.top};
}

uc::Window* topOfLocked(uc::Window& w) {
    uc::Window* cur = &w;
    for (int guard = 0; cur->parent && guard < 1000; ++guard) {
        uc::Window* par = recLocked(cur->parent);
        if (!par) break;
        cur = par;
    }
    return cur;
}

// Follows owner links, not parent links, so a child window without an owner is returned itself.
uc::Window* ownerRootLocked(uc::Window& w) {
    uc::Window* cur = &w;
    for (int guard = 0; cur->owner && guard < 1000; ++guard) {
        uc::Window* o = recLocked(cur->owner);
        if (!o) break;
        cur = o;
    }
    return cur;
}

// A window counts as shown only if it and all its ancestors have WS_VISIBLE. Unlike the origin
// walk, a lost parent or an overlong chain gives false.
bool shownLocked(const uc::Window& w) {
    const uc::Window* cur = &w;
    for (int guard = 0; guard < 1000; ++guard) {
        if (!(cur->style & WS_VISIBLE)) return false;
        if (!cur->parent) return !cur->messageOnly;
        cur = recLocked(cur->parent);
        if (!cur) return false;
    }
    return false;
}

// Coordinates are relative to the outer corner of the top-level window, not its client area. For
// the top-level window itself the result starts at 0, 0.
RECT rectInTopLocked(const uc::Window& w) {
    uc::Window& top = *topOfLocked(const_cast<uc::Window&>(w));
    POINT o = windowOriginLocked(w);
    POINT t = windowOriginLocked(top);
    int dx = o.x - t.x, dy = o.y - t.y;
    return RECT{dx, dy, dx + (w.rect.right - w.rect.left), dy + (w.rect.bottom - w.rect.top)};
}

namespace {

// Visible siblings above w in its parent's child list, as rectangles in top coordinates.
void subtractSiblingsAbove(const uc::Window& w, gdi::Rgn& rgn) {
    // Top-level windows have no parent record to list their siblings, so nothing is subtracted for
    // them.
    if (!w.parent) return;
    uc::Window* par = recLocked(w.parent);
    if (!par) return;
    for (HWND s : par->children) {
        // Children are listed topmost first, so those after w lie below it and cannot cover it.
        if (s == w.self) break;
        uc::Window* sw = recLocked(s);
        if (!sw || !(sw->style & WS_VISIBLE)) continue;
        rgn.subtract(gdi::Rgn(rectInTopLocked(*sw)));
    }
}

}  // namespace

// Starts from the window or client area, then cuts it down to each ancestor's client area in turn.
// The result is in top-level window coordinates and is empty for a hidden or message-only window.
gdi::Rgn visibleRgnLocked(const uc::Window& w, bool client, bool clipChildren, bool clipSiblings) {
    if (!shownLocked(w) || w.messageOnly) return gdi::Rgn();
    RECT wr = rectInTopLocked(w);
    RECT area = client ? RECT{wr.left + w.client.left, wr.top + w.client.top, wr.left + w.client.right,
                              wr.top + w.client.bottom}
                       : wr;
    gdi::Rgn rgn(area);
    if (clipSiblings) subtractSiblingsAbove(w, rgn);
    const uc::Window* cur = &w;
    for (int guard = 0; cur->parent && guard < 1000; ++guard) {
        const uc::Window* par = recLocked(cur->parent);
        if (!par) break;
        RECT pr = rectInTopLocked(*par);
        rgn.intersectRect(RECT{pr.left + par->client.left, pr.top + par->client.top, pr.left + par->client.right,
                               pr.top + par->client.bottom});
        // Each ancestor's own style decides whether its siblings cut the region; clipSiblings
        // applies to w alone.
        if (par->style & WS_CLIPSIBLINGS) subtractSiblingsAbove(*par, rgn);
        cur = par;
    }
    if (clipChildren)
        for (HWND c : w.children) {
            uc::Window* cw = recLocked(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            rgn.subtract(gdi::Rgn(rectInTopLocked(*cw)));
        }
    return rgn;
}

// Returns a copy, so changes to it do not reach the handle. A handle that is not a region gives an
// empty one.
gdi::Rgn rgnOf(HRGN h) {
    auto r = gdi::Get<gdi::RegionObj>(h, gdi::Kind::Region);
    return r ? r->rgn : gdi::Rgn();
}

void setRgn(HRGN h, const gdi::Rgn& v) {
    if (auto r = gdi::Get<gdi::RegionObj>(h, gdi::Kind::Region)) r->rgn = v;
}

// Runs the window procedure, which may call back into the window manager, so wmMutex must not be
// held here.
LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return SendMessageA(h, msg, wp, lp); }

namespace {

// Deepest window under a screen point among the siblings in `list` (z-order, top first).
HWND findIn(const std::vector<HWND>& list, POINT pt, LRESULT* hit, bool topLevel) {
    for (HWND h : list) {
        // Copied under the lock, because the lists can change once it is released for the
        // recursion and the message. Each handle is looked up again when its turn comes.
        std::vector<HWND> children;
        bool candidate = false;
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            uc::Window* w = recLocked(h);
            if (!w || w->state != uc::WndState::Alive || !(w->style & WS_VISIBLE)) continue;
            // The two levels differ: minimized top-level windows are skipped but disabled ones are
            // not, while disabled children are skipped so that the point falls to what lies
            // beneath.
            if (topLevel && (w->style & WS_MINIMIZE)) continue;
            if (!topLevel && (w->style & WS_DISABLED)) continue;
            POINT o = windowOriginLocked(*w);
            RECT r{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
            if (!ptIn(r, pt)) continue;
            candidate = true;
            POINT c = clientOriginLocked(*w);
            RECT cr{c.x, c.y, c.x + (w->client.right - w->client.left), c.y + (w->client.bottom - w->client.top)};
            // Children are searched only if the point is in the client area; on the frame or
            // caption the window itself is asked.
            if (ptIn(cr, pt)) children = w->children;
        }
        if (!candidate) continue;
        if (!children.empty()) {
            HWND deeper = findIn(children, pt, hit, false);
            if (deeper) return deeper;
        }
        // Each coordinate is cut to 16 bits: x = -5 travels as 0xFFFB, and the receiver must
        // sign-extend it.
        LRESULT code = send(h, WM_NCHITTEST, 0,
                            MAKELPARAM(static_cast<unsigned>(pt.x) & 0xFFFF, static_cast<unsigned>(pt.y) & 0xFFFF));
        // The window lets the point through, so the search goes on with the next sibling below. If
        // none takes it, the caller's level asks the parent.
        if (code == HTTRANSPARENT) continue;
        if (hit) *hit = code;
        return h;
    }
    return nullptr;
}

}  // namespace

HWND windowFromScreenPoint(POINT pt, LRESULT* hit) {
    ensureInstalled();
    // Preset because findIn writes the code only for a window it returns.
    if (hit) *hit = HTNOWHERE;
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        tops = uc::topLevels();
    }
    return findIn(tops, pt, hit, true);
}

SIZE screenSize() {
    gdi::Surface& s = screenSurface();
    return SIZE{s.width(), s.height()};
}

}  // namespace plat::wm

using namespace plat;
using namespace plat::wm;

namespace win {

// ---- rectangles ------------------------------------------------------------------------------

BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
    if (!r) return FALSE;
    *r = RECT{l, t, rt, b};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return !r || rectEmpty(*r) ? TRUE : FALSE; }
BOOL EqualRect(const RECT* a, const RECT* b) {
    if (!a || !b) return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// Negative amounts shrink, with no check for crossing edges: 0 to 10 with dx = -6 becomes 6 to 4.
BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    *r = offsetRect(*r, dx, dy);
    return TRUE;
}
BOOL PtInRect(const RECT* r, POINT p) { return r && ptIn(*r, p) ? TRUE : FALSE; }
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst) return FALSE;
    if (!a || !b) {
        *dst = RECT{};
        return FALSE;
    }
    // Worked out in a local, so dst may be the same rectangle as a or b.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (rectEmpty(r)) {
        *dst = RECT{};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst) return FALSE;
    // A null rectangle counts as empty, and an empty one is ignored rather than stretching the
    // union towards 0, 0.
    RECT ra = a ? *a : RECT{}, rb = b ? *b : RECT{};
    if (rectEmpty(ra)) {
        *dst = rectEmpty(rb) ? RECT{} : rb;
        return !rectEmpty(rb);
    }
    if (rectEmpty(rb)) {
        *dst = ra;
        return TRUE;
    }
    *dst = RECT{std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
                std::max(ra.bottom, rb.bottom)};
    return TRUE;
}
// The result must stay one rectangle, so a is trimmed only where the overlap spans its full height
// or width and touches an edge. {0,0,100,50} minus {60,0,120,50} gives {0,0,60,50}; a hole in the
// middle leaves a unchanged. If b covers a completely, dst is emptied and FALSE returned.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a) return FALSE;
    RECT r = *a;
    RECT i{};
    if (b && IntersectRect(&i, a, b)) {
        if (i.top == r.top && i.bottom == r.bottom) {
            if (i.left == r.left) r.left = i.right;
            else if (i.right == r.right) r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top) r.top = i.bottom;
            else if (i.bottom == r.bottom) r.bottom = i.top;
        }
    }
    if (rectEmpty(r)) {
        *dst = RECT{};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

// ---- window geometry ---------------------------------------------------------------------------

namespace {

// The rectangle queries: the desktop (or no window) is the whole screen, a window's
// rectangle comes from `of` under the window manager's lock.
template <class Of>
BOOL windowRect(HWND hwnd, LPRECT rc, Of of) {
    ensureInstalled();
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!hwnd || hwnd == GetDesktopWindow()) {
        SIZE s = screenSize();
        *rc = RECT{0, 0, s.cx, s.cy};
        return TRUE;
    }
    auto w = alive(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    *rc = of(*w);
    return TRUE;
}

}  // namespace

BOOL GetWindowRect(HWND hwnd, LPRECT rc) {
    return windowRect(hwnd, rc, [](const uc::Window& w) {
        POINT o = windowOriginLocked(w);
        return RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
    });
}

BOOL GetClientRect(HWND hwnd, LPRECT rc) {
    return windowRect(hwnd, rc, [](const uc::Window& w) {
        // Client coordinates start at 0, 0, and a frame larger than the window gives a size of 0,
        // not a negative one.
        return RECT{0, 0, std::max(0, w.client.right - w.client.left), std::max(0, w.client.bottom - w.client.top)};
    });
}

namespace {

// Null and the desktop count as the screen, with origin 0, 0. On failure it sets no error code;
// the callers do that.
bool clientOrigin(HWND hwnd, POINT* o) {
    if (!hwnd || hwnd == GetDesktopWindow()) {
        *o = POINT{0, 0};
        return true;
    }
    auto w = alive(hwnd);
    if (!w) return false;
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    *o = clientOriginLocked(*w);
    return true;
}

}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    ensureInstalled();
    POINT o;
    if (!pt || !clientOrigin(hwnd, &o)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    ensureInstalled();
    POINT o;
    if (!pt || !clientOrigin(hwnd, &o)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    ensureInstalled();
    POINT a, b;
    if (!clientOrigin(from, &a) || !clientOrigin(to, &b)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Goes from one client area to the screen and back into the other. With origins (100, 50) and
    // (30, 20) the offset is (70, 30), so point (5, 5) becomes (75, 35).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // Two windows with the same origin also return 0, so the cleared error code tells that result
    // from a failure.
    SetLastError(0);
    // dx goes in the low word and dy in the high word: (70, 30) packs to 0x001E0046.
    return static_cast<int>(MAKELONG(static_cast<unsigned>(dx) & 0xFFFF, static_cast<unsigned>(dy) & 0xFFFF));
}

HWND WindowFromPoint(POINT pt) {
    LRESULT hit = 0;
    return windowFromScreenPoint(pt, &hit);
}

// Looks at direct children only and sends no messages, so the lock can be held throughout. A point
// outside the client area gives null; one that hits no child gives the parent.
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
    ensureInstalled();
    auto p = alive(parent);
    if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    RECT cr{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
    if (!ptIn(cr, pt)) return nullptr;
    for (HWND c : p->children) {
        uc::Window* w = recLocked(c);
        if (!w || w->state != uc::WndState::Alive) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(w->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (w->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (w->exStyle & WS_EX_TRANSPARENT)) continue;
        // pt and the child's rect are both relative to the parent's client area, so no conversion
        // is needed.
        if (ptIn(w->rect, pt)) return c;
    }
    return parent;
}

// CWP_ALL filters nothing, so hidden and disabled children can be returned too.
HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

// Grows a wanted client rectangle to the window rectangle around it. With a frame of 4 and a
// caption of 20, {0,0,300,200} becomes {-4,-24,304,204} without a menu. A menu adds the height of
// one row, at the top only.
BOOL AdjustWindowRectEx(LPRECT rc, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fx, fy, cap;
    frameMetrics(style, exStyle, &fx, &fy, &cap);
    rc->left -= fx;
    rc->right += fx;
    rc->top -= fy + cap + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    rc->bottom += fy;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rc, DWORD style, BOOL menu) { return AdjustWindowRectEx(rc, style, menu, 0); }

}  // namespace win
