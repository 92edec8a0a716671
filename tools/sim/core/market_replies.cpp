/*
 * Builds the replies to market-data requests: trends, ticks, bars, ex-rights weights and sort
 * records. market_reply() checks the body's length, finds the contract in the listing of the
 * current trading day, encodes fixed-size records and has split_records() cut them into parts.
 * Nothing is kept between calls; the content follows from the price engine, the request, the
 * options and the given time. Bad requests become refusals, while a request code not handled here
 * gives nullopt.
 */
#include "zqsim/market_replies.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zqfix/market_files.h"
#include "zqfix/market_series.h"

namespace zqsim {

using namespace zqfix;

namespace {

struct Found {
  const Contract* c = nullptr;
  uint16_t index = 0;
};

// The listing is that of the trading day at `now`, so a contract absent on that day is not found
// even if other days list it. The match is exact, including case; c stays null when nothing
// matches.
Found find_contract(const PriceEngine& e, uint16_t market, const std::string& code, SimTime now) {
  Found f;
  if (!e.world().market(market)) return f;
  const MarketClock mc = e.clock(market, now);
  const auto& list = e.world().listing(market, mc.trading_day);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].code == code) {
      f.c = &list[i];
      f.index = uint16_t(i);
      break;
    }
  return f;
}

void put_f32(Bytes& b, float v) { put_bytes(b, &v, 4); }
void put_i32(Bytes& b, int32_t v) { put_u32(b, uint32_t(v)); }

// The reply carries code 2 in place of the request's own code.
MarketReply refused(int rc, const std::string& text) {
  MarketReply r;
  r.code = 2;
  r.parts = {refusal_body(rc, text)};
  return r;
}

// The year starts at bit 20, the month takes bits 16 to 19 and the day bits 11 to 15; the lower
// bits are ignored. (2024 << 20) | (3 << 16) | (15 << 11) gives 20240315.
int ymd_of_packed(uint32_t v) {
  return int(v >> 20) * 10000 + int((v >> 16) & 15) * 100 + int((v >> 11) & 31);
}

// The first 20 header bytes of a trend (10) and a history trend (31): previous close, settlement
// and open interest, then the seller-initiated volume (offset 37 of the file header) and the
// buyer-initiated volume (offset 41, the first side the terminal sums).
Bytes trend_header(const DayValues& dv, const std::vector<TrendPoint>& pts) {
  Bytes head;
  // The last point holds the running totals: with volume 1,000 and buyer 600, the seller side is
  // 400. Without points both are 0.
  const double vol = pts.empty() ? 0 : pts.back().volume, buyer = pts.empty() ? 0 : pts.back().buyer;
  put_i32(head, dv.prev_close);
  put_i32(head, dv.prev_settle);
  put_u32(head, dv.prev_oi);
  put_f32(head, float(vol - buyer));
  put_f32(head, float(buyer));
  return head;
}

}  // namespace

// Two zero bytes, the code in one byte, then the text with a closing zero; an empty text makes
// four bytes.
Bytes refusal_body(int code, const std::string& text) {
  Bytes b(3, 0);
  b[2] = uint8_t(code);
  put_bytes(b, text.data(), text.size());
  b.push_back(0);
  return b;
}

// Every part repeats the prefix, and only the first adds first_head. With a prefix of 26, a head
// of 24, records of 44 and a room of 1,000, 50 records go out as 21, 22 and 7. No records still
// give one part, and at least one record is placed per part, even beyond the room, so that the
// loop advances.
std::vector<Bytes> split_records(const Bytes& prefix, const Bytes& first_head, const Bytes& records, size_t rec,
                                 size_t room) {
  std::vector<Bytes> parts;
  const size_t total = rec ? records.size() / rec : 0;
  size_t i = 0;
  do {
    Bytes p = prefix;
    if (parts.empty()) put_bytes(p, first_head);
    const size_t fit = p.size() < room ? (room - p.size()) / rec : 0;
    const size_t n = std::min(std::max<size_t>(fit, 1), total - i);
    put_bytes(p, records.data() + i * rec, n * rec);
    parts.push_back(std::move(p));
    i += n;
  } while (i < total);
  return parts;
}

// The zqfix:: qualifier is needed: the plain name would find this function and recurse.
size_t sort_record_size(int cat) { return zqfix::sort_record_size(cat); }

Bytes sort_records(const PriceEngine& e, int cat, const std::vector<std::pair<uint16_t, uint16_t>>& items, SimTime now) {
  return zqfix::sort_records(e, cat, items, now);
}

