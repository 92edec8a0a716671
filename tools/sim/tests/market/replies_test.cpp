// The market replies of the info server, driven by a raw-socket client: trends, ticks, bars,
// history trends, sort records, messages and passwords; the rights check; reorder and simdelay.
#include <gtest/gtest.h>

#include <cstring>

#include "support/script_client.h"
#include "zqfix/market_series.h"
#include "zqsim/simulator.h"

using namespace zqfix;

namespace {

const uint32_t kVersion = 50030002;
// The clock stands 33 seconds into a minute, so the newest trend record is a partial one. The
// expected values are computed for this same instant, which works because no test compares series
// after it has advanced the clock.
const SimTime kNow = sim_time_from_beijing(20170615, 10, 17, 33);

// Joins the records of a reply split into parts. Each part repeats a header of skip_each bytes,
// and the first part may carry skip_first_extra more. A trend reply uses 26 and 24: records start
// at byte 50 of part 0 and at byte 26 of later parts. A part no longer than its header adds
// nothing.
Bytes concat_bodies(const std::vector<Packet>& parts, size_t skip_each, size_t skip_first_extra = 0) {
  Bytes out;
  for (size_t i = 0; i < parts.size(); ++i) {
    size_t from = skip_each + (i == 0 ? skip_first_extra : 0);
    if (parts[i].body.size() > from) out.insert(out.end(), parts[i].body.begin() + long(from), parts[i].body.end());
  }
  return out;
}

// Builds the common request start: market at 0, code from 2, zeros after it. Callers write their
// own fields from offset 23 on, so a code must stay within 21 bytes, and total must have room for
// it.
Bytes code_body(uint16_t market, const std::string& code, size_t total) {
  Bytes b(total, 0);
  set_u16(&b[0], market);
  std::memcpy(&b[2], code.data(), code.size());
  return b;
}

// Each test gets a fresh simulator started at kNow and a price engine over the same world.
// Expected bytes come from the engine and actual ones from the socket, so a test compares the
// server with a separate computation on the same data.
class MarketRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zqsim::Config cfg;
    cfg.start = kNow;
    cfg.log_level = 0;
    sim_ = std::make_unique<zqsim::Simulator>(cfg);
    sim_->start();
    engine_ = std::make_unique<PriceEngine>(sim_->world());
  }
  void TearDown() override {
    // Every test of the fixture also fails if the simulator recorded a violation, even when its
    // own checks passed. The list is read before the simulator is stopped.
    EXPECT_TRUE(sim_->violations().empty()) << (sim_->violations().empty() ? "" : sim_->violations()[0].text);
    sim_->stop();
  }
  // Connects and logs in; returns the login reply body.
  Bytes login(ScriptClient& c, const std::string& user) {
    EXPECT_TRUE(c.connect("127.0.0.1", sim_->ports().info)) << c.error;
    EXPECT_TRUE(c.request(4, login_body_p2(8888, user, "demo", kVersion)));
    Packet p;
    EXPECT_TRUE(c.read(p)) << c.error;
    EXPECT_EQ(p.code, 4);
    return p.body;
  }
  std::vector<Packet> ask(ScriptClient& c, uint8_t code, const Bytes& body) {
    std::vector<Packet> parts;
    EXPECT_TRUE(c.request(code, body));
    // Read after the request has gone out, when the counter has already moved on; the request
    // itself carried the value before it.
    const int16_t seq = c.sequence;
    // Bounded against a hang only: a loaded machine may take long.
    EXPECT_TRUE(c.read_reply(parts, 60000)) << c.error;
    // The subtraction is done in int, so the cast is needed at the wrap: with seq at -32768 the
    // difference is -32769, which becomes 32767, the number that was sent.
    for (const Packet& p : parts) EXPECT_EQ(p.sequence, int16_t(seq - 1)) << "reply sequence echo";
    // No reply reads as one empty part of no code, which every check of a part refuses.
    if (parts.empty()) parts.push_back(Packet{});
    return parts;
  }
  const Contract& contract(uint16_t market, const std::string& code) {
    for (const Contract& c : sim_->world().listing(market, 20170615))
      if (c.code == code) return c;
    // A missing code fails the test but still has to return a reference, so the first listed
    // contract stands in. The listing must not be empty.
    ADD_FAILURE() << code;
    return sim_->world().listing(market, 20170615).front();
  }
  std::unique_ptr<zqsim::Simulator> sim_;
  std::unique_ptr<PriceEngine> engine_;
};

