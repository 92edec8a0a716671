// Properties of the deterministic price engine over several seeds, days and kinds of contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "zqfix/market_files.h"
#include "zqfix/price.h"
#include "zqfix/files.h"
#include "zqfix/series.h"

using namespace zqfix;

namespace {

const World& base_world() {
  static const World w = World::builtin();
  return w;
}

const Contract* find(const World& w, uint16_t market, int day, const std::string& code) {
  for (const Contract& c : w.listing(market, day))
    if (c.code == code) return &c;
  return nullptr;
}

struct Case {
  uint16_t market;
  const char* code;
};
// Commodity futures (night market), index futures, a share, an index, options on futures and
// on an index, a treasury future, the probe.
const Case kCases[] = {{2000, "CU1707"}, {2000, "AU1712"}, {2100, "M1709"}, {2300, "040107"}, {1000, "600000"},
                       {1000, "000300"}, {2001, "CU1708C46000"}, {2001, "CU1708P47000"}, {2390, "IO1707-C-3550"},
                       {2300, "TF1709"}, {7000, "GOTZ"}};

}  // namespace

TEST(PriceRandom, InverseNormalMatchesKnownQuantiles) {
  EXPECT_NEAR(inverse_normal(0.5), 0.0, 1e-15);
  EXPECT_NEAR(inverse_normal(0.975), 1.959963984540054, 1e-12);
  EXPECT_NEAR(inverse_normal(0.025), -1.959963984540054, 1e-12);
  EXPECT_NEAR(inverse_normal(0.8413447460685429), 1.0, 1e-9);
  EXPECT_NEAR(inverse_normal(1e-10), -6.361340902404056, 1e-9);
  EXPECT_NEAR(inverse_normal(1 - 1e-6), 4.753424308822899, 1e-9);
  EXPECT_LT(inverse_normal(0), -30);  // the ends stay finite
  EXPECT_GT(inverse_normal(1), 30);
  for (uint64_t k = 0; k < 1000; ++k) {
    const double u = uniform_key(7, {k});
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

TEST(PriceRandom, KeysAreCounterBased) {
  EXPECT_EQ(uniform_key(1, {2, 3}), uniform_key(1, {2, 3}));
  EXPECT_NE(uniform_key(1, {2, 3}), uniform_key(1, {3, 2}));
  EXPECT_NE(uniform_key(1, {2, 3}), uniform_key(2, {2, 3}));
  // A sample mean and variance near 0 and 1.
  double s = 0, s2 = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double z = normal_key(99, {uint64_t(i)});
    s += z;
    s2 += z * z;
  }
  EXPECT_NEAR(s / n, 0.0, 0.03);
  EXPECT_NEAR(s2 / n, 1.0, 0.04);
}

TEST(PriceEngineProperties, PathsTapesAndDayValuesAgree) {
  const uint64_t seeds[] = {20170615, 1, 987654321};
  for (uint64_t seed : seeds) {
    World w = base_world();
    w.seed = seed;
    PriceEngine e(w);
    const int days[] = {w.ref_day, w.prev_trading_day(w.ref_day, 2000), 20170602};
    for (int day : days) {
      for (const Case& k : kCases) {
        const Contract* c = find(w, k.market, day, k.code);
        ASSERT_NE(c, nullptr) << k.code << " on " << day;
        SCOPED_TRACE(std::string(k.code) + " day " + std::to_string(day) + " seed " + std::to_string(seed));
        auto p = e.path(*c, day);
        const DayValues& v = p->values;
        ASSERT_TRUE(v.valid);
        ASSERT_FALSE(p->bars.empty());
        // Day values and the minute path.
        EXPECT_EQ(p->bars.front().open, v.open);
        EXPECT_EQ(p->bars.back().close, v.close);
        double vol = 0, amount = 0;
        int32_t hi = p->bars.front().high, lo = p->bars.front().low;
        for (size_t i = 0; i < p->bars.size(); ++i) {
          const MinuteBar& b = p->bars[i];
          ASSERT_LE(b.low, std::min(b.open, b.close));
          ASSERT_GE(b.high, std::max(b.open, b.close));
          if (i) { ASSERT_EQ(b.open, p->bars[i - 1].close); }
          if (v.upper) { ASSERT_LE(b.high, v.upper); }
          if (v.lower) { ASSERT_GE(b.low, v.lower); }
          ASSERT_GT(b.low, 0);
          vol += b.volume;
          amount += b.amount;
          hi = std::max(hi, b.high);
          lo = std::min(lo, b.low);
        }
        EXPECT_DOUBLE_EQ(vol, v.volume);
        if (v.settle) {
          EXPECT_GE(v.settle, lo);
          EXPECT_LE(v.settle, hi);
        }
        // The tape: every trade inside its minute's range, the minute's open and close
        // traded first and last, running sums that never fall and end at the day's.
        const std::vector<TapeTick> tape = e.tape(*c, day);
        ASSERT_FALSE(tape.empty());
        double prev_v = 0, prev_a = 0;
        int prev_minute = -1;
        for (size_t i = 0; i < tape.size(); ++i) {
          const TapeTick& t = tape[i];
          const MinuteBar& b = p->bars[size_t(t.minute_index)];
          ASSERT_GE(t.price, b.low);
          ASSERT_LE(t.price, b.high);
          if (t.minute_index != prev_minute) { ASSERT_EQ(t.price, b.open); }
          if (i + 1 == tape.size() || tape[i + 1].minute_index != t.minute_index) { ASSERT_EQ(t.price, b.close); }
          ASSERT_GT(t.cum_volume, prev_v);
          ASSERT_GE(t.cum_amount, prev_a);
          ASSERT_LE(t.cum_buyer, t.cum_volume);
          prev_v = t.cum_volume;
          prev_a = t.cum_amount;
          prev_minute = t.minute_index;
        }
        EXPECT_DOUBLE_EQ(tape.back().cum_volume, vol);
        EXPECT_DOUBLE_EQ(tape.back().cum_amount, amount);
        // Limits of the day follow the previous day's settlement or close.
        const DayValues before = e.day(*c, w.prev_trading_day(day, c->market));
        if (before.valid) {
          EXPECT_EQ(v.prev_close, before.close);
          if (v.prev_settle) { EXPECT_EQ(v.prev_settle, before.settle ? before.settle : before.close); }
        }
      }
    }
  }
}

TEST(PriceEngineProperties, OptionsAreWorthAtLeastTheirIntrinsicValue) {
  const World& w = base_world();
  PriceEngine e(w);
  for (int day = 20170605; day <= w.ref_day; day = w.next_trading_day(day, 2001)) {
    for (uint16_t market : {uint16_t(2001), uint16_t(2101), uint16_t(2390), uint16_t(1000)}) {
      for (const Contract& c : w.listing(market, day)) {
        if (!c.cp) continue;
        const DayValues v = e.day(c, day);
        ASSERT_TRUE(v.valid) << c.code;
        const double intrinsic = std::max(0.0, (c.cp == 'C' ? v.underlying - c.strike : c.strike - v.underlying));
        EXPECT_GE(v.close / double(c.scale), intrinsic - 1e-9) << c.code << " " << day;
        EXPECT_GE(v.close, e.tick_units(c)) << c.code;
        EXPECT_LE(v.close, v.upper) << c.code;
        auto o = e.option_values(c, day);
        ASSERT_TRUE(o.has_value());
        EXPECT_GT(o->iv, 0);
        if (c.cp == 'C') { EXPECT_GT(o->delta, 0); }
        else { EXPECT_LT(o->delta, 0); }
      }
    }
  }
}

TEST(PriceEngineProperties, SnapshotsRunForwardThroughTheDay) {
  const World& w = base_world();
  PriceEngine e(w);
  const Contract* c = find(w, 2000, w.ref_day, "CU1707");
  ASSERT_NE(c, nullptr);
  // From the night open (Wednesday 21:00) to the close, every 7 s.
  const SimTime t0 = sim_time_from_beijing(20170614, 20, 59, 30);
  const SimTime t1 = sim_time_from_beijing(20170615, 15, 30, 0);
  QuoteSnapshot prev;
  bool have = false;
  for (SimTime t = t0; t <= t1; t += 7000) {
    QuoteSnapshot q = e.snapshot(*c, 0, t);
    ASSERT_EQ(q.trading_day, w.ref_day);
    if (have) {
      ASSERT_GE(q.volume, prev.volume);
      ASSERT_GE(q.amount, prev.amount);
      ASSERT_GE(q.seq, prev.seq);
      if (prev.traded) {
        ASSERT_GE(q.high, prev.high);
        ASSERT_LE(q.low, prev.low);
      }
    }
    if (q.traded) {
      ASSERT_LE(q.high, q.upper);
      ASSERT_GE(q.low, q.lower);
      ASSERT_GE(q.last, q.low);
      ASSERT_LE(q.last, q.high);
      if (q.bid[0].price && q.ask[0].price) { ASSERT_LT(q.bid[0].price, q.ask[0].price); }
    }
    prev = q;
    have = true;
  }
  // After the close the whole day is in, with the settlement published.
  auto p = e.path(*c, w.ref_day);
  EXPECT_DOUBLE_EQ(prev.volume, p->cum_volume.back());
  EXPECT_EQ(prev.settle, p->values.settle);
  EXPECT_NE(prev.settle, 0);
  // Before the night open nothing has traded.
  QuoteSnapshot pre = e.snapshot(*c, 0, sim_time_from_beijing(20170614, 20, 59, 10));
  EXPECT_FALSE(pre.traded);
  EXPECT_EQ(pre.volume, 0);
  EXPECT_EQ(pre.prev_settle, p->values.prev_settle);
}

TEST(PriceEngineProperties, SameSeedSameValuesOtherSeedOthers) {
  World a = base_world(), b = base_world();
  b.seed = a.seed + 1;
  PriceEngine e1(a), e2(a), e3(b);
  const Contract* c = find(a, 1000, a.ref_day, "600519");
  ASSERT_NE(c, nullptr);
  const SimTime t = sim_time_from_beijing(a.ref_day, 10, 17, 33);
  const QuoteSnapshot q1 = e1.snapshot(*c, 0, t), q2 = e2.snapshot(*c, 0, t), q3 = e3.snapshot(*c, 0, t);
  EXPECT_EQ(q1.last, q2.last);
  EXPECT_EQ(q1.volume, q2.volume);
  EXPECT_EQ(q1.bid[9].price, q2.bid[9].price);
  EXPECT_EQ(q1.depth, 10);
  EXPECT_TRUE(q1.last != q3.last || q1.volume != q3.volume);
  // Reference day closes equal the anchors (the bridge ends there).
  EXPECT_NEAR(e1.driver_close("cu", a.ref_day), 46000, 1e-6);
  // After the last anchor the drivers stay plausible for years.
  const double far = e1.driver_close("cu", 20220615);
  EXPECT_GT(far, 46000 / 4.0);
  EXPECT_LT(far, 46000 * 4.0);
}

TEST(PriceEngineProperties, TreasuryFuturesStayNearTheCheapestToDeliver) {
  const World& w = base_world();
  PriceEngine e(w);
  int checked = 0;
  for (int day = 20170601; day <= w.ref_day; day = w.next_trading_day(day, 2300)) {
    for (const Contract& c : w.listing(2300, day)) {
      if (c.product != "TF" && c.product != "T") continue;
      double ctd = 0;
      for (const Bond& b : w.bonds) {
        const double left = (days_from_civil(b.maturity / 10000, b.maturity / 100 % 100, b.maturity % 100) -
                             days_from_civil(c.month / 100, c.month % 100, 1)) / 365.25;
        if (c.product == "TF" ? (left < 4.0 || left > 5.25) : (left < 6.5 || left > 10.25)) continue;
        // Clean price less the carry to the last trading day (coupon against the 2% rate).
        const double tau = (days_from_civil(c.last_day / 10000, c.last_day / 100 % 100, c.last_day % 100) -
                            days_from_civil(day / 10000, day / 100 % 100, day % 100)) / 365.0;
        const double clean = e.driver_close("bond:" + b.key, day);
        const double v = clean * (1 - (b.coupon / 100 - 0.02) * tau) / conversion_factor(b.coupon, b.per_year, b.maturity, c.month);
        if (ctd == 0 || v < ctd) ctd = v;
      }
      if (ctd == 0) continue;  // no deliverable bond in the world for that month
      const DayValues v = e.day(c, day);
      ASSERT_TRUE(v.valid);
      EXPECT_NEAR(v.close / double(c.scale) / ctd, 1.0, 0.003) << c.code << " " << day;  // the basis noise and the tick
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
}

TEST(PriceEngineProperties, PastDaysTakeTheHistoricalSessions) {
  const World& w = base_world();
  PriceEngine e(w);
  // CFFEX index futures before 2016 traded 09:15-11:30 and 13:00-15:15: 270 minutes.
  const int old_day = 20151201, new_day = 20160104;
  const Contract* before = nullptr;
  for (const Contract& c : w.listing(2300, old_day))
    if (c.product == "IF") before = &c;
  ASSERT_NE(before, nullptr);
  auto p = e.path(*before, old_day);
  ASSERT_EQ(p->bars.size(), 270u);
  EXPECT_EQ(p->bars.front().session_minute, 9 * 60 + 15);
  EXPECT_EQ(p->bars.back().session_minute, 15 * 60 + 14);
  const Contract* after = nullptr;
  for (const Contract& c : w.listing(2300, new_day))
    if (c.product == "IF") after = &c;
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(e.path(*after, new_day)->bars.size(), 240u);
  // Treasury futures of the same market keep their own sessions.
  for (const Contract& c : w.listing(2300, old_day))
    if (c.product == "TF") {
      EXPECT_EQ(e.path(c, old_day)->bars.size(), 255u);
      break;
    }
}

TEST(PriceEngineProperties, ContinuousContractsReplayTheirMonth) {
  const World& w = base_world();
  PriceEngine e(w);
  const Contract* l0 = find(w, 21004, w.ref_day, "IFL0");
  const Contract* l1 = find(w, 21004, w.ref_day, "IFL1");
  const Contract* front = find(w, 2300, w.ref_day, "040106");
  const Contract* next = find(w, 2300, w.ref_day, "040107");
  ASSERT_TRUE(l0 && l1 && front && next);
  EXPECT_EQ(&e.mapped(*l0, w.ref_day), front);
  EXPECT_EQ(&e.mapped(*l1, w.ref_day), next);
  const SimTime t = sim_time_from_beijing(w.ref_day, 10, 45, 12);
  const QuoteSnapshot a = e.snapshot(*l0, 0, t), b = e.snapshot(*front, 0, t);
  EXPECT_EQ(a.last, b.last);
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.bid[0].price, b.bid[0].price);
  EXPECT_EQ(a.code, "IFL0");
  // The day after IF1706 expires, the front month is IF1707.
  const int after = w.next_trading_day(20170616, 2300);
  const Contract* l0b = find(w, 21004, after, "IFL0");
  ASSERT_NE(l0b, nullptr);
  EXPECT_EQ(e.mapped(*l0b, after).code, "040107");
}

TEST(PriceEngineProperties, TheNightSessionCarriesAThirdOfTheVolume) {
  const World& w = base_world();
  PriceEngine e(w);
  const Contract* cu = find(w, 2000, w.ref_day, "CU1707");
  ASSERT_NE(cu, nullptr);
  auto p = e.path(*cu, w.ref_day);
  double night = 0, all = 0;
  for (const MinuteBar& b : p->bars) {
    all += b.volume;
    if (b.session_minute < 30 * 60) night += b.volume;
  }
  EXPECT_NEAR(night / all, 0.35, 0.08);
}

// Options carry open interest wherever they are listed (the stock exchange's ETF options as
// the futures exchanges' options do); shares and indexes carry none. The snapshot, the day's
// last minute and a 持仓量 sort reply agree.
TEST(PriceEngineProperties, OptionsHoldOpenInterestOnEveryExchangeSharesNone) {
  const World& w = base_world();
  PriceEngine e(w);
  const Contract* etf = nullptr;
  uint16_t etf_index = 0;
  const auto& list = w.listing(1000, w.ref_day);
  for (size_t i = 0; i < list.size() && !etf; ++i)
    if (e.option_values(list[i], w.ref_day)) etf = &list[i], etf_index = uint16_t(i);
  ASSERT_NE(etf, nullptr);
  struct OiCase {
    uint16_t market;
    const Contract* c;
    bool holds;
  } cases[] = {{1000, etf, true},
               {2001, find(w, 2001, w.ref_day, "CU1708C46000"), true},
               {2390, find(w, 2390, w.ref_day, "IO1707-C-3550"), true},
               {2000, find(w, 2000, w.ref_day, "CU1707"), true},
               {1000, find(w, 1000, w.ref_day, "600000"), false},
               {1000, find(w, 1000, w.ref_day, "000300"), false}};
  const SimTime t = sim_time_from_beijing(w.ref_day, 10, 45, 12);
  for (const OiCase& k : cases) {
    ASSERT_NE(k.c, nullptr);
    SCOPED_TRACE(k.c->code);
    EXPECT_EQ(e.holds_open_interest(*k.c), k.holds);
    const DayValues v = e.day(*k.c, w.ref_day);
    EXPECT_EQ(v.prev_oi > 0 && v.oi > 0, k.holds) << v.prev_oi << " " << v.oi;
    const std::optional<QuoteSnapshot> q = e.quote(k.market, k.c->code, t);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->oi > 0, k.holds);
  }
  // The sort reply of 持仓量 (sort kind 22) for the ETF option: its figure, not "no value".
  const Bytes r = sort_records(e, 22, {{1000, etf_index}}, t);
  ASSERT_EQ(r.size(), 8u);
  uint32_t oi = 0;
  std::memcpy(&oi, r.data() + 4, 4);
  EXPECT_EQ(oi, e.quote(1000, etf->code, t)->oi);
}

// Open interest moves through the day with the trading, from yesterday's value to the day's
// closing one: no straight line between the two ends (a trend chart's 持仓量 line has shape),
// and no rest at 0 for a month whose positions run out while it trades far more than it holds
// (CU1706: a few hundred positions, tens of thousands of lots).
TEST(PriceEngineProperties, OpenInterestWandersThroughTheDayBetweenItsEnds) {
  const World& w = base_world();
  PriceEngine e(w);
  for (const char* code : {"CU1707", "CU1706"}) {
    const Contract* c = find(w, 2000, w.ref_day, code);
    ASSERT_NE(c, nullptr) << code;
    auto p = e.path(*c, w.ref_day);
    const DayValues& v = p->values;
    const size_t n = p->bars.size();
    ASSERT_GT(n, 100u);
    EXPECT_EQ(p->bars.back().oi, v.oi) << code;
    double off_line = 0;
    int turns = 0, late_turns = 0, resting = 0;
    for (size_t k = 0; k < n; ++k) {
      const double line = v.prev_oi + (double(v.oi) - double(v.prev_oi)) * double(k + 1) / double(n);
      off_line = std::max(off_line, std::fabs(double(p->bars[k].oi) - line));
      if (line >= 10 && p->bars[k].oi == 0) ++resting;
      if (k >= 2) {
        const double a = double(p->bars[k - 1].oi) - p->bars[k - 2].oi, b = double(p->bars[k].oi) - p->bars[k - 1].oi;
        if (a * b < 0) ++turns, late_turns += k >= n / 2;
      }
    }
    EXPECT_GT(off_line, 0.002 * v.prev_oi) << code;
    EXPECT_GT(turns, 5) << code;  // it rises and falls, not only one way
    EXPECT_GT(late_turns, 5) << code;  // in the day's second half too
    EXPECT_EQ(resting, 0) << code;
  }
}
