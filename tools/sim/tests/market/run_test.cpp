// Whole runs on the manual clock with a scripted info and push client: the same script twice
// gives the same bytes (and a golden hash), and the run across the 15:00 close and the 21:00
// night open is free of violations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "support/push_client.h"
#include "support/sim_sandbox.h"
#include "zqfix/market_series.h"

using namespace zqfix;

namespace {

struct Hash {
  uint64_t h = 14695981039346656037ull;
  void add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  void add(const Bytes& b) { add(b.data(), b.size()); }
};

// A scripted client of both links.
struct Script {
  explicit Script(SimSandbox& box) : box(box) {
    session = info_login(info, box.ports().info, "demo");
    EXPECT_NE(session, 0u);
    EXPECT_TRUE(push.connect(box.ports().push));
    EXPECT_TRUE(push.login(session, "demo"));
    collect_push();
    EXPECT_TRUE(push.subscribe2(32, {{2000, "CU1707"}, {2000, "AU1712"}, {2300, "040107"}, {1000, "600519"},
                                     {1000, "000300"}, {2001, "CU1708C46000"}, {7000, "GOTZ"}}));
    // The client goes on without an answer: the first step waits until the server has taken
    // the subscription (on a crowded machine that can come after the step's slots, which would
    // then publish nothing to this client).
    for (int i = 0; i < 30000 && box.sim().requests("push", 105).empty(); ++i) usleep(10 * 1000);
    EXPECT_FALSE(box.sim().requests("push", 105).empty());
    collect_push();
  }
  // Frames left over by one collection are read by the next, in order, so the hash is the same;
  // the checkpoints and the end wait longer.
  void collect_push(int quiet_ms = 60) {
    while (take_push(quiet_ms)) {
    }
  }
  // One frame into the hash; false when none came within the time.
  bool take_push(int timeout_ms) {
    PushFrame f;
    if (!push.read(f, timeout_ms)) return false;
    ++push_frames;
    if (f.code == 1 && f.body.empty()) ++keep_alive_answers;
    Bytes b = {f.tag, f.code, f.flags};
    push_hash.add(b);
    push_hash.add(f.body);
    for (const PushItem& it : split_items(f.body)) ++items[it.type];
    return true;
  }
  std::vector<Packet> ask(uint8_t code, const Bytes& body) {
    std::vector<Packet> parts;
    EXPECT_TRUE(info.request(code, body));
    // The answers of keep-alives (code 1, no body) are passed over, as the client does.
    do {
      EXPECT_TRUE(info.read_reply(parts, 60000)) << info.error;
    } while (!parts.empty() && parts[0].code == 1);
    for (const Packet& p : parts) {
      Bytes h = {p.code, p.parts, p.part, p.flags};
      info_hash.add(h);
      info_hash.add(p.body);
    }
    return parts;
  }
  // The requests a chart and a board make each minute.
  void requests(const std::string& code, uint16_t market) {
    Bytes q10(26, 0);
    set_u16(&q10[0], market);
    std::memcpy(&q10[2], code.data(), code.size());
    set_u16(&q10[23], trend_held);
    auto parts = ask(10, q10);
    EXPECT_TRUE(parts[0].code == 10 || parts[0].code == 2);
    if (parts[0].code == 10) {
      size_t recs = 0;
      for (size_t i = 0; i < parts.size(); ++i) recs += (parts[i].body.size() - (i ? 26 : 50)) / 44;
      if (recs) trend_held = uint16_t(trend_held + recs - 1);
    }
    Bytes q20(33, 0);
    set_u16(&q20[0], market);
    std::memcpy(&q20[2], code.data(), code.size());
    set_u32(&q20[23], tick_held);
    set_u16(&q20[27], 2000);
    parts = ask(20, q20);
    if (parts[0].code == 20) {
      const uint32_t total = get_u32(&parts[0].body[29]);
      uint32_t got = 0;
      for (const Packet& p : parts) got += uint32_t((p.body.size() - 33) / 21);
      EXPECT_LE(tick_held + got, total) << "held " << tick_held << " got " << got << " parts " << parts.size();
      tick_held += got;
    }
    Bytes q101(9, 0);
    q101[0] = 4;
    set_u32(&q101[1], 1);
    set_u16(&q101[5], 2000);
    set_u16(&q101[7], 0xFFFF);
    EXPECT_EQ(ask(101, q101)[0].code, 101);
  }
  // The push server closes a link that has been silent for 90 s of wall time, as a terminal's
  // heartbeat timer would never let it be; a run on a loaded machine can take longer than
  // that between the checkpoints, so each step sends one.
  void step(int64_t ms) {
    box.sim().advance(ms);
    EXPECT_TRUE(push.keep_alive());
    ++keep_alives;
    collect_push();
  }
  // Everything published: the server answers keep-alives in order after what it queued
  // before them, so the run's frames are all in once the last keep-alive's answer is (each
  // read bounded against a hang only); then a quiet second for anything after it.
  void finish() {
    while (keep_alive_answers < keep_alives && take_push(60000)) {
    }
    EXPECT_EQ(keep_alive_answers, keep_alives);
    collect_push(1000);
  }
  SimSandbox& box;
  ScriptClient info;
  PushClient push;
  uint32_t session = 0;
  Hash info_hash, push_hash;
  uint16_t trend_held = 0;
  uint32_t tick_held = 0;
  int push_frames = 0;
  int keep_alives = 0, keep_alive_answers = 0;
  std::map<int, int> items;
};

zqsim::Config at(SimTime t) {
  zqsim::Config cfg;
  cfg.start = t;
  cfg.log_level = 0;
  return cfg;
}

std::pair<uint64_t, uint64_t> ten_minutes() {
  SimSandbox box(at(sim_time_from_beijing(20170615, 14, 50, 0)));
  Script s(box);
  for (int minute = 0; minute < 10; ++minute) {
    for (int k = 0; k < 6; ++k) s.step(10000);
    s.requests("CU1707", 2000);
  }
  s.finish();
  EXPECT_TRUE(box.sim().violations().empty());
  return {s.info_hash.h, s.push_hash.h};
}

}  // namespace

