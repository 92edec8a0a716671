#include "zqsim/push_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <sstream>

#include "zqfix/layout.h"
#include "zqfix/wmc15.h"

namespace zqsim {

using namespace zqfix;

// ---- items ----------------------------------------------------------------------------------

namespace push {

namespace {
void push_server_put_i32(Bytes& b, int32_t v) { put_u32(b, uint32_t(v)); }
void push_server_put_f32(Bytes& b, float v) { put_bytes(b, &v, 4); }
void put_f64(Bytes& b, double v) { put_bytes(b, &v, 8); }
void put_i16(Bytes& b, int16_t v) { put_u16(b, uint16_t(v)); }
}  // namespace

Bytes item(int type, const Bytes& record) {
  Bytes b;
  put_u16(b, uint16_t((type & 63) | (std::min<size_t>(record.size(), 1023) << 6)));
  put_bytes(b, record);
  return b;
}

int quote_type(const PriceEngine& e, const Contract& c) {
  const World& w = e.world();
  const Market* m = w.market(c.market);
  if (m && c.category < m->categories.size() && m->categories[c.category].type == 10) return 10;
  const int depth = e.depth_of(c);
  if (m && m->type == 1 && m->id != 7000) return depth >= 5 ? 6 : 5;
  switch (depth) {
    case 10: return 3;
    case 5: return 2;
    case 3: return 4;
    default: return 1;
  }
}

Bytes quote_item(const PriceEngine& e, const Contract& c, const QuoteSnapshot& q, int* type_out) {
  const int type = quote_type(e, c);
  if (type_out) *type_out = type;
  Bytes r;
  put_u16(r, q.market);
  put_u32(r, q.hhmmss);
  push_server_put_i32(r, q.traded ? q.high : 0);
  push_server_put_i32(r, q.traded ? q.low : 0);
  push_server_put_i32(r, q.traded ? q.last : 0);
  if (type == 10) {
    put_f64(r, q.volume);
    put_f64(r, q.amount);
    r.resize(r.size() + 6, 0);
    // Breadth of a notional 800-member basket (rising, falling, flat).
    int16_t rising = 0, falling = 0, flat = 0;
    if (q.traded && q.prev_close > 0) {
      const double x = std::log(double(q.last) / q.prev_close) / 0.01;
      rising = int16_t(std::lround(760 * normal_cdf(x)));
      falling = int16_t(760 - rising);
      flat = 40;
    }
    put_i16(r, rising);
    put_i16(r, falling);
    put_i16(r, flat);
    r.resize(r.size() + 4, 0);
    put_text(r, q.code, 21);
    return item(type, r);
  }
  const bool settle = type == 5 || type == 6;
  if (settle) push_server_put_i32(r, q.settle);
  put_f64(r, q.volume);
  put_u32(r, q.oi);
  put_f64(r, q.amount);
  push_server_put_f32(r, q.last_volume);
  put_text(r, q.code, 21);
  push_server_put_i32(r, q.average);
  const int n = type == 1 || type == 5 ? 1 : type == 2 || type == 6 ? 5 : type == 3 ? 10 : 3;
  for (int l = 0; l < n; ++l) {
    push_server_put_i32(r, q.bid[l].price);
    push_server_put_i32(r, int32_t(q.bid[l].volume));
  }
  for (int l = 0; l < n; ++l) {
    push_server_put_i32(r, q.ask[l].price);
    push_server_put_i32(r, int32_t(q.ask[l].volume));
  }
  return item(type, r);
}

Bytes reference_item(const QuoteSnapshot& q) {
  Bytes r;
  put_u16(r, q.market);
  push_server_put_i32(r, q.prev_close);
  push_server_put_i32(r, q.prev_settle);
  put_u32(r, q.prev_oi);
  push_server_put_i32(r, q.traded ? q.open : 0);
  push_server_put_i32(r, 0);
  push_server_put_i32(r, q.settle);
  push_server_put_i32(r, q.upper);
  push_server_put_i32(r, q.lower);
  put_text(r, q.code, 21);
  put_f64(r, q.ratio_base);
  r.resize(71, 0);
  return item(11, r);
}

Bytes option_item(const PriceEngine& e, const Contract& c, const QuoteSnapshot& q) {
  auto o = e.option_values(c, q.trading_day);
  if (!o) return {};
  Bytes r;
  put_u16(r, q.market);
  put_text(r, q.code, 21);
  auto entry = [&](uint16_t id, double v) {
    put_u16(r, id);
    put_f64(r, v);
  };
  // Style before expiry: the client applies a pushed expiry by the style it already holds.
  entry(3003, o->style);
  entry(3006, o->ratio);
  entry(3005, o->expiry);
  entry(6, o->hv);
  entry(3008, o->iv);
  entry(3009, o->delta);
  entry(3010, o->gamma);
  entry(3011, o->rho);
  entry(3012, o->theta);
  entry(3013, o->vega);
  const double activity = q.ratio_base > 0 ? q.volume / q.ratio_base : 0;
  entry(48, activity);
  entry(49, q.prev_oi ? (double(q.oi) - q.prev_oi) / q.prev_oi : 0);
  return item(12, r);
}

Bytes market_time_item(uint16_t market, const MarketClock& mc) {
  Bytes r;
  put_u16(r, market);
  put_u32(r, uint32_t(mc.session_date));
  put_u32(r, mc.hhmmss);
  return item(31, r);
}

Bytes market_state_item(uint16_t market, const MarketClock& mc) {
  Bytes r;
  put_u16(r, market);
  put_u8(r, mc.state);
  put_u32(r, uint32_t(mc.session_date));
  put_u32(r, mc.hhmmss);
  return item(32, r);
}

}  // namespace push

// ---- server ---------------------------------------------------------------------------------

namespace {

constexpr size_t kFrameBody = 8192;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

Bytes frame_head(uint8_t tag, uint8_t code, size_t len, uint8_t flags) {
  Bytes h = {tag, code, 1, 0, 0, 0, 0, 0, flags, 0};
  set_u16(&h[4], uint16_t(len));
  return h;
}

}  // namespace

// A contract's replay items: `count` encoded quote items of `size` bytes each, end to end.
struct ReplayRing {
  Bytes items;
  size_t size = 0, count = 0;
  const uint8_t* at(size_t i) const { return items.data() + (i % count) * size; }
};

struct PushServer::Conn {
  uint64_t id = 0;
  std::unique_ptr<Stream> s;
  bool logged_in = false;
  uint32_t session = 0;
  std::string user;
  int protocol = 2;  // 2: frames 'i'; 1: frames 'd'
  std::vector<std::pair<uint16_t, std::string>> subs;  // market id, code (in subscription order)
  std::map<std::pair<uint16_t, std::string>, size_t> sub_at;  // the place of each in subs
  std::map<std::pair<uint16_t, std::string>, Bytes> last_quote;
  std::map<std::pair<uint16_t, std::string>, int> ref_day;
  std::map<std::pair<uint16_t, std::string>, SimTime> last_option;
  std::map<std::pair<uint16_t, std::string>, Bytes> last_option_quote;
  Clock::time_point last_rx = Clock::now();
  // Pending writes: bytes and the cut offsets with their gap.
  struct Out {
    Bytes bytes;
    std::vector<size_t> cuts;
    int gap = 0;
  };
  std::deque<Out> out;
  bool writing = false;
  std::vector<size_t> next_split;
  int next_gap = 0;
  bool silent = false;  // the rule "silent": nothing more is sent (a hung server's connection)
  uint64_t frames = 0;
  // Replay mode: round-robin position and sequence, and the ring of each subscribed contract
  // (by its place in subs; null until first used, all null after a change of subs).
  size_t replay_pos = 0;
  uint32_t replay_seq = 0;
  std::vector<const ReplayRing*> ring_of;
  bool data_resume = false;  // the rest of the input is handled from the loop
};

struct PushServer::Impl {
  Loop& loop;
  const PriceEngine& e;
  PushHooks hooks;
  PushOptions opt;
  uint64_t next_id = 1;
  std::map<uint64_t, std::shared_ptr<Conn>> conns;
  bool slow = false;
  struct MarketSeen {
    bool seen = false;
    uint8_t state = 0;
    int session_date = 0;
    uint32_t minute = 0;
    SimTime last_time = 0;
    SimTime ref_due = -1;
    int ref_session = 0;  // session date whose reference items have gone out
  };
  std::map<uint16_t, MarketSeen> markets;
  uint64_t idle_timer = 0;
  std::map<std::pair<uint16_t, int>, std::map<std::string, uint16_t>> index_cache;

