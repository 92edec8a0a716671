/*
 * Checks the functions that turn stored and live records into chart bars: mapping of period codes,
 * choice of history file, grouping into longer periods, volume scaling, clean-up of joined bars
 * and building minute bars from trend records. Most cases feed a few hand-made bars through one
 * function and compare times, prices and sums that can be worked out by hand. Grouping by session
 * day is also checked against a plain bar-by-bar reference over a large generated series. The
 * trend tests need a market in the global table, which their fixture installs and removes.
 */
#include "marketdata/barbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "marketdata/datafiles.h"
#include "support/testmarkets.h"

namespace {

// The settlement is set to the close, so a merged bar shows which source bar its settlement came
// from. The other defaults make sums easy to read: each bar adds volume 10 and amount 1000.
KLINE_REC BarbuildBar(PACKED_DATETIME t, int32_t open, int32_t high, int32_t low, int32_t close,
              double volume = 10, uint32_t oi = 100, float amount = 1000) {
    KLINE_REC b{};
    b.time = t.Value();
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    b.volume = volume;
    b.openInterest = oi;
    b.amount = amount;
    b.settlement = close;
    return b;
}

// Day 14 of this month is a Monday, which the week and session tests build on.
PACKED_DATETIME At(int day, int hour, int minute) { return PACKED_DATETIME::Make(2026, 12, day, hour, minute); }

TEST(ChartPeriod, MapsCodesToBufferKindsAndBack) {
    struct Case { uint8_t code; int n; uint8_t kind; uint32_t period; };
    // Codes 3 and 12 take their period from n, here 7 and 3; the other rows pass 0 because their
    // period is fixed by the code.
    const Case cases[] = {
        {1, 0, 6, 1},   {2, 0, 6, 3},   {3, 7, 6, 7},   {4, 0, 6, 5},   {5, 0, 6, 15},
        {6, 0, 6, 30},  {7, 0, 6, 60},  {8, 0, 7, 1},   {9, 0, 8, 1},   {10, 0, 9, 1},
        {11, 0, 10, 1}, {12, 3, 7, 3},  {13, 0, 6, 120}, {14, 0, 6, 240}, {99, 0, 7, 1},
    };
    for (const Case& c : cases) {
        uint8_t kind = 0;
        uint32_t period = 0;
        MapChartPeriod(c.code, c.n, kind, period);
        // The plus sign promotes the byte to int, so the message shows a number and not a
        // character.
        EXPECT_EQ(kind, c.kind) << "code " << +c.code;
        EXPECT_EQ(period, c.period) << "code " << +c.code;
        // An unknown code maps to the same kind and period as code 8, so the way back cannot
        // return 99.
        if (c.code == 99) continue;
        int n = -1;
        EXPECT_EQ(ChartPeriodOfKind(kind, period, n), c.code) << "code " << +c.code;
        // Just these two codes carry an n of their own, so n is compared for them alone.
        if (c.code == 3 || c.code == 12) {
            EXPECT_EQ(n, c.n);
        }
    }
    int n = 0;
    EXPECT_EQ(ChartPeriodOfKind(3, 0, n), 0);
}

TEST(HistoryFile, ChoosesFileAndLimitLeavingRoomForOneDay) {
    struct Case { int code; int n; int file; int limit; };
    // Limit 1000, longest day 270 minutes.
    const Case cases[] = {
        {5, 0, 5, 1000 - 54 - 1},  {4, 0, 5, 945},  {7, 0, 60, 1000 - 4 - 1}, {14, 0, 60, 995},
        {1, 0, 1, 730},            {2, 0, 1, 730},  {3, 120, 60, 995},        {3, 10, 5, 945},
        {3, 7, 1, 730},            {8, 0, 1440, 999}, {12, 3, 1440, 999},     {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryFileMinutes(c.code, c.n), c.file) << c.code << "/" << c.n;
        EXPECT_EQ(HistoryBarLimit(c.code, c.n, 1000, 270), c.limit) << c.code << "/" << c.n;
    }
    // The group size is n divided by the minutes of the chosen file: 120 / 60 = 2, 10 / 5 = 2, 7 /
    // 1 = 7 and 5 / 5 = 1. Today's bars are one-minute bars, so there 7 stays 7, and a day code
    // gives 0.
    EXPECT_EQ(FileGroupSize(3, 120), 2);
    EXPECT_EQ(FileGroupSize(3, 10), 2);
    EXPECT_EQ(FileGroupSize(3, 7), 7);
    EXPECT_EQ(FileGroupSize(3, 5), 1);
    EXPECT_EQ(TodayGroupSize(3, 7), 7);
    EXPECT_EQ(TodayGroupSize(8, 1), 0);
}

TEST(AggregateHistory, FifteenMinutesFromFiveMinuteBarsKeepsTheOpenGroupLast) {
    const std::vector<KLINE_REC> src = {
        BarbuildBar(At(14, 9, 5), 100, 105, 99, 104, 10, 500, 100),
        BarbuildBar(At(14, 9, 10), 104, 110, 101, 102, 20, 510, 200),
        BarbuildBar(At(14, 9, 15), 102, 103, 95, 96, 30, 520, 300),
        BarbuildBar(At(14, 9, 20), 96, 97, 90, 91, 40, 530, 400),
    };
    // As long as the source, since in the worst case every bar forms a group of its own.
    std::vector<KLINE_REC> dst(src.size());
    int out = -1;
    // Starts at a value that is neither 0 nor 1, so a call that leaves the flag unwritten fails
    // the check.
    uint8_t closed = 9;
    EXPECT_EQ(AggregateHistoryBars(5, 0, src.data(), 4, dst.data(), &out, nullptr, &closed), 2);
    EXPECT_EQ(out, 2);
    // The flag is 1 here even though the last group holds one bar of three; the N-day test below
    // expects 0 for a short last group.
    EXPECT_EQ(closed, 1);
    const KLINE_REC a = dst[0], b = dst[1];
    // A merged bar carries the time, close, interest and settlement of its last source bar, the
    // open of its first, the extremes of all three and the sums 10 + 20 + 30 = 60 and 100 + 200 +
    // 300 = 600.
    EXPECT_EQ(a.time, At(14, 9, 15).Value());
    EXPECT_EQ(a.open, 100);
    EXPECT_EQ(a.high, 110);
    EXPECT_EQ(a.low, 95);
    EXPECT_EQ(a.close, 96);
    EXPECT_DOUBLE_EQ(a.volume, 60);
    EXPECT_FLOAT_EQ(a.amount, 600);
    EXPECT_EQ(a.openInterest, 520u);
    EXPECT_EQ(a.settlement, 96);
    EXPECT_EQ(b.time, At(14, 9, 20).Value());
    EXPECT_DOUBLE_EQ(b.volume, 40);
}

TEST(AggregateHistory, GroupsRestartAtEverySessionDay) {
    // 5-minute bars: two at the end of Monday's day session, two of Tuesday morning.
    const std::vector<KLINE_REC> src = {
        BarbuildBar(At(14, 14, 55), 1, 2, 1, 2), BarbuildBar(At(14, 15, 0), 2, 3, 2, 3),
        BarbuildBar(At(15, 9, 5), 3, 4, 3, 4),   BarbuildBar(At(15, 9, 10), 4, 5, 4, 5),
    };
    std::vector<KLINE_REC> dst(src.size());
    int out = 0;
    // Three five-minute bars make a group, so without the restart the 09:05 bar would join 14:55
    // and 15:00. The second group must open at 3, the open of that 09:05 bar.
    EXPECT_EQ(AggregateHistoryBars(5, 0, src.data(), 4, dst.data(), &out, nullptr, nullptr), 2);
    EXPECT_EQ(+dst[0].time, At(14, 15, 0).Value());
    EXPECT_EQ(+dst[1].open, 3);
}

TEST(GroupIntraday, NightSessionPastMidnightNeverMergesWithTheNextMorning) {
    // 60-minute bars of a night session 21:00-01:00 and the next day session.
    const std::vector<KLINE_REC> src = {
        BarbuildBar(At(14, 22, 0), 10, 11, 9, 10),  BarbuildBar(At(14, 23, 0), 10, 12, 9, 11),
        BarbuildBar(At(15, 0, 0), 11, 13, 10, 12),  BarbuildBar(At(15, 1, 0), 12, 14, 11, 13),
        BarbuildBar(At(15, 10, 0), 20, 21, 19, 20), BarbuildBar(At(15, 11, 0), 20, 22, 18, 21),
    };
    std::vector<KLINE_REC> dst(src.size());
    SessionDayRule night;
    night.crossesMidnight = true;
    // 1500 is 01:00 of the next day, so the bar stamped 01:00 is the last one of the night.
    night.closeMinute = 1440 + 60;
    // A group takes four bars: 22:00 to 01:00 fill the first, with volume 4 * 10 = 40, and the two
    // morning bars form the second.
    ASSERT_EQ(GroupIntradayBars(src.data(), 6, 4, night, dst.data()), 2);
    EXPECT_EQ(+dst[0].time, At(15, 1, 0).Value());
    EXPECT_EQ(+dst[0].high, 14);
    EXPECT_DOUBLE_EQ(+dst[0].volume, 40);
    EXPECT_EQ(+dst[1].open, 20);
    EXPECT_DOUBLE_EQ(+dst[1].volume, 20);

    // Without the night rule the bars after midnight belong to the calendar day.
    ASSERT_EQ(GroupIntradayBars(src.data(), 6, 4, SessionDayRule{}, dst.data()), 2);
    // The count is 2 either way: by calendar date 22:00 and 23:00 form one group and the four bars
    // of the 15th the other. The time of the first group is what tells the two rules apart.
    EXPECT_EQ(+dst[0].time, At(14, 23, 0).Value());
}

// Session days bar by bar, straight from CDateTime::ToSessionTime.
int GroupBarByBar(const std::vector<KLINE_REC>& src, int group, const SessionDayRule& rule, std::vector<KLINE_REC>& dst) {
    // Gives the session day of a stamp as a number. The shift by 11 drops hour and minute and
    // leaves the date in the same layout that the last line puts together, so keys from both
    // branches can be compared. A stamp of hour 24 or more already carries the date its night
    // began on and needs no conversion.
    auto keyOf = [&](uint32_t packed) {
        const PACKED_DATETIME p = PACKED_DATETIME::FromValue(packed);
        if (!rule.crossesMidnight || p.hour >= 24) return packed >> 11;
        CDateTime t;
        t.Clear();
        t.FromPacked(p);
        // The close is passed one minute later so that a bar stamped at the close itself, such as
        // 01:00 for 1500, still falls in its night.
        const CDateTime s = CDateTime::ToSessionTime(t, rule.fridayCutoff, true, rule.closeMinute + 1);
        return (static_cast<uint32_t>(s.year) << 9) | (static_cast<uint32_t>(s.month) << 5) | static_cast<uint32_t>(s.day);
    };
    int out = 0, held = 0;
    uint32_t day = 0;
    for (const KLINE_REC& b : src) {
        const uint32_t key = keyOf(b.time);
        // A group goes on while it has room and the day is unchanged. The test of held also guards
        // the first bar, when no group exists yet and out - 1 would be negative.
        if (held > 0 && held < group && key == day) {
            KLINE_REC& d = dst[static_cast<size_t>(out - 1)];
            d.time = b.time;
            d.close = b.close;
            d.high = std::max(d.high, b.high);
            d.low = std::min(d.low, b.low);
            d.volume += b.volume;
            d.amount += b.amount;
            d.openInterest = b.openInterest;
            d.settlement = b.settlement;
            ++held;
            continue;
        }
        dst[static_cast<size_t>(out++)] = b;
        held = 1;
        day = key;
    }
    return out;
}

TEST(GroupIntraday, SessionDaysPerDateMatchTheBarByBarRule) {
    // Night sessions over month and year ends, Mondays past and before a Friday-night cutoff,
    // stamps of hour 24 and more, and malformed minutes and dates.
    std::vector<KLINE_REC> src;
    // A fixed seed gives the same bars on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // The last three rows are no real dates: day 0, month 13 and 31 June.
    const int dates[][3] = {{2026, 12, 28}, {2026, 12, 31}, {2027, 1, 1}, {2027, 1, 4}, {2027, 2, 28},
                            {2027, 3, 1},   {2028, 2, 29},  {2027, 1, 0}, {2027, 13, 5}, {2027, 6, 31}};
    for (const auto& d : dates)
        for (int k = 0; k < 120; ++k) {
            // Uses the upper bits, as the low bits of such a generator repeat after a short
            // period. Hours reach 29 and minutes 63, so night hours past 23 and malformed minutes
            // both occur.
            const int hour = static_cast<int>(next() >> 16) % 30, minute = static_cast<int>(next() >> 16) % 64;
            src.push_back(BarbuildBar(PACKED_DATETIME::Make(d[0], d[1], d[2], hour, minute), 10, 12, 8, 11));
            if (k % 7 == 0) src.push_back(src.back());  // the same stamp twice
        }
    // Three bars on the 3rd, a Sunday, alternate with three on the 4th, a Monday, so the date
    // changes before a group of 15 can fill. The minutes run up to 69.
    for (int i = 0; i < 400; ++i)  // runs of one date broken by another
        src.push_back(BarbuildBar(PACKED_DATETIME::Make(2027, 1, (i / 3) % 2 ? 4 : 3, 0, i % 70), 10, 12, 8, 11));
    struct RuleCase {
        bool crosses;
        int close;
        int cutoff;
    };
    // The rules cover a night without a cutoff, a cutoff of 24:30 before a close of 25:00, one of
    // 25:00 before 27:00, a plain day market, and the edge case of a crossing market that closes
    // at 1439 with cutoff 0.
    for (const RuleCase rc : {RuleCase{true, 1500, -1}, RuleCase{true, 1500, 1470}, RuleCase{true, 1620, 1500},
                              RuleCase{false, 900, -1}, RuleCase{true, 1439, 0}}) {
        SessionDayRule rule;
        rule.crossesMidnight = rc.crosses;
        rule.closeMinute = rc.close;
        rule.fridayCutoff = rc.cutoff;
        for (int group : {2, 3, 15}) {
            SCOPED_TRACE(testing::Message() << "close " << rc.close << " cutoff " << rc.cutoff << " group " << group);
            std::vector<KLINE_REC> want(src.size()), got(src.size());
            const int n = GroupBarByBar(src, group, rule, want);
            ASSERT_EQ(GroupIntradayBars(src.data(), static_cast<int>(src.size()), group, rule, got.data()), n);
            // Comparing the bytes checks every field of the bars at once, including those the
            // reference merely copies.
            EXPECT_EQ(std::memcmp(want.data(), got.data(), sizeof(KLINE_REC) * static_cast<size_t>(n)), 0);
        }
    }
}

TEST(AggregateHistory, NDayGroupsCountFromTheOldestAndReportAShortLastGroup) {
    struct Case { int bars; int groups; uint8_t closed; };
    // Groups of three: 7 bars give 3 + 3 + 1 and leave the last group open, 6 bars give two full
    // groups, and a single bar is an open group.
    for (const Case c : {Case{7, 3, 0}, Case{6, 2, 1}, Case{1, 1, 0}}) {
        std::vector<KLINE_REC> src;
        for (int d = 0; d < c.bars; ++d) src.push_back(BarbuildBar(At(1 + d, 0, 0), 10 + d, 20 + d, 5, 15 + d, 1));
        std::vector<KLINE_REC> dst(src.size());
        int out = 0;
        uint8_t closed = 9;
        EXPECT_EQ(AggregateHistoryBars(12, 3, src.data(), c.bars, dst.data(), &out, nullptr, &closed), c.groups);
        EXPECT_EQ(closed, c.closed) << c.bars;
        EXPECT_EQ(+dst[0].open, 10);
        // Each bar has volume 1, so the first group's volume is the number of bars in it, at most
        // 3.
        EXPECT_DOUBLE_EQ(+dst[0].volume, c.bars >= 3 ? 3 : c.bars);
    }
}

TEST(AggregateHistory, WeekMonthQuarterFollowTheCalendar) {
    // Mon 14, Wed 16 Dec; Sun 20 Dec starts a new week; 4 Jan next year a new month and quarter.
    const std::vector<KLINE_REC> src = {
        BarbuildBar(At(14, 0, 0), 1, 5, 1, 2, 1), BarbuildBar(At(16, 0, 0), 2, 6, 1, 3, 2),
        BarbuildBar(At(20, 0, 0), 3, 7, 2, 4, 3), BarbuildBar(PACKED_DATETIME::Make(2027, 1, 4), 4, 8, 3, 5, 4),
    };
    struct Case { int code; int bars; };
    // By week the 14th and 16th join while the 20th and 4 January stand alone, which makes 3 bars.
    // By month and by quarter the three December bars join and January follows, which makes 2.
    for (const Case c : {Case{9, 3}, Case{10, 2}, Case{11, 2}}) {
        std::vector<KLINE_REC> dst(src.size());
        int out = 0;
        EXPECT_EQ(AggregateHistoryBars(c.code, 1, src.data(), 4, dst.data(), &out, nullptr, nullptr), c.bars)
            << c.code;
    }
    std::vector<KLINE_REC> dst(src.size());
    int out = 0;
    AggregateHistoryBars(9, 1, src.data(), 4, dst.data(), &out, nullptr, nullptr);
    // The week is stamped with its last bar, the 16th, not with its first day or its end; its high
    // is max(5, 6) and its volume 1 + 2.
    EXPECT_EQ(+dst[0].time, At(16, 0, 0).Value());
    EXPECT_EQ(+dst[0].high, 6);
    EXPECT_DOUBLE_EQ(+dst[0].volume, 3);
}

TEST(AggregateToday, GroupsMinuteBarsAndIgnoresDayCodesAndBadInput) {
    std::vector<KLINE_REC> src;
    for (int m = 1; m <= 7; ++m) src.push_back(BarbuildBar(At(14, 9, m), m, m, m, m, 1));
    std::vector<KLINE_REC> dst(src.size());
    int out = 0;
    // Code 2 groups by three minutes, so seven bars give 3 + 3 + 1, and the short last group is
    // stamped 09:07.
    EXPECT_EQ(AggregateTodayBars(2, 0, src.data(), 7, dst.data(), &out, nullptr), 3);
    EXPECT_EQ(+dst[2].time, At(14, 9, 7).Value());
    EXPECT_DOUBLE_EQ(+dst[1].volume, 3);
    EXPECT_EQ(AggregateTodayBars(1, 0, src.data(), 7, dst.data(), &out, nullptr), 7);
    EXPECT_EQ(AggregateTodayBars(8, 1, src.data(), 7, dst.data(), &out, nullptr), 0);
    // The call before left 7 here, so this shows that a refused code also resets the output count.
    EXPECT_EQ(out, 0);
    // A null source, a negative count and the unknown code 0 each give no bars.
    EXPECT_EQ(AggregateTodayBars(2, 0, nullptr, 7, dst.data(), &out, nullptr), 0);
    EXPECT_EQ(AggregateHistoryBars(5, 0, src.data(), -3, dst.data(), &out, nullptr, nullptr), 0);
    EXPECT_EQ(AggregateHistoryBars(0, 0, src.data(), 7, dst.data(), &out, nullptr, nullptr), 0);
}

TEST(VolumeDivisor, DividesOpenInterestOnlyInFuturesLikeMarkets) {
    struct Case { uint8_t type; uint32_t oi; };
    // Volume is divided for every type, 50 / 10 = 5, while open interest is divided for types 1, 4
    // and 5 and stays 100 for types 2 and 0.
    for (const Case c : {Case{1, 10}, Case{4, 10}, Case{5, 10}, Case{2, 100}, Case{0, 100}}) {
        KLINE_REC b = BarbuildBar(At(14, 9, 1), 1, 1, 1, 1, 50, 100);
        ApplyVolumeDivisor(&b, 1, 10, c.type);
        EXPECT_DOUBLE_EQ(+b.volume, 5) << +c.type;
        EXPECT_EQ(+b.openInterest, c.oi) << +c.type;
    }
    KLINE_REC b = BarbuildBar(At(14, 9, 1), 1, 1, 1, 1, 50, 100);
    // A divisor of 0 leaves the bar as it is instead of dividing.
    ApplyVolumeDivisor(&b, 1, 0, 1);
    EXPECT_DOUBLE_EQ(+b.volume, 50);
}

TEST(NormaliseBars, MovesSessionHoursAndDropsLaterDuplicates) {
    std::vector<KLINE_REC> bars = {
        BarbuildBar(At(14, 21, 1), 1, 1, 1, 1), BarbuildBar(At(14, 24, 30), 2, 2, 2, 2),  // 00:30 of the 15th
        BarbuildBar(At(15, 0, 10), 3, 3, 3, 3),                                    // earlier: dropped
        BarbuildBar(At(15, 0, 30), 4, 4, 4, 4),                                    // equal: dropped
        BarbuildBar(At(15, 9, 1), static_cast<int32_t>(0x80000000u), 5, 5, 5),
    };
    BarHistoryState state;
    // The first three bars count as history, so the boundary lies between the two bars that will
    // be dropped.
    state.historyCount = 3;
    state.historyClosed = 0;
    ASSERT_EQ(NormaliseBars(bars.data(), 5, true, state), 3);
    // 24:30 on the 14th becomes 00:30 on the 15th. The next two bars, 00:10 and 00:30, are not
    // later than it and go; the open of 2 shows that the earlier bar was kept.
    EXPECT_EQ(+bars[1].time, At(15, 0, 30).Value());
    EXPECT_EQ(+bars[1].open, 2);
    EXPECT_EQ(+bars[2].time, At(15, 9, 1).Value());
    // The bar came in with an open of 0x80000000, which has to be turned into 0.
    EXPECT_EQ(+bars[2].open, 0);
    // The dropped run spanned the end of the history part: the history is the bars before it.
    EXPECT_EQ(state.historyCount, 2);
    EXPECT_EQ(state.historyClosed, 1);
    // The volume of the last history bar alone; the two bars together would give 20.
    EXPECT_DOUBLE_EQ(state.historyVolume, 10);
}

TEST(NormaliseBars, DayBarsLoseTheirTimeAndTodaysDuplicateGoes) {
    std::vector<KLINE_REC> bars = {
        BarbuildBar(At(14, 15, 0), 1, 1, 1, 1, 1), BarbuildBar(At(15, 15, 0), 2, 2, 2, 2, 2),
        BarbuildBar(At(15, 0, 0), 3, 3, 3, 3, 3),  // today's bar appended over the file's own
    };
    BarHistoryState state;
    state.historyCount = 2;
    state.historyClosed = 1;
    // Without their times the second and third bars both fall on the 15th, so one goes. The close
    // of 2 below shows that the file's own bar wins over the one appended for today.
    ASSERT_EQ(NormaliseBars(bars.data(), 3, false, state), 2);
    EXPECT_EQ(+bars[0].time, At(14, 0, 0).Value());
    EXPECT_EQ(+bars[1].close, 2);
    EXPECT_EQ(state.historyCount, 2);

    // Everything after the first bar is a duplicate.
    std::vector<KLINE_REC> dup(3, BarbuildBar(At(14, 0, 0), 1, 1, 1, 1));
    BarHistoryState s2;
    EXPECT_EQ(NormaliseBars(dup.data(), 3, false, s2), 1);
}

// Sets up one market at index 0 with a single session from 09:00 to 10:00, 60 minutes in total and
// 3 of them elapsed, on 16 December at 09:03. Tests switch the market's status and the contract's
// index to reach the other cases.
class TrendBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The market table is global, so anything another test left in it goes before the new
        // market is installed.
        DestroyAllMarkets();
        MARKETINFO info = testmarkets::Info(2300, 1, "", 4, {testmarkets::Category(0, "", {{540, 600}})});  // 09:00-10:00
        info.closeMinute = 900;
        info.categories[0].totalMinutes = 60;
        info.categories[0].elapsedMinutes = 3;
        testmarkets::Install({info});
        market = g_Markets[0];
        market->status = 0;
        market->clock.Clear();
        market->clock.Set(2026, 12, 16, 9, 3, 0);
        std::memset(&ids, 0, sizeof(ids));
        ids.marketIndex = 0;
    }
    void TearDown() override { DestroyAllMarkets(); }

    static TrendRecord Rec(int32_t price, int32_t open, int32_t high, int32_t low, double volume, double amount) {
        TrendRecord r{};
        r.price = price;
        r.open = open;
        r.high = high;
        r.low = low;
        r.volume = volume;
        r.amount = amount;
        r.openInterest = 700;
        return r;
    }

    TMarketData* market = nullptr;
    IDS ids{};
    // Large enough for a whole day of bars, as a closed market fills every minute and not just
    // those with records.
    std::vector<KLINE_REC> bars = std::vector<KLINE_REC>(kTodayBarCapacity);
};

