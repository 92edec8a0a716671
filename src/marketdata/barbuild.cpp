/*
 * Builds chart bars of a chosen period from history file bars and from today's one-minute trend
 * records. A period code is first turned into a number of source bars per chart bar, and source
 * bars are then merged in time order, with intraday groups never crossing a session day. Today's
 * trend holds running totals, which become bars of one minute each before they are grouped. A last
 * pass over an array with history in front puts times into calendar form, drops bars that do not
 * move forward in time and keeps the history count in step.
 */
#include "marketdata/barbuild.h"

#include <cstring>

#include "marketdata/datafiles.h"
#include "marketdata/marketclock.h"
#include "public/calchelpers.h"
#include "public/filehelpers.h"

// Kind 6 counts minutes and kind 7 days, while 8, 9 and 10 are week, month and quarter with period
// 1. Codes without a case of their own are treated as one day.
void MapChartPeriod(uint8_t code, int n, uint8_t& kind, uint32_t& period) {
    kind = 6;
    switch (code) {
    case kPeriod1Min: period = 1; return;
    case kPeriod3Min: period = 3; return;
    case kPeriodNMin: period = static_cast<uint32_t>(n); return;
    case kPeriod5Min: period = 5; return;
    case kPeriod15Min: period = 15; return;
    case kPeriod30Min: period = 30; return;
    case kPeriod60Min: period = 60; return;
    case kPeriod120Min: period = 120; return;
    case kPeriod240Min: period = 240; return;
    case kPeriodWeek: kind = 8; period = 1; return;
    case kPeriodMonth: kind = 9; period = 1; return;
    case kPeriodQuarter: kind = 10; period = 1; return;
    case kPeriodNDay: kind = 7; period = static_cast<uint32_t>(n); return;
    default: kind = 7; period = 1; return;
    }
}

// Reverses MapChartPeriod, but prefers a named period: kind 6 with period 15 gives the 15 minute
// code and n = 1, while period 10 gives the n-minute code and n = 10. An unknown kind returns 0
// with n = 0.
uint8_t ChartPeriodOfKind(uint8_t kind, uint32_t period, int& n) {
    n = 1;
    switch (kind) {
    case 6:
        switch (period) {
        case 1: return kPeriod1Min;
        case 3: return kPeriod3Min;
        case 5: return kPeriod5Min;
        case 15: return kPeriod15Min;
        case 30: return kPeriod30Min;
        case 60: return kPeriod60Min;
        case 120: return kPeriod120Min;
        case 240: return kPeriod240Min;
        default: n = static_cast<int>(period); return kPeriodNMin;
        }
    case 7:
        if (period == 1) return kPeriodDay;
        n = static_cast<int>(period);
        return kPeriodNDay;
    case 8: return kPeriodWeek;
    case 9: return kPeriodMonth;
    case 10: return kPeriodQuarter;
    default: n = 0; return 0;
    }
}

// These two tests use the numeric codes, so a new period constant must fall into the right range:
// the first selects grouping by session day, the second the daily history file.
bool IsIntradayPeriod(int code) { return (code >= 1 && code <= 7) || code == 13 || code == 14; }
bool IsDayBasedPeriod(int code) { return code >= 8 && code <= 12; }

// Picks the coarsest of the 60, 5 and 1 minute files that divides the period evenly. For n-minute
// charts 120 reads the 60 minute file, 90 the 5 minute file and 7 the 1 minute file; 0 means the
// code has no file.
int HistoryFileMinutes(int code, int n) {
    switch (code) {
    case kPeriod5Min: case kPeriod15Min: case kPeriod30Min: return 5;
    case kPeriod60Min: case kPeriod120Min: case kPeriod240Min: return 60;
    case kPeriod1Min: case kPeriod3Min: return 1;
    case kPeriodNMin:
        if (n > 0 && n % 60 == 0) return 60;
        if (n > 0 && n % 5 == 0) return 5;
        return 1;
    default: return IsDayBasedPeriod(code) ? 1440 : 0;
    }
}

// Takes one longest day of source bars off the limit. With limit 1000 and a day of 555 minutes, 5
// minute files give 1000 - 111 - 1 = 888 and 60 minute files 1000 - 9 - 1 = 990; the extra 1
// covers the remainder the division drops. The result is not clamped, so a small limit can give a
// negative number.
int HistoryBarLimit(int code, int n, int limit, int longestDay) {
    switch (HistoryFileMinutes(code, n)) {
    case 1440: return limit - 1;
    case 5: return limit - longestDay / 5 - 1;
    case 60: return limit - longestDay / 60 - 1;
    case 1: return limit - longestDay;
    default: return 0;
    }
}

