// Activation, keyboard focus, mouse capture and enabling: one active top-level window, one
// focus window and one capture window for the GUI thread's input state.
#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

namespace {

// Tracks the active, focused and capturing windows and turns each change into the messages those
// windows expect. The handles are read and written under wmMutex, which is released before a
// message is sent, because a handler may call back into these functions. After a send, the code
// therefore reads the state again or tests a handle with alive() where it still needs it. SetFocus
// first activates the top-level window of its target, and activate clears a focus left outside the
// new active window, so each can call the other.
struct InputState {
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    // Starts true, so a first report that the host has the focus changes nothing.
    bool hostFocused = true;
    HWND focusBeforeHostLeft = nullptr;  // given back when the host window has the focus again
};

InputState& g() {
    // Allocated once and never freed, so it stays usable while other static objects are destroyed
    // at exit.
    static InputState* s = new InputState;
    return *s;
}

// Reads and writes of the handles are made under wmMutex.
HWND get(HWND InputState::*field) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    return g().*field;
}
// Stores the handle and sends nothing; telling the windows concerned is up to the caller.
void put(HWND InputState::*field, HWND v) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    g().*field = v;
}

// A window counts as within itself; a null h is within nothing.
bool isWithin(HWND ancestor, HWND h) { return h && (h == ancestor || IsChild(ancestor, h)); }

// Supplies the high word of WM_ACTIVATE's wParam: WA_ACTIVE (1) for a minimized window gives
// 0x00010001. A handle without a record counts as not minimized.
bool minimized(HWND h) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(h);
    return w && (w->style & WS_MINIMIZE);
}

HWND rootOf(HWND h) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(h);
    return w ? topOfLocked(*w)->self : nullptr;
}

void setNcActive(HWND h, bool on) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    if (uc::Window* w = recLocked(h)) stateLocked(*w).ncActive = on;
}

// The caption of `old` is drawn inactive and it hears WM_ACTIVATE WA_INACTIVE; `other` is the
// window taking the activation, if any.
void sendDeactivate(HWND old, HWND other) {
    // The flag changes before WM_NCACTIVATE goes out, so a handler that draws the caption already
    // finds the new state.
    setNcActive(old, false);
    send(old, WM_NCACTIVATE, FALSE, 0);
    send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized(old) ? 1 : 0), reinterpret_cast<LPARAM>(other));
}

// The active window comes to the top of its band with its owned windows above it.
void raiseLocked(HWND top) {
    if (uc::Window* w = recLocked(top)) {
        placeInZOrderLocked(*w, HWND_TOP);
        raiseOwnedLocked(*w);
    }
}

}  // namespace

// Returns a reference so that a function can be installed from outside. It is empty at first, and
// ReleaseCapture tests it before calling.
std::function<void()>& captureReleasedHook() {
    static auto* f = new std::function<void()>;
    return *f;
}

// A handle whose window is gone reads as null; the stored field itself is not changed.
HWND activeWindow() {
    HWND h = get(&InputState::active);
    return alive(h) ? h : nullptr;
}

HWND focusWindow() {
    HWND h = get(&InputState::focus);
    return alive(h) ? h : nullptr;
}

// Drops the handle from the three roles without sending any message.
void forgetWindow(HWND h) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    if (g().active == h) g().active = nullptr;
    if (g().focus == h) g().focus = nullptr;
    if (g().capture == h) g().capture = nullptr;
}

