/*
 * Drives a trader library against a simulator in the same process and turns its posted replies
 * into Msg values. The constructor starts the simulator first because the ini needs its broker
 * port, then enters a fresh folder and installs the poster. From there replies go through one
 * queue: poster appends the raw message words under the mutex, next takes the oldest, and decode
 * reads and releases what it points to. Since the working directory belongs to the whole process,
 * a test should end one Harness before making the next.
 */
#include "support/trader_harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "zqsim/broker.h"

namespace simtest {

namespace fs = std::filesystem;

// Loads each file name once. A std::map doesn't move its entries, so the pointer a Harness keeps
// stays valid while other variants are added; a failed load is stored too, with null slots, and
// isn't tried again.
const Api& load_api(const std::string& file) {
  static std::map<std::string, Api> apis;
  static std::mutex mu;
  std::lock_guard<std::mutex> g(mu);
  auto it = apis.find(file);
  if (it != apis.end()) return it->second;
  Api a;
  std::string path = std::string(ZQ_TRADER_DIR) + "/" + file;
  a.dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!a.dl) ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
  if (a.dl) {
    for (int i = 0; i < 40; ++i) {
      a.slot[i] = dlsym(a.dl, ZQ_TRADER_EXPORTS[i]);
      if (!a.slot[i] && ZQ_TRADER_ALTERNATIVES[i]) a.slot[i] = dlsym(a.dl, ZQ_TRADER_ALTERNATIVES[i]);
    }
    a.stats = reinterpret_cast<SimTraderGetStatsFn>(dlsym(a.dl, "SimTrader_GetStats"));
    a.reset = reinterpret_cast<SimTraderResetStatsFn>(dlsym(a.dl, "SimTrader_ResetStats"));
    a.set_poster = reinterpret_cast<SimTraderSetPosterFn>(dlsym(a.dl, "SimTrader_SetPoster"));
  }
  return apis[file] = a;
}

static int g_serial = 0;

Harness::Harness(zqsim::Config cfg, const std::string& ini_extra) : api_(&load_api()) {
  sim_ = std::make_unique<zqsim::Simulator>(cfg);
  sim_->start();
  char buf[4096];
  old_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
  folder_ = (fs::temp_directory_path() / ("zq-trader-" + std::to_string(getpid()) + "-" + std::to_string(++g_serial)))
                .string();
  fs::create_directories(folder_);
  // A call waits longer than the default 3 s: a loaded machine (the back end prices its
  // market at the first login) must not turn a slow answer into "no answer".
  std::string ini = zqsim::roro_trader_ini(sim_->ports().broker);
  // 18 is the length of the searched text; if the generated ini doesn't hold that text, it goes
  // out with its own time-out.
  if (size_t at = ini.find("CallTimeoutMs=3000"); at != std::string::npos) ini.replace(at, 18, "CallTimeoutMs=15000");
  std::ofstream(folder_ + "/RoroTrader.ini", std::ios::binary) << ini << ini_extra;
  if (chdir(folder_.c_str()) != 0) ADD_FAILURE() << "chdir " << folder_;
  api_->reset();
  api_->set_poster(&Harness::poster, this);
}

// The order matters: finalize runs while the broker is still up and replies can still be queued,
// then the poster is taken away before the object it points to dies, and drain(0) releases the
// buffers and files left in the queue. The folder is left before it is removed.
Harness::~Harness() {
  if (!finalized_) finalize();
  api_->set_poster(nullptr, nullptr);
  drain(0);
  sim_->stop();
  if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  std::error_code ec;
  if (!std::getenv("ZQ_KEEP_SANDBOX")) fs::remove_all(folder_, ec);
}

std::string Harness::cmd(const std::string& line) {
  std::string r = sim_->command(line);
  EXPECT_EQ(r.rfind("OK", 0), 0u) << line << " -> " << r;
  return r;
}

int Harness::poster(void* ctx, void*, uint32_t msg, uintptr_t w, intptr_t l) {
  auto* h = static_cast<Harness*>(ctx);
  if (msg != ZQ_TRADER_REPLY_MSG) ADD_FAILURE() << "posted message " << msg;
  std::lock_guard<std::mutex> g(h->mu_);
  h->q_.push_back({w, l});
  h->cv_.notify_all();
  return 1;
}

void Harness::free_buffer(intptr_t p) {
  load_api().at<ZqTraderDllFree>(7)(reinterpret_cast<void*>(p));
}

