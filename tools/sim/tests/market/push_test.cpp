// The push server with a scripted client: login against the sessions, both subscription
// protocols, initial snapshots and changes per slot, market states across the day boundary,
// compression, split sends, slow frames, kick, restart and close.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "support/push_client.h"
#include "support/sim_sandbox.h"
#include "zqfix/price.h"
#include "zqsim/push_server.h"

using namespace zqfix;

namespace {

std::vector<PushItem> items_of(const std::vector<PushFrame>& frames) {
  std::vector<PushItem> v;
  for (const PushFrame& f : frames)
    for (PushItem& it : split_items(f.body)) v.push_back(std::move(it));
  return v;
}

std::string code_of(const PushItem& it) {
  switch (it.type) {
    case 1: case 2: case 3: case 4: return get_text(&it.data[42], 21);
    case 5: case 6: return get_text(&it.data[46], 21);
    case 10: return get_text(&it.data[50], 21);
    case 11: return get_text(&it.data[34], 21);
    case 12: return get_text(&it.data[2], 21);
    default: return "";
  }
}

zqsim::Config config_at(SimTime t) {
  zqsim::Config cfg;
  cfg.start = t;
  cfg.log_level = 0;
  return cfg;
}

class PushTest : public ::testing::Test {
 protected:
  void start(SimTime t) { box_ = std::make_unique<SimSandbox>(config_at(t)); }
  void TearDown() override {
    if (!box_) return;
    auto v = box_->sim().violations();
    EXPECT_TRUE(v.empty()) << (v.empty() ? "" : v[0].text);
  }
  // Info login and push login; the first frame (market items) is read and returned.
  std::vector<PushItem> connect(PushClient& p, ScriptClient& info, const std::string& user = "demo") {
    const uint32_t sn = info_login(info, box_->ports().info, user);
    EXPECT_NE(sn, 0u);
    EXPECT_TRUE(p.connect(box_->ports().push));
    EXPECT_TRUE(p.login(sn, user));
    PushFrame f;
    EXPECT_TRUE(p.read(f)) << p.error;
    return split_items(f.body);
  }
  std::unique_ptr<SimSandbox> box_;
};

const SimTime kMorning = sim_time_from_beijing(20170615, 10, 17, 33);

}  // namespace

TEST_F(PushTest, UnknownSessionIsRefusedUnderStrict) {
  start(kMorning);
  PushClient p;
  ASSERT_TRUE(p.connect(box_->ports().push));
  ASSERT_TRUE(p.login(4242, "demo"));
  EXPECT_TRUE(p.closed_within(2000));
  auto v = box_->sim().violations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].peer, "push");
  box_->sim().clear_violations();
  // Anything but the login first is refused too.
  PushClient q;
  ASSERT_TRUE(q.connect(box_->ports().push));
  ASSERT_TRUE(q.keep_alive());
  EXPECT_TRUE(q.closed_within(2000));
  box_->sim().clear_violations();
  // A number that was given out, after its info connection closed: refused, not the
  // client's fault (a re-login given up while its push login was on the way).
  ScriptClient info;
  const uint32_t sn = info_login(info, box_->ports().info, "demo");
  ASSERT_NE(sn, 0u);
  info.close();
  // A second login's answer: the loop has read the close by then.
  ScriptClient barrier;
  ASSERT_NE(info_login(barrier, box_->ports().info, "demo"), 0u);
  PushClient r;
  ASSERT_TRUE(r.connect(box_->ports().push));
  ASSERT_TRUE(r.login(sn, "demo"));
  EXPECT_TRUE(r.closed_within(2000));
  EXPECT_TRUE(box_->sim().violations().empty());
}