// Walks the login reply to the data of its fifth block. Only the market count is read; the other
// block sizes are fixed here. With 3 markets: 31 + 4 + 18 = 53, then 73 after the rights, 277
// after block 3, 381 after block 4, and 385 past block 5's own size word.
size_t block5_offset(const Bytes& b) {
  size_t off = 31;
  const uint32_t markets = get_u32(&b[off]);
  off += 4 + 6 * markets;
  off += 4 + 16;   // rights set
  off += 4 + 200;  // block 3
  off += 4 + 100;  // block 4
  return off + 4;
}

}  // namespace

TEST_F(MarketRepliesTest, LoginBlockFiveCarriesTheUsersCommandRights) {
  const std::pair<const char*, int> cases[] = {{"demo", 13}, {"nostops", 1}};
  for (auto [user, want] : cases) {
    ScriptClient c;
    Bytes b = login(c, user);
    ASSERT_GT(b.size(), 31u);
    const size_t off = block5_offset(b);
    // The word just before the data is the block's size. It guards the fixed sizes in
    // block5_offset: if an earlier block had another length, the walk would land elsewhere and the
    // rights byte would be read from the wrong place.
    ASSERT_EQ(get_u32(&b[off - 4]), 100u);
    ASSERT_LT(off, b.size());
    EXPECT_EQ(b[off], want) << user;
  }
}

TEST_F(MarketRepliesTest, TicksContinueFromHeldAndMatchTheTrendHeader) {
  ScriptClient c;
  login(c, "demo");
  const Contract& cu = contract(2000, "CU1707");
  const std::vector<TapeTick> want = ticks_at(*engine_, cu, kNow);
  ASSERT_GT(want.size(), 2000u) << "the case needs a continued request";
  // Code 20 from held = 0, then from what has come.
  Bytes ticks;
  uint32_t total = 0;
  // A reply brings at most 2000 ticks, so five rounds cover up to 10000. The bound also ends the
  // loop if the server stops making progress, and the size check after it then fails.
  for (int round = 0; round < 5; ++round) {
    Bytes q = code_body(2000, "CU1707", 33);
    // The held count is the number of 21-byte records received so far. After a full first reply
    // there are 42000 bytes, so the next request says 2000 and the reply must start at that tick
    // with no gap or repeat.
    set_u32(&q[23], uint32_t(ticks.size() / 21));
    set_u16(&q[27], 2000);
    auto parts = ask(c, 20, q);
    ASSERT_EQ(parts[0].code, 20);
    total = get_u32(&parts[0].body[29]);
    const Bytes got = concat_bodies(parts, 33);
    EXPECT_LE(got.size() / 21, 2000u);
    ticks.insert(ticks.end(), got.begin(), got.end());
    if (ticks.size() / 21 >= total) break;
  }
  ASSERT_EQ(total, want.size());
  ASSERT_EQ(ticks.size(), want.size() * 21);
  // Tick times count from the session date, which for a night market is not the trading day, so
  // the expected records need the date from the engine's path.
  const int session_date = engine_->path(cu, 20170615)->session_date;
  double buyer = 0, volume = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const Bytes rec = tick_record(*engine_, cu, session_date, want[i]);
    ASSERT_EQ(Bytes(ticks.begin() + long(i * 21), ticks.begin() + long(i * 21 + 21)), rec) << i;
    const uint8_t dir = ticks[i * 21 + 4];
    double cum = 0;
    std::memcpy(&cum, &ticks[i * 21 + 9], 8);
    const double v = cum - volume;
    volume = cum;
    // Volumes in the ticks are cumulative, so each trade is the difference from the tick before.
    // Direction 1 goes wholly to the buyer and 3 is split. Cumulative 10, 16, 20 with directions
    // 1, 3, 2 gives the buyer 10 + 3 + 0 = 13 and leaves the seller 7.
    buyer += dir == 1 ? v : dir == 3 ? v / 2 : 0;
  }
  // Night ticks carry hours 24 and more of the session date.
  EXPECT_GE((get_u32(&ticks[ticks.size() - 21]) >> 12) & 63, 24u);
  // The trend header: offset 41 of the file (header byte 16) is the buyer side of the ticks.
  auto parts = ask(c, 10, code_body(2000, "CU1707", 26));
  ASSERT_EQ(parts[0].code, 10);
  ASSERT_GE(parts[0].body.size(), 50u);
  float buyer_side = 0, seller_side = 0;
  // The trend header follows the 26 bytes that every part repeats. Its sides are floats while the
  // sums above are doubles, hence the float comparison.
  std::memcpy(&seller_side, &parts[0].body[26 + 12], 4);
  std::memcpy(&buyer_side, &parts[0].body[26 + 16], 4);
  EXPECT_FLOAT_EQ(buyer_side, float(buyer));
  EXPECT_FLOAT_EQ(seller_side, float(volume - buyer));
  EXPECT_EQ(get_u32(&parts[0].body[26 + 20]), total);
  // Records: the opening auction, then one per started minute; the last one partial.
  const std::vector<TrendPoint> pts = trend_at(*engine_, cu, kNow);
  const Bytes recs = concat_bodies(parts, 26, 24);
  ASSERT_EQ(recs.size(), pts.size() * 44);
  for (size_t i = 0; i < pts.size(); ++i)
    ASSERT_EQ(Bytes(recs.begin() + long(i * 44), recs.begin() + long(i * 44 + 44)), trend_record44(1, pts[i])) << i;
  double last_volume = 0;
  // The cumulative volume of the last trend record must match that of the last tick, which ties
  // the partial minute to the same instant as the tick reply.
  std::memcpy(&last_volume, &recs[recs.size() - 44 + 8], 8);
  EXPECT_DOUBLE_EQ(last_volume, volume);
  // From the last local record on.
  Bytes q = code_body(2000, "CU1707", 26);
  // The index asked for is itself part of the answer. With 80 records the request says 77 and gets
  // 77, 78 and 79, so a client can replace its partial last record.
  set_u16(&q[23], uint16_t(pts.size() - 3));
  parts = ask(c, 10, q);
  EXPECT_EQ(concat_bodies(parts, 26, 24).size(), 3u * 44);
  // Code 11: the latest 50, oldest first.
  Bytes q11 = code_body(2000, "CU1707", 27);
  set_u32(&q11[23], 50);
  parts = ask(c, 11, q11);
  const Bytes last50 = concat_bodies(parts, 27);
  ASSERT_EQ(last50.size(), 50u * 21);
  EXPECT_EQ(Bytes(last50.end() - 21, last50.end()), Bytes(ticks.end() - 21, ticks.end()));
}

