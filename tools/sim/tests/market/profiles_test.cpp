// Benchmark modes: the replay of quote rings with the GOTZ latency probe, and the history and
// board profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "support/push_client.h"
#include "zqsim/simulator.h"

using namespace zqfix;

namespace {

std::unique_ptr<zqsim::Simulator> started(const std::string& replay) {
  zqsim::Config cfg;
  cfg.start = sim_time_from_beijing(20170615, 10, 30, 0);
  cfg.log_level = 0;
  cfg.replay = replay;
  auto sim = std::make_unique<zqsim::Simulator>(cfg);
  sim->start();
  return sim;
}

// Logs in on the info link, then on the push link, and reads the market items of the login
// into `login` (the info link stays open as long as `info` lives).
void push_login(zqsim::Simulator& sim, ScriptClient& info, PushClient& p, PushFrame& login) {
  const uint32_t sn = info_login(info, sim.ports().info, "demo");
  ASSERT_NE(sn, 0u);
  ASSERT_TRUE(p.connect(sim.ports().push));
  ASSERT_TRUE(p.login(sn, "demo"));
  ASSERT_TRUE(p.read(login));
}

}  // namespace

TEST(ReplayMode, RingItemsAtTheRateWithTheLatencyProbe) {
  auto sim = started("quotes=4000,contracts=2,batch=16,latency=100");
  ScriptClient info;
  PushClient p;
  PushFrame first;
  ASSERT_NO_FATAL_FAILURE(push_login(*sim, info, p, first));
  const auto subscribed = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}, {2000, "CU1708"}, {2000, "CU1709"}}));
  // The initial snapshot of the three comes first, in its own frame.
  for (;;) {
    ASSERT_TRUE(p.read(first));
    bool snapshot = false;
    for (const PushItem& it : split_items(first.body)) snapshot |= it.type == 11;
    if (snapshot) break;
  }
  // Then 600 ms of the replay, counted from its first frame; a slow read on a loaded machine
  // does not end the count early.
  std::vector<PushFrame> frames;
  PushFrame f;
  ASSERT_TRUE(p.read(f, 60000));
  frames.push_back(f);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until)
    if (p.read(f, 100)) frames.push_back(f);
  // Everything read was released after the subscription.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - subscribed).count();
  std::map<std::string, int> codes;
  int probes = 0, quotes = 0;
  for (const PushFrame& f : frames) {
    const std::vector<PushItem> items = split_items(f.body);
    for (const PushItem& it : items) {
      if (it.type == 1 && get_text(&it.data[42], 21) == "GOTZ") {
        ++probes;
        const uint32_t hms = get_u32(&it.data[67 + 8]);  // ask-1 price: the send time
        EXPECT_LT(hms % 100, 60u);
        EXPECT_LT(hms / 100 % 100, 60u);
        EXPECT_LT(get_u32(&it.data[67 + 12]), 1000u);  // ask-1 volume: the milliseconds
        EXPECT_EQ(get_u32(&it.data[67]), uint32_t(probes));  // bid-1 price: the sequence
      } else if (it.type == 5) {
        ++quotes;
        ++codes[get_text(&it.data[46], 21)];
      }
    }
  }
  // About 4,000 a second for 0.6 s; the first two subscribed contracts only; frames of 16. A
  // reader held up by a loaded machine finds a backlog: never more than the rate since the
  // subscription and the bucket's one second's worth.
  EXPECT_GT(quotes, 400);
  EXPECT_LT(quotes, 4000 * seconds + 4000);
  for (const PushFrame& x : frames) EXPECT_LE(split_items(x.body).size(), 17u);
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes.count("CU1709"), 0u);
  EXPECT_GE(probes, 3);
  // A contract's items step through a cycle: the last price moves, the volume grows.
  std::map<int32_t, int> lasts;
  double volume = -1;
  int grew = 0;
  for (const PushFrame& f : frames)
    for (const PushItem& it : split_items(f.body))
      if (it.type == 5 && get_text(&it.data[46], 21) == "CU1707") {
        ++lasts[int32_t(get_u32(&it.data[14]))];
        double v;
        std::memcpy(&v, &it.data[22], 8);
        grew += v > volume;
        volume = v;
      }
  EXPECT_GE(lasts.size(), 3u);
  EXPECT_GT(grew, 10);
  const std::string stats = sim->command("push stats");
  EXPECT_EQ(stats.rfind("OK items=", 0), 0u) << stats;
  EXPECT_TRUE(sim->violations().empty());
  sim->stop();
}