TEST_F(PushTest, LoginGetsEveryMarketsStateAndTime) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  const std::vector<PushItem> items = connect(p, info);
  const size_t markets = box_->sim().world().markets.size();
  ASSERT_EQ(items.size(), 2 * markets);
  for (size_t i = 0; i < markets; ++i) {
    EXPECT_EQ(items[2 * i].type, 32);
    EXPECT_EQ(items[2 * i].data.size(), 11u);
    EXPECT_EQ(items[2 * i + 1].type, 31);
    EXPECT_EQ(items[2 * i + 1].data.size(), 10u);
  }
  // SHFE at 10:17:33 runs its clock on the session date of the night before, 34:17:33.
  for (size_t i = 0; i < markets; ++i)
    if (get_u16(&items[2 * i].data[0]) == 2000) {
      EXPECT_EQ(items[2 * i].data[2], 2);
      EXPECT_EQ(get_u32(&items[2 * i].data[3]), 20170614u);
      EXPECT_EQ(get_u32(&items[2 * i + 1].data[6]), 341733u);
    }
}

TEST_F(PushTest, ProtocolTwoSnapshotInOneFrameThenOnlyChanges) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  connect(p, info);
  // One contract of every quote item type.
  const std::vector<std::pair<uint16_t, std::string>> subs = {
      {7000, "GOTZ"}, {1000, "600000"}, {1000, "600519"}, {14000, "170004"}, {2000, "cu1707"},
      {2300, "040107"}, {1000, "000300"}, {2001, "CU1708C46000"}};
  ASSERT_TRUE(p.subscribe2(32, subs));
  PushFrame f;
  ASSERT_TRUE(p.read(f)) << p.error;
  EXPECT_EQ(f.code, 'i');
  const std::vector<PushItem> snap = split_items(f.body);
  const int quote_types[] = {1, 2, 3, 4, 5, 6, 10, 6};
  const size_t lengths[] = {83, 147, 227, 115, 87, 151, 71, 151};
  size_t at = 0;
  for (size_t i = 0; i < subs.size(); ++i) {
    SCOPED_TRACE(subs[i].second);
    ASSERT_LT(at + 1, snap.size());
    EXPECT_EQ(snap[at].type, 11);
    EXPECT_EQ(snap[at].data.size(), 71u);
    EXPECT_EQ(snap[at + 1].type, quote_types[i]);
    EXPECT_EQ(snap[at + 1].data.size(), lengths[i]);
    at += 2;
    if (i == 7) {  // the option's values follow, style before expiry
      ASSERT_LT(at, snap.size());
      EXPECT_EQ(snap[at].type, 12);
      ASSERT_GE(snap[at].data.size(), 23u + 30);
      EXPECT_EQ(get_u16(&snap[at].data[23]), 3003);
      EXPECT_EQ(get_u16(&snap[at].data[33]), 3006);
      EXPECT_EQ(get_u16(&snap[at].data[43]), 3005);
      ++at;
    }
  }
  EXPECT_EQ(at, snap.size());
  // The contract is resolved case-insensitively; the items carry the quote code.
  EXPECT_EQ(code_of(snap[9]), "CU1707");
  // Each later slot carries only contracts whose quote changed.
  std::map<std::string, Bytes> last;
  for (size_t i = 0; i < snap.size(); ++i)
    if (snap[i].type != 11 && snap[i].type != 12) last[code_of(snap[i])] = snap[i].data;
  int changes = 0;
  for (int slot = 0; slot < 20; ++slot) {
    box_->sim().advance(500);
    for (const PushItem& it : items_of(p.drain(80))) {
      if (it.type == 31 || it.type == 32 || it.type == 12) continue;
      ASSERT_NE(it.type, 11);
      const std::string code = code_of(it);
      ASSERT_NE(last[code], it.data) << "unchanged item sent for " << code;
      last[code] = it.data;
      ++changes;
    }
  }
  EXPECT_GT(changes, 5);
  // Removal stops a contract.
  ASSERT_TRUE(p.subscribe2(17, {{2000, "CU1707"}}));
  for (int slot = 0; slot < 10; ++slot) {
    box_->sim().advance(500);
    for (const PushItem& it : items_of(p.drain(80))) EXPECT_NE(code_of(it), "CU1707");
  }
}

