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

// Installs the window manager into the message core (idempotent; static initialisation of
// the module calls it too).
void ensureInstalled();

}  // namespace plat::wm
