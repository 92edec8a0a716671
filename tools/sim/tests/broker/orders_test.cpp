// Orders against the broker back end through the trader library: the checks of an insert in
// their order, the asynchronous refusals, acceptance, fills in both report modes, cancels,
// positions, funds and the maximum volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/trader_harness.h"
#include "zqfix/price.h"
#include "zqsim/broker.h"

using simtest::Harness;
using simtest::Msg;
using simtest::shape;
using simtest::i32_at;
using simtest::f64_at;

namespace {

struct OrderView {
  char submit, status;
  int volume, traded, left;
  double price;
  std::string ref, sysid, remark, trade_id, insert_time, cancel_time;
};
OrderView order_of(const Msg& m) {
  OrderView v{};
  const char* p = m.data.data();
  v.submit = p[165];
  v.status = p[166];
  std::memcpy(&v.price, p + 168, 8);
  std::memcpy(&v.volume, p + 176, 4);
  std::memcpy(&v.traded, p + 180, 4);
  std::memcpy(&v.left, p + 184, 4);
  v.ref = std::string(p + 128, strnlen(p + 128, 13));
  v.sysid = std::string(p + 144, strnlen(p + 144, 21));
  v.remark = std::string(p + 64, strnlen(p + 64, 64));
  v.insert_time = std::string(p + 196, strnlen(p + 196, 9));
  v.cancel_time = std::string(p + 205, strnlen(p + 205, 9));
  v.trade_id = std::string(p + 214, strnlen(p + 214, 21));
  return v;
}

TEST(TraderOrders, InsertChecksInTheirOrder) {
  Harness h;
  std::string ref, msg;
  // Not logged in.
  EXPECT_EQ(h.order("SHFE", "cu1707", 46000, 1, '0', '0', &ref, &msg), -1);
  EXPECT_EQ(msg, "未登录");
  h.login_ok();
  struct {
    const char* ex;
    const char* code;
    double price;
    int volume;
    char offset;
    char ptype;
    int result;
    const char* text;
  } cases[] = {
      {"SHFE", "xx9999", 1, 1, '0', 0, 2, "合约不存在"},
      {"SHFE", "cu1707", 46000, 0, '0', 0, 4, "报单数量不合法"},
      {"SHFE", "cu1707", 46005, 1, '0', 0, 5, "报单价格不是最小变动价位的整数倍"},
      {"SHFE", "cu1707", 0, 1, '0', 0, 6, "上期所不支持市价单"},
      {"DCE", "m1709", 2750, 1, '2', 0, 7, "不支持强平"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(h.order(c.ex, c.code, c.price, c.volume, '0', c.offset, &ref, &msg, c.ptype), c.result) << c.code;
    EXPECT_EQ(msg, c.text);
  }
  EXPECT_EQ(h.pending(), 0u);
  // Outside the continuous sessions (the midday break): each exchange's closed text.
  h.cmd("set-time 2017-06-15 12:00:00");
  EXPECT_EQ(h.order("SHFE", "cu1707", 46000, 1, '0', '0', &ref, &msg), 3);
  EXPECT_EQ(msg, "不是交易时间");
  EXPECT_EQ(h.order("CZCE", "SR709", 6500, 1, '0', '0', &ref, &msg), 3);
  EXPECT_EQ(msg, "未处于开盘状态");
  EXPECT_EQ(h.order("CFFEX", "IF1707", 3550, 1, '0', '0', &ref, &msg), 3);
  EXPECT_EQ(msg, "不是交易时间");
  h.cmd("broker set 00001234 closedtail on");
  EXPECT_EQ(h.order("DCE", "m1709", 2750, 1, '0', '0', &ref, &msg), 3);
  EXPECT_EQ(msg.rfind("不是交易时间 Server message: ", 0), 0u) << msg;
  // broker exch opens an exchange regardless of its sessions.
  h.cmd("broker exch SHFE open");
  EXPECT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0', &ref, &msg), 0);
  EXPECT_EQ(ref, "1");
}

TEST(TraderOrders, AcceptanceBandAndAsynchronousRefusals) {
  Harness h;
  h.login_ok();
  std::string ref;
  ASSERT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0', &ref), 0);
  EXPECT_EQ(ref, "1");
  OrderView a = order_of(h.next()), b = order_of(h.next());
  EXPECT_EQ(a.status, '3');
  EXPECT_EQ(a.submit, '0');
  EXPECT_EQ(b.status, '3');
  EXPECT_EQ(b.submit, '3');
  EXPECT_FALSE(b.sysid.empty());
  EXPECT_EQ(b.ref, "1");
  EXPECT_EQ(b.insert_time, "10:00:00");
  // Outside the day's limits: rejected by the exchange.
  ASSERT_EQ(h.order("SHFE", "cu1707", 48000, 1, '0', '0', &ref), 0);
  EXPECT_EQ(ref, "2");
  Msg band = h.next();
  OrderView c = order_of(band);
  EXPECT_EQ(c.status, '4');
  EXPECT_EQ(c.submit, '4');
  EXPECT_EQ(c.remark, "报单价格超出涨跌停板");
  // Closing more than is closable; SHFE close-today without a today position.
  ASSERT_EQ(h.order("DCE", "m1707", 2750, 11, '1', '1'), 0);
  Msg e1 = h.next();
  EXPECT_EQ(e1.kind, 6);
  EXPECT_EQ(e1.status, 1);
  EXPECT_EQ(e1.data, "平仓数量超过可平仓数量");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46000, 1, '1', '3'), 0);
  EXPECT_EQ(h.next().data, "平今数量超过可平今数量");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46000, 4, '1', '1'), 0);
  EXPECT_EQ(h.next().data, "平仓数量超过可平仓数量");
  h.finalize();
  // A small account cannot open a stock-index future.
  h.login_ok("00009999", "000000");
  ASSERT_EQ(h.order("CFFEX", "IF1707", 3550, 1, '0', '0'), 0);
  Msg f = h.next();
  EXPECT_EQ(f.kind, 6);
  EXPECT_EQ(f.data, "可用资金不足");
}

