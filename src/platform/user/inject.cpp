// Synthesised input: mouse_event, keybd_event and SendInput feed the layer's own input
// router, exactly like host input (hit testing, activation, the key state); nothing reaches
// the host's input system.
#include "plat/clock.h"
#include "user/input_internal.h"
#include "user/wm_internal.h"
#include "win/user.h"

using namespace win;
using namespace plat::input;

namespace {

// Mouse requests from mouse_event and SendInput meet in mouseInput, keyboard requests in keyInput,
// and both hand over to the router through submitMouse and submitKey. Cursor and key state change
// during the call; the window messages follow when the GUI thread next looks at its queue. One
// mouse request can yield several events, in the order move, buttons, wheel.
void mouseInput(DWORD flags, LONG dx, LONG dy, DWORD data) {
    POINT p = cursorPos();
    if (flags & MOUSEEVENTF_MOVE) {
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            // 0..65535 across the screen.
            int w = plat::wm::screenSurface().width(), h = plat::wm::screenSurface().height();
            // On an 800-pixel-wide screen 32768 gives 400 and 65535 gives 799, so the result stays
            // on screen.
            p.x = static_cast<LONG>((static_cast<int64_t>(static_cast<DWORD>(dx) & 0xFFFF) * w) / 65536);
            p.y = static_cast<LONG>((static_cast<int64_t>(static_cast<DWORD>(dy) & 0xFFFF) * h) / 65536);
        } else {
            p.x += dx;
            p.y += dy;
        }
        submitMouse(plat::HostEvent::MouseMove, p);
        // The router may have clipped the move, so buttons and wheel use where the cursor really
        // went.
        p = cursorPos();
    }
    static const struct {
        DWORD flag;
        plat::HostEvent::Type type;
        int button;
    } kButtons[] = {
        {MOUSEEVENTF_LEFTDOWN, plat::HostEvent::ButtonDown, 1},   {MOUSEEVENTF_LEFTUP, plat::HostEvent::ButtonUp, 1},
        {MOUSEEVENTF_RIGHTDOWN, plat::HostEvent::ButtonDown, 2},  {MOUSEEVENTF_RIGHTUP, plat::HostEvent::ButtonUp, 2},
        {MOUSEEVENTF_MIDDLEDOWN, plat::HostEvent::ButtonDown, 3}, {MOUSEEVENTF_MIDDLEUP, plat::HostEvent::ButtonUp, 3},
    };
    // Down precedes up in the table, so LEFTDOWN | LEFTUP in one call makes a click.
    for (auto& b : kButtons)
        if (flags & b.flag) submitMouse(b.type, p, b.button);
    // The delta is signed: 0xFFFFFF88 becomes -120.
    if (flags & MOUSEEVENTF_WHEEL)
        submitMouse(plat::HostEvent::Wheel, p, 0, static_cast<int>(static_cast<int32_t>(data)));
}

void keyInput(WORD vk, WORD scan, DWORD flags) {
    if (flags & KEYEVENTF_UNICODE) return;  // characters come as text, not as keys
    int v = vk;
    // Without a virtual key the scan code decides, even if its flag is missing.
    if ((flags & KEYEVENTF_SCANCODE) || !v) v = vkOfScan(scan & 0xFF, (flags & KEYEVENTF_EXTENDEDKEY) != 0);
    if (!v) return;
    // With scan code 0, submit derives one from the virtual key.
    submitKey(v, (flags & KEYEVENTF_SCANCODE) ? (scan & 0xFF) : 0, !(flags & KEYEVENTF_KEYUP),
              (flags & KEYEVENTF_EXTENDEDKEY) != 0);
}

}  // namespace

namespace win {

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR) {
    mouseInput(flags, static_cast<LONG>(dx), static_cast<LONG>(dy), data);
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) { keyInput(vk, scan, flags); }

UINT SendInput(UINT count, LPINPUT inputs, int size) {
    if (!inputs || size != static_cast<int>(sizeof(INPUT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (UINT i = 0; i < count; ++i) {
        const INPUT& in = inputs[i];
        if (in.type == INPUT_MOUSE)
            mouseInput(in.mi.dwFlags, in.mi.dx, in.mi.dy, in.mi.mouseData);
        else if (in.type == INPUT_KEYBOARD)
            keyInput(in.ki.wVk, in.ki.wScan, in.ki.dwFlags);
    }
    return count;
}

BOOL GetLastInputInfo(PLASTINPUTINFO info) {
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Milliseconds cut to 32 bits, so the value wraps after about 49.7 days.
    info->dwTime = static_cast<DWORD>(lastInputTick());
    return TRUE;
}

}  // namespace win
