// What the trend series ask of the windows around them: the trend view's remove-overlays
// command and the main window that reports an over-long overlay axis.
#pragma once

#include "win/base.h"

class TRendForm;  // the trend view; it installs its command here when it is built

namespace trendhooks {

using RemoveOverlaysFn = void (*)(TRendForm* view);

// The view's remove-overlays command (null: none installed).
void SetRemoveOverlays(RemoveOverlaysFn fn);
// Runs the installed command for the view (nothing when either is null).
void RemoveOverlays(TRendForm* view);

// The main window (null: messages to it are dropped).
void SetMainWindow(win::HWND hwnd);
win::HWND MainWindow();

}  // namespace trendhooks
