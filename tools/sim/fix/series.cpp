#include "zqfix/series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zqfix/files.h"
#include "zqfix/layout.h"

namespace zqfix {

namespace {

const Market* market_of(const World& w, const Contract& c) { return w.market(c.market); }

const Category* category_of(const World& w, const Contract& c) {
  const Market* m = market_of(w, c);
  if (!m || c.category >= m->categories.size()) return nullptr;
  return &m->categories[c.category];
}

bool stock_like(const World& w, const Contract& c) {
  const Market* m = market_of(w, c);
  return m && (m->type == 0 || m->type == 6);
}

int hhmm_minutes(int v) { return v / 100 * 60 + v % 100; }

// One price step in scaled units.
int32_t price_step(const World& w, const Contract& c) {
  double tick = 0;
  if (const Product* p = w.product(c.product)) tick = p->tick;
  const double step = tick > 0 ? tick * c.scale : 1;
  return std::max<int32_t>(1, int32_t(std::llround(step)));
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

uint32_t packed_datetime(int ymd, int minute_of_day) {
  const uint32_t y = uint32_t(ymd / 10000), mo = uint32_t(ymd / 100 % 100), d = uint32_t(ymd % 100);
  const uint32_t h = uint32_t(minute_of_day / 60), mi = uint32_t(minute_of_day % 60);
  return (mi & 63) | (h & 31) << 6 | (d & 31) << 11 | (mo & 15) << 16 | (y & 4095) << 20;
}

// Session form: the session date with hours 24-47 past its midnight.
uint32_t packed_ticktime(int session_ymd, int session_minute, int second) {
  const uint32_t mo = uint32_t(session_ymd / 100 % 100), d = uint32_t(session_ymd % 100);
  const uint32_t h = uint32_t(session_minute / 60), mi = uint32_t(session_minute % 60);
  return (uint32_t(second) & 63) | (mi & 63) << 6 | (h & 63) << 12 | (d & 31) << 18 | (mo & 15) << 23;
}

void put_started(Rec& r, int session_ymd, int session_minute) {
  r.i("second", 0).i("minute", session_minute % 60).i("hour", session_minute / 60);
  r.i("day", session_ymd % 100).i("month", session_ymd / 100 % 100).i("year", session_ymd / 10000);
}

struct Bar {
  uint32_t time = 0;
  int32_t open = 0, high = 0, low = 0, close = 0, settle = 0;
  double volume = 0, amount = 0;
  uint32_t oi = 0;
  bool empty = true;
  void add(const MinutePoint& p) {
    if (empty) {
      open = p.open, high = p.high, low = p.low;
      empty = false;
    }
    high = std::max(high, p.high);
    low = std::min(low, p.low);
    close = settle = p.close;
    volume += p.volume;
    amount += p.amount;
    oi = p.open_interest;
  }
  Bytes bytes() const {
    Rec r(L::Kline);
    r.u("time", time).i("close", close).i("open", open).i("high", high).i("low", low);
    r.fl("volume", volume).u("oi", oi).fl("amount", amount).i("settle", settle);
    return r.bytes();
  }
};

// The trading days before `day`, oldest first.
std::vector<int> days_before(const World& w, uint16_t market, int day, int n) {
  std::vector<int> out;
  int d = day;
  for (int i = 0; i < n; ++i) {
    d = w.prev_trading_day(d, market);
    if (d <= 0 || (w.history_start && d < w.history_start)) break;
    out.push_back(d);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

struct TickOut {
  uint32_t time;
  uint8_t direction;
  int32_t price;
  double cumulative;
  uint32_t oi;
  float buyer;  // cumulative buyer-initiated volume (stock-like markets)
};

// Three ticks a minute (at 0, 20 and 40 seconds): the open, the extreme, the close.
std::vector<TickOut> day_ticks(const World& w, const Contract& c, int day, int elapsed) {
  const TradingMinutes tm = trading_minutes(w, c, day);
  const std::vector<MinutePoint> path = minute_path(w, c, day);
  std::vector<TickOut> out;
  double cumulative = 0, buyer = 0;
  int32_t previous = 0;
  const int n = std::min<int>(elapsed, int(path.size()));
  for (int k = 0; k < n; ++k) {
    const MinutePoint& p = path[k];
    const int32_t prices[3] = {p.open, (k % 2) ? p.high : p.low, p.close};
    double left = p.volume;
    for (int j = 0; j < 3; ++j) {
      const double v = j < 2 ? std::floor(p.volume / 3) : left;
      left -= v;
      cumulative += v;
      uint8_t direction = 3;
      if (previous != 0 && prices[j] > previous) direction = 1;
      else if (previous != 0 && prices[j] < previous) direction = 2;
      if (direction == 1) buyer += v;
      else if (direction == 3) buyer += v / 2;
      previous = prices[j];
      out.push_back({packed_ticktime(tm.session_date, p.session_minute, j * 20), direction, prices[j], cumulative,
                     p.open_interest, float(buyer)});
    }
  }
  return out;
}

Bytes tick_bytes(const World& w, const Contract& c, const std::vector<TickOut>& ticks, size_t from) {
  Bytes out;
  const bool stock = stock_like(w, c);
  for (size_t i = from; i < ticks.size(); ++i) {
    const TickOut& t = ticks[i];
    Rec r(L::Tick);
    r.u("time", t.time).u("direction", t.direction).i("price", t.price).fl("volume", t.cumulative);
    if (stock) r.raw("oi", &t.buyer, 4);
    else r.u("oi", t.oi);
    put_bytes(out, r.bytes());
  }
  return out;
}

Bytes tick_head(const World& w, const Contract& c, int day, uint32_t count) {
  const TradingMinutes tm = trading_minutes(w, c, day);
  const Market* m = market_of(w, c);
  Rec h(L::TickHead);
  put_started(h, tm.session_date, m ? hhmm_minutes(m->open) : 0);
  h.u("count", count);
  return h.bytes();
}

}  // namespace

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
  for (const Session& s : cat->sessions)
    for (int t = hhmm_minutes(s.start); t < hhmm_minutes(s.end); ++t) tm.minutes.push_back(t);
  return tm;
}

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
  const TradingMinutes tm = trading_minutes(w, c, trading_day);
  std::vector<MinutePoint> out;
  const int32_t step = price_step(w, c);
  const double base = std::max<double>(c.anchor * c.scale, 20.0 * step);
  const uint64_t key = mix(mix(w.seed, fnv1a64(c.code)), uint64_t(c.market));
  const double amplitude = std::max(4.0, base * 0.02 / step);
  const int64_t day_index = days_from_civil(trading_day / 10000, trading_day / 100 % 100, trading_day % 100);
  const bool stock = stock_like(w, c);
  const int n = int(tm.minutes.size());
  auto level = [&](int k) {
    const double phase = double(day_index % 97) * 0.61 + double(k) / std::max(1, n) * 6.283;
    const uint64_t h = mix(mix(key, uint64_t(day_index)), uint64_t(k));
    const double noise = double(h % 7) - 3;
    const int64_t steps = std::llround(amplitude * std::sin(phase) + noise);
    return std::max<int32_t>(step, int32_t(std::llround(base / step) * step + steps * step));
  };
  int32_t previous = level(-1);
  double oi = stock ? 0 : 100000 + double(mix(key, uint64_t(day_index)) % 2000);
  for (int k = 0; k < n; ++k) {
    MinutePoint p;
    p.session_minute = tm.minutes[k];
    const uint64_t h = mix(mix(key, uint64_t(day_index) * 7919u), uint64_t(k));
    p.open = previous;
    p.close = level(k);
    p.high = std::max(p.open, p.close) + int32_t(h % 2) * step;
    p.low = std::max(step, std::min(p.open, p.close) - int32_t((h >> 1) % 2) * step);
    p.volume = double(5 + (h >> 2) % 40);
    p.buyer_volume = std::floor(p.volume / 2);
    const double units = c.units ? c.units : 1;
    p.amount = p.volume * units * double(p.close) / (c.scale ? c.scale : 1);
    if (!stock) {
      oi += double(int((h >> 8) % 11) - 5);
      p.open_interest = uint32_t(oi);
    }
    previous = p.close;
    out.push_back(p);
  }
  return out;
}

Bytes bar_file(const World& w, const Contract& c, int day, int days, int period) {
  Bytes out;
  if (period != 1 && period != 5 && period != 60 && period != 1440) return out;
  for (int d : days_before(w, c.market, day, days)) {
    const TradingMinutes tm = trading_minutes(w, c, d);
    const std::vector<MinutePoint> path = minute_path(w, c, d);
    if (period == 1440) {
      Bar b;
      for (const MinutePoint& p : path) b.add(p);
      if (b.empty) continue;
      b.time = packed_datetime(d, 0);
      put_bytes(out, b.bytes());
      continue;
    }
    // Bars of `period` minutes of the session clock, cut at every session break.
    Bar b;
    int group = -1;
    int last_minute = -2;
    for (const MinutePoint& p : path) {
      const int g = p.session_minute / period;
      if (!b.empty && (g != group || p.session_minute != last_minute + 1)) {
        put_bytes(out, b.bytes());
        b = Bar();
      }
      group = g;
      last_minute = p.session_minute;
      b.add(p);
      int ymd = 0, mod = 0;
      calendar_of(w, c, tm, p.session_minute + 1, ymd, mod);
      b.time = packed_datetime(ymd, mod);
    }
    if (!b.empty) put_bytes(out, b.bytes());
  }
  return out;
}

Bytes tick_file(const World& w, const Contract& c, int day, int elapsed) {
  const std::vector<TickOut> ticks = day_ticks(w, c, day, elapsed);
  Bytes out = tick_head(w, c, day, uint32_t(ticks.size()));
  put_bytes(out, tick_bytes(w, c, ticks, 0));
  return out;
}

Bytes tick_detail_file(const World& w, const Contract& c, int day, int elapsed) {
  const std::vector<TickOut> ticks = day_ticks(w, c, day, elapsed);
  Bytes out = tick_head(w, c, day, 0);
  put_bytes(out, tick_bytes(w, c, ticks, ticks.size() > 50 ? ticks.size() - 50 : 0));
  return out;
}

Bytes trend_file(const World& w, const Contract& c, int day, int elapsed) {
  const TradingMinutes tm = trading_minutes(w, c, day);
  const std::vector<MinutePoint> path = minute_path(w, c, day);
  const Market* m = market_of(w, c);
  const int n = std::min<int>(elapsed, int(path.size()));
  const uint32_t ref = uint32_t(std::llround(c.anchor * c.scale));
  const bool stock = stock_like(w, c);
  const double units = c.units ? c.units : 1;
  const double scale = c.scale ? c.scale : 1;
  double volume = 0, amount = 0, buyer = 0;
  Bytes records;
  auto record = [&](int32_t price, int32_t open, int32_t high, int32_t low, uint32_t oi) {
    Rec r(L::Trend);
    const int32_t average = volume > 0 ? int32_t(amount / volume / units * scale) : price;
    r.i("price", price).fl("volume", volume).u("oi", oi).fl("amount", amount);
    r.i("open", open).i("high", high).i("low", low);
    r.fl("rest", volume - buyer).fl("part", buyer).i("average", average);
    put_bytes(records, r.bytes());
  };
  // The opening auction: the first minute's open, no volume yet.
  if (n > 0) record(path[0].open, path[0].open, path[0].open, path[0].open, path[0].open_interest);
  for (int k = 0; k < n; ++k) {
    const MinutePoint& p = path[k];
    volume += p.volume;
    amount += p.amount;
    buyer += p.buyer_volume;
    record(p.close, p.open, p.high, p.low, p.open_interest);
  }
  Rec h(L::TrendHead);
  put_started(h, tm.session_date, m ? hhmm_minutes(m->open) : 0);
  h.u("format", 1).u("prev_close", ref).u("prev_settle", ref).u("prev_oi", stock ? 0 : 100000);
  // The server sends the buyer-initiated volume first (offset 37), then the rest (41).
  h.fl("side2", buyer).fl("side1", volume - buyer).u("updates", uint32_t(n * 3));
  Bytes out = h.bytes();
  put_bytes(out, records);
  return out;
}

Bytes history_trend_file(const World& w, const Contract& c, int day) {
  const std::vector<MinutePoint> path = minute_path(w, c, day);
  const uint32_t ref = uint32_t(std::llround(c.anchor * c.scale));
  const bool stock = stock_like(w, c);
  const double units = c.units ? c.units : 1;
  const double scale = c.scale ? c.scale : 1;
  double volume = 0, amount = 0, buyer = 0;
  Bytes records;
  auto record = [&](int32_t price, uint32_t oi) {
    Rec r(L::HisTrend);
    const int32_t average = volume > 0 ? int32_t(amount / volume / units * scale) : price;
    r.i("price", price).i("average", average).u("oi", oi).fl("volume", volume).fl("amount", amount);
    r.fl("rest", volume - buyer).fl("part", buyer);
    put_bytes(records, r.bytes());
  };
  if (!path.empty()) record(path[0].open, path[0].open_interest);
  for (const MinutePoint& p : path) {
    volume += p.volume;
    amount += p.amount;
    buyer += p.buyer_volume;
    record(p.close, p.open_interest);
  }
  Rec h(L::TrendHead);
  h.i("day", day % 100).i("month", day / 100 % 100).i("year", day / 10000);
  h.u("format", 1).u("prev_close", ref).u("prev_settle", ref).u("prev_oi", stock ? 0 : 100000);
  h.fl("side2", buyer).fl("side1", volume - buyer);
  Bytes out = h.bytes();
  put_bytes(out, records);
  return out;
}

std::vector<std::string> write_series(const World& w, const std::string& root, int day, const SeriesOptions& opt) {
  std::vector<std::string> written;
  for (const Market& m : w.markets) {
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
      if (const int past = w.prev_trading_day(day, m.id); past > 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d-%02d-%02d", past / 10000, past / 100 % 100, past % 100);
        put(d + "htrend/" + c.code + "/" + name + ".ot4", history_trend_file(w, c, past));
      }
      struct BarSet {
        const char* folder;
        const char* ext;
        int period;
        int days;
      } sets[] = {{"min1", "m12", 1, opt.minute_days},
                  {"min5", "mi2", 5, opt.history_days},
                  {"min60", "hr2", 60, opt.history_days},
                  {"day", "da2", 1440, opt.history_days}};
      // Written at the end of the day before (15:30 Beijing, 07:30 UTC).
      const int before = w.prev_trading_day(day, m.id);
      for (const BarSet& s : sets) {
        const std::string rel = d + s.folder + "/" + c.code + "." + s.ext;
        put(rel, bar_file(w, c, day, s.days, s.period));
        if (before > 0) set_mtime_utc(root + "/" + rel, uint32_t(before), 730);
      }
    }
  }
  return written;
}

}  // namespace zqfix
