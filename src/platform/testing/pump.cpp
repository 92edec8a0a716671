/*
 * Runs the calling thread's message loop for tests: until nothing is pending, until a condition
 * holds, or while time moves on. Messages are taken one at a time through pumpOne. Timeouts are
 * measured on the real steady clock, even when the program's own clock is fake and moved by
 * advance.
 */
#include "plat/test_pump.h"

#include <thread>

#include "plat/clock.h"
#include "plat/test_clock.h"
#include "usercore/usercore_internal.h"
#include "win/user.h"

using namespace win;

namespace plat::test {

namespace {

using Steady = std::chrono::steady_clock;

// One message, if any is pending; false when idle. WM_QUIT is put back and ends the pump.
bool pumpOne(bool* quit) {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return false;
    if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        *quit = true;
        return false;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
    return true;
}

}  // namespace

void pumpUntilIdle(uint32_t maxMs) {
    auto end = Steady::now() + std::chrono::milliseconds(maxMs);
    bool quit = false;
    while (pumpOne(&quit))
        if (Steady::now() >= end) break;
}

// False means that messages were still being handled when the time ran out; the limit is looked at
// after each dispatch, so it cannot interrupt a handler.
bool pumpPending(uint32_t timeoutMs) {
    auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    bool quit = false;
    while (pumpOne(&quit))
        if (Steady::now() >= end) return false;
    return true;
}

bool pumpUntil(const std::function<bool()>& cond, uint32_t timeoutMs) {
    auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    auto q = uc::currentQueue();
    for (;;) {
        pumpUntilIdle(timeoutMs);
        if (cond && cond()) return true;
        auto now = Steady::now();
        // The condition gets a last look at the deadline. With a null cond this is a plain timed
        // wait that returns false.
        if (now >= end) return cond && cond();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Waits in slices of 1 to 5 ms, so that a condition changed without a message is noticed
        // too: 80 ms left waits 5, 3 ms left waits 3.
        uc::waitOnQueue(*q, static_cast<uint32_t>(left < 5 ? (left < 1 ? 1 : left) : 5));
    }
}

void advance(uint32_t ms) {
    IClock& c = clock();
    if (!c.isFake()) {
        pumpUntil(nullptr, ms);
        return;
    }
    const uint64_t target = c.tickMs() + ms;
    for (int guard = 0; guard < 1000000; ++guard) {
        pumpUntilIdle();
        uint64_t now = c.tickMs();
        uint64_t due = 0;
        // Stops at each timer on the way. From tick 100 with ms 50 and a timer due at 120, the
        // clock moves 20, the timer's messages are pumped, and then it moves 30 to 150.
        if (plat::NextTimerDue(&due) && due <= target) {
            if (due > now) advanceClock(static_cast<uint32_t>(due - now));
            continue;
        }
        if (target > now) advanceClock(static_cast<uint32_t>(target - now));
        pumpUntilIdle();
        return;
    }
}

uint64_t droppedMessages() { return plat::DroppedPostedMessages(); }

}  // namespace plat::test
