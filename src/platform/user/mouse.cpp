// The public mouse functions of the input state: tracking, the double-click time, drag
// detection and swapped buttons.
#include <cstdlib>

#include "user/input_internal.h"
#include "win/user.h"

using namespace win;
using namespace plat::input;

namespace win {

// Thin entry points over the shared input state, plus a blocking drag test. Tracking and drag
// detection install the input layer first, while the double-click time and button swap calls go
// straight to their setters and getters. The drag test captures the mouse and pumps messages
// itself, so windows still get most of theirs while it waits.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    ensureInputInstalled();
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return trackMouse(tme) ? TRUE : FALSE;
}

UINT GetDoubleClickTime() { return doubleClickTime(); }

BOOL SetDoubleClickTime(UINT ms) {
    setDoubleClickTime(ms);
    return TRUE;
}

BOOL SwapMouseButton(BOOL swap) { return swapButtons(swap != 0) ? TRUE : FALSE; }

BOOL DragDetect(HWND hwnd, POINT pt) {
    ensureInputInstalled();
    if (!IsWindow(hwnd)) return FALSE;
    constexpr int kHalf = 2;  // the drag rectangle is 4x4 around the press
    SetCapture(hwnd);
    BOOL dragged = FALSE;
    for (int guard = 0; guard < 1000000; ++guard) {
        MSG m;
        if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // With the queue empty, a dead window or lost capture must end the loop here, or it
            // would wait for a release that never comes.
            if (!IsWindow(hwnd) || GetCapture() != hwnd) break;
            WaitMessage();
            continue;
        }
        if (m.message == WM_QUIT) {
            // PeekMessageA has removed the quit message, so it is posted again for the outer loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (m.message == WM_MOUSEMOVE) {
            if (std::abs(m.pt.x - pt.x) > kHalf || std::abs(m.pt.y - pt.y) > kHalf) {
                dragged = TRUE;
                break;
            }
            continue;
        }
        if (m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP) break;
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) break;
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    return dragged;
}

}  // namespace win
