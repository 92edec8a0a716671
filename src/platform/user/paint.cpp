// Painting: update regions, invalidation and validation, WM_NCPAINT / WM_ERASEBKGND /
// WM_PAINT, BeginPaint and EndPaint, window and screen DCs on the top-level surfaces.
#include <map>

#include "user/input_internal.h"
#include "user/wm_core.h"
#include "win/kernel.h"

using namespace win;

namespace plat::wm {

namespace {

// One record for each DC that BeginPaint or GetDCEx hands out. registerDC stores it under the
// handle value and ReleaseDC takes it out. A DC taken straight from makeWindowDC, as
// sendEraseIfDue does, has no record and must be freed with DeleteDC.
struct DcRecord {
    HWND hwnd = nullptr;
    HRGN ownedRgn = nullptr;  // GetDCEx's clip region, deleted with the DC
    // BeginPaint's DC of a window that does not clip its children: what it paints (window
    // coordinates), covering the children there.
    bool coversChildren = false;
    // Meaningful only while coversChildren is set. EndPaint has to copy it out before ReleaseDC
    // erases the record.
    gdi::Rgn covered;
};

// Guards dcs(). In this file it is not held together with wmMutex, so no lock order exists between
// the two; keep it that way. The mutex and the map are allocated once and not freed, so they still
// work while static objects are being destroyed.
std::mutex& dcMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<uint32_t, DcRecord>& dcs() {
    static auto* m = new std::map<uint32_t, DcRecord>;
    return *m;
}

HWND g_locked = nullptr;  // LockWindowUpdate; under wmMutex

// Shown, and no window in the chain has redrawing switched off; under wmMutex.
bool drawableLocked(uc::Window& w) {
    if (!shownLocked(w)) return false;
    // The walk goes from the window up to its top-level window, so switching redraw off on a
    // parent, or locking it, also stops everything inside it.
    for (uc::Window* cur = &w; cur; cur = cur->parent ? recLocked(cur->parent) : nullptr) {
        if (cur->wmState && stateLocked(*cur).redrawOff) return false;
        if (g_locked && cur->self == g_locked) return false;
    }
    return true;
}

RECT wholeWindow(const uc::Window& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

// self: w is the window the call named (not a child reached through it); its frame is
// repainted on RDW_FRAME even when it has no non-client area, as Windows sends WM_NCPAINT then.
void invalidateLocked(uc::Window& w, const gdi::Rgn* rgn, UINT flags, std::vector<HWND>* toWake, bool self = true) {
    WinState& st = stateLocked(w);
    const bool validate = (flags & RDW_VALIDATE) != 0;
    const bool invalidate = (flags & (RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME)) && !validate;
    // An invalidation of a window that cannot be drawn is dropped, children included, and not kept
    // for later. Whatever makes the window drawable again must invalidate it anew, as
    // LockWindowUpdate does on unlocking. Validation is still carried out on such a window.
    if (invalidate && !drawableLocked(w)) return;
    gdi::Rgn area = rgn ? *rgn : gdi::Rgn(wholeWindow(w));
    area.intersectRect(wholeWindow(w));
    gdi::Rgn clientPart = area;
    clientPart.intersectRect(w.client);
    if (validate) {
        st.update.subtract(rgn ? area : gdi::Rgn(wholeWindow(w)));
        if (flags & RDW_NOINTERNALPAINT) st.internalPaint = false;
        if (flags & RDW_NOERASE) st.erase = false;
        if (flags & RDW_NOFRAME) st.ncPaint = false;
        // With nothing left to paint, a pending erase has no area to work on. The frame flag goes
        // too only when the whole window was validated, because a partial region says nothing
        // about the frame.
        if (st.update.empty()) {
            st.erase = false;
            st.eraseFailed = false;
            if (!rgn) st.ncPaint = false;
        }
    } else {
        if (flags & RDW_INVALIDATE) {
            // With RDW_FRAME the update region may hold parts of the frame as well, which is why
            // code that needs the client part intersects it with w.client.
            gdi::Rgn add = (flags & RDW_FRAME) ? area : clientPart;
            if (!add.empty()) {
                st.update.unite(add);
                if (flags & RDW_ERASE) st.erase = true;
                if (toWake) toWake->push_back(w.self);
            }
            if (flags & RDW_FRAME) {
                gdi::Rgn nc = area;
                nc.subtract(gdi::Rgn(w.client));
                // Take a 100 by 50 window with client area {2, 2, 98, 48} and a region {10, 10,
                // 20, 20}. Nothing of the region lies on the frame, so a child reached through its
                // parent gets no WM_NCPAINT, while a window named in the call does.
                if (!nc.empty() || (self && !area.empty())) st.ncPaint = true;
            }
        }
        // An internal paint makes WM_PAINT due with no update region at all; BeginPaint then
        // returns an empty rcPaint.
        if (flags & RDW_INTERNALPAINT) {
            st.internalPaint = true;
            if (toWake) toWake->push_back(w.self);
        }
    }
    // RDW_ALLCHILDREN reaches the children in any case. Without it they are reached only when
    // RDW_NOCHILDREN is absent and the parent does not clip its children, since only then does the
    // parent paint over them.
    const bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w.style & WS_CLIPCHILDREN));
    if (!children) return;
    for (HWND c : w.children) {
        uc::Window* cw = recLocked(c);
        if (!cw) continue;
        // The child's window rectangle in this window's coordinates.
        const int dx = w.client.left + cw->rect.left, dy = w.client.top + cw->rect.top;
        gdi::Rgn part = rgn ? area : gdi::Rgn(w.client);
        if (!validate) part.intersect(clientPart);
        part.translate(-dx, -dy);
        part.intersectRect(wholeWindow(*cw));
        if (part.empty()) continue;
        // An internal paint concerns only the window the call named, so it is not handed down.
        // RDW_FRAME is added on invalidation so that a child's frame lying under the region is
        // repainted with its client area.
        UINT cf = flags & ~RDW_INTERNALPAINT;
        if (!validate) cf |= RDW_FRAME;
        invalidateLocked(*cw, &part, cf, toWake, false);
    }
}

// Wakes the threads whose windows have something new to paint. The caller must not hold wmMutex,
// which is taken here and is not recursive. The queues are kept by shared_ptr, so they outlive the
// lock and are woken outside it. The calling thread is already running and is skipped.
void wakeOwners(const std::vector<HWND>& hs) {
    std::vector<std::shared_ptr<uc::ThreadQueue>> qs;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        for (HWND h : hs)
            if (uc::Window* w = recLocked(h))
                if (w->queue && w->threadId != uc::currentThreadId()) qs.push_back(w->queue);
    }
    for (auto& q : qs) q->wake();
}