// A subscription of every contract of the world: the replay of the first ones does not
// wait for the initial snapshots of the later batches.
TEST(ReplayMode, ItemsFlowWhileALongSubscriptionIsAnswered) {
  auto sim = started("quotes=20000,contracts=20,batch=16,latency=0");
  ScriptClient info;
  PushClient p;
  PushFrame f;
  ASSERT_NO_FATAL_FAILURE(push_login(*sim, info, p, f));
  std::vector<std::pair<uint16_t, std::string>> all;
  for (const Market& m : sim->world().markets)
    for (const Contract& c : sim->world().listing(m.id, sim->world().ref_day)) all.push_back({m.id, c.code});
  ASSERT_GT(all.size(), 512u);
  for (size_t i = 0; i < all.size(); i += 128)
    ASSERT_TRUE(p.subscribe2(32, std::vector<std::pair<uint16_t, std::string>>(
                                     all.begin() + long(i), all.begin() + long(std::min(all.size(), i + 128)))));
  // Reference items (type 11) come only with the initial snapshots; a quote of the first 20
  // read after the first snapshot and before the last is the replay's.
  std::set<std::string> first;
  for (size_t i = 0; i < 20; ++i) first.insert(all[i].second);
  const std::string last_code = all.back().second;
  bool snapshot_seen = false, replay_between = false, last_seen = false;
  std::map<std::string, int> quotes;
  while (!last_seen && p.read(f)) {
    for (const PushItem& it : split_items(f.body)) {
      if (it.type == 11) {
        snapshot_seen = true;
        last_seen |= get_text(&it.data[34], 21) == last_code;
      } else if (snapshot_seen && !last_seen && it.type >= 1 && it.type <= 6 && it.data.size() > 46 + 21) {
        const std::string code = get_text(&it.data[it.type >= 5 ? 46 : 42], 21);
        if (first.count(code) && ++quotes[code] > 1) replay_between = true;  // (one is its snapshot)
      }
    }
  }
  ASSERT_TRUE(last_seen);
  EXPECT_TRUE(replay_between);
  EXPECT_TRUE(sim->violations().empty());
  sim->stop();
}

TEST(BenchmarkProfiles, HistoryAndBoard) {
  auto sim = started("history=15000,board=320");
  ScriptClient c;
  ASSERT_NE(info_login(c, sim->ports().info, "demo"), 0u);
  // Every bar request gets up to 15,000 bars.
  Bytes q(40, 0);
  q[0] = 1;
  set_u16(&q[1], 2000);
  std::memcpy(&q[3], "CU1707", 6);
  set_u32(&q[24], 200);
  std::vector<Packet> parts;
  ASSERT_TRUE(c.request(12, q));
  ASSERT_TRUE(c.read_reply(parts, 60000));
  size_t bars = 0;
  for (const Packet& p : parts) bars += (p.body.size() - 28) / 46;
  EXPECT_EQ(bars, 15000u);
  // Every sort reply has 320 records.
  Bytes s(9, 0);
  s[0] = 4;
  set_u16(&s[5], 1);
  put_u16(s, 2000);
  put_u16(s, 0);
  ASSERT_TRUE(c.request(101, s));
  ASSERT_TRUE(c.read_reply(parts));
  size_t recs = 0;
  for (const Packet& p : parts) recs += (p.body.size() - 1) / 8;
  EXPECT_EQ(recs, 320u);
  EXPECT_TRUE(sim->violations().empty());
  sim->stop();
}
