// Exact-time searches over bars and packed times, and the calendar-day steps they are used with.
#include "marketdata/barsearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "public/packedtime.h"

namespace {

struct BarsearchBar {
    unsigned char bytes[kKlineRecordSize];
};

std::vector<BarsearchBar> Bars(const std::vector<uint32_t>& times) {
    std::vector<BarsearchBar> bars(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        memset(bars[i].bytes, 0xAB, sizeof bars[i].bytes);
        memcpy(bars[i].bytes, &times[i], 4);
    }
    return bars;
}

int FindBar(const std::vector<BarsearchBar>& bars, uint32_t key) {
    return FindBarByTime(reinterpret_cast<const KLINE_REC*>(bars.data()), static_cast<int>(bars.size()), key);
}

TEST(TimeSearch, BarsAndPackedTimes) {
    const std::vector<uint32_t> times = {10, 20, 30, 40, 50, 0x80000000u, 0xFFFFFFFFu};
    const std::vector<BarsearchBar> bars = Bars(times);
    struct Case {
        uint32_t key;
        int index;
    } cases[] = {
        {10, 0}, {20, 1}, {40, 3}, {50, 4}, {0x80000000u, 5}, {0xFFFFFFFFu, 6},  // compared unsigned
        {5, -1}, {15, -1}, {45, -1}, {0x7FFFFFFFu, -1},                         // before or between
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindBar(bars, c.key), c.index) << c.key;
        EXPECT_EQ(FindPackedTime(times.data(), static_cast<int>(times.size()), c.key), c.index) << c.key;
    }
    // After the last, empty, single element, negative count, null array.
    const std::vector<uint32_t> small = {7, 9};
    EXPECT_EQ(FindPackedTime(small.data(), 2, 10), -1);
    EXPECT_EQ(FindPackedTime(small.data(), 2, 9), 1);
    EXPECT_EQ(FindPackedTime(small.data(), 1, 7), 0);
    EXPECT_EQ(FindPackedTime(small.data(), 1, 9), -1);
    EXPECT_EQ(FindPackedTime(small.data(), 0, 7), -1);
    EXPECT_EQ(FindPackedTime(small.data(), -3, 7), -1);
    EXPECT_EQ(FindPackedTime(nullptr, 2, 7), -1);
    EXPECT_EQ(FindBarByTime(nullptr, 2, 7), -1);
    // Every element of a longer run is found.
    std::vector<uint32_t> run;
    for (uint32_t v = 0; v < 1000; v += 3) run.push_back(v);
    const std::vector<BarsearchBar> runBars = Bars(run);
    for (size_t i = 0; i < run.size(); ++i) {
        ASSERT_EQ(FindPackedTime(run.data(), static_cast<int>(run.size()), run[i]), static_cast<int>(i));
        ASSERT_EQ(FindBar(runBars, run[i]), static_cast<int>(i));
        ASSERT_EQ(FindBar(runBars, run[i] + 1), -1);
    }
}

// A hinted search gives the plain search's answer whatever the hint: right, off by one or
// far off, outside the array, and on a run of equal times.
TEST(TimeSearch, AHintNeverChangesTheAnswer) {
    const std::vector<uint32_t> times = {10, 20, 20, 20, 30, 40, 50, 60, 0xFFFFFFFFu};
    const std::vector<BarsearchBar> bars = Bars(times);
    const auto* k = reinterpret_cast<const KLINE_REC*>(bars.data());
    const int n = static_cast<int>(bars.size());
    for (uint32_t key : {5u, 10u, 15u, 20u, 30u, 35u, 40u, 60u, 61u, 0xFFFFFFFFu})
        for (int hint = -2; hint <= n + 1; ++hint)
            EXPECT_EQ(FindBarByTimeNear(k, n, key, hint), FindBarByTime(k, n, key)) << key << " from " << hint;
    EXPECT_EQ(FindBarByTimeNear(nullptr, 3, 10, 0), -1);
    EXPECT_EQ(FindBarByTimeNear(k, 0, 10, 0), -1);
}

TEST(DaySteps, ForwardAndBack) {
    using P = PACKED_DATETIME;
    struct Case {
        P from, next;
    } cases[] = {
        {P::Make(2015, 5, 8, 23, 59), P::Make(2015, 5, 9, 23, 59)},
        {P::Make(2015, 4, 30, 9, 0), P::Make(2015, 5, 1, 9, 0)},
        {P::Make(2015, 2, 28), P::Make(2015, 3, 1)},
        {P::Make(2016, 2, 28), P::Make(2016, 2, 29)},
        {P::Make(2016, 2, 29), P::Make(2016, 3, 1)},
        {P::Make(1900, 2, 28), P::Make(1900, 3, 1)},  // divisible by 100
        {P::Make(2000, 2, 28), P::Make(2000, 2, 29)},  // divisible by 400
        {P::Make(2015, 12, 31, 12, 30), P::Make(2016, 1, 1, 12, 30)},
    };
    for (const Case& c : cases) {
        P t = c.from;
        AddOneDay(t);
        EXPECT_EQ(t, c.next) << c.from.Value();
        StepBackOneDay(t);
        EXPECT_EQ(t, c.from) << c.next.Value();
    }
    // A day past the month's length also moves to the 1st of the next month.
    P over = P::Make(2015, 4, 31);
    AddOneDay(over);
    EXPECT_EQ(over, P::Make(2015, 5, 1));
    // Values that are no date-time stay as they are.
    for (P bad : {P::Make(2015, 0, 1), P::Make(2015, 13, 1), P::Make(2015, 5, 0), P::Make(2015, 5, 1, 24, 0),
                  P::Make(2015, 5, 1, 10, 60)}) {
        P a = bad, b = bad;
        AddOneDay(a);
        StepBackOneDay(b);
        EXPECT_EQ(a, bad);
        EXPECT_EQ(b, bad);
    }
}

}  // namespace
