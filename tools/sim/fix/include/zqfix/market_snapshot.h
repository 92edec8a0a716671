// The one view of the simulated market that every peer reads: the push server publishes it,
// the info server answers from it, the broker back end matches against it. It is served by
// the price engine (zqfix/price.h); control commands (quote set/freeze) act on it, so every
// reader sees the same state for one SimTime.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "zqfix/world.h"

namespace zqfix {

struct BookLevel {
  int32_t price = 0;    // scaled by the contract's scale; 0 = no order at this level
  uint32_t volume = 0;  // hands
};

// The state of one contract at one SimTime. Prices are integers: price x the contract's
// scale (0 = none). Volume in hands (shares: in shares), amount in money.
struct QuoteSnapshot {
  uint16_t market = 0;
  uint16_t index = 0;        // contract index in the day's listing
  std::string code;          // quote code (GBK)
  uint32_t scale = 1;
  uint16_t multiplier = 1;   // contract multiplier (units per hand)
  int trading_day = 0;       // yyyymmdd
  int session_date = 0;      // yyyymmdd of the session form
  uint32_t hhmmss = 0;       // time of the last change, session form (hours 24-47 after midnight)
  uint8_t market_state = 0;  // 0 idle, 1 initialising, 2 running
  bool traded = false;       // at least one trade today

  // Reference values of the day.
  int32_t prev_close = 0, prev_settle = 0;
  uint32_t prev_oi = 0;
  int32_t upper = 0, lower = 0;  // limit prices
  double ratio_base = 0;         // average full-day volume of the previous 5 trading days

  // Running values.
  int32_t open = 0, high = 0, low = 0, last = 0;
  int32_t settle = 0;   // 0 until published
  int32_t average = 0;  // amount / (volume x multiplier), scaled
  double volume = 0, amount = 0;
  uint32_t oi = 0;
  float last_volume = 0;  // volume of the last trade
  double buyer_volume = 0;  // cumulative buyer-initiated volume (direction 1 + half of 3)
  uint8_t last_direction = 0;  // 1 buyer-, 2 seller-initiated, 3 neither, 0 no trade yet

  int depth = 0;  // book levels the contract has (1, 3, 5 or 10)
  BookLevel bid[10], ask[10];
  uint64_t seq = 0;  // snapshot slot count of the day (changes with every new slot)
};

class MarketSnapshot {
 public:
  virtual ~MarketSnapshot() = default;
  // The state of a listed contract at t; nullopt when the market or code is unknown.
  virtual std::optional<QuoteSnapshot> quote(uint16_t market, const std::string& code, SimTime t) const = 0;
  virtual std::optional<QuoteSnapshot> quote_at(uint16_t market, uint16_t index, SimTime t) const = 0;
  // Market state (0, 1, 2) at t, with the session date and time in the session form.
  virtual MarketClock clock(uint16_t market, SimTime t) const = 0;
};

}  // namespace zqfix