  // Replay mode (benchmarks): rings of encoded quote items released by a token bucket.
  struct Replay {
    bool on = false;
    double quotes = 0;        // items per second, all connections together
    size_t contracts = 0;     // round-robin set per connection: the first M subscribed
    size_t batch = 64;        // items per frame
    int latency = 0;          // ms between probe items
    double tokens = 0;
    Clock::time_point last = Clock::now(), last_probe = Clock::now(), last_log = Clock::now();
    uint64_t items = 0, bytes = 0, frames = 0, missed = 0;  // of the current second
    uint64_t total_items = 0, total_bytes = 0, total_frames = 0;
    std::map<std::pair<uint16_t, std::string>, ReplayRing> rings;
    uint64_t timer = 0;
  } replay;

  Impl(Loop& l, const PriceEngine& en, PushHooks h, PushOptions o) : loop(l), e(en), hooks(std::move(h)), opt(std::move(o)) {
    // "quotes=20000,contracts=300,batch=64,latency=100"; profiles without quotes= leave it off.
    std::stringstream ss(opt.replay);
    std::string kv;
    while (std::getline(ss, kv, ',')) {
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
      if (k == "quotes") replay.quotes = std::atof(v.c_str()), replay.on = replay.quotes > 0;
      else if (k == "contracts") replay.contracts = size_t(std::atol(v.c_str()));
      else if (k == "batch") replay.batch = std::max<size_t>(1, size_t(std::atol(v.c_str())));
      else if (k == "latency") replay.latency = std::atoi(v.c_str());
      else if (k == "compress") opt.compress = v;
    }
    if (replay.on) replay.timer = loop.after(10, [this] { replay_tick(); });
  }

  // Items in a contract's ring: 256, fewer when many contracts share the rate (about a
  // quarter million items in all, at least 16 a contract).
  size_t ring_length() const {
    const size_t contracts = std::max<size_t>(1, replay.contracts);
    return std::clamp<size_t>((size_t(1) << 18) / contracts, 16, 256);
  }

