// The push server: PUSH_LOGIN checked against the info server's sessions, both subscription
// protocols, initial snapshots, quote/reference/option/market items per publication slot,
// frame compression, slow-network frames, account notices, restart orders and closes. Runs on
// the simulator's loop thread; time moves only through advance().
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zqfix/price.h"
#include "zqsim/loop.h"

namespace zqsim {

using zqfix::Bytes;
using zqfix::SimTime;

struct PushHooks {
  std::function<std::optional<std::string>(uint32_t session)> session_user;  // nullopt: unknown session
  // True for a number the info server gave out whose connection has since closed: a client may
  // log in to push with it while its info link is being closed (a re-login it gave up).
  std::function<bool(uint32_t session)> session_ended;
  std::function<void(int code, const std::string& text)> violation;
  // One inbound packet: code, decoded fields, raw bytes.
  std::function<void(uint64_t conn, int code, const std::map<std::string, std::string>& fields, const Bytes& raw)> record;
  // The first matching push rule's actions for the facts, if any.
  std::function<std::optional<std::vector<std::vector<std::string>>>(const std::map<std::string, std::string>&)> match;
  std::function<SimTime()> now;
  // A new real-time server message; returns its number.
  std::function<uint32_t(const std::string& title)> add_message;
  std::function<void(const std::string& line)> log;  // per-second figures of the replay mode
};

struct PushOptions {
  std::string compress = "none";  // none | zlib | lzw | alternate
  int slot_ms = 500;
  bool strict_auth = true;        // push-auth strict: unknown sessions are refused
  int idle_close_ms = 90000;      // wall milliseconds of silence before the server closes
  std::string replay;             // benchmark mode, e.g. "quotes=20000,contracts=300,batch=64,latency=100"
  bool code8 = false;             // item frames of protocol-1 connections carry code 8 instead of 'd'
};

// Item encoders (the item head and the record), exposed for tests.
namespace push {
Bytes item(int type, const Bytes& record);  // u16 head (type | length << 6) + record
Bytes quote_item(const zqfix::PriceEngine& e, const zqfix::Contract& c, const zqfix::QuoteSnapshot& q, int* type);
Bytes reference_item(const zqfix::QuoteSnapshot& q);
Bytes option_item(const zqfix::PriceEngine& e, const zqfix::Contract& c, const zqfix::QuoteSnapshot& q);
Bytes market_time_item(uint16_t market, const zqfix::MarketClock& mc);
Bytes market_state_item(uint16_t market, const zqfix::MarketClock& mc);
// Item type of a contract's quotes: 1-4 (depth 1, 5, 10, 3), 5/6 with settlement, 10 indexes.
int quote_type(const zqfix::PriceEngine& e, const zqfix::Contract& c);
}  // namespace push

class PushServer {
 public:
  PushServer(Loop& loop, const zqfix::PriceEngine& e, PushHooks hooks, PushOptions opt);
  ~PushServer();
  PushServer(const PushServer&) = delete;
  PushServer& operator=(const PushServer&) = delete;

  void accept(int listen_fd);
  // Processes every publication slot in (from, to]; coalesced, only the last of them, so that
  // each connection gets the final state of its set and the market items then due.
  void advance(SimTime from, SimTime to, bool coalesce = false);
  // Control: restart | notice <title> | slow on|off | kick <user> | close <conn> | compress <m> |
  // code8 on|off | conns | send <conn> <session> <text>. Returns "OK ..." or "ERR ...".
  std::string command(const std::string& args);
  // Code '4' with the notice to the push connections of a session (a duplicate login).
  void kick_session(uint32_t session, const Bytes& notice148);
  void close_all();
  std::vector<uint64_t> connections() const;

  struct Conn;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zqsim
