// A message posted once some milliseconds have passed on the host's clock (a thread of its own
// waits them, whatever clock the message queues run on): the message comes after what the
// target thread's queue holds and does by then, without a timer of the window's own.
#pragma once

#include <cstdint>

#include "win/winapi.h"

// False when the window is gone. A full queue is tried again a few milliseconds later, for
// as long as the window lives.
bool PostMessageAfter(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam, unsigned delayMs);

// Work a view does for pushed quotes (painting the rows, the chart or the box they changed),
// done once the thread's queue holds no more posted messages or input: at the end of the read
// that brought the quotes, by a message of the view's own that comes then (an idle message),
// so that a quote on a quiet market waits for no frame. Only while the queue never runs dry
// (quotes coming faster than they are handled, or other work) is it done once a frame (kind
// of the screen's): the first quote a frame's time after the work fell due does it at once.
// The frame's time is that of the message queues' clock (GetTickCount).
class QuoteFrameGate {
public:
    static constexpr unsigned kFrameMs = 16;
    // True when the work is to be done now: the caller does it and calls Done. That is so
    // without a window, when the message cannot be posted, and when the work has waited a
    // frame's time. Otherwise false: the message is on its way (posted once).
    bool Now(win::HWND window, win::UINT message);
    // The message came (the view's handler of it): true when the work still waits, and the
    // caller then does it and calls Done.
    bool Arrived();
    // The work was done (at once or for the message).
    void Done() {
        pending_ = false;
        ++frames_;
    }
    bool Pending() const { return pending_; }
    // Times the work was done.
    uint64_t Frames() const { return frames_; }

private:
    bool pending_ = false;  // the work waits
    bool posted_ = false;   // the message is on its way
    uint32_t dueMs_ = 0;    // when the work fell due (GetTickCount)
    uint64_t frames_ = 0;
};
