// The clock seam: every tick, time and timer of the platform layer reads this interface.
// Production uses the host clocks; tests install a fake clock that only moves when told.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds on a monotonic scale; GetTickCount is this value modulo 2^32.
    virtual uint64_t tickMs() = 0;
    // Wall clock: microseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t utcMicros() = 0;
    // Performance counter at 10,000,000 counts a second.
    virtual uint64_t perfCounter() = 0;
    // True for a clock that moves only when a test advances it.
    virtual bool isFake() const = 0;
};

// The clock in force (the host clock unless a test installed another).
IClock& clock();
// Installs a clock; nullptr restores the host clock. The caller keeps ownership.
void setClock(IClock* c);
// The host's monotonic milliseconds whatever clock is in force: for what paces real output
// (the screen's frames), which a fake clock must not hold back.
uint64_t hostTickMs();

// Called (on the advancing thread) after a fake clock moved, so that waits and timers
// that are due can wake. Returns an id for removeClockListener.
int addClockListener(std::function<void()> fn);
void removeClockListener(int id);
void notifyClockListeners();

}  // namespace plat