// One marketable buy in each report mode and each fill policy.
struct FillCase {
  const char* account;
  const char* password;
  const char* policy;
  const char* shape;
};
class TraderFills : public ::testing::TestWithParam<FillCase> {};

TEST_P(TraderFills, ReportsEachFill) {
  FillCase c = GetParam();
  Harness h;
  h.cmd(std::string("broker fill ") + c.account + " " + c.policy);
  h.login_ok(c.account, c.password);
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  auto msgs = h.drain();
  EXPECT_EQ(shape(msgs), c.shape);
  // Replies per policy: accepted twice, then the fill (an order return and a trade, or one
  // fill notice); a rejection replaces the second acceptance.
  std::string policy = c.policy;
  bool notice = std::string(c.account) == "00005678";
  size_t want = policy == "cross" || policy == "never" || policy == "reject" ? 2 : notice ? 3 : 4;
  EXPECT_EQ(msgs.size(), want);
  if (policy == "reject" && msgs.size() == 2) {
    EXPECT_EQ(order_of(msgs[1]).status, '4');
    EXPECT_EQ(order_of(msgs[1]).submit, '4');
  }
  if (std::string(c.account) == "00005678" && std::string(c.policy) == "book" && msgs.size() == 3) {
    OrderView n = order_of(msgs[2]);
    EXPECT_EQ(n.volume, 0);
    EXPECT_EQ(n.traded, 2);
    EXPECT_EQ(n.left, 0);
    EXPECT_EQ(n.price, 46010);
    EXPECT_EQ(n.status, '0');
    EXPECT_FALSE(n.trade_id.empty());
  }
  if (std::string(c.account) == "00001234" && msgs.size() == 4) {
    OrderView o = order_of(msgs[2]);
    EXPECT_EQ(o.status, '0');
    EXPECT_EQ(o.traded, 2);
    double px;
    int vol;
    std::memcpy(&px, msgs[3].data.data() + 96, 8);
    std::memcpy(&vol, msgs[3].data.data() + 104, 4);
    EXPECT_EQ(px, 46010);
    EXPECT_EQ(vol, 2);
    EXPECT_EQ(std::string(msgs[3].data.data() + 32), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Policies, TraderFills,
    ::testing::Values(FillCase{"00001234", "123456", "book", "21:0:r* 22:0:r"},
                      FillCase{"00001234", "123456", "full", "21:0:r* 22:0:r"},
                      FillCase{"00001234", "123456", "cross", "21:0:r*"},
                      FillCase{"00001234", "123456", "never", "21:0:r*"},
                      FillCase{"00001234", "123456", "reject", "21:0:r*"},
                      FillCase{"00005678", "888888", "book", "21:0:r*"},
                      FillCase{"00005678", "888888", "full", "21:0:r*"},
                      FillCase{"00005678", "888888", "cross", "21:0:r*"},
                      FillCase{"00005678", "888888", "never", "21:0:r*"},
                      FillCase{"00005678", "888888", "reject", "21:0:r*"},
                      FillCase{"00005678", "888888", "partial:1", "21:0:r*"}));

TEST(TraderFillScripts, PartialOverThreeSlotsAndTheNoticeScripts) {
  Harness h;
  h.cmd("broker fill 00005678 partial:1");
  h.login_ok("00005678", "888888");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 3, '0', '0'), 0);
  auto first = h.drain();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(order_of(first[2]).left, 2);
  h.sim().advance(500);
  auto second = h.drain();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(order_of(second[0]).left, 1);
  h.sim().advance(500);
  auto third = h.drain();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(order_of(third[0]).left, 0);
  EXPECT_EQ(order_of(third[0]).status, '0');
  // Scripts: a notice twice, a missed notice, an older state after a newer one.
  ASSERT_EQ(h.sim().add_rule("broker on=fill nth=1 -> dup-notice"), "");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  auto dup = h.drain();
  ASSERT_EQ(dup.size(), 4u);
  EXPECT_EQ(dup[2].data, dup[3].data);
  h.sim().advance(500);
  h.drain();
  h.sim().clear_rules("broker");
  ASSERT_EQ(h.sim().add_rule("broker on=fill nth=1 -> skip-notice"), "");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  EXPECT_EQ(h.drain().size(), 2u);  // the notice of the first lot is missing
  h.sim().advance(500);
  auto jump = h.drain();
  ASSERT_EQ(jump.size(), 1u);
  EXPECT_EQ(order_of(jump[0]).left, 0);
  h.sim().clear_rules("broker");
  h.cmd("broker fill 00005678 full");
  h.cmd("broker set 00005678 report trades");
  ASSERT_EQ(h.sim().add_rule("broker on=fill -> stale-return"), "");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 1, '0', '0'), 0);
  auto stale = h.drain();
  ASSERT_EQ(shape(stale), "21:0:r* 22:0:r 21:0:r");
  EXPECT_EQ(order_of(stale[2]).status, '0');
  EXPECT_EQ(order_of(stale[4]).status, '3');
}

