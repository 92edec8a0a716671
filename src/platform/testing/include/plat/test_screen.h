// Screenshots for tests: the composed virtual screen, one window as it is drawn, and the
// frame the headless display last received. Every image is comparable with expectGolden
// and savable with savePng (plat/test_gdi.h).
#pragma once

#include "plat/test_gdi.h"
#include "win/user.h"

namespace plat::test {

// w == NULL: runs the compositor now and returns the whole virtual screen (the cursor is
// not drawn). Otherwise the pixels of w as drawn in its top-level window's backing surface:
// the window rectangle with the non-client area, or the client area only. Parts covered by
// other windows show w's own pixels. Empty when w is no window or not shown. Pump first
// (pumpUntilIdle) so that pending painting is done.
Image screenshot(win::HWND w = nullptr, bool withNonClient = true);

// w drawn into a memory bitmap through WM_PRINT (frame, background, client area and
// children), shown or not: nothing of the screen is used. The image is size.cx x size.cy
// (0 takes the window's size) with the window's top-left corner at (0, 0) over black. The
// window (and each child) paints its client area from WM_PRINTCLIENT (wParam the DC).
Image renderOffscreen(win::HWND w, win::SIZE size = {0, 0});

// The image the headless display received with its last present (empty before the first).
Image presentedScreen();

// Resizes the virtual screen (the desktop and every maximised window follow).
void setScreen(int width, int height);

// True when every pixel of the image has the same colour (or it is empty).
bool isBlank(const Image& img);

}  // namespace plat::test
