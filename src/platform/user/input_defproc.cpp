// The default window procedure's part for input: the cursor for a hit code, mouse activation
// and the wheel passed up to the parent, double-byte IME characters split into two WM_CHARs,
// the context-menu notice and Alt+F4.
#include <mutex>
#include <vector>

#include "user/input_internal.h"
#include "usercore/usercore_internal.h"
#include "win/mmsystem.h"
#include "win/user.h"

using namespace win;

namespace plat::input {

namespace {

bool isChild(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & WS_CHILD) != 0; }

bool isButtonDown(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// A press on a window disabled by a modal run: the enabled window it owns comes forward.
void bringEnabledPopupForward(HWND h) {
    HWND root = GetAncestor(h, GA_ROOT);
    if (!root) root = h;
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        tops = uc::topLevels();
    }
    for (HWND t : tops) {
        if (t == root || !IsWindowVisible(t) || !IsWindowEnabled(t)) continue;
        for (HWND o = GetWindow(t, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
            if (o == root) {
                SetActiveWindow(t);
                return;
            }
    }
}

LPCSTR cursorForHit(int hit) {
    switch (hit) {
        case HTLEFT: case HTRIGHT: return IDC_SIZEWE;
        case HTTOP: case HTBOTTOM: return IDC_SIZENS;
        case HTTOPLEFT: case HTBOTTOMRIGHT: return IDC_SIZENWSE;
        case HTTOPRIGHT: case HTBOTTOMLEFT: return IDC_SIZENESW;
        default: return IDC_ARROW;
    }
}

LRESULT setCursorDefault(HWND h, WPARAM wp, LPARAM lp) {
    HWND under = reinterpret_cast<HWND>(wp);
    int hit = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lp)));
    UINT mouseMsg = HIWORD(static_cast<uintptr_t>(lp));
    if (hit == HTERROR) {
        if (isButtonDown(mouseMsg)) {
            MessageBeep(0);
            bringEnabledPopupForward(h);
        }
        return FALSE;
    }
    // The parent has the first word; when it answers TRUE the cursor is set.
    if (isChild(h)) {
        HWND p = GetParent(h);
        if (p && SendMessageA(p, WM_SETCURSOR, wp, lp)) return TRUE;
    }
    // Asked on behalf of a child: the child sets its own cursor.
    if (under != h) return FALSE;
    if (hit == HTCLIENT) {
        HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtrA(h, GCLP_HCURSOR));
        if (!c) return FALSE;
        SetCursor(c);
        return TRUE;
    }
    SetCursor(LoadCursorA(nullptr, cursorForHit(hit)));
    return TRUE;
}

}  // namespace

bool inputDefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    switch (msg) {
        case WM_SETCURSOR:
            *result = setCursorDefault(h, wp, lp);
            return true;
        case WM_MOUSEACTIVATE: {
            if (isChild(h)) {
                HWND p = GetParent(h);
                if (p) {
                    LRESULT r = SendMessageA(p, WM_MOUSEACTIVATE, wp, lp);
                    if (r) {
                        *result = r;
                        return true;
                    }
                }
            }
            *result = MA_ACTIVATE;
            return true;
        }
        case WM_MOUSEWHEEL:
            *result = 0;
            if (isChild(h))
                if (HWND p = GetParent(h)) *result = SendMessageA(p, WM_MOUSEWHEEL, wp, lp);
            return true;
        case WM_IME_CHAR: {
            // A double-byte character reaches ANSI windows as two WM_CHARs, lead byte first.
            unsigned lead = (wp >> 8) & 0xFF, trail = wp & 0xFF;
            if (lead) SendMessageA(h, WM_CHAR, lead, lp);
            SendMessageA(h, WM_CHAR, trail, lp);
            *result = 0;
            return true;
        }
        case WM_RBUTTONUP: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(h, &pt);
            SendMessageA(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h),
                         MAKELPARAM(static_cast<unsigned>(pt.x) & 0xFFFF, static_cast<unsigned>(pt.y) & 0xFFFF));
            *result = 0;
            return true;
        }
        case WM_CONTEXTMENU:
            *result = 0;
            if (isChild(h))
                if (HWND p = GetParent(h)) SendMessageA(p, WM_CONTEXTMENU, wp, lp);
            return true;
        case WM_SYSKEYDOWN:
            if (wp == VK_F4 && (lp & (1 << 29))) {
                HWND root = GetAncestor(h, GA_ROOT);
                SendMessageA(root ? root : h, WM_SYSCOMMAND, SC_CLOSE, 0);
                *result = 0;
                return true;
            }
            return false;
        case WM_SYSKEYUP:
            // Alt released alone (the router makes its key-up a system key only then) and F10
            // open the menu bar; a window without one does nothing with the command.
            if (wp == VK_MENU || wp == VK_F10) {
                HWND root = GetAncestor(h, GA_ROOT);
                SendMessageA(root ? root : h, WM_SYSCOMMAND, SC_KEYMENU, 0);
                *result = 0;
                return true;
            }
            return false;
        case WM_SYSCHAR:
            // Alt and a letter: the menu-bar item with that '&' letter.
            if (lp & (1 << 29)) {
                HWND root = GetAncestor(h, GA_ROOT);
                SendMessageA(root ? root : h, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wp & 0xFF));
            }
            *result = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace plat::input
