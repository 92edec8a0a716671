// Microsecond time stamps and the duration format of the latency recorder.
#pragma once

#include <cstdint>
#include <string>

// Measures the performance counter once at program start; without it the precise clock is
// unavailable and stamps come from the wall clock.
void Time2Init();
// The counter frequency found by Time2Init, or -1.0 when the precise clock is unavailable.
double Time2Frequency();

// precise and a precise clock: microseconds since the performance counter started (only
// differences mean something); otherwise the UTC wall clock in microseconds since 1970 with
// millisecond resolution. Should the counter fail after start-up, the wall-clock form is given.
void Time2Now(uint64_t* stamp, bool precise);

// "[<days>d ]HH:MM:SS[.mmm]": the milliseconds appear when the stamp has a sub-second part.
std::string FormatDuration(uint64_t micros);
