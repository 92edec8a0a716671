// The broker back end of the simulator: accounts, the login chain, orders matched against the
// simulated market, positions, funds, exercise, banks, the day ledger, settlement and the
// statements. It serves the simulator's trader library over its own frames (broker_wire.h)
// and runs on the simulator's loop thread; every method must be called there.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zqfix/layout.h"
#include "zqfix/market_snapshot.h"
#include "zqfix/world.h"
#include "zqsim/loop.h"

namespace zqsim {

using Actions = std::vector<std::vector<std::string>>;

// One contract's market at a moment, as the matching reads it.
struct BookSnapshot {
  double last = 0;
  std::vector<std::pair<double, int>> bids, asks;  // best first
  int64_t slot_volume = 0;  // volume traded in this publication slot
  double upper = 0, lower = 0;  // the day's price limits
  double pre_settle = 0;
  double settle = 0;        // 0 until the day's settlement price exists
};

// The one interface through which matching and settlement read the market. The price engine
// serves it in a full run; tests and the default set-up use the scripted book below.
class MarketView {
 public:
  virtual ~MarketView() = default;
  // nullopt when the contract has no market at t.
  virtual std::optional<BookSnapshot> snapshot(const std::string& trade_code, zqfix::SimTime t) const = 0;
};

// A book set by hand per contract, with a flat default around a reference price for every other
// contract: bid = ref - tick, ask = ref + tick, 10 lots each, limits ref +- limit.
class ScriptedBook : public MarketView {
 public:
  struct Default {
    double ref = 0, tick = 1, limit = 0.03;
  };
  void set_default(const std::string& code, Default d) { defaults_[code] = d; }
  void set(const std::string& code, BookSnapshot s) { books_[code] = std::move(s); }
  void clear(const std::string& code) { books_.erase(code); }
  // A snapshot that applies from time t on (a script of slots); later entries win.
  void at(const std::string& code, zqfix::SimTime t, BookSnapshot s) { timed_[code][t] = std::move(s); }
  std::optional<BookSnapshot> snapshot(const std::string& code, zqfix::SimTime t) const override;
  // Only what was set by hand (set, at), without the flat default.
  std::optional<BookSnapshot> scripted(const std::string& code, zqfix::SimTime t) const;

 private:
  std::map<std::string, Default> defaults_;
  std::map<std::string, BookSnapshot> books_;
  std::map<std::string, std::map<zqfix::SimTime, BookSnapshot>> timed_;
};

// The market of the price engine through its snapshot interface: prices unscaled, the volume of
// a publication slot taken as the growth of the cumulative volume since the slot before.
class SnapshotView : public MarketView {
 public:
  SnapshotView(const zqfix::World& w, std::shared_ptr<const zqfix::MarketSnapshot> s) : w_(w), s_(std::move(s)) {}
  std::optional<BookSnapshot> snapshot(const std::string& trade_code, zqfix::SimTime t) const override;

 private:
  const zqfix::World& w_;
  std::shared_ptr<const zqfix::MarketSnapshot> s_;
  mutable std::map<std::string, std::pair<uint16_t, std::string>> codes_;  // trade code -> market, quote code
  mutable int day_ = 0;
};

// The trading code of a listed contract (the exchange form); empty for what is not tradable.
std::string trade_code(const zqfix::World& w, const zqfix::Contract& c);
// The markets whose futures and options are tradable, in exchange order.
const std::vector<uint16_t>& tradable_markets();

// Record layouts of the trader interface, as the back end writes and reads them.
namespace TL {
extern const zqfix::Layout Order;        // 240
extern const zqfix::Layout Instrument;   // 192
extern const zqfix::Layout Trade;        // 120
extern const zqfix::Layout ExecOrder;    // 192
extern const zqfix::Layout TransferBank; // 93
extern const zqfix::Layout PositionHead; // 64
extern const zqfix::Layout MaxVolume;    // 40
extern const zqfix::Layout TradingAccount;  // 256 (available at 88, withdrawable at 112)
extern const zqfix::Layout LoginHead;    // 32
extern const zqfix::Layout BankBalance;  // 32
extern const zqfix::Layout Cfmmc;        // 52
extern const zqfix::Layout ContractInfo; // 240 (the terminal's contract-table record, an argument)
const std::vector<const zqfix::Layout*>& all();
}  // namespace TL

// RoroTrader.ini of the program folder for a back end on this port.
std::string roro_trader_ini(uint16_t broker_port, int kind = 0);

class Broker {
 public:
  struct Host {
    Loop* loop = nullptr;
    const zqfix::World* world = nullptr;
    std::function<zqfix::SimTime()> now;
    std::function<void(const std::string& peer, int code, const std::string& text)> violation;
    std::function<std::optional<Actions>(const std::string& peer, const std::map<std::string, std::string>& facts)> match;
    std::function<void(int slot, const std::map<std::string, std::string>& fields)> record;
    // --state DIR: the folder of the account snapshots (empty: volatile accounts), and where
    // messages about broken snapshots or failed writes go.
    std::string state_dir;
    std::function<void(const std::string& line)> log;
  };
  explicit Broker(Host host);
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Binds the listener (port 0: chosen by the system); returns the port or throws.
  uint16_t listen(uint16_t port);
  void stop();

  // After the clock moved: matching at every publication slot in between, exchange states,
  // session-end cancels and the daily settlement.
  void on_time(zqfix::SimTime t);

  // The control-port commands after "broker": fill, exch, relogin, drop (drop <account>
  // [ms|forever|relogin]: the link closed, its resumes refused for ms, for good, or answered
  // with a request for a new login), deposit, show (an account's records on one line),
  // sysmsg, bank-update, settle, statement, set.
  // Returns "OK ..." or "ERR ...".
  std::string command(const std::string& args);

  // The market the matching reads; the scripted book unless replaced. A book set by hand
  // ("broker book", book().set/at) wins over a replacing market for its contract.
  void set_market(std::shared_ptr<MarketView> m);
  ScriptedBook& book();

  // A statement text of a settled day ("" when none): form "keyword" or "table".
  std::string statement(const std::string& account, int day);
  // The seat's Clear_*.ini for the statement form.
  static std::string clear_ini(const std::string& form);
  // The seat's Consign_*.ini (either form).
  static std::string consign_ini();
  // TraderSeat.ini with the two seats of the two statement forms.
  static std::string trader_seat_ini();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zqsim
