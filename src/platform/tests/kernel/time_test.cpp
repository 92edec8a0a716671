/*
 * Checks the Win32 clock, calendar and time zone calls. Tests on the fixture freeze time with a
 * fake clock, move it by hand and switch zones, so each expected value is exact. The FILETIME
 * tests need no clock, only conversions there and back and, for local times, a fixed zone. The
 * last test runs on the host clock and shows that requests to set the time or zone fail and change
 * nothing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <string>

#include "plat/test_clock.h"
#include "win/kernel.h"

using namespace win;

namespace {

// 2024-02-29 15:59:59.999 UTC, a Thursday; 23:59:59.999 in Shanghai.
constexpr uint64_t kLeapDayMs = 1709222399999ull;

// Each test starts at the same leap-day instant. The zone is put back as well as the clock,
// because it outlives the test that set it and would otherwise carry over to later ones.
class FakeClockTest : public ::testing::Test {
protected:
    void SetUp() override { plat::test::useFakeClock(kLeapDayMs); }
    void TearDown() override {
        plat::test::restoreHostClock();
        plat::test::setTz("Asia/Shanghai");
    }
};

// advanceMs is added to the time reached by the rows before it, while tick is the absolute counter
// value expected then. The order of the rows therefore matters.
struct TickCase {
    uint32_t advanceMs;
    DWORD tick;
};

TEST_F(FakeClockTest, TickCountStartsBelowTheWrapAndWraps) {
    const TickCase cases[] = {
        {0, 0xFFFF0000u}, {65534, 0xFFFFFFFEu}, {1, 0xFFFFFFFFu}, {1, 0u}, {999, 999u},
    };
    DWORD start = GetTickCount();
    // Sum of all the steps, compared with the unsigned difference from the start. At the last row
    // 999 - 0xFFFF0000 wraps to 66535, which equals 65534 + 1 + 1 + 999.
    uint32_t total = 0;
    for (const auto& c : cases) {
        plat::test::advanceClock(c.advanceMs);
        total += c.advanceMs;
        EXPECT_EQ(GetTickCount(), c.tick) << "after " << total << " ms";
        // Unsigned differences stay right across the wrap.
        EXPECT_EQ(static_cast<DWORD>(GetTickCount() - start), total);
    }
    // The 64-bit counter shares the same start but carries on past 32 bits where the other one
    // returned to 0.
    EXPECT_EQ(GetTickCount64(), 0x100000000ull + 999);
}

// Ten million counts a second are 10000 per millisecond, so 1500 ms must add 15000000. Only the
// difference is checked; the starting value is left open.
TEST_F(FakeClockTest, PerformanceCounterRunsAtTenMegahertz) {
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    plat::test::advanceClock(1500);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_EQ(b.QuadPart - a.QuadPart, 15000000);
}

// One instant with the fields expected for it in UTC and in the zone tz.
struct TimeCase {
    const char* tz;
    uint64_t utcMs;
    SYSTEMTIME utc;    // {year, month, dow, day, h, m, s, ms}
    SYSTEMTIME local;
};

TEST_F(FakeClockTest, SystemAndLocalTimeFields) {
    // The rows are picked so that the zone offset changes more than the hour: one millisecond
    // after the leap day ends in Shanghai it is already March 1 there, and 23:00 UTC on December
    // 31 is 07:00 in the next year. The Berlin row falls in summer, so its offset is two hours.
    const TimeCase cases[] = {
        {"Asia/Shanghai", kLeapDayMs, {2024, 2, 4, 29, 15, 59, 59, 999}, {2024, 2, 4, 29, 23, 59, 59, 999}},
        {"Asia/Shanghai", kLeapDayMs + 1, {2024, 2, 4, 29, 16, 0, 0, 0}, {2024, 3, 5, 1, 0, 0, 0, 0}},
        {"Asia/Shanghai", 0, {1970, 1, 4, 1, 0, 0, 0, 0}, {1970, 1, 4, 1, 8, 0, 0, 0}},
        {"Asia/Shanghai", 978303600250ull, {2000, 12, 0, 31, 23, 0, 0, 250}, {2001, 1, 1, 1, 7, 0, 0, 250}},
        {"UTC", 978303600250ull, {2000, 12, 0, 31, 23, 0, 0, 250}, {2000, 12, 0, 31, 23, 0, 0, 250}},
        {"Europe/Berlin", 1719835200000ull, {2024, 7, 1, 1, 12, 0, 0, 0}, {2024, 7, 1, 1, 14, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        plat::test::setTz(c.tz);
        plat::test::setFakeWallClock(c.utcMs);
        SYSTEMTIME u{}, l{};
        GetSystemTime(&u);
        GetLocalTime(&l);
        // SYSTEMTIME is eight 16-bit fields without padding, so comparing the bytes compares each
        // field, the weekday included.
        EXPECT_EQ(0, std::memcmp(&u, &c.utc, sizeof u)) << c.tz << " " << c.utcMs << " utc " << u.wYear << "-"
                                                        << u.wMonth << "-" << u.wDay << " dow " << u.wDayOfWeek;
        EXPECT_EQ(0, std::memcmp(&l, &c.local, sizeof l)) << c.tz << " " << c.utcMs << " local " << l.wYear
                                                          << "-" << l.wMonth << "-" << l.wDay << " " << l.wHour
                                                          << " dow " << l.wDayOfWeek;
    }
}

// Biases are minutes to add to local time to get UTC, hence -480 for Shanghai at UTC+8.
// daylightBias comes on top of bias in summer: Berlin has -60 - 60 = -120, two hours ahead of UTC.
struct ZoneCase {
    const char* tz;
    uint64_t utcMs;
    DWORD result;
    LONG bias;
    LONG daylightBias;
    WORD dstMonth, stdMonth;  // 0 without daylight saving
};

TEST_F(FakeClockTest, TimeZoneInformationFollowsTz) {
    const ZoneCase cases[] = {
        {"Asia/Shanghai", kLeapDayMs, TIME_ZONE_ID_UNKNOWN, -480, 0, 0, 0},
        {"UTC", kLeapDayMs, TIME_ZONE_ID_UNKNOWN, 0, 0, 0, 0},
        {"Europe/Berlin", kLeapDayMs, TIME_ZONE_ID_STANDARD, -60, -60, 3, 10},
        {"Europe/Berlin", 1719835200000ull, TIME_ZONE_ID_DAYLIGHT, -60, -60, 3, 10},
    };
    for (const auto& c : cases) {
        plat::test::setTz(c.tz);
        plat::test::setFakeWallClock(c.utcMs);
        TIME_ZONE_INFORMATION tzi;
        // Filled with a pattern so that a field the call leaves unwritten shows up as a wrong
        // value and not as a plausible 0.
        std::memset(&tzi, 0x5A, sizeof tzi);
        EXPECT_EQ(GetTimeZoneInformation(&tzi), c.result) << c.tz;
        EXPECT_EQ(tzi.Bias, c.bias) << c.tz;
        EXPECT_EQ(tzi.StandardBias, 0) << c.tz;
        EXPECT_EQ(tzi.DaylightBias, c.daylightBias) << c.tz;
        EXPECT_EQ(tzi.DaylightDate.wMonth, c.dstMonth) << c.tz;
        EXPECT_EQ(tzi.StandardDate.wMonth, c.stdMonth) << c.tz;
        if (c.dstMonth) {
            // Last Sunday of March at 02:00, last Sunday of October at 03:00.
            EXPECT_EQ(tzi.DaylightDate.wDay, 5);
            // In these rule dates wDay is not a day of the month but which occurrence of the
            // weekday is meant, and 5 stands for the last one in the month. Weekday 0 is Sunday.
            EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);
            EXPECT_EQ(tzi.DaylightDate.wHour, 2);
            EXPECT_EQ(tzi.StandardDate.wDay, 5);
            EXPECT_EQ(tzi.StandardDate.wHour, 3);
            // The rules round-trip through the conversion functions.
            SYSTEMTIME utc{2024, 7, 0, 1, 12, 0, 0, 0}, local{};
            // July applies both biases, so 12:00 UTC becomes 14:00; January below applies only the
            // standard one and gives 13:00. Both hold in either Berlin row, because the date
            // passed in decides and not the current clock.
            ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tzi, &utc, &local));
            EXPECT_EQ(local.wHour, 14);
            utc = {2024, 1, 0, 15, 12, 0, 0, 0};
            ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tzi, &utc, &local));
            EXPECT_EQ(local.wHour, 13);
        }
    }
}

// value counts 100 ns units since the start of 1601, so a millisecond is 10000 of them.
struct FileTimeCase {
    SYSTEMTIME st;
    uint64_t value;
};

TEST(FileTime, ConversionsBothWays) {
    const FileTimeCase cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2024, 2, 4, 29, 15, 59, 59, 999}, 116444736000000000ull + kLeapDayMs * 10000},
    };
    for (const auto& c : cases) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        // The two 32-bit halves are joined by shifting; the cast must come first, or the shift
        // would be done in 32 bits.
        EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.value);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(0, std::memcmp(&back, &c.st, sizeof back)) << c.st.wYear;
    }
    // Each row breaks one limit: February 29 outside a leap year, month 13, hour 24, a year before
    // 1601, day 0 and millisecond 1000.
    const SYSTEMTIME bad[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& st : bad) {
        FILETIME ft{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The low half comes first in FILETIME, so this sets the top bit of the 64-bit value, which is
    // outside the range that can be converted.
    FILETIME neg{0, 0x80000000u};
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&neg, &st));
}

TEST(FileTime, LocalFileTimeUsesTheZoneOffset) {
    plat::test::setTz("Asia/Shanghai");
    FILETIME utc{}, local{}, back{};
    // 16:00 UTC is midnight in Shanghai, so the local time falls on the next day and in the next
    // month.
    SYSTEMTIME st{2024, 2, 0, 29, 16, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME l{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &l));
    EXPECT_EQ(l.wMonth, 3);
    EXPECT_EQ(l.wDay, 1);
    EXPECT_EQ(l.wHour, 0);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(CompareFileTime(&back, &utc), 0);
    SYSTEMTIME viaTz{};
    // A null zone means the current one. The full comparison also shows that the weekday is worked
    // out anew, since st carries 0 while March 1 was a Friday.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &st, &viaTz));
    EXPECT_EQ(0, std::memcmp(&viaTz, &l, sizeof l));
}

// The host clock and zone are never touched, whatever the caller asks for.
TEST(HostClock, SetSystemTimeAndZoneAreRefused) {
    plat::test::setTz("Asia/Shanghai");
    // Read from the system directly, not through the calls under test, so a change to the real
    // clock could not go unnoticed.
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    SYSTEMTIME st{2001, 1, 1, 1, 0, 0, 0, 0};
    SetLastError(0);
    EXPECT_FALSE(SetSystemTime(&st));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    SetLastError(0);
    EXPECT_FALSE(SetLocalTime(&st));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);

    TIME_ZONE_INFORMATION tzi{};
    // Differs from Shanghai's -480, so a zone change that got through would show in the checks
    // further down.
    tzi.Bias = 300;
    SetLastError(0);
    EXPECT_FALSE(SetTimeZoneInformation(&tzi));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);

    timespec after{};
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_GE(after.tv_sec, before.tv_sec);
    // Allows for the time the test itself takes; a jump to 2001 would already fail the check
    // before this one.
    EXPECT_LT(after.tv_sec - before.tv_sec, 5);
    ASSERT_NE(getenv("TZ"), nullptr);
    EXPECT_STREQ(getenv("TZ"), "Asia/Shanghai");
    TIME_ZONE_INFORMATION now{};
    GetTimeZoneInformation(&now);
    EXPECT_EQ(now.Bias, -480);
    SYSTEMTIME sys{};
    GetSystemTime(&sys);
    EXPECT_GT(sys.wYear, 2001);

    // The privilege dance the clock check does succeeds without granting anything.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_TIME_ZONE_NAME, &tp.Privileges[0].Luid));
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The call reports success even when it grants nothing; only the last error tells the two
    // apart, so it has to be read at once.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_TRUE(CloseHandle(token));
    // The handle is closed by now, so the same request must fail.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
}

}  // namespace
