// The simulator's trader library: exports the trader-library entry points, forwards every
// request to the broker back end over loopback TCP, turns the back end's replies into posted
// 2566 messages from its own I/O thread, and accounts for every lParam buffer it hands out.
// One source for every variant (compile definitions):
//   ZQ_TRADER_VERSION  the answer of GetTraderDllVersion (30)
//   ZQ_TRADER_ALT      slots 4, 5 and 6 exported under their alternative names
//   ZQ_TRADER_MIN      slots 0..27 only
//   ZQ_TRADER_NO23     without QuerySingleOrder
//   ZQ_TRADER_VARIANT  the variant name sent in HELLO
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sim_trader.h"
#include "zq_trader_api.h"
#include "zqsim/broker_wire.h"

#ifndef ZQ_TRADER_VERSION
#define ZQ_TRADER_VERSION 30
#endif
#ifndef ZQ_TRADER_VARIANT
#define ZQ_TRADER_VARIANT "RoroTrader"
#endif

// C linkage keeps the plain names that a look-up by name needs, and the attribute exports them
// even in a build that hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zqwire::In;
using zqwire::Out;

// ---- configuration ------------------------------------------------------------------------

struct Config {
  std::string host = "127.0.0.1";
  int port = 13795;
  // All three are milliseconds: the limit of one connection attempt, the wait for one RESULT, and
  // the pause before each reconnection attempt.
  int connect_ms = 3000, call_ms = 3000, reconnect_ms = 1000;
  std::string name = "模拟期货交易系统", short_name = "ZQSIM";
  int kind = 0;
  // [Test] ShortCancelRefusals=1: cancel refusals (kind 7) carry the text alone, without the
  // 13-byte order reference before it, as a faulty library sends them.
  bool short_cancel_refusals = false;
  std::vector<std::string> servers{"模拟主站(电信)", "模拟备站(联通)", "故障站点"};
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  // A text of blanks alone has no first character to keep and becomes empty.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// RoroTrader.ini in the current folder (the program folder); a missing file keeps the defaults.
Config read_config() {
  // The file is read again by each entry point that needs it, while a login keeps its own copy in
  // Link::cfg for as long as the link lives.
  Config c;
  std::map<std::string, std::string> kv;
  std::ifstream f("RoroTrader.ini", std::ios::binary);
  std::string line, sec;
  while (std::getline(f, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      sec = lower(line.substr(1, line.find(']') - 1));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Section and key are lowered and joined: "[Backend]" with "Port = 13795" becomes
    // "backend.port" with the value "13795". A repeated key keeps its last value.
    kv[sec + "." + lower(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
  }
  auto num = [&](const char* k, int& v) {
    auto it = kv.find(k);
    // A missing or empty value leaves the default, but a text that does not start with a number
    // becomes 0.
    if (it != kv.end() && !it->second.empty()) v = std::atoi(it->second.c_str());
  };
  if (kv.count("backend.host")) c.host = kv["backend.host"];
  num("backend.port", c.port);
  num("backend.connecttimeoutms", c.connect_ms);
  num("backend.calltimeoutms", c.call_ms);
  num("backend.reconnectms", c.reconnect_ms);
  if (kv.count("system.name")) c.name = kv["system.name"];
  if (kv.count("system.shortname")) c.short_name = kv["system.shortname"];
  num("system.kind", c.kind);
  int short_refusals = 0;
  num("test.shortcancelrefusals", short_refusals);
  c.short_cancel_refusals = short_refusals != 0;
  if (kv.count("servers.count")) {
    int n = std::atoi(kv["servers.count"].c_str());
    c.servers.clear();
    // A count replaces the whole default list; a name absent from the file gives an empty entry,
    // so indexes still match the file. At most 64 are read.
    for (int i = 0; i < n && i < 64; ++i) c.servers.push_back(kv["servers.name" + std::to_string(i)]);
  }
  // The environment wins over the file. The text is split at its last colon, and one without a
  // colon is ignored.
  if (const char* env = std::getenv("ZQSIM_BROKER")) {
    std::string e = env;
    size_t colon = e.rfind(':');
    if (colon != std::string::npos) {
      c.host = e.substr(0, colon);
      c.port = std::atoi(e.c_str() + colon + 1);
    }
  }
  return c;
}

// ---- buffers --------------------------------------------------------------------------------

constexpr uint32_t kMagic = 0x5a51534d;  // "MSQZ"
// The payload starts this far into the block; 32 is a multiple of 16, so it keeps the alignment
// calloc gave the block.
constexpr size_t kHead = 32;
// 4 << 20 is 4,194,304 bytes. Blocks given back stay allocated up to this total, so their
// addresses are not reused and a second free can be recognised.
constexpr size_t kQuarantine = 4u << 20;

// Five 4-byte fields make 20 bytes and the padding brings them to 32, which the assertion below
// holds equal to kHead.
struct BlockHead {
  uint32_t magic, serial, kind, size, state;  // state 1 live, 2 freed
  uint8_t pad[12];
};
static_assert(sizeof(BlockHead) == kHead, "block head");

// One per process and guarded by mu. The serial numbers both buffers and reply files, so each
// series can have gaps.
struct State {
  std::mutex mu;
  SimTraderStats stats{};
  std::unordered_map<const void*, BlockHead*> blocks;  // live and quarantined, by payload address
  std::deque<BlockHead*> quarantine;
  size_t quarantined = 0;
  uint32_t serial = 0;
  std::vector<std::string> temp_files;
  std::vector<std::string> notes;  // violations waiting for a link
  SimTraderPoster poster = nullptr;
  void* poster_ctx = nullptr;
};
State& S() {
  static State* s = new State;  // never destroyed: replies may be freed during process exit
  return *s;
}

// Declared early because release() reports through it, while its body needs the link further down.
void note(const std::string& text);

// Copies the data behind a header and returns the payload address, or null when memory runs out.
// The extra byte stays zero from calloc, so a terminator follows the payload even when its data
// has none.
void* issue(uint16_t kind, const void* data, size_t n) {
  auto* h = static_cast<BlockHead*>(std::calloc(1, kHead + n + 1));
  if (!h) return nullptr;
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  h->magic = kMagic;
  h->serial = ++s.serial;
  h->kind = kind;
  h->size = uint32_t(n);
  h->state = 1;
  uint8_t* p = reinterpret_cast<uint8_t*>(h) + kHead;
  if (n) std::memcpy(p, data, n);
  s.blocks[p] = h;
  ++s.stats.issued;
  ++s.stats.live;
  if (kind < SIM_TRADER_KINDS) ++s.stats.issuedByKind[kind];
  return p;
}

void release(void* p) {
  State& s = S();
  // Reported only after the lock is dropped: note() may lock the same mutex to queue the text, and
  // locking it twice on one thread would deadlock.
  std::string problem;
  {
    std::lock_guard<std::mutex> g(s.mu);
    ++s.stats.calls[7];
    if (!p) return;
    // The address is looked up before any header is read, so a foreign pointer is counted without
    // being dereferenced.
    auto it = s.blocks.find(p);
    if (it == s.blocks.end() || it->second->magic != kMagic) {
      ++s.stats.unknownFrees;
      problem = "TraderDllFree of a pointer that was never handed out";
    } else if (it->second->state != 1) {
      ++s.stats.doubleFrees;
      problem = "TraderDllFree of a buffer already given back (kind " + std::to_string(it->second->kind) + ")";
    } else {
      BlockHead* h = it->second;
      // The block stays in the map as freed, which is how a second free of the same address is
      // told from an unknown pointer.
      h->state = 2;
      ++s.stats.freed;
      --s.stats.live;
      s.quarantine.push_back(h);
      s.quarantined += kHead + h->size;
      // The oldest blocks go first until the total is within the limit; a block larger than the
      // limit is freed at once. A late second free of an evicted address counts as unknown, not as
      // double.
      while (s.quarantined > kQuarantine && !s.quarantine.empty()) {
        BlockHead* old = s.quarantine.front();
        s.quarantine.pop_front();
        s.quarantined -= kHead + old->size;
        s.blocks.erase(reinterpret_cast<uint8_t*>(old) + kHead);
        std::free(old);
      }
    }
  }
  if (!problem.empty()) note(problem);
}

// ---- the link -----------------------------------------------------------------------------

struct Waiter {
  bool done = false;
  int result = 0;
  std::vector<std::string> outs;
};

// Joins the calling threads with one I/O thread: call() registers a waiter and sends, io_main()
// reads the link and fills the waiter or posts a reply.
struct Link {
  std::mutex mu;  // everything below
  std::condition_variable cv;
  Config cfg;
  int fd = -1;
  // Held for a whole frame, so frames from different threads do not mix, and held while fd
  // changes, so the socket is not closed between the check and the send.
  std::mutex write_mu;
  std::thread io;
  // Atomic because the I/O thread tests it without holding mu.
  std::atomic<bool> stopping{false};
  bool logged_in = false;
  void* hwnd = nullptr;
  uint32_t msg = ZQ_TRADER_REPLY_MSG;
  uint32_t next_corr = 1;
  // Keyed by the correlation number of the CALL: call() adds and removes the entry, the I/O thread
  // fills it.
  std::map<uint32_t, Waiter> waiters;
  // Cached from the login reply.
  std::string investor, name, password, trade_date, token;
  std::vector<std::string> exchanges;
  int kind = -1;  // the trade-system kind of the logged-in account
  int wake[2] = {-1, -1};  // interrupts the reconnect wait
};
// Never destroyed, like S(): destroying a std::thread that is still joinable would terminate the
// process.
Link& L() {
  static Link* l = new Link;
  return *l;
}

// Returns a connected, blocking socket or -1. The host must be a numeric IPv4 address, since
// inet_pton resolves no names.
int connect_to(const std::string& host, int port, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    ::close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  // Non-blocking only for the connection itself, so that poll can limit the wait.
  fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r < 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  if (r < 0) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) != 1) {
      ::close(fd);
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // A failed connection makes the socket writable too; only SO_ERROR tells it from a finished
    // one.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) {
      ::close(fd);
      return -1;
    }
  }
  // Back to blocking mode, which send_all() and read_all() depend on: they take "would block" for
  // a broken link.
  fcntl(fd, F_SETFL, fl);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool send_all(int fd, const std::string& b) {
  size_t off = 0;
  while (off < b.size()) {
    // The kernel may take just a part, hence the loop; MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE that would end the program.
    ssize_t k = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    off += size_t(k);
  }
  return true;
}

bool send_frame(uint16_t type, uint32_t corr, const std::string& payload) {
  Link& l = L();
  std::lock_guard<std::mutex> g(l.write_mu);
  if (l.fd < 0) return false;
  return send_all(l.fd, zqwire::frame(type, corr, payload));
}

// Tells the back end about a misuse. Without a link the text is queued, up to 256 of them, and
// flush_notes() sends the queue at the next login.
void note(const std::string& text) {
  Out o;
  o.text(text);
  if (!send_frame(zqwire::NOTE, 0, o.b)) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.notes.size() < 256) s.notes.push_back(text);
  }
}