// A window that does not clip its children has painted over every descendant under `covered`
// (window coordinates), those inside a child that clips its own included, whether or not they
// were invalid or had painted before it: they are all painted again after it. Windows leaves
// them as its paint left them.
void repaintCoveredChildren(HWND h, const gdi::Rgn& covered) {
    std::vector<HWND> wake;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        // The window is looked up afresh because EndPaint calls this after the application's
        // painting, which may have destroyed the window or changed its style.
        if (!w || (w->style & WS_CLIPCHILDREN)) return;
        for (HWND c : w->children) {
            uc::Window* cw = recLocked(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            gdi::Rgn part = covered;
            part.intersectRect(w->client);
            part.translate(-(w->client.left + cw->rect.left), -(w->client.top + cw->rect.top));
            part.intersectRect(wholeWindow(*cw));
            if (part.empty()) continue;
            // RDW_ALLCHILDREN is what carries the repaint through children that clip their own
            // children.
            invalidateLocked(*cw, &part, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN, &wake, false);
        }
    }
    if (!wake.empty()) wakeOwners(wake);
}

std::shared_ptr<gdi::Surface> dummySurface() {
    static auto* s = new std::shared_ptr<gdi::Surface>(gdi::CreateSurface(1, 1, 32, false));
    return *s;
}

// Passes a null DC through, so callers need not test the result of creating one. A record left
// under the same handle value is replaced.
HDC registerDC(HDC dc, HWND h, HRGN owned) {
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> lk(dcMutex());
    dcs()[HandleValue(dc)] = DcRecord{h, owned};
    return dc;
}

