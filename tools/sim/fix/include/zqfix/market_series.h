// Series of a contract taken from the price engine at one SimTime: ticks, the intraday trend,
// one day's history trend and bars of every period. The info server's replies and the series
// files are both built from these, so that files and replies agree value for value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zqfix/bytes.h"
#include "zqfix/price.h"

namespace zqfix {

// PACKED_TICKTIME in the session form (hours 24-47 after midnight of the session date).
uint32_t packed_ticktime(int session_ymd, int session_minute, int second);
// PACKED_DATETIME of a calendar date and minute of day.
uint32_t packed_datetime(int ymd, int minute_of_day);

struct TrendPoint {
  int32_t price = 0, open = 0, high = 0, low = 0, average = 0;
  uint32_t oi = 0;
  double volume = 0, amount = 0, buyer = 0;  // cumulative
  uint16_t rising = 0, falling = 0;          // index breadth (trend kind 2)
};

struct BarPoint {
  uint32_t time = 0;  // PACKED_DATETIME: end of the bar in calendar time; day bars the day at 0:00
  int32_t open = 0, high = 0, low = 0, close = 0, settle = 0;
  double volume = 0, amount = 0, buyer = 0;
  uint32_t oi = 0;
};

// Trend kind of a contract: 2 for index categories, 1 otherwise.
int trend_kind(const World& w, const Contract& c);
// Ticks of the contract's trading day at t, up to t.
std::vector<TapeTick> ticks_at(const PriceEngine& e, const Contract& c, SimTime t);
// One 21-byte tick record (stock-like markets carry the cumulative buyer volume as a float
// where futures carry the open interest).
Bytes tick_record(const PriceEngine& e, const Contract& c, int session_date, const TapeTick& t);
// The intraday trend at t: the opening auction record, then one record per started minute
// (the running minute partial). Empty before the first trade.
std::vector<TrendPoint> trend_at(const PriceEngine& e, const Contract& c, SimTime t);
// One past trading day's trend: the opening auction and every minute.
std::vector<TrendPoint> day_trend(const PriceEngine& e, const Contract& c, int day);
// Bars of `period` minutes (1, 5, 60) or day bars (1440) of one trading day; for the running day
// only the bars complete at t (day bar: only when the day is over). `t` < 0: the whole day.
std::vector<BarPoint> day_bars(const PriceEngine& e, const Contract& c, int day, int period, SimTime t);

// Record encoders shared by the files and the replies.
Bytes trend_record44(int kind, const TrendPoint& p);       // reply 10
Bytes trend_file_record(int kind, const TrendPoint& p);    // .tr4 (56)
Bytes history_record(int kind, const TrendPoint& p);       // reply 31 (36 or 28)
Bytes history_file_record(int kind, const TrendPoint& p);  // .ot4 (52)
Bytes wire_bar(const BarPoint& b);                         // reply 12 (46)
Bytes kline_record(const BarPoint& b);                     // bar files (48)

}  // namespace zqfix
