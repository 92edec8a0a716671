// The fake clock for tests: ticks, wall clock and performance counter move only when a test
// advances them. GetTickCount starts at tickBase (by default 65.5 s before the 32-bit wrap).
#pragma once

#include <cstdint>

namespace plat::test {

// Installs the fake clock. startMs is the UTC wall clock in ms since 1970; 0 takes the
// host's current time. The tick count (GetTickCount64) starts at tickBase.
void useFakeClock(uint64_t startMs = 0, uint32_t tickBase = 0xFFFF0000u);
// Back to the host clock.
void restoreHostClock();
bool fakeClockActive();
// Moves ticks, wall clock and performance counter by ms and wakes every wait and timer
// that listens to the clock (plat::notifyClockListeners). No-op without the fake clock.
void advanceClock(uint32_t ms);
// Sets the fake wall clock (UTC ms since 1970) without moving ticks.
void setFakeWallClock(uint64_t utcMs);

// Sets TZ for the process and re-reads it (tzset); nullptr unsets TZ.
void setTz(const char* tz);

}  // namespace plat::test
