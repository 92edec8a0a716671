// CreateWindowExA and DestroyWindow with the Windows message order; the default procedure.
#include <cstring>

#include "usercore/usercore_internal.h"

using namespace win;
using namespace plat::uc;

namespace {

// Default size of an overlapped top-level created with CW_USEDEFAULT.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// Virtual screen of the headless layer (the windowing module reports the real one).
constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 900;

// Runs the window procedure directly on the calling thread. Do not call it with wmMutex held:
// handlers come back into this layer, as when DefWindowProcA locks the mutex for WM_SETTEXT, and a
// std::mutex cannot be locked twice by one thread.
LRESULT send(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return sendLocal(h, msg, wp, lp, false); }

// WM_PARENTNOTIFY goes to the parent and on up while the windows are children that accept it.
void notifyParents(const std::shared_ptr<Window>& w, UINT event) {
    HWND child = w->self;
    LONG_PTR id;
    HWND parent;
    DWORD ex;
    {
        // The values are copied under the lock because the sends below must run without it. A
        // window without WS_CHILD gets a null parent here, so the loop does not run for it.
        std::lock_guard<std::mutex> lk(wmMutex());
        id = w->id;
        parent = (w->style & WS_CHILD) ? w->parent : nullptr;
        ex = w->exStyle;
    }
    if (ex & WS_EX_NOPARENTNOTIFY) return;
    while (parent) {
        // The event is in the low word and the low 16 bits of the id are in the high word:
        // WM_CREATE (1) for id 5 gives 0x00050001. The original child is named at every level.
        send(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, static_cast<unsigned>(id)), reinterpret_cast<LPARAM>(child));
        // The handler may have destroyed the parent, so it is looked up again before its own
        // parent is read.
        auto p = findWindow(parent);
        if (!p) break;
        std::lock_guard<std::mutex> lk(wmMutex());
        if (!(p->style & WS_CHILD) || (p->exStyle & WS_EX_NOPARENTNOTIFY)) break;
        parent = p->parent;
    }
}

// Lists a window before its children; the caller holds wmMutex. If A has children B and C, and B
// has D, the order is A, B, D, C. A dead window is skipped together with its subtree.
void preorder(HWND h, std::vector<HWND>& out) {
    auto w = windowTable().get(HandleValue(h));
    if (!w || w->state == WndState::Dead) return;
    out.push_back(h);
    for (HWND c : w->children) preorder(c, out);
}

// Lists children before their parent, under the same lock rule. The tree described for preorder
// gives D, B, C, A.
void postorder(HWND h, std::vector<HWND>& out) {
    auto w = windowTable().get(HandleValue(h));
    if (!w || w->state == WndState::Dead) return;
    for (HWND c : w->children) postorder(c, out);
    out.push_back(h);
}

// Sends WM_NCDESTROY and frees the slot of one window. Its record lives on in the frames
// that still hold it (a window destroyed inside its own handler).
void finalDestroy(HWND h) {
    auto w = findWindow(h);
    if (!w) return;
    // Sent before the state changes, since the procedure can be reached only while the window is
    // not dead.
    send(h, WM_NCDESTROY);
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // The WM_NCDESTROY handler ran without the lock and may have led to another finalDestroy
        // of this window. Stopping here keeps the class count from being lowered twice.
        if (w->state == WndState::Dead) return;
        w->state = WndState::Dead;
        // Senders read sendProc without taking wmMutex, so the change of state has to be published
        // to them separately.
        publishSendProcLocked(*w);
        unlinkWindowLocked(*w);
        if (w->cls) --w->cls->windows;
        w->props.clear();
    }
    killWindowTimers(h, w->queue);
    windowTable().remove(HandleValue(h));
    // The calling thread's send cache may still hold a reference to the record; it is dropped here
    // so that the cache does not prolong its life.
    forgetSentWindow(HandleValue(h));
}

