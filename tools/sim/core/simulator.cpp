/*
 * Runs the fake servers a market-data client talks to, with their shared clock, rules and request
 * log, on one event-loop thread. An accepted socket becomes a Conn whose data handler parses
 * requests, records them, notes breaches of the protocol and answers; on the info port, rules may
 * alter the default answer before it is framed and queued. Simulated time moves by command or with
 * the wall clock and drives broker, push server and held replies. Public calls that touch
 * loop-owned state post a task and wait for it, while a mutex guards rules, logs and modes.
 * Listeners are bound before the thread starts.
 */
#include "zqsim/simulator.h"
#include "zqsim/broker.h"
#include "zqsim/market_replies.h"
#include "zqsim/http_fake.h"
#include "zqsim/push_server.h"
#include "zqfix/price.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <time.h>
#include <set>
#include <sstream>

#include "public/md5.h"
#include "zqsim/state_file.h"
#include "zqfix/layout.h"
#include "zqfix/wmc15.h"
#include "zqsim/loop.h"

namespace zqsim {

using namespace zqfix;
namespace fs = std::filesystem;

namespace {

// relay_data compares the whole request head with this text byte for byte. A difference is noted
// as a violation, but the request is answered all the same.
const char* kRelayPreamble = "CONNECT 127.0.0.1:80 HTTP/1.0\r\nUser-Agent: Zorq/1.0\r\n\r\n";

// Request body lengths of the quote/info protocol (0 = any multiple handled below).
int expected_length(int code) {
  // 0 means that the body has to be empty. -101 and -111 mark bodies of variable length, which
  // handle_info checks by formula, and -1 marks a code that is not in the table, which is a
  // violation in itself.
  switch (code) {
    case 1: return 0;    case 3: return 46;   case 4: return 114;  case 10: return 26;
    case 11: return 27;  case 12: return 40;  case 14: return 9;   case 18: return 27;
    case 20: return 33;  case 29: return 87;  case 30: return 40;  case 31: return 28;
    case 34: return 6;   case 51: return 14;  case 60: return 8;   case 61: return 0;
    case 70: return 4;   case 113: return 4;  case 114: return 9;  case 120: return 12;
    case 121: return 28; case 123: return 24; case 206: return 48; case 207: return 60;
    case 101: return -101;
    case 111: return -111;
    default: return -1;
  }
}

// For a code without a layout here the result is null; handle_info then records the raw bytes
// without decoded fields, so a rule cannot select such a request by market or name.
const Layout* request_layout(int code) {
  switch (code) {
    case 3: return &L::Login3;
    case 4: return &L::Login4;
    case 14: return &L::Req14;
    case 34: return &L::Req34;
    case 51: return &L::NameTableHead;
    case 113: return &L::Req113;
    case 114: return &L::Req114;
    case 121: return &L::Req121;
    case 123: return &L::Req123;
    case 206: return &L::Req206;
    case 207: return &L::Req207;
    default: return nullptr;
  }
}

// len is the body length as sent, that is after compression. The "head" action in handle_info
// overwrites bytes of the result directly and so depends on this order: tag in byte 0, code in 1,
// parts in 2, part in 3, length from byte 4.
Bytes head(uint8_t code, uint8_t parts, uint8_t part, size_t len, int16_t seq, uint8_t flags) {
  Rec h(L::InfoHead);
  h.u("tag", '&').u("code", code).u("parts", parts).u("part", part).u("length", len).i("sequence", seq);
  h.u("flags", flags);
  return h.bytes();
}

// Body of a refusal, sent under code 2: two zero bytes, the reason in byte 2, the text and a
// closing zero. An empty text still gives four bytes, and only the low eight bits of rc travel.
Bytes refusal(int rc, const std::string& text) {
  Bytes b(3 + text.size() + 1, 0);
  b[2] = uint8_t(rc);
  if (!text.empty()) std::memcpy(b.data() + 3, text.data(), text.size());
  return b;
}

// The login case of handle_info itself decides on 1, 3, 4 and 11. Other codes get here through a
// user's refuse_code, an identity's "refuse:" mode or a refuse rule.
std::string default_refusal_text(int rc) {
  switch (rc) {
    case 1: return "用户不存在";
    case 3: return "用户名或密码错误";
    case 4: return "账户已过期";
    case 5: return "服务器用户已满";
    case 6: return "服务器维护中";
    case 7: return "账户已被禁用";
    case 11: return "该站点不允许此用户登录";
    case 12: return "客户端版本过低，请升级";
    default: return "未知错误";
  }
}

// Splits records into parts: each part = prefix(part index) + up to n records.
std::vector<Bytes> record_parts(const Bytes& records, size_t rec, size_t max_per_part,
                                const std::function<Bytes(size_t part, size_t first, size_t count)>& prefix,
                                size_t first_extra = 0, const Bytes& first_head = {}) {
  // The loop body runs at least once, so an empty record list still gives one part, made of the
  // prefix and first_head, and the request gets an answer. The division below drops an incomplete
  // record at the end.
  std::vector<Bytes> parts;
  size_t total = rec ? records.size() / rec : 0, i = 0;
  do {
    size_t room = max_per_part;
    // The first part gives up first_extra / rec records, rounded down, but keeps at least one. For
    // code 14, 9 extra bytes against 34-byte records cost nothing: 9 / 34 is 0, and 240 * 34 + 9 =
    // 8169 still fits in 8192.
    if (parts.empty() && first_extra) room = std::max<size_t>(1, room - first_extra / rec);
    size_t n = std::min(room, total - i);
    Bytes p = prefix(parts.size(), i, n);
    if (parts.empty()) put_bytes(p, first_head);
    p.insert(p.end(), records.begin() + long(i * rec), records.begin() + long((i + n) * rec));
    parts.push_back(std::move(p));
    i += n;
  } while (i < total);
  return parts;
}

// Rule and control texts arrive as UTF-8 (files, control port) or already as GBK (the API
// called from the program's own code): convert only what is valid UTF-8.
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = uint8_t(s[i]);
    // The lead byte gives the length of the sequence, and 0 marks a byte that cannot start one.
    // For 0xE4 the shift by 4 gives 14, hence 3 bytes, and the two that follow must have the form
    // 10xxxxxx. Overlong forms are not told apart.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}
std::string program_text(const std::string& s) { return valid_utf8(s) ? utf8_to_gbk(s) : s; }

// The result is meant to be copied byte by byte into a reply with Rec::raw. Writing it as a number
// would swap the bytes on a little-endian machine.
uint32_t ipv4_net(const std::string& ip) {
  in_addr a{};
  inet_pton(AF_INET, ip.c_str(), &a);
  return a.s_addr;  // network order in memory
}

}  // namespace

struct Conn;

// State and behaviour behind Simulator. Once the loop thread runs, connections, sessions, caches
// and the clock belong to it and have no lock; mu guards what other threads may touch as well. The
// order of members matters: world is built from cfg and engine from world, so these three must
// stay declared in this order.
struct Simulator::Impl {
  Config cfg;
  World world;
  zqfix::PriceEngine engine{world};  // the market every peer reads
  MarketReplyOptions market_opts;
  Loop loop;
  // Declared after loop, world and engine, from which the push server and the HTTP fake are built,
  // so both are destroyed before them.
  std::unique_ptr<PushServer> push;
  std::unique_ptr<HttpFake> http;
  void start_push();
  // Records one inbound request of the push server or the HTTP fake.
  void record_request(const std::string& peer, uint64_t conn, int code, const std::map<std::string, std::string>& fields,
                      const Bytes& raw);
  void clock_tick();
  uint64_t clock_timer = 0;
  SimTime published = 0;  // SimTime up to which the push server has published
  bool coalesce = false;  // manual clock: a step publishes only its final state ("coalesce on")
  std::thread thread;
  // Also decides how public calls run: before start they work directly on the calling thread,
  // afterwards they go through the loop.
  std::atomic<bool> started{false};
  Ports ports;
  std::vector<std::string> identities;
  mutable std::mutex mu;  // rules, recorder, violations, modes
  std::vector<Rule> rules;
  uint64_t next_rule = 1;
  // Cut back to the newest 4096 entries as info, push, HTTP, account and broker requests come in.
  // request_n goes on counting, so a record's number stays unique after older records have gone.
  std::deque<RequestRecord> requests;
  uint64_t request_n = 0;
  std::vector<ReplyRecord> reply_log;
  std::vector<Violation> violations;
  std::string relay = "ok";
  // The account line service: how it answers (ok | silent | noeol | close) and the reply's
  // code and message.
  std::string account_mode = "ok";
  int account_code = 0;
  std::string account_text = "ok";
  std::map<std::string, std::string> proxy{{"method", "echo"}, {"http", "200"}};
  std::string sntp = "ok";
  double sntp_off = 0;
  // Clock.
  SimTime sim_base = 0;
  // Under the "fixed" clock, simulated time is sim_base plus the wall time since this point, times
  // cfg.speed. Both have to be set together when the clock is moved.
  Clock::time_point wall_base = Clock::now();
  // Content store: (name lower-case, broker) -> file.
  std::map<std::pair<std::string, int>, ContentFile> content;
  BlockSet blockset;
  std::map<std::pair<uint16_t, int>, std::vector<Contract>> listing_cache;  // loop thread only
  std::map<std::pair<uint16_t, int>, uint32_t> stamp_cache;
  int blocks_day = 0;
  // Sessions and connections.
  uint32_t next_session = 0;
  // Numbers from here up to, but not including, next_session have been handed out. The
  // session_ended hook uses this range to tell an ended session from a number that was never
  // issued.
  uint32_t first_session = 0;
  // conn is the info connection that logged in. The session ends with it, when Conn::on_closed
  // erases the entries that carry its id.
  struct Session {
    std::string user;
    uint64_t conn;
  };
  std::map<uint32_t, Session> sessions;
  // Server messages: the real-time list (push notices add to it), the system message and the
  // slow-network notice.
  struct Message {
    uint32_t number = 0;
    uint32_t stamp = 0;  // yyyymmddhh of publication
    std::string title;   // GBK
    std::string path;
  };
  std::vector<Message> messages;
  // --state: messages.txt holds the real-time messages (number, stamp, title), so that numbers
  // go on rising across restarts. Called with mu held.
  std::string messages_path() const { return cfg.state_dir + "/messages.txt"; }
  // Writes a header record, one record per message and an "end" line by which load_messages
  // notices a file that was cut short. The path is left out because it follows from the number. A
  // failed write is only logged, and the list in memory stays in use.
  void save_messages() {
    if (cfg.state_dir.empty()) return;
    std::string text = state::line({"zqsim-messages", "1"}) + "\n";
    for (const Message& m : messages)
      text += state::line({std::to_string(m.number), std::to_string(m.stamp), m.title}) + "\n";
    text += "end\n";
    const std::string err = state::write_atomic(messages_path(), text);
    if (!err.empty() && cfg.log_level >= 0) std::fprintf(stderr, "zqsim: state: %s\n", err.c_str());
  }
  // "" when loaded or absent; else why the file was set aside.
  std::string load_messages() {
    std::string text;
    if (cfg.state_dir.empty() || !state::read_text(messages_path(), text)) return {};
    std::istringstream in(text);
    std::string l;
    std::vector<std::string> f;
    std::vector<Message> got;
    bool end = false;
    std::string err;
    for (int no = 1; err.empty() && std::getline(in, l); ++no) {
      if (!state::fields(l, f)) err = "bad escape";
      else if (no == 1) err = f.size() == 2 && f[0] == "zqsim-messages" && f[1] == "1" ? "" : "not a message list";
      else if (end) err = "text after the end line";
      else if (f.size() == 1 && f[0] == "end") end = true;
      else {
        Message m;
        // Numbers must rise strictly, because a new message takes the last number plus one and
        // request 120 asks for messages above a given number.
        if (f.size() != 3 || !state::parse(f[0], m.number) || !state::parse(f[1], m.stamp) ||
            (!got.empty() && m.number <= got.back().number))
          err = "bad message record";
        // A record is appended even when it was found bad, hence the second size test before f[2].
        // The error ends the loop and the whole list is then thrown away.
        m.title = f.size() == 3 ? f[2] : "";
        m.path = "msg/rt/" + std::to_string(m.number) + ".html";
        got.push_back(m);
      }
      if (!err.empty()) err = "line " + std::to_string(no) + ": " + err;
    }
    if (err.empty() && !end) err = "the list is cut short (no end line)";
    if (!err.empty()) {
      // Renaming keeps the damaged file for a look and frees its name. The list in memory stays
      // empty, so numbering starts again at 1.
      const std::string aside = messages_path() + ".broken";
      std::rename(messages_path().c_str(), aside.c_str());
      return messages_path() + ": " + err + "; set aside as " + aside;
    }
    messages = std::move(got);
    return {};
  }
  // For "2024-03-05 14:30:00" the pieces "2024", "03", "05" and "14" join to 2024030514, which
  // still fits in 32 bits.
  uint32_t stamp_now() const {
    const std::string t = format_beijing(now());  // YYYY-MM-DD HH:MM:SS
    return uint32_t(std::stoul(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + t.substr(11, 2)));
  }
  Message system_message() const { return {1, stamp_now(), "系统公告", "msg/sys/1.html"}; }
  Message network_message() const { return {1, stamp_now(), "网络状况提示", "msg/sys/net.html"}; }
  std::map<uint64_t, std::shared_ptr<Conn>> conns;
  uint64_t next_conn = 1;
  std::vector<int> listen_fds;
  int sntp_fd = -1;
  // Set for a unix socket alone, so that stop() can remove the socket file.
  std::string control_path;
  // The "quit" command only raises this flag. The loop keeps running until somebody who asks
  // quit_requested() calls stop().
  std::atomic<bool> quit{false};
  std::unique_ptr<Broker> broker;  // the broker back end (loop thread)

