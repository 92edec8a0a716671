// The input router: host events and injected input become queued input messages of the GUI
// thread. Events are kept raw until the GUI thread looks at its queue and has no input
// message waiting; each one is then routed with the window state of that moment (capture,
// activation, focus), as the system does: WM_NCHITTEST, WM_MOUSEACTIVATE and activation,
// WM_SETCURSOR, then the mouse message is queued. Mouse leave and hover notices, double
// clicks (CS_DBLCLKS, 500 ms, 4x4 pixels) and the key messages are made here too.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/text_gbk.h"
#include "plat/clock.h"
#include "user/input_internal.h"
#include "user/wm_core.h"
#include "user/wm_internal.h"
#include "usercore/usercore_internal.h"
#include "win/mmsystem.h"
#include "win/user.h"

using namespace win;

namespace plat::input {

namespace {

constexpr size_t kRawLimit = 10000;
constexpr int kDoubleClickHalf = 2;  // the double-click rectangle is 4x4 around the first press
constexpr int kHoverHalf = 2;        // the hover rectangle is 4x4 as well
constexpr DWORD kHoverDefaultMs = 400;

struct Raw {
    HostEvent ev;
    uint64_t tick = 0;
    POINT pt{0, 0};
    WPARAM mk = 0;          // MK_* after the event
    bool prevDown = false;  // keys: down before this event
    bool extended = false;
    bool alt = false;       // Alt held (after the event)
    bool ctrl = false;
    // A key-down: its number. A typed character: the number of the key-down that typed it, 0
    // when the host sent it on its own (an input method's text).
    uint64_t keySeq = 0;
};

struct Tracking {
    HWND hwnd = nullptr;
    DWORD flags = 0;        // TME_HOVER | TME_LEAVE | TME_NONCLIENT still armed
    DWORD hoverMs = kHoverDefaultMs;
    uint64_t hoverStart = 0;
    POINT anchor{0, 0};
};

struct LastPress {
    bool valid = false;
    HWND hwnd = nullptr;
    int button = 0;
    bool client = true;
    uint64_t tick = 0;
    POINT pt{0, 0};
};

struct Router {
    std::mutex mu;              // guards raw, lastInput, dblTime
    std::deque<Raw> raw;
    uint64_t lastInput = 0;
    uint32_t dblTime = 500;
    bool swapped = false;
    // The GUI thread's own state (no lock: only the GUI thread touches it).
    bool converting = false;
    Tracking track;
    LastPress last;
    bool altAlone = false;      // Alt went down and no other key since
    // Under mu: the number of the last key-down submitted, and whether the last event
    // submitted was a key-down (its character, when the host sends one, comes next).
    uint64_t keySeq = 0;
    bool lastWasKeyDown = false;
    // The GUI thread's: the key-down last made into a message, the key message last taken
    // from the queue with its key-down's number, the key-downs whose application hook runs
    // (innermost last) and the characters they typed, waiting for the hook's verdict.
    uint64_t routedKeySeq = 0;
    MSG takenKey{};
    uint64_t takenKeySeq = 0;
    std::vector<uint64_t> hooks;
    std::deque<Raw> held;
};

Router& router() {
    static auto* r = [] {
        auto* x = new Router;
        x->lastInput = plat::clock().tickMs();
        return x;
    }();
    return *r;
}

uint64_t nowTick() { return plat::clock().tickMs(); }

LPARAM packPoint(POINT p) {
    return MAKELPARAM(static_cast<unsigned>(p.x) & 0xFFFF, static_cast<unsigned>(p.y) & 0xFFFF);
}

void queueInput(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, const Raw& r) {
    auto w = uc::findWindow(hwnd, true);
    if (!w || !w->queue) return;
    MSG m{hwnd, msg, wp, lp, static_cast<DWORD>(r.tick), r.pt};
    {
        std::lock_guard<std::mutex> lk(w->queue->mu);
        w->queue->input.push_back(m);
    }
    w->queue->wake();
}

HWND inputRouterRootOf(HWND h) {
    HWND r = GetAncestor(h, GA_ROOT);
    return r ? r : h;
}

bool enabledChain(HWND h) {
    for (HWND p = h; p; p = GetParent(p)) {
        if (GetWindowLongA(p, GWL_STYLE) & WS_DISABLED) return false;
        if (!(GetWindowLongA(p, GWL_STYLE) & WS_CHILD)) break;
    }
    return true;
}

// Where keys go: the focus window, else the active window.
HWND keyTarget(bool* noFocus) {
    HWND f = GetFocus();
    *noFocus = false;
    if (!f) {
        f = GetActiveWindow();
        *noFocus = f != nullptr;
    }
    if (f && !enabledChain(f)) return nullptr;
    return f;
}

bool classDoubleClicks(HWND h) { return (GetClassLongPtrA(h, GCL_STYLE) & CS_DBLCLKS) != 0; }

UINT buttonMessage(int button, int kind, bool client) {
    // kind 0 down, 1 up, 2 double click
    static const UINT clientMsgs[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                          {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                          {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
    static const UINT ncMsgs[3][3] = {{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK},
                                      {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK},
                                      {WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK}};
    int b = (button >= 1 && button <= 3) ? button - 1 : 0;
    return client ? clientMsgs[b][kind] : ncMsgs[b][kind];
}

int buttonVk(int button) { return button == 2 ? VK_RBUTTON : button == 3 ? VK_MBUTTON : VK_LBUTTON; }

// ---- tracking ------------------------------------------------------------------------------

bool insideTracked(const Tracking& t, HWND under, LRESULT hit) {
    if (under != t.hwnd) return false;
    bool nc = (t.flags & TME_NONCLIENT) != 0;
    return nc ? hit != HTCLIENT : hit == HTCLIENT;
}

void endTracking(Tracking& t, DWORD flags) {
    t.flags &= ~flags;
    if (!(t.flags & (TME_HOVER | TME_LEAVE))) t = Tracking{};
}

// The cursor is over `under` (hit code `hit`) now: the tracked window may have been left.
void checkLeave(HWND under, LRESULT hit) {
    Tracking& t = router().track;
    if (!t.hwnd) return;
    if (!IsWindow(t.hwnd)) {
        t = Tracking{};
        return;
    }
    if (insideTracked(t, under, hit)) return;
    HWND h = t.hwnd;
    bool nc = (t.flags & TME_NONCLIENT) != 0;
    bool leave = (t.flags & TME_LEAVE) != 0;
    endTracking(t, TME_HOVER | TME_LEAVE);
    if (leave) PostMessageA(h, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

void hoverMoved(POINT pt, uint64_t tick) {
    Tracking& t = router().track;
    if (!(t.flags & TME_HOVER)) return;
    if (std::abs(pt.x - t.anchor.x) > kHoverHalf || std::abs(pt.y - t.anchor.y) > kHoverHalf) {
        t.anchor = pt;
        t.hoverStart = tick;
    }
}

void checkHover(uint64_t now) {
    Tracking& t = router().track;
    if (!(t.flags & TME_HOVER) || now < t.hoverStart + t.hoverMs) return;
    HWND h = t.hwnd;
    bool nc = (t.flags & TME_NONCLIENT) != 0;
    endTracking(t, TME_HOVER);
    if (!IsWindow(h)) return;
    POINT pt = cursorPos();
    LRESULT hit = HTNOWHERE;
    HWND under = wm::windowFromScreenPoint(pt, &hit);
    if (under != h) return;
    if (nc) {
        if (hit != HTCLIENT) PostMessageA(h, WM_NCMOUSEHOVER, static_cast<WPARAM>(hit), packPoint(pt));
        return;
    }
    if (hit != HTCLIENT) return;
    POINT c = pt;
    ScreenToClient(h, &c);
    PostMessageA(h, WM_MOUSEHOVER, mouseKeyFlags(), packPoint(c));
}

// ---- routing -------------------------------------------------------------------------------

// A disabled window (one under a modal run) gets no input; a press there brings its enabled
// pop-up forward (the default WM_SETCURSOR handling of HTERROR).
bool refusedByDisabled(HWND target, UINT mouseMsg) {
    HWND root = inputRouterRootOf(target);
    if (IsWindowEnabled(root) && enabledChain(target)) return false;
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(static_cast<unsigned>(HTERROR) & 0xFFFF, mouseMsg));
    return true;
}

void routeMouse(const Raw& r) {
    Router& R = router();
    const HostEvent& ev = r.ev;
    if (ev.type == HostEvent::Wheel) {
        bool noFocus = false;
        HWND target = keyTarget(&noFocus);
        if (!target) return;
        WPARAM wp = MAKEWPARAM(static_cast<unsigned>(r.mk) & 0xFFFF, static_cast<unsigned>(ev.wheelDelta) & 0xFFFF);
        queueInput(target, WM_MOUSEWHEEL, wp, packPoint(r.pt), r);
        return;
    }
    HWND capture = GetCapture();
    LRESULT hit = HTNOWHERE;
    HWND under = nullptr;
    if (!capture || R.track.hwnd) under = wm::windowFromScreenPoint(r.pt, &hit);
    checkLeave(under, hit);
    hoverMoved(r.pt, r.tick);
    HWND target = capture ? capture : under;
    if (capture) hit = HTCLIENT;
    if (!target || !IsWindow(target)) return;

    const bool client = hit == HTCLIENT;
    int kind = ev.type == HostEvent::ButtonDown ? 0 : ev.type == HostEvent::ButtonUp ? 1 : -1;
    UINT msg = kind < 0 ? (client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE) : buttonMessage(ev.button, kind, client);

    if (!capture && refusedByDisabled(target, kind < 0 ? WM_MOUSEMOVE : buttonMessage(ev.button, kind, true)))
        return;

    if (kind == 0 && !capture) {
        HWND top = inputRouterRootOf(target);
        bool eat = false;
        if (top != GetActiveWindow()) {
            LRESULT ma = SendMessageA(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                      MAKELPARAM(static_cast<unsigned>(hit) & 0xFFFF, buttonMessage(ev.button, 0, true)));
            if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0) {
                if (IsWindow(top) && !(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
                    wm::activate(top, WA_CLICKACTIVE);
            }
            eat = ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT;
        }
        if (!IsWindow(target)) return;
        SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<unsigned>(hit) & 0xFFFF, buttonMessage(ev.button, 0, true)));
        if (eat || !IsWindow(target)) {
            R.last.valid = false;
            return;
        }
    } else if (!capture) {
        SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<unsigned>(hit) & 0xFFFF, kind < 0 ? WM_MOUSEMOVE : msg));
        if (!IsWindow(target)) return;
    }

    if (kind == 0) {
        LastPress& L = R.last;
        bool dblAllowed = client ? classDoubleClicks(target) : true;
        uint32_t dblTime;
        {
            std::lock_guard<std::mutex> lk(R.mu);
            dblTime = R.dblTime;
        }
        if (dblAllowed && L.valid && L.hwnd == target && L.button == ev.button && L.client == client &&
            r.tick - L.tick <= dblTime && std::abs(r.pt.x - L.pt.x) <= kDoubleClickHalf &&
            std::abs(r.pt.y - L.pt.y) <= kDoubleClickHalf) {
            msg = buttonMessage(ev.button, 2, client);
            L.valid = false;  // a third press is a press again
        } else {
            L = LastPress{true, target, ev.button, client, r.tick, r.pt};
        }
    }

    if (client) {
        POINT c = r.pt;
        ScreenToClient(target, &c);
        queueInput(target, msg, r.mk, packPoint(c), r);
    } else {
        queueInput(target, msg, static_cast<WPARAM>(hit), packPoint(r.pt), r);
    }
}

void routeKey(const Raw& r) {
    Router& R = router();
    const HostEvent& ev = r.ev;
    bool down = ev.type == HostEvent::KeyDown;
    int vk = ev.vk & 0xFF;
    if (down) {
        R.altAlone = vk == VK_MENU ? true : false;
        R.routedKeySeq = r.keySeq;
    }
    bool noFocus = false;
    HWND target = keyTarget(&noFocus);
    // Alt without Ctrl, F10, or any key while nothing has the focus: the system key messages.
    bool sys = (r.alt && !r.ctrl) || vk == VK_F10 || noFocus;
    UINT msg;
    if (down) {
        msg = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
    } else if (vk == VK_MENU) {
        // Alt released: a system key-up only when nothing was typed with it.
        msg = (R.altAlone && !r.ctrl) || noFocus ? WM_SYSKEYUP : WM_KEYUP;
        R.altAlone = false;
    } else {
        msg = sys ? WM_SYSKEYUP : WM_KEYUP;
    }
    if (!target) return;
    int repeat = 1;
    LPARAM lp = static_cast<LPARAM>(static_cast<DWORD>(repeat & 0xFFFF) |
                                    (static_cast<DWORD>(ev.scanCode & 0xFF) << 16) |
                                    (r.extended ? (1u << 24) : 0u) |
                                    ((r.alt && (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || vk == VK_MENU)) ? (1u << 29) : 0u) |
                                    ((down ? r.prevDown : true) ? (1u << 30) : 0u) |
                                    (down ? 0u : (1u << 31)));
    // The key-up of Alt itself carries no Alt context.
    if (!down && vk == VK_MENU) lp &= ~static_cast<LPARAM>(1u << 29);
    queueInput(target, msg, static_cast<WPARAM>(vk), lp, r);
}

void routeText(const Raw& r) {
    bool noFocus = false;
    HWND target = keyTarget(&noFocus);
    const std::string& s = r.ev.text;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) n = s.size() - i;
        std::string one = s.substr(i, n);
        i += n;
        bool lossy = false;
        std::string g = plat::Utf8ToGbk(one, &lossy);
        if (lossy || g.empty() || g.size() > 2) {
            MessageBeep(0);  // GBK cannot hold it
            continue;
        }
        if (!target) continue;
        if (g.size() == 1) {
            queueInput(target, WM_CHAR, static_cast<unsigned char>(g[0]), 1, r);
        } else {
            WPARAM wp = (static_cast<WPARAM>(static_cast<unsigned char>(g[0])) << 8) | static_cast<unsigned char>(g[1]);
            queueInput(target, WM_IME_CHAR, wp, 1, r);
        }
    }
}

void routeHost(const Raw& r) {
    if (r.ev.type == HostEvent::Resize) {
        if (r.ev.x > 0 && r.ev.y > 0) wm::setScreenSize(r.ev.x, r.ev.y);
        return;
    }
    if (r.ev.type == HostEvent::Quit) {
        // The host window was closed: the program's main window is asked to close.
        HWND h = GetActiveWindow();
        {
            std::lock_guard<std::mutex> lk(uc::wmMutex());
            if (uc::Window* a = wm::recLocked(h)) {
                h = wm::ownerRootLocked(*a)->self;
            } else {
                h = nullptr;
                for (HWND t : uc::topLevels()) {
                    uc::Window* w = wm::recLocked(t);
                    if (w && w->state == uc::WndState::Alive && !w->messageOnly && (w->style & WS_VISIBLE)) {
                        h = t;
                        break;
                    }
                }
            }
        }
        if (h)
            PostMessageA(h, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
    }
}

// The user minimised or restored the host window: the program's unowned top-levels hear it
// as the system command Windows sends from the task bar.
void hostShown(bool restored) {
    std::vector<HWND> mains;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        for (HWND t : uc::topLevels()) {
            uc::Window* w = wm::recLocked(t);
            if (!w || w->state != uc::WndState::Alive || w->owner || w->messageOnly) continue;
            const bool iconic = (w->style & WS_MINIMIZE) != 0;
            if (restored ? iconic : ((w->style & WS_VISIBLE) && !iconic)) mains.push_back(t);
        }
    }
    for (HWND h : mains)
        if (IsWindow(h)) SendMessageA(h, WM_SYSCOMMAND, restored ? SC_RESTORE : SC_MINIMIZE, 0);
}

void route(const Raw& r) {
    switch (r.ev.type) {
        case HostEvent::MouseMove:
        case HostEvent::ButtonDown:
        case HostEvent::ButtonUp:
        case HostEvent::Wheel: routeMouse(r); break;
        case HostEvent::KeyDown:
        case HostEvent::KeyUp: routeKey(r); break;
        case HostEvent::Text: routeText(r); break;
        case HostEvent::Resize:
        case HostEvent::Quit: routeHost(r); break;
        case HostEvent::Minimized:
        case HostEvent::Restored: hostShown(r.ev.type == HostEvent::Restored); break;
        case HostEvent::FocusIn: wm::hostFocusChanged(true); break;
        case HostEvent::FocusOut:
            // The cursor is free again once the host window no longer has the focus.
            releaseCursorClip();
            wm::hostFocusChanged(false);
            break;
        default: break;
    }
}

bool guiInputEmpty() {
    auto q = uc::guiQueue();
    std::lock_guard<std::mutex> lk(q->mu);
    return q->input.empty();
}

void feed() {
    if (!plat::IsGuiThread()) return;
    Router& R = router();
    HostEvent ev;
    while (backend().pollEvent(ev)) submit(ev);
    if (R.converting) return;
    R.converting = true;
    uint64_t now = nowTick();
    checkHover(now);
    caretTick(now);
    while (guiInputEmpty()) {
        Raw r;
        {
            std::lock_guard<std::mutex> lk(R.mu);
            if (R.raw.empty()) break;
            r = std::move(R.raw.front());
            R.raw.pop_front();
        }
        if (r.ev.type == HostEvent::Text && r.keySeq != 0 &&
            std::find(R.hooks.begin(), R.hooks.end(), r.keySeq) != R.hooks.end()) {
            R.held.push_back(std::move(r));
            continue;
        }
        route(r);
    }
    R.converting = false;
}

// An input message taken from the queue: the key state follows it, and a key message
// remembers which key-down it came from.
void takenInput(const MSG& m) {
    applyTakenMessage(m);
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
        Router& R = router();
        R.takenKey = m;
        R.takenKeySeq = R.routedKeySeq;
    }
}

