// Showing, moving and sizing windows: SetWindowPos with its flags, ShowWindow with every SW_*
// command, minimised and maximised states, window placement, the show at creation and the
// hide at destruction.
#include <algorithm>

#include "plat/backend.h"
#include "user/input_internal.h"
#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

namespace {

// Internal WINDOWPOS flags: the client area did not change size / place.
constexpr UINT kNoClientSize = 0x0800;
// setWindowPosImpl sets these two bits in the WM_WINDOWPOSCHANGED it sends, and windowPosChanged
// reads them to leave out WM_SIZE or WM_MOVE.
constexpr UINT kNoClientMove = 0x1000;

// Where minimize puts a window that has no minimised position of its own, far outside the screen.
constexpr int kMinimizedX = -32000;
constexpr int kMinimizedY = -32000;

// The wParam of WM_SIZE for a style; minimised wins if both bits are set.
int sizeType(DWORD style) {
    if (style & WS_MINIMIZE) return SIZE_MINIMIZED;
    if (style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

}  // namespace

// Brings a top-level window's drawing surface in line with its size and style. Needs wmMutex and
// must run after each change of rect, visibility or minimised state. Children have no surface of
// their own and draw on that of their top-level window.
void syncSurfaceLocked(uc::Window& w) {
    if (w.parent || w.messageOnly) return;
    WinState& st = stateLocked(w);
    const int cw = w.rect.right - w.rect.left, ch = w.rect.bottom - w.rect.top;
    const bool want = (w.style & WS_VISIBLE) && !(w.style & WS_MINIMIZE) && cw > 0 && ch > 0;
    if (!want) {
        st.surface.reset();
        return;
    }
    if (st.surface && st.surface->width() == cw && st.surface->height() == ch) return;
    auto fresh = gdi::CreateSurface(cw, ch, 32, false);
    if (st.surface) {
        // What was drawn stays where it was; the new parts are painted after invalidation.
        const int rw = std::min(cw, st.surface->width()), rh = std::min(ch, st.surface->height());
        // Copies the part both sizes share, at four bytes a pixel. Going from 300 by 200 to 400 by
        // 150 copies 150 rows of 1200 bytes.
        for (int y = 0; y < rh; ++y)
            std::copy_n(st.surface->row(y), static_cast<size_t>(rw) * 4, fresh->row(y));
    }
    st.surface = fresh;
}

// The values a window is offered in WM_GETMINMAXINFO before it changes them. The space to fill is
// the screen, or the parent's client area for a child.
MINMAXINFO defaultMinMax(HWND h) {
    MINMAXINFO mmi{};
    DWORD style = 0, ex = 0;
    SIZE area = screenSize();
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (uc::Window* w = recLocked(h)) {
            style = w->style;
            ex = w->exStyle;
            if (w->parent)
                if (uc::Window* p = recLocked(w->parent))
                    area = SIZE{p->client.right - p->client.left, p->client.bottom - p->client.top};
        }
    }
    int fx, fy, cap;
    frameMetrics(style, ex, &fx, &fy, &cap);
    // The maximised window is larger than the area by its frame, which hangs over each edge. For a
    // 1024 by 768 area and a frame of 4, the size is 1032 by 776 and the position (-4, -4).
    mmi.ptMaxSize = POINT{area.cx + 2 * fx, area.cy + 2 * fy};
    mmi.ptMaxPosition = POINT{-fx, -fy};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    return mmi;
}

// The path that moves, sizes, orders, shows and hides windows. It asks with WM_WINDOWPOSCHANGING,
// gets the client area from WM_NCCALCSIZE, stores the result under the lock, repaints, activates
// and reports with WM_WINDOWPOSCHANGED. Messages go out with no lock held, and since a handler may
// destroy the window, it is checked again after them.
bool setWindowPosImpl(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    ensureInstalled();
    auto w = alive(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (h == GetDesktopWindow()) return false;
    cx = std::max(0, cx);
    cy = std::max(0, cy);
    RECT oldRect, oldClient;
    bool wasVisible, isChild;
    HWND parent;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        oldRect = w->rect;
        oldClient = w->client;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        isChild = w->parent != nullptr;
        parent = w->parent;
    }
    // Showing a visible window or hiding a hidden one is no change, so the flag is dropped. The
    // later steps can then take a remaining flag as a real change of visibility.
    if ((flags & SWP_SHOWWINDOW) && wasVisible) flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !wasVisible) flags &= ~SWP_HIDEWINDOW;
    if (flags & SWP_HIDEWINDOW) flags &= ~SWP_SHOWWINDOW;
    if (isChild) flags |= SWP_NOACTIVATE;
    // A position or size equal to the present one is turned into the matching flag, so that the
    // handlers are told that nothing changes there.
    if (!(flags & SWP_NOMOVE) && x == oldRect.left && y == oldRect.top) flags |= SWP_NOMOVE;
    if (!(flags & SWP_NOSIZE) && cx == oldRect.right - oldRect.left && cy == oldRect.bottom - oldRect.top)
        flags |= SWP_NOSIZE;
    if (!(flags & SWP_NOZORDER) && after == h) flags |= SWP_NOZORDER;