TEST_F(MarketRepliesTest, BarSelectionByStartAndEnd) {
  ScriptClient c;
  login(c, "demo");
  const Contract& cu = contract(2000, "CU1707");
  // One selection of bars: kind and time limits go into the request, with 0 for no limit. The
  // field most caps the number of bars expected back.
  struct Sel {
    uint8_t kind;
    uint32_t start, end;
    uint32_t wanted;
    size_t most;
  };
  const uint32_t start = packed_datetime(20170612, 10 * 60);
  const uint32_t end = packed_datetime(20170609, 14 * 60);
  const Sel sels[] = {{1, 0, 0, 200, 200}, {1, start, 0, 500, 500}, {1, 0, end, 200, 200},
                      {8, 0, 0, 200, 200}, {8, packed_datetime(20170301, 0), 0, 500, 500}, {7, 0, end, 200, 200}};
  for (const Sel& s : sels) {
    SCOPED_TRACE("kind " + std::to_string(s.kind) + " start " + std::to_string(s.start) + " end " + std::to_string(s.end));
    Bytes q(40, 0);
    q[0] = s.kind;
    set_u16(&q[1], 2000);
    std::memcpy(&q[3], "CU1707", 6);
    set_u32(&q[24], s.wanted);
    set_u32(&q[30], s.start);
    set_u32(&q[36], s.end);
    auto parts = ask(c, 12, q);
    ASSERT_EQ(parts[0].code, 12);
    EXPECT_EQ(get_u32(&parts[0].body[24]), s.wanted);
    const Bytes bars = concat_bodies(parts, 28);
    ASSERT_EQ(bars.size() % 46, 0u);
    const size_t n = bars.size() / 46;
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, s.most);
    // Without a start the reply must be filled to the wanted count. With a start, the number
    // depends on how much trading lies after it, so only the upper bound holds.
    if (!s.start) { EXPECT_EQ(n, s.most) << "enough history for a full reply"; }
    uint32_t prev = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t t = get_u32(&bars[i * 46 + 2]);
      EXPECT_EQ(get_u16(&bars[i * 46]), 0);
      // Packed times keep the larger units in the higher bits, so comparing them as integers
      // compares them in time. Starting prev at 0 also refuses a zero time in the first bar.
      ASSERT_GT(t, prev) << "ascending";
      prev = t;
      if (s.start) { ASSERT_GE(t, s.start); }
      if (s.end) { ASSERT_LE(t, s.end); }
    }
    // Intraday bars end before the running minute; day bars stop before today.
    if (s.kind == 8) { EXPECT_LT(prev, packed_datetime(20170615, 0)); }
    else { EXPECT_LE(prev, packed_datetime(20170615, 10 * 60 + 17)); }
  }
  // The latest 1-minute bars equal the engine's bars of today and yesterday.
  Bytes q(40, 0);
  q[0] = 1;
  set_u16(&q[1], 2000);
  std::memcpy(&q[3], "CU1707", 6);
  set_u32(&q[24], 200);
  const Bytes bars = concat_bodies(ask(c, 12, q), 28);
  const std::vector<BarPoint> today = day_bars(*engine_, cu, 20170615, 1, kNow);
  ASSERT_EQ(bars.size(), 200u * 46);
  // Must come before the loop: the index below subtracts 200 from an unsigned size. With 300 bars,
  // i = 0 compares with bar 100 and i = 199 with bar 299.
  ASSERT_GE(today.size(), 200u);
  for (size_t i = 0; i < 200; ++i)
    ASSERT_EQ(Bytes(bars.begin() + long(i * 46), bars.begin() + long(i * 46 + 46)), wire_bar(today[today.size() - 200 + i]));
}