// Surface coordinates of a rectangle of a window (window coordinates).
gdi::Rgn windowToSurface(const uc::Window& w, gdi::Rgn r) {
    // A window whose corner is at (30, 40) in its top-level window has its region moved by 30 and
    // 40. The caller holds wmMutex.
    RECT wr = rectInTopLocked(w);
    r.translate(wr.left, wr.top);
    return r;
}

}  // namespace

std::shared_ptr<gdi::Surface> screenSurfacePtr();

// Creates a DC on the surface of the window's top-level window, with its origin at the client or
// window corner and drawing limited to the visible region. extraClip is in surface coordinates and
// can only narrow that region. Returns null for a window that is gone. The caller must either
// register the DC or delete it.
HDC makeWindowDC(HWND h, bool client, const gdi::Rgn* extraClip, bool clipChildren, bool clipSiblings) {
    std::shared_ptr<gdi::Surface> surf;
    POINT origin{0, 0};
    gdi::Rgn vis;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return nullptr;
        uc::Window* top = topOfLocked(*w);
        surf = stateLocked(*top).surface;
        RECT wr = rectInTopLocked(*w);
        origin = client ? POINT{wr.left + w->client.left, wr.top + w->client.top} : POINT{wr.left, wr.top};
        // If there is no surface, or the window cannot be drawn, vis stays empty: the caller still
        // gets a DC, but what it draws lands nowhere.
        if (surf && drawableLocked(*w)) vis = visibleRgnLocked(*w, client, clipChildren, clipSiblings);
        if (extraClip) vis.intersect(*extraClip);
    }
    if (!surf) surf = dummySurface();
    HDC dc = gdi::CreateSurfaceDC(surf, origin, nullptr, h);
    if (auto obj = gdi::GetDC(dc)) {
        // hasVis is set even for an empty region, so that empty means no pixel rather than no
        // limit.
        obj->hasVis = true;
        obj->vis = vis;
        obj->invalidateClip();
    }
    return dc;
}

// GetDCEx makes a new DC on each call, so a window holds none that would have to be given back.
// destroyingWindow calls this with wmMutex held, so a body added here must not take that lock.
void releaseOwnDC(uc::Window&) {}

// The locked entry to invalidateLocked; rgn is in window coordinates, null for the whole window.
// The waking comes after the block because wakeOwners takes the same mutex.
void invalidateWindow(HWND h, const gdi::Rgn* rgn, UINT flags) {
    std::vector<HWND> wake;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return;
        invalidateLocked(*w, rgn, flags, &wake);
    }
    if (!wake.empty()) wakeOwners(wake);
}

// Repaints the part of a parent that a moved, hidden or departed child used to cover. rc is in the
// parent's client coordinates, like a child's rect: with the client corner at (4, 23), {10, 10,
// 60, 30} becomes {14, 33, 64, 53} in window coordinates.
void exposeParentArea(HWND parent, const RECT& rc) {
    gdi::Rgn r;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* p = recLocked(parent);
        if (!p) return;
        r = gdi::Rgn(offsetRect(rc, p->client.left, p->client.top));
    }
    invalidateWindow(parent, &r, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

namespace {

void sendNcPaintIfDue(HWND h) {
    bool due = false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (uc::Window* w = recLocked(h)) {
            WinState& st = stateLocked(*w);
            due = st.ncPaint && drawableLocked(*w);
            // Cleared before the message goes out, so that a frame invalidated by the handler
            // itself stays due for the next round. wParam 1 asks for the whole frame. The lock is
            // released first because the handler may call back into this code.
            st.ncPaint = false;
        }
    }
    if (due) send(h, WM_NCPAINT, 1, 0);
}

// Sends WM_ERASEBKGND when it is due; returns whether the background counts as erased.
void sendEraseIfDue(HWND h, HDC paintDC, bool* erasedFailed) {
    // paintDC is BeginPaint's DC, or null for an erase outside painting, which gets a temporary DC
    // clipped to the update region. erasedFailed is written only when the message was really sent,
    // so the caller must initialise it.
    bool due = false;
    gdi::Rgn clip;
    bool clipChildren = false, clipSiblings = false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return;
        WinState& st = stateLocked(*w);
        due = st.erase && drawableLocked(*w);
        st.erase = false;
        // The clip is worked out only for the temporary DC. BeginPaint has already emptied the
        // update region and built it into its own DC.
        if (due && !paintDC) {
            gdi::Rgn u = st.update;
            u.intersectRect(w->client);
            clip = windowToSurface(*w, u);
            clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
            clipSiblings = (w->style & WS_CLIPSIBLINGS) != 0;
        }
    }
    if (!due) return;
    // An erase outside BeginPaint takes the caret away around it as BeginPaint does.
    if (!paintDC) input::caretPaintBegin(h);
    HDC dc = paintDC ? paintDC : makeWindowDC(h, true, &clip, clipChildren, clipSiblings);
    LRESULT r = send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (!paintDC) {
        DeleteDC(dc);
        input::caretPaintEnd(h);
    }
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    // A zero answer means the application did not erase. It is remembered so that a later
    // BeginPaint can report it in fErase. The window is looked up again because the handler may
    // have destroyed it.
    if (uc::Window* w = recLocked(h)) stateLocked(*w).eraseFailed = (r == 0);
    if (erasedFailed) *erasedFailed = (r == 0);
    markScreenDirty();
}