// Counts bars of the file chosen by HistoryFileMinutes, so the two must change together: 15
// minutes is 3 bars of 5, and n = 90 is 18 bars of 5. 0 means grouping by calendar, -1 an unknown
// code.
int FileGroupSize(int code, int n) {
    switch (code) {
    case kPeriod1Min: case kPeriod5Min: case kPeriod60Min: case kPeriodDay: return 1;
    case kPeriod3Min: case kPeriod15Min: return 3;
    case kPeriod30Min: return 6;
    case kPeriod120Min: return 2;
    case kPeriod240Min: return 4;
    case kPeriodWeek: case kPeriodMonth: case kPeriodQuarter: return 0;
    case kPeriodNDay: return n > 1 ? n : 1;
    case kPeriodNMin: {
        if (n <= 1) return 1;
        const int g = n / HistoryFileMinutes(code, n);
        return g > 1 ? g : 1;
    }
    default: return -1;
    }
}

// Today's source bars last one minute, so the group size is the period in minutes. Day-based codes
// give 0, which makes AggregateTodayBars store nothing.
int TodayGroupSize(int code, int n) {
    switch (code) {
    case kPeriod1Min: return 1;
    case kPeriod3Min: return 3;
    case kPeriodNMin: return n > 1 ? n : 1;
    case kPeriod5Min: return 5;
    case kPeriod15Min: return 15;
    case kPeriod30Min: return 30;
    case kPeriod60Min: return 60;
    case kPeriod120Min: return 120;
    case kPeriod240Min: return 240;
    default: return 0;
    }
}

SessionDayRule SessionDayRule::Of(const TMarketData* market) {
    SessionDayRule r;
    // Without a market the rule keeps its default values.
    if (!market) return r;
    r.crossesMidnight = CrossesMidnight(*market);
    r.closeMinute = market->marketInfo.closeMinute;
    r.fridayCutoff = GetFridayNightCutoff(*market);
    return r;
}

namespace {

// The session day of a bar time as year << 9 | month << 5 | day (comparable for equality).
// Bars carry the time of their end, so a bar stamped with the closing minute itself still
// belongs to the night it closes.
uint32_t SessionDayKey(uint32_t packed, const SessionDayRule& rule) {
    const PACKED_DATETIME p = PACKED_DATETIME::FromValue(packed);
    // The shift drops hour and minute and leaves the date in the same layout as the key built
    // below. An hour of 24 or more already stands under its session's date, so that date is the
    // answer.
    if (!rule.crossesMidnight || p.hour >= 24) return packed >> 11;
    CDateTime t;
    t.Clear();
    t.FromPacked(p);
    const CDateTime s = CDateTime::ToSessionTime(t, rule.fridayCutoff, true, rule.closeMinute + 1);
    return (static_cast<uint32_t>(s.year) << 9) | (static_cast<uint32_t>(s.month) << 5) |
           static_cast<uint32_t>(s.day);
}

// SessionDayKey over a run of bars: the key depends on the bar's date and on which side of the
// closing minute (and of a Monday's Friday-night cutoff) its time lies, so each date is turned
// into its session days once, not once per bar.
class SessionDays {
public:
    explicit SessionDays(const SessionDayRule& rule) : rule_(rule) {}
    uint32_t key(uint32_t packed) {
        const PACKED_DATETIME p = PACKED_DATETIME::FromValue(packed);
        if (!rule_.crossesMidnight || p.hour >= 24) return packed >> 11;
        // Adding 1440 puts the time on the scale of closeMinute, which counts on past midnight.
        // With a close at 1590, 02:30 gives 1590 and belongs to the night before, while 02:31
        // gives 1591 and keeps its own date.
        const int m = static_cast<int>(p.hour) * 60 + static_cast<int>(p.minute) + 1440;
        if (m >= rule_.closeMinute + 1) return packed >> 11;  // the date itself
        const uint32_t date = packed >> 11;
        // Cached keys hold for one date only, so a new date discards them along with the Monday
        // answer.
        if (date != date_) {
            date_ = date;
            have_[0] = have_[1] = false;
            monday_ = -1;
        }
        int side = 0;
        // Only on a Monday do times past the cutoff get a slot of their own; on other days both
        // sides share slot 0. The weekday is worked out at most once per date.
        if (rule_.fridayCutoff > 0 && m > rule_.fridayCutoff) {
            if (monday_ < 0) {
                CDateTime t;
                t.Clear();
                t.FromPacked(p);
                monday_ = t.DayOfWeek() == 1 ? 1 : 0;
            }
            side = monday_;
        }
        if (!have_[side]) {
            keys_[side] = SessionDayKey(packed, rule_);
            have_[side] = true;
        }
        return keys_[side];
    }

private:
    // Held by reference, so the rule must outlive this object.
    const SessionDayRule& rule_;
    uint32_t date_ = 0xFFFFFFFF;  // no packed date reaches this
    bool have_[2] = {false, false};
    uint32_t keys_[2] = {0, 0};
    int monday_ = -1;
};

// Starts a bar from its first source bar.
inline void StartBar(KLINE_REC& bar, const KLINE_REC& first) { bar = first; }

// Merges a later source bar into the bar being built.
inline void MergeBar(KLINE_REC& bar, const KLINE_REC& src) {
    // Bars are stamped with their end, so the merged bar takes the later time, while its open
    // stays that of the first bar. Volume and amount add up, but open interest and settlement are
    // levels, so the last value replaces the earlier one.
    bar.time = src.time;
    bar.close = src.close;
    if (src.high > bar.high) bar.high = src.high;
    if (src.low < bar.low) bar.low = src.low;
    bar.volume += src.volume;
    bar.amount += src.amount;
    bar.openInterest = src.openInterest;
    bar.settlement = src.settlement;
}

bool SameCalendarPeriod(int code, uint32_t a, uint32_t b) {
    const PACKED_DATETIME pa = PACKED_DATETIME::FromValue(a), pb = PACKED_DATETIME::FromValue(b);
    switch (code) {
    case kPeriodWeek: return IsSameWeek(pa, pb);
    case kPeriodMonth: return IsSameMonth(pa, pb);
    // Reached for quarters, the one other code whose group size is 0.
    default: return IsSameQuarter(pa, pb);
    }
}

int Store(int written, int* outCount) {
    if (outCount) *outCount = written;
    return written;
}

}  // namespace