TEST(SimRun, SameScriptSameBytesAndTheGoldenHash) {
  const auto a = ten_minutes();
  const auto b = ten_minutes();
  EXPECT_EQ(a.first, b.first) << "info bytes differ between two runs";
  EXPECT_EQ(a.second, b.second) << "push bytes differ between two runs";
  // Golden hashes of this build (x86-64 Linux, GCC, glibc libm). A change of the price process
  // or of a layout changes them on purpose: update them with the reason in the commit.
  char text[64];
  std::snprintf(text, sizeof text, "%016llx %016llx", static_cast<unsigned long long>(a.first),
                static_cast<unsigned long long>(a.second));
  // (The push server answers keep-alives with an empty keep-alive frame.)
  EXPECT_STREQ(text, "df889bf1e3d55954 d7082d7afd5b9d24") << "golden hash of the 10-minute run";
}

TEST(SimRun, AcrossTheCloseAndTheNightOpenWithoutViolations) {
  SimSandbox box(at(sim_time_from_beijing(20170615, 14, 45, 0)));
  Script s(box);
  // The 15 minutes before the 15:00 close.
  for (int minute = 0; minute < 15; ++minute) {
    s.step(60000);
    s.requests("CU1707", 2000);
  }
  const int quotes_day = s.items[5];
  EXPECT_GT(quotes_day, 10);
  // Across the evening; the links stay alive.
  s.step(30 * 60 * 1000);
  s.info.keep_alive();
  s.push.keep_alive();
  const int states_before = s.items[32];
  box.crossDay([&] {
    s.info.keep_alive();
    s.push.keep_alive();
    s.collect_push(500);
  });
  // On a loaded machine the new day's frames can take longer than one collection window.
  for (int i = 0; i < 20 && s.items[32] <= states_before; ++i) s.collect_push(500);
  // What the two ends know of the push link, for a failure: the reader's last error (a frame
  // it could not read) and the connections the server still serves.
  auto link = [&] {
    return "push frames " + std::to_string(s.push_frames) + ", reader error \"" + s.push.error +
           "\" (first inside a frame \"" + s.push.lost + "\"), server conns \"" +
           box.sim().command("push conns") + "\", closed " + (s.push.closed_within(10) ? "yes" : "no");
  };
  EXPECT_GT(s.items[32], states_before) << link();
  // The new trading day: its files start afresh for the client.
  s.trend_held = 0;
  s.tick_held = 0;
  for (int minute = 0; minute < 15; ++minute) {
    s.step(60000);
    s.requests("CU1707", 2000);
  }
  s.collect_push(500);
  for (int i = 0; i < 20 && s.items[5] <= quotes_day + 10; ++i) s.collect_push(500);
  EXPECT_GT(s.items[5], quotes_day + 10) << link();
  EXPECT_GT(s.tick_held, 15u * 4);
  // The day's trend at 21:15:00: the auction, 15 whole minutes and the minute just begun; the
  // client keeps the index of its last record.
  EXPECT_EQ(s.trend_held, 16);
  auto v = box.sim().violations();
  EXPECT_TRUE(v.empty()) << (v.empty() ? "" : v[0].peer + " " + v[0].text);
}