TEST(TraderCancel, CancelTradedUnknownAndSessionEnd) {
  Harness h;
  h.login_ok();
  std::string ref;
  ASSERT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0', &ref), 0);
  auto acc = h.drain();
  ASSERT_EQ(acc.size(), 2u);
  std::string rec = acc[1].data;
  ASSERT_EQ(h.api().at<ZqOrderAction>(16)(rec.data(), "手工撤单"), 0);
  auto c = h.drain();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(order_of(c[0]).submit, '1');
  EXPECT_EQ(order_of(c[1]).status, '5');
  EXPECT_EQ(order_of(c[1]).cancel_time, "10:00:00");
  // An order all traded: 7:1 with the 13-byte reference and the text.
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 1, '0', '0', &ref), 0);
  auto t = h.drain();
  ASSERT_EQ(t.size(), 4u);
  ASSERT_EQ(h.api().at<ZqOrderAction>(16)(t[2].data.data(), "手工撤单"), 0);
  Msg r = h.next();
  EXPECT_EQ(r.kind, 7);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::string(r.data.data(), 1), ref);
  EXPECT_EQ(r.data.substr(13), "委托已全部成交，不可撤单");
  h.cmd("broker set 00001234 canceltext alt");
  ASSERT_EQ(h.api().at<ZqOrderAction>(16)(t[2].data.data(), "手工撤单"), 0);
  EXPECT_EQ(h.next().data.substr(13), "不允许撤销全部成交状态的委托单");
  std::string unknown = t[2].data;
  std::memcpy(unknown.data() + 128, "9999\0", 5);
  ASSERT_EQ(h.api().at<ZqOrderAction>(16)(unknown.data(), "手工撤单"), 0);
  EXPECT_EQ(h.next().data.substr(13), "找不到该委托");
  // A working order at the day's close is cancelled by the system.
  h.cmd("set-time 2017-06-15 14:59:00");
  ASSERT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0'), 0);
  h.drain();
  h.sim().advance(61000);
  bool seen = false;
  for (auto& m : h.drain())
    if (m.kind == 21 && order_of(m).remark == "收盘撤单") seen = order_of(m).status == '5';
  EXPECT_TRUE(seen);
}