TEST_F(MarketRepliesTest, HistoryTrendOfADayOrTheRefusal) {
  ScriptClient c;
  login(c, "demo");
  const Contract& cu = contract(2000, "CU1707");
  // A Saturday: no trading, the refusal the request queue looks for.
  Bytes q = code_body(2000, "CU1707", 28);
  set_u32(&q[23], packed_datetime(20170617, 0));
  auto parts = ask(c, 31, q);
  ASSERT_EQ(parts[0].code, 2);
  // In a refusal the reason byte is at offset 2 and the text fills the rest from offset 3.
  EXPECT_EQ(parts[0].body[2], 20);
  EXPECT_EQ(get_text(&parts[0].body[3], parts[0].body.size() - 3), std::string("无该日历史数据"));
  // Before the history start, too.
  set_u32(&q[23], packed_datetime(20100104, 0));
  EXPECT_EQ(ask(c, 31, q)[0].code, 2);
  // The day before: every minute, the header's sides from the day's ticks.
  set_u32(&q[23], packed_datetime(20170614, 0));
  parts = ask(c, 31, q);
  ASSERT_EQ(parts[0].code, 31);
  EXPECT_EQ(parts[0].body[27], 1);
  const std::vector<TrendPoint> pts = day_trend(*engine_, cu, 20170614);
  // Here 28 bytes repeat in each part and a 20-byte header comes once, so the first record starts
  // at byte 48. The buyer side read below is the last float of that header.
  const Bytes recs = concat_bodies(parts, 28, 20);
  ASSERT_EQ(recs.size(), pts.size() * 36);
  EXPECT_EQ(Bytes(recs.end() - 36, recs.end()), history_record(1, pts.back()));
  const std::vector<TapeTick> tape = engine_->tape(cu, 20170614);
  float buyer_side = 0;
  std::memcpy(&buyer_side, &parts[0].body[28 + 16], 4);
  EXPECT_FLOAT_EQ(buyer_side, float(tape.back().cum_buyer));
  // An index has trend kind 2 with 28-byte records.
  Bytes qi = code_body(1000, "000300", 28);
  set_u32(&qi[23], packed_datetime(20170614, 0));
  parts = ask(c, 31, qi);
  ASSERT_EQ(parts[0].code, 31);
  EXPECT_EQ(parts[0].body[27], 2);
  EXPECT_EQ(concat_bodies(parts, 28, 20).size() % 28, 0u);
}

