// Ticks, the performance counter, system and local time, and FILETIME arithmetic. Every
// value comes from plat::clock(), so a test's fake clock drives them all.
#include <time.h>

#include <cstdint>

#include "kernel/timecalc.h"
#include "plat/clock.h"
#include "win/kernel.h"

namespace plat {

// Converts between calendar dates, microseconds since 1970 and FILETIME values, and answers the
// Windows clock calls with them. Signed microseconds are the common form: a SYSTEMTIME goes
// through SystemTimeToMicros and MicrosToFileTimeValue to become a FILETIME, and the way back ends
// in MicrosToSystemTime. The date arithmetic counts years from March and groups them into 400-year
// eras of 146097 days. Times before 1970 are negative, so the splitting into days, seconds and
// milliseconds rounds down instead of toward zero.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year with 1 March as 0; (153 * n + 2) / 5 gives the days before the nth month
    // after March, so April starts at 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01. For 2000-03-01, era is 5
    // and doe is 0, giving 730485 - 719468 = 11017.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: for 146096 it leaves 145999 / 365 = 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0, so 10 and 11 are January and February, and these need the
    // year raised by one again.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2) return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28;
    // Expects m from 1 to 12; the remainder keeps the index inside the table for other values.
    return kDays[(m - 1) % 12];
}

// Rounds toward minus infinity, where plain division rounds toward zero: -1 by 1000000 gives -1,
// not 0. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void MicrosToSystemTime(int64_t micros, win::SYSTEMTIME* st) {
    // For -1 microsecond, secs is -1, ms is 999, days is -1 and rem is 86399, which is 1969-12-31
    // 23:59:59.999.
    int64_t secs = FloorDiv(micros, 1000000);
    int64_t ms = (micros - secs * 1000000) / 1000;
    int64_t days = FloorDiv(secs, 86400);
    int64_t rem = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    st->wYear = static_cast<win::WORD>(y);
    st->wMonth = static_cast<win::WORD>(m);
    st->wDay = static_cast<win::WORD>(d);
    // Adding 11 keeps the sum positive for negative days: day 0 gives 4 (Thursday) and day -1
    // gives 3.
    st->wDayOfWeek = static_cast<win::WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    st->wHour = static_cast<win::WORD>(rem / 3600);
    st->wMinute = static_cast<win::WORD>(rem / 60 % 60);
    st->wSecond = static_cast<win::WORD>(rem % 60);
    st->wMilliseconds = static_cast<win::WORD>(ms);
}

bool SystemTimeValid(const win::SYSTEMTIME& st) {
    // The month is checked before DaysInMonth uses it. wDayOfWeek is not checked, and
    // SystemTimeToMicros ignores it.
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

int64_t SystemTimeToMicros(const win::SYSTEMTIME& st) {
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    int64_t secs = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    return secs * 1000000 + st.wMilliseconds * 1000;
}

uint64_t MicrosToFileTimeValue(int64_t micros) {
    return static_cast<uint64_t>(micros * 10 + kFileTimeEpochDelta);
}

int64_t FileTimeValueToMicros(uint64_t v) {
    return (static_cast<int64_t>(v) - kFileTimeEpochDelta) / 10;
}

uint64_t FileTimeValue(const win::FILETIME& ft) {
    // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void SetFileTimeValue(win::FILETIME* ft, uint64_t v) {
    ft->dwLowDateTime = static_cast<win::DWORD>(v & 0xFFFFFFFFu);
    ft->dwHighDateTime = static_cast<win::DWORD>(v >> 32);
}

bool LocalTm(int64_t secs, struct tm* out) {
    time_t t = static_cast<time_t>(secs);
    return localtime_r(&t, out) != nullptr;
}

}  // namespace plat

namespace win {

// Wraps to 0 after 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(plat::clock().tickMs() & 0xFFFFFFFFu); }

ULONGLONG GetTickCount64() { return plat::clock().tickMs(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = static_cast<LONGLONG>(plat::clock().perfCounter());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
    if (!freq) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ticks per second; it must agree with the unit of perfCounter(), because callers divide one
    // by the other.
    freq->QuadPart = 10000000;
    return TRUE;
}

void GetSystemTime(SYSTEMTIME* st) {
    if (st) plat::MicrosToSystemTime(plat::clock().utcMicros(), st);
}

void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    // One clock reading serves both the seconds and the milliseconds, so they cannot come from
    // different moments.
    int64_t micros = plat::clock().utcMicros();
    int64_t secs = plat::FloorDiv(micros, 1000000);
    struct tm tm {};
    // If the local conversion fails, the caller gets UTC rather than an unfilled structure.
    if (!plat::LocalTm(secs, &tm)) {
        plat::MicrosToSystemTime(micros, st);
        return;
    }
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    // A leap second would arrive as 60, which SystemTimeValid refuses.
    st->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    st->wMilliseconds = static_cast<WORD>((micros - secs * 1000000) / 1000);
}

void GetSystemTimeAsFileTime(FILETIME* ft) {
    if (ft) plat::SetFileTimeValue(ft, plat::MicrosToFileTimeValue(plat::clock().utcMicros()));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft || !plat::SystemTimeValid(*st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    plat::SetFileTimeValue(ft, plat::MicrosToFileTimeValue(plat::SystemTimeToMicros(*st)));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t v = plat::FileTimeValue(*ft);
    // Values from 2^63 up would turn negative in the signed arithmetic below.
    if (v >= 0x8000000000000000ull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Work in 100-ns units so that no precision is lost before the millisecond cut.
    int64_t units = static_cast<int64_t>(v) - plat::kFileTimeEpochDelta;
    // Rounding down matters before 1970: -1 unit becomes -1 microsecond and stays in 1969, where
    // truncation would give 1970-01-01.
    plat::MicrosToSystemTime(plat::FloorDiv(units, 10), st);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    // Both pointers must be valid. The halves are joined first, so the high part decides before
    // the low part.
    uint64_t x = plat::FileTimeValue(*a), y = plat::FileTimeValue(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace win