TEST(TraderPositions, CloseTodayMaximumVolumesPriceModesAndSettlement) {
  Harness h;
  h.login_ok();
  auto max_volumes = [&](const char* ex, const char* code, char dir) {
    std::string rec = Harness::contract_record(ex, code);
    EXPECT_EQ(h.api().at<ZqQueryMaxOrderVolume>(14)(code, rec.data(), 0, dir, '0', '1'), 0);
    return h.drain();
  };
  // SHFE: open, close (yesterday), close today; other exchanges: open, close.
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 1, '0', '0'), 0);
  h.drain();
  auto shfe = max_volumes("SHFE", "cu1707", '1');
  ASSERT_EQ(shfe.size(), 3u);
  EXPECT_EQ(shfe[0].data[33], '0');
  EXPECT_EQ(shfe[1].data[33], '1');
  EXPECT_EQ(shfe[2].data[33], '3');
  EXPECT_GT(i32_at(shfe[0].data, 36), 0);
  EXPECT_EQ(i32_at(shfe[1].data, 36), 3);
  EXPECT_EQ(i32_at(shfe[2].data, 36), 1);
  auto dce = max_volumes("DCE", "m1707", '1');
  ASSERT_EQ(dce.size(), 2u);
  EXPECT_EQ(i32_at(dce[1].data, 36), 10);
  // A working close order freezes: closable = position - frozen.
  ASSERT_EQ(h.order("DCE", "m1707", 2760, 4, '1', '1'), 0);
  h.drain();
  EXPECT_EQ(i32_at(max_volumes("DCE", "m1707", '1')[1].data, 36), 6);
  // Close today on SHFE.
  ASSERT_EQ(h.order("SHFE", "cu1707", 45990, 1, '1', '3'), 0);
  auto ct = h.drain();
  EXPECT_EQ(shape(ct), "21:0:r* 22:0:r");
  EXPECT_EQ(i32_at(max_volumes("SHFE", "cu1707", '1')[2].data, 36), 0);
  // Position records: price mode 0 holds prices.
  ASSERT_EQ(h.api().at<ZqQueryInvestorPosition>(19)(0), 0);
  auto pos = h.until_end(11);
  bool cu = false;
  for (auto& p : pos)
    if (p.lparam && std::string(p.data.data()) == "cu1707") {
      cu = true;
      EXPECT_EQ(p.data[32], '2');
      EXPECT_EQ(p.data[34], 0);
      EXPECT_EQ(i32_at(p.data, 36), 3);
      EXPECT_EQ(f64_at(p.data, 40), 46000);  // the today lot closed at its own price
    }
  EXPECT_TRUE(cu);
  // Funds: the record then the file reply.
  ASSERT_EQ(h.api().at<ZqQueryTradingAccount>(18)("20170615", 0), 0);
  Msg f1 = h.next(), f2 = h.next();
  EXPECT_EQ(f1.form, 'r');
  EXPECT_EQ(f2.form, 's');
  double avail = f64_at(f1.data, 88), withdrawable = f64_at(f1.data, 112);
  EXPECT_GT(avail, 0);
  EXPECT_LE(withdrawable, avail);
  EXPECT_NE(f2.data.find("可用资金"), std::string::npos);
  // Settlement at 15:30 moves today's volumes into yesterday's.
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  h.drain();
  EXPECT_EQ(i32_at(max_volumes("SHFE", "cu1707", '1')[2].data, 36), 2);
  h.cmd("set-time 2017-06-15 15:31:00");
  h.drain();
  h.cmd("set-time 2017-06-16 09:01:00");
  h.drain();
  auto after = max_volumes("SHFE", "cu1707", '1');
  EXPECT_EQ(i32_at(after[1].data, 36), 5);
  EXPECT_EQ(i32_at(after[2].data, 36), 0);
  EXPECT_EQ(h.trade_date(), "20170615");  // cached from the login
}

