// The local simulator of the terminal's servers: quote/info server, relay, proxy and SNTP
// fakes, with fault-injection rules, a request recorder and a conformance checker. All peer
// logic runs on one loop thread; the API below may be called from any thread.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "zqfix/files.h"
#include "zqfix/world.h"

namespace zqsim {

class Broker;
using zqfix::Bytes;
using zqfix::SimTime;

struct Config {
  std::optional<zqfix::World> world;    // absent: the built-in default world
  std::string clock = "manual";         // manual | fixed
  std::optional<SimTime> start;         // absent: RefDay 10:00:00 Beijing
  double speed = 1.0;
  std::vector<std::string> bind{"127.0.0.1"};  // info identities (loopback addresses)
  bool fixed_ports = false;             // false: every port chosen by the system
  zqfix::Ports ports;                   // fixed ports (or overrides)
  std::string info_compress = "auto";   // never | auto | always | alternate
  int codetable_pass = 500;
  bool strict = false;
  std::string content_dir;              // extra or overriding served files
  std::string rules_file;
  int log_level = 1;                    // 0 error, 1 info, 2 debug
  // Push server.
  std::string push_compress = "none";   // none | zlib | lzw | alternate
  int push_slot = 500;                  // publication slot, ms of simulated time
  bool push_auth_strict = true;         // unknown push sessions are refused
  int push_idle_ms = 90000;             // wall ms of client silence before the push server closes
  std::string replay;                   // benchmark mode (--replay LIST)
  int scale = 1;                        // --scale N (load tests)
  // Broker back end: the market its matching reads, "engine" (the price engine; the zqsim
  // program's default) or "scripted" (a flat book around each contract's reference price, set
  // by hand per contract; the default of embedded simulators, whose tests expect fixed prices).
  std::string broker_market = "scripted";
  // --state DIR: broker accounts, their ledgers and the server-message numbers persist there
  // (text snapshots, reloaded at start-up); empty: everything is volatile.
  std::string state_dir;
};

// A parsed fault-injection rule: "<peer> <selector>* -> <action>[; <action>]*".
struct Rule {
  std::string id;
  std::string peer;
  std::map<std::string, std::string> sel;  // code, user, addr, market, contract, on, text
  int nth = 0, times = 0, after = 0;       // 0: unset
  int seen = 0, applied = 0;
  std::vector<std::vector<std::string>> actions;  // each: verb and arguments
  std::string text;
};
// Parses one rule; nullopt and a message on error.
std::optional<Rule> parse_rule(const std::string& text, std::string* error);

// CLOCK_MONOTONIC in nanoseconds.
inline uint64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

struct RequestRecord {
  uint64_t n = 0;
  // When the record was taken (CLOCK_MONOTONIC, ns): the moment its peer had the request,
  // for latency measurements against the caller's own clock.
  uint64_t mono_ns = monotonic_ns();
  std::string peer;
  uint64_t conn = 0;
  std::string identity;
  SimTime sim_time = 0;
  int code = -1;
  int16_t sequence = 0;
  std::map<std::string, std::string> fields;
  Bytes raw;
};

struct ReplyRecord {
  uint64_t conn = 0;
  int code = 0;
  int parts = 0;
  size_t bytes = 0;
  bool compressed = false;
};

struct Violation {
  std::string peer;
  int code = -1;
  std::string text;
};

class Simulator {
 public:
  explicit Simulator(Config cfg = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds every listener and starts the loop thread; throws std::runtime_error on a bind
  // failure (the message names the listener).
  void start();
  void stop();
  bool running() const;

  zqfix::Ports ports() const;
  const zqfix::World& world() const;
  std::vector<std::string> identities() const;

  // Rules: add (returns an error text, empty on success), delete by id, clear.
  std::string add_rule(const std::string& text, const std::string& id = "");
  void delete_rule(const std::string& id);
  void clear_rules(const std::string& peer = "");

  std::vector<RequestRecord> requests(const std::string& peer = "", int code = -1) const;
  std::vector<ReplyRecord> replies() const;
  std::vector<Violation> violations() const;
  void clear_violations();

  SimTime now() const;
  // Moves the manual clock; every publication slot in between is processed in order, or with
  // coalesce only the final state is published (the broker still steps through its slots).
  void advance(int64_t ms, bool coalesce = false);
  void set_time(SimTime t);

  // Modes of the fakes (see --help): relay ok|ok-extra|http11|deny|close|huge;
  // proxy keys method, auth, user, password, rep, atyp, short, http; sntp mode and offset.
  void relay_mode(const std::string& m);
  std::string proxy_set(const std::string& key, const std::string& value);
  void sntp_mode(const std::string& m);
  void sntp_offset(double seconds);

  // Runs f on the loop thread with the broker back end and waits for it.
  void with_broker(const std::function<void(Broker&)>& f);

  // One control-port command; returns "OK ..." or "ERR ...".
  std::string command(const std::string& line);

  // Control channel: "unix:PATH" or "tcp:PORT" (loopback); empty text on success, else the
  // error. Lines are commands as for command(); "quit" sets quit_requested().
  std::string open_control(const std::string& where);
  bool quit_requested() const;

  // Exit code under --strict: 3 when violations were seen.
  int exit_code() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zqsim