  // The ring of a contract, made from its quote at the time of the subscription: the quote
  // stepped through a cycle, the last price (and the book with it) one to four ticks up and
  // back, the volume and the amount growing by a lot a step, each step encoded once.
  const ReplayRing& make_ring(uint16_t market, const std::string& code, const Contract& k, const QuoteSnapshot& q) {
    auto key = std::make_pair(market, code);
    auto it = replay.rings.find(key);
    if (it != replay.rings.end()) return it->second;
    ReplayRing r;
    const int32_t tick = std::max<int32_t>(1, e.tick_units(k));
    const double lot = std::max(1.0, double(k.voldiv));  // a hand of shares counts voldiv
    const double price_amount = q.volume > 0 ? q.amount / q.volume : 0;
    const size_t n = ring_length();
    for (size_t i = 0; i < n; ++i) {
      QuoteSnapshot v = q;
      const int step = int(i % 8 < 4 ? i % 8 : 8 - i % 8);
      const int32_t shift = step * tick;
      if (q.traded) {
        v.last = q.last + shift;
        v.high = std::max(q.high, v.last);
        v.low = std::min(q.low, v.last);
      }
      v.volume = q.volume + double(i) * lot;
      v.amount = q.amount + double(i) * lot * price_amount;
      if (i > 0) v.last_volume = float(lot);
      for (int l = 0; l < 10; ++l) {
        if (v.bid[l].price) v.bid[l].price += shift;
        if (v.ask[l].price) v.ask[l].price += shift;
      }
      const Bytes b = push::quote_item(e, k, v, nullptr);
      if (i == 0) r.size = b.size();
      if (b.size() != r.size) break;  // (every item of a contract has the same length)
      put_bytes(r.items, b);
      ++r.count;
    }
    return replay.rings.emplace(key, std::move(r)).first->second;
  }

  // The ring of a contract subscribed without a quote at hand (made from its quote now);
  // null when the contract is gone.
  const ReplayRing* ring(uint16_t market, const std::string& code) {
    auto it = replay.rings.find(std::make_pair(market, code));
    if (it != replay.rings.end()) return it->second.count ? &it->second : nullptr;
    const SimTime now = hooks.now();
    uint16_t idx = 0;
    const Contract* k = resolve(market, code, now, &idx);
    if (!k) return nullptr;
    const ReplayRing& r = make_ring(market, code, *k, e.snapshot(*k, idx, now));
    return r.count ? &r : nullptr;
  }

  Bytes probe_item(Conn& c) {
    // GOTZ with the send time: ask-1 price hhmmss, ask-1 volume the milliseconds; bid-1 the
    // sequence number and the connection id.
    QuoteSnapshot q;
    q.market = 7000;
    q.code = "GOTZ";
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() + 8 * 3600000LL;
    const int64_t day_ms = ms % 86400000LL;
    const uint32_t hms = uint32_t(day_ms / 3600000 * 10000 + day_ms / 60000 % 60 * 100 + day_ms / 1000 % 60);
    q.hhmmss = hms;
    q.traded = true;
    q.last = q.high = q.low = 10000;
    q.ask[0] = {int32_t(hms), uint32_t(day_ms % 1000)};
    q.bid[0] = {int32_t(++c.replay_seq), uint32_t(c.id)};
    q.depth = 1;
    Bytes r;
    put_u16(r, q.market);
    put_u32(r, q.hhmmss);
    for (int32_t x : {q.high, q.low, q.last}) put_u32(r, uint32_t(x));
    const double zero = 0;
    const float zf = 0;
    put_bytes(r, &zero, 8);
    put_u32(r, 0);
    put_bytes(r, &zero, 8);
    put_bytes(r, &zf, 4);
    put_text(r, q.code, 21);
    put_u32(r, uint32_t(q.last));
    put_u32(r, uint32_t(q.bid[0].price));
    put_u32(r, q.bid[0].volume);
    put_u32(r, uint32_t(q.ask[0].price));
    put_u32(r, q.ask[0].volume);
    return push::item(1, r);
  }

