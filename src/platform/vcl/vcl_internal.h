// Bookkeeping shared by the VCL sources.
#pragma once

#include "vcl/controls.h"

namespace vcl::detail {

// What CM_DRAG carries: the screen point and the drag source.
struct DragRec {
    TPoint pos;
    TObject* source;
};

// A control's window is gone: its canvases give back their DCs.
void WindowGone(TWinControl* w);
// A control is being destroyed: the drag manager, the mouse tracking and the hints forget it.
void ControlGone(TControl* c);

bool IsUtilWindow(win::HWND h);

// Gives a window its menu bar (nothing when the standard menus are not linked).
void SetWindowMenu(win::HWND h, win::HMENU menu);

}  // namespace vcl::detail