TEST_F(PushTest, ProtocolOneSetWithAnAddedCountBeyondItsCount) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  connect(p, info);
  ASSERT_TRUE(p.subscribe1({{2000, 0}, {2000, 1}}, 3));
  PushFrame f;
  ASSERT_TRUE(p.read(f));
  EXPECT_EQ(f.code, 'd');
  const std::vector<PushItem> snap = split_items(f.body);
  ASSERT_EQ(snap.size(), 4u);  // reference and quote of the two, min(added, count)
  EXPECT_EQ(snap[0].type, 11);
  EXPECT_EQ(snap[1].type, 5);
  auto v = box_->sim().violations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].text.find("added count"), std::string::npos);
  box_->sim().clear_violations();
}

TEST_F(PushTest, CrossDayGivesStateThenTimeThenReferenceAfterThirtySeconds) {
  start(sim_time_from_beijing(20170615, 14, 45, 0));
  PushClient p;
  ScriptClient info;
  connect(p, info);
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}, {2300, "040107"}}));
  PushFrame f;
  ASSERT_TRUE(p.read(f));
  // The 15 minutes before the close: quotes and market times.
  std::vector<PushFrame> frames;
  for (int i = 0; i < 30; ++i) {
    box_->sim().advance(30000);
    for (auto& x : p.drain(40)) frames.push_back(x);
  }
  EXPECT_GT(items_of(frames).size(), 30u);
  // After the close the settlement is published in the quote items.
  box_->sim().advance(20 * 60 * 1000);
  p.drain(40);
  // Keep the link alive across the evening.
  std::vector<std::vector<PushItem>> steps;
  const SimTime open = box_->crossDay([&] {
    p.keep_alive();
    steps.push_back(items_of(p.drain(100)));
  });
  EXPECT_EQ(open, sim_time_from_beijing(20170615, 21, 0, 0));
  ASSERT_EQ(steps.size(), 2u);
  // Step one ends just after 20:59:00: SHFE goes to state 2 with the new date (32), its time
  // follows (31), and no reference or quote of the new day yet.
  const std::vector<PushItem>& a = steps[0];
  int state_at = -1, time_after = -1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type == 32 && get_u16(&a[i].data[0]) == 2000 && a[i].data[2] == 2) {
      EXPECT_EQ(get_u32(&a[i].data[3]), 20170615u);
      state_at = int(i);
    }
    if (a[i].type == 31 && get_u16(&a[i].data[0]) == 2000 && state_at >= 0 && time_after < 0) time_after = int(i);
    if (state_at >= 0) { EXPECT_NE(code_of(a[i]), "CU1707") << "data of the new day inside the reset gap"; }
  }
  EXPECT_GE(state_at, 0);
  EXPECT_GT(time_after, state_at);
  // Step two: the reference item of the new day, 30 s later, with the new previous values.
  const std::vector<PushItem>& b = steps[1];
  bool ref = false;
  for (const PushItem& it : b)
    if (it.type == 11 && code_of(it) == "CU1707") ref = true;
  EXPECT_TRUE(ref);
  // CFFEX is not a night market: no new day for it yet.
  for (const PushItem& it : b) EXPECT_NE(code_of(it), "040107");
  // The 15 minutes from the night open: trades of the new day.
  int quotes = 0;
  for (int i = 0; i < 30; ++i) {
    box_->sim().advance(30000);
    info.keep_alive();
    for (const PushItem& it : items_of(p.drain(40)))
      if (it.type == 5 && code_of(it) == "CU1707") {
        ++quotes;
        EXPECT_GE(get_u32(&it.data[2]), 210000u);
      }
  }
  EXPECT_GT(quotes, 10);
}