TEST_F(MarketRepliesTest, SortRecordsInRequestOrderForEveryRecordSize) {
  ScriptClient c;
  login(c, "demo");
  const auto& list = sim_->world().listing(2000, 20170615);
  ASSERT_GT(list.size(), 3u);
  // Chosen to be out of index order, to include an index that is not listed, and to cross into a
  // second market, so a server that sorted, dropped or merged items would fail.
  const std::vector<std::pair<uint16_t, uint16_t>> items = {{2000, 3}, {2000, 0}, {2000, 999}, {2001, 1}};
  struct Cat {
    uint8_t cat;
    size_t rec;
    size_t leading;
  };
  // Every category of the request table, with its record size.
  const Cat cats[] = {{0, 8, 0},   {1, 8, 0},   {2, 8, 0},   {3, 8, 0},   {4, 8, 0},   {8, 8, 0},   {9, 8, 0},
                      {12, 8, 0},  {21, 8, 0},  {23, 8, 0},  {22, 8, 0},  {24, 8, 0},  {5, 12, 0},  {6, 12, 0},
                      {7, 12, 0},  {10, 12, 0}, {11, 12, 0}, {30, 12, 0}, {31, 12, 0}, {32, 12, 0}, {40, 12, 0},
                      {13, 16, 0}, {14, 12, 0}, {15, 12, 0}, {16, 20, 0}, {17, 12, 2}, {18, 20, 0}, {25, 12, 0},
                      {26, 12, 0}, {37, 20, 0}};
  for (const Cat& k : cats) {
    SCOPED_TRACE("category " + std::to_string(k.cat));
    Bytes q(9, 0);
    q[0] = k.cat;
    // In the list form this field is the number of items, and the market and index pairs are
    // appended after the 9 header bytes.
    set_u16(&q[5], uint16_t(items.size()));
    for (auto [m, i] : items) {
      put_u16(q, m);
      put_u16(q, i);
    }
    auto parts = ask(c, 101, q);
    ASSERT_EQ(parts[0].code, 101);
    for (const Packet& p : parts) ASSERT_EQ(p.body[0], k.cat);
    const Bytes recs = concat_bodies(parts, 1);
    // Category 17 puts two records before the requested ones, so its reply holds (4 + 2) * 12 = 72
    // bytes. An unknown item still takes its record.
    ASSERT_EQ(recs.size(), (items.size() + k.leading) * k.rec);
    if (k.leading) {
      EXPECT_EQ(get_u16(&recs[0]), 1000);
      EXPECT_EQ(get_u16(&recs[k.rec]), 1001);
    }
    for (size_t i = 0; i < items.size(); ++i) {
      const uint8_t* r = &recs[(k.leading + i) * k.rec];
      EXPECT_EQ(get_u16(r), items[i].first);
      EXPECT_EQ(get_u16(r + 2), items[i].second);
    }
    // The unknown contract index carries the no-value marker (or 0 for doubles).
    const uint8_t* unknown = &recs[(k.leading + 2) * k.rec];
    // The record size does not tell the value type: categories 5 and 14 both use 12 bytes, yet 5
    // holds a double and 14 does not. For doubles the check reads the first four bytes, which are
    // zero in 0.0.
    const bool doubles = k.cat == 5 || k.cat == 6 || k.cat == 7 || k.cat == 10 || k.cat == 11 || k.cat == 30 ||
                         k.cat == 31 || k.cat == 32 || k.cat == 40 || k.cat == 16 || k.cat == 18;
    if (!doubles) { EXPECT_EQ(get_u32(unknown + 4), 0x80000000u); }
    if (doubles) { EXPECT_EQ(get_u32(unknown + 4), 0u); }
  }
  // The last price of the front month, as the engine has it.
  Bytes q(9, 0);
  q[0] = 4;
  set_u16(&q[5], 1);
  put_u16(q, 2000);
  put_u16(q, 0);
  const Bytes r = concat_bodies(ask(c, 101, q), 1);
  EXPECT_EQ(int32_t(get_u32(&r[4])), engine_->quote_at(2000, 0, kNow)->last);
  // A block request walks the market in contract-index order.
  Bytes qb(9, 0);
  qb[0] = 5;
  // A 1 here selects the block form: the field at 5 is then a market instead of a count, and no
  // item list follows.
  set_u32(&qb[1], 1);
  set_u16(&qb[5], 2000);
  set_u16(&qb[7], 0xFFFF);
  const Bytes rb = concat_bodies(ask(c, 101, qb), 1);
  ASSERT_EQ(rb.size(), list.size() * 12);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(get_u16(&rb[i * 12 + 2]), i);
}