// Lists a window and, if asked, its descendants; needs wmMutex. The children are stored topmost
// first, so a parent P with children {A, B} gives P, B, A.
void collectPreorder(HWND h, std::vector<HWND>& out, bool children) {
    out.push_back(h);
    if (!children) return;
    uc::Window* w = recLocked(h);
    if (!w) return;
    // Parents first; among siblings the bottom one first, so upper siblings paint last.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) collectPreorder(*it, out, true);
}

}  // namespace

// Sends the due frame, erase and, when paint is set, WM_PAINT messages at once instead of leaving
// them to the message loop. The window list is a copy, since handlers may create, destroy or
// reorder windows; each handle is therefore checked again before use.
void updateNow(HWND h, bool paint, bool children) {
    std::vector<HWND> order;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        collectPreorder(h, order, children);
    }
    for (HWND x : order) {
        if (!alive(x)) continue;
        sendNcPaintIfDue(x);
        sendEraseIfDue(x, nullptr, nullptr);
        if (!paint) continue;
        bool due = false;
        {
            // Checked only now because the frame and erase handlers may have validated the window
            // or invalidated more of it.
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            if (uc::Window* w = recLocked(x)) {
                WinState& st = stateLocked(*w);
                due = drawableLocked(*w) && (!st.update.empty() || st.internalPaint);
            }
        }
        if (due) send(x, WM_PAINT, 0, 0);
    }
    markScreenDirty();
}

// Tells whether the thread has a window to paint or, on the GUI thread, a frame to compose. In the
// second case nextPaint composes the frame and returns false, so true here does not promise a
// WM_PAINT.
bool paintWaiting(DWORD tid) {
    ensureInstalled();
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        std::vector<HWND> order;
        for (HWND t : uc::topLevels()) collectPreorder(t, order, true);
        for (HWND h : order) {
            uc::Window* w = recLocked(h);
            if (!w || w->threadId != tid || !w->wmState) continue;
            WinState& st = stateLocked(*w);
            if ((!st.update.empty() || st.internalPaint) && drawableLocked(*w)) return true;
        }
    }
    return plat::IsGuiThread() && frameDue();
}