bool read_all(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t k = ::recv(fd, b, n, 0);
    if (k < 0 && errno == EINTR) continue;
    // A result of 0 is the peer's close and counts as failure, also in the middle of a frame.
    if (k <= 0) return false;
    b += k;
    n -= size_t(k);
  }
  return true;
}

using PostFn = int (*)(void*, uint32_t, uintptr_t, intptr_t);
PostFn g_post = nullptr;  // PostMessageA of the program, resolved at TradeInitialize

void post(uint16_t kind, uint16_t status, intptr_t lparam) {
  Link& l = L();
  State& s = S();
  SimTraderPoster poster;
  void* ctx;
  {
    // The poster is copied under the lock and called without it, so it may call TraderDllFree or
    // the statistics exports, which take the same lock.
    std::lock_guard<std::mutex> g(s.mu);
    poster = s.poster;
    ctx = s.poster_ctx;
  }
  // Kind 7 with status 1 gives 7 + 65536 = 0x10007.
  uintptr_t wparam = uintptr_t(kind) | (uintptr_t(status) << 16);
  int ok = 0;
  if (poster) ok = poster(ctx, l.hwnd, l.msg, wparam, lparam);
  else if (g_post) ok = g_post(l.hwnd, l.msg, wparam, lparam);
  std::lock_guard<std::mutex> g(s.mu);
  if (ok) {
    ++s.stats.posted;
    if (kind < SIM_TRADER_KINDS) ++s.stats.postedByKind[kind];
  } else {
    ++s.stats.postFailures;
  }
}