bool due(uint64_t* out) {
    bool have = false;
    const Tracking& t = router().track;
    if (t.flags & TME_HOVER) {
        *out = t.hoverStart + t.hoverMs;
        have = true;
    }
    uint64_t c = 0;
    if (caretDue(&c) && (!have || c < *out)) {
        *out = c;
        have = true;
    }
    return have;
}

}  // namespace

void ensureInputInstalled() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& x = uc::extension();
        x.feedInput = feed;
        x.inputDue = due;
        x.inputTaken = takenInput;
        x.cursorPos = cursorPos;
        x.inputDefWindowProc = inputDefWindowProc;
        installTranslate();
        // The end of a capture frees the cursor from its clip.
        wm::captureReleasedHook() = releaseCursorClip;
    });
}

namespace {
// The hooks are in place before the first message is taken.
[[maybe_unused]] const bool g_installed = (ensureInputInstalled(), true);
}  // namespace

void submit(const HostEvent& in) {
    ensureInputInstalled();
    Router& R = router();
    Raw r;
    r.ev = in;
    r.tick = nowTick();
    switch (in.type) {
        case HostEvent::MouseMove:
        case HostEvent::ButtonDown:
        case HostEvent::ButtonUp:
        case HostEvent::Wheel: {
            r.pt = moveCursorTo(POINT{in.x, in.y});
            if (in.type == HostEvent::ButtonDown || in.type == HostEvent::ButtonUp) {
                int b = in.button;
                bool swapped;
                {
                    std::lock_guard<std::mutex> lk(R.mu);
                    swapped = R.swapped;
                }
                if (swapped && (b == 1 || b == 2)) r.ev.button = b = 3 - b;
                setAsyncDown(buttonVk(b), in.type == HostEvent::ButtonDown);
            }
            r.mk = mouseKeyFlags();
            break;
        }
        case HostEvent::KeyDown:
        case HostEvent::KeyUp: {
            int vk = in.vk & 0xFF;
            bool ext = false;
            int scan = scanOfVk(vk, &ext);
            // Left and right modifier keys reach the program as the common key.
            if (in.scanCode) scan = in.scanCode & 0xFF;
            int sided = vk;
            switch (vk) {
                case VK_SHIFT: sided = scan == 0x36 ? VK_RSHIFT : VK_LSHIFT; break;
                case VK_CONTROL: sided = VK_LCONTROL; break;
                case VK_MENU: sided = VK_LMENU; break;
                case VK_LSHIFT: vk = VK_SHIFT; break;
                case VK_RSHIFT:
                    vk = VK_SHIFT;
                    if (!in.scanCode) scan = 0x36;
                    ext = false;
                    break;
                case VK_LCONTROL: vk = VK_CONTROL; break;
                case VK_RCONTROL: vk = VK_CONTROL; ext = true; break;
                case VK_LMENU: vk = VK_MENU; break;
                case VK_RMENU: vk = VK_MENU; ext = true; break;
                default: break;
            }
            r.ev.vk = vk;
            r.ev.scanCode = scan;
            r.extended = ext;
            r.prevDown = asyncDown(sided);
            setAsyncDown(sided, in.type == HostEvent::KeyDown);
            r.alt = asyncDown(VK_MENU);
            r.ctrl = asyncDown(VK_CONTROL);
            r.pt = cursorPos();
            break;
        }
        default:
            r.pt = cursorPos();
            break;
    }
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.lastInput = r.tick;
        // Past the limit the oldest events go: a GUI thread that stopped taking input must
        // not make the process grow without end.
        if (R.raw.size() >= kRawLimit) R.raw.pop_front();
        if (in.type == HostEvent::KeyDown) {
            r.keySeq = ++R.keySeq;
        } else if (in.type == HostEvent::Text && R.lastWasKeyDown && in.text.size() == 1 && in.text[0] >= 0x20 &&
                   in.text[0] < 0x7F) {
            // One plain character right behind a key-down: that key typed it.
            r.keySeq = R.keySeq;
        }
        R.lastWasKeyDown = in.type == HostEvent::KeyDown;
        R.raw.push_back(std::move(r));
    }
    if (!plat::IsGuiThread()) uc::guiQueue()->wake();
}