  // Without cfg.start the clock begins at 10:00:00 Beijing time on the world's reference day. A
  // state folder that cannot be made ends the construction with an exception, whereas a damaged
  // message list is set aside and merely logged.
  explicit Impl(Config c) : cfg(std::move(c)), world(cfg.world ? *cfg.world : World::builtin()) {
    sim_base = cfg.start ? *cfg.start : sim_time_from_beijing(world.ref_day, 10, 0, 0);
    world.scale_options(cfg.scale);
    // Benchmark profiles of --replay: history=N (every bar request gets up to N bars), board=N
    // (every sort reply has N records); login=full needs nothing here (the whole world is served).
    {
      std::stringstream ss(cfg.replay);
      std::string kv;
      while (std::getline(ss, kv, ',')) {
        if (kv.rfind("history=", 0) == 0) market_opts.history_bars = std::atoi(kv.c_str() + 8);
        if (kv.rfind("board=", 0) == 0) market_opts.board = std::atoi(kv.c_str() + 6);
      }
    }
    // Derived from the seed so that equal worlds hand out equal session numbers in each run: seed
    // 5 starts at 100005.
    next_session = 100000 + uint32_t(world.seed % 800000);
    first_session = next_session;
    // The world's own files go in first, so a file from content_dir with the same name and broker
    // replaces the built-in one.
    for (auto& f : served_files(world)) content[{lower(f.name), f.broker}] = f;
    if (!cfg.content_dir.empty()) load_content(cfg.content_dir);
    if (!cfg.state_dir.empty()) {
      const std::string err = state::ensure_dir(cfg.state_dir);
      if (!err.empty()) throw std::runtime_error("state folder: " + err);
      const std::string broken = load_messages();
      if (!broken.empty() && cfg.log_level >= 0) std::fprintf(stderr, "zqsim: state: %s\n", broken.c_str());
    }
  }

  // Changes A to Z only and does not depend on the locale. Names are folded this way both when
  // stored and when looked up, which makes the search ignore case.
  static std::string lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  }

  void load_content(const std::string& dir) {
    std::error_code ec;
    // With the error code argument a folder that does not exist gives an empty walk instead of an
    // exception.
    for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (!e.is_regular_file()) continue;
      auto rel = fs::relative(e.path(), dir).generic_string();
      int broker = -1;
      std::string name = rel;
      // Files outside a "broker-" folder belong to broker -1, the common set. For
      // "broker-12/a.txt" the slash is at 9, so two characters from position 7 give broker 12, and
      // the name is "a.txt".
      if (rel.rfind("broker-", 0) == 0) {
        size_t slash = rel.find('/');
        if (slash == std::string::npos) continue;
        broker = std::atoi(rel.substr(7, slash - 7).c_str());
        name = rel.substr(slash + 1);
      }
      if (name.find('/') != std::string::npos || name.size() > 31) continue;
      ContentFile f;
      f.name = name;
      f.broker = broker;
      if (!read_file(e.path().string(), f.data)) continue;
      auto t = fs::last_write_time(e.path(), ec);
      // The file clock's own conversion: subtracting two separately read "now"s lands a
      // file stamped on a whole minute a fraction of a second early, i.e. a minute off.
      auto secs = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::to_sys(t))
                      .time_since_epoch()
                      .count();
      int ymd = ymd_from_days(int(secs / 86400));
      f.date = uint32_t(ymd);
      // The operators run from left to right: 3700 seconds past midnight give 1 * 100 + 100 / 60 =
      // 101, that is 01:01. No time zone is applied.
      f.hhmm = uint32_t(secs % 86400 / 3600 * 100 + secs % 3600 / 60);
      content[{lower(name), broker}] = f;
    }
  }

  // Under any setting other than "fixed" the time stands still until a command moves sim_base.
  // With "fixed" and speed 60, two seconds of wall time are two simulated minutes.
  SimTime now() const {
    if (cfg.clock == "fixed") {
      auto el = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wall_base).count();
      return sim_base + SimTime(double(el) * cfg.speed);
    }
    return sim_base;
  }

  // Takes mu itself, and std::mutex cannot be locked twice by one thread, so a caller must not
  // hold it.
  void violation(const std::string& peer, int code, const std::string& text) {
    std::lock_guard<std::mutex> g(mu);
    violations.push_back({peer, code, text});
    if (cfg.log_level >= 1) std::fprintf(stderr, "zqsim: violation (%s %d): %s\n", peer.c_str(), code, text.c_str());
  }

  // The first matching rule's actions; marks the application.
  std::optional<std::vector<std::vector<std::string>>> match(const std::string& peer,
                                                             const std::map<std::string, std::string>& facts) {
    // seen counts the requests that fit peer and selectors, applied those for which the actions
    // were returned. With nth=3 a rule acts on the third fitting request alone; after=2 with
    // times=1 comes to the same. A rule held back by its counts does not end the search, so a
    // later one may still answer. The actions are copied out because the rule may be deleted once
    // the lock is gone.
    std::lock_guard<std::mutex> g(mu);
    for (Rule& r : rules) {
      if (r.peer != peer) continue;
      bool ok = true;
      for (auto& [k, v] : r.sel) {
        // A selector whose fact the peer did not supply fails the rule. handle_info supplies no
        // "right-check" fact, so a rule with that selector does not act on info requests from
        // here; rights_allow looks for it on its own.
        auto it = facts.find(k);
        if (k == "text") {
          ok = it != facts.end() && it->second.find(v) != std::string::npos;
        } else {
          ok = it != facts.end() && it->second == v;
        }
        if (!ok) break;
      }
      if (!ok) continue;
      ++r.seen;
      if (r.nth && r.seen != r.nth) continue;
      if (r.after && r.seen <= r.after) continue;
      if (r.times && r.applied >= r.times) continue;
      ++r.applied;
      return r.actions;
    }
    return std::nullopt;
  }

  // Cached per market and trading day, since the listing can change from day to day. std::map does
  // not move its entries, so a returned reference stays valid while other markets or days are
  // added.
  const std::vector<Contract>& listing(uint16_t mid) {
    auto& cache = listing_cache;
    const Market* m = world.market(mid);
    int day = m ? market_clock(world, *m, now()).trading_day : world.ref_day;
    auto key = std::make_pair(mid, day);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, world.listing(mid, day)).first;
    return it->second;
  }
  uint32_t stamp(uint16_t mid) {
    auto& cache = stamp_cache;
    auto key = std::make_pair(mid, trading_day(mid));
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, world.code_table_stamp(mid, key.second)).first;
    return it->second;
  }
  // An unknown market counts as being on the world's reference day, so callers need no check of
  // their own for a market id taken from a request.
  int trading_day(uint16_t mid) {
    const Market* m = world.market(mid);
    return m ? market_clock(world, *m, now()).trading_day : world.ref_day;
  }
  // blocks_day starts at 0, so the first call builds the set, and later calls rebuild it when the
  // first market's trading day has changed. The world needs at least one market for this. A
  // reference kept over such a change would show the new day's content.
  const BlockSet& blocks_now() {
    int day = trading_day(world.markets.front().id);
    if (day != blocks_day) {
      blockset = blocks(world, day);
      blocks_day = day;
    }
    return blockset;
  }

  void start();
  void accept_info(int lfd, const std::string& ip);
  void accept_relay(int lfd);
  void accept_proxy(int lfd);
  void accept_account(int lfd);
  void accept_control(int lfd);
  void on_sntp();
  void pipe(std::shared_ptr<Conn> client, const std::string& ip, uint16_t port, Bytes first);
  std::string command(const std::string& line);
  void start_broker();
  void use_broker_market(const std::string& m);
  // Replies held by simdelay leave once their SimTime has come.
  void after_time_change();
  // The erase is posted because the call comes from the connection's own closed handler. Erasing
  // at once could destroy the Conn and its Stream while the stream's code is still on the stack.
  void drop_conn(uint64_t id) {
    loop.post([this, id] { conns.erase(id); });
  }
};

// One accepted connection of any peer.
struct Conn : std::enable_shared_from_this<Conn> {
  Simulator::Impl* sim;
  uint64_t id;
  std::string peer;      // info, relay, proxy, control
  std::string identity;  // local address
  std::unique_ptr<Stream> s;
  // The two ends of a tunnel hold each other. on_closed resets its side, which breaks the cycle.
  std::shared_ptr<Conn> partner;  // piping
  bool piping = false;
  // Info state.
  bool have_seq = false;
  int16_t last_seq = 0;
  // Stays set for the rest of the connection's life: info_packets parses nothing more, so later
  // requests get no answer either.
  bool stalled = false;
  // Counts the parts framed on this connection, compressed or not, so that the "alternate" policy
  // can pick every second one.
  int parts_sent = 0;
  std::string user;
  uint32_t session = 0;
  // A framed reply waiting in the queue. It leaves when both at (wall time) and sim_at (simulated
  // time) have come. One that is not yet due holds back those behind it, so replies leave in the
  // order they were queued.
  struct Out {
    Clock::time_point at;
    Bytes bytes;
    // Number of bytes to send before closing. 0 closes without sending any of them, and -1 turns
    // the limit off.
    int close_after = -1;
    bool close = false;
    // Lengths of the leading pieces, not offsets. What is left after the last piece goes out as an
    // ordinary reply, and gap is the pause after each piece in milliseconds.
    std::vector<size_t> split;
    int gap = 0;
    SimTime sim_at = INT64_MIN;  // simdelay: not before this SimTime
  };
  std::deque<Out> queue;
  std::optional<Out> reordered;  // a reply held back until the next one has left
  uint64_t timer = 0;
  // Relay and proxy state.
  int stage = 0;

  void on_data();
  void on_closed();
  void info_packets();
  void handle_info(int code, int16_t seq, const Bytes& body, const Bytes& raw);
  void enqueue(Out o);
  void flush();
  void relay_data();
  void proxy_data();
  void account_data();
  void control_data();
};

// ---- listeners -------------------------------------------------------------------------------

void Simulator::Impl::start() {
  auto bind_or_throw = [&](const std::string& what, const std::string& ip, uint16_t port) {
    // Without fixed_ports the system chooses a free port for port 0, and local_port reads it back,
    // so several simulators can run side by side.
    int fd = listen_tcp(ip, cfg.fixed_ports ? port : 0);
    if (fd < 0) throw std::runtime_error("cannot bind the " + what + " listener on " + ip + ":" +
                                         std::to_string(cfg.fixed_ports ? port : 0) + ": " + std::strerror(errno));
    listen_fds.push_back(fd);
    return fd;
  };
  ports = cfg.ports;
  bool first = true;
  for (auto& ip : cfg.bind) {
    if (!is_loopback(ip)) throw std::runtime_error("not a loopback address: " + ip);
    // Every identity listens on the same info port, so that a redirect reaches it.
    int fd;
    if (first) {
      fd = bind_or_throw("info", ip, cfg.ports.info);
      ports.info = local_port(fd);
      first = false;
    } else {
      fd = listen_tcp(ip, ports.info);
      if (fd < 0) throw std::runtime_error("cannot bind the info identity " + ip + ":" + std::to_string(ports.info));
      listen_fds.push_back(fd);
    }
    identities.push_back(ip);
    loop.add(fd, EPOLLIN, [this, fd, ip](uint32_t) { accept_info(fd, ip); });
  }
  int rfd = bind_or_throw("relay", "127.0.0.1", cfg.ports.relay);
  ports.relay = local_port(rfd);
  loop.add(rfd, EPOLLIN, [this, rfd](uint32_t) { accept_relay(rfd); });
  int pfd = bind_or_throw("proxy", "127.0.0.1", cfg.ports.proxy);
  ports.proxy = local_port(pfd);
  loop.add(pfd, EPOLLIN, [this, pfd](uint32_t) { accept_proxy(pfd); });
  int afd = bind_or_throw("account", "127.0.0.1", cfg.ports.account);
  ports.account = local_port(afd);
  loop.add(afd, EPOLLIN, [this, afd](uint32_t) { accept_account(afd); });
  sntp_fd = bind_udp("127.0.0.1", cfg.fixed_ports ? cfg.ports.sntp : 0);
  if (sntp_fd < 0) throw std::runtime_error(std::string("cannot bind the SNTP port: ") + std::strerror(errno));
  ports.sntp = local_port(sntp_fd);
  loop.add(sntp_fd, EPOLLIN, [this](uint32_t) { on_sntp(); });
  // Peers of later packages keep their fixed port numbers in the plan but are not bound yet.
  if (!cfg.fixed_ports) ports.push = ports.http = 0;
  // Has to come after the loop over cfg.bind, which fills identities: the push server listens on
  // each of these addresses and the HTTP fake receives the list.
  start_push();
  start_broker();
}

// Gives the broker the shared loop, world, clock, rule matching, recorder and log through a Host
// structure. The market is chosen before listen(), so it is in place when the first client
// connects.
void Simulator::Impl::start_broker() {
  Broker::Host h;
  h.loop = &loop;
  h.world = &world;
  h.now = [this] { return now(); };
  h.violation = [this](const std::string& peer, int code, const std::string& text) { violation(peer, code, text); };
  h.match = [this](const std::string& peer, const std::map<std::string, std::string>& facts) { return match(peer, facts); };
  h.record = [this](int slot, const std::map<std::string, std::string>& fields) {
    RequestRecord r;
    r.peer = "broker";
    r.identity = "127.0.0.1";
    r.sim_time = now();
    r.code = slot;
    r.fields = fields;
    std::lock_guard<std::mutex> g(mu);
    r.n = ++request_n;
    requests.push_back(r);
    while (requests.size() > 4096) requests.pop_front();
  };
  h.state_dir = cfg.state_dir;
  h.log = [this](const std::string& line) {
    if (cfg.log_level >= 0) std::fprintf(stderr, "zqsim: %s\n", line.c_str());
  };
  broker = std::make_unique<Broker>(h);
  use_broker_market(cfg.broker_market);
  ports.broker = broker->listen(cfg.fixed_ports ? cfg.ports.broker : 0);
}

// Any name but "engine" sets a null market; the control command lets only "engine" and "scripted"
// through. The pointer to the engine is built with the aliasing constructor from an empty owner,
// so it points at the engine but will not delete it.
void Simulator::Impl::use_broker_market(const std::string& m) {
  if (m != "engine") return broker->set_market(nullptr);
  // The engine lives as long as the simulator, which outlives its broker: no ownership here.
  std::shared_ptr<const zqfix::MarketSnapshot> e(std::shared_ptr<void>(), &engine);
  broker->set_market(std::make_shared<SnapshotView>(world, e));
}

// conns holds the reference that keeps the connection alive. The stream's callbacks hold weak
// pointers, because a strong one would let the Conn own itself through its Stream and never be
// freed. next_conn and conns have no lock, so this belongs on the loop thread.
static std::shared_ptr<Conn> make_conn(Simulator::Impl* sim, int fd, const std::string& peer) {
  auto c = std::make_shared<Conn>();
  c->sim = sim;
  c->id = sim->next_conn++;
  c->peer = peer;
  c->identity = local_ip(fd);
  std::weak_ptr<Conn> wc = c;
  c->s = std::make_unique<Stream>(
      sim->loop, fd,
      [wc](Stream&) {
        if (auto p = wc.lock()) p->on_data();
      },
      [wc](Stream&) {
        if (auto p = wc.lock()) p->on_closed();
      });
  c->s->id = c->id;
  sim->conns[c->id] = c;
  return c;
}