// Stores a reply's text as a file in the current folder. Serial 12 is written and tracked as
// simtrader/r12.txt, while the reply carries the backslash form of that path.
std::string write_temp(const std::string& content) {
  ::mkdir("simtrader", 0755);
  State& s = S();
  uint32_t serial;
  {
    std::lock_guard<std::mutex> g(s.mu);
    serial = ++s.serial;
  }
  std::string host = "simtrader/r" + std::to_string(serial) + ".txt";
  std::ofstream f(host, std::ios::binary);
  f << content;
  f.close();
  std::lock_guard<std::mutex> g(s.mu);
  s.temp_files.push_back(host);
  ++s.stats.tempFilesWritten;
  return ".\\simtrader\\r" + std::to_string(serial) + ".txt";
}

// Runs on the I/O thread. Each form decides what lParam is: nothing, a plain value, or the address
// of a buffer from issue() that the receiver gives back.
void handle_reply(In& in) {
  uint16_t kind = in.u16(), status = in.u16();
  uint8_t form = in.u8();
  // A reply cut short within its head is dropped without a message.
  if (!in.ok) return;
  switch (form) {
    case zqwire::F_NULL: post(kind, status, 0); break;
    case zqwire::F_VALUE: post(kind, status, intptr_t(in.i64())); break;
    case zqwire::F_RECORD: {
      std::string b = in.rest();
      post(kind, status, intptr_t(issue(kind, b.data(), b.size())));
      break;
    }
    case zqwire::F_TEXT: {
      std::string b = in.rest();
      bool cut = false;
      {
        Link& l = L();
        std::lock_guard<std::mutex> g(l.mu);
        // A text shorter than 13 bytes has no full reference to remove and is sent as it is.
        cut = kind == 7 && l.cfg.short_cancel_refusals && b.size() >= 13;
      }
      if (cut) b.erase(0, 13);
      // The length includes the terminator, so the recorded size covers the whole C string.
      post(kind, status, intptr_t(issue(kind, b.c_str(), b.size() + 1)));
      break;
    }
    case zqwire::F_FILE: {
      std::string path = write_temp(in.rest());
      post(kind, status, intptr_t(issue(kind, path.c_str(), path.size() + 1)));
      break;
    }
    case zqwire::F_LOGIN: {
      std::string head = in.bytes(zqwire::kLoginHead);
      std::string path = write_temp(in.rest());
      // The path follows the fixed-size head directly, with no separator; the receiver finds it by
      // offset.
      std::string b = head + path;
      post(kind, status, intptr_t(issue(kind, b.c_str(), b.size() + 1)));
      break;
    }
    case zqwire::F_FUNDS_FILE: {
      std::string path = write_temp(in.rest());
      // The head is all zero bytes and only the path behind it carries data.
      std::string b(zqwire::kFundsHead, '\0');
      b += path;
      post(kind, status, intptr_t(issue(kind, b.c_str(), b.size() + 1)));
      break;
    }
    case zqwire::F_INT: {
      int32_t v = in.i32();
      // Posts a pointer to a 4-byte integer, unlike F_VALUE, where lParam is the number itself.
      post(kind, status, intptr_t(issue(kind, &v, sizeof v)));
      break;
    }
    case zqwire::F_BROKER_NOTE: {
      std::ofstream f("BrokerNote.txt", std::ios::binary);
      f << in.rest();
      // Closed before the message is posted, so the receiver finds the complete file. Each new
      // note overwrites the last.
      f.close();
      post(kind, status, 0);
      break;
    }
    default: note("unknown lParam form " + std::to_string(form));
  }
}