// Merges runs of groupSize bars and starts afresh on each session day, so a day's last bar may
// hold fewer: 7 bars in groups of 3 become 3, 3 and 1. dst must have room for count bars, since no
// merging may take place.
int GroupIntradayBars(const KLINE_REC* src, int count, int groupSize, const SessionDayRule& rule,
                      KLINE_REC* dst) {
    if (!src || !dst || count <= 0) return 0;
    if (groupSize <= 1) {
        std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(KLINE_REC));
        return count;
    }
    int out = 0;
    int held = 0;
    uint32_t day = 0;
    SessionDays days(rule);
    for (int i = 0; i < count; ++i) {
        const uint32_t key = days.key(src[i].time);
        if (held > 0 && held < groupSize && key == day) {
            MergeBar(dst[out - 1], src[i]);
            ++held;
            continue;
        }
        StartBar(dst[out++], src[i]);
        held = 1;
        day = key;
    }
    return out;
}

int AggregateHistoryBars(int code, int n, const KLINE_REC* src, int count, KLINE_REC* dst,
                         int* outCount, const TMarketData* market, uint8_t* historyClosed) {
    // The flag stays 1 on every path except an n-day chart whose last group is not full.
    if (historyClosed) *historyClosed = 1;
    const int group = FileGroupSize(code, n);
    if (!src || !dst || count <= 0 || group < 0) return Store(0, outCount);
    // The file already has the chart's period, so the bars are copied unchanged; src and dst must
    // not overlap.
    if (group == 1) {
        std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(KLINE_REC));
        return Store(count, outCount);
    }
    if (IsIntradayPeriod(code))
        return Store(GroupIntradayBars(src, count, group, SessionDayRule::Of(market), dst), outCount);

    int out = 0;
    if (group == 0) {  // week, month, quarter
        for (int i = 0; i < count; ++i) {
            // The bar being built carries the time of its latest source bar, so each new bar is
            // compared with the one just before it.
            if (out > 0 && SameCalendarPeriod(code, dst[out - 1].time, src[i].time))
                MergeBar(dst[out - 1], src[i]);
            else
                StartBar(dst[out++], src[i]);
        }
        return Store(out, outCount);
    }
    // n days, counted from the oldest bar.
    int held = 0;
    for (int i = 0; i < count; ++i) {
        if (held > 0 && held < group) {
            MergeBar(dst[out - 1], src[i]);
            ++held;
        } else {
            StartBar(dst[out++], src[i]);
            held = 1;
        }
    }
    // Ten daily bars in groups of 3 leave one in the last group, so the flag becomes 0 to show
    // that this bar can still take more days.
    if (held != group && historyClosed) *historyClosed = 0;
    return Store(out, outCount);
}

