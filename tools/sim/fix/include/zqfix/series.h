// Series files of a contract: the ticks and the trend of the current trading day and the
// 1-, 5-, 60-minute and day bars of the days before it, from the price engine, so that the
// files equal what the info server's replies hold for the same SimTime.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zqfix/bytes.h"
#include "zqfix/world.h"

namespace zqfix {

// One trading minute of the price path: prices as scaled integers, volume in hands, amount in
// money, open interest a level (0 in stock-like markets), buyer-initiated volume of the minute.
struct MinutePoint {
  int session_minute = 0;  // minute of the session date (1440 and more: after midnight)
  int32_t open = 0, high = 0, low = 0, close = 0;
  double volume = 0, amount = 0, buyer_volume = 0;
  uint32_t open_interest = 0;
};

struct TradingMinutes {
  int trading_day = 0;   // yyyymmdd
  int session_date = 0;  // yyyymmdd: the calendar date the day's first session starts on
  std::vector<int> minutes;  // session minutes of the category's trading minutes, in order
};
// The trading minutes of a contract's category on a trading day.
TradingMinutes trading_minutes(const World& w, const Contract& c, int trading_day);
// How many trading minutes that is, without listing them.
int trading_minute_count(const World& w, const Contract& c, int trading_day);
// The price path of one trading day (every trading minute).
std::vector<MinutePoint> minute_path(const World& w, const Contract& c, int trading_day);
// The SimTime at which `elapsed` trading minutes of the day are complete (the last of them
// with all its trades, the next not begun).
SimTime series_time(const World& w, const Contract& c, int day, int elapsed);
// The day's files as they stand at a SimTime.
Bytes tick_file_at(const World& w, const Contract& c, SimTime t);
Bytes tick_detail_file_at(const World& w, const Contract& c, SimTime t);
Bytes trend_file_at(const World& w, const Contract& c, SimTime t);
// Calendar date (yyyymmdd) and minute of day of a session minute of a trading day.
void calendar_of(const World& w, const Contract& c, const TradingMinutes& tm, int session_minute,
                 int& ymd, int& minute_of_day);

// Bar files (48-byte KLINE_REC, ascending, each stamped with the end of its bar in calendar
// time): `days` trading days before `day` (not `day` itself). period 1, 5 or 60 minutes, or
// 1440 for day bars (stamped with the trading day at 00:00).
Bytes bar_file(const World& w, const Contract& c, int day, int days, int period);
// The first `elapsed` trading minutes of `day`, as the files hold them in the middle of the
// day (at series_time): .tk1 (every tick, header count = the ticks), .nt2 (the latest 50,
// header count 0) and .tr4 (the opening auction record and one record per minute; format = the
// trend kind, 2 for indexes; offset 41 the buyer-initiated volume, 37 the seller-initiated).
Bytes tick_file(const World& w, const Contract& c, int day, int elapsed);
Bytes tick_detail_file(const World& w, const Contract& c, int day, int elapsed);
Bytes trend_file(const World& w, const Contract& c, int day, int elapsed);
// The whole trend of a past trading day (.ot4: header with the day at time zero and no update
// count, then the opening auction and one record per minute, first format).
Bytes history_trend_file(const World& w, const Contract& c, int day);

struct SeriesOptions {
  int contracts_per_market = 2;  // the first n contracts of each market's listing
  int elapsed = 30;              // trading minutes of the current day in the tick and trend files
  int history_days = 20;         // trading days of 5- and 60-minute bars
  int day_history_days = 200;    // trading days of day bars: what a chart's first request of
                                 // day bars brings a contract without a cache
  int minute_days = 2;           // trading days of 1-minute bars
  int trend_days = 1;            // trading days before the day with a history trend file
};
// Writes tick\, trend\, min1\, min5\, min60\ and day\ files and the history trends of the
// trading days before (htrend\<code>\<yyyy-mm-dd>.ot4) of the chosen contracts under
// root/data/<short name>/; returns the relative paths written. Bar files get the modification
// time of the end of the last bar's trading day in UTC.
std::vector<std::string> write_series(const World& w, const std::string& root, int day,
                                      const SeriesOptions& opt = {});

}  // namespace zqfix