void handle_session(In& in) {
  Link& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  l.investor = in.text();
  l.name = in.text();
  l.trade_date = in.text();
  l.token = in.text();
  std::string ex = in.text();
  l.exchanges.clear();
  // "SHFE,DCE" gives two entries whose positions are the indexes of GetExchangeID; an empty text
  // gives none.
  std::stringstream ss(ex);
  for (std::string e; std::getline(ss, e, ',');) l.exchanges.push_back(e);
  int32_t kind = in.i32();
  // A frame that ends before this number leaves the kind at -1, and GetShortNameOfTradeSystem then
  // answers with the configured one.
  l.kind = in.ok ? kind : -1;
  // Set by the SESSION frame, not by the result of the login call; io_main() reconnects after a
  // drop only when it is set.
  l.logged_in = true;
}

// Reads one frame; false on a closed or broken link.
bool read_frame(int fd, uint16_t& type, uint32_t& corr, std::string& payload) {
  uint32_t len;
  // The length counts the 8-byte head but not itself: 20 means 12 bytes of payload. It is checked
  // before the buffer is allocated, so a bad length cannot ask for a huge one.
  if (!read_all(fd, &len, 4) || len < 8 || len > zqwire::kMaxFrame) return false;
  std::string b(len, '\0');
  if (!read_all(fd, b.data(), len)) return false;
  In h(b.data(), 8);
  type = h.u16();
  // Two bytes between the type and the correlation number are skipped; leaving this read out would
  // shift the number.
  h.u16();
  corr = h.u32();
  payload = b.substr(8);
  return true;
}

void fail_waiters() {
  Link& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  // Releases the calls still waiting, so they fail now instead of sitting out their time-out;
  // results already delivered are kept. The message goes in the second text, where
  // st_order_insert() looks for it.
  for (auto& [id, w] : l.waiters)
    if (!w.done) {
      w.done = true;
      w.result = -1;
      w.outs = {"", "交易服务器连接已断开"};
    }
  l.cv.notify_all();
}

// Handshake on a fresh socket: HELLO, then the resume call with the session token.
int resume(int fd, const std::string& token) {
  Out h;
  h.u16(zqwire::kProtocol).u32(uint32_t(::getpid())).raw(ZQ_TRADER_VARIANT, std::strlen(ZQ_TRADER_VARIANT));
  Out c;
  // Slot 5 again, but with the token as its single argument instead of the seven of a full login.
  c.u16(5).u8(1).u8(zqwire::TEXT).text(token);
  if (!send_all(fd, zqwire::frame(zqwire::HELLO, 0, h.b)) || !send_all(fd, zqwire::frame(zqwire::CALL, 0, c.b)))
    return -1;
  uint16_t type;
  uint32_t corr;
  std::string p;
  pollfd pf{fd, POLLIN, 0};
  // The socket is not yet in Link::fd, so no other thread writes to it and the answer can be read
  // right here. Below 0 means try again, 0 resumed, above 0 refused.
  if (::poll(&pf, 1, L().cfg.call_ms) != 1 || !read_frame(fd, type, corr, p) || type != zqwire::RESULT) return -1;
  In in(p.data(), p.size());
  return in.i32();
}

// Waits ms unless the link is being stopped; false when stopping.
bool pause_ms(int ms) {
  Link& l = L();
  // stop_link() writes a byte to this pipe, which ends the wait at once. If the pipe could not be
  // made the descriptor is -1; poll ignores it and waits the full time.
  pollfd p{l.wake[0], POLLIN, 0};
  ::poll(&p, 1, ms);
  return !l.stopping;
}

