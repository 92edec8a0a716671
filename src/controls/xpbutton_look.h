// Looks of the flat push button and of the drawn check box, drawn over any device context, so
// that the controls and their tests share one drawing and no window is needed to check it.
#pragma once

#include <functional>

#include "win/winapi.h"

namespace zqctl {

enum class XPLook { Normal, Default, Hot, Pressed, Disabled };

// Draws the flat push button of w x h pixels in the given look over what the context already
// holds (the caller filled it with the parent's button brush first). With hasFace every
// face-dependent line and pixel is drawn in face instead. drawCaption (when set) runs between
// the face and the corner pixels, as the caption must lie under the corners.
void DrawXPButtonLook(win::HDC dc, int w, int h, XPLook look, bool hasFace, win::COLORREF face,
                      const std::function<void()>& drawCaption = {});

// The outer ring colours derived from the background pixel: dark (-12, -14, -15) and light
// (+14, +16, +29), each channel kept within 0..254.
win::COLORREF XPDarkRing(win::COLORREF bg);
win::COLORREF XPLightRing(win::COLORREF bg);

// The 13 x 13 check box at x = 1..13, y = top..top + 12 in the given look (Default is drawn as
// Normal), with the check mark when checked; the disabled look frames the box only.
void DrawXPCheckBoxBox(win::HDC dc, int top, XPLook look, bool checked);
// The check mark alone, relative to top (green, or grey when disabled).
void DrawXPCheckMark(win::HDC dc, int top, bool enabled);
// Inside colour of the drawn box at inner coordinates (u, v), 0..10 each.
win::COLORREF XPCheckBoxInside(XPLook look, int u, int v);

}  // namespace zqctl