TEST_F(PushTest, EveryCompressionModeAndSlowFrames) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  connect(p, info);
  std::vector<std::pair<uint16_t, std::string>> subs;
  for (const Contract& c : box_->sim().world().listing(2001, 20170615)) {
    subs.push_back({2001, c.code});
    if (subs.size() == 60) break;
  }
  const char* modes[] = {"zlib", "lzw", "alternate", "none"};
  for (const char* m : modes) {
    SCOPED_TRACE(m);
    ASSERT_EQ(box_->sim().command(std::string("push compress ") + m), "OK");
    ASSERT_TRUE(p.subscribe2(16, {}));
    ASSERT_TRUE(p.subscribe2(32, subs));
    std::vector<PushFrame> frames = p.drain(200);
    for (int i = 0; i < 4; ++i) {
      box_->sim().advance(500);
      for (auto& x : p.drain(60)) frames.push_back(x);
    }
    ASSERT_GE(frames.size(), 3u);
    std::set<std::string> methods;
    for (const PushFrame& f : frames) methods.insert(f.method);
    if (std::string(m) == "none") { EXPECT_EQ(methods, std::set<std::string>{""}); }
    if (std::string(m) == "zlib") { EXPECT_TRUE(methods.count("zlib") && !methods.count("lzw")); }
    if (std::string(m) == "lzw") { EXPECT_TRUE(methods.count("lzw") && !methods.count("zlib")); }
    if (std::string(m) == "alternate") { EXPECT_TRUE(methods.count("lzw") && methods.count("zlib")); }
    for (const PushFrame& f : frames) EXPECT_FALSE(items_of({f}).empty());
  }
  ASSERT_EQ(box_->sim().command("push slow on"), "OK");
  box_->sim().advance(3000);
  std::vector<PushFrame> slow = p.drain(100);
  ASSERT_FALSE(slow.empty());
  for (const PushFrame& f : slow) EXPECT_EQ(f.tag, '#');
}

TEST_F(PushTest, SplitSendsFollowTheRule) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  connect(p, info);
  // The gap is far longer than the probe for the next segment, so a test thread that comes late
  // to the probe still finds it not sent.
  ASSERT_EQ(box_->sim().add_rule("push on=subscribe -> split 3,10 gap=1500"), "");
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}}));
  uint8_t first[3];
  ASSERT_TRUE(p.raw().recv_exact(first, 3, 5000));
  uint8_t more;
  EXPECT_FALSE(p.raw().recv_exact(&more, 1, 100)) << "the head arrived whole";
  ASSERT_TRUE(p.raw().recv_exact(&more, 1, 10000));  // the rest, after the gap
  uint8_t rest[6];
  ASSERT_TRUE(p.raw().recv_exact(rest, 6, 10000));
  EXPECT_EQ(first[0], '&');
  EXPECT_EQ(first[1], 'i');
  const uint16_t len = uint16_t(rest[0] | rest[1] << 8);
  Bytes body(len);
  ASSERT_TRUE(p.raw().recv_exact(body.data(), len, 10000));
  EXPECT_EQ(split_items(body).size(), 2u);
}

// "silent" on a subscription: the connection stays open and sends nothing more, not even the
// answer to a keep-alive (a hung server as the client sees it); another one still answers.
TEST_F(PushTest, ASilentRuleLeavesTheConnectionMute) {
  start(kMorning);
  PushClient mute, other;
  ScriptClient info, info2;
  connect(mute, info);
  connect(other, info2);
  ASSERT_EQ(box_->sim().add_rule("push on=subscribe times=1 -> silent"), "");
  ASSERT_TRUE(mute.subscribe2(32, {{2000, "CU1707"}}));
  ASSERT_TRUE(mute.keep_alive());
  ASSERT_TRUE(other.keep_alive());
  PushFrame f;
  // The other connection's answer came, so the mute one's would have been sent by now.
  ASSERT_TRUE(other.read(f, 60000)) << other.error;
  EXPECT_EQ(f.code, 1);
  // What the mute one still brings was sent before the rule: no snapshot of the subscribed
  // contract, no answer to its keep-alive.
  for (const PushFrame& g : mute.drain(300)) {
    EXPECT_NE(g.code, 1);
    for (const PushItem& it : split_items(g.body)) EXPECT_NE(code_of(it), "CU1707");
  }
  EXPECT_FALSE(mute.closed_within(0));
}