TEST(TraderPositions, MarginAndFees) {
  Harness h;
  h.login_ok("00005678", "888888");
  auto funds = [&] {
    EXPECT_EQ(h.api().at<ZqQueryTradingAccount>(18)("20170615", 0), 0);
    Msg r = h.next();
    h.next();
    return r.data;
  };
  std::string f0 = funds();
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  h.drain();
  std::string f1 = funds();
  // Margin = price x multiplier x rate per lot; cu fees by turnover.
  EXPECT_NEAR(f64_at(f1, 56) - f64_at(f0, 56), 46010.0 * 5 * 0.10 * 2, 1e-6);
  EXPECT_NEAR(f64_at(f1, 64) - f64_at(f0, 64), 46010.0 * 5 * 2 * 0.00005, 1e-6);
  // A stock-index future: closing today costs far more than opening.
  h.cmd("broker book IF1707 last=3550 bid=3549.8:5 ask=3550.2:5");
  ASSERT_EQ(h.order("CFFEX", "IF1707", 3550.2, 1, '0', '0'), 0);
  h.drain();
  std::string f2 = funds();
  ASSERT_EQ(h.order("CFFEX", "IF1707", 3549.8, 1, '1', '1'), 0);
  h.drain();
  std::string f3 = funds();
  double open_fee = f64_at(f2, 64) - f64_at(f1, 64), close_fee = f64_at(f3, 64) - f64_at(f2, 64);
  EXPECT_NEAR(open_fee, 3550.2 * 300 * 0.000023, 1e-6);
  EXPECT_NEAR(close_fee, 3549.8 * 300 * 0.00069, 1e-6);
  EXPECT_NEAR(f64_at(f3, 72) - f64_at(f2, 72), (3549.8 - 3550.2) * 300, 1e-6);  // close profit
  EXPECT_NEAR(f64_at(f3, 88), f64_at(f3, 96) - f64_at(f3, 56) - f64_at(f3, 40) - f64_at(f3, 48), 1e-6);
}

