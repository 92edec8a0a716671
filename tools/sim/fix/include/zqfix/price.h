// The deterministic price engine. Every value is a pure function of (world, seed, contract,
// trading day, minute, slot), built in four levels:
//   1. daily closes of the drivers (Brownian bridges between anchors, an OU process after the
//      last anchor);
//   2. daily values of each contract (futures carry and basis, option models with a smile,
//      limits, settlement, daily volume and open interest);
//   3. the minute path of a contract's trading day (bridge from open to close);
//   4. the snapshot slots of a minute (trades, sides, the book).
// Randoms come from a counter-based splitmix64 chain and our own inverse normal (AS241), never
// from <random> distributions, so that one build always gives the same bytes.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zqfix/market_snapshot.h"
#include "zqfix/world.h"

namespace zqfix {

// splitmix64 step (the finaliser of the generator).
uint64_t splitmix64(uint64_t x);
// Uniform in (0, 1) with 53 bits, from a chain over (seed, keys...).
double uniform_key(uint64_t seed, std::initializer_list<uint64_t> keys);
// Inverse of the standard normal distribution (Wichura AS241, PPND16); p in (0, 1).
double inverse_normal(double p);
// Standard normal from a key chain.
double normal_key(uint64_t seed, std::initializer_list<uint64_t> keys);
// Standard normal distribution function.
double normal_cdf(double x);
// Key of a contract across days: FNV-1a-64 of "market/product/month/strike/C|P" (fixed
// instruments: "market/code").
uint64_t contract_key(const Contract& c);

// Black-76 (futures underlying) and Black-Scholes (spot underlying, no dividend) values.
struct Greeks {
  double value = 0, delta = 0, gamma = 0, vega = 0, theta = 0, rho = 0;
};
Greeks black76(bool call, double f, double k, double t, double r, double sigma);
Greeks black_scholes(bool call, double s, double k, double t, double r, double sigma);

// Level 2: one contract's values on one trading day (prices scaled by the contract's scale).
struct DayValues {
  int day = 0;
  bool valid = false;  // false before the contract's history starts
  int32_t prev_close = 0, prev_settle = 0;
  uint32_t prev_oi = 0;
  int32_t upper = 0, lower = 0;
  int32_t open = 0, close = 0, settle = 0;  // settle 0 for shares and indexes
  double volume = 0;     // full-day volume
  uint32_t oi = 0;       // closing open interest
  double sigma = 0;      // annualised volatility of the day (options: the pricing volatility)
  double underlying = 0; // options: the underlying's close (price units)
  double ratio_base = 0; // average full-day volume of the previous 5 trading days
  double adjust = 1;     // shares: product of the ex-rights factors of the events so far
};

// Money per price unit and volume unit of a contract: its units per lot (a futures or option
// contract's multiplier, the bonds of a bond lot) over the volume's unit (a share's volume
// counts shares, the lot's units).
double amount_multiplier(const World& w, const Contract& c);

// The price after an ex-rights event (scaled integers, truncated toward zero), as the K-line
// chart adjusts: (R x P + 10 x p - D) / N with N = 10 + bonus + rights + transfer.
int32_t ex_rights_price(int32_t p, const ExRights& e, uint32_t scale);

// Level 3: one minute (session-form minute of the session date).
struct MinuteBar {
  int session_minute = 0;
  int32_t open = 0, high = 0, low = 0, close = 0;
  double volume = 0;  // hands (shares: shares)
  double amount = 0;  // money, whole units
  uint32_t oi = 0;
};

// Level 4: one trade of a minute.
struct SlotTrade {
  int slot = 0;       // slot index inside the minute
  int ms = 0;         // milliseconds into the minute of the slot's start
  int32_t price = 0;
  double volume = 0, amount = 0;
  uint8_t direction = 3;  // 1 buyer-initiated, 2 seller-initiated, 3 neither
  uint32_t oi = 0;
};

// One trade of the day's tape with running values.
struct TapeTick {
  int minute_index = 0;  // index into the day's minute path
  int session_minute = 0;
  int ms = 0;
  int32_t price = 0;
  double volume = 0;           // of this trade
  double cum_volume = 0, cum_amount = 0, cum_buyer = 0;
  uint32_t oi = 0;
  uint8_t direction = 3;
};

struct DayPath {
  DayValues values;
  int session_date = 0;
  std::vector<MinuteBar> bars;
  // Running values after each minute: cumulative volume and amount, the day's high and low.
  std::vector<double> cum_volume, cum_amount;
  std::vector<int32_t> day_high, day_low;
  // Buyer-initiated volume of each minute, filled on first use (under the engine's lock).
  mutable std::vector<double> buyer;
  mutable bool have_buyer = false;
};

class PriceEngine : public MarketSnapshot {
 public:
  explicit PriceEngine(const World& w);
  // An engine that keeps its own copy of the world.
  explicit PriceEngine(std::shared_ptr<const World> w);
  const World& world() const { return w_; }
  // One shared engine per world content (name, seed and text hash), for the file writers.
  static const PriceEngine& shared(const World& w);