    // The fields hold the real rectangle even where a flag says to ignore them, so a handler can
    // read them in either case.
    WINDOWPOS pos{h, after, (flags & SWP_NOMOVE) ? oldRect.left : x, (flags & SWP_NOMOVE) ? oldRect.top : y,
                  (flags & SWP_NOSIZE) ? oldRect.right - oldRect.left : cx,
                  (flags & SWP_NOSIZE) ? oldRect.bottom - oldRect.top : cy, flags};
    if (!(flags & SWP_NOSENDCHANGING)) {
        send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        if (!alive(h)) return false;
        // The handler may have rewritten the request, so the flags and the order are taken back
        // from pos.
        flags = pos.flags;
        after = pos.hwndInsertAfter;
    }
    RECT newRect{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
    // With SWP_NOMOVE a position changed by the handler does not count. If the window is at 10 and
    // pos.x came back as 50, the shift of -40 returns it to 10. SWP_NOSIZE restores the old size
    // in the same way.
    if (flags & SWP_NOMOVE) newRect = offsetRect(newRect, oldRect.left - newRect.left, oldRect.top - newRect.top);
    if (flags & SWP_NOSIZE) {
        newRect.right = newRect.left + (oldRect.right - oldRect.left);
        newRect.bottom = newRect.top + (oldRect.bottom - oldRect.top);
    }
    // Judged by the final rectangles and not by the flags, since the handler may have altered
    // either.
    const bool sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
                       (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
    const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;

    // The client area comes from WM_NCCALCSIZE when the frame or the size changes.
    RECT newClient = oldClient;
    if (sized || (flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p{};
        p.rgrc[0] = newRect;
        p.rgrc[1] = oldRect;
        // The stored client area is relative to the window corner, while the message works in the
        // coordinates of the window rectangle.
        p.rgrc[2] = offsetRect(oldClient, oldRect.left, oldRect.top);
        p.lppos = &pos;
        send(h, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
        if (!alive(h)) return false;
        // The handler returns the client area in the same coordinates as the window. For a window
        // at (100, 100) and an answer of {104, 123, 396, 296}, the stored client area is {4, 23,
        // 296, 196}.
        newClient = offsetRect(p.rgrc[0], -newRect.left, -newRect.top);
        // A frame larger than the window could turn the rectangle inside out; the client area is
        // then empty instead.
        newClient.right = std::max(newClient.left, newClient.right);
        newClient.bottom = std::max(newClient.top, newClient.bottom);
    }
    const bool clientSized = (newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
                             (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top);
    // A move of the window also moves the client area, because WM_MOVE reports it in the parent's
    // coordinates.
    const bool clientMoved = moved || newClient.left != oldClient.left || newClient.top != oldClient.top;

    bool zChanged = false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (w->state == uc::WndState::Dead) return false;
        // The rectangle, the style and the order change under one lock, so other threads do not
        // see half of the change. syncSurfaceLocked comes last in the block because it depends on
        // both the new size and the new visibility.
        w->rect = newRect;
        w->client = newClient;
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        if (!(flags & SWP_NOZORDER)) {
            std::vector<HWND>* sib = &uc::topLevels();
            if (w->parent)
                if (uc::Window* p = recLocked(w->parent)) sib = &p->children;
            // Compared with the list afterwards, since placing a window may leave it where it was.
            // Only a real change of order makes a child repaint.
            std::vector<HWND> before = *sib;
            placeInZOrderLocked(*w, after);
            if (!(flags & SWP_NOOWNERZORDER)) raiseOwnedLocked(*w);
            zChanged = before != *sib;
        } else if ((flags & SWP_SHOWWINDOW) && !w->parent) {
            normaliseBandsLocked();
        }
        syncSurfaceLocked(*w);
    }

    // Repainting what changed.
    if (!(flags & SWP_NOREDRAW)) {
        const bool nowVisible = (flags & SWP_HIDEWINDOW) ? false : (wasVisible || (flags & SWP_SHOWWINDOW));
        // Uses the old rectangle, the place the child has left, where the parent must now paint.
        if (isChild && (flags & SWP_HIDEWINDOW)) exposeParentArea(parent, oldRect);
        if (isChild && nowVisible && (moved || sized)) exposeParentArea(parent, oldRect);
        // A top-level window that only moved keeps its pixels, because its surface moves with it.
        // A child shares the surface of its top-level window, so moving or reordering it means
        // painting it again.
        if (nowVisible && ((flags & SWP_SHOWWINDOW) || sized || (isChild && (moved || zChanged))))
            invalidateWindow(h, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        else if (nowVisible && (flags & SWP_FRAMECHANGED))
            invalidateWindow(h, nullptr, RDW_INVALIDATE | RDW_FRAME);
    }
    markScreenDirty();

    // Activation. A window being hidden gives it up after WM_WINDOWPOSCHANGED.
    if (!(flags & SWP_HIDEWINDOW) && !isChild && !(flags & SWP_NOACTIVATE)) {
        bool canActivate;
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            // The style is read again because the call may just have shown the window.
            canActivate = (w->style & WS_VISIBLE) && !(w->exStyle & WS_EX_NOACTIVATE);
        }
        if (canActivate) activate(h, WA_ACTIVE);
    }
    // Gives a newly shown window its frame and background at once. WM_PAINT is left to the message
    // loop.
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOREDRAW) && alive(h)) updateNow(h, false, true);

    // Activation or the erase may have destroyed the window. The position change itself was made,
    // so the call still succeeds, but a hidden window must also give up what leaveWindow takes
    // from it.
    if (!alive(h)) {
        if (flags & SWP_HIDEWINDOW) leaveWindow(h, false);
        return true;
    }
    pos.x = newRect.left;
    pos.y = newRect.top;
    pos.cx = newRect.right - newRect.left;
    pos.cy = newRect.bottom - newRect.top;
    // Reports what really happened, including changes made by the handlers of the two earlier
    // messages.
    pos.flags = flags | (clientSized ? 0 : kNoClientSize) | (clientMoved ? 0 : kNoClientMove);
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized) pos.flags |= SWP_NOSIZE;
    send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (flags & SWP_HIDEWINDOW) leaveWindow(h, false);
    return true;
}

// What DefWindowProc does with WM_WINDOWPOSCHANGED: WM_MOVE and WM_SIZE for the client area.
void windowPosChanged(HWND h, const WINDOWPOS* pos) {
    if (!pos) return;
    RECT client, rect;
    DWORD style;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return;
        client = w->client;
        rect = w->rect;
        style = w->style;
    }
    // The position is the client corner, each half cut to 16 bits. A corner at -32000 goes out as
    // 0x8300, so the receiver must read the halves as signed.
    if (!(pos->flags & kNoClientMove))
        send(h, WM_MOVE, 0,
             MAKELPARAM(static_cast<unsigned>(rect.left + client.left) & 0xFFFF,
                        static_cast<unsigned>(rect.top + client.top) & 0xFFFF));
    if (!(pos->flags & kNoClientSize))
        send(h, WM_SIZE, static_cast<WPARAM>(sizeType(style)),
             MAKELPARAM(static_cast<unsigned>(client.right - client.left), static_cast<unsigned>(client.bottom - client.top)));
}