// A market served through the price engine's snapshot interface: a resting buy fills when a
// later slot trades through its price, up to that slot's volume.
class SteppedSnapshot : public zqfix::MarketSnapshot {
 public:
  zqfix::SimTime step = 0;
  std::optional<zqfix::QuoteSnapshot> quote(uint16_t market, const std::string& code, zqfix::SimTime t) const override {
    if (market != 2000 || code != "CU1707") return std::nullopt;
    zqfix::QuoteSnapshot q;
    q.market = market;
    q.code = code;
    q.scale = 1;
    q.trading_day = 20170615;
    q.prev_settle = 46000;
    q.upper = 47380;
    q.lower = 44620;
    q.depth = 1;
    bool later = step && t >= step;
    q.last = later ? 45940 : 46000;
    q.bid[0] = {later ? 45930 : 45990, 5};
    q.ask[0] = {later ? 45950 : 46010, 5};
    q.volume = later ? 1003 : 1000;
    return q;
  }
  std::optional<zqfix::QuoteSnapshot> quote_at(uint16_t, uint16_t, zqfix::SimTime) const override { return std::nullopt; }
  zqfix::MarketClock clock(uint16_t, zqfix::SimTime) const override { return {}; }
};

TEST(TraderMarket, RestingOrderFillsFromTheEngineSnapshot) {
  Harness h;
  auto engine = std::make_shared<SteppedSnapshot>();
  h.sim().with_broker([&](zqsim::Broker& b) { b.set_market(std::make_shared<zqsim::SnapshotView>(h.sim().world(), engine)); });
  h.login_ok();
  ASSERT_EQ(h.order("SHFE", "cu1707", 45950, 5, '0', '0'), 0);
  EXPECT_EQ(h.drain().size(), 2u);  // accepted, resting
  engine->step = h.sim().now() + 1000;
  h.sim().advance(1000);
  auto fills = h.drain();
  ASSERT_EQ(shape(fills), "21:0:r 22:0:r");
  OrderView o = order_of(fills[0]);
  EXPECT_EQ(o.traded, 3);  // the slot traded 3 lots
  EXPECT_EQ(o.status, '1');
  EXPECT_EQ(f64_at(fills[1].data, 96), 45950);
}

// Participation: a resting order takes at most that share of the slot's traded volume.
TEST(TraderMarket, ParticipationLimitsTheRestingFill) {
  Harness h;
  auto engine = std::make_shared<SteppedSnapshot>();
  h.sim().with_broker([&](zqsim::Broker& b) { b.set_market(std::make_shared<zqsim::SnapshotView>(h.sim().world(), engine)); });
  EXPECT_EQ(h.sim().command("broker set 00001234 participation 0").rfind("ERR", 0), 0u);
  EXPECT_EQ(h.sim().command("broker set 00001234 participation 101").rfind("ERR", 0), 0u);
  h.cmd("broker set 00001234 participation 50");
  h.login_ok();
  ASSERT_EQ(h.order("SHFE", "cu1707", 45950, 5, '0', '0'), 0);
  EXPECT_EQ(h.drain().size(), 2u);
  engine->step = h.sim().now() + 1000;
  h.sim().advance(1000);
  auto fills = h.drain();
  ASSERT_EQ(shape(fills), "21:0:r 22:0:r");
  EXPECT_EQ(order_of(fills[0]).traded, 1);  // half of the slot's 3 lots, rounded down
  EXPECT_EQ(i32_at(fills[1].data, 104), 1);
}

// Impact: with "broker impact on" our fills use up the displayed volume of the slot, so a second
// order in the same slot walks to the next level; the next slot shows the book whole again.
TEST(TraderMarket, ImpactUsesUpTheDisplayedVolume) {
  Harness h;
  auto fills_of = [](const std::vector<Msg>& msgs) {
    std::vector<std::pair<double, int>> out;
    for (const Msg& m : msgs)
      if (m.kind == 22) out.push_back({f64_at(m.data, 96), i32_at(m.data, 104)});
    return out;
  };
  using Fills = std::vector<std::pair<double, int>>;
  h.cmd("broker book cu1707 last=46000 bid=45990:5 ask=46010:5,46020:5 upper=47380 lower=44620");
  EXPECT_EQ(h.sim().command("broker impact maybe").rfind("ERR", 0), 0u);
  h.login_ok();
  // Without impact the same five lots serve every order.
  ASSERT_EQ(h.order("SHFE", "cu1707", 46020, 3, '0', '0'), 0);
  EXPECT_EQ(fills_of(h.drain()), (Fills{{46010, 3}}));
  ASSERT_EQ(h.order("SHFE", "cu1707", 46020, 4, '0', '0'), 0);
  EXPECT_EQ(fills_of(h.drain()), (Fills{{46010, 4}}));
  h.cmd("broker impact on");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46020, 3, '0', '0'), 0);
  EXPECT_EQ(fills_of(h.drain()), (Fills{{46010, 3}}));
  ASSERT_EQ(h.order("SHFE", "cu1707", 46020, 4, '0', '0'), 0);
  EXPECT_EQ(fills_of(h.drain()), (Fills{{46010, 2}, {46020, 2}}));
  h.sim().advance(500);
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 5, '0', '0'), 0);
  EXPECT_EQ(fills_of(h.drain()), (Fills{{46010, 5}}));
}

