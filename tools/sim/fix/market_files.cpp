/*
 * Builds the data files and reply bodies of a simulated market as bytes or XML text, for a trading
 * day or a moment of simulated time. Contracts come from World::listing, whose order gives the
 * contract index, and prices from a PriceEngine, mostly the one shared per world. Rec and the
 * layouts shape the quote records, while the simpler records are put together field by field.
 * corrupt_series derives damaged variants of finished series files, and write_series_at writes one
 * contract's set of files below a root folder.
 */
#include "zqfix/market_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zqfix/files.h"
#include "zqfix/layout.h"
#include "zqfix/series.h"
#include "zqfix/market_series.h"

namespace zqfix {

namespace {

// Finds the fixed instrument behind a contract by market and code. Contracts made from a product
// or an option chain carry its key and give null at once. The pointer leads into w.fixed and is
// valid only while the world is.
const Fixed* fixed_for(const World& w, const Contract& c) {
  if (!c.product.empty()) return nullptr;
  for (const Fixed& f : w.fixed)
    if (f.market == c.market && f.code == c.code) return &f;
  return nullptr;
}

// Gives 80 bytes whatever the depth: levels from n on are written as zero price and volume. The
// array must hold the smaller of n and 10 entries.
Bytes levels(const BookLevel* l, int n) {
  Bytes b;
  for (int i = 0; i < 10; ++i) {
    put_u32(b, i < n ? uint32_t(l[i].price) : 0);
    put_u32(b, i < n ? l[i].volume : 0);
  }
  return b;
}

}  // namespace

// Writes one record per contract in listing order, so the position in the result is the contract
// index. Only values known before trading are set: previous close, settlement and open interest,
// the price limits and the volume base.
Bytes real_zq_reference(const World& w, uint16_t mid, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  Bytes out;
  for (const Contract& c : w.listing(mid, day)) {
    const DayValues v = e.day(c, day);
    Rec r(L::RealData);
    r.u("prev_close", uint32_t(v.prev_close)).u("prev_settle", uint32_t(v.prev_settle)).u("prev_oi", v.prev_oi);
    r.u("limit_up", uint32_t(v.upper)).u("limit_down", uint32_t(v.lower)).fl("volume_base", v.ratio_base);
    put_bytes(out, r.bytes());
  }
  return out;
}

Bytes real_zq_at(const World& w, uint16_t mid, SimTime t) {
  const PriceEngine& e = PriceEngine::shared(w);
  Bytes out;
  // The clock decides the trading day, which in a night session can differ from the calendar date
  // of t.
  const MarketClock mc = e.clock(mid, t);
  const auto& list = w.listing(mid, mc.trading_day);
  for (size_t i = 0; i < list.size(); ++i) {
    const QuoteSnapshot q = e.snapshot(list[i], uint16_t(i), t);
    Rec r(L::RealData);
    r.u("prev_close", uint32_t(q.prev_close)).u("prev_settle", uint32_t(q.prev_settle)).u("prev_oi", q.prev_oi);
    // The open is 0 until the contract has traded, while settle is taken from the snapshot either
    // way. High, low, last, the book and the other values of the day are set only after a trade.
    r.u("open", uint32_t(q.traded ? q.open : 0)).u("settle", uint32_t(q.settle));
    r.u("limit_up", uint32_t(q.upper)).u("limit_down", uint32_t(q.lower));
    if (q.traded) {
      r.u("high", uint32_t(q.high)).u("low", uint32_t(q.low)).u("last", uint32_t(q.last));
      r.fl("volume", q.volume).u("oi", q.oi).fl("amount", q.amount).fl("last_volume", q.last_volume);
      // Hours run past 24 after midnight of the session date, so 253015 is first brought back to
      // 013015.
      const uint32_t hms = q.hhmmss % 240000;
      // Packs the time with seconds in bits 0 to 5, minutes in bits 6 to 11 and hours from bit 12.
      // 01:30:15 gives 15 + 30 x 64 + 1 x 4096 = 6031.
      r.u("time", (hms % 100) | (hms / 100 % 100) << 6 | (hms / 10000) << 12);
      // The temporary from levels() lives until the end of the statement, so its data pointer is
      // still good while raw copies the 80 bytes.
      r.raw("bids", levels(q.bid, q.depth).data(), 80).raw("asks", levels(q.ask, q.depth).data(), 80);
      r.u("average", uint32_t(q.average));
    }
    r.fl("volume_base", q.ratio_base);
    put_bytes(out, r.bytes());
  }
  return out;
}

// Gives 36 bytes per ex-rights event up to and including the day, and nothing for contracts that
// are not fixed instruments or have no events.
Bytes weight_records(const World& w, const Contract& c, int day) {
  Bytes out;
  const Fixed* f = fixed_for(w, c);
  if (!f) return out;
  for (const ExRights& ev : f->events) {
    // Stopping here relies on the events being ascending by date; an unsorted list would lose
    // events.
    if (ev.date > day) break;
    Bytes r;
    put_u32(r, packed_datetime(ev.date, 0));
    // Share counts are scaled by 10,000 and prices by the contract's scale: a bonus of 1.5 becomes
    // 15000, a dividend of 2.35 at scale 100 becomes 235. Rounding matters, as truncation could
    // lose one unit when the product falls just below the whole number.
    put_u32(r, uint32_t(std::llround(ev.bonus * 10000)));
    put_u32(r, uint32_t(std::llround(ev.rights * 10000)));
    put_u32(r, uint32_t(std::llround(ev.rights_price * c.scale)));
    put_u32(r, uint32_t(std::llround(ev.dividend * c.scale)));
    put_u32(r, uint32_t(std::llround(ev.transfer * 10000)));
    // Total and floating shares after the event, in units of 10,000 shares (finance values).
    const double total = f->finance.size() > 4 ? f->finance[4] : 0, floating = f->finance.size() > 5 ? f->finance[5] : 0;
    // The two share counts come from the instrument's present finance values, so they are the same
    // in all its records, and 0 when the list is too short.
    put_u32(r, uint32_t(std::llround(total)));
    put_u32(r, uint32_t(std::llround(floating)));
    put_u32(r, 0);
    put_bytes(out, r);
  }
  return out;
}

Bytes news_index(const std::vector<NewsEntry>& entries) {
  Bytes out = {'z', 'q', 'n', 'i', '0', '1'};
  // Keeps the last 5000 entries: with 5003 the loop starts at index 3, so entries at the front are
  // dropped.
  const size_t first = entries.size() > 5000 ? entries.size() - 5000 : 0;
  for (size_t i = first; i < entries.size(); ++i) {
    // The lowest bit carries the flag and the bits above it the type: type 3 with the flag gives
    // 7.
    put_u32(out, uint32_t(entries[i].type * 2 + (entries[i].flag ? 1 : 0)));
    out.resize(out.size() + 8, 0);
    put_text(out, entries[i].key, 80);
  }
  return out;
}

// Writes records of 234 bytes, then extra zero bytes that belong to no record, which lets a caller
// make the length uneven.
Bytes server_message_file(const std::vector<ServerMessageRec>& messages, size_t extra) {
  Bytes out;
  for (const ServerMessageRec& m : messages) {
    Bytes r(234, 0);
    set_u32(&r[0], m.number);
    set_u32(&r[4], m.stamp);
    // The limits leave a zero after each text: the title ends by byte 104 and byte 105 stays zero,
    // the path ends by byte 232 and byte 233 stays zero.
    std::memcpy(&r[8], m.title.data(), std::min<size_t>(m.title.size(), 97));
    std::memcpy(&r[106], m.path.data(), std::min<size_t>(m.path.size(), 127));
    put_bytes(out, r);
  }
  out.resize(out.size() + extra, 0);
  return out;
}

// Names the cases per family for corrupt_series, which compares the same strings; a new case has
// to be added in both. An unknown family gives an empty list.
std::vector<std::string> corrupt_series_cases(const std::string& family) {
  if (family == "tick" || family == "trend") return {"yesterday", "before-open", "ragged", "trend48"};
  if (family == "ot4") return {"fragment", "short-header"};
  if (family == "bars") return {"year0", "unsorted", "many"};
  if (family == "wgt") return {"trailing"};
  return {};
}

// Puts a damaged copy of a series file into out. On false, for an unknown family or case or an
// input too short for it, out is a plain copy of the input. The two buffers must be different
// objects, since several cases refill out while still reading from in.
bool corrupt_series(const std::string& family, const std::string& name, const Bytes& in, Bytes& out) {
  out = in;
  const size_t head = family == "tick" ? 28 : 49;
  // These sizes repeat those of the layouts Tick, Trend, HisTrend and Kline; 36 is the record
  // weight_records writes. They must follow a change there.
  const size_t rec = family == "tick" ? 21 : family == "trend" ? 56 : family == "ot4" ? 52 : family == "bars" ? 48 : 36;
  if (family == "tick" || family == "trend") {
    if (in.size() < head) return false;
    if (name == "yesterday" || name == "before-open") {
      // The header's CDateTime: second, minute, hour, day, month, year as int32.
      int32_t f[6];
      std::memcpy(f, in.data(), 24);
      if (name == "yesterday") {
        // Going through add_days gets month and year borders right: 2017-03-01 becomes 20170228,
        // which is split into day 28, month 2 and year 2017.
        const int ymd = add_days(f[5] * 10000 + f[4] * 100 + f[3], -1);
        f[3] = ymd % 100;
        f[4] = ymd / 100 % 100;
        f[5] = ymd / 10000;
      } else {
        f[2] = f[2] > 0 ? f[2] - 1 : 23;  // an hour before the session's open
      }
      std::memcpy(out.data(), f, 24);
      return true;
    }
    if (name == "ragged") {
      // Adds half a record, 10 bytes for ticks and 28 for trends, so that a file of whole records
      // no longer ends on a record border.
      out.resize(in.size() + rec / 2, 0x5A);
      return true;
    }
    if (name == "trend48") {
      // The records re-cut to 48 bytes (an older record size).
      out.assign(in.begin(), in.begin() + long(head));
      // From trend records of 56 bytes this keeps the first 48, dropping value1 and average. Two
      // records shrink the file from 49 + 112 = 161 bytes to 49 + 96 = 145. An incomplete record
      // at the end is left out.
      for (size_t off = head; off + rec <= in.size(); off += rec) out.insert(out.end(), in.begin() + long(off), in.begin() + long(off + 48 < in.size() ? off + 48 : in.size()));
      return true;
    }
    return false;
  }
  if (family == "ot4") {
    if (name == "fragment") {
      // The header, three records and one stray byte: the reader must empty it.
      out.assign(in.begin(), in.begin() + long(std::min(in.size(), head + 3 * rec)));
      // Pads a shorter input with zeros, so the length is always 49 + 3 x 52 + 1 = 206 bytes.
      out.resize(head + 3 * rec, 0);
      out.push_back(0x01);
      return true;
    }
    if (name == "short-header") {
      // 30 bytes at most, which is less than the 49 of the header.
      out.assign(in.begin(), in.begin() + long(std::min<size_t>(in.size(), 30)));
      return true;
    }
    return false;
  }
  if (family == "bars") {
    const size_t n = in.size() / rec;
    if (n == 0) return false;
    if (name == "year0") {
      uint32_t t = get_u32(&out[(n / 2) * rec]);
      // Clears the upper 12 bits, which hold the year, in the middle bar and keeps month, day and
      // time. With five bars it is the one at index 2.
      t &= 0x000FFFFFu;
      set_u32(&out[(n / 2) * rec], t);
      return true;
    }
    if (name == "unsorted") {
      if (n < 2) return false;
      // Exchanges the first and the last bar, which breaks the order at both ends of the file;
      // with one bar there is nothing to exchange.
      std::swap_ranges(out.begin(), out.begin() + long(rec), out.begin() + long((n - 1) * rec));
      return true;
    }
    if (name == "many") {
      // 20,000 bars, one minute apart, ascending, from the first bar's time.
      out.clear();
      // The first bar serves as template: all 20,000 copies have its prices and volumes and differ
      // only in the time.
      Bytes bar(in.begin(), in.begin() + long(rec));
      uint32_t t = get_u32(bar.data());
      // Unpacks the time: year from bit 20, month in bits 16 to 19, day in 11 to 15, hour in 6 to
      // 10 and minute in 0 to 5. packed_datetime takes the date and the minute of the day to build
      // it again.
      int ymd = int(t >> 20) * 10000 + int((t >> 16) & 15) * 100 + int((t >> 11) & 31);
      int minute = int((t >> 6) & 31) * 60 + int(t & 63);
      for (int i = 0; i < 20000; ++i) {
        set_u32(bar.data(), packed_datetime(ymd, minute));
        put_bytes(out, bar);
        // After 23:59 the time goes on at 00:00 of the next calendar day, without regard to
        // trading days. Starting from midnight, 20,000 minutes reach into the 14th day.
        if (++minute >= 24 * 60) {
          minute = 0;
          ymd = add_days(ymd, 1);
        }
      }
      return true;
    }
    return false;
  }
  if (family == "wgt") {
    if (name == "trailing") {
      // Two whole records and a fragment of one byte: 73 bytes.
      out.assign(in.begin(), in.begin() + long(std::min<size_t>(in.size(), 72)));
      // A shorter input is filled up with zeros, so the result has its 73 bytes even when the
      // input is empty.
      out.resize(72, 0);
      out.push_back(0x7F);
      return true;
    }
    return false;
  }
  return false;
}

namespace {

// Marks "no value" in the u32 fields of sort replies. Read as int32 it is the lowest number there
// is, so it cannot be confused with a price of 0.
constexpr uint32_t kNone = 0x80000000u;

void put_f64(Bytes& b, double v) { put_bytes(b, &v, 8); }

// Tells whether a contract's change is measured from the previous settlement (markets of type 1)
// or from the previous close. An unknown market counts as the latter.
bool settlement_priced(const World& w, const Contract& c) {
  const Market* m = w.market(c.market);
  return m && m->type == 1;
}

// The price value of a snapshot field, or the no-value marker.
uint32_t price_or_none(int32_t v, bool known) { return known && v != 0 ? uint32_t(v) : kNone; }

}  // namespace

// Gives the record length per category, including the four bytes of market and index: 8 with one
// u32, 12 with an f64 or two u32, 16 with three u32, 20 with two f64 or with two u32 and an f64.
// It must agree with what sort_records writes. Unknown categories give 0.
size_t sort_record_size(int cat) {
  switch (cat) {
    case 0: case 1: case 2: case 3: case 4: case 8: case 9: case 12: case 21: case 23: case 22: case 24:
      return 8;
    case 5: case 6: case 7: case 10: case 11: case 30: case 31: case 32: case 40:
      return 12;
    case 13:
      return 16;
    case 14: case 15: case 17: case 25: case 26:
      return 12;
    case 16: case 18: case 37:
      return 20;
    default:
      return 0;
  }
}

// Writes one record per requested item, in the order of the request; the values are for sorting,
// but nothing is sorted here. An item without a quote still gets its record, with the no-value
// marker in u32 fields and 0 in f64 fields, so records stay matched to items.
Bytes sort_records(const PriceEngine& e, int cat, const std::vector<std::pair<uint16_t, uint16_t>>& items, SimTime now) {
  const World& w = e.world();
  Bytes out;
  auto one = [&](uint16_t market, uint16_t index) {
    put_u16(out, market);
    put_u16(out, index);
    std::optional<QuoteSnapshot> q = e.quote_at(market, index, now);
    const Contract* c = nullptr;
    if (q) {
      // The listing must be that of the quote's own trading day, since the index counts within one
      // day's list. The pointer stays valid after this block because listing returns a reference
      // to the world's cached vector.
      const auto& list = w.listing(market, q->trading_day);
      if (index < list.size()) c = &list[index];
    }
    // Prices of the current day count only after a trade; the previous close and the settlement
    // are sent without this condition.
    const bool t = q && q->traded;
    const bool fut = c && settlement_priced(w, *c);
    const bool oi = c && e.holds_open_interest(*c);
    switch (cat) {
      case 0: put_u32(out, q ? price_or_none(q->prev_close, true) : kNone); break;
      case 1: put_u32(out, q ? price_or_none(q->open, t) : kNone); break;
      case 2: put_u32(out, q ? price_or_none(q->high, t) : kNone); break;
      case 3: put_u32(out, q ? price_or_none(q->low, t) : kNone); break;
      case 4: put_u32(out, q ? price_or_none(q->last, t) : kNone); break;
      case 8: put_u32(out, q ? price_or_none(q->bid[0].price, t) : kNone); break;
      case 9: put_u32(out, q ? price_or_none(q->ask[0].price, t) : kNone); break;
      case 12: put_u32(out, q ? price_or_none(q->average, t) : kNone); break;
      case 21: put_u32(out, q ? price_or_none(q->settle, true) : kNone); break;
      case 23: put_u32(out, q && fut ? price_or_none(q->prev_settle, true) : kNone); break;
      // Open interest does not go through price_or_none, so a true 0 is sent as 0 and the marker
      // is left for contracts that hold none.
      case 22: put_u32(out, q && oi ? q->oi : kNone); break;
      case 24: put_u32(out, q && oi ? q->prev_oi : kNone); break;
      case 5: put_f64(out, q ? q->volume : 0); break;
      case 6: put_f64(out, q ? q->amount : 0); break;
      case 7: put_f64(out, q ? q->last_volume : 0); break;
      case 10: put_f64(out, q ? q->bid[0].volume : 0); break;
      case 11: put_f64(out, q ? q->ask[0].volume : 0); break;
      case 30: case 31: case 32: {
        double v = 0;
        if (c && q) {
          // Contracts without option values still get a historical volatility for category 30,
          // times 100; categories 31 and 32 stay 0 for them.
          if (auto o = e.option_values(*c, q->trading_day)) v = cat == 30 ? o->hv : cat == 31 ? o->iv : o->moneyness;
          else if (cat == 30) v = e.historical_volatility(*c, q->trading_day) * 100;
        }
        put_f64(out, v);
        break;
      }
      case 40: {
        double v = 0;
        if (q && q->ratio_base > 0 && c) {
          // Today's volume against the 5-day average, corrected by the share of the day elapsed.
          auto p = e.path(*c, q->trading_day);
          const double n = double(p->bars.size());
          // Uses at least one finished bar, so the division below is defined at the start of the
          // day. With 60 of 240 bars complete the share is 0.25; a volume of 5000 against a base
          // of 10000 then gives 0.5 / 0.25 = 2.
          const double done = n > 0 ? std::max(1.0, double(e.position(*c, now).complete)) / n : 1;
          v = q->volume / q->ratio_base / done;
        }
        put_f64(out, v);
        break;
      }
      case 13:
        put_u32(out, q ? price_or_none(q->high, t) : kNone);
        put_u32(out, q ? price_or_none(q->low, t) : kNone);
        // The third value is the base for the change: previous settlement in type-1 markets,
        // previous close elsewhere.
        put_u32(out, q ? price_or_none(fut ? q->prev_settle : q->prev_close, true) : kNone);
        break;
      case 14: case 15: case 17:
        put_u32(out, q ? price_or_none(q->last, t) : kNone);
        put_u32(out, q ? price_or_none(fut ? q->prev_settle : q->prev_close, true) : kNone);
        break;
      case 16:
        put_f64(out, q ? q->volume : 0);
        put_f64(out, q ? q->ratio_base : 0);
        break;
      case 18: {
        double b = 0, a = 0;
        if (q)
          for (int l = 0; l < 5; ++l) {
            // Sums the first five of the book's levels. The sums are doubles, so adding large u32
            // volumes cannot wrap around.
            b += q->bid[l].volume;
            a += q->ask[l].volume;
          }
        put_f64(out, b);
        put_f64(out, a);
        break;
      }
      case 25: {
        put_u32(out, q ? price_or_none(q->last, t) : kNone);
        // Takes a second quote from five minutes (300,000 ms) earlier. If that moment belongs to
        // another trading day, the marker is sent, so a change is never measured across two days.
        std::optional<QuoteSnapshot> before = e.quote_at(market, index, now - 5 * 60 * 1000);
        const bool same_day = before && q && before->trading_day == q->trading_day;
        put_u32(out, same_day ? price_or_none(before->last, before->traded) : kNone);
        break;
      }
      case 26:
        put_u32(out, q && oi ? q->oi : kNone);
        put_u32(out, q && oi ? q->prev_oi : kNone);
        break;
      case 37: {
        put_u32(out, q ? price_or_none(q->last, t) : kNone);
        put_u32(out, q && fut ? price_or_none(q->prev_settle, true) : kNone);
        double delta = 0;
        if (c && q)
          if (auto o = e.option_values(*c, q->trading_day)) delta = o->delta;
        put_f64(out, delta);
        break;
      }
      default:
        break;
    }
  };
  // For this category the reply holds two records more than the request has items.
  if (cat == 17) {
    // The two composite indexes lead the reply.
    for (auto [m, code] : {std::pair<uint16_t, const char*>{1000, "000001"}, {1001, "399001"}}) {
      const MarketClock mc = e.clock(m, now);
      const auto& list = w.listing(m, mc.trading_day);
      // Stays 0xFFFF when the code is not in the day's listing. The record is written all the
      // same, so the requested items start at the third record in either case.
      uint16_t idx = 0xFFFF;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].code == code) idx = uint16_t(i);
      one(m, idx);
    }
  }
  for (auto [m, i] : items) one(m, i);
  return out;
}