// The accept functions call this until it returns a negative value, so one readiness event takes
// in all waiting clients. The new socket is non-blocking, since a blocking one could hold up the
// single thread that serves the other peers.
static int accept_fd(int lfd) {
  return accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void Simulator::Impl::accept_info(int lfd, const std::string&) {
  for (int fd; (fd = accept_fd(lfd)) >= 0;) make_conn(this, fd, "info");
}
void Simulator::Impl::accept_relay(int lfd) {
  for (int fd; (fd = accept_fd(lfd)) >= 0;) {
    auto c = make_conn(this, fd, "relay");
    std::string mode;
    {
      std::lock_guard<std::mutex> g(mu);
      mode = relay;
    }
    (void)c;
  }
}
void Simulator::Impl::accept_proxy(int lfd) {
  for (int fd; (fd = accept_fd(lfd)) >= 0;) make_conn(this, fd, "proxy");
}
void Simulator::Impl::accept_account(int lfd) {
  for (int fd; (fd = accept_fd(lfd)) >= 0;) make_conn(this, fd, "account");
}
void Simulator::Impl::accept_control(int lfd) {
  for (int fd; (fd = accept_fd(lfd)) >= 0;) make_conn(this, fd, "control");
}

// When one end of a tunnel closes, the other may still send what it has queued before it closes
// too. The sessions opened on this connection end here, after which the push server's session_user
// hook no longer finds them.
void Conn::on_closed() {
  if (partner && partner->s && !partner->s->closed()) partner->s->close_after_flush();
  partner.reset();
  // The callback of a pending flush holds a strong reference to this connection, which would
  // otherwise live on until the timer fires.
  if (timer) sim->loop.cancel(timer);
  for (auto it = sim->sessions.begin(); it != sim->sessions.end();)
    it = it->second.conn == id ? sim->sessions.erase(it) : std::next(it);
  sim->drop_conn(id);
}

void Conn::on_data() {
  // Once a tunnel stands, bytes are passed on unparsed whatever the peer name says. The "upstream"
  // end has no parser at all and relies on piping being set right after it is made.
  if (piping) {
    if (partner && partner->s) {
      partner->s->send(s->in());
    }
    s->in().clear();
    return;
  }
  if (peer == "info") info_packets();
  else if (peer == "relay") relay_data();
  else if (peer == "proxy") proxy_data();
  else if (peer == "account") account_data();
  else if (peer == "control") control_data();
}

// ---- piping to a target (relay and proxy) --------------------------------------------------

void Simulator::Impl::pipe(std::shared_ptr<Conn> client, const std::string& ip, uint16_t port, Bytes first) {
  // The callers have already sent their success reply, so a failed connect shows to the client
  // only as a closed connection.
  int fd = connect_tcp_nonblocking(ip, port);
  if (fd < 0) {
    client->s->close();
    return;
  }
  auto up = make_conn(this, fd, "upstream");
  up->piping = true;
  up->partner = client;
  client->piping = true;
  client->partner = up;
  // Bytes the client sent right behind its handshake. The callers clear them from its input
  // buffer, so without this line they would be lost.
  if (!first.empty()) up->s->send(first);
}

// ---- relay ---------------------------------------------------------------------------------

void Conn::relay_data() {
  Bytes& in = s->in();
  // Stage 0 waits for the request head, stage 1 for the first packet, which picks the target.
  // Stage 2 means that the choice has been made.
  if (stage == 0) {
    std::string text(in.begin(), in.end());
    size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (in.size() > 8202) {
        sim->violation("relay", -1, "relay request without an end");
        s->close();
      }
      return;
    }
    std::string req = text.substr(0, end + 4);
    if (req != kRelayPreamble) sim->violation("relay", -1, "relay request differs from the client's preamble");
    // Only the head is removed. The client may have sent its first packet in the same segment, and
    // stage 1 reads it from here without waiting for another event.
    in.erase(in.begin(), in.begin() + long(end + 4));
    std::string mode;
    {
      std::lock_guard<std::mutex> g(sim->mu);
      mode = sim->relay;
    }
    // Modes other than "ok" and "ok-extra" close the connection after their reply. "huge" sends
    // 9000 characters without the blank line that ends a head. The control command takes any word
    // as mode, and an unknown one leaves the reply empty, so the client just sees the close.
    std::string reply;
    if (mode == "ok") reply = "HTTP/1.0 200 Connection established\r\n\r\n";
    else if (mode == "ok-extra") reply = "HTTP/1.0 200 Connection established\r\nProxy-Agent: ZevorUde\r\nVia: 1.0 relay\r\n\r\n";
    else if (mode == "http11") reply = "HTTP/1.1 200 OK\r\n\r\n";
    else if (mode == "deny") reply = "HTTP/1.0 403 Forbidden\r\n\r\n";
    else if (mode == "garbage") reply = "\x16\x03\x01garbage\r\n\r\n";
    else if (mode == "huge") reply = "HTTP/1.0 200 Connection established\r\n" + std::string(9000, 'x');
    if (mode == "close") {
      s->close();
      return;
    }
    s->send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    if (mode != "ok" && mode != "ok-extra") {
      s->close_after_flush();
      return;
    }
    stage = 1;
  }
  if (stage == 1) {
    // Waits for a full packet head of 10 bytes, so that the tests below have the bytes they read.
    if (in.size() < 10) return;
    // An account service line (the account library's password change) goes to that service.
    if (in[0] == 'K' && in[1] == 'X' && in[2] == '|') {
      Bytes first = in;
      in.clear();
      stage = 2;
      sim->pipe(shared_from_this(), "127.0.0.1", sim->ports.account, first);
      return;
    }
    // The first packet's code decides: the push login goes to the push server.
    bool push = in[1] == 'g';
    Bytes first = in;
    in.clear();
    stage = 2;
    if (push && !sim->ports.push) {
      s->close();
      return;
    }
    sim->pipe(shared_from_this(), "127.0.0.1", push ? sim->ports.push : sim->ports.info, first);
  }
}

// ---- account line service ------------------------------------------------------------------

// One request line ending in '\n' (at most 4,096 bytes), answered "x|<code>|<message>\n".
void Conn::account_data() {
  Bytes& in = s->in();
  // One line is served per connection. After it the stage is 1, and whatever else arrives is
  // thrown away.
  if (stage != 0) {
    in.clear();
    return;
  }
  auto lf = std::find(in.begin(), in.end(), uint8_t('\n'));
  if (lf == in.end()) {
    if (in.size() > 4096) {
      sim->violation("account", -1, "account request line without an end");
      s->close();
    }
    return;
  }
  const Bytes raw(in.begin(), lf + 1);
  const std::string line(in.begin(), lf);
  in.clear();
  stage = 1;
  // Recorded before the mode is looked at, so requests met with "silent" or "close" show up in the
  // log too.
  sim->record_request("account", id, 0, {{"line", line}}, raw);
  std::string mode, text;
  int code;
  {
    std::lock_guard<std::mutex> g(sim->mu);
    mode = sim->account_mode;
    code = sim->account_code;
    text = sim->account_text;
  }
  if (mode == "silent") return;
  if (mode == "close") {
    s->close();
    return;
  }
  // "noeol" sends 600 characters without a line end and then closes, so a client that waits for
  // '\n' sees the end of the stream instead.
  std::string reply = mode == "noeol" ? std::string(600, 'x') : "x|" + std::to_string(code) + "|" + text + "\n";
  s->send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  s->close_after_flush();
}

// ---- proxy ---------------------------------------------------------------------------------