// The pre-open auction: off by default; on, limit orders are taken from 08:55 to 08:59 and cross
// the opening book at 09:00 at its prices; market orders and the last minute are refused.
TEST(TraderMarket, PreOpenAuctionTakesLimitOrders) {
  zqsim::Config cfg = Harness::scripted_config();
  const zqfix::World w = zqfix::World::builtin();
  cfg.start = zqfix::sim_time_from_beijing(w.ref_day, 8, 56, 0);
  Harness h(cfg);
  h.login_ok();
  std::string msg;
  EXPECT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0', nullptr, &msg), 3);
  EXPECT_EQ(msg, "不是交易时间");
  h.cmd("broker auction on");
  EXPECT_EQ(h.sim().command("broker auction soon").rfind("ERR", 0), 0u);
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  auto accepted = h.drain();
  EXPECT_EQ(accepted.size(), 2u) << shape(accepted);  // two order states, no fill before the open
  for (const Msg& m : accepted) EXPECT_EQ(m.kind, 21);
  EXPECT_EQ(h.order("SHFE", "cu1707", 0, 1, '0', '0', nullptr, nullptr, '1'), 3);
  h.sim().set_time(zqfix::sim_time_from_beijing(w.ref_day, 8, 59, 10));
  h.drain();
  EXPECT_EQ(h.order("SHFE", "cu1707", 46010, 1, '0', '0'), 3);
  h.cmd("broker book cu1707 last=45990 bid=45980:5 ask=46000:5 upper=47380 lower=44620");
  h.sim().set_time(zqfix::sim_time_from_beijing(w.ref_day, 9, 0, 0));
  std::vector<double> prices;
  for (const Msg& m : h.drain())
    if (m.kind == 22) prices.push_back(f64_at(m.data, 96));
  EXPECT_EQ(prices, std::vector<double>{46000});  // the opening book's ask, not the order's 46010
}

