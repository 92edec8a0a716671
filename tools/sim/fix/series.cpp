/*
 * Builds bar, tick and trend files of contracts from the price engine and writes them, with the
 * weight files, under a root folder. write_series walks the markets and their listed contracts.
 * For the files of the current day it passes a count of elapsed trading minutes, which series_time
 * turns into a moment, and the functions ending in _at then ask the engine for the state at that
 * moment. History files take whole past days instead. trading_minutes and calendar_of share one
 * scale, the minutes of hhmm session times, which runs past 1440 for trading after midnight.
 */
#include "zqfix/series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zqfix/files.h"
#include "zqfix/layout.h"
#include "zqfix/market_files.h"
#include "zqfix/market_series.h"
#include "zqfix/price.h"

namespace zqfix {

namespace {

const Market* market_of(const World& w, const Contract& c) { return w.market(c.market); }

const Category* category_of(const World& w, const Contract& c) {
  const Market* m = market_of(w, c);
  if (!m || c.category >= m->categories.size()) return nullptr;
  return &m->categories[c.category];
}

// Hours may run past 24 for trading after midnight: 2130 gives 1290 and 2630 gives 1590, so later
// times still compare as larger.
int hhmm_minutes(int v) { return v / 100 * 60 + v % 100; }

void put_started(Rec& r, int session_ymd, int session_minute) {
  r.i("second", 0).i("minute", session_minute % 60).i("hour", session_minute / 60);
  r.i("day", session_ymd % 100).i("month", session_ymd / 100 % 100).i("year", session_ymd / 10000);
}

// The trading days before `day`, oldest first.
std::vector<int> days_before(const World& w, uint16_t market, int day, int n) {
  std::vector<int> out;
  int d = day;
  for (int i = 0; i < n; ++i) {
    d = w.prev_trading_day(d, market);
    // Stops early at the start of history, or when no earlier day is found, so the result may hold
    // fewer than n days. A history_start of 0 sets no floor.
    if (d <= 0 || (w.history_start && d < w.history_start)) break;
    out.push_back(d);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Bytes tick_head(const World& w, const Contract& c, int session_date, uint32_t count) {
  const Market* m = market_of(w, c);
  Rec h(L::TickHead);
  put_started(h, session_date, m ? hhmm_minutes(m->open) : 0);
  h.u("count", count);
  return h.bytes();
}

}  // namespace

// Lists the session minutes as half-open ranges: 0900-1015 gives 540 to 614, 75 entries. With an
// unknown market or category both dates are still filled in but minutes stays empty, which
// series_time tests for.
TradingMinutes trading_minutes(const World& w, const Contract& c, int trading_day) {
  TradingMinutes tm;
  tm.trading_day = trading_day;
  tm.session_date = trading_day;
  const Market* m = market_of(w, c);
  const Category* cat = category_of(w, c);
  if (!m || !cat) return tm;
  // Trading past midnight starts on the evening of the trading day before.
  if (m->crosses_midnight()) {
    const int prev = w.prev_trading_day(trading_day, m->id);
    if (prev > 0) tm.session_date = prev;
  }
  for (const Session& s : w.sessions_on(*m, *cat, trading_day))
    for (int t = hhmm_minutes(s.start); t < hhmm_minutes(s.end); ++t) tm.minutes.push_back(t);
  return tm;
}

int trading_minute_count(const World& w, const Contract& c, int trading_day) {
  const Market* m = market_of(w, c);
  const Category* cat = category_of(w, c);
  if (!m || !cat) return 0;
  int n = 0;
  for (const Session& s : w.sessions_on(*m, *cat, trading_day))
    n += std::max(0, hhmm_minutes(s.end) - hhmm_minutes(s.start));
  return n;
}

// Maps a session minute to a calendar date and a minute of that day. For a market that crosses
// midnight, with a Friday session date and a Monday trading day, 1290 is Friday 21:30, 1500 is
// Saturday 01:00 and 1980 is Monday 09:00.
void calendar_of(const World& w, const Contract& c, const TradingMinutes& tm, int session_minute, int& ymd,
                 int& minute_of_day) {
  const Market* m = market_of(w, c);
  if (!m || !m->crosses_midnight() || session_minute < 1440) {
    ymd = m && m->crosses_midnight() ? tm.session_date : tm.trading_day;
    minute_of_day = session_minute % 1440;
    if (session_minute >= 1440) ymd = add_days(ymd, 1);
    return;
  }
  minute_of_day = session_minute - 1440;
  // The small hours continue the night; the morning belongs to the trading day itself.
  ymd = minute_of_day < 6 * 60 ? add_days(tm.session_date, 1) : tm.trading_day;
  if (minute_of_day >= 1440) {
    minute_of_day -= 1440;
    ymd = add_days(ymd, 1);
  }
}

std::vector<MinutePoint> minute_path(const World& w, const Contract& c, int trading_day) {
  const PriceEngine& e = PriceEngine::shared(w);
  auto p = e.path(c, trading_day);
  // Buyer volumes come as a separate list that is read with the bar's index below, so it needs an
  // entry for each bar of the path.
  const std::vector<double> buyer = e.minute_buyer(c, trading_day);
  std::vector<MinutePoint> out;
  for (size_t k = 0; k < p->bars.size(); ++k) {
    const MinuteBar& b = p->bars[k];
    MinutePoint m;
    m.session_minute = b.session_minute;
    m.open = b.open;
    m.high = b.high;
    m.low = b.low;
    m.close = b.close;
    m.volume = b.volume;
    m.amount = b.amount;
    m.buyer_volume = buyer[k];
    m.open_interest = b.oi;
    out.push_back(m);
  }
  return out;
}

// Picks the moment at which `elapsed` trading minutes of the day are complete. Breaks do not
// count: with sessions 0900-1015 and 1030-1130, 75 elapsed minutes lead to entry 630, so the
// result is 10:29:59.999.
SimTime series_time(const World& w, const Contract& c, int day, int elapsed) {
  const TradingMinutes tm = trading_minutes(w, c, day);
  const Market* m = market_of(w, c);
  const int zone = m ? m->zone : 8;
  auto at = [&](int session_minute) {
    int ymd = 0, mod = 0;
    calendar_of(w, c, tm, session_minute, ymd, mod);
    // sim_time_from_beijing reads the clock as UTC+8, so a market in another zone is shifted by
    // the difference: for zone 0, 8 hours are added.
    return sim_time_from_beijing(ymd, mod / 60, mod % 60, 0) + SimTime(8 - zone) * 3600000;
  };
  if (tm.minutes.empty()) return sim_time_from_beijing(day, 12, 0, 0);
  // Zero or less means one minute before the open; a count at or above the day's length means one
  // minute after the close.
  if (elapsed <= 0) return at(tm.minutes.front()) - 60000;
  if (size_t(elapsed) >= tm.minutes.size()) return at(tm.minutes.back() + 1) + 60000;
  // Just before the next minute starts: `elapsed` minutes have all their trades.
  return at(tm.minutes[size_t(elapsed)]) - 1;
}

Bytes bar_file(const World& w, const Contract& c, int day, int days, int period) {
  Bytes out;
  // Other periods give an empty file. The bars cover the trading days before `day`, oldest first,
  // and leave out `day` itself.
  if (period != 1 && period != 5 && period != 60 && period != 1440) return out;
  const PriceEngine& e = PriceEngine::shared(w);
  for (int d : days_before(w, c.market, day, days))
    for (const BarPoint& b : day_bars(e, c, d, period, -1)) put_bytes(out, kline_record(b));
  return out;
}

Bytes tick_file_at(const World& w, const Contract& c, SimTime t) {
  const PriceEngine& e = PriceEngine::shared(w);
  const std::vector<TapeTick> ticks = ticks_at(e, c, t);
  // Head and records share the session date of the day the engine places t on.
  const int session_date = e.path(c, e.position(c, t).day)->session_date;
  Bytes out = tick_head(w, c, session_date, uint32_t(ticks.size()));
  for (const TapeTick& k : ticks) put_bytes(out, tick_record(e, c, session_date, k));
  return out;
}

Bytes tick_detail_file_at(const World& w, const Contract& c, SimTime t) {
  const PriceEngine& e = PriceEngine::shared(w);
  const std::vector<TapeTick> ticks = ticks_at(e, c, t);
  const int session_date = e.path(c, e.position(c, t).day)->session_date;
  Bytes out = tick_head(w, c, session_date, 0);
  // Keeps the last 50 ticks: of 120, those with index 70 to 119. The size is compared first
  // because it is unsigned and 30 - 50 would wrap. The count in the head stays 0 here.
  for (size_t i = ticks.size() > 50 ? ticks.size() - 50 : 0; i < ticks.size(); ++i)
    put_bytes(out, tick_record(e, c, session_date, ticks[i]));
  return out;
}

Bytes trend_file_at(const World& w, const Contract& c, SimTime t) {
  const PriceEngine& e = PriceEngine::shared(w);
  const int day = e.position(c, t).day;
  auto p = e.path(c, day);
  const std::vector<TrendPoint> pts = trend_at(e, c, t);
  const int kind = trend_kind(w, c);
  const Market* m = market_of(w, c);
  Rec h(L::TrendHead);
  put_started(h, p->session_date, m ? hhmm_minutes(m->open) : 0);
  // The last point supplies the totals for the head, so a day without points yet gets zeros.
  const double volume = pts.empty() ? 0 : pts.back().volume, buyer = pts.empty() ? 0 : pts.back().buyer;
  h.u("format", uint64_t(kind)).u("prev_close", uint32_t(p->values.prev_close));
  h.u("prev_settle", uint32_t(p->values.prev_settle)).u("prev_oi", p->values.prev_oi);
  // Offset 41 (the first side the terminal sums) holds the buyer-initiated volume.
  h.fl("side2", float(volume - buyer)).fl("side1", float(buyer)).u("updates", uint32_t(ticks_at(e, c, t).size()));
  Bytes out = h.bytes();
  for (const TrendPoint& x : pts) put_bytes(out, trend_file_record(kind, x));
  return out;
}

Bytes tick_file(const World& w, const Contract& c, int day, int elapsed) {
  return tick_file_at(w, c, series_time(w, c, day, elapsed));
}

Bytes tick_detail_file(const World& w, const Contract& c, int day, int elapsed) {
  return tick_detail_file_at(w, c, series_time(w, c, day, elapsed));
}

Bytes trend_file(const World& w, const Contract& c, int day, int elapsed) {
  return trend_file_at(w, c, series_time(w, c, day, elapsed));
}

Bytes history_trend_file(const World& w, const Contract& c, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  auto p = e.path(c, day);
  const std::vector<TrendPoint> pts = day_trend(e, c, day);
  const int kind = trend_kind(w, c);
  Rec h(L::TrendHead);
  // Unlike in trend_file_at, the head carries the trading day rather than the session date, and
  // neither a start time nor an update count is set.
  h.i("day", day % 100).i("month", day / 100 % 100).i("year", day / 10000);
  const double volume = pts.empty() ? 0 : pts.back().volume, buyer = pts.empty() ? 0 : pts.back().buyer;
  h.u("format", uint64_t(kind)).u("prev_close", uint32_t(p->values.prev_close));
  h.u("prev_settle", uint32_t(p->values.prev_settle)).u("prev_oi", p->values.prev_oi);
  h.fl("side2", float(volume - buyer)).fl("side1", float(buyer));
  Bytes out = h.bytes();
  for (const TrendPoint& x : pts) put_bytes(out, history_file_record(kind, x));
  return out;
}

std::vector<std::string> write_series(const World& w, const std::string& root, int day, const SeriesOptions& opt) {
  std::vector<std::string> written;
  for (const Market& m : w.markets) {
    // This reference points into the listing cache of the world, so that cache must not be
    // replaced while the loop runs.
    const std::vector<Contract>& list = w.listing(m.id, day);
    const int n = std::min<int>(opt.contracts_per_market, int(list.size()));
    for (int i = 0; i < n; ++i) {
      const Contract& c = list[size_t(i)];
      const std::string d = "data/" + m.short_name + "/";
      auto put = [&](const std::string& rel, const Bytes& data) {
        write_file(root + "/" + rel, data);
        written.push_back(rel);
      };
      put(d + "tick/" + c.code + ".tk1", tick_file(w, c, day, opt.elapsed));
      put(d + "tick/" + c.code + ".nt2", tick_detail_file(w, c, day, opt.elapsed));
      put(d + "trend/" + c.code + ".tr4", trend_file(w, c, day, opt.elapsed));
      for (int k = 0, past = day; k < opt.trend_days; ++k) {
        // past steps back before its file is written, so `day` itself gets no history file.
        if ((past = w.prev_trading_day(past, m.id)) <= 0) break;
        char name[16];
        std::snprintf(name, sizeof name, "%04d-%02d-%02d", past / 10000, past / 100 % 100, past % 100);
        put(d + "htrend/" + c.code + "/" + name + ".ot4", history_trend_file(w, c, past));
      }
      const Bytes weights = weight_records(w, c, day);
      if (!weights.empty()) {
        const std::string rel = d + "weight/" + c.code + ".wgt";
        put(rel, weights);
        // Stamped with the server date stamp of the reply that would have written it.
        if (const int before = w.prev_trading_day(day, m.id); before > 0) set_mtime_utc(root + "/" + rel, uint32_t(before), 730);
      }
      struct BarSet {
        const char* folder;
        const char* ext;
        int period;
        int days;
      } sets[] = {{"min1", "m12", 1, opt.minute_days},
                  {"min5", "mi2", 5, opt.history_days},
                  {"min60", "hr2", 60, opt.history_days},
                  {"day", "da2", 1440, opt.day_history_days}};
      // Written at the end of the day before (15:30 Beijing, 07:30 UTC).
      const int before = w.prev_trading_day(day, m.id);
      for (const BarSet& s : sets) {
        const std::string rel = d + s.folder + "/" + c.code + "." + s.ext;
        put(rel, bar_file(w, c, day, s.days, s.period));
        // The time stamp is set after put, since writing the file would renew it.
        if (before > 0) set_mtime_utc(root + "/" + rel, uint32_t(before), 730);
      }
    }
  }
  return written;
}

}  // namespace zqfix
