/*
 * Checks the packed date and time types against hand-worked bit patterns, then drives the calendar
 * steps and session-hour conversions through tables of cases. A case builds its input with DT,
 * runs one operation on a copy and compares the result either field by field, as a raw integer or
 * as the text from Show. The same calendar edges (month ends, leap days, the turn of the year) are
 * tried on the CDateTime, PACKED_DATETIME, CTime32 and CTime64 steps, because each type has its
 * own stepping functions. No state is shared between tests.
 */
#include "public/packedtime.h"

#include "win/base.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Values outside the calendar are kept as given: later cases rely on month 13, day 0 and hour 47
// reaching the code under test unchanged. Omitted time parts are zero.
CDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    CDateTime t;
    t.Set(y, mo, d, h, mi, s);
    return t;
}

// Comparing text instead of objects makes a failed case print a readable date. A normal result
// takes 19 characters, and snprintf bounds anything longer to the buffer.
std::string Show(const CDateTime& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// ---- bit layouts ------------------------------------------------------------------------------

TEST(PackedLayouts, FieldsSitAtTheirBits) {
    // The fields from the top are year from bit 20, month at 16-19, day at 11-15, hour at 6-10 and
    // minute at 0-5. Five bits of hour reach 31, so session hours up to 47 do not fit in this
    // type.
    PACKED_DATETIME p = PACKED_DATETIME::Make(2015, 5, 8, 9, 30);
    EXPECT_EQ(p.Value(), (2015u << 20) | (5u << 16) | (8u << 11) | (9u << 6) | 30u);
    PACKED_DATETIME q = PACKED_DATETIME::FromValue((2024u << 20) | (12u << 16) | (31u << 11) | (23u << 6) | 59u);
    EXPECT_EQ(q.year, 2024u);
    EXPECT_EQ(q.month, 12u);
    EXPECT_EQ(q.day, 31u);
    EXPECT_EQ(q.hour, 23u);
    EXPECT_EQ(q.minute, 59u);

    // The tick layout has no year, hence year 0 here. It gives the hour six bits (12-17), enough
    // for the session hour 45, and spends the low six bits on seconds.
    CDateTime tick = DT(0, 3, 7, 45, 12, 33);
    PACKED_TICKTIME tt = tick.ToPackedTick();
    EXPECT_EQ(tt.Value(), (3u << 23) | (7u << 18) | (45u << 12) | (12u << 6) | 33u);

    // SYSTEMTIME puts the day of the week between month and day, so this is 8 May 2015, weekday 5,
    // at 09:30:15.999.
    win::SYSTEMTIME st{2015, 5, 5, 8, 9, 30, 15, 999};
    CTime32 c(st);
    // CTime32 counts years from 2000: 2015 is stored as 15. Starting at bit 26 leaves the year six
    // bits, so the largest offset it can hold is 63.
    EXPECT_EQ(c.Value(), (15u << 26) | (5u << 22) | (8u << 17) | (9u << 12) | (30u << 6) | 15u);
    EXPECT_EQ(c.year, 15u);

    CTime64 t64;
    t64.Assign(st);
    // The upper half of a CTime64 has the same bits as a PACKED_DATETIME; the lower half begins
    // with the second in its top six bits.
    EXPECT_EQ(t64.Value() >> 32, PACKED_DATETIME::Make(2015, 5, 8, 9, 30).Value());
    EXPECT_EQ(t64.Value() & 0xFFFFFFFFu, 15u << 26);  // second only; sub-second and reserved zero
    CTime64 d(2016, 2, 28);
    // The date-only constructor leaves hour, minute and the whole lower half at zero, so the value
    // is just the packed date moved up 32 bits.
    EXPECT_EQ(d.Value(), static_cast<uint64_t>(PACKED_DATETIME::Make(2016, 2, 28).Value()) << 32);
}

TEST(PackedLayouts, PackedTime48HoldsPackedDateTimeInBytes2To5) {
    EXPECT_EQ(PackedTime48().Value(), 0u);
    // The value is stored low byte first from byte 2 on, so byte 2 holds bits 0-7 and byte 5 holds
    // bits 24-31. Read as one 48-bit number with bytes 0 and 1 zero, that is the packed value
    // shifted left by 16.
    const uint32_t v = PACKED_DATETIME::Make(2023, 11, 30, 14, 59).Value();
    PackedTime48 p(v);
    EXPECT_EQ(p.bytes[0], 0);
    EXPECT_EQ(p.bytes[1], 0);
    EXPECT_EQ(p.DateTime().Value(), v);
    EXPECT_EQ(p.Value(), static_cast<uint64_t>(v) << 16);
    EXPECT_EQ(p.bytes[2], v & 0xFF);
    EXPECT_EQ(p.bytes[5], v >> 24);
}

TEST(PackedLayouts, UnsignedOrderIsTimeOrder) {
    // Later in every field, smallest unit first: the integer order follows.
    PACKED_DATETIME a = PACKED_DATETIME::Make(2023, 12, 31, 23, 59);
    // The year occupies the highest bits, so one more year outweighs the largest month, day, hour
    // and minute below it. This is what lets packed values be compared or sorted as plain unsigned
    // integers.
    PACKED_DATETIME b = PACKED_DATETIME::Make(2024, 1, 1, 0, 0);
    EXPECT_LT(a, b);
    CTime64 x(2016, 12, 31), y(2017, 1, 1);
    // The earlier date gets the later hour, so a comparison that looked at the hour before the
    // date would fail here.
    x.hour = 23;
    EXPECT_LT(x, y);
}

TEST(PackedLayouts, PackersCutToFieldWidth) {
    CDateTime t = DT(2024, 1, 2, 3, 75, 9);
    PACKED_DATETIME p = t.ToPacked();
    // 75 is 64 + 11, and the six-bit minute field keeps the 11. Nothing carries into the hour: the
    // packer cuts, it does not normalise.
    EXPECT_EQ(p.minute, 11u);  // 75 cut to 6 bits
    CDateTime back;
    back.FromPacked(p);
    // PACKED_DATETIME has no seconds, so the 9 seconds of the source are lost on the way through.
    EXPECT_EQ(back.second, 0);
    EXPECT_EQ(back.year, 2024);
    // The mask sets all five reserved bits above the month. Unpacking must not let them leak into
    // the month, and packing again must write them as zero.
    PACKED_TICKTIME tick = PACKED_TICKTIME::FromValue(0xF8000000u | DT(0, 4, 5, 25, 10, 20).ToPackedTick().Value());
    CDateTime u;
    u.FromPackedTick(tick);  // bits 27-31 ignored
    EXPECT_EQ(Show(u), "0000-04-05 25:10:20");
    EXPECT_EQ(u.ToPackedTick().reserved, 0u);
}

TEST(PackedConversions, TickTimeToPackedTimeReducesOnlyHoursAbove24) {
    struct Case {
        // Only an hour above 24 loses 24: 25 becomes 1 and 47 becomes 23, while 24 itself stays
        // 24. The day is not moved on, so the result keeps the tick's own date.
        int hour, wantHour;
    } cases[] = {{25, 1}, {24, 24}, {47, 23}, {9, 9}, {0, 0}};
    for (const auto& c : cases) {
        PACKED_TICKTIME tick = DT(0, 6, 17, c.hour, 10, 44).ToPackedTick();
        // The target starts with other values in every field to show that they are all
        // overwritten. The year becomes 0, since a tick has none to give.
        PACKED_DATETIME out = PACKED_DATETIME::Make(2020, 1, 1, 1, 1);
        TickTimeToPackedTime(out, tick);
        EXPECT_EQ(out.hour, static_cast<uint32_t>(c.wantHour)) << c.hour;
        EXPECT_EQ(out.minute, 10u);
        EXPECT_EQ(out.day, 17u);
        EXPECT_EQ(out.month, 6u);
        EXPECT_EQ(out.year, 0u);
    }
}

TEST(PackedConversions, SetFromInts) {
    CDateTime t;
    // The date is read as yyyymmdd and the time as hhmmss. A morning hour has no leading zero as
    // an integer, so 93015 must split into 9, 30 and 15.
    t.SetFromInts(20240229, 93015);
    EXPECT_EQ(Show(t), "2024-02-29 09:30:15");
}

// ---- CDateTime queries ------------------------------------------------------------------------

TEST(CDateTimeQueries, DayOfWeekAndLeapYears) {
    struct Case {
        // Weekdays count from 0 for Sunday to 6 for Saturday. 1 March 1900 and 1 March 2000 catch
        // a wrong century rule: counting a 29 February in 1900, or missing the one in 2000, shifts
        // the answer by a day.
        int y, m, d, dow;
    } cases[] = {{2024, 1, 1, 1}, {2024, 2, 29, 4}, {2000, 3, 1, 3}, {1900, 3, 1, 4},
                 {2023, 12, 31, 0}, {2015, 5, 8, 5}, {2016, 1, 2, 6}, {2100, 2, 28, 0}};
    for (const auto& c : cases) {
        CDateTime t = DT(c.y, c.m, c.d);
        EXPECT_EQ(t.DayOfWeek(), c.dow) << Show(t);
        EXPECT_EQ(t.IsWeekend(), c.dow == 0 || c.dow == 6) << Show(t);
    }
    // A century year is a leap year only when 400 divides it, which separates 2000 from 1900.
    EXPECT_TRUE(IsLeapYearOf(2000));
    EXPECT_TRUE(IsLeapYearOf(2024));
    EXPECT_FALSE(IsLeapYearOf(1900));
    EXPECT_FALSE(IsLeapYearOf(2023));
}

TEST(CDateTimeQueries, IsValid) {
    // Hour 24 is refused, so a session time such as 25:30 counts as invalid here even though the
    // stepping and comparison functions accept it.
    struct Case {
        CDateTime t;
        bool valid;
    } cases[] = {
        {DT(2024, 2, 29, 23, 59), true}, {DT(2023, 2, 29), false}, {DT(2023, 6, 1, 24, 0), false},
        {DT(2023, 0, 1), false},         {DT(2023, 13, 1), false}, {DT(2023, 4, 31), false},
        {DT(2023, 4, 30, 0, 60), false}, {DT(2023, 4, 30, 0, 0, 99), true},  // seconds not examined
    };
    for (const auto& c : cases) EXPECT_EQ(c.t.IsValid(), c.valid) << Show(c.t);
}

TEST(CDateTimeQueries, ComparisonsUseEveryField) {
    // The two times differ only in the last second: ordering and inequality must see it, while
    // IsSameDay must ignore it.
    CDateTime a = DT(2024, 3, 1, 9, 0, 0);
    CDateTime b = DT(2024, 3, 1, 9, 0, 1);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_FALSE(a > a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a.IsSameDay(b));
    EXPECT_TRUE(DT(2023, 12, 31, 23, 59) < DT(2024, 1, 1));
    EXPECT_TRUE(DT(2024, 1, 1, 25, 0) > DT(2024, 1, 1, 23, 59));  // session hours order too
}

// ---- steps ------------------------------------------------------------------------------------

struct StepCase {
    const char* name;
    // A pointer to member lets one table drive different steps; each must be a non-static function
    // without arguments that changes the object in place.
    void (CDateTime::*step)();
    CDateTime from, to;
};

TEST(CDateTimeSteps, MonthEndsLeapYearsAndSessionHours) {
    // Three rules show in these rows. PrevMonth cuts the day to the length of the new month, so 31
    // March 2023 gives 28 February. NextSessionHour runs up to 47 and then goes to hour 24 of the
    // next day, not to 0. PrevHour and PrevMinute borrow from the date only at hour 0: 24:00 steps
    // to 23:59 on the same day, and 48:00 is left unchanged.
    const StepCase cases[] = {
        {"NextDay year end", &CDateTime::NextDay, DT(2023, 12, 31), DT(2024, 1, 1)},
        {"NextDay leap Feb 28", &CDateTime::NextDay, DT(2024, 2, 28), DT(2024, 2, 29)},
        {"NextDay leap Feb 29", &CDateTime::NextDay, DT(2024, 2, 29), DT(2024, 3, 1)},
        {"NextDay common Feb", &CDateTime::NextDay, DT(2023, 2, 28), DT(2023, 3, 1)},
        {"NextDay 2000", &CDateTime::NextDay, DT(2000, 2, 28), DT(2000, 2, 29)},
        {"NextDay 1900", &CDateTime::NextDay, DT(1900, 2, 28), DT(1900, 3, 1)},
        {"NextDay Apr 30", &CDateTime::NextDay, DT(2023, 4, 30, 10, 5), DT(2023, 5, 1, 10, 5)},
        {"PrevDay leap Mar 1", &CDateTime::PrevDay, DT(2024, 3, 1), DT(2024, 2, 29)},
        {"PrevDay common Mar 1", &CDateTime::PrevDay, DT(2023, 3, 1), DT(2023, 2, 28)},
        {"PrevDay Jan 1", &CDateTime::PrevDay, DT(2024, 1, 1, 8), DT(2023, 12, 31, 8)},
        {"PrevDay May 1", &CDateTime::PrevDay, DT(2024, 5, 1), DT(2024, 4, 30)},
        {"PrevMonth clamps", &CDateTime::PrevMonth, DT(2023, 3, 31), DT(2023, 2, 28)},
        {"PrevMonth leap clamp", &CDateTime::PrevMonth, DT(2024, 3, 30), DT(2024, 2, 29)},
        {"PrevMonth January", &CDateTime::PrevMonth, DT(2024, 1, 15), DT(2023, 12, 15)},
        {"PrevHour midnight", &CDateTime::PrevHour, DT(2024, 3, 1, 0, 30), DT(2024, 2, 29, 23, 30)},
        {"PrevHour", &CDateTime::PrevHour, DT(2024, 3, 1, 25, 30), DT(2024, 3, 1, 24, 30)},
        {"NextSessionHour 23", &CDateTime::NextSessionHour, DT(2024, 2, 28, 23), DT(2024, 2, 28, 24)},
        {"NextSessionHour 47", &CDateTime::NextSessionHour, DT(2024, 2, 28, 47), DT(2024, 2, 29, 24)},
        {"NextSessionHour 47 month end", &CDateTime::NextSessionHour, DT(2023, 12, 31, 47), DT(2024, 1, 1, 24)},
        {"PrevMinute midnight", &CDateTime::PrevMinute, DT(2024, 1, 1, 0, 0), DT(2023, 12, 31, 23, 59)},
        {"PrevMinute 24:00", &CDateTime::PrevMinute, DT(2024, 1, 1, 24, 0), DT(2024, 1, 1, 23, 59)},
        {"PrevMinute hour 48 refused", &CDateTime::PrevMinute, DT(2024, 1, 1, 48, 0), DT(2024, 1, 1, 48, 0)},
    };
    for (const auto& c : cases) {
        CDateTime t = c.from;
        (t.*c.step)();
        EXPECT_EQ(Show(t), Show(c.to)) << c.name;
    }
}

TEST(CDateTimeSteps, OutOfRangeMonthOrDayIsLeftAlone) {
    void (CDateTime::*steps[])() = {&CDateTime::NextDay, &CDateTime::PrevDay, &CDateTime::PrevMonth,
                                     &CDateTime::PrevHour, &CDateTime::NextSessionHour, &CDateTime::PrevMinute};
    // Hour and minute are zero so that PrevHour and PrevMinute would have to borrow from the bad
    // date. NextSessionHour needs no date change at hour 0, yet it must leave the time alone too,
    // so its date check has to come first.
    const CDateTime bad[] = {DT(2024, 0, 5, 0, 0), DT(2024, 13, 5, 0, 0), DT(2024, 5, 0, 0, 0), DT(2024, 5, 32, 0, 0)};
    for (auto step : steps) {
        for (const auto& b : bad) {
            CDateTime t = b;
            (t.*step)();
            EXPECT_EQ(t, b) << Show(b);
        }
    }
}

// ---- session conversions ----------------------------------------------------------------------

TEST(CDateTimeSession, FromSessionTime) {
    struct Case {
        const char* name;
        CDateTime src;
        // The cutoff is in minutes from the session day's midnight, and -1 turns it off. Friday
        // 25:30 is minute 1530, past 1500, so it lands on Monday; 24:30 is minute 1470 and lands
        // on Saturday.
        int cutoff;
        CDateTime want;
    } cases[] = {
        {"Tuesday night", DT(2024, 1, 2, 25, 30), -1, DT(2024, 1, 3, 1, 30)},
        {"Friday night past cutoff", DT(2024, 1, 5, 25, 30), 1500, DT(2024, 1, 8, 1, 30)},
        {"Friday night no cutoff", DT(2024, 1, 5, 25, 30), -1, DT(2024, 1, 6, 1, 30)},
        {"Friday night before cutoff", DT(2024, 1, 5, 24, 30), 1500, DT(2024, 1, 6, 0, 30)},
        {"Friday night at month end", DT(2024, 5, 31, 26, 0), 1500, DT(2024, 6, 3, 2, 0)},
        {"Leap night", DT(2024, 2, 28, 24, 15), -1, DT(2024, 2, 29, 0, 15)},
        {"Day hours unchanged", DT(2024, 1, 5, 23, 59), 1500, DT(2024, 1, 5, 23, 59)},
    };
    for (const auto& c : cases) {
        CDateTime src = c.src;
        EXPECT_EQ(Show(CDateTime::FromSessionTime(src, c.cutoff)), Show(c.want)) << c.name;
        // The result comes back by value, and the argument must still hold its session time.
        EXPECT_EQ(src, c.src) << c.name;
    }
}

TEST(CDateTimeSession, ToSessionTime) {
    struct Case {
        const char* name;
        CDateTime src;
        int cutoff;
        bool crosses;
        // The close is in session minutes: 1590 is 26:30. Early 01:30 counts as 25:30, minute
        // 1530, and moves to the previous day only while that is below the close, so a close of
        // exactly 1530 leaves it unchanged. With a cutoff of 1440, Monday's early hours go back to
        // Friday; with -1 the step is one calendar day, even onto a Sunday.
        int close;
        CDateTime want;
    } cases[] = {
        {"Wednesday early", DT(2024, 1, 3, 1, 30), -1, true, 1590, DT(2024, 1, 2, 25, 30)},
        {"Monday early to Friday", DT(2024, 1, 8, 1, 30), 1440, true, 1590, DT(2024, 1, 5, 25, 30)},
        {"At close unchanged", DT(2024, 1, 3, 1, 30), -1, true, 1530, DT(2024, 1, 3, 1, 30)},
        {"No night session", DT(2024, 1, 3, 1, 30), -1, false, 1590, DT(2024, 1, 3, 1, 30)},
        {"Already session form", DT(2024, 1, 2, 25, 30), -1, true, 1590, DT(2024, 1, 2, 25, 30)},
        {"Across March 1", DT(2024, 3, 1, 0, 10), -1, true, 1590, DT(2024, 2, 29, 24, 10)},
        {"Across new year", DT(2024, 1, 1, 2, 0), -1, true, 1590, DT(2023, 12, 31, 26, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Show(CDateTime::ToSessionTime(c.src, c.cutoff, c.crosses, c.close)), Show(c.want)) << c.name;
    }
    // The two conversions undo each other for night times before the close.
    for (int h = 24; h < 26; ++h) {
        // 24:45 and 25:45 are minutes 1485 and 1545, both below the close of 1590. Hour 26 would
        // give 1605, which no longer converts back, so the loop stops before it.
        CDateTime s = DT(2024, 2, 28, h, 45);
        EXPECT_EQ(CDateTime::ToSessionTime(CDateTime::FromSessionTime(s, -1), -1, true, 1590), s) << h;
    }
}

// ---- packed steps -----------------------------------------------------------------------------

TEST(PackedSteps, AddOneDayAndStepBackOneDay) {
    struct Case {
        // One start value serves both directions. The next and previous values are worked out
        // independently, not derived from each other.
        PACKED_DATETIME from, next, prev;
    } cases[] = {
        {PACKED_DATETIME::Make(2023, 12, 31, 9, 1), PACKED_DATETIME::Make(2024, 1, 1, 9, 1),
         PACKED_DATETIME::Make(2023, 12, 30, 9, 1)},
        {PACKED_DATETIME::Make(2024, 2, 28), PACKED_DATETIME::Make(2024, 2, 29), PACKED_DATETIME::Make(2024, 2, 27)},
        {PACKED_DATETIME::Make(2023, 2, 28), PACKED_DATETIME::Make(2023, 3, 1), PACKED_DATETIME::Make(2023, 2, 27)},
        {PACKED_DATETIME::Make(2024, 3, 1, 23, 59), PACKED_DATETIME::Make(2024, 3, 2, 23, 59),
         PACKED_DATETIME::Make(2024, 2, 29, 23, 59)},
        {PACKED_DATETIME::Make(1900, 3, 1), PACKED_DATETIME::Make(1900, 3, 2), PACKED_DATETIME::Make(1900, 2, 28)},
        {PACKED_DATETIME::Make(2024, 1, 1), PACKED_DATETIME::Make(2024, 1, 2), PACKED_DATETIME::Make(2023, 12, 31)},
        {PACKED_DATETIME::Make(2024, 4, 30), PACKED_DATETIME::Make(2024, 5, 1), PACKED_DATETIME::Make(2024, 4, 29)},
    };
    for (const auto& c : cases) {
        PACKED_DATETIME a = c.from, b = c.from;
        AddOneDay(a);
        StepBackOneDay(b);
        // Comparing raw values also proves that hour and minute come through the date change
        // untouched.
        EXPECT_EQ(a.Value(), c.next.Value()) << c.from.Value();
        EXPECT_EQ(b.Value(), c.prev.Value()) << c.from.Value();
    }
    // These numbers all fit their bit fields, so they arrive uncut and the functions have to test
    // the ranges themselves. Hour 24 and minute 60 also block the step, although only the date
    // would change.
    const PACKED_DATETIME invalid[] = {PACKED_DATETIME::Make(2024, 0, 5), PACKED_DATETIME::Make(2024, 13, 5),
                                       PACKED_DATETIME::Make(2024, 5, 0), PACKED_DATETIME::Make(2024, 5, 5, 24),
                                       PACKED_DATETIME::Make(2024, 5, 5, 1, 60)};
    for (const auto& v : invalid) {
        PACKED_DATETIME a = v, b = v;
        AddOneDay(a);
        StepBackOneDay(b);
        EXPECT_EQ(a.Value(), v.Value());
        EXPECT_EQ(b.Value(), v.Value());
    }
}

TEST(PackedSteps, CTime32Decrements) {
    struct Case {
        const char* name;
        void (CTime32::*step)();
        // The third SYSTEMTIME member is the weekday, which CTime32 does not store, so it stays 0.
        // A seconds value of 7 in the minute rows shows that stepping from 00:00 to 23:59 leaves
        // the seconds alone.
        win::SYSTEMTIME from, to;
    } cases[] = {
        {"DecMinute across March 1", &CTime32::DecMinute, {2015, 3, 0, 1, 0, 0, 7, 0}, {2015, 2, 0, 28, 23, 59, 7, 0}},
        {"DecMinute leap", &CTime32::DecMinute, {2016, 3, 0, 1, 0, 0, 7, 0}, {2016, 2, 0, 29, 23, 59, 7, 0}},
        {"DecHour across new year", &CTime32::DecHour, {2016, 1, 0, 1, 0, 5, 0, 0}, {2015, 12, 0, 31, 23, 5, 0, 0}},
        {"DecDay Oct 1", &CTime32::DecDay, {2016, 10, 0, 1, 8, 0, 0, 0}, {2016, 9, 0, 30, 8, 0, 0, 0}},
        {"DecMinute plain", &CTime32::DecMinute, {2016, 10, 0, 1, 8, 30, 0, 0}, {2016, 10, 0, 1, 8, 29, 0, 0}},
    };
    for (const auto& c : cases) {
        CTime32 t(c.from);
        (t.*c.step)();
        EXPECT_EQ(t.Value(), CTime32(c.to).Value()) << c.name;
    }
}

TEST(PackedSteps, CTime64NextDay) {
    struct Case {
        CTime64 from, to;
    } cases[] = {{CTime64(2016, 2, 28), CTime64(2016, 2, 29)}, {CTime64(2016, 2, 29), CTime64(2016, 3, 1)},
                 {CTime64(2015, 2, 28), CTime64(2015, 3, 1)},  {CTime64(2016, 12, 31), CTime64(2017, 1, 1)},
                 {CTime64(2016, 6, 30), CTime64(2016, 7, 1)},  {CTime64(2016, 7, 30), CTime64(2016, 7, 31)}};
    // The case is taken by value because its start time is filled in here. The expected dates
    // carry no time, so the fields are compared one at a time instead of the whole value.
    for (auto c : cases) {
        c.from.hour = 21;
        c.from.second = 9;
        CTime64 t = c.from;
        t.NextDay();
        EXPECT_EQ(t.year, c.to.year);
        EXPECT_EQ(t.month, c.to.month);
        EXPECT_EQ(t.day, c.to.day);
        // Hour and second lie in different halves of the 64-bit value, so together they show that
        // the date change disturbs neither half.
        EXPECT_EQ(t.hour, 21u);
        EXPECT_EQ(t.second, 9u);
    }
}

}  // namespace