namespace {

// Gives 0 for a window that is gone, which callers read as hidden, restored and not a child.
DWORD styleOf(HWND h) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(h);
    return w ? w->style : 0;
}

// Looks only at the window's own style bit, so a child of a hidden parent still counts as visible
// here.
bool isVisible(HWND h) { return (styleOf(h) & WS_VISIBLE) != 0; }

// Remembers the restored rectangle before the window leaves the normal state.
void saveNormalLocked(uc::Window& w) {
    WinState& st = stateLocked(w);
    // Must run before the style bits change. When a maximised window is minimised, the rectangle
    // saved earlier is kept and not replaced by the maximised one.
    if (!(w.style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        st.normal = w.rect;
        st.hasNormal = true;
    }
}

RECT normalRect(HWND h) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(h);
    if (!w) return RECT{};
    WinState& st = stateLocked(*w);
    // A window that never left the normal state has nothing saved, so its present rectangle is
    // used.
    return st.hasNormal ? st.normal : w->rect;
}

// Marks the window as minimised, moves it to its minimised place and settles which window is
// active. wasVisible is the state before the call and decides whether WM_SHOWWINDOW and
// SWP_SHOWWINDOW are needed.
bool minimize(HWND h, bool activateIt, bool wasVisible) {
    bool mainWindow = false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return false;
        // An unowned top-level (the main form, the application window) takes the host window
        // with it; other windows only become iconic.
        mainWindow = !w->parent && !w->owner && !w->messageOnly && !(w->style & WS_MINIMIZE);
        if (w->style & WS_MINIMIZE) {
            // Already minimised and visible, so nothing is left to do. A hidden minimised window
            // goes on and is shown.
            if (wasVisible) return true;
        } else {
            saveNormalLocked(*w);
            WinState& st = stateLocked(*w);
            st.restoreToMaximized = (w->style & WS_MAXIMIZE) != 0;
            // The style must change before setWindowPosImpl runs, because the surface is dropped
            // and the WM_SIZE type chosen by this bit.
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        }
    }
    if (!wasVisible) send(h, WM_SHOWWINDOW, TRUE, 0);
    POINT p{kMinimizedX, kMinimizedY};
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (uc::Window* w = recLocked(h)) {
            WinState& st = stateLocked(*w);
            // The position (-1, -1) stands for none set.
            if (st.minPos.x != -1 || st.minPos.y != -1) p = st.minPos;
        }
    }
    // The position change does not activate; that is decided below, after the host window has been
    // dealt with.
    UINT flags = SWP_FRAMECHANGED | SWP_NOZORDER | (wasVisible ? 0 : SWP_SHOWWINDOW) | SWP_NOACTIVATE;
    setWindowPosImpl(h, nullptr, p.x, p.y, GetSystemMetrics(SM_CXMINIMIZED), GetSystemMetrics(SM_CYMINIMIZED), flags);
    if (mainWindow && plat::IsGuiThread()) backend().minimizeHost();
    if (activateIt)
        activate(h, WA_ACTIVE);
    else if (activeWindow() == h) {
        // A minimised window must not stay active, so another one takes over, or none if there is
        // no candidate.
        HWND next = nextToActivate(h);
        if (next) activate(next, WA_ACTIVE);
        else deactivateAll();
    }
    return true;
}