  // Level 1: the driver's close of a trading day (price units).
  double driver_close(const std::string& driver, int day) const;
  std::string driver_of(const Contract& c) const;
  // The contract whose tape a continuous contract (market 21004: ...L0 front month, L1 next
  // month, L8 the month with the largest open interest the day before) replays on a day; the
  // contract itself for any other.
  const Contract& mapped(const Contract& c, int day) const;
  // One price step of the contract, scaled.
  int32_t tick_units(const Contract& c) const;
  // Level 2.
  DayValues day(const Contract& c, int day) const;
  // Level 3 (cached per contract and day).
  std::shared_ptr<const DayPath> path(const Contract& c, int day) const;
  // Level 4: the trades of minute k of the day's path.
  std::vector<SlotTrade> minute_trades(const Contract& c, const DayPath& p, int k) const;
  // The day's tape from the first minute through minute index `last` (inclusive; -1: all).
  std::vector<TapeTick> tape(const Contract& c, int day, int last = -1) const;
  // Buyer-initiated volume (direction 1 plus half of 3) of each minute of the day.
  std::vector<double> minute_buyer(const Contract& c, int day) const;
  // Where t falls in the contract's day: the trading day, the count of minutes complete and
  // the milliseconds into the current minute (-1 when between sessions or outside them).
  struct Position {
    int day = 0;
    int complete = 0;     // minutes of the path that are complete
    int partial_ms = -1;  // >= 0: minute `complete` is running, so many ms into it
    uint8_t state = 0;
    MarketClock clock;
  };
  Position position(const Contract& c, SimTime t) const;
  // Options: IV, greeks, moneyness, historical volatility of the underlying at a day.
  struct OptionValues {
    double iv = 0, delta = 0, gamma = 0, rho = 0, theta = 0, vega = 0, moneyness = 0, hv = 0;
    int expiry = 0;
    int style = 0;   // 0 European, 1 American
    int ratio = 1;
  };
  std::optional<OptionValues> option_values(const Contract& c, int day) const;
  // Historical volatility (20 days, annualised) of a contract's driver ending at day.
  double historical_volatility(const Contract& c, int day) const;
  // Depth of the book of a contract (levels the push item carries).
  int depth_of(const Contract& c) const;
  // Futures and options (an exchange's stock options too) carry open interest; shares, funds
  // and indexes none.
  bool holds_open_interest(const Contract& c) const;
  // Snapshot slot length of a contract's market (500 futures and options, 3000 stock markets).
  int slot_ms(const Contract& c) const;

  // MarketSnapshot.
  std::optional<QuoteSnapshot> quote(uint16_t market, const std::string& code, SimTime t) const override;
  std::optional<QuoteSnapshot> quote_at(uint16_t market, uint16_t index, SimTime t) const override;
  MarketClock clock(uint16_t market, SimTime t) const override;
  QuoteSnapshot snapshot(const Contract& c, uint16_t index, SimTime t) const;

  // Control: fields set on a contract (last, bid, ask, volume, ...) and frozen contracts.
  std::string set_fields(uint16_t market, const std::string& code, const std::map<std::string, double>& fields);
  void freeze(uint16_t market, const std::string& code, SimTime at);
  void thaw(uint16_t market, const std::string& code);
  // Market state override (control "market state <id> <s>"), -1 to clear.
  void force_state(uint16_t market, int state);

 private:
  struct Driver {
    std::string name;
    uint16_t market = 0;
    double sigma = 0.2;
    double anchor = 0;
    std::vector<int> days;        // trading days from the history start
    std::vector<double> levels;   // log levels
  };
  const Driver& driver(const std::string& name) const;
  void extend(Driver& d, int day) const;
  const std::vector<DayValues>& chain(const Contract& c, int day) const;
  double model_close(const Contract& c, int day, double* sigma, double* under) const;
  int chain_start(const Contract& c) const;

  std::shared_ptr<const World> owned_;
  const World& w_;
  mutable std::recursive_mutex mu_;
  mutable std::map<std::string, Driver> drivers_;
  mutable std::map<uint64_t, std::vector<DayValues>> chains_;
  mutable std::map<std::tuple<const Product*, int, int>, double> underlying_closes_;  // product, month, day
  mutable std::map<std::pair<uint64_t, int>, std::shared_ptr<const DayPath>> paths_;
  std::map<std::pair<uint16_t, std::string>, std::map<std::string, double>> overrides_;
  std::map<std::pair<uint16_t, std::string>, SimTime> frozen_;
  std::map<uint16_t, int> forced_state_;
};

}  // namespace zqfix