TEST_F(TrendBarsTest, AuctionMergesIntoTheFirstMinuteAndMissingMinutesRepeatTheClose) {
    // Volumes in the records are running totals. The auction and the first minute share one bar:
    // open 100 from the auction, high max(102, 104), low min(99, 100), close 103 and volume 8. The
    // third record has no open, high or low, so its price 105 stands in for them, and its volume
    // is 12 - 8 = 4.
    const TrendRecord trend[] = {Rec(101, 100, 102, 99, 5, 50), Rec(103, 103, 104, 100, 8, 80),
                                 Rec(105, 0, 0, 0, 12, 120)};
    ASSERT_EQ(TrendToMinuteBars(&ids, trend, 3, bars.data()), 4);  // elapsed + 1
    struct Want { int minute; int32_t open, high, low, close; double volume; };
    // Minutes 3 and 4 have no record: they repeat the close of 105 with volume 0 and keep the open
    // interest of 700.
    const Want want[] = {{1, 100, 104, 99, 103, 8}, {2, 105, 105, 105, 105, 4},
                         {3, 105, 105, 105, 105, 0}, {4, 105, 105, 105, 105, 0}};
    for (int k = 0; k < 4; ++k) {
        const KLINE_REC b = bars[static_cast<size_t>(k)];
        EXPECT_EQ(b.time, At(16, 9, want[k].minute).Value()) << k;
        EXPECT_EQ(b.open, want[k].open) << k;
        EXPECT_EQ(b.high, want[k].high) << k;
        EXPECT_EQ(b.low, want[k].low) << k;
        EXPECT_EQ(b.close, want[k].close) << k;
        EXPECT_DOUBLE_EQ(b.volume, want[k].volume) << k;
        EXPECT_EQ(b.openInterest, 700u) << k;
    }

    // A closed market gets the whole day; an auction without an open starts at minute one.
    market->status = 1;
    const TrendRecord noOpen[] = {Rec(0, 0, 0, 0, 0, 0), Rec(103, 103, 104, 100, 8, 80)};
    // With status 1 the count is the category's total of 60 and no longer elapsed + 1. Bars are
    // stamped at the end of their minute, so the last one reads 10:00.
    ASSERT_EQ(TrendToMinuteBars(&ids, noOpen, 2, bars.data()), 60);
    EXPECT_EQ(+bars[0].open, 103);
    EXPECT_EQ(+bars[59].time, At(16, 10, 0).Value());
    EXPECT_EQ(TrendToMinuteBars(&ids, noOpen, 0, bars.data()), 0);
    // No market is installed at index 9, so no bars can be built.
    ids.marketIndex = 9;
    EXPECT_EQ(TrendToMinuteBars(&ids, noOpen, 2, bars.data()), 0);
}

}  // namespace