bool maximize(HWND h, bool wasVisible) {
    MINMAXINFO mmi = defaultMinMax(h);
    // Asked before the style changes and with no lock held; the window may set its own maximised
    // size and place.
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return false;
        saveNormalLocked(*w);
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        WinState& st = stateLocked(*w);
        st.maxPos = mmi.ptMaxPosition;
    }
    if (!wasVisible) send(h, WM_SHOWWINDOW, TRUE, 0);
    // Without SWP_NOACTIVATE, a maximised top-level window is also raised and activated.
    UINT flags = SWP_FRAMECHANGED | (wasVisible ? 0 : SWP_SHOWWINDOW);
    setWindowPosImpl(h, HWND_TOP, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x, mmi.ptMaxSize.y, flags);
    return true;
}

bool restore(HWND h, bool activateIt, bool wasVisible) {
    DWORD style = styleOf(h);
    bool toMax = false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (uc::Window* w = recLocked(h)) toMax = (w->style & WS_MINIMIZE) && stateLocked(*w).restoreToMaximized;
    }
    if (toMax) {
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            if (uc::Window* w = recLocked(h)) w->style &= ~WS_MINIMIZE;
        }
        return maximize(h, wasVisible);
    }
    if (!wasVisible) send(h, WM_SHOWWINDOW, TRUE, 0);
    if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        // Read before the bits are cleared and the window is moved, since without a saved
        // rectangle the present one is returned.
        RECT r = normalRect(h);
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            if (uc::Window* w = recLocked(h)) {
                w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                stateLocked(*w).restoreToMaximized = false;
            }
        }
        // Raising and activating go together: a window restored without activation also keeps its
        // place in the order.
        UINT flags = SWP_FRAMECHANGED | (wasVisible ? 0 : SWP_SHOWWINDOW) | (activateIt ? 0 : SWP_NOACTIVATE) |
                     (activateIt ? 0 : SWP_NOZORDER);
        setWindowPosImpl(h, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    } else {
        // The window was in the normal state already, so only its visibility, order and activation
        // can change.
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | (wasVisible ? 0 : SWP_SHOWWINDOW) |
                     (activateIt ? 0 : SWP_NOACTIVATE | SWP_NOZORDER);
        setWindowPosImpl(h, HWND_TOP, 0, 0, 0, 0, flags);
    }
    return true;
}

}  // namespace