// Body of the I/O thread. Each pass of the outer loop serves one connection: it reads frames until
// the link ends, releases the waiting calls, then either ends or reconnects.
void io_main() {
  Link& l = L();
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> g(l.write_mu);
      fd = l.fd;
    }
    uint16_t type;
    uint32_t corr;
    std::string payload;
    while (read_frame(fd, type, corr, payload)) {
      In in(payload.data(), payload.size());
      if (type == zqwire::RESULT) {
        Waiter w;
        w.result = in.i32();
        uint8_t n = in.u8();
        for (uint8_t k = 0; k < n && in.ok; ++k) w.outs.push_back(in.text());
        w.done = true;
        std::lock_guard<std::mutex> g(l.mu);
        auto it = l.waiters.find(corr);
        // A result that arrives after its call timed out has no waiter any more and is dropped.
        if (it != l.waiters.end()) it->second = w;
        // All calls share one condition variable, so all are woken and each checks its own waiter.
        l.cv.notify_all();
      } else if (type == zqwire::REPLY) {
        handle_reply(in);
      } else if (type == zqwire::SESSION) {
        handle_session(in);
      } else if (type == zqwire::BYE) {
        break;
      }
    }
    // Done before the test for stopping, so that a deliberate stop releases blocked callers as
    // well.
    fail_waiters();
    if (l.stopping) return;
    // The link dropped: report it, then reconnect with the session token.
    std::string token;
    bool was_in;
    {
      std::lock_guard<std::mutex> g(l.mu);
      token = l.token;
      was_in = l.logged_in;
    }
    {
      std::lock_guard<std::mutex> g(l.write_mu);
      ::close(l.fd);
      l.fd = -1;
    }
    // A link lost before the session was set up is not retried; the waiting login call has just
    // been failed with -1.
    if (!was_in) return;
    // The state stays below 0 while the link is down (the retries say nothing) and goes above
    // 0 once the session is resumed.
    post(2, 0, -1);
    for (;;) {
      if (!pause_ms(l.cfg.reconnect_ms)) return;
      int nfd = connect_to(l.cfg.host, l.cfg.port, l.cfg.connect_ms);
      if (nfd < 0) continue;
      int r = resume(nfd, token);
      if (r == 0) {
        {
          std::lock_guard<std::mutex> g(l.write_mu);
          // Published only after the session is resumed; until then requests find no link and fail
          // at once. The message follows, so a receiver that reacts to it can already send.
          l.fd = nfd;
        }
        post(2, 0, 1);
        break;
      }
      ::close(nfd);
      if (r > 0) {
        // The broker no longer knows the session: it asks for a new login (exchange state
        // with no value), or it refuses the account for good.
        if (r == zqwire::kResumeLoginAgain) post(30, 0, 0);
        else post(2, 0, -2);
        std::lock_guard<std::mutex> g(l.mu);
        // The thread ends here without reconnecting and is joined by the next login or by
        // TradeFinalize.
        l.logged_in = false;
        return;
      }
    }
  }
}

void flush_notes() {
  std::vector<std::string> pending;
  {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // Taken out under the lock and sent without it, because note() locks again to put a text back
    // when sending fails.
    pending.swap(s.notes);
  }
  for (auto& n : pending) note(n);
}

void count_call(int slot) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  ++s.stats.calls[slot];
}

// One request: CALL, then wait for its RESULT. outs receives the texts of the RESULT.
int call(int slot, const std::string& args, uint8_t argc, std::vector<std::string>* outs = nullptr,
         bool* timed_out = nullptr) {
  // Counted first, so a request that finds no link is in the statistics too.
  count_call(slot);
  Link& l = L();
  uint32_t corr;
  int timeout;
  {
    std::lock_guard<std::mutex> g(l.mu);
    corr = l.next_corr++;
    // Registered before the frame goes out: the I/O thread may read the result before send_frame()
    // returns, and would drop one without a waiter.
    l.waiters[corr] = {};
    timeout = l.cfg.call_ms;
  }
  Out o;
  o.u16(uint16_t(slot)).u8(argc);
  o.b += args;
  if (!send_frame(zqwire::CALL, corr, o.b)) {
    std::lock_guard<std::mutex> g(l.mu);
    l.waiters.erase(corr);
    if (outs) *outs = {"", "未登录"};
    return -1;
  }
  std::unique_lock<std::mutex> g(l.mu);
  // The wait gives up the mutex, so the I/O thread can store the result. It ends when this call's
  // own waiter is done or after call_ms.
  bool done = l.cv.wait_for(g, std::chrono::milliseconds(timeout), [&] { return l.waiters[corr].done; });
  Waiter w = l.waiters[corr];
  l.waiters.erase(corr);
  if (!done) {
    // Flagged separately because outs is left unfilled in this case.
    if (timed_out) *timed_out = true;
    return ZQ_TRADER_ERR_INTERNAL;
  }
  if (outs) *outs = w.outs;
  return w.result;
}

// Builds the argument part of a CALL. Each method writes a type tag and the value and raises the
// count that goes into the request's head.
struct Args {
  Out o;
  uint8_t n = 0;
  Args& text(const char* s) {
    ++n;
    if (!s) {
      // NULL has a tag of its own, so the back end can tell it from an empty text.
      o.u8(zqwire::NULLTEXT);
      return *this;
    }
    o.u8(zqwire::TEXT).text(s);
    return *this;
  }
  Args& i32(int v) { ++n; o.u8(zqwire::I32).i32(v); return *this; }
  Args& f64(double v) { ++n; o.u8(zqwire::F64).f64(v); return *this; }
  Args& chr(char c) { ++n; o.u8(zqwire::CHR).u8(uint8_t(c)); return *this; }
  // Copies exactly size bytes, zeros included, so a record passed in must be at least that long.
  Args& rec(const void* p, size_t size) {
    ++n;
    if (!p) {
      o.u8(zqwire::NULLTEXT);
      return *this;
    }
    o.u8(zqwire::REC).text(std::string(static_cast<const char*>(p), size));
    return *this;
  }
};
int call(int slot, Args& a, std::vector<std::string>* outs = nullptr, bool* timed_out = nullptr) {
  return call(slot, a.o.b, a.n, outs, timed_out);
}

// Record sizes of the arguments (the trader records and the contract-table record).
constexpr size_t kContractInfo = 240, kOrderField = 240, kExecField = 192, kBankField = 93, kPosHead = 64;