// Finds the first window of the thread that needs WM_PAINT. The update region is left as it is, so
// the same window is found on each call until BeginPaint or a validation clears it.
bool nextPaint(DWORD tid, HWND filter, MSG* out) {
    ensureInstalled();
    HWND found = nullptr;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        std::vector<HWND> order;
        for (HWND t : uc::topLevels()) collectPreorder(t, order, true);
        for (HWND h : order) {
            uc::Window* w = recLocked(h);
            if (!w || w->threadId != tid || !w->wmState) continue;
            WinState& st = stateLocked(*w);
            if (st.update.empty() && !st.internalPaint) continue;
            if (!drawableLocked(*w)) continue;
            // A filter accepts the named window and the windows inside it at any depth.
            if (filter && filter != h) {
                bool inside = false;
                for (uc::Window* p = w->parent ? recLocked(w->parent) : nullptr; p;
                     p = p->parent ? recLocked(p->parent) : nullptr)
                    if (p->self == filter) inside = true;
                if (!inside) continue;
            }
            found = h;
            break;
        }
    }
    if (!found) {
        // The frame is composed only when no paint is pending, so that it shows finished windows.
        // A filtered call has not looked at the other windows and so must not decide this.
        if (plat::IsGuiThread() && !filter) composeIfIdle();
        return false;
    }
    *out = MSG{found, WM_PAINT, 0, 0, static_cast<DWORD>(GetTickCount()), POINT{0, 0}};
    return true;
}

}  // namespace plat::wm

using namespace plat;
using namespace plat::wm;

namespace win {

// Turns the update region into a clipped DC and empties it. The frame is painted first, then the
// state is taken under the lock, the caret is removed, the DC is made and the background erased.
// On success it must be paired with EndPaint, which frees the DC and brings the caret back.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    ensureInstalled();
    if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *ps = PAINTSTRUCT{};
    if (!alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    sendNcPaintIfDue(hwnd);
    gdi::Rgn clip, covered;
    RECT box{};
    bool clipChildren = false, clipSiblings = false, erase = false, eraseFailed = false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(hwnd);
        if (!w) return nullptr;
        WinState& st = stateLocked(*w);
        gdi::Rgn u = st.update;
        u.intersectRect(w->client);
        if (!u.empty()) {
            pixman_box32_t e = u.extents();
            // rcPaint is in client coordinates: with the client corner at (4, 23), an update box
            // {10, 30, 50, 60} becomes {6, 7, 46, 37}.
            box = RECT{e.x1 - w->client.left, e.y1 - w->client.top, e.x2 - w->client.left, e.y2 - w->client.top};
        }
        clip = windowToSurface(*w, u);
        clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
        clipSiblings = (w->style & WS_CLIPSIBLINGS) != 0;
        if (!clipChildren && !w->children.empty() && !u.empty()) covered = u;
        erase = st.erase && !u.empty();
        eraseFailed = st.eraseFailed;
        // Emptied before the application paints, so anything it invalidates while painting stays
        // pending for another WM_PAINT.
        st.update = gdi::Rgn();
        st.internalPaint = false;
        st.eraseFailed = false;
        // When an erase is due the flag must stay set, because sendEraseIfDue below tests it and
        // clears it.
        if (!erase) st.erase = false;
    }
    // The caret goes before anything is drawn (the erase included) and comes back in EndPaint.
    input::caretPaintBegin(hwnd);
    HDC dc = makeWindowDC(hwnd, true, &clip, clipChildren, clipSiblings);
    registerDC(dc, hwnd, nullptr);
    if (dc && !covered.empty()) {
        std::lock_guard<std::mutex> lk(dcMutex());
        DcRecord& rec = dcs()[HandleValue(dc)];
        rec.coversChildren = true;
        rec.covered = covered;
    }
    ps->hdc = dc;
    ps->rcPaint = box;
    if (erase) {
        bool failed = false;
        sendEraseIfDue(hwnd, dc, &failed);
        ps->fErase = failed ? TRUE : FALSE;
    } else {
        // No erase was due now, but one sent earlier by updateNow may have been refused, and the
        // application still has to be told.
        ps->fErase = eraseFailed ? TRUE : FALSE;
    }
    return dc;
}