int AggregateTodayBars(int code, int n, const KLINE_REC* src, int count, KLINE_REC* dst,
                       int* outCount, const TMarketData* market) {
    const int group = TodayGroupSize(code, n);
    if (!src || !dst || count <= 0 || group <= 0) return Store(0, outCount);
    return Store(GroupIntradayBars(src, count, group, SessionDayRule::Of(market), dst), outCount);
}

void ApplyVolumeDivisor(KLINE_REC* bars, int count, uint16_t divisor, uint8_t marketType) {
    // A divisor of 0 or 1 leaves the bars as they are, which also rules out a division by zero.
    // Amounts are not scaled, and open interest is scaled for three market types only.
    if (!bars || count <= 0 || divisor <= 1) return;
    const bool interest = marketType == 1 || marketType == 4 || marketType == 5;
    for (int i = 0; i < count; ++i) {
        bars[i].volume /= divisor;
        if (interest) bars[i].openInterest /= divisor;
    }
}

namespace {

void NormaliseTime(KLINE_REC& bar, bool intraday) {
    PACKED_DATETIME t = PACKED_DATETIME::FromValue(bar.time);
    if (intraday) {
        // Hours past 23 belong to the next calendar day: 25:30 on the 3rd becomes 01:30 on the
        // 4th. A second call changes nothing.
        if (t.hour >= 24) {
            t.hour = t.hour - 24;
            AddOneDay(t);
        }
    } else {
        // Clearing the time makes daily bars of the same date equal, so NormaliseBars can drop the
        // later one.
        t.hour = 0;
        t.minute = 0;
    }
    bar.time = t.Value();
}

void ClearNoValues(KLINE_REC& bar) {
    bar.open = calc::ValueOrZero(bar.open);
    bar.high = calc::ValueOrZero(bar.high);
    bar.low = calc::ValueOrZero(bar.low);
    bar.close = calc::ValueOrZero(bar.close);
    bar.settlement = calc::ValueOrZero(bar.settlement);
}

}  // namespace

// Leaves times strictly increasing and returns the new count. When a bar is not later than the one
// before it, the whole run up to the next later bar is removed and the earlier bar stays.
int NormaliseBars(KLINE_REC* bars, int total, bool intraday, BarHistoryState& state) {
    if (!bars || total <= 0) return 0;
    for (int j = 0; j < total; ++j) {
        NormaliseTime(bars[j], intraday);
        if (j > 0 && bars[j].time <= bars[j - 1].time) {
            const uint32_t prev = bars[j - 1].time;
            int i = j + 1;
            for (; i < total; ++i) {
                NormaliseTime(bars[i], intraday);
                if (bars[i].time > prev) break;
            }
            const int hc = state.historyCount;
            // The run takes in the last history bar, so bar j - 1 is now the end of the history
            // and its volume and amount are recorded.
            if (hc > 0 && j <= hc - 1 && i >= hc) {
                state.historyClosed = 1;
                state.historyVolume = bars[j - 1].volume;
                state.historyAmount = bars[j - 1].amount;
            }
            // With 5 history bars, dropping bar 2 alone leaves 4. Dropping bars 4 and 5 also
            // leaves 4, because bar 5 was not part of the history.
            if (j < hc) state.historyCount = i > hc ? j : hc - (i - j);
            std::memmove(&bars[j], &bars[i], static_cast<size_t>(total - i) * sizeof(KLINE_REC));
            total -= i - j;
            // The run reached the end of the array, so no bar has moved into place j. Otherwise
            // the moved bar had its time normalised in the search loop and needs only its values
            // cleared.
            if (j >= total) break;
        }
        ClearNoValues(bars[j]);
    }
    return total;
}

// Moves a minute's start to its end: 09:30 becomes 09:31, 10:59 becomes 11:00, and 23:59 becomes
// 00:00 of the next day. A value with a field out of range comes back unchanged.
uint32_t EndOfMinute(PACKED_DATETIME t) {
    if (t.month < 1 || t.month > 12 || t.day == 0 || t.hour > 23 || t.minute > 59) return t.Value();
    if (t.minute < 59) {
        t.minute = t.minute + 1;
    } else if (t.hour < 23) {
        t.minute = 0;
        t.hour = t.hour + 1;
    } else {
        t.minute = 0;
        t.hour = 0;
        AddOneDay(t);
    }
    return t.Value();
}