// cap includes the terminator: 9 copies at most eight bytes. It must be at least 1, since cap - 1
// would wrap around at 0.
void copy_out(char* dst, const std::string& s, size_t cap) {
  if (!dst) return;
  size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// Ends the link and its thread. It must not run on the I/O thread, which cannot join itself, nor
// be called with either link mutex held, since that thread needs both to finish.
void stop_link(bool say_bye) {
  Link& l = L();
  l.stopping = true;  // first: the back end closes the link after BYE, which is no drop
  if (say_bye) send_frame(zqwire::BYE, 0, "");
  if (l.wake[1] >= 0) {
    char c = 1;
    (void)!::write(l.wake[1], &c, 1);
  }
  {
    std::lock_guard<std::mutex> g(l.write_mu);
    // shutdown wakes a blocked recv but keeps the descriptor valid; it is closed only after the
    // join, when the thread can no longer use it.
    if (l.fd >= 0) ::shutdown(l.fd, SHUT_RDWR);
  }
  if (l.io.joinable()) l.io.join();
  {
    std::lock_guard<std::mutex> g(l.write_mu);
    if (l.fd >= 0) ::close(l.fd);
    l.fd = -1;
  }
  if (l.wake[0] >= 0) {
    ::close(l.wake[0]);
    ::close(l.wake[1]);
    l.wake[0] = l.wake[1] = -1;
  }
  std::lock_guard<std::mutex> g(l.mu);
  l.logged_in = false;
  // Cleared last, with the old thread gone, so that the next login's thread does not end at its
  // first dropped link.
  l.stopping = false;
}

// ---- entry points -------------------------------------------------------------------------

int st_version() {
  count_call(0);
  return ZQ_TRADER_VERSION;
}
int st_name(char* out) {
  count_call(1);
  Config c = read_config();
  copy_out(out, c.name, 64);
  return 0;
}
int st_short_name(char* out) {
  count_call(2);
  Config c = read_config();
  if (!out) {
    Link& l = L();
    std::lock_guard<std::mutex> g(l.mu);
    // The kind reported by the back end for the account comes before the one in the file.
    return l.logged_in && l.kind >= 0 ? l.kind : c.kind;
  }
  copy_out(out, c.short_name, 16);
  return 0;
}
int st_server_count() {
  count_call(3);
  return int(read_config().servers.size());
}
int st_server_name(int index, char* out, int size) {
  count_call(4);
  Config c = read_config();
  // Refused here because copy_out() needs room for at least the terminator.
  if (!out || size <= 0) return -1;
  if (index < 0 || index >= int(c.servers.size())) {
    out[0] = 0;
    return -1;
  }
  copy_out(out, c.servers[size_t(index)], size_t(size));
  return 0;
}

// Checks the texts, finds a poster, connects, resets the session data, sends HELLO, starts the I/O
// thread and only then logs in through call(5). The thread must already run, since it delivers the
// result call() waits for.
int st_initialize(void* hwnd, uint32_t msg, int server, const char* account, const char* password,
                  const char* dynamic, const char* consign) {
  count_call(5);
  Link& l = L();
  if (l.io.joinable()) stop_link(true);  // a second login replaces the first
  // The limits leave room for a terminator in 32, 48 and 16 bytes; GetInvestor returns the
  // password into 48.
  if (!account || !password || std::strlen(account) > 31 || std::strlen(password) > 47 ||
      (dynamic && std::strlen(dynamic) > 15))
    return ZQ_TRADER_ERR_INTERNAL;
  {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // Searches the global symbols of the running process, so the program itself must export
    // PostMessageA. A poster set beforehand makes the look-up unnecessary.
    if (!s.poster) g_post = reinterpret_cast<PostFn>(dlsym(RTLD_DEFAULT, "PostMessageA"));
    if (!s.poster && !g_post) return ZQ_TRADER_ERR_INIT;
  }
  Config cfg = read_config();
  int fd = connect_to(cfg.host, cfg.port, cfg.connect_ms);
  if (fd < 0) return ZQ_TRADER_ERR_INIT;
  {
    std::lock_guard<std::mutex> g(l.mu);
    l.cfg = cfg;
    l.hwnd = hwnd;
    l.msg = msg;
    l.investor.clear();
    l.name.clear();
    l.trade_date.clear();
    l.token.clear();
    l.exchanges.clear();
    l.kind = -1;
    // Kept from the argument because the SESSION frame does not bring it, and GetInvestor hands it
    // back.
    l.password = password;
    l.logged_in = false;
    // Calls are numbered per login's link from 1, as the back end sees them.
    l.next_corr = 1;
    l.waiters.clear();
  }
  {
    std::lock_guard<std::mutex> g(l.write_mu);
    l.fd = fd;
  }
  if (::pipe2(l.wake, O_CLOEXEC) != 0) l.wake[0] = l.wake[1] = -1;
  Out h;
  h.u16(zqwire::kProtocol).u32(uint32_t(::getpid())).raw(ZQ_TRADER_VARIANT, std::strlen(ZQ_TRADER_VARIANT));
  send_frame(zqwire::HELLO, 0, h.b);
  // Notes queued while there was no link go out right after HELLO, ahead of the login request.
  flush_notes();
  l.io = std::thread(io_main);
  Args a;
  a.i32(int(msg)).i32(server).text(account).text(password).text(dynamic).text(consign).i32(int(cfg.kind));
  // Slot 5 has no request counted twice: call() counts it again.
  {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    --s.stats.calls[5];
  }
  int r = call(5, a);
  // A refused or timed-out login leaves no thread and no socket behind, so the next attempt starts
  // from nothing.
  if (r != 0) stop_link(true);
  return r;
}

int st_finalize() {
  count_call(6);
  Link& l = L();
  State& s = S();
  uint64_t live;
  {
    std::lock_guard<std::mutex> g(s.mu);
    live = s.stats.live;
  }
  // Sent before the link is closed, so that the back end still receives it.
  if (live) note("buffers not given back at TradeFinalize: " + std::to_string(live));
  if (l.io.joinable()) stop_link(true);
  std::lock_guard<std::mutex> g(s.mu);
  uint64_t left = 0;
  for (auto& f : s.temp_files) {
    struct stat st;
    // The receiver is expected to delete each reply file, so one still present counts as left
    // over. The paths are relative, so the current folder must be the one they were written in.
    if (::stat(f.c_str(), &st) == 0) ++left;
  }
  s.stats.tempFilesLeft = left;
  s.temp_files.clear();
  return 0;
}

int st_trade_date(char* out) {
  count_call(8);
  Link& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  copy_out(out, l.trade_date, 9);
  return 0;
}
int st_investor(char* name, char* id, char* password) {
  count_call(9);
  Link& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  copy_out(name, l.name, 64);
  copy_out(id, l.investor, 16);
  copy_out(password, l.password, 48);
  return 0;
}

// Answered from the record alone, without a request to the back end.
int st_close_today(const void* rec) {
  count_call(25);
  if (!rec) return 1;
  const char* p = static_cast<const char*>(rec);
  if (!p[0]) return 1;  // the empty text: the system separates close-today at all
  char ex[9] = {};
  // Eight bytes are read whatever the text's length, so the record must have them; the ninth stays
  // zero and ends the string. "SHFE" matches only when a NUL follows it.
  std::memcpy(ex, p, 8);
  return std::strcmp(ex, "SHFE") == 0 ? 1 : 0;
}

int st_exchange_id(int index, char* out) {
  count_call(28);
  Link& l = L();
  std::lock_guard<std::mutex> g(l.mu);
  if (!out) return -1;
  if (index < 0 || index >= int(l.exchanges.size())) {
    out[0] = 0;
    return -1;
  }
  copy_out(out, l.exchanges[size_t(index)], 9);
  return 0;
}

int st_order_insert(const char* code, const void* rec, double price, int volume, char dir, char offset,
                    char hedge, char ptype, char* ref, char* message) {
  Args a;
  a.text(code).rec(rec, kContractInfo).f64(price).i32(volume).chr(dir).chr(offset).chr(hedge).chr(ptype);
  // The caller's text travels with the order; a null buffer is sent as an empty text, not as NULL.
  a.text(message ? message : "");
  std::vector<std::string> outs;
  bool timed_out = false;
  int r = call(15, a, &outs, &timed_out);
  if (timed_out) {
    // No answer came, so the reference buffer is left as it was and only the message is set.
    if (message) copy_out(message, "交易服务器无响应", 1024);
    return r;
  }
  if (ref) copy_out(ref, outs.size() > 0 ? outs[0] : "", 16);
  // After success an empty answer leaves the caller's text alone; after a failure the answer is
  // copied even when empty.
  if (message && outs.size() > 1 && (r != 0 || !outs[1].empty())) copy_out(message, outs[1], 1024);
  return r;
}

}  // namespace

