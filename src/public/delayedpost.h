// A message posted once some milliseconds have passed on the host's clock (a thread of its own
// waits them, whatever clock the message queues run on): the message comes after what the
// target thread's queue holds and does by then, without a timer of the window's own.
#pragma once

#include "win/winapi.h"

// False when the window is gone. A full queue is tried again a few milliseconds later, for
// as long as the window lives.
bool PostMessageAfter(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam, unsigned delayMs);