TEST_F(MarketRepliesTest, ReorderAndSimdelayEachOnce) {
  ScriptClient c;
  login(c, "demo");
  ASSERT_EQ(sim_->add_rule("info code=11 nth=1 -> reorder"), "");
  ASSERT_EQ(sim_->add_rule("info code=18 nth=2 -> simdelay 1000"), "");
  Bytes q11 = code_body(2000, "CU1707", 27);
  set_u32(&q11[23], 5);
  Bytes q18(27, 0);
  set_u16(&q18[0], 1000);
  std::memcpy(&q18[6], "600519", 6);
  // Both requests go out before anything is read. The reply to 11 is held back until the one to 18
  // has passed, so calling ask for it first would leave it waiting.
  ASSERT_TRUE(c.request(11, q11));
  ASSERT_TRUE(c.request(18, q18));
  std::vector<Packet> a, b;
  ASSERT_TRUE(c.read_reply(a));
  ASSERT_TRUE(c.read_reply(b));
  EXPECT_EQ(a[0].code, 18);
  EXPECT_EQ(b[0].code, 11);
  EXPECT_EQ(a[0].body.size(), 27u);  // a share without events: no weight records
  // The second 18 waits for simulated time.
  ASSERT_TRUE(c.request(18, q18));
  Packet p;
  // The delay counts simulated milliseconds, so 300 ms of real waiting brings nothing until the
  // clock is advanced by the full 1000.
  EXPECT_FALSE(c.read(p, 300));
  sim_->advance(1000);
  ASSERT_TRUE(c.read(p, 60000));
  EXPECT_EQ(p.code, 18);
}

TEST_F(MarketRepliesTest, RightsRefuseAMarketTheUserLacksUnlessTheCheckIsOff) {
  ScriptClient c;
  login(c, "noopt");
  Bytes q = code_body(2001, "CU1708C46000", 26);
  EXPECT_EQ(ask(c, 10, q)[0].code, 2);
  // The same user and link get a trend for market 2000, so the refusal above depends on the market
  // and not on the login or the request code.
  EXPECT_EQ(ask(c, 10, code_body(2000, "CU1707", 26))[0].code, 10);
  ASSERT_EQ(sim_->add_rule("info right-check=off"), "");
  EXPECT_EQ(ask(c, 10, q)[0].code, 10);
}

TEST_F(MarketRepliesTest, MessagesAndPasswordChanges) {
  ScriptClient c;
  login(c, "demo");
  Bytes q(12, 0);
  set_u16(&q[0], 1);
  auto parts = ask(c, 120, q);
  ASSERT_EQ(parts[0].code, 120);
  // One message of 234 bytes follows the 12-byte header. Its path field starts at 106 and is 128
  // long, which ends exactly at 234.
  ASSERT_EQ(parts[0].body.size(), 12u + 234);
  EXPECT_EQ(get_u32(&parts[0].body[8]), 1u);
  EXPECT_EQ(get_text(&parts[0].body[12 + 106], 128), "msg/sys/1.html");
  // Nothing new: the refusal the client ignores.
  set_u16(&q[0], 2);
  set_u16(&q[2], 2);
  parts = ask(c, 120, q);
  EXPECT_EQ(parts[0].code, 2);
  EXPECT_EQ(parts[0].body[2], 0);
  // Password change, protocol 1 form: wrong current password, then right.
  Bytes p30(40, 0);
  std::memcpy(&p30[0], "demo", 4);
  std::memcpy(&p30[16], "nope", 4);
  std::memcpy(&p30[28], "fresh", 5);
  parts = ask(c, 30, p30);
  ASSERT_EQ(parts[0].code, 2);
  EXPECT_EQ(parts[0].body[2], 21);
  // Both passwords have four letters, so this overwrites the wrong one completely; a shorter one
  // would leave old letters behind it.
  std::memcpy(&p30[16], "demo", 4);
  EXPECT_EQ(ask(c, 30, p30)[0].code, 30);
  // The new password holds for the next login.
  ScriptClient d;
  EXPECT_TRUE(d.connect("127.0.0.1", sim_->ports().info));
  EXPECT_TRUE(d.request(4, login_body_p2(8888, "demo", "fresh", kVersion)));
  Packet p;
  ASSERT_TRUE(d.read(p));
  EXPECT_EQ(p.code, 4);
}
