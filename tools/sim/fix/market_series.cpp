/*
 * Samples the price engine's simulated day at a moment and turns it into ticks, trend points and
 * bars, then packs those into byte records. The builders first ask the engine for the position,
 * which says how many minutes are complete and how far the running one has gone, and cut the day's
 * path or tape there. The encoders take one finished point, and the kind given to the trend
 * encoders must be the one trend_kind returns, since it selects the record's layout. Nothing is
 * kept between calls here.
 */
#include "zqfix/market_series.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zqfix/layout.h"
#include "zqfix/series.h"

namespace zqfix {

// The hour has six bits, so session hours past 24 survive, and the year is not stored. For
// 20240315, minute 570 and second 5 the fields are 5, 30, 9, 15 and 3, which pack to 29136773.
uint32_t packed_ticktime(int session_ymd, int session_minute, int second) {
  const uint32_t mo = uint32_t(session_ymd / 100 % 100), d = uint32_t(session_ymd % 100);
  const uint32_t h = uint32_t(session_minute / 60), mi = uint32_t(session_minute % 60);
  return (uint32_t(second) & 63) | (mi & 63) << 6 | (h & 63) << 12 | (d & 31) << 18 | (mo & 15) << 23;
}

// The year sits in the top bits and the minute in the lowest, so packed values compare in time
// order as unsigned numbers. The hour has five bits here, against six in packed_ticktime.
uint32_t packed_datetime(int ymd, int minute_of_day) {
  const uint32_t y = uint32_t(ymd / 10000), mo = uint32_t(ymd / 100 % 100), d = uint32_t(ymd % 100);
  const uint32_t h = uint32_t(minute_of_day / 60), mi = uint32_t(minute_of_day % 60);
  return (mi & 63) | (h & 31) << 6 | (d & 31) << 11 | (mo & 15) << 16 | (y & 4095) << 20;
}

namespace {

bool stock_like(const World& w, const Contract& c) {
  const Market* m = w.market(c.market);
  return m && (m->type == 0 || m->type == 8 || m->type == 4);
}

// Divides the money by volume times multiplier and scales back to integer price units. An amount
// of 350000 on 10 lots with multiplier 10 and scale 1 gives 3500. Without volume the fallback
// avoids a division by zero.
int32_t average_of(const World& w, const Contract& c, double amount, double volume, int32_t fallback) {
  if (volume <= 0) return fallback;
  return int32_t(std::llround(amount / (volume * amount_multiplier(w, c)) * (c.scale ? c.scale : 1)));
}

// Index breadth of a notional 800-member basket from the index's move against its previous close.
void breadth(TrendPoint& p, int32_t prev_close) {
  if (prev_close <= 0) return;
  const double r = std::log(double(p.price) / prev_close);
  // A log move of 0.01 gives 760 x 0.8413, so 639 rising and 121 falling; no move gives 380 each.
  // The two counts add up to 760.
  const double rising = 760 * normal_cdf(r / 0.01);
  p.rising = uint16_t(std::lround(rising));
  p.falling = uint16_t(760 - p.rising);
}

}  // namespace

int trend_kind(const World& w, const Contract& c) {
  const Market* m = w.market(c.market);
  return m && c.category < m->categories.size() && m->categories[c.category].type == 10 ? 2 : 1;
}

std::vector<TapeTick> ticks_at(const PriceEngine& e, const Contract& c, SimTime t) {
  const PriceEngine::Position pos = e.position(c, t);
  const int last = pos.partial_ms >= 0 ? pos.complete : pos.complete - 1;
  // Must return here: tape reads a negative last minute as the whole day.
  if (last < 0) return {};
  std::vector<TapeTick> all = e.tape(c, pos.day, last);
  // Ticks come in time order, so trades of the running minute that lie after the moment are all at
  // the back.
  if (pos.partial_ms >= 0)
    while (!all.empty() && all.back().minute_index == pos.complete && all.back().ms > pos.partial_ms) all.pop_back();
  return all;
}

Bytes tick_record(const PriceEngine& e, const Contract& c, int session_date, const TapeTick& t) {
  Rec r(L::Tick);
  r.u("time", packed_ticktime(session_date, t.session_minute, t.ms / 1000));
  r.u("direction", t.direction).i("price", t.price).fl("volume", t.cum_volume);
  if (stock_like(e.world(), c)) {
    // The record's oi slot carries the bits of a float here, hence the raw copy of four bytes
    // instead of an integer conversion.
    const float b = float(t.cum_buyer);
    r.raw("oi", &b, 4);
  } else {
    r.u("oi", t.oi);
  }
  return r.bytes();
}

namespace {

// The opening auction and the first `minutes` complete minutes of a day's path.
std::vector<TrendPoint> complete_trend(const PriceEngine& e, const Contract& c, const DayPath& p, int day, size_t minutes) {
  const World& w = e.world();
  std::vector<TrendPoint> out;
  if (p.bars.empty()) return out;
  const bool index = trend_kind(w, c) == 2;
  const std::vector<double> buyer = e.minute_buyer(c, day);
  TrendPoint a;
  // The result holds one point more than the minutes asked for: this flat one at the first open,
  // before any volume. Point k + 1 then belongs to minute k.
  a.price = a.open = a.high = a.low = a.average = p.bars[0].open;
  a.oi = p.values.prev_oi;
  if (index) breadth(a, p.values.prev_close);
  out.push_back(a);
  double cb = 0;
  for (size_t k = 0; k < std::min(minutes, p.bars.size()); ++k) {
    const MinuteBar& b = p.bars[k];
    cb += buyer[k];
    TrendPoint x;
    x.price = b.close;
    x.open = b.open;
    x.high = b.high;
    x.low = b.low;
    x.oi = b.oi;
    x.volume = p.cum_volume[k];
    x.amount = p.cum_amount[k];
    x.buyer = cb;
    x.average = average_of(w, c, x.amount, x.volume, x.price);
    if (index) breadth(x, p.values.prev_close);
    out.push_back(x);
  }
  return out;
}

}  // namespace

std::vector<TrendPoint> trend_at(const PriceEngine& e, const Contract& c, SimTime t) {
  const World& w = e.world();
  const PriceEngine::Position pos = e.position(c, t);
  auto p = e.path(c, pos.day);
  const int n = int(p->bars.size());
  // The running minute counts as started, so the opening point appears as soon as the first minute
  // begins. With 10 complete minutes and a running one the result has 12 points.
  const int started = std::min(n, pos.complete + (pos.partial_ms >= 0 ? 1 : 0));
  if (started <= 0) return {};
  std::vector<TrendPoint> out = complete_trend(e, c, *p, pos.day, size_t(std::min(pos.complete, n)));
  if (pos.partial_ms >= 0 && pos.complete < n) {
    // The running minute: its trades so far.
    const TrendPoint& before = out.back();
    // The copy carries the cumulative volume, amount and buyer volume forward. Until a first trade
    // falls due, the minute stays flat at the price before it.
    TrendPoint x = before;
    x.open = x.high = x.low = before.price;
    bool any = false;
    for (const SlotTrade& tr : e.minute_trades(c, *p, pos.complete)) {
      // Stopping at the first late trade relies on minute_trades returning its trades in slot
      // order.
      if (tr.ms > pos.partial_ms) break;
      if (!any) x.open = x.high = x.low = tr.price;
      any = true;
      x.price = tr.price;
      x.high = std::max(x.high, tr.price);
      x.low = std::min(x.low, tr.price);
      x.volume += tr.volume;
      x.amount += tr.amount;
      // The same split as in minute_buyer, full volume for direction 1 and half for 3, so the
      // running sum joins the complete minutes without a jump.
      x.buyer += tr.direction == 1 ? tr.volume : tr.direction == 3 ? tr.volume / 2 : 0;
      x.oi = tr.oi;
    }
    x.average = average_of(w, c, x.amount, x.volume, x.price);
    if (trend_kind(w, c) == 2) breadth(x, p->values.prev_close);
    out.push_back(x);
  }
  return out;
}

std::vector<TrendPoint> day_trend(const PriceEngine& e, const Contract& c, int day) {
  auto p = e.path(c, day);
  return complete_trend(e, c, *p, day, p->bars.size());
}

std::vector<BarPoint> day_bars(const PriceEngine& e, const Contract& c, int day, int period, SimTime t) {
  const World& w = e.world();
  std::vector<BarPoint> out;
  auto p = e.path(c, day);
  const int n = int(p->bars.size());
  if (n == 0) return out;
  int complete = n;
  // A negative t asks for the whole day. Otherwise a day later than the clock's gives nothing, and
  // an earlier one stays complete.
  if (t >= 0) {
    const PriceEngine::Position pos = e.position(c, t);
    if (pos.day < day) return out;
    if (pos.day == day) complete = std::min(n, pos.complete);
  }
  const std::vector<double> buyer = e.minute_buyer(c, day);
  auto add = [](BarPoint& b, const MinuteBar& m, double by, bool first) {
    if (first) {
      b.open = m.open;
      b.high = m.high;
      b.low = m.low;
    }
    b.high = std::max(b.high, m.high);
    b.low = std::min(b.low, m.low);
    b.close = m.close;
    b.volume += m.volume;
    b.amount += m.amount;
    b.buyer += by;
    b.oi = m.oi;
  };
  if (period == 1440) {
    // A daily bar is given out only when its last minute is over.
    if (complete < n) return out;
    BarPoint b;
    for (int k = 0; k < n; ++k) add(b, p->bars[size_t(k)], buyer[size_t(k)], k == 0);
    b.settle = p->values.settle ? p->values.settle : b.close;
    b.time = packed_datetime(day, 0);
    out.push_back(b);
    return out;
  }
  // Bars of `period` minutes of the session clock, cut at every session break.
  const TradingMinutes tm = trading_minutes(w, c, day);
  auto group_of = [&](int k) { return p->bars[size_t(k)].session_minute / period; };
  int k = 0;
  while (k < complete) {
    const int g = group_of(k);
    int j = k;
    BarPoint b;
    // Runs to the group's real end, past `complete` if need be, so that an unfinished bar shows
    // itself by j > complete. The minute test splits a group at a break: with period 60, minutes
    // 614 and 630 share group 10 but fall into two bars.
    while (j < n && group_of(j) == g && (j == k || p->bars[size_t(j)].session_minute == p->bars[size_t(j - 1)].session_minute + 1)) {
      add(b, p->bars[size_t(j)], buyer[size_t(j)], j == k);
      ++j;
    }
    if (j > complete) break;  // the running bar is not complete yet
    b.settle = b.close;
    int ymd = 0, mod = 0;
    // A bar is stamped with its end: minutes 570 to 574 give 575, which is 09:35.
    calendar_of(w, c, tm, p->bars[size_t(j - 1)].session_minute + 1, ymd, mod);
    b.time = packed_datetime(ymd, mod);
    out.push_back(b);
    k = j;
  }
  return out;
}

// Eleven slots of four bytes, where a double fills two: volume lies in slots 2 and 3, amount in 4
// and 5. For kind 2 slot 10 stays zero.
Bytes trend_record44(int kind, const TrendPoint& p) {
  Bytes b(44, 0);
  auto w32 = [&](int i, uint32_t v) { set_u32(&b[size_t(i) * 4], v); };
  auto wf = [&](int i, float v) { std::memcpy(&b[size_t(i) * 4], &v, 4); };
  auto wd = [&](int i, double v) { std::memcpy(&b[size_t(i) * 4], &v, 8); };
  w32(0, uint32_t(p.price));
  wd(2, p.volume);
  wd(4, p.amount);
  if (kind == 2) {
    w32(1, uint32_t(p.price));
    w32(6, uint32_t(p.rising) | uint32_t(p.falling) << 16);
    w32(7, uint32_t(p.open));
    w32(8, uint32_t(p.high));
    w32(9, uint32_t(p.low));
  } else {
    w32(1, p.oi);
    w32(6, uint32_t(p.open));
    w32(7, uint32_t(p.high));
    w32(8, uint32_t(p.low));
    wf(9, float(p.buyer));
    w32(10, uint32_t(p.average));
  }
  return b;
}

Bytes trend_file_record(int kind, const TrendPoint& p) {
  Rec r(L::Trend);
  r.i("price", p.price).fl("volume", p.volume).fl("amount", p.amount);
  if (kind == 2) {
    r.i("open", p.open).i("high", p.high).i("low", p.low);
    r.u("value2", p.rising).u("value3", p.falling).i("value1", p.price);
  } else {
    r.u("oi", p.oi).i("open", p.open).i("high", p.high).i("low", p.low);
    // The part is rounded to float before it is taken off the volume, so the rest makes up for
    // that rounding.
    r.fl("rest", float(p.volume - double(float(p.buyer)))).fl("part", float(p.buyer)).i("average", p.average);
  }
  return r.bytes();
}

// Offsets are in bytes here, not slots. The doubles of the longer layout start at 12, 20 and 28,
// which are not multiples of eight, so they are copied rather than assigned.
Bytes history_record(int kind, const TrendPoint& p) {
  Bytes b(kind == 2 ? 28 : 36, 0);
  auto w32 = [&](size_t off, uint32_t v) { set_u32(&b[off], v); };
  auto wd = [&](size_t off, double v) { std::memcpy(&b[off], &v, 8); };
  w32(0, uint32_t(p.price));
  if (kind == 2) {
    w32(4, uint32_t(p.price));
    wd(8, p.volume);
    wd(16, p.amount);
    w32(24, uint32_t(p.rising) | uint32_t(p.falling) << 16);
  } else {
    w32(4, uint32_t(p.average));
    w32(8, p.oi);
    wd(12, p.volume);
    wd(20, p.amount);
    wd(28, p.buyer);
  }
  return b;
}

Bytes history_file_record(int kind, const TrendPoint& p) {
  Rec r(L::HisTrend);
  r.i("price", p.price).fl("volume", p.volume).fl("amount", p.amount);
  if (kind == 2) {
    r.i("value1", p.price).u("value2", p.rising).u("value3", p.falling);
  } else {
    r.i("average", p.average).u("oi", p.oi).fl("rest", p.volume - p.buyer).fl("part", p.buyer);
  }
  return r.bytes();
}

Bytes wire_bar(const BarPoint& x) {
  // The first two bytes stay zero and shift the fields off four-byte alignment. Volume keeps its
  // eight bytes while amount and buyer volume are narrowed to floats.
  Bytes b(46, 0);
  set_u32(&b[2], x.time);
  set_u32(&b[6], uint32_t(x.close));
  set_u32(&b[10], uint32_t(x.open));
  set_u32(&b[14], uint32_t(x.high));
  set_u32(&b[18], uint32_t(x.low));
  std::memcpy(&b[22], &x.volume, 8);
  set_u32(&b[30], x.oi);
  const float amount = float(x.amount), buyer = float(x.buyer);
  std::memcpy(&b[34], &amount, 4);
  set_u32(&b[38], uint32_t(x.settle));
  std::memcpy(&b[42], &buyer, 4);
  return b;
}

Bytes kline_record(const BarPoint& x) {
  Rec r(L::Kline);
  r.u("time", x.time).i("close", x.close).i("open", x.open).i("high", x.high).i("low", x.low);
  r.fl("volume", x.volume).u("oi", x.oi).fl("amount", x.amount).i("settle", x.settle);
  // The buyer-initiated volume and the rest, as the bar merge converts a reply bar.
  const float sides[2] = {float(x.buyer), float(x.volume - double(float(x.buyer)))};
  r.raw("reserved", sides, 8);
  return r.bytes();
}

}  // namespace zqfix
