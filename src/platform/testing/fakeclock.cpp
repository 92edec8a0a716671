/*
 * Provides a clock that moves only when a test moves it. One FakeClock holds tick, wall time and
 * performance counter; useFakeClock sets and installs it, and the other calls change it only while
 * it is active. Listeners are notified last, so they already read the new time.
 */
#include <stdlib.h>
#include <time.h>

#include <atomic>

#include "plat/clock.h"
#include "plat/test_clock.h"

namespace plat::test {

namespace {

class FakeClock final : public IClock {
public:
    uint64_t tickMs() override { return tick_.load(); }
    int64_t utcMicros() override { return utcMicros_.load(); }
    uint64_t perfCounter() override { return perf_.load(); }
    bool isFake() const override { return true; }

    void reset(uint64_t startMs, uint32_t tickBase) {
        tick_ = tickBase;
        utcMicros_ = static_cast<int64_t>(startMs) * 1000;
        perf_ = 0;
    }
    void advance(uint32_t ms) {
        tick_ += ms;
        utcMicros_ += static_cast<int64_t>(ms) * 1000;
        // The counter runs at 10 MHz: 5 ms add 50000.
        perf_ += static_cast<uint64_t>(ms) * 10000u;
    }
    void setWall(uint64_t utcMs) { utcMicros_ = static_cast<int64_t>(utcMs) * 1000; }

private:
    std::atomic<uint64_t> tick_{0};
    std::atomic<int64_t> utcMicros_{0};
    std::atomic<uint64_t> perf_{0};
};

FakeClock& fake() {
    static auto* c = new FakeClock();  // may be read by threads that outlive statics
    return *c;
}
std::atomic<bool> g_active{false};

}  // namespace

void useFakeClock(uint64_t startMs, uint32_t tickBase) {
    // Zero asks for the host's current time, cut to whole milliseconds.
    if (startMs == 0) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        startMs = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    fake().reset(startMs, tickBase);
    setClock(&fake());
    g_active = true;
    notifyClockListeners();
}

void restoreHostClock() {
    g_active = false;
    setClock(nullptr);
    notifyClockListeners();
}

bool fakeClockActive() { return g_active.load(); }

void advanceClock(uint32_t ms) {
    if (!g_active) return;
    fake().advance(ms);
    notifyClockListeners();
}

// Moves the wall time alone; tick and counter stay, so measured intervals are unaffected.
void setFakeWallClock(uint64_t utcMs) {
    if (!g_active) return;
    fake().setWall(utcMs);
    notifyClockListeners();
}

void setTz(const char* tz) {
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    // Makes the C library read the changed TZ; a null tz removed the variable.
    tzset();
}

}  // namespace plat::test