TEST_F(PushTest, KickRestartNoticeAndClose) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  connect(p, info);
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}}));
  p.drain(100);
  // A second login of the same user: the old push link gets code '4' with the old session.
  const uint32_t old_session = [&] {
    auto r = box_->sim().requests("push", 'g');
    return r.empty() ? 0u : uint32_t(std::stoul(r.back().fields["session"]));
  }();
  ScriptClient info2;
  ASSERT_NE(info_login(info2, box_->ports().info, "demo"), 0u);
  std::vector<PushFrame> frames = p.drain(300);
  bool kicked = false;
  for (const PushFrame& f : frames)
    if (f.code == '4') {
      kicked = true;
      ASSERT_EQ(f.body.size(), 148u);
      EXPECT_EQ(get_u32(f.body.data()), old_session);
    }
  EXPECT_TRUE(kicked);
  // A new link for the new session: restart order, message notice, then close.
  PushClient q;
  ScriptClient info3;
  connect(q, info3, "noopt");
  EXPECT_EQ(box_->sim().command("push restart"), "OK");
  EXPECT_EQ(box_->sim().command("push notice 新消息"), "OK 1");
  std::vector<PushItem> items = items_of(q.drain(200));
  bool restart = false, notice = false;
  for (const PushItem& it : items) {
    if (it.type == 40) {
      restart = true;
      EXPECT_EQ(it.data.size(), 74u);
      EXPECT_EQ(get_u16(it.data.data()), 12230);
    }
    if (it.type == 30) notice = it.data.size() == 86;
  }
  EXPECT_TRUE(restart);
  EXPECT_TRUE(notice);
  // The notice is the newest server message (code 120 kind 2).
  Bytes q120(12, 0);
  set_u16(&q120[0], 2);
  set_u16(&q120[2], 1);
  std::vector<Packet> parts;
  ASSERT_TRUE(info3.request(120, q120));
  ASSERT_TRUE(info3.read_reply(parts));
  ASSERT_EQ(parts[0].code, 120);
  EXPECT_EQ(get_text(&parts[0].body[12 + 106], 128), "msg/rt/1.html");
  const std::string conns = box_->sim().command("push conns");
  ASSERT_EQ(conns.rfind("OK ", 0), 0u);
  const std::string last = conns.substr(conns.rfind(' ') + 1);
  EXPECT_EQ(box_->sim().command("push close " + last), "OK");
  EXPECT_TRUE(q.closed_within(2000));
}

TEST_F(PushTest, MarketAndQuoteControlCommands) {
  start(kMorning);
  PushClient p;
  ScriptClient info;
  connect(p, info);
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}}));
  // The snapshot (one frame) is read before the quote is set: one still on its way would be
  // read below as a change with the old price.
  PushFrame snap;
  ASSERT_TRUE(p.read(snap)) << p.error;
  EXPECT_EQ(snap.code, 'i');
  zqsim::Simulator& sim = box_->sim();
  EXPECT_EQ(sim.command("quote set 2000:CU1707 last=47000 bid=46990"), "OK");
  EXPECT_EQ(sim.command("quote set 2000:NOPE last=1").rfind("ERR", 0), 0u);
  EXPECT_EQ(sim.command("quote set 2000:CU1707 bogus=1").rfind("ERR", 0), 0u);
  sim.advance(500);
  bool seen = false;
  for (const PushItem& it : items_of(p.drain(100)))
    if (it.type == 5 && code_of(it) == "CU1707") {
      EXPECT_EQ(get_u32(&it.data[14]), 47000u);
      EXPECT_EQ(get_u32(&it.data[71]), 46990u);
      seen = true;
    }
  EXPECT_TRUE(seen);
  // Frozen: nothing changes, so nothing is sent.
  EXPECT_EQ(sim.command("quote freeze 2000:CU1707"), "OK");
  for (int i = 0; i < 6; ++i) sim.advance(500);
  for (const PushItem& it : items_of(p.drain(100))) EXPECT_NE(code_of(it), "CU1707");
  EXPECT_EQ(sim.command("quote thaw 2000:CU1707"), "OK");
  int after = 0;
  for (int i = 0; i < 6; ++i) {
    sim.advance(500);
    for (const PushItem& it : items_of(p.drain(60))) after += code_of(it) == "CU1707";
  }
  EXPECT_GT(after, 0);
  // A forced market state goes out as a state item and back.
  EXPECT_EQ(sim.command("market state 2000 0"), "OK");
  sim.advance(500);
  bool idle = false;
  for (const PushItem& it : items_of(p.drain(100)))
    if (it.type == 32 && get_u16(&it.data[0]) == 2000) idle = it.data[2] == 0;
  EXPECT_TRUE(idle);
  EXPECT_EQ(sim.command("market state 2000 -1"), "OK");
  EXPECT_EQ(sim.command("market state 9999 0").rfind("ERR", 0), 0u);
}

