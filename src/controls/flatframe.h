// The flat frame shared by the framed members of the control set: a one-pixel edge in the
// set's frame colour instead of the sunken two-pixel one.
#pragma once

#include "vcl/controls.h"

namespace zqctl {

// The frame colour of the whole control set.
constexpr win::COLORREF kFrameColor = 0xB99D7F;

// Creation parameters of a flat-framed member: WS_BORDER cleared, WS_EX_DLGMODALFRAME,
// WS_EX_WINDOWEDGE and WS_EX_CLIENTEDGE cleared, WS_EX_STATICEDGE set.
void FlatFrameParams(vcl::TCreateParams& p);
// Covers the edge the system painted with a one-pixel ring in the frame colour, and with
// innerRing a second ring inset by one pixel in innerColor. Call after the base's WM_NCPAINT.
void PaintFlatFrame(win::HWND w, bool innerRing = false, win::COLORREF innerColor = 0);

}  // namespace zqctl