// The whole destruction sequence; `wasCreated` is false for a creation that failed.
void destroySequence(const std::shared_ptr<Window>& w, bool wasCreated) {
    HWND hwnd = w->self;

    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // The handles are collected first because DestroyWindow takes wmMutex itself and changes
        // the top-level list.
        for (HWND t : topLevels()) {
            auto o = windowTable().get(HandleValue(t));
            if (o && o->owner == hwnd) owned.push_back(t);
        }
    }
    for (HWND o : owned) DestroyWindow(o);

    if (wasCreated) notifyParents(w, WM_DESTROY);

    bool visible;
    bool child;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        visible = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
    }
    if (wasCreated && extension().destroying) {
        extension().destroying(hwnd);
    } else if (visible) {
        if (child) send(hwnd, WM_SHOWWINDOW, FALSE, 0);
        WINDOWPOS pos{hwnd, nullptr, w->rect.left, w->rect.top, w->rect.right - w->rect.left,
                      w->rect.bottom - w->rect.top,
                      SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE};
        // The WS_VISIBLE bit is cleared between the two messages: the CHANGING handler still sees
        // a visible window and the CHANGED handler a hidden one.
        send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        {
            std::lock_guard<std::mutex> lk(wmMutex());
            w->style &= ~WS_VISIBLE;
        }
        send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }

    // From here on IsWindow is FALSE for the window and everything below it.
    std::vector<HWND> order;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // The whole tree is marked before the first WM_DESTROY, so a parent's handler already
        // finds its descendants in the Destroying state.
        preorder(hwnd, order);
        for (HWND h : order)
            if (auto x = windowTable().get(HandleValue(h))) x->state = WndState::Destroying;
    }
    for (HWND h : order) send(h, WM_DESTROY);
    for (HWND h : order) killWindowTimers(h, w->queue);

    // Children deepest first, the window itself last.
    order.clear();
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // The tree is walked again because the WM_DESTROY handlers may have added or removed
        // children; the first list could be out of date.
        postorder(hwnd, order);
        for (HWND h : order)
            if (auto x = windowTable().get(HandleValue(h))) x->state = WndState::Destroying;
    }
    for (HWND h : order) finalDestroy(h);
}

// Finds the longest prefix of at most maxBytes that does not split a two-byte character. For "A"
// followed by one such character, a limit of 2 gives 1 and a limit of 3 gives 3.
size_t gbkCut(const std::string& s, size_t maxBytes) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A lead byte at the very end of the string counts as one byte, so i cannot pass s.size().
        size_t step = (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) ? 2 : 1;
        if (i + step > maxBytes) break;
        i += step;
    }
    return i;
}

}  // namespace

namespace win {

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    bool messageOnly = parent == HWND_MESSAGE;
    std::shared_ptr<Window> pw;
    if (parent && !messageOnly) {
        pw = findWindow(parent, true);
        if (!pw) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    if ((style & WS_CHILD) && !pw && !messageOnly) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // With HWND_MESSAGE as the parent, pw is empty, so even a WS_CHILD window is handled as a
    // non-child and joins the message-only list.
    bool child = (style & WS_CHILD) && pw;
    auto w = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        w->cls = findClassLocked(className);
    }
    if (!w->cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (x == CW_USEDEFAULT) x = y = 0;
    // The width alone decides both sizes: an overlapped window becomes 640 by 480 whatever height
    // was passed, while a child or popup becomes 0 by 0.
    if (width == CW_USEDEFAULT) {
        bool overlapped = !child && !(style & WS_POPUP);
        width = overlapped ? kDefaultWidth : 0;
        height = overlapped ? kDefaultHeight : 0;
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    bool visible = (style & WS_VISIBLE) != 0;
    w->style = style & ~WS_VISIBLE;  // set when the window is shown after WM_CREATE
    w->exStyle = exStyle;
    w->messageOnly = messageOnly;
    if (child) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (pw) {
        // For a non-child the parent argument names the owner. If it is itself a child, its root
        // window becomes the owner.
        w->owner = GetAncestor(parent, GA_ROOT);
        // An owned window stays above its owner: the owned windows of a topmost window are
        // topmost too (a box owned by a stay-on-top panel opens over it).
        if (std::shared_ptr<Window> o = findWindow(w->owner, true)) {
            std::lock_guard<std::mutex> lk(wmMutex());
            // The local exStyle is changed as well because the CREATESTRUCTA below is filled from
            // it.
            if (o->exStyle & WS_EX_TOPMOST) {
                exStyle |= WS_EX_TOPMOST;
                w->exStyle = exStyle;
            }
        }
    }
    // A top-level window's menu handle is its menu bar, kept where a child keeps its id.
    if (!child) w->id = reinterpret_cast<LONG_PTR>(menu);
    w->rect = RECT{x, y, x + width, y + height};
    w->client = RECT{0, 0, width, height};
    w->proc = w->cls->proc;
    w->inst = inst;
    w->extra.assign(static_cast<size_t>(w->cls->wndExtra), 0);
    w->queue = currentQueue();
    w->threadId = currentThreadId();
    // The state stays Creating until WM_MOVE has been handled. A DestroyWindow call before then
    // passes wasCreated as false, so the parent gets no WM_DESTROY notice.
    w->state = WndState::Creating;
    // The record is not in the window table yet, so no other thread can reach it. This must come
    // before the first send, which fails when sendProc is null.
    publishSendProcLocked(*w);
    // On failure the record is simply dropped: the class count and the window lists are changed
    // only after this succeeds.
    uint32_t v = windowTable().insert(w);
    if (!v) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND hwnd = HandleFromValue<HWND>(v);
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        w->self = hwnd;
        ++w->cls->windows;
        if (child)
            pw->children.insert(pw->children.begin(), hwnd);
        else if (messageOnly)
            messageOnlyWindows().insert(messageOnlyWindows().begin(), hwnd);
        else
            topLevels().insert(topLevels().begin(), hwnd);
    }

    // The structure takes height before width and y before x. Defaults are already resolved, and
    // the style lacks WS_VISIBLE at this point.
    CREATESTRUCTA cs{param, inst, menu, parent, height, width, y, x, static_cast<LONG>(w->style), windowName,
                     className, exStyle};
    if (!child && !messageOnly) {
        MINMAXINFO mmi{};
        mmi.ptMaxSize = POINT{kScreenWidth, kScreenHeight};
        mmi.ptMaxPosition = POINT{0, 0};
        mmi.ptMinTrackSize = POINT{0, 0};
        mmi.ptMaxTrackSize = POINT{kScreenWidth, kScreenHeight};
        send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    // A zero answer cancels the creation. Only WM_NCDESTROY follows, with no WM_DESTROY, as
    // WM_CREATE has not been sent.
    if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        finalDestroy(hwnd);
        return nullptr;
    }
    RECT rc = w->rect;
    send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // The handler's rectangle becomes offsets from the window's corner. For a window at
        // 100,100 to 740,580 and an answer of 108,130 to 732,572, the client area is 8,30 to
        // 632,472.
        w->client = RECT{rc.left - w->rect.left, rc.top - w->rect.top, rc.right - w->rect.left,
                         rc.bottom - w->rect.top};
    }
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // The handler may have destroyed the window before returning -1; then there is nothing
        // left to tear down.
        if (findWindow(hwnd, true)) destroySequence(w, false);
        return nullptr;
    }
    if (!findWindow(hwnd, true)) return nullptr;  // destroyed by its own WM_CREATE
    RECT client;
    RECT wr;
    {
        // Both messages below use this one copy, so WM_MOVE reports the position from before the
        // WM_SIZE handler ran.
        std::lock_guard<std::mutex> lk(wmMutex());
        client = w->client;
        wr = w->rect;
    }
    send(hwnd, WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(static_cast<unsigned>(client.right - client.left), static_cast<unsigned>(client.bottom - client.top)));
    send(hwnd, WM_MOVE, 0,
         MAKELPARAM(static_cast<unsigned>(wr.left + client.left), static_cast<unsigned>(wr.top + client.top)));
    // Without this check, a window destroyed by either handler would have its state set back to
    // Alive.
    if (!findWindow(hwnd, true)) return nullptr;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        w->state = WndState::Alive;
    }
    if (child) notifyParents(w, WM_CREATE);
    if (visible && findWindow(hwnd, true) && extension().showOnCreate) {
        extension().showOnCreate(hwnd);
    } else if (visible && findWindow(hwnd, true)) {
        send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        WINDOWPOS pos{hwnd, nullptr, wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top,
                      SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE};
        send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        {
            std::lock_guard<std::mutex> lk(wmMutex());
            w->style |= WS_VISIBLE;
        }
        send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }
    return findWindow(hwnd, true) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = findWindow(hwnd, true);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->threadId != currentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool created;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // False while CreateWindowExA is still running, for example when a WM_CREATE handler
        // destroys its own window.
        created = w->state == WndState::Alive;
    }
    destroySequence(w, created);
    return TRUE;
}