TEST(PushIdle, SilentConnectionIsClosedKeepAliveKeepsIt) {
  using Clock = std::chrono::steady_clock;
  constexpr int kIdleMs = 1500;
  zqsim::Config cfg = config_at(kMorning);
  cfg.push_idle_ms = kIdleMs;
  SimSandbox box(cfg);
  ScriptClient info;
  const uint32_t sn = info_login(info, box.ports().info, "demo");
  ASSERT_NE(sn, 0u);
  PushClient quiet, alive;
  // The server counts the quiet link's silence from no earlier than this.
  const Clock::time_point quiet_from = Clock::now();
  ASSERT_TRUE(quiet.connect(box.ports().push));
  ASSERT_TRUE(quiet.login(sn, "demo"));
  ASSERT_TRUE(alive.connect(box.ports().push));
  ASSERT_TRUE(alive.login(sn, "demo"));
  PushFrame f;
  ASSERT_TRUE(quiet.read(f));
  ASSERT_TRUE(alive.read(f));
  // Keep-alives on one link, far more often than the idle time, until the other is closed;
  // nothing but a keep-alive arrives on either (no subscription, the clock stands).
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  bool quiet_closed = false;
  while (!(quiet_closed = quiet.closed_within(150)) && ms_since(quiet_from) < kIdleMs + 20000) {
    ASSERT_TRUE(alive.keep_alive());
  }
  ASSERT_TRUE(quiet_closed) << "the silent link was never closed";
  EXPECT_GE(ms_since(quiet_from), kIdleMs) << "the silent link was closed before its idle time";
  EXPECT_FALSE(alive.closed_within(0));
  // The kept link outlives another idle time and check interval from here.
  const Clock::time_point kept_from = Clock::now();
  while (ms_since(kept_from) < kIdleMs + 1000) {
    ASSERT_TRUE(alive.keep_alive());
    ASSERT_FALSE(alive.closed_within(150)) << "the link closed while its keep-alives came";
  }
  EXPECT_TRUE(box.sim().violations().empty());
}

