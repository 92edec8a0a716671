// Waiting inside the kernel: every waitable object (thread, process, event, mutex) keeps its
// state under one process-wide wait mutex, and every change wakes the waiters, so waits on
// several objects at once are simple and exact.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kernel/kobject.h"

namespace plat {

std::mutex& WaitMutex();
// Wakes every waiter to re-check its condition (takes the wait mutex briefly).
void NotifyWaiters();
// Same, for a caller that already holds the wait mutex.
void NotifyWaitersLocked();

// Blocks (holding lk on WaitMutex()) until ready() returns true or ms pass; INFINITE waits
// for ever. Under a fake clock the wait also ends once the clock is advanced past the end,
// but never later than the same span on the host clock. Returns ready()'s last answer.
// serve = false skips the thread's wait service (Sleep does not serve).
bool WaitUntil(std::unique_lock<std::mutex>& lk, uint32_t ms, const std::function<bool()>& ready,
               bool serve = true);

// A waiting thread may have work to do while it waits (the GUI thread serves cross-thread
// sends). The service runs without the wait mutex each time the waiter wakes; whoever gives
// the thread work calls NotifyWaiters().
void SetThreadWaitService(std::function<void()> service);

// Objects that WaitForSingleObject/WaitForMultipleObjects accept. Both calls happen with
// WaitMutex() held.
class Waitable : public KernelObject {
public:
    bool waitable() const override { return true; }
    bool wait(uint32_t ms) override;
    virtual bool signalledLocked() const = 0;
    // Takes the signal (auto-reset events clear, mutexes become owned).
    virtual void acquireLocked() {}
};

// Thread identity used by the kernel objects (the value GetCurrentThreadId returns).
uint32_t CurrentThreadId();

}  // namespace plat