// A maximised window takes the maximised place the new screen gives it.
void refitMaximized(HWND h) {
    DWORD style = styleOf(h);
    if (!(style & WS_MAXIMIZE) || (style & WS_MINIMIZE) || !(style & WS_VISIBLE)) return;
    MINMAXINFO mmi = defaultMinMax(h);
    // The window is asked again, so a size limit of its own holds on the new screen too. Hidden
    // and minimised windows were left out above.
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (uc::Window* w = recLocked(h)) stateLocked(*w).maxPos = mmi.ptMaxPosition;
    }
    setWindowPosImpl(h, nullptr, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x, mmi.ptMaxSize.y,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shows a window that was created with WS_VISIBLE (and WS_MINIMIZE or WS_MAXIMIZE).
void showOnCreate(HWND h) {
    DWORD style, ex;
    bool child;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return;
        style = w->style;
        ex = w->exStyle;
        child = w->parent != nullptr;
        // The bits are taken off so that the window counts as being in the normal state and
        // ShowWindow below carries out the whole change, saving the creation rectangle as the
        // normal one.
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    }
    if (style & WS_MINIMIZE) {
        ShowWindow(h, SW_SHOWMINNOACTIVE);
        return;
    }
    if (style & WS_MAXIMIZE) {
        ShowWindow(h, SW_SHOWMAXIMIZED);
        return;
    }
    send(h, WM_SHOWWINDOW, TRUE, 0);
    UINT flags = SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
    if (child || (ex & WS_EX_NOACTIVATE)) flags |= SWP_NOACTIVATE;
    setWindowPosImpl(h, nullptr, 0, 0, 0, 0, flags);
}