  void replay_tick() {
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - replay.last).count();
    replay.last = now;
    replay.tokens = std::min(replay.tokens + dt * replay.quotes, replay.quotes);  // at most one second's worth
    if (dt > 0.05) ++replay.missed;
    std::vector<Conn*> live;
    for (auto& [id, c] : conns)
      if (c->logged_in && c->s && !c->s->closed() && !c->subs.empty()) live.push_back(c.get());
    const bool probe = replay.latency > 0 &&
                       std::chrono::duration_cast<std::chrono::milliseconds>(now - replay.last_probe).count() >= replay.latency;
    if (probe) replay.last_probe = now;
    if (!live.empty()) {
      // At most the time since the last tick (25 to 100 ms) of the rate to a connection a tick:
      // a tick that comes late behind other work (a subscription's initial snapshots) keeps
      // the rate, and the tokens saved by a longer hold-up go out over the next ticks, not as
      // one burst of up to a second's worth that the socket then takes seconds to drain.
      const double span = std::clamp(dt, 0.025, 0.1);
      size_t share = size_t(std::min(replay.tokens / double(live.size()), replay.quotes * span));
      for (Conn* c : live) {
        // Back-pressure: a connection whose queue holds more than 1 MiB waits.
        if (c->s->queued() > (1u << 20)) {
          ++replay.missed;
          continue;
        }
        // The items as spans of the rings (and the probe), no copies; then frames of `batch`
        // items each, packed as send_items packs them.
        Bytes probe_bytes;
        std::vector<std::pair<const uint8_t*, size_t>> items;
        items.reserve(share + 1);
        if (probe) {
          probe_bytes = probe_item(*c);
          items.push_back({probe_bytes.data(), probe_bytes.size()});
        }
        const size_t m = std::min(c->subs.size(), replay.contracts ? replay.contracts : c->subs.size());
        if (c->ring_of.size() != c->subs.size()) c->ring_of.assign(c->subs.size(), nullptr);
        for (size_t i = 0; i < share; ++i) {
          const size_t at = c->replay_pos % m;
          if (!c->ring_of[at]) c->ring_of[at] = ring(c->subs[at].first, c->subs[at].second);
          if (const ReplayRing* r = c->ring_of[at]) items.push_back({r->at(c->replay_pos / m), r->size});
          ++c->replay_pos;
        }
        // The tick's frames are all ready at the same moment, so they go out in one write. A
        // write per frame made loopback carry each frame as a buffer of its own, and handle each
        // one's acknowledgement on the reader's CPU: a cost that a real link, which coalesces
        // what it receives, does not put on the terminal.
        Conn::Out tick;
        Bytes body;
        auto frame = [&] {
          put_frame(tick.bytes, *c, item_code(*c), body);
          body.clear();
        };
        for (size_t i = 0; i < items.size(); i += replay.batch) {
          const size_t end = std::min(items.size(), i + replay.batch);
          size_t bytes = 0;
          for (size_t j = i; j < end; ++j) {
            if (!body.empty() && body.size() + items[j].second > kFrameBody) frame();
            body.insert(body.end(), items[j].first, items[j].first + items[j].second);
            bytes += items[j].second;
          }
          if (!body.empty()) frame();
          replay.items += end - i;
          replay.bytes += bytes;
          ++replay.frames;
        }
        if (!tick.bytes.empty()) queue_out(*c, std::move(tick));
        replay.tokens -= double(share);
      }
    }
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - replay.last_log).count() >= 1000) {
      size_t depth = 0;
      for (Conn* c : live) depth += c->s->queued();
      if (hooks.log) hooks.log("replay items=" + std::to_string(replay.items) + " bytes=" + std::to_string(replay.bytes) +
                               " frames=" + std::to_string(replay.frames) + " queue=" + std::to_string(depth) +
                               " missed=" + std::to_string(replay.missed));
      replay.total_items += replay.items;
      replay.total_bytes += replay.bytes;
      replay.total_frames += replay.frames;
      replay.items = replay.bytes = replay.frames = replay.missed = 0;
      replay.last_log = now;
    }
    replay.timer = loop.after(10, [this] { replay_tick(); });
  }

  const Contract* resolve(uint16_t market, const std::string& code, SimTime t, uint16_t* index) {
    const MarketClock mc = e.clock(market, t);
    auto& m = index_cache[{market, mc.trading_day}];
    const auto& list = e.world().listing(market, mc.trading_day);
    if (m.empty())
      for (size_t i = 0; i < list.size(); ++i) m[upper(list[i].code)] = uint16_t(i);
    auto it = m.find(upper(code));
    if (it == m.end()) return nullptr;
    if (index) *index = it->second;
    return &list[it->second];
  }

  // The code of item frames: 'i' on protocol 2, 'd' on protocol 1 (or 8, on request); the
  // client walks the items of all three alike.
  uint8_t item_code(const Conn& c) const { return c.protocol == 1 ? (opt.code8 ? 8 : 'd') : 'i'; }

  // Frames of the items: packed up to 8,192 body bytes each, compressed per the mode.
  void send_items(Conn& c, const std::vector<Bytes>& items) {
    Bytes body;
    auto flush_body = [&] {
      if (body.empty()) return;
      send_frame(c, item_code(c), body);
      body.clear();
    };
    for (const Bytes& it : items) {
      if (body.size() + it.size() > kFrameBody) flush_body();
      put_bytes(body, it);
    }
    flush_body();
  }

  void send_frame(Conn& c, uint8_t code, const Bytes& plain) {
    Conn::Out o;
    put_frame(o.bytes, c, code, plain);
    queue_out(c, std::move(o));
  }

  // One frame, head and (compressed) body, as it goes on the wire, after the bytes of `out`.
  void put_frame(Bytes& out, Conn& c, uint8_t code, const Bytes& plain) {
    std::string mode = opt.compress;
    if (mode == "alternate") mode = c.frames % 2 == 0 ? "lzw" : "zlib";
    Bytes z;
    bool packed = false;
    if (mode == "zlib") {
      uLongf n = compressBound(uLong(plain.size()));
      z.resize(n);
      packed = compress2(z.data(), &n, plain.data(), uLong(plain.size()), Z_DEFAULT_COMPRESSION) == Z_OK &&
               n < plain.size();
      z.resize(n);
    } else if (mode == "lzw") {
      z = wmc15::encode(plain);
      packed = z.size() < plain.size() && z.size() <= kFrameBody;
    }
    const Bytes& body = packed ? z : plain;
    ++c.frames;
    const bool items = code == 'i' || code == 'd' || code == 8;
    put_bytes(out, frame_head(slow && items ? '#' : '&', code, body.size(), packed ? 0x80 : 0));
    put_bytes(out, body);
  }

  // Bytes for the connection's queue; a split asked for by a rule cuts them.
  void queue_out(Conn& c, Conn::Out o) {
    if (!c.next_split.empty()) {
      o.cuts = std::move(c.next_split);
      o.gap = c.next_gap;
      c.next_split.clear();
    }
    c.out.push_back(std::move(o));
    pump(c);
  }

  void pump(Conn& c) {
    if (c.silent) c.out.clear();
    while (!c.writing && !c.out.empty() && c.s && !c.s->closed()) {
      Conn::Out& o = c.out.front();
      if (!o.cuts.empty()) {
        const size_t cut = std::min(o.cuts.front(), o.bytes.size());
        o.cuts.erase(o.cuts.begin());
        c.s->send(o.bytes.data(), cut);
        o.bytes.erase(o.bytes.begin(), o.bytes.begin() + long(cut));
        for (size_t& x : o.cuts) x = x > cut ? x - cut : 0;
        c.writing = true;
        const uint64_t id = c.id;
        loop.after(std::max(1, o.gap), [this, id] {
          auto it = conns.find(id);
          if (it == conns.end()) return;
          it->second->writing = false;
          pump(*it->second);
        });
        return;
      }
      c.s->send(o.bytes);
      c.out.pop_front();
    }
  }

  void close(Conn& c) {
    if (c.s && !c.s->closed()) c.s->close();
  }

  std::vector<Bytes> market_items(SimTime t) {
    std::vector<Bytes> v;
    for (const Market& m : e.world().markets) {
      const MarketClock mc = e.clock(m.id, t);
      v.push_back(push::market_state_item(m.id, mc));
      v.push_back(push::market_time_item(m.id, mc));
    }
    return v;
  }

  // The initial snapshot of newly subscribed contracts: reference, full quote, option values.
  void initial(Conn& c, const std::vector<std::pair<uint16_t, std::string>>& added, SimTime t) {
    std::vector<Bytes> items;
    for (auto& [mid, code] : added) {
      uint16_t idx = 0;
      const Contract* k = resolve(mid, code, t, &idx);
      if (!k) continue;
      const QuoteSnapshot q = e.snapshot(*k, idx, t);
      items.push_back(push::reference_item(q));
      Bytes qi = push::quote_item(e, *k, q, nullptr);
      items.push_back(qi);
      // The replay's contracts (the first of the subscription) get their rings from this quote.
      if (replay.on) {
        auto at = c.sub_at.find({mid, k->code});
        if (at != c.sub_at.end() && (!replay.contracts || at->second < replay.contracts)) make_ring(mid, k->code, *k, q);
      }
      c.last_quote[{mid, k->code}] = qi;
      c.ref_day[{mid, k->code}] = q.trading_day;
      if (k->cp) {
        Bytes oi = push::option_item(e, *k, q);
        if (!oi.empty()) items.push_back(oi);
        c.last_option[{mid, k->code}] = t;
        c.last_option_quote[{mid, k->code}] = qi;
      }
    }
    // One frame when it fits; the frame packer splits only a snapshot beyond 8,192 bytes.
    send_items(c, items);
  }

  void on_packet(Conn& c, int code, const Bytes& body, const Bytes& raw) {
    std::map<std::string, std::string> fields;
    const SimTime t = hooks.now();
    if (!c.logged_in) {
      if (code != 'g' || raw.size() != 96) {
        hooks.violation(code, "the first push packet is not a 96-byte PUSH_LOGIN");
        hooks.record(c.id, code, fields, raw);
        close(c);
        return;
      }
      Rec r(L::PushLogin, raw.data());
      const uint32_t session = get_u32(body.data() + 2);
      fields["session"] = std::to_string(session);
      fields["user"] = get_text(body.data() + 6, 16);
      hooks.record(c.id, code, fields, raw);
      if (get_u16(body.data()) != 1) hooks.violation(code, "PUSH_LOGIN does not start with 1");
      auto user = hooks.session_user(session);
      if (!user && opt.strict_auth) {
        // Refused either way; only a number never given out is the client's fault.
        if (hooks.session_ended && hooks.session_ended(session)) {
          if (hooks.log) hooks.log("push login with the ended session " + std::to_string(session) + " refused");
        } else {
          hooks.violation(code, "push login with an unknown session number " + std::to_string(session));
        }
        close(c);
        return;
      }
      if (auto a = hooks.match({{"on", "login"}, {"user", fields["user"]}})) {
        if (apply_rule(c, *a)) return;
      }
      c.logged_in = true;
      c.session = session;
      c.user = user ? *user : fields["user"];
      send_items(c, market_items(t));
      return;
    }
    if (code == 1) {
      if (!body.empty()) hooks.violation(code, "keep-alive with a body");
      // Answered with an empty keep-alive frame (not counted as a data frame).
      Conn::Out o;
      o.bytes = frame_head('&', 1, 0, 0);
      c.out.push_back(std::move(o));
      pump(c);
      return;
    }
    if (code == 105) {
      if (body.size() < 11 || (body.size() - 11) % 23) {
        hooks.violation(code, "subscription body is not 11 + 23n bytes");
        hooks.record(c.id, code, fields, raw);
        return;
      }
      const uint8_t op = body[0];
      const uint16_t count = get_u16(body.data() + 1);
      const size_t n = (body.size() - 11) / 23;
      fields["op"] = std::to_string(op);
      fields["count"] = std::to_string(count);
      hooks.record(c.id, code, fields, raw);
      if (count != n) hooks.violation(code, "subscription count differs from the items present");
      if (n > 128) hooks.violation(code, "more than 128 subscription items");
      if (op != 16 && op != 17 && op != 32) hooks.violation(code, "subscription op " + std::to_string(op));
      if (op == 16 && n != 0) hooks.violation(code, "clear with items");
      c.protocol = 2;
      std::vector<std::pair<uint16_t, std::string>> items;
      for (size_t i = 0; i < std::min<size_t>(n, 128); ++i) {
        const uint8_t* p = body.data() + 11 + 23 * i;
        const uint16_t mid = get_u16(p);
        const std::string code_text = get_text(p + 2, 21);
        const Contract* k = resolve(mid, code_text, t, nullptr);
        if (!k) {
          hooks.violation(code, "subscription of an unknown contract " + std::to_string(mid) + ":" + code_text);
          continue;
        }
        items.push_back({mid, k->code});
      }
      if (op == 16) {
        c.subs.clear();
        c.ring_of.clear();
        c.sub_at.clear();
        c.last_quote.clear();
      } else if (op == 17) {
        bool gone = false;
        for (auto& x : items) gone |= c.sub_at.erase(x) > 0;
        c.ring_of.clear();
        if (gone) {
          c.subs.erase(std::remove_if(c.subs.begin(), c.subs.end(), [&](const auto& x) { return !c.sub_at.count(x); }),
                       c.subs.end());
          for (size_t i = 0; i < c.subs.size(); ++i) c.sub_at[c.subs[i]] = i;
        }
        for (auto& x : items) c.last_quote.erase(x);
      } else if (op == 32) {
        std::vector<std::pair<uint16_t, std::string>> fresh;
        c.ring_of.clear();
        for (auto& x : items) {
          if (c.sub_at.emplace(x, c.subs.size()).second) c.subs.push_back(x);
          fresh.push_back(x);
        }
        subscribe_rules(c);
        initial(c, fresh, t);
      }
      return;
    }
    if (code == 100) {
      hooks.record(c.id, code, fields, raw);
      if (body.size() != 1030) {
        hooks.violation(code, "SUBSCRIBE_SET is not 1,030 bytes");
        return;
      }
      const uint16_t count = get_u16(body.data() + 1024), added = get_u16(body.data() + 1026);
      if (count > 256) hooks.violation(code, "SUBSCRIBE_SET count above 256");
      if (added > count) hooks.violation(code, "SUBSCRIBE_SET added count above the count");
      const size_t n = std::min<size_t>(count, 256), fresh_n = std::min<size_t>(added, n);
      c.protocol = 1;
      std::vector<std::pair<uint16_t, std::string>> subs, fresh;
      for (size_t i = 0; i < n; ++i) {
        const uint16_t mid = get_u16(body.data() + 4 * i), idx = get_u16(body.data() + 4 * i + 2);
        const MarketClock mc = e.clock(mid, t);
        const auto& list = e.world().listing(mid, mc.trading_day);
        if (idx >= list.size()) {
          hooks.violation(code, "SUBSCRIBE_SET names an unknown contract " + std::to_string(mid) + ":" + std::to_string(idx));
          continue;
        }
        subs.push_back({mid, list[idx].code});
        if (i < fresh_n) fresh.push_back({mid, list[idx].code});
      }
      c.subs = subs;
      c.ring_of.clear();
      c.sub_at.clear();
      for (size_t i = 0; i < subs.size(); ++i) c.sub_at.emplace(subs[i], i);
      for (auto it = c.last_quote.begin(); it != c.last_quote.end();)
        it = c.sub_at.count(it->first) ? std::next(it) : c.last_quote.erase(it);
      subscribe_rules(c);
      initial(c, fresh, t);
      return;
    }
    hooks.record(c.id, code, fields, raw);
    hooks.violation(code, "unknown push request code " + std::to_string(code));
  }

  void subscribe_rules(Conn& c) {
    if (auto a = hooks.match({{"on", "subscribe"}, {"user", c.user}})) apply_rule(c, *a);
  }

  // True when the connection was closed.
  bool apply_rule(Conn& c, const std::vector<std::vector<std::string>>& actions) {
    for (auto& a : actions) {
      if (a[0] == "close") {
        close(c);
        return true;
      }
      if (a[0] == "silent") {
        c.silent = true;
        c.out.clear();
      }
      if (a[0] == "split" && a.size() >= 2) {
        std::stringstream ss(a[1]);
        std::string x;
        c.next_split.clear();
        while (std::getline(ss, x, ','))
          if (x.rfind("gap=", 0) != 0) c.next_split.push_back(size_t(std::atoll(x.c_str())));
        // Cuts as absolute offsets into the frame.
        std::sort(c.next_split.begin(), c.next_split.end());
        std::vector<size_t> rel;
        size_t prev = 0;
        for (size_t cut : c.next_split) {
          if (cut > prev) rel.push_back(cut);
          prev = cut;
        }
        c.next_split = rel;
        c.next_gap = 1;
        for (size_t i = 2; i < a.size(); ++i)
          if (a[i].rfind("gap=", 0) == 0) c.next_gap = std::atoi(a[i].c_str() + 4);
        if (a[1].find("gap=") != std::string::npos) c.next_gap = std::atoi(a[1].substr(a[1].find("gap=") + 4).c_str());
      }
    }
    return false;
  }

  void on_data(Conn& c) {
    Bytes& in = c.s->in();
    c.last_rx = Clock::now();
    const auto began = c.last_rx;
    size_t off = 0;
    bool more = false;
    while (c.s && !c.s->closed() && in.size() - off >= 10) {
      // In replay mode a long run of requests (subscriptions of thousands of contracts, each
      // with its initial snapshot) gives way to the replay's ticks every 20 ms; the rest
      // follows from the loop.
      if (replay.on && off > 0 && Clock::now() - began > std::chrono::milliseconds(20)) {
        more = true;
        break;
      }
      const uint8_t* h = in.data() + off;
      const uint16_t len = get_u16(h + 4);
      if (h[0] != '&' || len > 8192) {
        hooks.violation(h[1], "push request head is broken");
        close(c);
        return;
      }
      if (in.size() - off < 10u + len) break;
      Bytes raw(h, h + 10 + len), body(h + 10, h + 10 + len);
      off += 10 + len;
      on_packet(c, raw[1], body, raw);
    }
    if (c.s && !c.s->closed()) in.erase(in.begin(), in.begin() + long(off));
    if (more && c.s && !c.s->closed() && !c.data_resume) {
      c.data_resume = true;
      const uint64_t id = c.id;
      loop.after(1, [this, id] {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        Conn& k = *it->second;
        k.data_resume = false;
        if (k.s && !k.s->closed()) on_data(k);
      });
    }
  }

  // One publication slot at t.
  void slot(SimTime t) {
    std::vector<Bytes> common;
    std::set<uint16_t> quiet;
    std::set<uint16_t> ref_markets;
    for (const Market& m : e.world().markets) {
      const MarketClock mc = e.clock(m.id, t);
      MarketSeen& s = markets[m.id];
      const uint32_t minute = mc.hhmmss / 100;
      if (!s.seen) {
        s.seen = true;
        s.state = mc.state;
        s.session_date = mc.session_date;
        s.minute = minute;
        s.last_time = t;
        s.ref_session = mc.state == 2 ? mc.session_date : 0;
        if (mc.state == 0) quiet.insert(m.id);
        continue;
      }
      if (mc.state != s.state || mc.session_date != s.session_date) {
        common.push_back(push::market_state_item(m.id, mc));
        s.state = mc.state;
        s.session_date = mc.session_date;
      } else if (mc.state == 0) {
        quiet.insert(m.id);
      }
      // A new day: its reference items (and its first data) wait 30 seconds after the state
      // item, because the client resets the market only when its main window handles that.
      if (mc.state == 2 && mc.session_date != s.ref_session) {
        s.ref_session = mc.session_date;
        s.ref_due = t + 30000;
      }
      if (s.ref_due > t) quiet.insert(m.id);
      if (mc.state == 2 && (t - s.last_time >= 3000 || minute != s.minute)) {
        common.push_back(push::market_time_item(m.id, mc));
        s.last_time = t;
      }
      s.minute = minute;
      if (s.ref_due >= 0 && t >= s.ref_due) {
        ref_markets.insert(m.id);
        s.ref_due = -1;
      }
    }
    for (auto& [id, cp] : conns) {
      Conn& c = *cp;
      if (!c.logged_in || !c.s || c.s->closed()) continue;
      std::vector<Bytes> items = common;
      if (!replay.on) {
        for (auto& key : c.subs) {
          if (quiet.count(key.first) && !ref_markets.count(key.first)) continue;
          uint16_t idx = 0;
          const Contract* k = resolve(key.first, key.second, t, &idx);
          if (!k) continue;
          const QuoteSnapshot q = e.snapshot(*k, idx, t);
          if (ref_markets.count(key.first)) {
            items.push_back(push::reference_item(q));
            c.ref_day[key] = q.trading_day;
          }
          Bytes qi = push::quote_item(e, *k, q, nullptr);
          if (c.last_quote[key] != qi) {
            items.push_back(qi);
            c.last_quote[key] = qi;
          }
          if (k->cp && t - c.last_option[key] >= 3000 && c.last_option_quote[key] != qi) {
            Bytes oi = push::option_item(e, *k, q);
            if (!oi.empty()) items.push_back(oi);
            c.last_option[key] = t;
            c.last_option_quote[key] = qi;
          }
        }
      }
      if (!items.empty()) send_items(c, items);
    }
  }

  // Silence is judged in wall time. A check that comes late (the loop was held up, e.g. by a
  // long manual-clock step) passes: input that arrived meanwhile may not have been read yet.
  void check_idle() {
    const auto now = Clock::now();
    const bool held_up = now - last_idle_check > std::chrono::milliseconds(1500);
    last_idle_check = now;
    for (auto& [id, c] : conns)
      if (!held_up && c->s && !c->s->closed() &&
          std::chrono::duration_cast<std::chrono::milliseconds>(now - c->last_rx).count() >= opt.idle_close_ms)
        close(*c);
    idle_timer = loop.after(1000, [this] { check_idle(); });
  }
  Clock::time_point last_idle_check = Clock::now();
};

