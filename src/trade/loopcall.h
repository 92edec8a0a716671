// A call made once from the calling thread's message loop, some milliseconds after it was
// asked for (a thread timer): the trade session's deferred work runs there, between messages.
#pragma once

#include <functional>

#include "win/base.h"

class LoopCall {
public:
    explicit LoopCall(std::function<void()> fn) : fn_(std::move(fn)) {}
    ~LoopCall() { Cancel(); }
    LoopCall(const LoopCall&) = delete;
    LoopCall& operator=(const LoopCall&) = delete;

    // Asks for the call in ms (at least the timer minimum); a call already asked for keeps
    // its time.
    void Arm(unsigned ms);
    void Cancel();
    bool Armed() const { return id_ != 0; }

private:
    static void CALLBACK LoopCallProc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD);
    std::function<void()> fn_;
    win::UINT_PTR id_ = 0;
};