void submitKey(int vk, int scanCode, bool down, bool extended) {
    HostEvent ev;
    ev.type = down ? HostEvent::KeyDown : HostEvent::KeyUp;
    ev.vk = vk;
    ev.scanCode = scanCode;
    if (extended) {
        if (vk == VK_CONTROL) ev.vk = VK_RCONTROL;
        if (vk == VK_MENU) ev.vk = VK_RMENU;
    }
    submit(ev);
}

void submitMouse(HostEvent::Type type, POINT pt, int button, int wheelDelta) {
    HostEvent ev;
    ev.type = type;
    ev.x = pt.x;
    ev.y = pt.y;
    ev.button = button;
    ev.wheelDelta = wheelDelta;
    submit(ev);
}

void resetState() {
    Router& R = router();
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.raw.clear();
        R.lastWasKeyDown = false;
        R.dblTime = 500;
        R.swapped = false;
    }
    R.track = Tracking{};
    R.last = LastPress{};
    R.altAlone = false;
    R.routedKeySeq = R.takenKeySeq = 0;
    R.takenKey = MSG{};
    R.hooks.clear();
    R.held.clear();
    resetKeys();
    resetCursor();
}

bool trackMouse(TRACKMOUSEEVENT* tme) {
    Tracking& t = router().track;
    if (tme->dwFlags & TME_QUERY) {
        tme->dwFlags = t.flags;
        tme->hwndTrack = t.hwnd;
        tme->dwHoverTime = t.hoverMs;
        return true;
    }
    HWND h = tme->hwndTrack;
    if (!IsWindow(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    DWORD want = tme->dwFlags & (TME_HOVER | TME_LEAVE);
    bool nc = (tme->dwFlags & TME_NONCLIENT) != 0;
    if (tme->dwFlags & TME_CANCEL) {
        if (t.hwnd == h && ((t.flags & TME_NONCLIENT) != 0) == nc) endTracking(t, want);
        return true;
    }
    if (t.hwnd != h || ((t.flags & TME_NONCLIENT) != 0) != nc) t = Tracking{};
    t.hwnd = h;
    t.flags |= want | (nc ? TME_NONCLIENT : 0);
    if (want & TME_HOVER) {
        t.hoverMs = (tme->dwHoverTime == HOVER_DEFAULT || tme->dwHoverTime == 0) ? kHoverDefaultMs : tme->dwHoverTime;
        t.hoverStart = nowTick();
        t.anchor = cursorPos();
    }
    // Asked for while the cursor is elsewhere: the notice comes at once.
    LRESULT hit = HTNOWHERE;
    HWND under = wm::windowFromScreenPoint(cursorPos(), &hit);
    checkLeave(under, hit);
    return true;
}

uint32_t doubleClickTime() {
    Router& R = router();
    std::lock_guard<std::mutex> lk(R.mu);
    return R.dblTime;
}

void setDoubleClickTime(uint32_t ms) {
    Router& R = router();
    std::lock_guard<std::mutex> lk(R.mu);
    R.dblTime = ms ? ms : 500;
}

bool swapButtons(bool swap) {
    Router& R = router();
    std::lock_guard<std::mutex> lk(R.mu);
    bool old = R.swapped;
    R.swapped = swap;
    return old;
}

uint64_t lastInputTick() {
    Router& R = router();
    std::lock_guard<std::mutex> lk(R.mu);
    return R.lastInput;
}

}  // namespace plat::input

namespace plat {

uint64_t BeginKeyHook(const MSG& keyDown) {
    if (keyDown.message != WM_KEYDOWN && keyDown.message != WM_SYSKEYDOWN) return 0;
    input::Router& R = input::router();
    const MSG& t = R.takenKey;
    if (R.takenKeySeq == 0 || t.message != keyDown.message || t.hwnd != keyDown.hwnd || t.wParam != keyDown.wParam ||
        t.lParam != keyDown.lParam || t.time != keyDown.time)
        return 0;  // a key-down the program posted: no character of the host's goes with it
    R.hooks.push_back(R.takenKeySeq);
    return R.takenKeySeq;
}

void EndKeyHook(uint64_t token, bool taken) {
    if (token == 0) return;
    input::Router& R = input::router();
    auto hook = std::find(R.hooks.rbegin(), R.hooks.rend(), token);
    if (hook == R.hooks.rend()) return;
    R.hooks.erase(std::next(hook).base());
    if (std::find(R.hooks.begin(), R.hooks.end(), token) != R.hooks.end()) return;  // still held further out
    std::deque<input::Raw> mine;
    for (auto it = R.held.begin(); it != R.held.end();) {
        if (it->keySeq == token) {
            mine.push_back(std::move(*it));
            it = R.held.erase(it);
        } else {
            ++it;
        }
    }
    std::lock_guard<std::mutex> lk(R.mu);
    if (taken) {
        // The hook took the key: its character goes with it, also when it was not made yet.
        R.raw.erase(std::remove_if(R.raw.begin(), R.raw.end(),
                                   [token](const input::Raw& r) {
                                       return r.ev.type == HostEvent::Text && r.keySeq == token;
                                   }),
                    R.raw.end());
        return;
    }
    // Not taken: the character goes on, first of what waits.
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) R.raw.push_front(std::move(*it));
}

}  // namespace plat