// Hides a window that is being destroyed and takes activation, focus and capture from it.
void destroyingWindow(HWND h) {
    if (nonClientHooks().windowGone) nonClientHooks().windowGone(h);
    // Its caret goes with it (the area it was drawn on is repainted or gone).
    input::caretWindowGone(h);
    bool visible = isVisible(h);
    // A child is hidden as ShowWindow(SW_HIDE) would, WM_SHOWWINDOW(FALSE) first; a top-level
    // window only through the position change.
    if (visible && (styleOf(h) & WS_CHILD)) {
        send(h, WM_SHOWWINDOW, FALSE, 0);
        // The handler of WM_SHOWWINDOW may have hidden or destroyed the window, in which case
        // there is nothing more to hide.
        visible = alive(h) && isVisible(h);
    }
    if (visible)
        setWindowPosImpl(h, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Runs after the hiding, even for a window that was not visible, since a hidden window may
    // still hold the capture, for example.
    leaveWindow(h, true);
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    if (uc::Window* w = recLocked(h)) {
        releaseOwnDC(*w);
        stateLocked(*w).surface.reset();
    }
}

// Called once w->parent already names the new parent. oldRect is the window's place in the old
// parent's client area, which has to be repainted there.
void reparented(HWND h, HWND oldParent, const RECT& oldRect) {
    bool visible;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return;
        visible = (w->style & WS_VISIBLE) != 0;
        // A window that became top-level draws on a surface of its own; a child on its top's.
        if (w->parent) stateLocked(*w).surface.reset();
        else syncSurfaceLocked(*w);
    }
    if (!visible) return;
    if (oldParent && alive(oldParent)) exposeParentArea(oldParent, oldRect);
    invalidateWindow(h, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    markScreenDirty();
}

}  // namespace plat::wm

using namespace plat;
using namespace plat::wm;

namespace win {

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return setWindowPosImpl(hwnd, insertAfter, x, y, cx, cy, flags) ? TRUE : FALSE;
}

// Without repaint nothing is invalidated, neither the window nor the area it leaves in its parent,
// so the caller must see to both.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return setWindowPosImpl(hwnd, nullptr, x, y, width, height,
                            SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW))
               ? TRUE
               : FALSE;
}

