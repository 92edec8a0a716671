// K-line bar building: the chart period codes, the choice of history file for a period, the
// aggregation of file bars and of today's minute bars into bars of the period, the volume
// divisor and the time normalisation of a finished bar series.
//
// Everything here works on caller-owned KLINE_REC arrays; nothing allocates. An aggregation
// never yields more bars than it is given, so a destination as long as the source always
// suffices (the destination may not overlap the source).
#pragma once

#include <cstdint>

#include "marketdata/market.h"

// Chart period codes of the K-line views.
enum CHART_PERIOD : uint8_t {
    kPeriod1Min = 1,
    kPeriod3Min = 2,
    kPeriodNMin = 3,
    kPeriod5Min = 4,
    kPeriod15Min = 5,
    kPeriod30Min = 6,
    kPeriod60Min = 7,
    kPeriodDay = 8,
    kPeriodWeek = 9,
    kPeriodMonth = 10,
    kPeriodQuarter = 11,
    kPeriodNDay = 12,
    kPeriod120Min = 13,
    kPeriod240Min = 14,
};

// Chart period code and multiplier to buffer (kind, period): minute codes to kind 6 with their
// minutes (code 3 with n), week/month/quarter to kinds 8/9/10 period 1, code 12 to kind 7 with
// n, every other code (day included) to kind 7 period 1.
void MapChartPeriod(uint8_t code, int n, uint8_t& kind, uint32_t& period);
// The reverse: (kind, period) to the code and its multiplier n. Kinds without bars give 0.
uint8_t ChartPeriodOfKind(uint8_t kind, uint32_t period, int& n);

// Codes 1-7, 13 and 14 are intraday; 8-12 day-based.
bool IsIntradayPeriod(int code);
bool IsDayBasedPeriod(int code);

// History file a period is built from: 1, 5 or 60 (minute files), 1440 (day file), 0 none.
int HistoryFileMinutes(int code, int n);
// Bars of the history file the buffer asks for, leaving room for one trading day of longestDay
// minutes: L-1 (day file), L-M/5-1 (5-minute), L-M/60-1 (60-minute), L-M (1-minute); 0 when
// no file is read. The bar-file reader then takes at most this - M - 16 of the newest bars.
int HistoryBarLimit(int code, int n, int limit, int longestDay);
// How many history-file bars make one bar (1 = copy; 0 = calendar groups of week, month,
// quarter; -1 = no bars).
int FileGroupSize(int code, int n);
// How many of today's 1-minute bars make one bar (1 = copy; 0 for day-based codes).
int TodayGroupSize(int code, int n);

// How bar times are turned into session days: a minute after midnight before the closing
// minute counts with the evening before, and a Monday morning past the Friday-night cutoff
// with the Friday.
struct SessionDayRule {
    int fridayCutoff = -1;
    bool crossesMidnight = false;
    int closeMinute = 0;
    // The rule of a market; the plain calendar day without one.
    static SessionDayRule Of(const TMarketData* market);
};

// Groups intraday bars groupSize at a time, restarting at every session day (groups run across
// session breaks inside a day, never across two days). Returns the bars written.
int GroupIntradayBars(const KLINE_REC* src, int count, int groupSize, const SessionDayRule& rule,
                      KLINE_REC* dst);

// File bars to bars of the period. historyClosed becomes 1, or 0 when an n-day period's last
// group is short (today then merges into it). Returns and stores the number of bars written;
// bad arguments write nothing.
int AggregateHistoryBars(int code, int n, const KLINE_REC* src, int count, KLINE_REC* dst,
                         int* outCount, const TMarketData* market, uint8_t* historyClosed);
// Today's 1-minute bars to bars of an intraday period; day-based codes write nothing.
int AggregateTodayBars(int code, int n, const KLINE_REC* src, int count, KLINE_REC* dst,
                       int* outCount, const TMarketData* market);

// Divides every volume by the divisor, and the open interest too in markets of type 1, 4 and 5.
void ApplyVolumeDivisor(KLINE_REC* bars, int count, uint16_t divisor, uint8_t marketType);

// History bookkeeping of a K-line buffer that normalisation may change.
struct BarHistoryState {
    int32_t historyCount = 0;
    uint8_t historyClosed = 0;
    double historyVolume = 0;
    double historyAmount = 0;
};

// The last pass over a built series: intraday hours of 24 or more move to the next calendar
// day, day-based bars lose hour and minute; a bar not later than the one before is dropped with
// every following bar up to the first later one (the earlier bar wins), keeping the history
// bookkeeping consistent; the no-value marker becomes 0 in every price. Returns the bars kept.
int NormaliseBars(KLINE_REC* bars, int total, bool intraday, BarHistoryState& state);

struct TrendRecord;
constexpr int kTodayBarCapacity = 1444;
// Today's trend records (record 0 the opening auction, record k+1 the k-th trading minute) to
// 1-minute bars stamped with the end of their minute, per-minute volume and amount. Minutes
// past the last record repeat the last close up to the minutes elapsed (+1) while the market
// runs, else the whole day. destination holds kTodayBarCapacity bars. Returns the bars written.
int TrendToMinuteBars(const IDS* contract, const TrendRecord* trend, int trendCount, KLINE_REC* destination);

// The end of the minute that starts at the packed time (the next minute, across midnight into
// the next day); a value that is no valid time is returned unchanged.
uint32_t EndOfMinute(PACKED_DATETIME t);