// The manual clock's coalesced step: one frame with the final state of the set, against one
// frame per slot; the control forms of both and the default switch.
TEST_F(PushTest, CoalescedStepSendsOnlyTheFinalState) {
  start(sim_time_from_beijing(20170615, 10, 40, 0));
  zqsim::Simulator& sim = box_->sim();
  PushClient p;
  ScriptClient info;
  connect(p, info);
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}}));
  PushFrame f;
  ASSERT_TRUE(p.read(f));
  // The CU1707 quote items of frames, and the one the engine gives for the state at t.
  auto cu_quotes = [](const std::vector<PushFrame>& frames) {
    std::vector<Bytes> v;
    for (const PushItem& it : items_of(frames))
      if (it.type == 5 && code_of(it) == "CU1707") v.push_back(it.data);
    return v;
  };
  const World& w = sim.world();
  const PriceEngine& e = PriceEngine::shared(w);
  uint16_t idx = 0;
  const auto& list = w.listing(2000, 20170615);
  while (idx < list.size() && list[idx].code != "CU1707") ++idx;
  ASSERT_LT(idx, list.size());
  auto state_at = [&](SimTime t) {
    const Bytes item = zqsim::push::quote_item(e, list[idx], e.snapshot(list[idx], idx, t), nullptr);
    return Bytes(item.begin() + 2, item.end());
  };
  // Slot by slot: a frame for every slot in which the quote or a market item changed.
  sim.advance(10000);
  const std::vector<PushFrame> slots = p.drain(100);
  EXPECT_GT(slots.size(), 3u);
  // Coalesced: one frame, whose quote is the state at the end of the step.
  sim.advance(10000, true);
  const std::vector<PushFrame> one = p.drain(100);
  ASSERT_EQ(one.size(), 1u);
  const std::vector<Bytes> q = cu_quotes(one);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0], state_at(sim.now()));
  // The control forms; "coalesce on" makes it the default of a bare advance.
  EXPECT_EQ(sim.command("advance 5000 sometimes").rfind("ERR", 0), 0u);
  EXPECT_EQ(sim.command("coalesce maybe").rfind("ERR", 0), 0u);
  ASSERT_EQ(sim.command("coalesce on"), "OK");
  ASSERT_EQ(sim.command("advance 10000").rfind("OK", 0), 0u);
  EXPECT_EQ(p.drain(100).size(), 1u);
  ASSERT_EQ(sim.command("advance 10000 slots").rfind("OK", 0), 0u);
  EXPECT_GT(p.drain(100).size(), 3u);
  ASSERT_EQ(sim.command("set-time 2017-06-15 10:42:00 coalesce").rfind("OK", 0), 0u);
  const std::vector<Bytes> q2 = cu_quotes(p.drain(100));
  ASSERT_EQ(q2.size(), 1u);
  EXPECT_EQ(q2[0], state_at(sim_time_from_beijing(20170615, 10, 42, 0)));
  ASSERT_EQ(sim.command("coalesce off"), "OK");
}

// Protocol-1 item frames carry 'd', or code 8 on request; protocol 2 keeps 'i'.
TEST_F(PushTest, ProtocolOneFramesCarryCodeEightOnRequest) {
  start(sim_time_from_beijing(20170615, 10, 40, 0));
  zqsim::Simulator& sim = box_->sim();
  PushClient p;
  ScriptClient info;
  connect(p, info);
  EXPECT_EQ(sim.command("push code8 sometimes").rfind("ERR", 0), 0u);
  ASSERT_EQ(sim.command("push code8 on"), "OK");
  ASSERT_TRUE(p.subscribe1({{2000, 0}}, 1));
  PushFrame a;
  ASSERT_TRUE(p.read(a));
  EXPECT_EQ(a.code, 8);
  const std::vector<PushItem> snap = split_items(a.body);
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].type, 11);
  EXPECT_EQ(snap[1].type, 5);
  // The changes of the following slots too, in every packing.
  ASSERT_EQ(sim.command("push compress zlib"), "OK");
  sim.advance(3000);
  const std::vector<PushFrame> later = p.drain(100);
  ASSERT_FALSE(later.empty());
  for (const PushFrame& f : later) EXPECT_EQ(f.code, 8);
  EXPECT_FALSE(items_of(later).empty());
  ASSERT_EQ(sim.command("push code8 off"), "OK");
  sim.advance(3000);
  const std::vector<PushFrame> back = p.drain(100);
  ASSERT_FALSE(back.empty());
  for (const PushFrame& f : back) EXPECT_EQ(f.code, 'd');
  // A protocol-2 subscription on the same link keeps 'i' while code 8 is on.
  ASSERT_EQ(sim.command("push code8 on"), "OK");
  ASSERT_TRUE(p.subscribe2(32, {{2000, "CU1707"}}));
  PushFrame b;
  ASSERT_TRUE(p.read(b));
  EXPECT_EQ(b.code, 'i');
}
