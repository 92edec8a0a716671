/*
 * Replaces the window procedure of board scroll bars and keeps each former one in a map by window
 * handle. The hook sets NavigationInProgress on a left press, clears it when the capture passes to
 * another window, then posts UM_UPDATE_SUBSCRIPTION to the main window; messages go on to the
 * former procedure.
 */
#include "views/reportscroll.h"

#include "public/emap.h"
#include "views/reportmodel.h"

namespace {

struct Hooked {
    EMap<win::HWND, win::WNDPROC> procs{10};
    int count = 0;
    Hooked() { procs.InitHashTable(17); }
};

// Built on first use, gone with the module.
Hooked& Bars() {
    static Hooked bars;
    return bars;
}

win::HWND g_mainWindow = nullptr;

}  // namespace

bool HookBoardScrollBar(win::HWND bar, win::HWND mainWindow) {
    if (!bar) return false;
    win::WNDPROC old = nullptr;
    // Hooking a bar twice would store ScrollBarHookProc as its own predecessor, and it would call
    // itself without end.
    if (Bars().procs.Lookup(bar, old)) return false;
    old = reinterpret_cast<win::WNDPROC>(
        win::SetWindowLongPtrA(bar, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&ScrollBarHookProc)));
    if (!old) return false;
    Bars().procs[bar] = old;
    ++Bars().count;
    g_mainWindow = mainWindow;
    return true;
}

void UnhookBoardScrollBar(win::HWND bar) {
    win::WNDPROC old = nullptr;
    if (!Bars().procs.Lookup(bar, old)) return;
    // Restored before the key is removed: without an entry the hook returns 0 and the bar misses
    // the message.
    win::SetWindowLongPtrA(bar, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(old));
    Bars().procs.RemoveKey(bar);
    --Bars().count;
}

win::LRESULT ScrollBarHookProc(win::HWND w, win::UINT m, win::WPARAM wParam, win::LPARAM lParam) {
    if (m == win::WM_LBUTTONDOWN) {
        NavigationInProgress = 1;
    } else if (m == win::WM_CAPTURECHANGED && reinterpret_cast<win::HWND>(lParam) != w) {
        NavigationInProgress = 0;
        if (g_mainWindow) win::PostMessageA(g_mainWindow, UM_UPDATE_SUBSCRIPTION, 0, 0);
    }
    win::WNDPROC old = nullptr;
    if (!Bars().procs.Lookup(w, old) || !old) return 0;
    return win::CallWindowProcA(old, w, m, wParam, lParam);
}

int HookedScrollBarCount() { return Bars().count; }
