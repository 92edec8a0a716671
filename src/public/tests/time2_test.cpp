/*
 * Checks duration text and clock stamps against a fake clock that the test moves by hand, so
 * differences can be compared exactly.
 */
#include "public/time2.h"

#include <gtest/gtest.h>

#include "plat/test_clock.h"

namespace {

TEST(Time2, FormatDuration) {
    // Milliseconds are cut, not rounded, and appear once the sub-second part is not zero: 1250
    // gives .001 and 999 still prints .000, while 0 has no fraction.
    struct Case {
        uint64_t micros;
        const char* want;
    } cases[] = {
        {0, "00:00:00"},
        {3723ull * 1000000, "01:02:03"},
        {86400ull * 1000000, "1d 00:00:00"},
        {(86400ull + 3661) * 1000000 + 500000, "1d 01:01:01.500"},
        {1250, "00:00:00.001"},
        {999, "00:00:00.000"},
        {59999999, "00:00:59.999"},
        {(100ull * 86400 + 86399) * 1000000, "100d 23:59:59"},
        {UINT64_MAX, "213503982d 08:01:49.551"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.micros), c.want) << c.micros;
}

TEST(Time2, StampsFollowTheClock) {
    plat::test::useFakeClock(1700000000123ull);
    Time2Init();
    ASSERT_GT(Time2Frequency(), 0);
    uint64_t a = 0, b = 0;
    Time2Now(&a, true);
    // The fake clock counts milliseconds but the stamps are microseconds, hence 1500 becomes
    // 1500000.
    plat::test::advanceClock(1500);
    Time2Now(&b, true);
    EXPECT_EQ(b - a, 1500000u);

    // The wall-clock form: microseconds since 1970 with millisecond resolution.
    uint64_t w1 = 0, w2 = 0;
    Time2Now(&w1, false);
    EXPECT_EQ(w1 % 1000, 0u);
    EXPECT_EQ(w1 / 1000, 1700000000123ull + 1500);
    plat::test::advanceClock(1000);
    Time2Now(&w2, false);
    EXPECT_EQ(w2 - w1, 1000000u);
    plat::test::restoreHostClock();
}

}  // namespace