std::optional<MarketReply> market_reply(const PriceEngine& e, int code, const Bytes& body, SimTime now,
                                        const MarketReplyOptions& opt) {
  const World& w = e.world();
  MarketReply r;
  r.code = code;
  switch (code) {
    case 10: {  // intraday trend
      if (body.size() < 26) return refused(0, "");
      const uint16_t mid = get_u16(body.data());
      const std::string cc = get_text(body.data() + 2, 21);
      const uint16_t from = get_u16(body.data() + 23);
      Found f = find_contract(e, mid, cc, now);
      if (!f.c) return refused(0, "");
      const int kind = trend_kind(w, *f.c);
      const std::vector<TrendPoint> pts = trend_at(e, *f.c, now);
      const std::vector<TapeTick> ticks = ticks_at(e, *f.c, now);
      // The day comes from the contract's position at `now`, so the header belongs to the same
      // trading day as the points.
      const DayValues dv = e.path(*f.c, e.position(*f.c, now).day)->values;
      Bytes prefix;
      put_u16(prefix, mid);
      put_text(prefix, cc, 23);
      put_u8(prefix, uint8_t(kind));
      Bytes head = trend_header(dv, pts);
      // The tick count extends the shared 20 header bytes to 24.
      put_u32(head, uint32_t(ticks.size()));
      Bytes recs;
      // `from` is the first point sent: 120 of 150 gives 30 records. At or past the end, the reply
      // is the prefix and head alone.
      for (size_t i = from; i < pts.size(); ++i) put_bytes(recs, trend_record44(kind, pts[i]));
      r.parts = split_records(prefix, head, recs, 44);
      return r;
    }
    case 11:    // the latest ticks
    case 20: {  // ticks from `held` on
      if (body.size() < 27) return refused(0, "");
      const uint16_t mid = get_u16(body.data());
      const std::string cc = get_text(body.data() + 2, 21);
      const uint32_t param = get_u32(body.data() + 23);
      Found f = find_contract(e, mid, cc, now);
      if (!f.c) return refused(0, "");
      const std::vector<TapeTick> ticks = ticks_at(e, *f.c, now);
      const int session_date = e.path(*f.c, e.position(*f.c, now).day)->session_date;
      // For code 11 param is how many of the latest ticks are wanted; for code 20 it is how many
      // the client holds. With 5,000 ticks, code 11 and 100 sends 4,900 to 4,999; code 20 and
      // 1,000 sends 1,000 to 2,999. Code 20 also puts the total in the prefix, which shows that
      // more remain.
      size_t first = 0, last = ticks.size();
      Bytes prefix;
      put_u16(prefix, mid);
      if (code == 11) {
        put_text(prefix, cc, 25);
        // Compared before subtracting, because the unsigned difference would wrap when more ticks
        // are asked for than exist.
        first = ticks.size() > param ? ticks.size() - param : 0;
      } else {
        put_text(prefix, cc, 27);
        put_u32(prefix, uint32_t(ticks.size()));
        first = std::min<size_t>(param, ticks.size());
        last = std::min(ticks.size(), first + 2000);
      }
      Bytes recs;
      for (size_t i = first; i < last; ++i) put_bytes(recs, tick_record(e, *f.c, session_date, ticks[i]));
      r.parts = split_records(prefix, {}, recs, 21);
      return r;
    }
    case 12: {  // bars
      if (body.size() < 40) return refused(0, "");
      const uint8_t kind = body[0];
      const uint16_t mid = get_u16(body.data() + 1);
      const std::string cc = get_text(body.data() + 3, 21);
      const uint32_t wanted = get_u32(body.data() + 24);
      const uint32_t start = get_u32(body.data() + 30), end = get_u32(body.data() + 36);
      Found f = find_contract(e, mid, cc, now);
      if (!f.c) return refused(0, "");
      // Bar length in minutes: 1,440 for kind 8, 60 for kind 7, 1 for kinds 0 to 3 and 5 for the
      // rest.
      const int period = kind == 8 ? 1440 : kind == 7 ? 60 : kind < 4 ? 1 : 5;
      // A start without an end allows 500 bars, other requests 200, unless the options set a
      // number. The wanted count is only echoed in the prefix.
      size_t cap = start && !end ? 500 : 200;
      if (opt.history_bars > 0) cap = size_t(opt.history_bars);
      const int today = e.position(*f.c, now).day;
      const int first_day = w.history_start ? w.history_start : 0;
      std::vector<BarPoint> bars;
      if (start && !end) {
        // Forward from the trading day before the start's date, at or after the start.
        int d = w.prev_trading_day(ymd_of_packed(start), mid);
        // With no earlier trading day, or one before the history begins, the walk starts at the
        // first day of the history; the minus one lets that day itself qualify.
        if (d <= 0 || d < first_day) d = w.next_trading_day(std::max(first_day, 19000101) - 1, mid);
        while (d > 0 && d <= today && bars.size() < cap) {
          for (const BarPoint& b : day_bars(e, *f.c, d, period, now))
            if (b.time >= start && bars.size() < cap) bars.push_back(b);
          d = w.next_trading_day(d, mid);
        }
      } else {
        // Backward from today (or the trading day after the end's date), at or before the end.
        int d = today;
        // Starting a day beyond the end's date adds no late bars, since the time test below drops
        // those after the end.
        if (end) d = std::min(today, w.next_trading_day(ymd_of_packed(end), mid));
        std::vector<std::vector<BarPoint>> days;
        size_t have = 0;
        // Whole days are gathered newest first until the cap is reached, then joined in reverse so
        // that the bars run forward in time.
        while (d > 0 && d >= first_day && have < cap) {
          std::vector<BarPoint> v;
          for (const BarPoint& b : day_bars(e, *f.c, d, period, now))
            if (!end || b.time <= end) v.push_back(b);
          have += v.size();
          days.push_back(std::move(v));
          d = w.prev_trading_day(d, mid);
        }
        for (auto it = days.rbegin(); it != days.rend(); ++it) bars.insert(bars.end(), it->begin(), it->end());
        // The oldest day may overshoot: days of 90 bars with a cap of 200 gather 270, and the
        // oldest 70 are dropped.
        if (bars.size() > cap) bars.erase(bars.begin(), bars.end() - long(cap));
      }
      Bytes prefix;
      put_u8(prefix, kind);
      put_u16(prefix, mid);
      put_text(prefix, cc, 21);
      put_u32(prefix, wanted);
      Bytes recs;
      for (const BarPoint& b : bars) put_bytes(recs, wire_bar(b));
      r.parts = split_records(prefix, {}, recs, 46);
      return r;
    }
    case 18: {  // ex-rights weights of a share (none for other instruments)
      if (body.size() < 27) return refused(0, "");
      const uint16_t mid = get_u16(body.data());
      // The code sits at offset 6 here, not 2 as in the other contract requests.
      const std::string cc = get_text(body.data() + 6, 21);
      Bytes p;
      put_u16(p, mid);
      put_u32(p, 0);
      put_text(p, cc, 21);
      Found f = find_contract(e, mid, cc, now);
      Bytes recs;
      // An unknown contract is not refused: the records stay empty and one part with the bare
      // prefix goes out.
      if (f.c) recs = weight_records(w, *f.c, e.position(*f.c, now).day);
      r.parts = split_records(p, {}, recs, 36);
      return r;
    }
    case 31: {  // one day's history trend
      if (body.size() < 28) return refused(0, "");
      const uint16_t mid = get_u16(body.data());
      const std::string cc = get_text(body.data() + 2, 21);
      const uint32_t packed = get_u32(body.data() + 23);
      const int day = ymd_of_packed(packed);
      Found f = find_contract(e, mid, cc, now);
      if (!f.c) return refused(0, "");
      const int today = e.position(*f.c, now).day;
      if (!w.is_trading_day(day, mid) || (w.history_start && day < w.history_start) || day > today)
        return refused(20, "无该日历史数据");
      const int kind = trend_kind(w, *f.c);
      // Today's trend reaches only to `now`; an earlier day comes whole.
      const std::vector<TrendPoint> pts = day == today ? trend_at(e, *f.c, now) : day_trend(e, *f.c, day);
      const DayValues dv = e.path(*f.c, day)->values;
      Bytes prefix;
      put_u16(prefix, mid);
      put_text(prefix, cc, 21);
      put_u32(prefix, packed);
      put_u8(prefix, uint8_t(kind));
      const Bytes head = trend_header(dv, pts);
      Bytes recs;
      for (const TrendPoint& p : pts) put_bytes(recs, history_record(kind, p));
      // The size must match what history_record() writes for this kind, or parts would be cut
      // inside a record.
      r.parts = split_records(prefix, head, recs, kind == 2 ? 28 : 36);
      return r;
    }
    case 101: {  // sort and statistics records, in request order
      if (body.size() < 9) return refused(0, "");
      const int cat = body[0];
      const size_t rec = sort_record_size(cat);
      // A size of 0 marks an unknown category; returning here also keeps a zero size away from the
      // division in split_records().
      if (!rec) return refused(0, "");
      const uint32_t source = get_u32(body.data() + 1);
      const uint16_t a = get_u16(body.data() + 5), b = get_u16(body.data() + 7);
      std::vector<std::pair<uint16_t, uint16_t>> items;
      // Source 1 takes market a's whole listing, narrowed to category b unless b is 0xFFFF.
      // Otherwise the body lists market and index pairs from offset 9: 17 bytes hold two, and a
      // tail under four bytes is ignored.
      if (source == 1) {
        const MarketClock mc = e.clock(a, now);
        const auto& list = w.listing(a, mc.trading_day);
        for (size_t i = 0; i < list.size(); ++i)
          if (b == 0xFFFF || list[i].category == b) items.push_back({a, uint16_t(i)});
      } else {
        for (size_t off = 9; off + 4 <= body.size(); off += 4)
          items.push_back({get_u16(body.data() + off), get_u16(body.data() + off + 2)});
      }
      // Repeats or cuts the items to exactly the board size: three items and a board of 5 give 0,
      // 1, 2, 0, 1. The test for empty avoids a modulo by zero.
      if (opt.board > 0 && !items.empty()) {
        std::vector<std::pair<uint16_t, uint16_t>> v;
        for (size_t i = 0; v.size() < size_t(opt.board); ++i) v.push_back(items[i % items.size()]);
        items = std::move(v);
      }
      // Qualified because argument lookup through PriceEngine also finds the zqfix function of
      // this name.
      const Bytes recs = zqsim::sort_records(e, cat, items, now);
      r.parts = split_records(Bytes{uint8_t(cat)}, {}, recs, rec);
      return r;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace zqsim