static std::string slurp(const std::string& dos) {
  std::string host = dos;
  for (char& c : host)
    if (c == '\\') c = '/';
  std::ifstream f(host, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return s;
}
static void unlink_dos(const std::string& dos) {
  std::string host = dos;
  for (char& c : host)
    if (c == '\\') c = '/';
  std::remove(host.c_str());
}

Msg Harness::decode(int kind, int status, intptr_t l, bool keep) {
  Msg m;
  m.kind = kind;
  m.status = status;
  m.lparam = l;
  // Byte counts to copy for record replies of status 0. A kind missing here and not handled below
  // falls through to text, which stops at the first zero byte.
  static const std::map<int, size_t> rec = {{8, 192}, {11, 64}, {12, 120}, {13, 240}, {15, 40}, {16, 64},
                                            {21, 240}, {22, 120}, {23, 93}, {24, 32}, {35, 52}, {37, 93},
                                            {38, 93}, {47, 192}, {48, 192}};
  // These replies carry no address in lParam, so they must return before anything below reads or
  // frees it as one.
  if (kind == 2 || kind == 3 || (kind == 14 && status == 0) || kind == 30 || status == 4) {
    m.form = kind == 3 ? 'n' : 'v';
    return m;
  }
  if (!l) return m;
  const char* p = reinterpret_cast<const char*>(l);
  bool file = (kind == 4 || kind == 17 || kind == 25) && status == 0;
  if (kind == 9 && status == 0) {
    m.form = 'l';
    m.data.assign(p, 32);
    m.path = p + 32;
  } else if (kind == 10 && status == 0) {
    // 136 leading zero bytes mean that a file path follows at offset 136; one nonzero byte among
    // them makes it a 256-byte record.
    bool zero = true;
    for (int i = 0; i < 136; ++i) zero &= p[i] == 0;
    if (zero) {
      m.form = 's';
      m.path = p + 136;
    } else {
      m.form = 'r';
      m.data.assign(p, 256);
    }
  } else if (kind == 36 && status == 0) {
    m.form = 'i';
    m.data.assign(p, 4);
  } else if (file) {
    m.form = 'f';
    m.path = p;
  } else if (status == 0 && rec.count(kind)) {
    m.form = 'r';
    m.data.assign(p, rec.at(kind));
  } else {
    m.form = 't';
    m.data = kind == 7 ? std::string(p, 13) + std::string(p + 13) : std::string(p);
  }
  if (!m.path.empty()) {
    std::string content = slurp(m.path);
    m.data = m.form == 'l' ? m.data + content : content;  // a login record keeps its 32 bytes first
    if (!keep) unlink_dos(m.path);
  }
  if (!keep) free_buffer(l);
  return m;
}

Msg Harness::next(int ms, bool keep) {
  std::unique_lock<std::mutex> g(mu_);
  if (!cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return !q_.empty(); })) {
    Msg m;
    m.kind = -1;
    return m;
  }
  auto [w, l] = q_.front();
  q_.pop_front();
  // Decoding reads files and calls the library, so the lock is dropped first and poster isn't held
  // up.
  g.unlock();
  // The low 16 bits are the kind and the bits above them the status: 0x10009 gives kind 9, status
  // 1.
  return decode(int(w & 0xffff), int(w >> 16), l, keep);
}

// ms bounds the wait for each reply, not for the whole list, and replies of other kinds are
// returned along with it.
std::vector<Msg> Harness::until_end(int kind, int ms) {
  std::vector<Msg> out;
  for (;;) {
    Msg m = next(ms);
    if (m.kind < 0) {
      ADD_FAILURE() << "no end of the list of kind " << kind;
      return out;
    }
    out.push_back(m);
    if (m.kind == kind && m.status == 0 && m.lparam == 0) return out;
  }
}

// The wait starts anew after each reply: with 150 ms, replies 100 ms apart are all taken. 0 takes
// just what is already queued.
std::vector<Msg> Harness::drain(int quiet_ms) {
  std::vector<Msg> out;
  for (;;) {
    Msg m = next(quiet_ms);
    if (m.kind < 0) return out;
    out.push_back(m);
  }
}

size_t Harness::pending() {
  std::lock_guard<std::mutex> g(mu_);
  return q_.size();
}

int Harness::login(const std::string& account, const std::string& password, int server) {
  finalized_ = false;
  return api_->at<ZqTradeInitialize>(5)(reinterpret_cast<void*>(0x1234), ZQ_TRADER_REPLY_MSG, server, account.c_str(),
                                        password.c_str(), "", "C:\\user\\Consign.ini");
}

void Harness::login_ok(const std::string& account, const std::string& password) {
  // ASSERT returns from this function only, so the caller goes on after a failed login.
  ASSERT_EQ(login(account, password), 0);
  Msg a = next();
  ASSERT_EQ(a.kind, 3);
  Msg b = next();
  ASSERT_EQ(b.kind, 9);
  ASSERT_EQ(b.status, 0) << b.data;
}

void Harness::finalize() {
  api_->at<ZqTradeFinalize>(6)();
  finalized_ = true;
}

std::string Harness::trade_date() {
  char d[16] = {};
  api_->at<ZqGetTradeDate>(8)(d);
  return d;
}

std::string Harness::contract_record(const std::string& exchange, const std::string& code) {
  std::string r(240, '\0');
  std::memcpy(r.data(), exchange.data(), std::min<size_t>(exchange.size(), 7));
  std::memcpy(r.data() + 8, code.data(), std::min<size_t>(code.size(), 31));
  return r;
}

int Harness::order(const std::string& exchange, const std::string& code, double price, int volume, char dir,
                   char offset, std::string* ref, std::string* msg, char ptype) {
  std::string rec = contract_record(exchange, code);
  char r[16] = {}, m[1024] = "手工下单";
  // Without ptype the price decides: 0 sends '1', 46010 sends '2'.
  int res = api_->at<ZqOrderInsert>(15)(code.c_str(), rec.data(), price, volume, dir, offset, '1',
                                        ptype ? ptype : (price == 0 ? '1' : '2'), r, m);
  if (ref) *ref = r;
  if (msg) *msg = m;
  return res;
}

// Three replies 21 and one 22, all records of status 0, give "21:0:r* 22:0:r"; the star tells of a
// repeat, not how many.
std::string shape(const std::vector<Msg>& msgs) {
  std::string out, prev;
  bool starred = false;
  for (auto& m : msgs) {
    std::string e = std::to_string(m.kind) + ":" + std::to_string(m.status) + ":" + m.form;
    if (e == prev) {
      if (!starred) out += "*";
      starred = true;
      continue;
    }
    out += (out.empty() ? "" : " ") + e;
    prev = e;
    starred = false;
  }
  return out;
}

}  // namespace simtest