namespace {

void FillFromTrend(KLINE_REC& bar, const TrendRecord& r) {
    bar.close = r.price;
    // A zero open, high or low counts as not set and falls back to the price. Volume and amount
    // are still running totals here.
    bar.open = r.open ? r.open : r.price;
    bar.high = r.high ? r.high : r.price;
    bar.low = r.low ? r.low : r.price;
    bar.volume = r.volume;
    bar.openInterest = r.openInterest;
    bar.amount = static_cast<float>(r.amount);
}

}  // namespace

int TrendToMinuteBars(const IDS* contract, const TrendRecord* trend, int trendCount, KLINE_REC* destination) {
    if (!contract || !trend || trendCount <= 0 || !destination) return 0;
    const TMarketData* market = FindMarket(contract->marketIndex);
    if (!market) return 0;
    const CATEGORYINFO* cat = market->GetCategoryInfo(contract);
    if (!cat) return 0;
    // In status 0 or 2 the bars reach the current minute, otherwise the full day. The cap bounds
    // what is written, so destination must hold that many bars, up to kTodayBarCapacity.
    int m = market->IsStatus0Or2() ? cat->elapsedMinutes + 1 : cat->totalMinutes;
    if (m > kTodayBarCapacity) m = kTodayBarCapacity;
    if (m <= 0) return 0;
    std::memset(static_cast<void*>(destination), 0, static_cast<size_t>(m) * sizeof(KLINE_REC));

    // Bar 0: the opening auction with the first minute merged into it.
    int next = 1;  // the trend record that fills the next bar
    const TrendRecord& r0 = trend[0];
    if (r0.open != 0) {
        KLINE_REC& b = destination[0];
        b.open = r0.open;
        b.close = r0.price;
        b.high = r0.high;
        b.low = r0.low;
        b.volume = r0.volume;
        b.openInterest = r0.openInterest;
        b.amount = static_cast<float>(r0.amount);
        if (trendCount > 1) {
            const TrendRecord& r1 = trend[1];
            b.close = r1.price;
            if (r1.high > b.high) b.high = r1.high;
            if (r1.low < b.low) b.low = r1.low;
            // Trend volumes are running totals, so the second record's value replaces the first
            // instead of being added to it.
            b.volume = r1.volume;
            b.openInterest = r1.openInterest;
            b.amount = static_cast<float>(r1.amount);
        }
        next = 2;
    } else if (trendCount == 1) {
        FillFromTrend(destination[0], r0);
        next = 1;
    } else {
        // The first record has no opening price, so bar 0 comes from the second. From here on
        // record r always fills bar r - 1.
        FillFromTrend(destination[0], trend[1]);
        next = 2;
    }
    for (int r = next; r < trendCount && r - 1 < m; ++r) FillFromTrend(destination[r - 1], trend[r]);
    // Minutes without a record become flat bars at the last close. Copying the running totals
    // makes their volume and amount come out as 0 in the subtraction below.
    for (int k = trendCount - 1 > 1 ? trendCount - 1 : 1; k < m; ++k) {
        const KLINE_REC& prev = destination[k - 1];
        KLINE_REC& b = destination[k];
        b.open = b.high = b.low = b.close = prev.close;
        b.volume = prev.volume;
        b.openInterest = prev.openInterest;
        b.amount = prev.amount;
    }

    const int cutoff = GetFridayNightCutoff(*market);
    for (int k = 0; k < m; ++k) {
        const unsigned minute = BarIndexToMinute(*market, static_cast<unsigned>(k), contract->category);
        CDateTime t;
        t.Clear();
        t.SetDate(market->clock.year, market->clock.month, market->clock.day);
        t.hour = static_cast<int32_t>(minute / 60);
        t.minute = static_cast<int32_t>(minute % 60);
        // The minute is set on the market's session date, so it is turned into calendar time first
        // and then moved to the end of its minute, the stamp the grouping expects.
        destination[k].time = EndOfMinute(CDateTime::FromSessionTime(t, cutoff).ToPacked());
    }
    // Turns running totals into amounts per minute, from the back because each bar needs the
    // untouched total before it: 100, 150, 150 becomes 100, 50, 0. Open interest is a level and
    // stays as it is.
    for (int k = m - 1; k >= 1; --k) {
        destination[k].volume -= destination[k - 1].volume;
        destination[k].amount -= destination[k - 1].amount;
    }
    return m;
}