// The simulator's own price engine is the broker's market by default: an order crosses at the
// engine's displayed price of that SimTime, and a book scripted by hand still wins for its contract.
TEST(TraderMarket, OrderCrossesAtTheEnginePriceOfItsSimTime) {
  zqsim::Config cfg;
  cfg.broker_market = "engine";
  Harness h(cfg);
  const zqfix::PriceEngine& engine = zqfix::PriceEngine::shared(h.sim().world());
  h.sim().advance(90 * 1000);
  const zqfix::SimTime t = h.sim().now();
  auto q = engine.quote(2000, "CU1707", t);
  ASSERT_TRUE(q);
  ASSERT_GT(q->depth, 0);
  ASSERT_GT(q->ask[0].volume, 0);
  const double scale = q->scale ? double(q->scale) : 1.0;
  const double ask = q->ask[0].price / scale, bid = q->bid[0].price / scale;
  h.login_ok();
  ASSERT_EQ(h.order("SHFE", "cu1707", ask, 1, '0', '0'), 0);
  auto msgs = h.drain();
  std::vector<double> fills;
  for (const Msg& m : msgs)
    if (m.kind == 22) fills.push_back(f64_at(m.data, 96));
  ASSERT_EQ(fills.size(), 1u) << shape(msgs);
  EXPECT_EQ(fills[0], ask);
  // A sell at the bid crosses there; the bid is not the scripted book's flat reference.
  ASSERT_EQ(h.order("SHFE", "cu1707", bid, 1, '1', '3'), 0);
  msgs = h.drain();
  fills.clear();
  for (const Msg& m : msgs)
    if (m.kind == 22) fills.push_back(f64_at(m.data, 96));
  ASSERT_EQ(fills.size(), 1u) << shape(msgs);
  EXPECT_EQ(fills[0], bid);
  // A book set by hand overrides the engine for that contract only.
  EXPECT_EQ(h.cmd("broker book cu1707 last=50000 bid=49990:5 ask=50010:5 upper=52000 lower=48000"), "OK");
  ASSERT_EQ(h.order("SHFE", "cu1707", 50010, 1, '0', '0'), 0);
  msgs = h.drain();
  fills.clear();
  for (const Msg& m : msgs)
    if (m.kind == 22) fills.push_back(f64_at(m.data, 96));
  ASSERT_EQ(fills.size(), 1u) << shape(msgs);
  EXPECT_EQ(fills[0], 50010);
  // Back to the flat scripted book by command.
  EXPECT_EQ(h.cmd("broker market scripted"), "OK");
  EXPECT_EQ(h.sim().command("broker market nothing").rfind("ERR", 0), 0u);
}

// The synthetic past trades at the price engine's prices: yesterday's declared positions were
// opened at the engine's last price of 10:30 on the trading day before.
TEST(TraderMarket, SyntheticPastOpensAtTheEnginePrices) {
  zqsim::Config cfg;
  cfg.broker_market = "engine";
  Harness h(cfg);
  const zqfix::World& w = h.sim().world();
  const zqfix::PriceEngine& engine = zqfix::PriceEngine::shared(w);
  const int yesterday = w.prev_trading_day(w.ref_day, 2000);
  auto q = engine.quote(2000, "CU1707", zqfix::sim_time_from_beijing(yesterday, 10, 30, 0));
  ASSERT_TRUE(q);
  const double opened = std::round(q->last / double(q->scale ? q->scale : 1) / 10) * 10;
  h.login_ok();
  ASSERT_EQ(h.api().at<ZqQueryInvestorPosition>(19)(0), 0);
  bool cu = false;
  for (auto& p : h.until_end(11))
    if (p.lparam && std::string(p.data.data()) == "cu1707") {
      cu = true;
      EXPECT_EQ(i32_at(p.data, 36), 3);
      EXPECT_EQ(f64_at(p.data, 40), opened);
    }
  EXPECT_TRUE(cu);
  EXPECT_NE(opened, 46000);  // not the scripted book's reference
}

TEST(TraderPositions, PriceModesOneAndTwo) {
  Harness h;
  h.login_ok("00005678", "888888");
  ASSERT_EQ(h.api().at<ZqQueryInvestorPosition>(19)(0), 0);
  auto pos = h.until_end(11);
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0].data[34], 1);
  EXPECT_EQ(f64_at(pos[0].data, 40), 46000.0 * 1 * 5);  // amount = price x volume x multiplier
  h.finalize();
  h.cmd("broker set 00005678 pricemode 2");
  h.cmd("broker book cu1707 last=46100 bid=46090:5 ask=46110:5");
  h.login_ok("00005678", "888888");
  ASSERT_EQ(h.api().at<ZqQueryInvestorPosition>(19)(0), 0);
  pos = h.until_end(11);
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0].data[34], 2);
  EXPECT_EQ(f64_at(pos[0].data, 56), 46100);
  // holding price = reference - amount / volume / multiplier for a long position
  EXPECT_EQ(46100 - f64_at(pos[0].data, 48) / 1 / 5, 46000);
}

}  // namespace