// Writes one entry per historical session table, in the world's order, which is ascending by
// expiry. The rule in an entry ties its sessions to one market and one category group.
std::string his_infos_xml(const World& w) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Root>\r\n  <FileInfo><MenuName>";
  x += reinterpret_cast<const char*>(u8"历史交易时段");
  x += "</MenuName><Code>HisInfos</Code></FileInfo>\r\n";
  for (const HisSessions& h : w.his_sessions) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", h.expire / 10000, h.expire / 100 % 100, h.expire % 100);
    x += "  <HisInfo ExpireDate=\"" + std::string(buf) + "\">\r\n    <TradeFields>";
    for (const Session& s : h.sessions) {
      // Splits HHMM numbers into hours and minutes: 2100 gives 21:00. Hours of 24 and more are
      // kept, so 2630 gives 26:30 and still means the next day.
      std::snprintf(buf, sizeof buf, "<TradeField Start=\"%02d:%02d\" End=\"%02d:%02d\"/>", s.start / 100, s.start % 100,
                    s.end / 100, s.end % 100);
      x += buf;
    }
    x += "</TradeFields>\r\n    <Rules><Rule Category=\"MarketAndGroup\" MarketID=\"" + std::to_string(h.market) +
         "\" GroupCode=\"" + h.group + "\"/></Rules>\r\n  </HisInfo>\r\n";
  }
  return x + "</Root>\r\n";
}

