// Internal interface of the window manager shared by the windowing module's parts (input
// router, display backends, screenshots). Nothing here is part of the program's API.
#pragma once

#include <functional>

#include "plat/gdi_surface.h"
#include "win/user.h"

namespace plat {
using Surface = gdi::Surface;
}

namespace plat::wm {

// The deepest visible window under a screen point, asking WM_NCHITTEST (HTTRANSPARENT
// passes through to what lies below); *hit gets the hit code. Null over the desktop.
win::HWND windowFromScreenPoint(win::POINT pt, win::LRESULT* hit);

// Runs the compositor now (GUI thread) and presents.
void composeNow();

// The virtual screen (32 bpp top-down); the reference holds until setScreenSize resizes it.
plat::Surface& screenSurface();
void setScreenSize(int w, int h);

// The backing surface of a top-level window, or null (not shown).
plat::Surface* topLevelSurface(win::HWND top);

// The host display gained or lost the input focus: WM_ACTIVATE/WM_ACTIVATEAPP and
// WM_KILLFOCUS/WM_SETFOCUS for the active and focus windows (they keep their roles).
void hostFocusChanged(bool focused);

// Called after ReleaseCapture took the capture from a window (the cursor clip ends with it).
std::function<void()>& captureReleasedHook();

// What the controls module adds to the default handling of ordinary windows: the menu bar
// of top-level windows and the scroll bars of WS_HSCROLL/WS_VSCROLL windows. Unset members
// leave the plain defaults (no menu bar; flat scroll-bar strips).
struct NonClientHooks {
    // A live menu handle (a top-level window's id is its menu bar when this says so).
    std::function<bool(win::HMENU)> isMenu;
    // Paints the menu bar into bar (window coordinates of dc, a DC on the whole window).
    std::function<void(win::HWND, win::HDC, const win::RECT& bar)> paintMenuBar;
    // Paints the window's scroll bars into dc (window coordinates); vert/horz are the strips.
    std::function<void(win::HWND, win::HDC, const win::RECT* vert, const win::RECT* horz)> paintScrollBars;
    // Asked before the default handling of the non-client mouse messages, WM_SYSCOMMAND
    // SC_MOUSEMENU/SC_KEYMENU and WM_NCMOUSELEAVE; true when it handled the message.
    std::function<bool(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT*)> defProc;
    // The window is being destroyed.
    std::function<void(win::HWND)> windowGone;
};
NonClientHooks& nonClientHooks();

// The menu bar rectangle of a window in window coordinates (empty when it has none).
win::RECT menuBarRect(win::HWND h);

// Installs the window manager into the message core (idempotent; static initialisation of
// the module calls it too).
void ensureInstalled();

}  // namespace plat::wm
