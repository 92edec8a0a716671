// Fake-clock instants of the tests: noon of a date in Beijing.
#pragma once

#include <time.h>

#include <cstdint>

namespace beijingclock {

// Noon of a Beijing date (04:00 UTC), as UTC milliseconds.
inline uint64_t Noon(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 4;
    return uint64_t(timegm(&t)) * 1000;
}

}  // namespace beijingclock
