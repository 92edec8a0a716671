// The hook the quote boards put on their vertical scroll bars: holding the thumb counts as
// navigation (no subscription updates while it is held), and its release posts one.
#pragma once

#include "views/pagemsgs.h"  // UM_UPDATE_SUBSCRIPTION (WM_USER+1602 to the main window)
#include "win/winapi.h"

// Puts the hook on a scroll bar, keeping its own procedure; the main window is told of the
// thumb's release. False when the bar is hooked already or has no procedure.
bool HookBoardScrollBar(win::HWND bar, win::HWND mainWindow);
// Puts the bar's own procedure back and forgets it.
void UnhookBoardScrollBar(win::HWND bar);
// The hook: WM_LBUTTONDOWN sets NavigationInProgress; WM_CAPTURECHANGED to another window
// clears it and posts UM_UPDATE_SUBSCRIPTION (0, 0); every message then goes to the bar's own
// procedure (0 for a bar without an entry).
win::LRESULT ScrollBarHookProc(win::HWND w, win::UINT m, win::WPARAM wParam, win::LPARAM lParam);
// Bars hooked now (tests).
int HookedScrollBarCount();