PushServer::PushServer(Loop& loop, const PriceEngine& e, PushHooks hooks, PushOptions opt)
    : impl_(std::make_unique<Impl>(loop, e, std::move(hooks), std::move(opt))) {
  impl_->idle_timer = loop.after(1000, [this] { impl_->check_idle(); });
}

PushServer::~PushServer() {
  if (impl_->idle_timer) impl_->loop.cancel(impl_->idle_timer);
  if (impl_->replay.timer) impl_->loop.cancel(impl_->replay.timer);
  close_all();
}

void PushServer::accept(int lfd) {
  for (int fd; (fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_shared<Conn>();
    c->id = impl_->next_id++;
    Impl* im = impl_.get();
    const uint64_t id = c->id;
    c->s = std::make_unique<Stream>(
        impl_->loop, fd,
        [im, id](Stream&) {
          auto it = im->conns.find(id);
          if (it != im->conns.end()) im->on_data(*it->second);
        },
        [im, id](Stream&) { im->loop.post([im, id] { im->conns.erase(id); }); });
    c->s->id = c->id;
    impl_->conns[c->id] = c;
    if (auto a = impl_->hooks.match({{"on", "connect"}})) impl_->apply_rule(*c, *a);
  }
}

void PushServer::advance(SimTime from, SimTime to, bool coalesce) {
  const int64_t slot = std::max(1, impl_->opt.slot_ms);
  SimTime t = (from / slot + 1) * slot;
  const auto began = Clock::now();
  if (coalesce) {
    const SimTime last = to / slot * slot;
    if (last >= t) impl_->slot(last);
  } else {
    if (to - from > 7 * 86400000LL) t = to - 86400000LL;  // a long jump: only the last day is replayed
    for (; t <= to; t += slot) impl_->slot(t);
  }
  // The clients wait for the step like everyone else: its wall time is no silence of theirs.
  const auto spent = Clock::now() - began;
  for (auto& [id, c] : impl_->conns) c->last_rx += spent;
}

void PushServer::kick_session(uint32_t session, const Bytes& notice) {
  for (auto& [id, c] : impl_->conns)
    if (c->logged_in && c->session == session) impl_->send_frame(*c, '4', notice);
}

void PushServer::close_all() {
  for (auto& [id, c] : impl_->conns)
    if (c->s && !c->s->closed()) c->s->close();
}

std::vector<uint64_t> PushServer::connections() const {
  std::vector<uint64_t> v;
  for (auto& [id, c] : impl_->conns)
    if (c->s && !c->s->closed()) v.push_back(id);
  return v;
}

std::string PushServer::command(const std::string& args) {
  std::istringstream is(args);
  std::string sub;
  is >> sub;
  auto rest = [&] {
    std::string r;
    std::getline(is, r);
    const size_t i = r.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : r.substr(i);
  };
  Impl& S = *impl_;
  if (sub == "restart") {
    Bytes r(74, 0);
    set_u16(&r[0], 12230);
    for (auto& [id, c] : S.conns)
      if (c->logged_in) S.send_items(*c, {push::item(40, r)});
    return "OK";
  }
  if (sub == "notice") {
    const std::string title = rest();
    const uint32_t n = S.hooks.add_message ? S.hooks.add_message(title) : 0;
    Bytes r(86, 0);
    set_u32(&r[0], n);
    std::memcpy(&r[4], title.data(), std::min<size_t>(title.size(), 81));
    for (auto& [id, c] : S.conns)
      if (c->logged_in) S.send_items(*c, {push::item(30, r)});
    return "OK " + std::to_string(n);
  }
  if (sub == "slow") {
    std::string v;
    is >> v;
    if (v != "on" && v != "off") return "ERR push slow on|off";
    S.slow = v == "on";
    return "OK";
  }
  if (sub == "compress") {
    std::string v;
    is >> v;
    if (v != "none" && v != "zlib" && v != "lzw" && v != "alternate") return "ERR push compress none|zlib|lzw|alternate";
    S.opt.compress = v;
    return "OK";
  }
  if (sub == "kick" || sub == "send") {
    std::string who;
    is >> who;
    uint32_t session = 0;
    if (sub == "send") is >> session;
    int sent = 0;
    for (auto& [id, c] : S.conns) {
      if (!c->logged_in) continue;
      if (sub == "kick" ? c->user != who : std::to_string(id) != who) continue;
      Rec n(L::AccountNotice);
      n.u("session", sub == "kick" ? c->session : session).t("text", "您的账号已在其他地方登录，本连接被断开。");
      S.send_frame(*c, '4', n.bytes());
      ++sent;
    }
    return sent ? "OK " + std::to_string(sent) : "ERR no such push connection";
  }
  if (sub == "close") {
    uint64_t id = 0;
    is >> id;
    auto it = S.conns.find(id);
    if (it == S.conns.end() || !it->second->s || it->second->s->closed()) return "ERR no such push connection";
    S.close(*it->second);
    return "OK";
  }
  if (sub == "stats") {
    const auto& r = S.replay;
    return "OK items=" + std::to_string(r.total_items + r.items) + " bytes=" + std::to_string(r.total_bytes + r.bytes) +
           " frames=" + std::to_string(r.total_frames + r.frames);
  }
  if (sub == "code8") {
    std::string v;
    is >> v;
    if (v != "on" && v != "off") return "ERR push code8 on|off";
    S.opt.code8 = v == "on";
    return "OK";
  }
  if (sub == "conns") {
    std::string out = "OK";
    for (uint64_t id : connections()) out += " " + std::to_string(id);
    return out;
  }
  return "ERR push restart|notice|slow|kick|send|close|compress|code8|conns";
}

}  // namespace zqsim