// Frees the DC, then invalidates the children the window painted over, then restores the caret. A
// PAINTSTRUCT from a failed BeginPaint has a null hdc and is turned away at the top.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return FALSE;
    gdi::Rgn covered;
    {
        std::lock_guard<std::mutex> lk(dcMutex());
        auto it = dcs().find(HandleValue(ps->hdc));
        if (it != dcs().end() && it->second.coversChildren) covered = it->second.covered;
    }
    ReleaseDC(nullptr, ps->hdc);
    if (!covered.empty()) repaintCoveredChildren(hwnd, covered);
    input::caretPaintEnd(hwnd);
    return TRUE;
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
    ensureInstalled();
    if (!hwnd || hwnd == GetDesktopWindow()) {
        // The screen as it is now: what was drawn since the last frame is composed just before
        // the DC's pixels are first used, and the next frame puts the windows back over whatever
        // is drawn through it. A screen DC that only measures text (most of them) composes nothing.
        HDC dc = gdi::CreateSurfaceDC(screenSurfacePtr(), POINT{0, 0}, nullptr, nullptr);
        gdi::SetSurfaceDCFirstUse(dc, [] {
            composeIfDirty();
            markScreenDirty();
        });
        return registerDC(dc, nullptr, (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)) ? clip : nullptr);
    }
    gdi::Rgn extra;
    bool haveExtra = false;
    bool clipChildren, clipSiblings;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        clipChildren = (flags & DCX_CLIPCHILDREN) || (w->style & WS_CLIPCHILDREN);
        clipSiblings = (flags & DCX_CLIPSIBLINGS) || (w->style & WS_CLIPSIBLINGS);
        RECT wr = rectInTopLocked(*w);
        POINT topOrigin = windowOriginLocked(*topOfLocked(*w));
        // The value 1 is a marker and not a region object, so it must be neither read nor, further
        // down, owned.
        if ((flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)) && clip && clip != reinterpret_cast<HRGN>(1)) {
            // The region is in screen coordinates.
            gdi::Rgn r = rgnOf(clip);
            r.translate(-topOrigin.x, -topOrigin.y);
            // extraClip can only narrow a DC, so a rectangle larger than any window stands for
            // everything. Intersecting leaves the region itself; subtracting leaves all but the
            // region.
            extra = gdi::Rgn(RECT{-100000, -100000, 100000, 100000});
            if (flags & DCX_INTERSECTRGN) extra.intersect(r);
            else extra.subtract(r);
            haveExtra = true;
        }
        if (flags & (DCX_INTERSECTUPDATE | DCX_EXCLUDEUPDATE)) {
            gdi::Rgn u = windowToSurface(*w, stateLocked(*w).update);
            if (!haveExtra) extra = gdi::Rgn(RECT{-100000, -100000, 100000, 100000});
            if (flags & DCX_INTERSECTUPDATE) extra.intersect(u);
            else extra.subtract(u);
            haveExtra = true;
        }
        (void)wr;
    }
    HDC dc = makeWindowDC(hwnd, !(flags & DCX_WINDOW), haveExtra ? &extra : nullptr, clipChildren, clipSiblings);
    // Comes after the DC is made, since the clip for DCX_INTERSECTUPDATE and DCX_EXCLUDEUPDATE is
    // taken from the update region that this empties.
    if (flags & DCX_VALIDATE) invalidateWindow(hwnd, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
    // The next frame is due once the DC's pixels are used; one that only measures text (the
    // list boxes' item heights) leaves the screen as it was.
    gdi::SetSurfaceDCFirstUse(dc, [] { markScreenDirty(); });
    // From here the region belongs to the DC and ReleaseDC deletes it. When the window was not
    // found, the function has already returned and the region is still the caller's.
    HRGN owned = (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)) && clip != reinterpret_cast<HRGN>(1) ? clip : nullptr;
    return registerDC(dc, hwnd, owned);
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }

HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

int ReleaseDC(HWND, HDC dc) {
    if (!dc) return 0;
    DcRecord rec;
    {
        std::lock_guard<std::mutex> lk(dcMutex());
        auto it = dcs().find(HandleValue(dc));
        // A DC without a record was not handed out here or has been released already; it is not
        // deleted.
        if (it == dcs().end()) return 0;
        rec = it->second;
        dcs().erase(it);
    }
    // A screen or window DC whose pixels were never used changed nothing on the screen.
    const bool used = !gdi::SurfaceDCFirstUsePending(dc);
    DeleteDC(dc);
    // The type is tested first because the caller may have deleted the region itself.
    if (rec.ownedRgn && GetObjectType(rec.ownedRgn) == OBJ_REGION) DeleteObject(rec.ownedRgn);
    if (used) markScreenDirty();
    return 1;
}