static std::string base64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    // Three bytes make four groups of six bits. For "a:b" v is 0x613A62, its groups are 24, 19, 41
    // and 34, and the output is "YTpi".
    uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8) | uint8_t(s[i + 2]);
    for (int k = 3; k >= 0; --k) out.push_back(t[(v >> (6 * k)) & 63]);
  }
  if (i + 1 == s.size()) {
    uint32_t v = uint8_t(s[i]) << 16;
    // One byte left over gives two characters and two '='. For "a" v is 0x610000, its first groups
    // are 24 and 16, and the output is "YQ==".
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

void Conn::proxy_data() {
  Bytes& in = s->in();
  std::map<std::string, std::string> set;
  {
    std::lock_guard<std::mutex> g(sim->mu);
    // A copy, so that mu is not held while replies are sent and the tunnel is opened. A change by
    // "proxy set" takes effect the next time data arrives.
    set = sim->proxy;
  }
  auto get = [&](const char* k) { return set.count(k) ? set[k] : std::string(); };
  auto target_ok = [&](const std::string& ip) { return is_loopback(ip); };
  auto send = [&](const Bytes& b) { s->send(b); };
  // The first byte picks the protocol: 5 is SOCKS5 (stages 10 to 12), 4 is SOCKS4 (20), and
  // anything else is read as HTTP CONNECT (30). Stage 40 means the handshake is over. The stages
  // are plain ifs in rising order, so a client that sends several steps at once is served in one
  // call.
  if (stage == 0) {
    if (in.empty()) return;
    stage = in[0] == 5 ? 10 : in[0] == 4 ? 20 : 30;
  }
  if (stage == 10) {  // SOCKS5 greeting: 05 n methods
    // An incomplete message leaves the input as it is, and the next call reads it again from its
    // first byte. The other stages work the same way.
    if (in.size() < 2 || in.size() < size_t(2 + in[1])) return;
    uint8_t wanted = in[1] ? in[2] : 0;
    in.erase(in.begin(), in.begin() + 2 + in[1]);
    std::string m = get("method");
    // Without a forced "method" the first one the client offers is accepted, or 0 when it offers
    // none. 0xFF tells the client that no method suits.
    uint8_t chosen = m == "00" ? 0 : m == "02" ? 2 : m == "ff" ? 0xFF : wanted;
    send({5, chosen});
    if (chosen == 0xFF) {
      s->close_after_flush();
      return;
    }
    stage = chosen == 2 ? 11 : 12;
  }
  if (stage == 11) {  // 01 ulen user plen pass
    // The length of the password stands behind the user name, so the name must be there before it
    // can be read. With a 3-byte name it is in[5], which takes 6 bytes.
    if (in.size() < 2 || in.size() < size_t(2 + in[1] + 1)) return;
    size_t ul = in[1];
    size_t pl = in[2 + ul];
    if (in.size() < 3 + ul + pl) return;
    std::string u(in.begin() + 2, in.begin() + 2 + long(ul)), p(in.begin() + 3 + long(ul), in.begin() + 3 + long(ul + pl));
    in.erase(in.begin(), in.begin() + long(3 + ul + pl));
    // With no "user" set any name and password pass, and auth=fail refuses even the right ones.
    bool good = get("auth") != "fail" && (get("user").empty() || (u == get("user") && p == get("password")));
    send({1, uint8_t(good ? 0 : 1)});
    if (!good) {
      s->close_after_flush();
      return;
    }
    stage = 12;
  }
  if (stage == 12) {  // 05 01 00 atyp addr port
    if (in.size() < 5) return;
    std::string ip;
    size_t need;
    if (in[3] == 1) {
      need = 10;
      if (in.size() < need) return;
      ip = std::to_string(in[4]) + "." + std::to_string(in[5]) + "." + std::to_string(in[6]) + "." + std::to_string(in[7]);
    } else if (in[3] == 3) {
      // Four fixed bytes, the length byte, the name and two port bytes: "localhost" with its 9
      // letters needs 16.
      need = 7 + size_t(in[4]);
      if (in.size() < need) return;
      std::string name(in.begin() + 5, in.begin() + 5 + in[4]);
      ip = name == "localhost" ? "127.0.0.1" : name;
    } else {
      send({5, 8, 0, 1, 0, 0, 0, 0, 0, 0});
      s->close_after_flush();
      return;
    }
    uint16_t port = uint16_t((in[need - 2] << 8) | in[need - 1]);
    in.erase(in.begin(), in.begin() + long(need));
    // A nonzero "rep" is sent as the SOCKS5 reply code, and the target is then not contacted.
    int rep = get("rep").empty() ? 0 : std::atoi(get("rep").c_str());
    if (!target_ok(ip) && !rep) rep = 2;  // only loopback targets are tunnelled
    if (get("short") == "1") {
      send({5});
      s->close_after_flush();
      return;
    }
    if (rep) {
      send({5, uint8_t(rep), 0, 1, 0, 0, 0, 0, 0, 0});
      s->close_after_flush();
      return;
    }
    // Chooses the form of the bound address in the success reply: a name, IPv6, or IPv4 by
    // default. The forms differ in length, so the client has to read the type byte to find where
    // the tunnel data begins. The target connected to is the same in each case.
    std::string atyp = get("atyp");
    if (atyp == "3") send({5, 0, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', uint8_t(port >> 8), uint8_t(port)});
    else if (atyp == "4") send({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, uint8_t(port >> 8), uint8_t(port)});
    else send({5, 0, 0, 1, 127, 0, 0, 1, uint8_t(port >> 8), uint8_t(port)});
    stage = 40;
    sim->pipe(shared_from_this(), ip, port, in);
    in.clear();
    return;
  }
  if (stage == 20) {  // SOCKS4: 04 01 port ip userid 00
    if (in.size() < 9) return;
    // The request is complete only with the zero that ends the user id. The id itself is dropped
    // unread.
    auto nul = std::find(in.begin() + 8, in.end(), 0);
    if (nul == in.end()) return;
    uint16_t port = uint16_t((in[2] << 8) | in[3]);
    std::string ip = std::to_string(in[4]) + "." + std::to_string(in[5]) + "." + std::to_string(in[6]) + "." + std::to_string(in[7]);
    in.erase(in.begin(), nul + 1);
    // In SOCKS4 90 means granted and 91 refused. A target outside loopback turns the answer into
    // 91 even when "rep" says otherwise.
    int rep = get("rep").empty() ? 90 : std::atoi(get("rep").c_str());
    if (!target_ok(ip)) rep = 91;
    send({0, uint8_t(rep), uint8_t(port >> 8), uint8_t(port), 127, 0, 0, 1});
    if (rep != 90) {
      s->close_after_flush();
      return;
    }
    stage = 40;
    sim->pipe(shared_from_this(), ip, port, in);
    in.clear();
    return;
  }
  if (stage == 30) {  // HTTP CONNECT host:port
    std::string text(in.begin(), in.end());
    size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (in.size() > 8192) s->close();
      return;
    }
    in.erase(in.begin(), in.begin() + long(end + 4));
    std::string req = text.substr(0, end);
    std::string mode = get("http");
    std::string host;
    uint16_t port = 0;
    {
      char h[256] = {0};
      unsigned p = 0;
      // The width 255 leaves room for the closing zero in h. If the line does not fit the pattern,
      // host stays empty and port 0.
      if (std::sscanf(req.c_str(), "CONNECT %255[^:]:%u HTTP/1.", h, &p) == 2) {
        host = h;
        port = uint16_t(p);
      }
    }
    // Credentials count in mode "200" alone; the other modes send their set answer whatever the
    // client presents. The header is accepted with or without a blank after the colon.
    if (!get("user").empty() && mode == "200") {
      std::string want = base64(get("user") + ":" + get("password"));
      bool ok = req.find("Proxy-Authorization:Basic " + want) != std::string::npos ||
                req.find("Proxy-Authorization: Basic " + want) != std::string::npos;
      if (!ok) mode = "407";
    }
    if (host == "localhost") host = "127.0.0.1";
    if (mode == "200" && !target_ok(host)) mode = "500";
    std::string reply;
    if (mode == "200") reply = "HTTP/1.0 200 Connection established\r\n\r\n";
    else if (mode == "200-lower") reply = "http/1.1 200 ok\r\n\r\n";
    else if (mode == "407") reply = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
    else if (mode == "short") reply = "HTTP/1.0 2";
    else if (mode == "split") reply = "HTTP/1.0 200 Connection established\r\n\r\n";
    else reply = "HTTP/1.0 500 Internal Server Error\r\n\r\n";
    // The first 6 bytes, "HTTP/1", leave at once and the rest 30 ms later, so the client has to
    // put the head together from two reads. The timer holds a reference to the connection and
    // tests the stream, because the client may have gone by then.
    if (mode == "split") {
      s->send(reinterpret_cast<const uint8_t*>(reply.data()), 6);
      auto self = shared_from_this();
      std::string rest = reply.substr(6);
      sim->loop.after(30, [self, rest] {
        if (self->s && !self->s->closed()) self->s->send(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
      });
    } else {
      s->send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    }
    if (mode != "200" && mode != "200-lower" && mode != "split") {
      s->close_after_flush();
      return;
    }
    stage = 40;
    sim->pipe(shared_from_this(), host, port, in);
    in.clear();
  }
}

// ---- SNTP ----------------------------------------------------------------------------------

void Simulator::Impl::on_sntp() {
  for (;;) {
    uint8_t buf[512];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = recvfrom(sntp_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) return;
    std::string mode;
    double off;
    {
      std::lock_guard<std::mutex> g(mu);
      mode = sntp;
      off = sntp_off;
    }
    {
      RequestRecord r;
      r.peer = "sntp";
      r.raw.assign(buf, buf + n);
      std::lock_guard<std::mutex> g(mu);
      r.n = ++request_n;
      requests.push_back(r);
    }
    if (mode == "silent") continue;
    uint8_t out[68] = {0};
    // 0x1C is leap indicator 0, version 3, mode 4 (server). 0xDC differs in the leap indicator, 3,
    // by which a server says that its clock is not synchronised.
    out[0] = mode == "li3" ? 0xDC : 0x1C;
    out[1] = 2;
    out[2] = 6;
    out[3] = 0xEC;
    // The client's transmit time at offset 40 goes back as the originate time at offset 24, by
    // which a client can match the reply to its request.
    if (n >= 48 && mode != "zero") std::memcpy(out + 24, buf + 40, 8);
    if (mode != "zero") {
      auto wall = std::chrono::system_clock::now().time_since_epoch();
      // 2208988800 is the number of seconds from 1900, where NTP time begins, to 1970. The base is
      // the wall clock, not simulated time. The fraction is scaled to 32 bits, so half a second
      // becomes 2147483648.
      double t = std::chrono::duration<double>(wall).count() + off + 2208988800.0;
      uint32_t sec = uint32_t(uint64_t(t));
      uint32_t frac = uint32_t((t - std::floor(t)) * 4294967296.0);
      // Receive and transmit time are the same, as if the request had been answered at once.
      for (int k : {32, 40}) {
        set_u32(out + k, htonl(sec));
        set_u32(out + k + 4, htonl(frac));
      }
      set_u32(out + 16, htonl(sec));
    }
    // A plain SNTP message has 48 bytes. "short" cuts it off before the originate time, and "long"
    // adds 20 zero bytes.
    size_t len = mode == "short" ? 20 : mode == "long" ? 68 : 48;
    sendto(sntp_fd, out, len, 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
}

// ---- info server ---------------------------------------------------------------------------

void Conn::info_packets() {
  Bytes& in = s->in();
  size_t off = 0;
  // off runs over the packets handled so far, and the input is trimmed once at the end.
  // handle_info may stall or close the connection in the middle of a batch, which is why the
  // condition asks for both again.
  while (!stalled && s && !s->closed() && in.size() - off >= 10) {
    const uint8_t* h = in.data() + off;
    uint16_t len = get_u16(h + 4);
    if (h[0] != '&') {
      sim->violation("info", h[1], "request head tag is not '&'");
      s->close();
      return;
    }
    // Refused as soon as the head is read, without waiting for the body, so no more than 10 + 8192
    // bytes have to gather for one packet.
    if (len > 8192) {
      sim->violation("info", h[1], "request body longer than 8,192 bytes");
      s->close();
      return;
    }
    // The body has not arrived in full: head and body stay in the input until more data comes.
    if (in.size() - off < 10u + len) break;
    Bytes raw(h, h + 10 + len);
    Bytes body(h + 10, h + 10 + len);
    int code = h[1];
    int16_t seq = int16_t(get_u16(h + 6));
    if (h[2] != 1 || h[3] != 0) sim->violation("info", code, "request part count/index is not 1/0");
    if (h[8] != 0) sim->violation("info", code, "request flags are not 0");
    off += 10 + len;
    handle_info(code, seq, body, raw);
  }
  if (s && !s->closed()) in.erase(in.begin(), in.begin() + long(off));
}

void Conn::enqueue(Out o) {
  queue.push_back(std::move(o));
  flush();
}

// Sends what is due and returns at the first reply that is not. It is called when a reply is
// queued, by its own timer, and by after_time_change. No timer is set for simulated time, so a
// reply held by sim_at waits for a command that moves the clock or for another reply to be queued.
void Conn::flush() {
  while (!queue.empty() && s && !s->closed()) {
    Out& o = queue.front();
    if (o.sim_at > sim->now()) return;  // released by a later advance
    auto now = Clock::now();
    if (o.at > now) {
      // A nonzero timer means that a wake-up is already pending. The cast cuts off fractions, so 1
      // ms is added: 2.7 ms becomes 2 + 1, and the timer does not fire before the reply is due.
      if (!timer) {
        auto self = shared_from_this();
        timer = sim->loop.after(std::chrono::duration_cast<std::chrono::milliseconds>(o.at - now).count() + 1,
                                [self] {
                                  self->timer = 0;
                                  self->flush();
                                });
      }
      return;
    }
    // Sends one piece and leaves the rest at the front of the queue with a new time, so the
    // replies behind it wait as well. With a gap of 0 the next pass sends the next piece at once.
    if (!o.split.empty()) {
      size_t cut = std::min(o.split.front(), o.bytes.size());
      o.split.erase(o.split.begin());
      s->send(o.bytes.data(), cut);
      o.bytes.erase(o.bytes.begin(), o.bytes.begin() + long(cut));
      o.at = now + std::chrono::milliseconds(o.gap);
      continue;
    }
    // The count starts after any split pieces already sent. Replies queued behind this one are
    // dropped.
    if (o.close_after >= 0) {
      s->send(o.bytes.data(), std::min(size_t(o.close_after), o.bytes.size()));
      queue.clear();
      s->close_after_flush();
      return;
    }
    s->send(o.bytes);
    // Read before pop_front, which destroys the reply that o refers to.
    bool close = o.close;
    queue.pop_front();
    // A client that has stopped reading lets the unsent bytes pile up. The limit of 8 MiB keeps
    // them from growing without end.
    if (s->queued() > 8u * 1024 * 1024) {
      sim->violation("info", -1, "client not reading");
      s->close();
      return;
    }
    if (close) {
      s->close_after_flush();
      return;
    }
  }
}

namespace {

// The answer to one request while it is being made: the default behaviour fills it, rights and
// rule actions may change it, and each entry of parts then becomes one packet.
struct SimulatorReply {
  int code = 0;
  std::vector<Bytes> parts;
  bool never_compress = false;
  bool close = false;  // close the connection after it
  bool none = false;   // no reply at all
};

// Whether the user holds the market (and the contract's category) a market request names. A
// rule "info right-check=off" turns the check off, for tests of the client's own check.
bool rights_allow(Simulator::Impl& S, const std::string& user, int code, const Bytes& body) {
  // named holds contracts given by code text, items those given by their index in the market's
  // listing. A request with another code, or a body too short to read, names nothing and is
  // allowed.
  std::vector<std::pair<uint16_t, std::string>> named;
  std::vector<std::pair<uint16_t, uint16_t>> items;
  // Code 18 has the contract text at offset 6, the others in this group at offset 2. Code 12 below
  // starts with one extra byte, which moves its fields on by one.
  if ((code == 10 || code == 11 || code == 18 || code == 20 || code == 31) && body.size() >= 23)
    named.push_back({get_u16(body.data()), get_text(body.data() + (code == 18 ? 6 : 2), 21)});
  else if (code == 12 && body.size() >= 24)
    named.push_back({get_u16(body.data() + 1), get_text(body.data() + 3, 21)});
  else if (code == 101 && body.size() >= 9) {
    // Source 1 names a whole market. Index 0xFFFF lies beyond any shorter listing, so the category
    // becomes -1 and only the market itself is tested.
    if (get_u32(body.data() + 1) == 1) items.push_back({get_u16(body.data() + 5), 0xFFFF});
    else
      for (size_t off = 9; off + 4 <= body.size(); off += 4) items.push_back({get_u16(body.data() + off), get_u16(body.data() + off + 2)});
  } else {
    return true;
  }
  {
    std::lock_guard<std::mutex> g(S.mu);
    // Looks at the rules directly instead of calling match(), so the switch works for as long as
    // the rule exists; its nth, times, after and other selectors play no part.
    for (const Rule& r : S.rules) {
      auto it = r.sel.find("right-check");
      if (r.peer == "info" && it != r.sel.end() && it->second == "off") return true;
    }
  }
  const QuoteUser* qu = S.world.user(user);
  if (!qu) return true;
  auto category_ok = [&](uint16_t mid, int category) {
    if (qu->drop_markets.count(mid)) return false;
    auto it = qu->clear_categories.find(mid);
    // Category 0 is the highest bit: category 2 tests 0x80000000 >> 2 = 0x20000000. The range
    // tests stand first because shifting by a negative number or by 32 and more is undefined. An
    // unknown contract has category -1 and passes once its market has passed.
    return category < 0 || category >= 32 || it == qu->clear_categories.end() || !(it->second & (0x80000000u >> category));
  };
  for (auto& [mid, code_text] : named) {
    int cat = -1;
    for (const Contract& c : S.listing(mid))
      if (c.code == code_text) cat = c.category;
    if (!category_ok(mid, cat)) return false;
  }
  for (auto& [mid, idx] : items) {
    const auto& list = S.listing(mid);
    if (!category_ok(mid, idx < list.size() ? list[idx].category : -1)) return false;
  }
  return true;
}

// Server messages (120) and password changes (29, 30).
bool market_service(Simulator::Impl& S, Conn& c, int code, const Bytes& body, SimulatorReply& rep) {
  // Returns false for a code it does not serve or a body too short to read; the caller then sends
  // an empty refusal.
  if (code == 120) {
    if (body.size() < 12) return false;
    const uint16_t kind = get_u16(body.data()), range = get_u16(body.data() + 2);
    const uint32_t after = get_u32(body.data() + 4);
    std::vector<Simulator::Impl::Message> out;
    if (kind == 1) out.push_back(S.system_message());
    else if (kind == 3) out.push_back(S.network_message());
    else if (kind == 2) {
      // Range 2 asks only for messages numbered above "after"; any other range gets the whole
      // list. Push notices add to this list, hence the lock.
      std::lock_guard<std::mutex> g(S.mu);
      for (auto& m : S.messages)
        if (range != 2 || m.number > after) out.push_back(m);
    }
    // Having nothing new and being asked for an unknown kind both end in an empty refusal under
    // code 2.
    if (out.empty()) {
      rep.code = 2;
      rep.parts = {refusal(0, "")};
      return true;
    }
    Bytes recs;
    for (auto& m : out) {
      Bytes r(234, 0);
      set_u32(&r[0], m.number);
      set_u32(&r[4], m.stamp);
      // The title has bytes 8 to 105 and the path bytes 106 to 233. Copying at most 97 and 127
      // bytes leaves a zero at the end of each field, even for a text that was cut.
      std::memcpy(&r[8], m.title.data(), std::min<size_t>(m.title.size(), 97));
      std::memcpy(&r[106], m.path.data(), std::min<size_t>(m.path.size(), 127));
      put_bytes(recs, r);
    }
    rep.code = 120;
    rep.parts.clear();
    // 34 records fill 34 * 234 = 7956 bytes, and with the 12 bytes in front a part has 7968. One
    // more record would bring it to 8202, past the 8192-byte limit of a part.
    for (size_t i = 0; i < out.size(); i += 34) {
      const size_t n = std::min<size_t>(34, out.size() - i);
      Bytes p(8, 0);
      set_u16(&p[0], kind);
      put_u32(p, uint32_t(n));
      put_bytes(p, recs.data() + i * 234, n * 234);
      rep.parts.push_back(std::move(p));
    }
    return true;
  }
  if (code == 29 || code == 30) {
    std::string user, current, next;
    if (code == 30 && body.size() >= 40) {
      user = get_text(body.data(), 16);
      current = get_text(body.data() + 16, 12);
      next = get_text(body.data() + 28, 12);
    } else if (code == 29 && body.size() >= 87) {
      user = get_text(body.data() + 5, 16);
      current = get_text(body.data() + 21, 33);
      next = get_text(body.data() + 54, 12);
    } else {
      return false;
    }
    // The named user must also be the one logged in on this connection. With a wrong current
    // password the break leads to the refusal below. The new password is written into the world's
    // user list.
    for (QuoteUser& u : S.world.users) {
      if (u.name != user || u.name != c.user) continue;
      if (u.password != current) break;
      u.password = next;
      rep.code = code;
      rep.parts = {Bytes(4, 0)};
      return true;
    }
    rep.code = 2;
    rep.parts = {refusal(21, "原密码错误")};
    return true;
  }
  return false;
}

}  // namespace

// Handles one request in a fixed order: conformance, recording, rule lookup, default reply,
// rights, rule actions, framing. A breach of the protocol is noted but does not stop the answer,
// so the cases below cannot take the body length for granted and test it again before they read.
void Conn::handle_info(int code, int16_t seq, const Bytes& body, const Bytes& raw) {
  Simulator::Impl& S = *sim;
  // Conformance of the request itself.
  int want = expected_length(code);
  if (want == -1) {
    S.violation("info", code, "unknown request code");
  } else if (want == -101) {
    if (body.size() < 9 || (body.size() - 9) % 4 || (body.size() - 9) / 4 > 1019)
      S.violation("info", code, "sort request body is not 9 + 4n bytes");
  } else if (want == -111) {
    if (body.empty() || body.size() % 7 || body.size() / 7 > 10)
      S.violation("info", code, "block batch is not 7k bytes (k <= 10)");
  } else if (int(body.size()) != want) {
    S.violation("info", code, "body length " + std::to_string(body.size()) + ", expected " + std::to_string(want));
  }
  if (code == 1) {
    if (seq != 0) S.violation("info", code, "keep-alive sequence is not 0");
  } else {
    // The first request other than a keep-alive sets the starting number. The cast lets the count
    // wrap, so -32768 is the number expected after 32767.
    if (have_seq && seq != int16_t(last_seq + 1))
      S.violation("info", code, "sequence " + std::to_string(seq) + " does not follow " + std::to_string(last_seq));
    have_seq = true;
    last_seq = seq;
  }
  // Record.
  RequestRecord rec;
  rec.peer = "info";
  rec.conn = id;
  rec.identity = identity;
  rec.sim_time = S.now();
  rec.code = code;
  rec.sequence = seq;
  // The decoded fields serve the log and, further down, the facts for rule matching and the check
  // of market rights.
  if (const Layout* l = request_layout(code)) rec.fields = l->decode(body.data(), body.size());
  rec.raw = raw;
  {
    std::lock_guard<std::mutex> g(S.mu);
    rec.n = ++S.request_n;
    S.requests.push_back(rec);
    while (S.requests.size() > 4096) S.requests.pop_front();
  }
  // Specific checks.
  if (code == 4 && body.size() == 114) {
    Rec r(L::Login4, body.data());
    std::string pw = r.get_t("password");
    // The password should be the MD5 in upper-case hex that the login case compares with. Kind 0
    // carries the plain password and is exempt.
    bool hex = pw.size() == 32 && std::all_of(pw.begin(), pw.end(), [](char c) {
                 return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
               });
    if (r.get_u("kind") != 0 && !hex) S.violation("info", code, "password is not 32 upper-case hex digits");
    if (r.get_u("two") != 2 || r.get_u("eight") != 8) S.violation("info", code, "constant fields of the login differ");
  }
  if (code == 3 && body.size() == 46) {
    Rec r(L::Login3, body.data());
    if (r.get_u("one") != 1 || r.get_t("client") != "ZorqClient") S.violation("info", code, "constant fields of the login differ");
  }
  if (code == 12 && body.size() == 40) {
    uint8_t kind = body[0];
    uint32_t wanted = get_u32(&body[24]);
    // Start and end are six bytes each, from offsets 28 and 34, and count as given when one of
    // their bytes is not zero. With a start and no end the count should be 500, in the other cases
    // 200.
    bool start = std::any_of(body.begin() + 28, body.begin() + 34, [](uint8_t b) { return b != 0; });
    bool end = std::any_of(body.begin() + 34, body.begin() + 40, [](uint8_t b) { return b != 0; });
    if (kind != 1 && kind != 4 && kind != 7 && kind != 8) S.violation("info", code, "history period kind " + std::to_string(kind));
    if (wanted != ((start && !end) ? 500u : 200u))
      S.violation("info", code, "history count " + std::to_string(wanted) + " does not fit start and end");
  }
  if (code == 20 && body.size() == 33 && get_u16(&body[27]) != 2000) S.violation("info", code, "tick request without 2000 at offset 27");
  if (code == 101 && body.size() >= 9) {
    static const std::set<int> cats = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                       21, 22, 23, 24, 25, 26, 30, 31, 32, 37, 40};
    if (!cats.count(body[0])) S.violation("info", code, "sort category " + std::to_string(body[0]) + " is not in the table");
    uint32_t src = get_u32(&body[1]);
    if (src > 1) S.violation("info", code, "sort source " + std::to_string(src) + " is neither 0 nor 1");
  }
  if (code == 207 && body.size() == 60) {
    // Read as a signed number, so that 0xFFFFFFFF compares as -1, "no broker".
    int b = int(int32_t(get_u32(&body[52])));
    if (b != -1 && b != S.world.broker_id) S.violation("info", code, "broker id " + std::to_string(b) + " is neither -1 nor the configured id");
  }
  // Rule lookup.
  std::map<std::string, std::string> facts{{"code", std::to_string(code)}, {"addr", identity}, {"user", user}};
  if (rec.fields.count("market")) facts["market"] = rec.fields["market"];
  // A name in the request takes the place of the connection's user, which is still empty before
  // the first login. That lets a rule pick a login by its user.
  if (rec.fields.count("user")) facts["user"] = rec.fields["user"];
  if (rec.fields.count("name")) facts["text"] = rec.fields["name"];
  auto actions = S.match("info", facts);
  if (code == 3 || code == 4) facts["on"] = "login";

  SimulatorReply rep;
  rep.code = code;
  // Replaces code and parts of the answer as a whole, so the last call wins. The rights checks and
  // the refuse action rely on this to override a finished default reply.
  auto single = [&](int c, Bytes b) {
    rep.code = c;
    rep.parts = {std::move(b)};
  };
  // An address without a profile gets a normal login, both login protocols and the notice to an
  // older connection of the same user.
  const InfoIdentity* prof = S.world.identity(identity);
  std::string login_mode = prof ? prof->login : "normal";
  bool is_login = code == 3 || code == 4;

  // Default behaviour.
  switch (code) {
    case 1:
      single(1, {});
      rep.never_compress = true;
      break;
    case 3:
    case 4: {
      rep.never_compress = true;
      int proto = code == 3 ? 1 : 2;
      std::string u, pw;
      int broker = -1, kind = 1;
      if (code == 3 && body.size() == 46) {
        Rec r(L::Login3, body.data());
        u = r.get_t("user");
        pw = r.get_t("password");
      } else if (body.size() == 114) {
        Rec r(L::Login4, body.data());
        u = r.get_t("user");
        pw = r.get_t("password");
        broker = int(r.get_i("broker"));
        kind = int(r.get_u("kind"));
      }
      std::set<int> protos = prof ? prof->protocols : std::set<int>{1, 2};
      const QuoteUser* qu = S.world.user(u);
      // The identity's own mode comes before any look at the user, so a redirect or a refusal also
      // meets unknown users and wrong passwords.
      if (login_mode.rfind("redirect:", 0) == 0) {
        Rec r(L::LoginReply);
        r.u("redirect", 1);
        uint32_t a = ipv4_net(login_mode.substr(9));
        r.raw("address", &a, 4);
        single(code, r.bytes());
        break;
      }
      if (login_mode.rfind("refuse:", 0) == 0) {
        // "refuse:5" leaves "5" and sends the default text for that code; "refuse:5:closed" sends
        // "closed" in its place.
        std::string rest = login_mode.substr(7);
        int rc = std::atoi(rest.c_str());
        size_t colon = rest.find(':');
        single(2, refusal(rc, colon == std::string::npos ? default_refusal_text(rc) : program_text(rest.substr(colon + 1))));
        break;
      }
      if (login_mode == "stall") {
        rep.none = true;
        stalled = true;
        break;
      }
      // These cases close the connection without a reply. A user who lacks protocol 2 ends here
      // too, while one who lacks protocol 1 gets a proper refusal with code 11 below.
      if (login_mode == "close" || (login_mode == "silent-proto2" && proto == 2) || !protos.count(proto) ||
          (qu && !qu->protocols.count(proto) && proto == 2)) {
        rep.none = true;
        rep.close = true;
        break;
      }
      int rc = 0;
      // The first test that fails names the reason, and the password comes last: an expired
      // account with a wrong password is told 4, not 3. An account that expires on the current
      // trading day may still log in.
      if (!qu) rc = 1;
      else if (qu->refuse_code) rc = qu->refuse_code;
      else if (!qu->protocols.count(proto)) rc = 11;
      else if (qu->broker != -1 && proto == 2 && broker != qu->broker) rc = 11;
      else if (qu->expiry < S.trading_day(S.world.markets.front().id)) rc = 4;
      else {
        // Login 3, and login 4 with kind 0, carry the plain password. The other kinds carry its
        // MD5 in upper-case hex.
        std::string expect = proto == 1 || kind == 0 ? qu->password : MD5HexUpper(qu->password.data(), qu->password.size());
        if (pw != expect) rc = 3;
      }
      if (rc) {
        single(2, refusal(rc, qu && qu->refuse_code == rc && !qu->refuse_text.empty() ? qu->refuse_text : default_refusal_text(rc)));
        break;
      }
      // A second login of the same user: the older connection gets the account notice.
      if (!prof || prof->kick_duplicate) {
        // The old session is not erased here. It stays until its connection closes, and the push
        // server learns of the kick through kick_session.
        for (auto& [sn, ses] : S.sessions) {
          if (ses.user != u || ses.conn == id) continue;
          auto it = S.conns.find(ses.conn);
          if (it == S.conns.end() || !it->second->s || it->second->s->closed()) continue;
          Rec n(L::AccountNotice);
          n.u("session", sn).t("text", "您的账号已在其他地方登录，本连接被断开。");
          // 148 is written as the body length and has to equal the size of the notice. The packet
          // goes straight to the stream, so delayed replies in the old connection's queue do not
          // hold it back.
          Bytes pkt = head(52, 1, 0, 148, 0, 0);
          put_bytes(pkt, n.bytes());
          it->second->s->send(pkt);
          if (S.push) S.push->kick_session(sn, n.bytes());
        }
      }
      uint32_t sn = S.next_session++;
      S.sessions[sn] = {u, id};
      user = u;
      session = sn;
      Rec r(L::LoginReply);
      // The position of this address in the list of identities, counted from 1.
      int ident = 1;
      for (size_t i = 0; i < S.identities.size(); ++i)
        if (S.identities[i] == identity) ident = int(i) + 1;
      r.u("value1", ident).u("session", sn).u("value2", 0).u("value3", qu->expiry).u("flags", 0x1F);
      Bytes b = r.bytes();
      // Block 0: market rights.
      std::vector<std::pair<uint16_t, uint32_t>> mr;
      for (auto& m : S.world.markets) {
        if (qu->drop_markets.count(m.id)) continue;
        // Starts with all 32 category bits set and takes away the user's cleared ones, in the same
        // bit order that rights_allow tests. A dropped market has no entry at all.
        uint32_t mask = 0xFFFFFFFFu;
        auto it = qu->clear_categories.find(m.id);
        if (it != qu->clear_categories.end()) mask &= ~it->second;
        mr.push_back({m.id, mask});
      }
      // Fills the list up to market_entries with invented market ids and empty masks: with 3 real
      // markets and a target of 5 it adds 30000 and 30001.
      for (int k = 0; int(mr.size()) < qu->market_entries; ++k) mr.push_back({uint16_t(30000 + k), 0});
      // hostile_count announces 1000 entries more than follow, so the count cannot be squared with
      // the data behind it.
      put_u32(b, uint32_t(mr.size()) + (qu->hostile_count ? 1000u : 0u));
      for (auto& [mid, mask] : mr) {
        put_u16(b, mid);
        put_u32(b, mask);
      }
      // Block 1: the rights set, right n = bit 0x80 >> ((n-1) % 8) of byte (n-1) / 8.
      uint8_t rights[16];
      std::memset(rights, 0xFF, 16);
      // Right 10 is (10 - 1) / 8 = byte 1 and 0x80 >> 1 = 0x40 in it. Numbers outside 1 to 128 are
      // ignored, as they have no bit in the 16 bytes.
      for (int n : qu->clear_rights)
        if (n >= 1 && n <= 128) rights[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
      put_u32(b, 16);
      put_bytes(b, rights, 16);
      // The remaining blocks give a count of entries, not of bytes: 50 entries in 200 bytes, 50 in
      // 100 bytes, then 100 entries of one byte each, the first of which is command_rights.
      put_u32(b, 50);
      b.insert(b.end(), 200, 0);
      put_u32(b, 50);
      b.insert(b.end(), 100, 0);
      put_u32(b, 100);
      put_u8(b, qu->command_rights);
      b.insert(b.end(), 99, 0);
      single(code, b);
      break;
    }
    case 70: {
      Bytes b;
      put_u32(b, prof && prof->version ? prof->version : S.world.version);
      single(70, b);
      break;
    }
    case 60: {
      uint8_t stamp[8];
      market_info_stamp(S.world, stamp);
      // A client whose stamp is current gets the stamp back with a zero count. Otherwise the whole
      // table goes out, cut at 8192 bytes wherever that falls, so the parts have to be joined
      // before they are read.
      if (body.size() >= 8 && std::memcmp(body.data(), stamp, 8) == 0) {
        Bytes b(stamp, stamp + 8);
        put_u16(b, 0);
        single(60, b);
      } else {
        Bytes all = market_info_reply(S.world);
        rep.code = 60;
        for (size_t i = 0; i < all.size(); i += 8192)
          rep.parts.emplace_back(all.begin() + long(i), all.begin() + long(std::min(all.size(), i + 8192)));
      }
      break;
    }
    case 206:
    case 207: {
      bool p2 = code == 207;
      if (body.size() < (p2 ? 60u : 48u)) {
        single(2, refusal(0, ""));
        break;
      }
      Rec r(p2 ? L::Req207 : L::Req206, body.data());
      std::string name = r.get_t("name");
      int broker = p2 ? int(r.get_i("broker")) : -1;
      uint32_t offset = uint32_t(r.get_u("offset"));
      const ContentFile* f = nullptr;
      auto it = S.content.find({S.lower(name), broker});
      // A broker without a file of its own under this name gets the common one, stored under -1.
      if (it == S.content.end() && broker != -1) it = S.content.find({S.lower(name), -1});
      if (it != S.content.end()) f = &it->second;
      const Layout& hl = p2 ? L::Head207 : L::Head206;
      // 207 has date and time in two fields, 206 one stamp down to the hour: date 20240305 and
      // time 1430 become 20240305 * 100 + 14 = 2024030514.
      auto part_head = [&](uint32_t size) {
        Rec h(hl);
        h.t("name", name).u("size", size);
        if (f && p2) h.u("date", f->date).u("time", f->hhmm);
        if (f && !p2) h.u("stamp", f->date * 100 + f->hhmm / 100);
        return h.bytes();
      };
      bool current = false;
      // Asked at offset 0 alone. A request further into the file continues a download, and its
      // size and date must not end it early.
      if (f && offset == 0) {
        current = r.get_u("size") == f->data.size() &&
                  (p2 ? (r.get_u("date") == f->date && r.get_u("time") == f->hhmm)
                      : r.get_u("stamp") == f->date * 100 + f->hhmm / 100);
      }
      rep.code = code;
      // A size of 0 and no data is the answer for an unknown file, for a copy that is up to date
      // and for an offset at or past the end.
      if (!f || current || offset >= f->data.size()) {
        rep.parts = {part_head(0)};
        break;
      }
      // One request gets at most 32768 bytes, so a longer file takes several, each with a higher
      // offset. With 8132 bytes to a part that is four full parts and one of 240. The head gives
      // the size of the whole file, which tells the client when to stop.
      size_t chunk = p2 ? 8132 : 8144;
      size_t end = std::min<size_t>(f->data.size(), size_t(offset) + 32768);
      for (size_t o = offset; o < end; o += chunk) {
        Bytes p = part_head(uint32_t(f->data.size()));
        p.insert(p.end(), f->data.begin() + long(o), f->data.begin() + long(std::min(end, o + chunk)));
        rep.parts.push_back(std::move(p));
      }
      break;
    }
    case 113: {
      const BlockSet& bs = S.blocks_now();
      // The table begins with four bytes that stand for its state. A client that sends the same
      // four gets just these back instead of the table.
      if (body.size() >= 4 && std::memcmp(body.data(), bs.types.data(), 4) == 0) single(113, Bytes(bs.types.begin(), bs.types.begin() + 4));
      else single(113, bs.types);
      break;
    }
    case 114: {
      const BlockSet& bs = S.blocks_now();
      // The first byte of the body picks the index. An unknown one and one whose first 9 bytes the
      // client already holds are both answered with four zero bytes.
      auto it = body.empty() ? bs.indexes.end() : bs.indexes.find(body[0]);
      if (it == bs.indexes.end() || (body.size() >= 9 && std::memcmp(body.data(), it->second.data(), 9) == 0))
        single(114, Bytes(4, 0));
      else
        single(114, it->second);
      break;
    }
    case 111: {
      const BlockSet& bs = S.blocks_now();
      Bytes all;
      // Each 7-byte entry has the type in its first byte and the block id in the next four. An
      // unknown id is answered with a head of count 0, so the reply has something for each block
      // asked for, in the same order.
      for (size_t i = 0; i + 7 <= body.size(); i += 7) {
        uint32_t bid = get_u32(&body[i + 1]);
        auto it = bs.files.find(bid);
        if (it != bs.files.end()) {
          put_bytes(all, it->second);
        } else {
          Rec h(L::BlockFileHead);
          h.u("type", body[i]).u("id", bid).u("count", 0);
          put_bytes(all, h.bytes());
        }
      }
      rep.code = 111;
      for (size_t i = 0; i < all.size(); i += 8192) {
        size_t e = std::min(all.size(), i + 8192);
        // With 8195 bytes a cut at 8192 would leave 3, so it moves back to 8188 and the last part
        // has 7. Setting i to e - 8192 below makes up for the step of the loop, which then goes on
        // exactly at e, even where the subtraction wraps.
        if (all.size() - e > 0 && all.size() - e < 7) e = all.size() - 7;  // no part shorter than 7
        rep.parts.emplace_back(all.begin() + long(i), all.begin() + long(e));
        if (e != i + 8192) i = e - 8192;
      }
      if (rep.parts.empty()) rep.parts.push_back(Bytes(7, 0));
      break;
    }
    case 121: {
      Bytes recs = bonds_info(S.world, S.trading_day(1000));
      rep.code = 121;
      // 69 records of 117 bytes and the 28-byte prefix make 8101 bytes; with 70 the part would
      // have 8218 and pass the 8192-byte limit.
      rep.parts = record_parts(recs, 117, 69, [](size_t, size_t, size_t) { return Bytes(28, 0); });
      break;
    }
    case 61: {
      Bytes recs;
      for (auto& m : S.world.markets) {
        MarketClock mc = market_clock(S.world, m, S.now());
        Rec r(L::NameHead61);
        r.u("market", m.id).u("state", mc.state).u("date", uint32_t(mc.session_date)).u("time", mc.hhmmss);
        r.u("stamp", S.stamp(m.id)).u("echo", S.world.revision);
        r.u("total", S.listing(m.id).size());
        put_bytes(recs, r.bytes());
      }
      rep.code = 61;
      rep.parts = record_parts(recs, 19, 8192 / 19, [](size_t, size_t, size_t) { return Bytes(); });
      break;
    }
    case 51: {
      if (body.size() < 14) {
        single(2, refusal(0, ""));
        break;
      }
      Rec q(L::NameTableHead, body.data());
      uint16_t mid = uint16_t(q.get_u("market"));
      if (!S.world.market(mid)) {
        single(2, refusal(0, ""));
        break;
      }
      const auto& list = S.listing(mid);
      uint32_t stamp = S.stamp(mid);
      auto mkhead = [&](size_t first, size_t count) {
        Rec h(L::NameTableHead);
        h.u("stamp", stamp).u("echo", S.world.revision).u("market", mid).u("first", first).u("count", count).u("total", list.size());
        return h.bytes();
      };
      rep.code = 51;
      size_t first = q.get_u("first");
      // Only a table's first request asks whether it is current: the later passes carry the
      // stamp and echo of the server's last head and want the records from their first index.
      if (first == 0 && q.get_u("stamp") == stamp && q.get_u("echo") == S.world.revision) {
        rep.parts = {mkhead(0, 0)};
        break;
      }
      // codetable_pass limits the records one request gets, and the client asks for the rest with
      // a higher first index. The maximum with 1 keeps a setting of 0 from stopping a download for
      // good.
      size_t end = std::min(list.size(), first + size_t(std::max(1, S.cfg.codetable_pass)));
      if (first >= end) {
        rep.parts = {mkhead(first, 0)};
        break;
      }
      // With a pass of 400 on a longer table the parts carry 157, 157 and 86 records. Each head
      // gives the index of its own first record and the size of the whole table.
      for (size_t i = first; i < end; i += 157) {
        size_t n = std::min<size_t>(157, end - i);
        Bytes p = mkhead(i, n);
        for (size_t k = i; k < i + n; ++k) put_bytes(p, code_record(list[k]));
        rep.parts.push_back(std::move(p));
      }
      break;
    }
    case 34: {
      uint16_t mid = body.size() >= 2 ? get_u16(body.data()) : 0;
      Bytes recs;
      // A market without extended names still gets one part, the 6-byte prefix with no records
      // behind it.
      if (S.world.has_ext_names(mid))
        for (auto& c : S.listing(mid)) {
          Rec r(L::ExtNameRec);
          r.t("code", c.code).t("extname", c.ext_name);
          put_bytes(recs, r.bytes());
        }
      rep.code = 34;
      rep.parts = record_parts(recs, 42, (8192 - 6) / 42, [&](size_t, size_t, size_t) {
        Bytes p;
        put_u16(p, mid);
        p.insert(p.end(), 4, 0);
        return p;
      });
      break;
    }
    case 14: {
      uint16_t mid = body.size() >= 3 ? get_u16(body.data() + 1) : 0;
      Bytes recs;
      if (mid == 1000 || mid == 1001) {
        Bytes fin = finance_zq(S.world, mid, S.trading_day(mid));
        // The source has 36 bytes per entry. The reply takes the first 32 and puts a 2-byte
        // running index in front, which makes the 34 bytes passed to record_parts. An incomplete
        // entry at the end is left out.
        for (size_t i = 0; i * 36 + 36 <= fin.size(); ++i) {
          put_u16(recs, uint16_t(i));
          recs.insert(recs.end(), fin.begin() + long(i * 36), fin.begin() + long(i * 36 + 32));
        }
      }
      rep.code = 14;
      rep.parts = record_parts(recs, 34, 8192 / 34, [](size_t, size_t, size_t) { return Bytes(); }, 9, Bytes(9, 0));
      break;
    }
    case 123: {
      uint16_t mid = body.size() >= 3 ? get_u16(body.data() + 1) : 0;
      Bytes recs = bond_values(S.world, mid, S.trading_day(mid));
      rep.code = 123;
      rep.parts = record_parts(recs, 59, (8192 - 24) / 59, [&](size_t, size_t, size_t) {
        Bytes p(24, 0);
        set_u16(&p[1], mid);
        return p;
      });
      break;
    }
    default:
      // Codes without a case of their own go to the market engine first and then to
      // market_service. What neither answers ends in the empty refusal below.
      if (auto mr = market_reply(S.engine, code, body, S.now(), S.market_opts)) {
        rep.code = mr->code;
        rep.parts = std::move(mr->parts);
        break;
      }
      if (market_service(S, *this, code, body, rep)) break;
      // Requests served by later packages are retired with a refusal the client ignores.
      single(2, refusal(0, ""));
      break;
  }
  // Overrides the finished reply. Before a login there is no user whose rights could be looked up,
  // so the check is skipped.
  if (!user.empty() && !rights_allow(S, user, code, body)) single(2, refusal(0, ""));

  // Rights: a market the user does not hold is refused.
  if (!is_loopback(identity)) rep.none = true;
  // rights_allow does not handle these four codes and lets them pass. They name a market as a
  // whole, so its decoded number is enough to decide.
  if (!user.empty() && (code == 51 || code == 34 || code == 14 || code == 123)) {
    const QuoteUser* qu = S.world.user(user);
    uint16_t mid = rec.fields.count("market") ? uint16_t(std::stoi(rec.fields["market"])) : 0;
    if (qu && qu->drop_markets.count(mid)) single(2, refusal(0, ""));
  }

  // Fault-injection actions.
  Out o;
  o.at = Clock::now();
  std::optional<std::string> force_compress;
  bool reorder = false;
  std::vector<std::pair<std::string, std::string>> head_mods;
  Bytes raw_reply;
  bool raw_given = false;
  if (actions) {
    // Actions run in the order written and work on the finished default reply, whose side effects,
    // such as the session a login opens, have already happened. Some add up: "delay 100; delay 50"
    // waits 150 ms. Others replace: of two refusals the last one counts. A verb without a branch
    // here does nothing.
    for (auto& a : *actions) {
      const std::string& v = a[0];
      if (v == "normal") continue;
      if (v == "refuse") {
        int rc = std::atoi(a[1].c_str());
        single(2, refusal(rc, a.size() > 2 ? program_text(a[2]) : default_refusal_text(rc)));
      } else if (v == "redirect" && is_login) {
        Rec r(L::LoginReply);
        r.u("redirect", 1);
        uint32_t ad = ipv4_net(a[1]);
        r.raw("address", &ad, 4);
        single(code, r.bytes());
      } else if (v == "silent") {
        // Unlike "drop", which leaves the connection open, "silent" also closes it when the
        // request is a login.
        rep.none = true;
        if (is_login) rep.close = true;
      } else if (v == "drop") {
        rep.none = true;
      } else if (v == "stall") {
        rep.none = true;
        stalled = true;
      } else if (v == "close") {
        // Takes effect at once: the reply and the actions before and after this one are given up.
        s->close();
        return;
      } else if (v == "delay") {
        o.at += std::chrono::milliseconds(std::atoll(a[1].c_str()));
      } else if (v == "simdelay") {
        o.sim_at = S.now() + std::atoll(a[1].c_str());
      } else if (v == "reorder") {
        reorder = true;
      } else if (v == "close-after") {
        o.close_after = std::atoi(a[1].c_str());
      } else if (v == "split") {
        std::stringstream ss(a[1]);
        std::string x;
        size_t prev = 0;
        while (std::getline(ss, x, ',')) {
          size_t cut = size_t(std::atoll(x.c_str()));
          // The argument lists offsets, the queue wants lengths: "6,10" becomes pieces of 6 and 4
          // bytes. An offset that does not lie beyond the one before it adds no piece.
          if (cut > prev) o.split.push_back(cut - prev);
          prev = std::max(prev, cut);
        }
        // The gap may be a word of its own, "split 6,10 gap=50", or stand in the list, "split
        // 6,gap=50". In the list atoll reads it as 0, which is not a rising offset and so adds no
        // piece.
        for (size_t i = 2; i < a.size(); ++i)
          if (a[i].rfind("gap=", 0) == 0) o.gap = std::atoi(a[i].c_str() + 4);
        if (a[1].find("gap=") != std::string::npos) o.gap = std::atoi(a[1].substr(a[1].find("gap=") + 4).c_str());
      } else if (v == "head") {
        for (size_t i = 1; i < a.size(); ++i) {
          size_t eq = a[i].find('=');
          if (eq != std::string::npos) head_mods.push_back({a[i].substr(0, eq), a[i].substr(eq + 1)});
        }
      } else if (v == "compress") {
        // "lzw" compresses wherever it is allowed, and any other word turns compression off for
        // this reply.
        force_compress = a[1];
      } else if (v == "reply") {
        Bytes b;
        // Tried as hex first and as a file path second, so a file whose name can be read as hex
        // needs a path that cannot, such as "./ab". If neither works, the default reply goes out.
        if (from_hex(a[1], b)) {
          raw_reply = b;
          raw_given = true;
        } else if (read_file(a[1], b)) {
          raw_reply = b;
          raw_given = true;
        }
      }
    }
  }
  // Bytes given by "reply" are sent even when another action or the login mode asked for silence.
  // After a stall, reading is paused too, so a client that goes on writing finds in time that its
  // data is no longer taken.
  if (rep.none && !raw_given) {
    if (rep.close) s->close();
    else if (stalled) s->pause_reading(true);
    return;
  }
  // Framing and compression.
  if (raw_given) {
    o.bytes = raw_reply;
  } else {
    std::string policy = force_compress ? (*force_compress == "lzw" ? "always" : "never") : S.cfg.info_compress;
    // The part count is one byte in the head, so no more than 255 parts are sent.
    uint8_t n = uint8_t(std::min<size_t>(rep.parts.size(), 255));
    size_t total = 0;
    bool any_compressed = false;
    for (size_t i = 0; i < n; ++i) {
      const Bytes& plain = rep.parts[i];
      Bytes bodyb = plain;
      uint8_t flags = 0;
      // Keep-alive, login replies, refusals and empty parts stay plain under each policy. "auto"
      // starts at 1024 bytes, and "alternate" takes the parts for which parts_sent is odd, so the
      // pattern runs on across replies.
      bool want_c = !rep.never_compress && rep.code != 2 && !plain.empty() &&
                    (policy == "always" || (policy == "auto" && plain.size() >= 1024) ||
                     (policy == "alternate" && (parts_sent % 2) == 1));
      if (want_c) {
        Bytes enc = wmc15::encode(plain);
        // The encoded form is used if it keeps to 8192 bytes and is shorter than the plain one;
        // "always" also takes it when it is longer. Flag 0x80 tells the client to decode, so it
        // has to be set together with the body.
        if (enc.size() <= 8192 && (enc.size() < plain.size() || policy == "always")) {
          bodyb = enc;
          flags = 0x80;
          any_compressed = true;
        }
      }
      ++parts_sent;
      Bytes pkt = head(uint8_t(rep.code), n, uint8_t(i), bodyb.size(), rep.code == 1 ? 0 : seq, flags);
      // Changes the first packet's head alone and leaves the body as it is, so a false "len" makes
      // the client look for the next head in the wrong place.
      if (i == 0) {
        for (auto& [k, v] : head_mods) {
          if (k == "tag") pkt[0] = uint8_t(v.empty() ? '&' : v[0]);
          else if (k == "len") set_u16(&pkt[4], uint16_t(std::atoi(v.c_str())));
          else if (k == "code") pkt[1] = uint8_t(std::atoi(v.c_str()));
          else if (k == "part") {
            // Written as index/count: "2/5" puts 5 into the count byte and 2 into the index byte.
            int pi = 0, pn = 1;
            std::sscanf(v.c_str(), "%d/%d", &pi, &pn);
            pkt[2] = uint8_t(pn);
            pkt[3] = uint8_t(pi);
          }
        }
      }
      put_bytes(pkt, bodyb);
      total += pkt.size();
      put_bytes(o.bytes, pkt);
    }
    // Logged when the reply is framed, not when it leaves, so a delayed or cut reply is listed
    // with its full size. Replies given as raw bytes are not logged.
    std::lock_guard<std::mutex> g(S.mu);
    S.reply_log.push_back({id, rep.code, int(n), total, any_compressed});
  }
  o.close = rep.close;
  // The reply is kept aside until the next one on this connection has been queued and then follows
  // it. Only one can be held: a second "reorder" in the meantime is treated as that next reply and
  // releases the first.
  if (reorder && !reordered) {
    reordered = std::move(o);
    return;
  }
  enqueue(std::move(o));
  if (reordered) {
    Out held = std::move(*reordered);
    reordered.reset();
    enqueue(std::move(held));
  }
}

void Simulator::Impl::record_request(const std::string& peer, uint64_t conn, int code,
                                     const std::map<std::string, std::string>& fields, const Bytes& raw) {
  RequestRecord rec;
  rec.peer = peer;
  rec.conn = conn;
  rec.sim_time = now();
  rec.code = code;
  rec.fields = fields;
  rec.raw = raw;
  std::lock_guard<std::mutex> g(mu);
  // Numbered under the same lock as the insertion, so the log stays in rising order of n.
  rec.n = ++request_n;
  requests.push_back(rec);
  while (requests.size() > 4096) requests.pop_front();
}

void Simulator::Impl::start_push() {
  PushHooks h;
  h.session_user = [this](uint32_t sn) -> std::optional<std::string> {
    auto it = sessions.find(sn);
    if (it == sessions.end()) return std::nullopt;
    return it->second.user;
  };
  h.session_ended = [this](uint32_t sn) {
    // A number inside the issued range without an entry has ended. One outside the range was never
    // given out by this run.
    return sn >= first_session && sn < next_session && sessions.find(sn) == sessions.end();
  };
  h.violation = [this](int code, const std::string& text) { violation("push", code, text); };
  h.record = [this](uint64_t conn, int code, const std::map<std::string, std::string>& fields, const Bytes& raw) {
    record_request("push", conn, code, fields, raw);
  };
  h.match = [this](const std::map<std::string, std::string>& facts) { return match("push", facts); };
  h.now = [this] { return now(); };
  h.log = [this](const std::string& line) {
    if (cfg.log_level >= 1) std::fprintf(stderr, "zqsim: %s\n", line.c_str());
  };
  h.add_message = [this](const std::string& title) {
    // Held over numbering, appending and saving, so that two notices cannot take the same number
    // and the file matches the list. stamp_now takes no lock and may be called inside.
    std::lock_guard<std::mutex> g(mu);
    Message m;
    m.number = messages.empty() ? 1 : messages.back().number + 1;
    m.stamp = stamp_now();
    m.title = title;
    m.path = "msg/rt/" + std::to_string(m.number) + ".html";
    messages.push_back(m);
    save_messages();
    return m.number;
  };
  PushOptions o;
  o.compress = cfg.push_compress;
  o.slot_ms = cfg.push_slot;
  o.strict_auth = cfg.push_auth_strict;
  o.idle_close_ms = cfg.push_idle_ms;
  o.replay = cfg.replay;
  push = std::make_unique<PushServer>(loop, engine, h, o);
  // The push server binds every identity address, on one port.
  bool first = true;
  for (const std::string& ip : identities) {
    const int fd = listen_tcp(ip, first ? (cfg.fixed_ports ? cfg.ports.push : 0) : ports.push);
    if (fd < 0) throw std::runtime_error("cannot bind the push listener on " + ip + ": " + std::strerror(errno));
    if (first) ports.push = local_port(fd);
    first = false;
    listen_fds.push_back(fd);
    loop.add(fd, EPOLLIN, [this, fd](uint32_t) { push->accept(fd); });
  }
  // Publication starts at the present, so the first step of the clock does not send slots from
  // before the start.
  published = now();
  // The HTTP fake, one port on 127.0.0.1.
  HttpHooks hh;
  hh.violation = [this](const std::string& text) { violation("http", -1, text); };
  hh.record = [this](uint64_t conn, const std::map<std::string, std::string>& fields, const Bytes& raw) {
    record_request("http", conn, -1, fields, raw);
  };
  hh.message_title = [this](const std::string& kind, uint32_t n) -> std::string {
    if (kind == "sys") return n == 1 ? system_message().title : "";
    std::lock_guard<std::mutex> g(mu);
    for (auto& m : messages)
      if (m.number == n) return m.title;
    return "";
  };
  hh.identities = identities;
  http = std::make_unique<HttpFake>(loop, world, hh);
  {
    const int fd = listen_tcp("127.0.0.1", cfg.fixed_ports ? cfg.ports.http : 0);
    if (fd < 0) throw std::runtime_error(std::string("cannot bind the HTTP listener: ") + std::strerror(errno));
    ports.http = local_port(fd);
    listen_fds.push_back(fd);
    loop.add(fd, EPOLLIN, [this, fd](uint32_t) { http->accept(fd); });
  }
  // Under the fixed clock the publication follows the wall clock.
  if (cfg.clock == "fixed") clock_timer = loop.after(cfg.push_slot, [this] { clock_tick(); });
}

// Publishes what lies between the last publication and now, then sets its own timer again. It runs
// at half the slot length but not below 10 ms: with slots of 500 ms it looks every 250 ms, so a
// due slot does not wait long.
void Simulator::Impl::clock_tick() {
  const SimTime t = now();
  if (push && t > published) push->advance(published, t);
  published = t;
  clock_timer = loop.after(std::max(10, cfg.push_slot / 2), [this] { clock_tick(); });
}

// Works on a list of its own, which keeps the connections alive and leaves conns out of the second
// loop, where a flush may close one.
void Simulator::Impl::after_time_change() {
  std::vector<std::shared_ptr<Conn>> info;
  for (auto& [cid, c] : conns)
    if (c->peer == "info" && !c->queue.empty()) info.push_back(c);
  for (auto& c : info) c->flush();
}

// ---- control -------------------------------------------------------------------------------

void Conn::control_data() {
  Bytes& in = s->in();
  // Answers each complete line with one line, so a client may send several commands at once and
  // read the replies in order. An unfinished line stays in the input.
  for (;;) {
    auto nl = std::find(in.begin(), in.end(), '\n');
    if (nl == in.end()) break;
    std::string line(in.begin(), nl);
    in.erase(in.begin(), nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string reply = sim->command(line) + "\n";
    s->send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  }
}

// Runs one control line; the answers made here begin with "OK" or "ERR". Sessions, connections and
// the clock are touched without a lock, so while the loop runs this must be called on its thread,
// which Simulator::command sees to. Branches that use rules, logs or modes take mu themselves.
std::string Simulator::Impl::command(const std::string& line) {
  std::istringstream is(line);
  std::string w;
  is >> w;
  // Takes what follows the words read so far, so a text with blanks stays whole. A second call on
  // the same line finds nothing.
  auto rest = [&] {
    std::string r;
    std::getline(is, r);
    size_t i = r.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : r.substr(i);
  };
  if (w == "time") return "OK " + format_beijing(now());
  if (w == "hang") {
    // hang <ms>: no peer reads, writes or accepts for ms of wall time, as a stopped process
    // (SIGSTOP) would; the reply comes before the hang begins.
    long long ms = -1;
    is >> ms;
    if (ms < 0 || ms > 600000) return "ERR hang <ms> (at most 600000)";
    loop.post([ms] {
      timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
      // nanosleep writes the time still to go into left, so a signal does not cut the hang short.
      while (nanosleep(&left, &left) != 0 && errno == EINTR) {
      }
    });
    return "OK";
  }
  if (w == "coalesce") {
    std::string v;
    is >> v;
    if (v != "on" && v != "off") return "ERR coalesce on|off";
    coalesce = v == "on";
    return "OK";
  }
  if (w == "advance") {
    // advance <ms> [coalesce|slots]: every publication slot in between in order, or (coalesced)
    // only the final state. The broker steps through its slots either way, so that no match,
    // session end or settlement in between is lost.
    long long ms = -1;
    std::string how;
    is >> ms >> how;
    if (ms < 0) return "ERR advance needs milliseconds";
    if (!how.empty() && how != "coalesce" && how != "slots") return "ERR advance <ms> [coalesce|slots]";
    const bool merge = how.empty() ? coalesce : how == "coalesce";
    const SimTime before = now();
    // Only the manual clock is moved here. Under another setting the time stays as it is, and
    // broker, push server and held replies are just brought up to the present.
    if (cfg.clock == "manual") sim_base += ms;
    if (broker) broker->on_time(now());
    if (push) push->advance(before, now(), merge);
    // Marks the slots as sent. Without it a later clock_tick would publish the same stretch again.
    published = now();
    after_time_change();
    return "OK " + format_beijing(now());
  }
  if (w == "set-time") {
    std::string text = rest(), how;
    // The time itself contains a blank, so the option is looked for at the end of the text:
    // "2024-03-05 10:00:00 slots" leaves the time alone and sets how to "slots".
    for (const char* word : {"coalesce", "slots"}) {
      const std::string tail = std::string(" ") + word;
      if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
        how = word;
        text.erase(text.size() - tail.size());
      }
    }
    const bool merge = how.empty() ? coalesce : how == "coalesce";
    auto t = parse_beijing(text);
    if (!t) return "ERR expected YYYY-MM-DD HH:MM:SS [coalesce|slots]";
    const SimTime before = now();
    sim_base = *t;
    // Without this the "fixed" clock would add the wall time that had passed before the command to
    // the new base.
    wall_base = Clock::now();
    if (broker) broker->on_time(now());
    // A forward step of up to a day publishes its slots; a larger jump starts afresh.
    if (push && *t > before && *t - before <= 86400000LL) push->advance(before, *t, merge);
    published = now();
    after_time_change();
    return "OK " + format_beijing(now());
  }
  if (w == "rule") {
    std::string sub;
    is >> sub;
    std::lock_guard<std::mutex> g(mu);
    if (sub == "add") {
      std::string rid;
      is >> rid;
      std::string text = rest(), err;
      auto r = parse_rule(text, &err);
      if (!r) return "ERR " + err;
      r->id = rid;
      rules.push_back(*r);
      return "OK " + rid;
    }
    if (sub == "del") {
      std::string rid;
      is >> rid;
      // Ids are not checked for duplicates when a rule is added, so this removes each rule with
      // the id. An unknown id is answered with OK as well.
      rules.erase(std::remove_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == rid; }), rules.end());
      return "OK";
    }
    if (sub == "clear") {
      std::string peer;
      is >> peer;
      rules.erase(std::remove_if(rules.begin(), rules.end(), [&](const Rule& r) { return peer.empty() || r.peer == peer; }),
                  rules.end());
      return "OK";
    }
    return "ERR rule add|del|clear";
  }
  if (w == "requests") {
    std::string peer, opt;
    is >> peer;
    int code = -1;
    uint64_t since = 0;
    // Options may come in any order. since=N lists records numbered above N, so a caller that
    // passes the last number it saw gets just the new ones. An answer looks like "OK 7:4 8:51",
    // number and code of each.
    while (is >> opt) {
      if (opt.rfind("code=", 0) == 0) code = std::atoi(opt.c_str() + 5);
      if (opt.rfind("since=", 0) == 0) since = std::strtoull(opt.c_str() + 6, nullptr, 10);
    }
    std::lock_guard<std::mutex> g(mu);
    std::string out = "OK";
    for (auto& r : requests)
      if ((peer.empty() || r.peer == peer) && (code < 0 || r.code == code) && r.n > since)
        out += " " + std::to_string(r.n) + ":" + std::to_string(r.code);
    return out;
  }
  if (w == "violations") {
    std::string sub;
    is >> sub;
    std::lock_guard<std::mutex> g(mu);
    if (sub == "clear") {
      violations.clear();
      return "OK";
    }
    std::string out = "OK " + std::to_string(violations.size());
    for (auto& v : violations) out += " | " + v.peer + " " + std::to_string(v.code) + " " + v.text;
    return out;
  }
  if (w == "broker") {
    if (!broker) return "ERR the broker is not running";
    std::string args = program_text(rest());
    if (args.rfind("script ", 0) == 0) {
      // broker script <account> <selectors> -> <actions>: a broker rule for that account.
      std::istringstream as(args.substr(7));
      std::string account, tail;
      as >> account;
      std::getline(as, tail);
      std::string err;
      // The account becomes an ordinary selector: "broker script 1001 slot=3 -> drop" is parsed as
      // the rule "broker account=1001 slot=3 -> drop".
      auto r = parse_rule("broker account=" + account + " " + tail, &err);
      if (account.empty() || !r) return "ERR " + (err.empty() ? std::string("broker script <account> <rule>") : err);
      std::lock_guard<std::mutex> g(mu);
      r->id = "r" + std::to_string(next_rule++);
      rules.push_back(*r);
      return "OK " + r->id;
    }
    if (args.rfind("market", 0) == 0) {
      // broker market engine|scripted: the market the matching reads.
      std::istringstream ms(args.substr(6));
      std::string m;
      ms >> m;
      if (m != "engine" && m != "scripted") return "ERR broker market engine|scripted";
      use_broker_market(m);
      return "OK";
    }
    return broker->command(args);
  }
  if (w == "relay") {
    std::string sub, m;
    is >> sub >> m;
    if (sub != "mode" || m.empty()) return "ERR relay mode <m>";
    std::lock_guard<std::mutex> g(mu);
    relay = m;
    return "OK";
  }
  if (w == "account") {
    // account mode ok|silent|noeol|close; account reply <code> <message...>
    std::string sub;
    is >> sub;
    if (sub == "mode") {
      std::string m;
      is >> m;
      if (m != "ok" && m != "silent" && m != "noeol" && m != "close") return "ERR account mode ok|silent|noeol|close";
      std::lock_guard<std::mutex> g(mu);
      account_mode = m;
      return "OK";
    }
    if (sub == "reply") {
      int code = 0;
      if (!(is >> code)) return "ERR account reply <code> <message>";
      std::string rest;
      std::getline(is, rest);
      const size_t b = rest.find_first_not_of(' ');
      std::lock_guard<std::mutex> g(mu);
      account_code = code;
      account_text = b == std::string::npos ? std::string() : rest.substr(b);
      return "OK";
    }
    return "ERR account mode|reply";
  }
  if (w == "proxy") {
    std::string sub, kv;
    is >> sub;
    if (sub != "set") return "ERR proxy set <key>=<v>";
    std::lock_guard<std::mutex> g(mu);
    // Pairs are stored one by one, so those before a malformed one stay in force although the
    // command returns an error.
    while (is >> kv) {
      size_t eq = kv.find('=');
      if (eq == std::string::npos) return "ERR expected key=value";
      proxy[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return "OK";
  }
  if (w == "sntp") {
    std::string sub, v;
    is >> sub >> v;
    std::lock_guard<std::mutex> g(mu);
    if (sub == "mode") {
      sntp = v;
      return "OK";
    }
    if (sub == "offset") {
      sntp_off = std::atof(v.c_str());
      return "OK";
    }
    return "ERR sntp mode|offset";
  }
  if (w == "info") {
    std::string sub, arg;
    is >> sub >> arg;
    // Sends each session of this user the notice that a second login would cause, without such a
    // login. The connection itself is left open.
    if (sub == "kick") {
      for (auto& [sn, ses] : sessions) {
        if (ses.user != arg) continue;
        auto it = conns.find(ses.conn);
        if (it == conns.end() || !it->second->s) continue;
        Rec n(L::AccountNotice);
        n.u("session", sn).t("text", "您的账号已在其他地方登录，本连接被断开。");
        Bytes pkt = head(52, 1, 0, 148, 0, 0);
        put_bytes(pkt, n.bytes());
        it->second->s->send(pkt);
        if (push) push->kick_session(sn, n.bytes());
      }
      return "OK";
    }
    uint64_t cid = std::strtoull(arg.c_str(), nullptr, 10);
    auto it = conns.find(cid);
    if (it == conns.end() || !it->second->s) return "ERR no such connection";
    // The bytes go out as given, with no head added and past the reply queue, so this can also
    // send a packet that no request asked for.
    if (sub == "send") {
      Bytes b;
      if (!from_hex(rest(), b)) return "ERR bad hex";
      it->second->s->send(b);
      return "OK";
    }
    if (sub == "close") {
      it->second->s->close();
      return "OK";
    }
    return "ERR info kick|send|close";
  }
  if (w == "push") {
    if (!push) return "ERR no push server";
    return push->command(program_text(rest()));
  }
  if (w == "http") {
    std::string sub;
    is >> sub;
    if (sub != "set" || !http) return "ERR http set <key>=<v>...";
    return http->set(rest());
  }
  if (w == "market") {
    std::string sub;
    int mid = -1, st = -1;
    is >> sub >> mid >> st;
    if (sub != "state" || !world.market(uint16_t(mid)) || st < -1 || st > 2) return "ERR market state <id> <0|1|2|-1>";
    engine.force_state(uint16_t(mid), st);
    return "OK";
  }
  if (w == "quote") {
    std::string sub, target;
    is >> sub >> target;
    const size_t colon = target.find(':');
    if (colon == std::string::npos) return "ERR quote set|freeze|thaw <mkt>:<code> ...";
    const uint16_t mid = uint16_t(std::atoi(target.substr(0, colon).c_str()));
    const std::string code = target.substr(colon + 1);
    // The contract must be in the market's listing for the current trading day, which also keeps
    // unknown markets and codes away from the engine calls below.
    bool known = false;
    for (const Contract& c : listing(mid)) known |= c.code == code;
    if (!known) return "ERR unknown contract " + target;
    if (sub == "freeze") {
      engine.freeze(mid, code, now());
      return "OK";
    }
    if (sub == "thaw") {
      engine.thaw(mid, code);
      return "OK";
    }
    if (sub != "set") return "ERR quote set|freeze|thaw";
    std::map<std::string, double> fields;
    std::string kv;
    while (is >> kv) {
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) return "ERR expected field=value";
      fields[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
    }
    const std::string err = engine.set_fields(mid, code, fields);
    return err.empty() ? "OK" : "ERR " + err;
  }
  if (w == "ports") {
    return "OK info=" + std::to_string(ports.info) + " relay=" + std::to_string(ports.relay) +
           " proxy=" + std::to_string(ports.proxy) + " sntp=" + std::to_string(ports.sntp) +
           " account=" + std::to_string(ports.account);
  }
  if (w == "quit") {
    quit = true;
    return "OK bye";
  }
  return "ERR unknown command";
}

// ---- public API ----------------------------------------------------------------------------

Simulator::Simulator(Config cfg) : impl_(std::make_unique<Impl>(std::move(cfg))) {
  // Rules can be loaded before start because add_rule needs the mutex and not the loop. Empty
  // lines and those that begin with '#' or ';' are skipped, and a bad rule ends the construction
  // with an exception that quotes the line.
  if (!impl_->cfg.rules_file.empty()) {
    std::ifstream f(impl_->cfg.rules_file);
    if (!f) throw std::runtime_error("cannot read the rules file " + impl_->cfg.rules_file);
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      std::string err = add_rule(line);
      if (!err.empty()) throw std::runtime_error("rules file: " + err + ": " + line);
    }
  }
}

Simulator::~Simulator() { stop(); }

// The listeners are bound on the calling thread before the loop thread exists, so a bind error
// reaches the caller as an exception and ports() holds the real numbers on return. A call while
// running does nothing.
void Simulator::start() {
  if (impl_->started) return;
  impl_->start();
  impl_->started = true;
  impl_->thread = std::thread([this] { impl_->loop.run(); });
}

// Sockets and connections are closed by a task on the loop, to whose thread they belong. The join
// follows, after which the remaining members can be cleared without a race. Because of the join
// this must not be called on the loop thread itself.
void Simulator::stop() {
  if (!impl_->started) return;
  impl_->loop.post([this] {
    if (impl_->broker) impl_->broker->stop();
    for (auto& [id, c] : impl_->conns)
      if (c->s) c->s->close();
    if (impl_->push) impl_->push->close_all();
    if (impl_->http) impl_->http->close_all();
    for (int fd : impl_->listen_fds) {
      impl_->loop.remove(fd);
      ::close(fd);
    }
    impl_->listen_fds.clear();
    if (impl_->sntp_fd >= 0) {
      impl_->loop.remove(impl_->sntp_fd);
      ::close(impl_->sntp_fd);
      impl_->sntp_fd = -1;
    }
  });
  impl_->loop.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Closing a connection only posts its removal from conns, and a stopped loop may not get to that
  // task, so the rest is dropped here.
  impl_->conns.clear();
  impl_->push.reset();
  impl_->http.reset();
  impl_->started = false;
  if (!impl_->control_path.empty()) ::unlink(impl_->control_path.c_str());
}

bool Simulator::running() const { return impl_->started; }
Ports Simulator::ports() const { return impl_->ports; }
const World& Simulator::world() const { return impl_->world; }
std::vector<std::string> Simulator::identities() const { return impl_->identities; }

// Returns an empty string on success, otherwise the parser's message. It works on the calling
// thread, since mu is all that the rule list needs. Without an id the rule gets "r" and a running
// number, from the same counter that "broker script" uses.
std::string Simulator::add_rule(const std::string& text, const std::string& id) {
  std::string err;
  auto r = parse_rule(text, &err);
  if (!r) return err;
  std::lock_guard<std::mutex> g(impl_->mu);
  r->id = id.empty() ? "r" + std::to_string(impl_->next_rule++) : id;
  impl_->rules.push_back(*r);
  return {};
}
void Simulator::delete_rule(const std::string& id) { command("rule del " + id); }
void Simulator::clear_rules(const std::string& peer) { command("rule clear " + peer); }

// Returns copies made under the lock, so the result does not change while requests go on arriving.
// A negative code means any code; HTTP requests are stored with code -1 and are therefore picked
// by their peer name.
std::vector<RequestRecord> Simulator::requests(const std::string& peer, int code) const {
  std::lock_guard<std::mutex> g(impl_->mu);
  std::vector<RequestRecord> out;
  for (auto& r : impl_->requests)
    if ((peer.empty() || r.peer == peer) && (code < 0 || r.code == code)) out.push_back(r);
  return out;
}
std::vector<ReplyRecord> Simulator::replies() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->reply_log;
}
std::vector<Violation> Simulator::violations() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->violations;
}
void Simulator::clear_violations() {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->violations.clear();
}

// While running, the clock is read on the loop thread, because "advance" and "set-time" change it
// there without a lock. A call from the loop thread itself would wait for a task that this thread
// has yet to run.
SimTime Simulator::now() const {
  if (!impl_->started) return impl_->now();
  std::promise<SimTime> p;
  auto f = p.get_future();
  impl_->loop.post([&] { p.set_value(impl_->now()); });
  return f.get();
}

// On the loop thread, or before start, the line is run at once; posting and waiting there would
// block for good. Otherwise the wait for the result also keeps line and p alive until the posted
// task has used them.
std::string Simulator::command(const std::string& line) {
  if (!impl_->started || impl_->loop.on_loop_thread()) return impl_->command(line);
  std::promise<std::string> p;
  auto f = p.get_future();
  impl_->loop.post([&] { p.set_value(impl_->command(line)); });
  return f.get();
}

// Before the first start there is no broker, and f is then not called. While the loop runs, f is
// executed on its thread and this call waits for it, so f may use local variables of the caller by
// reference.
void Simulator::with_broker(const std::function<void(Broker&)>& f) {
  if (!impl_->broker) return;
  if (!impl_->started || impl_->loop.on_loop_thread()) return f(*impl_->broker);
  std::promise<void> p;
  auto done = p.get_future();
  impl_->loop.post([&] {
    f(*impl_->broker);
    p.set_value();
  });
  done.get();
}

// Always names the way of publishing, so the setting made by the "coalesce" command does not apply
// here, as it does for set_time.
void Simulator::advance(int64_t ms, bool coalesce) {
  command("advance " + std::to_string(ms) + (coalesce ? " coalesce" : " slots"));
}
// The time travels as text in whole seconds, so milliseconds are cut off.
void Simulator::set_time(SimTime t) { command("set-time " + format_beijing(t)); }
void Simulator::relay_mode(const std::string& m) { command("relay mode " + m); }
std::string Simulator::proxy_set(const std::string& k, const std::string& v) { return command("proxy set " + k + "=" + v); }
void Simulator::sntp_mode(const std::string& m) { command("sntp mode " + m); }
void Simulator::sntp_offset(double s) { command("sntp offset " + std::to_string(s)); }

std::string Simulator::open_control(const std::string& where) {
  int fd = -1;
  if (where.rfind("unix:", 0) == 0) {
    std::string path = where.substr(5);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // A path as long as the field would leave no room for the closing zero that strcpy writes.
    if (path.empty() || path.size() >= sizeof sa.sun_path) return "control socket path too long or empty";
    std::strcpy(sa.sun_path, path.c_str());
    ::unlink(path.c_str());
    // The path was unlinked just before, because bind fails when a socket file from an earlier run
    // still lies there.
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || listen(fd, 8) < 0) {
      if (fd >= 0) ::close(fd);
      return "cannot listen on " + path + ": " + std::strerror(errno);
    }
    impl_->control_path = path;
  } else if (where.rfind("tcp:", 0) == 0) {
    fd = listen_tcp("127.0.0.1", uint16_t(std::atoi(where.c_str() + 4)));
    if (fd < 0) return "cannot listen on 127.0.0.1:" + where.substr(4) + ": " + std::strerror(errno);
  } else {
    return "control must be unix:PATH or tcp:PORT";
  }
  Impl* im = impl_.get();
  auto install = [im, fd] {
    im->listen_fds.push_back(fd);
    im->loop.add(fd, EPOLLIN, [im, fd](uint32_t) { im->accept_control(fd); });
  };
  // listen_fds and the loop's registrations belong to the loop thread while it runs. Before start
  // the listener is added directly, and clients can already connect but are accepted only once the
  // loop runs.
  if (impl_->started && !impl_->loop.on_loop_thread()) {
    std::promise<void> p;
    auto f = p.get_future();
    impl_->loop.post([&] {
      install();
      p.set_value();
    });
    f.get();
  } else {
    install();
  }
  return {};
}

bool Simulator::quit_requested() const { return impl_->quit; }

// Violations lead to 3 only in strict mode; otherwise they can be read through violations() but
// leave the exit code at 0.
int Simulator::exit_code() const { return impl_->cfg.strict && !violations().empty() ? 3 : 0; }

}  // namespace zqsim