// Makes a top-level window active; `how` is the WA_ value passed in WM_ACTIVATE. Returns false for
// a child, message-only or dying window, for one of another thread, and when `top` dies while the
// old window is being told. A null `top` deactivates everything and counts as success.
bool activate(HWND top, int how) {
    if (!top) {
        deactivateAll();
        return true;
    }
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(top);
        if (!w || w->parent || w->messageOnly || w->state != uc::WndState::Alive) return false;
        if (w->threadId != uc::currentThreadId()) return false;
    }
    HWND old = activeWindow();
    // The window is already active, so it is only raised and hears no messages.
    if (old == top) {
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            raiseLocked(top);
        }
        markScreenDirty();
        return true;
    }
    // The old window is told while it is still recorded as active; the record changes only after
    // its handlers have returned.
    if (old) sendDeactivate(old, top);
    // Those handlers may have destroyed `top`.
    if (!alive(top)) return false;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        g().active = top;
        raiseLocked(top);
    }
    markScreenDirty();
    setNcActive(top, true);
    send(top, WM_NCACTIVATE, TRUE, 0);
    send(top, WM_ACTIVATE, MAKEWPARAM(static_cast<unsigned>(how), minimized(top) ? 1 : 0),
         reinterpret_cast<LPARAM>(old && alive(old) ? old : nullptr));
    // The focus does not stay in a window that is no longer active.
    HWND f = focusWindow();
    // A WM_ACTIVATE handler may have activated yet another window. The focus then belongs to that
    // activation and is left alone.
    if (f && activeWindow() == top && !isWithin(top, f)) SetFocus(nullptr);
    return true;
}

// The active handle is cleared before the messages, so handlers already see no active window.
// SetFocus(nullptr) skips its activation step and cannot bring one back.
void deactivateAll() {
    HWND old = activeWindow();
    put(&InputState::active, nullptr);
    if (old) sendDeactivate(old, nullptr);
    if (focusWindow()) SetFocus(nullptr);
}

// Moves activation and then focus away from h; the capture is given up only when h is being
// destroyed. The focus is read after the activation step because activating another window may
// already have moved it.
void leaveWindow(HWND h, bool destroying) {
    HWND active = activeWindow();
    if (active && active == h) {
        HWND next = nextToActivate(h);
        // The candidate can be refused, for example when it belongs to another thread; then no
        // window stays active.
        if (!next || !activate(next, WA_ACTIVE)) deactivateAll();
    }
    HWND f = focusWindow();
    if (f && isWithin(h, f)) {
        HWND parent = GetAncestor(h, GA_PARENT);
        bool child = (GetWindowLongA(h, GWL_STYLE) & WS_CHILD) != 0;
        // A child hands the focus to its parent if that is alive and visible; otherwise nobody
        // gets it.
        SetFocus(child && parent && alive(parent) && IsWindowVisible(parent) ? parent : nullptr);
    }
    if (destroying) {
        HWND c = get(&InputState::capture);
        if (c && isWithin(h, c)) ReleaseCapture();
    }
}

void hostFocusChanged(bool focused) {
    ensureInstalled();
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        // A repeated report must stop here: a second "lost" would find no focus window and
        // overwrite focusBeforeHostLeft with null.
        if (g().hostFocused == focused) return;
        g().hostFocused = focused;
    }
    HWND a = activeWindow();
    HWND f = focusWindow();
    DWORD tid = uc::currentThreadId();
    if (!focused) {
        if (a) {
            // The active handle is kept while the host is away, so the same window is activated
            // again on return.
            sendDeactivate(a, nullptr);
            send(a, WM_ACTIVATEAPP, FALSE, static_cast<LPARAM>(tid));
        }
        // No window has the focus while another program has it.
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            g().focus = nullptr;
            g().focusBeforeHostLeft = f;
        }
        if (f) send(f, WM_KILLFOCUS, 0, 0);
    } else {
        HWND before;
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            before = g().focusBeforeHostLeft;
            g().focusBeforeHostLeft = nullptr;
        }
        if (a) {
            send(a, WM_ACTIVATEAPP, TRUE, static_cast<LPARAM>(tid));
            setNcActive(a, true);
            send(a, WM_NCACTIVATE, TRUE, 0);
            // The default handling focuses the window itself; a handler of its own may
            // choose a control.
            send(a, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized(a) ? 1 : 0), 0);
        }
        // When the activation chose no focus, the window that had it gets it back.
        a = activeWindow();
        // A focus chosen by a handler wins. The remembered window gets it back only if it is
        // alive, visible and inside the window that is active now, which the handlers may have
        // changed.
        if (!focusWindow() && before && alive(before) && a && isWithin(a, before) && IsWindowVisible(before))
            SetFocus(before);
    }
}