// Calls the given procedure as it is, without the hooks and the send frame that sendLocal adds.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, msg, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The input handler is asked first, then the general one. Returning true means that r is the
    // final answer; otherwise the built-in cases below apply.
    if (auto& in = extension().inputDefWindowProc) {
        LRESULT r = 0;
        if (in(hwnd, msg, wParam, lParam, &r)) return r;
    }
    if (auto& ext = extension().defWindowProc) {
        LRESULT r = 0;
        if (ext(hwnd, msg, wParam, lParam, &r)) return r;
    }
    auto w = findWindow(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
            // The name may be null or a small integer instead of text; then the window's text is
            // left as it was.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                std::lock_guard<std::mutex> lk(wmMutex());
                w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(lParam);
            std::lock_guard<std::mutex> lk(wmMutex());
            w->text = t ? t : "";
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buf = reinterpret_cast<char*>(lParam);
            // wParam counts the terminator, so zero must be refused before 1 is subtracted from
            // it.
            if (!buf || wParam == 0) return 0;
            std::lock_guard<std::mutex> lk(wmMutex());
            size_t n = gbkCut(w->text, static_cast<size_t>(wParam) - 1);
            std::memcpy(buf, w->text.data(), n);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> lk(wmMutex());
            // A length in bytes, not characters, without the terminator: a buffer one byte larger
            // receives the whole text.
            return static_cast<LRESULT>(w->text.size());
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off, so 0xF063 still matches SC_CLOSE (0xF060).
            // WM_CLOSE goes through the window's own procedure, which can decline to close.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_NCHITTEST: return HTCLIENT;
        case WM_NCACTIVATE: return TRUE;
        case WM_MOUSEACTIVATE: return MA_ACTIVATE;
        case WM_QUERYENDSESSION: return TRUE;
        default: return 0;
    }
}

}  // namespace win
