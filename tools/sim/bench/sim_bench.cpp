// Benchmarks of the simulator (figures only; never a pass or fail): push items and bytes per
// second sustained in replay mode to one and to four connections, the time to build a
// 15,000-bar reply, and a whole login download of the full world.
#include <mutex>  // brings the clocks (the full <chrono> has a literal GBK cannot hold)
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/push_client.h"
#include "zqfix/market_series.h"
#include "zqsim/market_replies.h"
#include "zqsim/simulator.h"

using namespace zqfix;
using Steady = std::chrono::steady_clock;

namespace {

double seconds_since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// Clients log in and subscribe one after another on the main thread, and reading starts afterwards
// in separate threads, so the set-up time stays outside the measured three seconds.
void push_throughput(int connections) {
  zqsim::Config cfg;
  cfg.log_level = 0;
  cfg.replay = "quotes=200000,contracts=300,batch=64,latency=100";
  zqsim::Simulator sim(cfg);
  sim.start();
  std::vector<std::unique_ptr<ScriptClient>> infos;
  std::vector<std::unique_ptr<PushClient>> pushes;
  for (int i = 0; i < connections; ++i) {
    infos.push_back(std::make_unique<ScriptClient>());
    // The number returned by the info login is what the push connection logs in with, so this
    // login has to come first. The info client is kept in infos so that its connection lasts for
    // the whole run.
    const uint32_t sn = info_login(*infos.back(), sim.ports().info, "demo");
    pushes.push_back(std::make_unique<PushClient>());
    pushes.back()->connect(sim.ports().push);
    pushes.back()->login(sn, "demo");
    std::vector<std::pair<uint16_t, std::string>> subs;
    for (uint16_t m : {uint16_t(2001), uint16_t(2101), uint16_t(2390)})
      for (const Contract& c : sim.world().listing(m, sim.world().ref_day)) {
        subs.push_back({m, c.code});
        // Subscriptions go out in requests of 128 codes, and the shorter rest is sent after the
        // loops. With 300 codes in all the requests would hold 128, 128 and 44.
        if (subs.size() == 128) {
          pushes.back()->subscribe2(32, subs);
          subs.clear();
        }
      }
    if (!subs.empty()) pushes.back()->subscribe2(32, subs);
  }
  // Readers, one thread each: a warm-up (the quote rings are encoded on first use), then three
  // seconds measured.
  std::vector<std::thread> readers;
  // Reader i writes to element i and no other, and the sums are taken after the joins, so the
  // counters need no lock.
  std::vector<uint64_t> items(static_cast<size_t>(connections)), bytes(static_cast<size_t>(connections));
  const auto warm = Steady::now();
  for (int i = 0; i < connections; ++i)
    readers.emplace_back([&, i] {
      PushFrame f;
      // The warm-up of a connection ends at 5,000 items, after 120 seconds, or at the first read
      // that fails, whichever comes first. Frames read here are not counted in the result.
      uint64_t seen = 0;
      while (seen < 5000 && seconds_since(warm) < 120 && pushes[size_t(i)]->read(f, 30000)) seen += split_items(f.body).size();
    });
  for (auto& t : readers) t.join();
  readers.clear();
  std::printf("push replay, %d connection(s): warm after %.1f s\n", connections, seconds_since(warm));
  const auto start = Steady::now();
  for (int i = 0; i < connections; ++i)
    readers.emplace_back([&, i] {
      PushFrame f;
      // The time is checked between reads, so a reader can run past three seconds by one read of
      // up to 500 ms. The rate is therefore divided by the time measured after the joins and not
      // by a fixed 3.0. A failed read ends this reader early.
      while (seconds_since(start) < 3.0 && pushes[size_t(i)]->read(f, 500)) {
        items[size_t(i)] += split_items(f.body).size();
        bytes[size_t(i)] += f.body.size() + 10;
      }
    });
  for (auto& t : readers) t.join();
  const double el = seconds_since(start);
  uint64_t ti = 0, tb = 0;
  for (int i = 0; i < connections; ++i) ti += items[size_t(i)], tb += bytes[size_t(i)];
  std::printf("push replay, %d connection(s): %.0f items/s, %.1f MB/s in total\n", connections, double(ti) / el,
              double(tb) / el / 1e6);
  sim.stop();
}

void history_reply() {
  const World w = World::builtin();
  PriceEngine e(w);
  zqsim::MarketReplyOptions opt;
  opt.history_bars = 15000;
  Bytes q(40, 0);
  q[0] = 1;
  set_u16(&q[1], 1000);
  std::memcpy(&q[3], "600000", 6);
  set_u32(&q[24], 200);
  const SimTime now = sim_time_from_beijing(w.ref_day, 14, 0, 0);
  // Both rounds use the same engine, so the second one shows the cost once the engine has its
  // paths from the first. Creating the engine inside the loop would make both rounds cold.
  for (int round = 0; round < 2; ++round) {
    const auto t = Steady::now();
    auto r = zqsim::market_reply(e, 12, q, now, opt);
    // Bars are counted from the part sizes: 28 bytes of head, then 46 bytes for a bar, so a part
    // of 166 bytes counts as 3. No reply leaves the count at 0.
    size_t bars = 0;
    if (r)
      for (auto& p : r->parts) bars += (p.size() - 28) / 46;
    std::printf("15,000-bar reply (%s): %zu bars in %.1f ms\n", round ? "cached paths" : "cold", bars, seconds_since(t) * 1000);
  }
}

void login_download() {
  zqsim::Config cfg;
  cfg.log_level = 0;
  cfg.replay = "login=full";
  zqsim::Simulator sim(cfg);
  sim.start();
  const auto t = Steady::now();
  ScriptClient c;
  info_login(c, sim.ports().info, "demo");
  std::vector<Packet> parts;
  size_t bytes = 0, requests = 0;
  // The answer stays in parts after the call, and the paging loop below reads the page counts from
  // there, so a second ask before that would lose them.
  auto ask = [&](uint8_t code, const Bytes& body) {
    c.request(code, body);
    c.read_reply(parts, 60000);
    ++requests;
    for (auto& p : parts) bytes += p.body.size() + 10;
  };
  ask(70, Bytes(4, 0));
  ask(60, Bytes(8, 0));
  ask(61, {});
  size_t contracts = 0;
  for (const Market& m : sim.world().markets) {
    for (size_t first = 0;;) {
      Bytes q(14, 0);
      set_u16(&q[6], m.id);
      set_u16(&q[8], uint16_t(first));
      set_u16(&q[10], m.capacity);
      ask(51, q);
      size_t got = 0, total = 0;
      for (auto& p : parts)
        if (p.body.size() >= 14) got += get_u16(&p.body[10]), total = get_u16(&p.body[12]);
      // The next page starts after what has arrived: with a total of 2,500 and pages of 1,000 the
      // start moves to 1000, 2000 and 2500, where the loop ends. An empty page ends it too, since
      // the start would no longer move.
      first += got;
      if (!got || first >= total) break;
    }
    contracts += sim.world().listing(m.id, sim.world().ref_day).size();
    Bytes q34(6, 0);
    set_u16(&q34[0], m.id);
    ask(34, q34);
  }
  ask(121, Bytes(28, 0));
  std::printf("login download of the full world: %zu contracts, %zu requests, %.1f kB in %.1f ms\n", contracts, requests,
              double(bytes) / 1000, seconds_since(t) * 1000);
  sim.stop();
}

}  // namespace

int main() {
  push_throughput(1);
  push_throughput(4);
  history_reply();
  login_download();
  return 0;
}
