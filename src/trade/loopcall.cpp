// One-shot thread-timer calls of the trade session.
#include "trade/loopcall.h"

#include <unordered_map>

#include "win/user.h"

namespace {

// The armed calls by timer id (main thread only).
std::unordered_map<win::UINT_PTR, LoopCall*>& ArmedLoopCalls() {
    static auto* calls = new std::unordered_map<win::UINT_PTR, LoopCall*>;
    return *calls;
}

}  // namespace

void LoopCall::Arm(unsigned ms) {
    if (id_) return;
    id_ = win::SetTimer(nullptr, 0, ms, &LoopCall::LoopCallProc);
    if (id_) ArmedLoopCalls()[id_] = this;
}

void LoopCall::Cancel() {
    if (!id_) return;
    win::KillTimer(nullptr, id_);
    ArmedLoopCalls().erase(id_);
    id_ = 0;
}

void CALLBACK LoopCall::LoopCallProc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
    auto it = ArmedLoopCalls().find(id);
    if (it == ArmedLoopCalls().end()) {
        win::KillTimer(nullptr, id);
        return;
    }
    LoopCall* call = it->second;
    call->Cancel();  // once: the call may arm itself again
    if (call->fn_) call->fn_();
}
