/*
 * Takes microsecond stamps from the performance counter or the wall clock and formats microsecond
 * counts as durations. Time2Init stores the counter frequency in one atomic, which Time2Now reads
 * on each call; until it has run, stamps come from the wall clock.
 */
#include "public/time2.h"

#include <atomic>
#include <cstdio>

#include "win/crt.h"
#include "win/kernel.h"

using namespace win;

namespace {

// A value that is not positive means there is no precise clock.
std::atomic<double> g_frequency{-1.0};

// The wall clock with millisecond resolution: seconds since 1970 (UTC) and milliseconds.
uint64_t WallClockMicros() {
    _timeb tb{};
    _ftime(&tb);
    // Clamped at 0, so that a negative time cannot wrap into a huge unsigned value.
    const uint64_t seconds = tb.time > 0 ? static_cast<uint64_t>(tb.time) : 0;
    return seconds * 1000000 + static_cast<uint64_t>(tb.millitm) * 1000;
}

}  // namespace

void Time2Init() {
    LARGE_INTEGER counter, freq;
    if (QueryPerformanceCounter(&counter) && QueryPerformanceFrequency(&freq) && freq.QuadPart > 0) {
        g_frequency.store(static_cast<double>(freq.QuadPart));
    } else {
        g_frequency.store(-1.0);
    }
}

double Time2Frequency() { return g_frequency.load(); }

void Time2Now(uint64_t* stamp, bool precise) {
    if (!stamp) return;
    // Loaded once, so that the test and the division below use the same value even if Time2Init
    // runs meanwhile.
    const double freq = g_frequency.load();
    if (precise && freq > 0) {
        LARGE_INTEGER counter;
        if (QueryPerformanceCounter(&counter)) {
            *stamp = static_cast<uint64_t>(static_cast<double>(counter.QuadPart) / freq * 1000000.0);
            return;
        }
        // A counter that fails after start-up would end the program in the original; the
        // stamp falls back to the wall clock instead.
    }
    *stamp = WallClockMicros();
}

std::string FormatDuration(uint64_t micros) {
    // For example 90061001500 gives s = 90061 and rest = 1500, which prints as "1d 01:01:01.001".
    const uint64_t s = micros / 1000000;
    const uint64_t rest = micros % 1000000;
    const unsigned seconds = static_cast<unsigned>(s % 60);
    const unsigned minutes = static_cast<unsigned>(s / 60 % 60);
    const unsigned hours = static_cast<unsigned>(s / 60 / 60 % 24);
    const uint64_t days = s / 60 / 60 / 24;
    char buf[64];
    int n = 0;
    if (days != 0) n = std::snprintf(buf, sizeof buf, "%llud ", static_cast<unsigned long long>(days));
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%02u:%02u:%02u", hours, minutes, seconds);
    // Microseconds are cut off, not rounded: a rest of 999 still prints ".000".
    if (rest != 0) std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03u", static_cast<unsigned>(rest / 1000));
    return buf;
}