namespace {

// Takes GBK, gives UTF-8 with the XML special characters escaped. Checking byte by byte works
// after the conversion, because the bytes of a multi-byte UTF-8 character are all 0x80 or higher.
// Text that is already UTF-8 has to go through utf8_to_gbk first.
std::string user_market_text(const std::string& gbk) {
  std::string out;
  for (char ch : gbk_to_utf8(gbk)) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

bool user_market_option_type(uint8_t type) { return type >= 110 && type <= 112; }

// A leaf of the tree: its menu name, its block's name (other than the titles of the market
// blocks, which the boards find by title), identity and type, its rules.
std::string user_market_leaf(const char* category, const std::string& name, const std::string& block,
                             const std::string& identity, const char* type, const std::string& rules,
                             const std::string& alias = "") {
  // Only the name, the block name and the alias are converted and escaped. Category, identity,
  // type and rules go in as they are, so they must already be valid XML text.
  std::string x = "<Node Category=\"" + std::string(category) + "\"><MenuName>" + user_market_text(name) +
                  "</MenuName><Block Identity=\"" + identity + "\" Title=\"0\" Type=\"" + type + "\"><Name>" +
                  user_market_text(block) + "</Name></Block>";
  if (!alias.empty()) x += "<Alias><Name>" + user_market_text(alias) + "</Name></Alias>";
  return x + "<Rules>" + rules + "</Rules></Node>\r\n";
}

}  // namespace

// Walks the markets once and collects three texts, because the market leaves, the product leaves
// and the option rules end up in different places of the tree. The day is used only for the
// conversion factors that yield the bond blocks.
std::string user_market_xml(const World& w, int day) {
  // In C++20 a u8 literal consists of char8_t, which does not convert to std::string by itself.
  const auto u8 = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Root>\r\n  <FileInfo><MenuName>" + u8(u8"自定义市场") +
                  "</MenuName><Code>UserMarket</Code></FileInfo>\r\n  <Nodes>\r\n";
  // Kept in GBK because it is joined to GBK market and category names before user_market_leaf
  // converts the whole.
  const std::string contracts = utf8_to_gbk(u8(u8"合约"));
  std::string markets, products, options;
  for (const Market& m : w.markets) {
    // The test for categories also matters below: optionMarket starts as true, so a market without
    // any would pass as an option market.
    if (m.type != 1 || m.categories.empty()) continue;
    const std::string rule = "<Rule Category=\"Market\" MarketID=\"" + std::to_string(m.id) + "\"/>";
    bool optionMarket = true;
    for (const Category& c : m.categories) optionMarket &= user_market_option_type(c.type);
    if (optionMarket) {
      // Markets with nothing but option categories get no leaf of their own; their rules gather in
      // the single hidden leaf near the end. A mixed market stays in the tree, and only its option
      // categories are skipped.
      options += rule;
      continue;
    }
    markets += "    " + user_market_leaf("Leaf", m.name, m.name + contracts, "UserMkt_" + m.short_name, "Market", rule);
    for (const Category& c : m.categories) {
      if (user_market_option_type(c.type)) continue;
      const std::string identity = "UserMkt_" + m.short_name + "_" + c.group;
      products += "    " + user_market_leaf("Leaf", c.name, c.name + contracts, identity, "Group",
                                          "<Rule Category=\"MarketAndGroup\" MarketID=\"" + std::to_string(m.id) +
                                              "\" GroupCode=\"" + c.group + "\"/>");
    }
  }
  x += "  <Node Category=\"Branch\"><MenuName>" + u8(u8"期货市场") + "</MenuName><Nodes>\r\n" + markets +
       "  </Nodes></Node>\r\n";
  x += "  <Node Category=\"Branch\"><MenuName>" + u8(u8"期货品种") + "</MenuName><Nodes>\r\n" + products +
       "  </Nodes></Node>\r\n";
  x += "  <Node Category=\"Splitter\"><MenuName>-</MenuName></Node>\r\n";
  if (const Market* sq = w.market(2000)) {
    const std::string id = std::to_string(sq->id);
    const std::string metals = utf8_to_gbk(u8(u8"有色金属"));
    x += "  " + user_market_leaf("Leaf", metals, metals, "UserMkt_Metals", "Mix",
                                 "<Rule Category=\"MarketAndCode\" MarketID=\"" + id +
                                     "\"><Code Category=\"Wildcards\">CU*</Code></Rule>"
                                     "<Rule Category=\"MarketAndCode\" MarketID=\"" + id +
                                     "\"><Code Category=\"Wildcards\">AL*</Code></Rule>",
                                 utf8_to_gbk(u8(u8"铜铝")));
  }
  // The deliverable bonds of the treasury futures: one entry per block the bonds data centre
  // makes of the conversion factors (BuildIn_Bond_ and the product with the delivery month's
  // two digits, so TF1709 gives TF09), each opening that block.
  std::vector<std::string> keys;
  const std::string factors = change_factor_csv(w, day);
  // Starts at the first line break, which skips the heading line, and ends when a line break is
  // the last character of the text.
  for (size_t at = factors.find('\n'); at != std::string::npos && at + 1 < factors.size(); at = factors.find('\n', at + 1)) {
    const std::string code = factors.substr(at + 1, factors.find(',', at + 1) - at - 1);
    if (code.size() < 4) continue;
    // Drops the two digits of the year, so contracts of different years with the same delivery
    // month share a key: TF1709 and TF1809 both give TF09. The search below keeps the first and
    // the order of appearance.
    const std::string key = code.substr(0, code.size() - 4) + code.substr(code.size() - 2);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  if (!keys.empty()) {
    const std::string deliverable = utf8_to_gbk(u8(u8"可交割券"));
    x += "  <Node Category=\"Branch\"><MenuName>" + u8(u8"国债期货") + "</MenuName><Nodes>\r\n";
    for (const std::string& key : keys)
      x += "    <Node Category=\"BlockRef\"><MenuName>" + user_market_text(key + deliverable) +
           "</MenuName><Block Identity=\"BuildIn_Bond_" + key + "\"><Name>" + user_market_text(key + deliverable) +
           "</Name></Block></Node>\r\n";
    x += "  </Nodes></Node>\r\n";
  }
  if (!options.empty()) {
    const std::string name = utf8_to_gbk(u8(u8"商品期权"));
    x += "  " + user_market_leaf("Hidden", name, name, "UserMkt_Options", "Market", options);
  }
  return x + "  </Nodes>\r\n</Root>\r\n";
}

// Writes a contract's files as they would stand at time t and returns how many were written, or -1
// when the market is unknown or the code is not listed on the trading day of t. Nothing is written
// before these checks.
int write_series_at(const World& w, const std::string& root, uint16_t mid, const std::string& code, SimTime t,
                    int days) {
  const Market* m = w.market(mid);
  if (!m) return -1;
  const PriceEngine& e = PriceEngine::shared(w);
  const MarketClock mc = e.clock(mid, t);
  const Contract* c = nullptr;
  for (const Contract& x : w.listing(mid, mc.trading_day))
    if (x.code == code) c = &x;
  if (!c) return -1;
  const int day = mc.trading_day;
  const std::string d = root + "/data/" + m->short_name + "/";
  int n = 0;
  auto put = [&](const std::string& rel, const Bytes& data) {
    write_file(d + rel, data);
    ++n;
  };
  // File times in UTC of t.
  const SimTime secs = t / 1000;
  // Turns milliseconds into a UTC date and an HHMM number: 47,100 seconds into the day give 13 x
  // 100 + 5 = 1305.
  const uint32_t utc_day = uint32_t(ymd_from_days(int(secs / 86400)));
  const uint32_t utc_hhmm = uint32_t(secs % 86400 / 3600 * 100 + secs % 3600 / 60);
  put("tick/" + code + ".tk1", tick_file_at(w, *c, t));
  put("tick/" + code + ".nt2", tick_detail_file_at(w, *c, t));
  put("trend/" + code + ".tr4", trend_file_at(w, *c, t));
  // The history trend is written for the last trading day before the current one only, under that
  // date as file name.
  if (const int past = w.prev_trading_day(day, mid); past > 0) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d", past / 10000, past / 100 % 100, past % 100);
    put("htrend/" + code + "/" + name + ".ot4", history_trend_file(w, *c, past));
  }
  std::vector<int> span;
  // Goes back up to the given number of trading days, stopping where the calendar or the world's
  // history ends. Inserting at the front keeps the days ascending; the current day comes last, so
  // days = 3 gives at most four.
  for (int x = day, i = 0; i < days; ++i) {
    x = w.prev_trading_day(x, mid);
    if (x <= 0 || (w.history_start && x < w.history_start)) break;
    span.insert(span.begin(), x);
  }
  span.push_back(day);
  const struct {
    const char* folder;
    const char* ext;
    int period;
  } sets[] = {{"min1", "m12", 1}, {"min5", "mi2", 5}, {"min60", "hr2", 60}, {"day", "da2", 1440}};
  for (const auto& s : sets) {
    Bytes out;
    for (int x : span)
      for (const BarPoint& b : day_bars(e, *c, x, s.period, t)) put_bytes(out, kline_record(b));
    const std::string rel = std::string(s.folder) + "/" + code + "." + s.ext;
    put(rel, out);
    // Sets the file time to the simulated moment; otherwise it would show when the tool ran. It
    // has to follow the write, which would renew the time.
    set_mtime_utc(d + rel, utc_day, utc_hhmm);
  }
  const Bytes wgt = weight_records(w, *c, day);
  // No weight file is made for a contract without ex-rights events up to the day, so the returned
  // count varies.
  if (!wgt.empty()) {
    put("weight/" + code + ".wgt", wgt);
    set_mtime_utc(d + "weight/" + code + ".wgt", utc_day, utc_hhmm);
  }
  write_file(d + "real.zq", real_zq_at(w, mid, t));
  // The one added is real.zq, which covers the whole market and was written without the counting
  // helper.
  return n + 1;
}

// Gives the sort reply as the world's shared engine computes it, for callers that have no engine
// of their own.
Bytes sort_reply_file(const World& w, int category, const std::vector<std::pair<uint16_t, uint16_t>>& items, SimTime t) {
  return sort_records(PriceEngine::shared(w), category, items, t);
}

}  // namespace zqfix