// ---- exports ------------------------------------------------------------------------------

EXPORT int GetTraderDllVersion() { return st_version(); }
EXPORT int GetNameOfTradeSystem(char* out) { return st_name(out); }
EXPORT int GetShortNameOfTradeSystem(char* out) { return st_short_name(out); }
EXPORT int GetServerCount() { return st_server_count(); }
#ifdef ZQ_TRADER_ALT
EXPORT int GetTradeServerName(int i, char* out, int n) { return st_server_name(i, out, n); }
EXPORT int Initialize(void* h, uint32_t m, int s, const char* a, const char* p, const char* d, const char* c) {
  return st_initialize(h, m, s, a, p, d, c);
}
EXPORT int Finalize() { return st_finalize(); }
#else
EXPORT int GetServerName(int i, char* out, int n) { return st_server_name(i, out, n); }
EXPORT int TradeInitialize(void* h, uint32_t m, int s, const char* a, const char* p, const char* d, const char* c) {
  return st_initialize(h, m, s, a, p, d, c);
}
EXPORT int TradeFinalize() { return st_finalize(); }
#endif
EXPORT void TraderDllFree(void* p) { release(p); }
EXPORT int GetTradeDate(char* out) { return st_trade_date(out); }
EXPORT int GetInvestor(char* name, char* id, char* pwd) { return st_investor(name, id, pwd); }
// Like the other requests below, it packs its arguments in the order of its parameters and returns
// the number from the RESULT; the data itself comes later as a posted reply.
EXPORT int QueryMoneyHistory(const char* from, const char* to) {
  Args a;
  a.text(from).text(to);
  return call(10, a);
}
EXPORT int QuerySettlementInfo(const char* date, int kind, int chain) {
  Args a;
  a.text(date).i32(kind).i32(chain);
  return call(11, a);
}
EXPORT int SettlementInfoConfirm() {
  Args a;
  return call(12, a);
}
EXPORT int QueryContract() {
  Args a;
  return call(13, a);
}
EXPORT int QueryMaxOrderVolume(const char* code, const void* rec, double price, char dir, char offset, char hedge) {
  Args a;
  a.text(code).rec(rec, kContractInfo).f64(price).chr(dir).chr(offset).chr(hedge);
  return call(14, a);
}
EXPORT int OrderInsert(const char* code, const void* rec, double price, int volume, char dir, char offset, char hedge,
                       char ptype, char* ref, char* message) {
  return st_order_insert(code, rec, price, volume, dir, offset, hedge, ptype, ref, message);
}
EXPORT int OrderAction(const void* order, const char* note_text) {
  Args a;
  a.rec(order, kOrderField).text(note_text);
  return call(16, a);
}
EXPORT int QueryTradeStatistics() {
  // Only counted and answered with -1; nothing is sent to the back end.
  count_call(17);
  return -1;
}
EXPORT int QueryTradingAccount(const char* day, int chain) {
  Args a;
  a.text(day).i32(chain);
  return call(18, a);
}
EXPORT int QueryInvestorPosition(int chain) {
  Args a;
  a.i32(chain);
  return call(19, a);
}
EXPORT int QuerySinglePosition(const void* pos, char dir, char hedge, int one) {
  Args a;
  a.rec(pos, kPosHead).chr(dir).chr(hedge).i32(one);
  return call(20, a);
}
EXPORT int QueryTrade(const char* from, const char* to, int chain) {
  Args a;
  a.text(from).text(to).i32(chain);
  return call(21, a);
}
EXPORT int QueryOrder(int chain) {
  Args a;
  a.i32(chain);
  return call(22, a);
}
#ifndef ZQ_TRADER_NO23
EXPORT int QuerySingleOrder() {
  count_call(23);
  return -1;
}
#endif
EXPORT int ChangePassword(int kind, const char* old_pwd, const char* new_pwd) {
  Args a;
  a.i32(kind).text(old_pwd).text(new_pwd);
  return call(24, a);
}
EXPORT int ProcessCloseToday(const void* rec) { return st_close_today(rec); }
EXPORT int QueryInvestorPositionDetail() {
  Args a;
  return call(26, a);
}
EXPORT int QueryBrokerNotice() {
  Args a;
  return call(27, a);
}
#ifndef ZQ_TRADER_MIN
EXPORT int GetExchangeID(int index, char* out) { return st_exchange_id(index, out); }
EXPORT int ExecOrderInsert(const char* code, const void* rec, int volume, char offset, char hedge, char action,
                           char side, char keep, char close_flag) {
  Args a;
  a.text(code).rec(rec, kContractInfo).i32(volume).chr(offset).chr(hedge).chr(action).chr(side).chr(keep).chr(close_flag);
  return call(29, a);
}
EXPORT int ExecOrderAction(const void* exec) {
  Args a;
  a.rec(exec, kExecField);
  return call(30, a);
}
EXPORT int QueryExecOrder(int chain) {
  Args a;
  a.i32(chain);
  return call(31, a);
}
EXPORT int QueryBank() {
  Args a;
  return call(32, a);
}
EXPORT int QueryBankAccount() {
  Args a;
  return call(33, a);
}
EXPORT int QueryBankBalance(const void* bank, const char* account, const char* fpwd, const char* bpwd, const char* extra) {
  Args a;
  a.rec(bank, kBankField).text(account).text(fpwd).text(bpwd).text(extra);
  return call(34, a);
}
EXPORT int QueryBankTransferDetail(const void* bank, const char* account) {
  Args a;
  a.rec(bank, kBankField).text(account);
  return call(35, a);
}
EXPORT int QueryFutureToBankLimit(const void* bank, const char* second) {
  Args a;
  a.rec(bank, kBankField).text(second);
  return call(36, a);
}
EXPORT int TransferBankToFuture(const void* bank, const char* account, const char* fpwd, const char* bpwd,
                                double amount, const char* extra) {
  Args a;
  a.rec(bank, kBankField).text(account).text(fpwd).text(bpwd).f64(amount).text(extra);
  return call(37, a);
}
EXPORT int TransferFutureToBank(const void* bank, const char* account, const char* fpwd, const char* bpwd,
                                double amount, const char* extra) {
  Args a;
  a.rec(bank, kBankField).text(account).text(fpwd).text(bpwd).f64(amount).text(extra);
  return call(38, a);
}
EXPORT int QueryCFMMC() {
  Args a;
  return call(39, a);
}
#endif

// ---- test-only exports ----------------------------------------------------------------------

EXPORT void SimTrader_GetStats(SimTraderStats* out) {
  if (!out) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  *out = s.stats;
}
EXPORT void SimTrader_ResetStats() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.stats = {};
  s.stats.live = 0;
  // Buffers still handed out are counted anew, so giving them back after the reset cannot take
  // live below zero. Blocks in quarantine are not counted.
  for (auto& [p, h] : s.blocks)
    if (h->state == 1) ++s.stats.live;
}
// Calling this before TradeInitialize lets a program without PostMessageA log in. The context is
// passed back unchanged with each message.
EXPORT void SimTrader_SetPoster(SimTraderPoster poster, void* ctx) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.poster = poster;
  s.poster_ctx = ctx;
}
