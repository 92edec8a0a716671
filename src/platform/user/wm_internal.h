// Internal interface of the window manager shared by the windowing module's parts (input
// router, display backends, screenshots). Nothing here is part of the program's API.
#pragma once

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

}  // namespace plat::wm