bool hostFocused() {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    return g().hostFocused;
}

}  // namespace plat::wm

using namespace plat::wm;

namespace win {

// Returns the previously active window, so null means either failure or that none was active. A
// child handle stands for its top-level window.
HWND SetActiveWindow(HWND hwnd) {
    ensureInstalled();
    HWND old = activeWindow();
    if (hwnd && !alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND top = hwnd ? rootOf(hwnd) : nullptr;
    if (top && !activate(top, WA_ACTIVE)) return nullptr;
    if (!top) deactivateAll();
    return old;
}

HWND GetActiveWindow() {
    ensureInstalled();
    return activeWindow();
}

BOOL SetForegroundWindow(HWND hwnd) {
    ensureInstalled();
    if (!alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return activate(rootOf(hwnd), WA_ACTIVE) ? TRUE : FALSE;
}

// Gives the same answer as GetActiveWindow, since one active window is kept for both.
HWND GetForegroundWindow() {
    ensureInstalled();
    return activeWindow();
}

HWND SetFocus(HWND hwnd) {
    ensureInstalled();
    if (hwnd) {
        auto w = alive(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (w->threadId != uc::currentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        HWND top = rootOf(hwnd);
        // Activation comes first because its messages may move the focus or destroy hwnd; the old
        // focus is read only afterwards.
        if (top && top != activeWindow()) {
            activate(top, WA_ACTIVE);
            if (!alive(hwnd)) return nullptr;
        }
    }
    HWND old = focusWindow();
    // The activation may already have focused hwnd; it then gets no second WM_SETFOCUS.
    if (old == hwnd) return old;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        g().focus = hwnd;
        if (uc::Window* w = recLocked(hwnd)) stateLocked(*topOfLocked(*w)).lastFocus = hwnd;
    }
    if (old) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus on, in which case hwnd is not told that it
    // gained it.
    if (hwnd && focusWindow() == hwnd) send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

// The focus window is reported only to the thread that owns it.
HWND GetFocus() {
    ensureInstalled();
    HWND f = focusWindow();
    if (!f) return nullptr;
    auto w = alive(f);
    return w && w->threadId == uc::currentThreadId() ? f : nullptr;
}

HWND SetCapture(HWND hwnd) {
    ensureInstalled();
    if (hwnd && !alive(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old = get(&InputState::capture);
    if (!alive(old)) old = nullptr;
    put(&InputState::capture, hwnd);
    // Capturing again with the same window sends nothing.
    if (old && old != hwnd) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    ensureInstalled();
    HWND old = get(&InputState::capture);
    // Cleared before WM_CAPTURECHANGED, so a handler that calls ReleaseCapture again finds no
    // capture and the message is not repeated.
    put(&InputState::capture, nullptr);
    if (old && alive(old)) send(old, WM_CAPTURECHANGED, 0, 0);
    if (old && captureReleasedHook()) captureReleasedHook()();
    return TRUE;
}

HWND GetCapture() {
    ensureInstalled();
    HWND c = get(&InputState::capture);
    return alive(c) ? c : nullptr;
}

// Returns whether the window was disabled before, not whether the call worked. WM_ENABLE is sent
// only when the state really changes.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    ensureInstalled();
    auto w = alive(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    if (enable && wasDisabled) {
        send(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && !wasDisabled) {
        // The window first ends modes such as a drag, then loses a focus held in it or below it,
        // and hears WM_ENABLE last.
        send(hwnd, WM_CANCELMODE, 0, 0);
        HWND f = focusWindow();
        if (f && isWithin(hwnd, f)) SetFocus(nullptr);
        send(hwnd, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

// Looks at the window's own style bit only; a disabled parent does not count.
BOOL IsWindowEnabled(HWND hwnd) {
    auto w = alive(hwnd);
    if (!w) return FALSE;
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

}  // namespace win
