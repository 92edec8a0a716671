// Pumping the calling thread's messages in tests, and moving the fake clock with its timers.
#pragma once

#include <cstdint>
#include <functional>

namespace plat::test {

// Runs everything pending now on the calling thread: sent and posted messages, and timers
// due at the current clock. Stops when nothing is left, or after maxMs real milliseconds
// (a handler that keeps posting). A WM_QUIT met on the way stays pending.
void pumpUntilIdle(uint32_t maxMs = 2000);

// Runs everything pending on the calling thread, as pumpUntilIdle, but as long as the queue
// keeps filling, up to timeoutMs; false when the bound was reached before the queue was idle.
// What another thread posted before this call is handled by its return.
bool pumpPending(uint32_t timeoutMs = 30000);

// Pumps until cond() holds or timeoutMs real milliseconds passed; true when cond() held.
// It waits for other threads meanwhile but does not move the fake clock.
bool pumpUntil(const std::function<bool()>& cond, uint32_t timeoutMs = 2000);

// Moves the fake clock forward by ms in steps: to each due timer of the calling thread in
// turn, pumping after each step, so timers fire in order and at their own times. With the
// host clock it pumps for ms real milliseconds.
void advance(uint32_t ms);

// Messages for dead windows dropped so far (see plat::DroppedPostedMessages).
uint64_t droppedMessages();

}  // namespace plat::test