HWND WindowFromDC(HDC dc) {
    return static_cast<HWND>(gdi::SurfaceDCWindow(dc));
}

namespace {

// A client-coordinate region or rectangle as window coordinates; null means everything.
bool clientToWindowRgn(HWND hwnd, const RECT* rc, HRGN rgn, gdi::Rgn* out) {
    // False covers both no area given and a window that is gone. If both a region and a rectangle
    // are given, the region is used.
    if (!rc && !rgn) return false;
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(hwnd);
    if (!w) return false;
    *out = rgn ? rgnOf(rgn) : gdi::Rgn(*rc);
    out->translate(w->client.left, w->client.top);
    return true;
}

// A copy, so that RedrawWindow can send messages for each window without holding the lock while
// the list changes.
std::vector<HWND> topLevelList() {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    return uc::topLevels();
}

}  // namespace

// The common path of the invalidate and validate calls below. It converts the area to window
// coordinates, changes the pending state and, for RDW_UPDATENOW or RDW_ERASENOW, sends the
// messages before returning.
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags) {
    ensureInstalled();
    if (!hwnd) {
        for (HWND t : topLevelList()) RedrawWindow(t, nullptr, nullptr, flags | RDW_ALLCHILDREN);
        return TRUE;
    }
    if (!alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    gdi::Rgn r;
    bool have = clientToWindowRgn(hwnd, rc, rgn, &r);
    // With no area given, the client area is meant. With RDW_FRAME the region stays null instead,
    // so that invalidateLocked takes the whole window, frame included.
    if (!have && !(flags & RDW_FRAME)) {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        if (uc::Window* w = recLocked(hwnd)) r = gdi::Rgn(w->client);
        have = true;
    }
    if (flags & (RDW_INVALIDATE | RDW_VALIDATE | RDW_INTERNALPAINT | RDW_NOINTERNALPAINT | RDW_ERASE | RDW_FRAME |
                 RDW_NOERASE | RDW_NOFRAME))
        invalidateWindow(hwnd, have ? &r : nullptr, flags);
    if (flags & RDW_UPDATENOW) updateNow(hwnd, true, !(flags & RDW_NOCHILDREN));
    else if (flags & RDW_ERASENOW) updateNow(hwnd, false, !(flags & RDW_NOCHILDREN));
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    if (!hwnd) return RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
    return RedrawWindow(hwnd, rc, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

// Children keep their own pending paint. A null rc becomes the client area in RedrawWindow, so a
// pending frame repaint survives this call.
BOOL ValidateRect(HWND hwnd, const RECT* rc) {
    return RedrawWindow(hwnd, rc, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) { return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE | RDW_NOCHILDREN); }

namespace {

// A window's update region inside its client area, in client coordinates, for the update
// queries; false for a window that is gone.
bool clientUpdate(HWND hwnd, BOOL erase, gdi::Rgn* out) {
    // Has to run before the lock is taken, because it sends WM_ERASEBKGND to the application.
    if (erase) sendEraseIfDue(hwnd, nullptr, nullptr);
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(hwnd);
    if (!w) return false;
    *out = stateLocked(*w).update;
    out->intersectRect(w->client);
    out->translate(-w->client.left, -w->client.top);
    return true;
}

}  // namespace

BOOL GetUpdateRect(HWND hwnd, LPRECT rc, BOOL erase) {
    ensureInstalled();
    if (!alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    gdi::Rgn u;
    if (!clientUpdate(hwnd, erase, &u)) return FALSE;
    RECT box{};
    if (!u.empty()) {
        pixman_box32_t e = u.extents();
        box = RECT{e.x1, e.y1, e.x2, e.y2};
    }
    // rc may be null when the caller only asks whether anything is pending. An empty update region
    // writes a zero rectangle.
    if (rc) *rc = box;
    return u.empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    ensureInstalled();
    if (!alive(hwnd) || GetObjectType(rgn) != OBJ_REGION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    gdi::Rgn u;
    if (!clientUpdate(hwnd, erase, &u)) return ERROR;
    setRgn(rgn, u);
    return u.complexity();
}

int ExcludeUpdateRgn(HDC dc, HWND hwnd) {
    gdi::Rgn u;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(hwnd);
        if (!w) return ERROR;
        u = stateLocked(*w).update;
        u.intersectRect(w->client);
        u.translate(-w->client.left, -w->client.top);
    }
    int n = 0;
    const pixman_box32_t* b = u.boxes(&n);
    int result = NULLREGION;
    // Each call narrows the clip further, so the result of the last one describes the final clip.
    // When there is nothing to exclude, GetClipBox supplies the current kind instead.
    for (int i = 0; i < n; ++i) result = ExcludeClipRect(dc, b[i].x1, b[i].y1, b[i].x2, b[i].y2);
    if (n == 0) {
        RECT box;
        result = GetClipBox(dc, &box);
    }
    return result;
}

BOOL UpdateWindow(HWND hwnd) {
    ensureInstalled();
    if (!alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    updateNow(hwnd, true, true);
    return TRUE;
}

BOOL LockWindowUpdate(HWND hwnd) {
    ensureInstalled();
    HWND old;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        // One window at a time can be locked. A second one is refused while the first still
        // exists; a holder that has been destroyed is simply replaced.
        if (hwnd && g_locked && g_locked != hwnd && recLocked(g_locked)) return FALSE;
        old = g_locked;
        g_locked = hwnd;
    }
    // Invalidations made during the lock were dropped in drawableLocked, so the whole window and
    // its children are repainted on unlocking.
    if (!hwnd && old && alive(old))
        RedrawWindow(old, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
}

}  // namespace win

namespace plat::wm {

// WM_SETREDRAW of DefWindowProc.
void setRedraw(HWND h, bool on) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    // Switching redraw back on invalidates nothing here, and what was invalidated while it was off
    // has been dropped, so the caller must invalidate the window to see the changes.
    if (uc::Window* w = recLocked(h)) stateLocked(*w).redrawOff = !on;
}

// WM_PRINT of DefWindowProc: the frame, the background, the client and the children into dc.
void printWindow(HWND h, HDC dc, LPARAM flags, void (*paintFrame)(HWND, HDC, bool)) {
    if ((flags & PRF_CHECKVISIBLE) && !IsWindowVisible(h)) return;
    RECT client, rect;
    std::vector<HWND> children;
    bool active;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(h);
        if (!w) return;
        client = w->client;
        rect = w->rect;
        // Copied because the messages sent below may change the child list; each child is looked
        // up again before it is printed.
        children = w->children;
        active = w->wmState && stateLocked(*w).ncActive;
    }
    (void)rect;
    if ((flags & PRF_NONCLIENT) && paintFrame) paintFrame(h, dc, active);
    POINT old;
    // Moves the origin to the client corner, so that the erase and client handlers draw from (0,
    // 0) as in a client DC. The frame is painted before this, while the origin is still the window
    // corner.
    OffsetViewportOrgEx(dc, client.left, client.top, &old);
    if (flags & PRF_ERASEBKGND) send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (flags & PRF_CLIENT) send(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), flags);
    // Runs from the bottom sibling to the top one, so that upper siblings end up over lower ones.
    if (flags & PRF_CHILDREN)
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            RECT cr;
            bool visible;
            {
                std::lock_guard<std::mutex> lk(uc::wmMutex());
                uc::Window* c = recLocked(*it);
                if (!c) continue;
                cr = c->rect;
                visible = (c->style & WS_VISIBLE) != 0;
            }
            if (!visible) continue;
            POINT o2;
            // The child's rect counts from the client corner already set. With a client corner at
            // (4, 23) and a child at (10, 10), the child prints from (14, 33).
            OffsetViewportOrgEx(dc, cr.left, cr.top, &o2);
            // A child prints its frame even if the caller did not ask for the parent's.
            // PRF_CHILDREN stays in flags, so grandchildren are printed in turn.
            send(*it, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags | PRF_NONCLIENT);
            SetViewportOrgEx(dc, o2.x, o2.y, nullptr);
        }
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

}  // namespace plat::wm