// The result is whether the window was visible before, not whether the call worked, so showing a
// hidden window returns FALSE. WM_SHOWWINDOW goes out only when the visibility changes, before the
// position change.
BOOL ShowWindow(HWND hwnd, int cmd) {
    ensureInstalled();
    if (!alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool wasVisible = isVisible(hwnd);
    const bool child = (styleOf(hwnd) & WS_CHILD) != 0;
    switch (cmd) {
        case SW_HIDE:
            if (!wasVisible) return FALSE;
            send(hwnd, WM_SHOWWINDOW, FALSE, 0);
            setWindowPosImpl(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        case SW_SHOWMINIMIZED: minimize(hwnd, !child, wasVisible); break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case 11:  // SW_FORCEMINIMIZE
            // These commands do not activate the window, and minimize passes the activation on if
            // the window had it.
            minimize(hwnd, false, wasVisible);
            break;
        case SW_SHOWMAXIMIZED: maximize(hwnd, wasVisible); break;
        case SW_SHOWNOACTIVATE: restore(hwnd, false, wasVisible); break;
        case SW_SHOW:
            if (!wasVisible) send(hwnd, WM_SHOWWINDOW, TRUE, 0);
            // A top-level window is raised and activated even if it was visible already. A child
            // keeps its place among its siblings and is not activated.
            setWindowPosImpl(hwnd, HWND_TOP, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | (wasVisible ? 0 : SWP_SHOWWINDOW) | (child ? SWP_NOZORDER : 0));
            break;
        case SW_SHOWNA:
            if (!wasVisible) send(hwnd, WM_SHOWWINDOW, TRUE, 0);
            // Only the visibility changes; order, place and activation stay as they are.
            setWindowPosImpl(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (wasVisible ? 0 : SWP_SHOWWINDOW));
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT: restore(hwnd, !child, wasVisible); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL ShowOwnedPopups(HWND owner, BOOL show) {
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        // The windows are collected first because ShowWindow sends messages and takes wmMutex
        // itself. Only popups owned directly by owner are included, not those owned by one of its
        // popups.
        for (HWND t : uc::topLevels())
            if (uc::Window* w = recLocked(t))
                if (w->owner == owner && (w->style & WS_POPUP)) owned.push_back(t);
    }
    for (HWND h : owned) ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(hwnd);
    // Unlike isVisible, this does not go by the window's own style bit alone, and a window being
    // destroyed counts as hidden.
    return w && w->state != uc::WndState::Destroying && shownLocked(*w) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) { return (styleOf(hwnd) & WS_MAXIMIZE) ? TRUE : FALSE; }
BOOL IsIconic(HWND hwnd) { return (styleOf(hwnd) & WS_MINIMIZE) ? TRUE : FALSE; }
// Despite the name, the window is minimised and not destroyed, as in Windows.
BOOL CloseWindow(HWND hwnd) { return alive(hwnd) ? (ShowWindow(hwnd, SW_MINIMIZE), TRUE) : FALSE; }
BOOL OpenIcon(HWND hwnd) { return alive(hwnd) ? (ShowWindow(hwnd, SW_RESTORE), TRUE) : FALSE; }

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
    ensureInstalled();
    if (!wp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    WinState& st = stateLocked(*w);
    wp->length = sizeof(WINDOWPLACEMENT);
    wp->flags = st.restoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
    if (w->style & WS_MINIMIZE) wp->showCmd = SW_SHOWMINIMIZED;
    else if (w->style & WS_MAXIMIZE) wp->showCmd = SW_SHOWMAXIMIZED;
    else if (w->style & WS_VISIBLE) wp->showCmd = SW_SHOWNORMAL;
    else wp->showCmd = SW_HIDE;
    wp->ptMinPosition = st.minPos;
    wp->ptMaxPosition = st.maxPos;
    // The saved rectangle counts only while the window is minimised or maximised. In the normal
    // state it may be out of date, so the present one is returned.
    wp->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) && st.hasNormal ? st.normal : w->rect;
    return TRUE;
}

// Stores the placement, moves the window if it is in the normal state and then applies showCmd
// through ShowWindow.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
    ensureInstalled();
    if (!wp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD style;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        WinState& st = stateLocked(*w);
        st.normal = wp->rcNormalPosition;
        st.hasNormal = true;
        // The minimised position is taken only when the flag says it is valid; the maximised one
        // is always stored.
        if (wp->flags & WPF_SETMINPOSITION) st.minPos = wp->ptMinPosition;
        st.maxPos = wp->ptMaxPosition;
        st.restoreToMaximized = (wp->flags & WPF_RESTORETOMAXIMIZED) != 0;
        style = w->style;
    }
    const RECT& r = wp->rcNormalPosition;
    // A minimised or maximised window stays where it is, and restoring it uses the rectangle
    // stored above. A normal one must move before ShowWindow, because minimising or maximising
    // saves the rectangle it has at that moment.
    if (!(style & (WS_MINIMIZE | WS_MAXIMIZE)))
        setWindowPosImpl(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, static_cast<int>(wp->showCmd));
    return TRUE;
}

}  // namespace win
