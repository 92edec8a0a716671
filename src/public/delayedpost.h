// A message posted once some milliseconds have passed on the host's clock (a thread of its own
// waits them, whatever clock the message queues run on): the message comes after what the
// target thread's queue holds and does by then, without a timer of the window's own.
#pragma once

#include <cstdint>

#include "win/winapi.h"

// False when the window is gone. A full queue is tried again a few milliseconds later, for
// as long as the window lives.
bool PostMessageAfter(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam, unsigned delayMs);

// Work a view does for pushed quotes, done at most once a frame (kind of the screen's): the
// first quote after a frame's time is handled at once, the ones that come faster wait for
// the frame's message, posted to the window for the frame's time on the host's clock.
class QuoteFrameGate {
public:
    static constexpr unsigned kFrameMs = 16;
    // True when the work may be done now: the caller does it and calls Done. Otherwise the
    // frame's message is on its way (posted once) and false; without a window, true.
    bool Now(win::HWND window, win::UINT message);
    // The work was done now (at once or for the frame's message).
    void Done();
    bool Pending() const { return pending_; }

private:
    bool pending_ = false;
    bool framed_ = false;
    int64_t lastMs_ = 0;  // host clock
};
