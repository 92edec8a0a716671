/*
 * Simulates prices from a seeded world: every random draw is a hash of the seed and a list of
 * keys, so the same question gets the same answer in whatever order it is asked. Data runs down
 * four levels: a driver's daily log level, a contract's chain of day values, the minute path of a
 * day, and the trades inside a minute. Snapshots and tapes are assembled from the last two. The
 * engine's caches and control settings are guarded by one recursive mutex, because the locked
 * methods call each other. Changing a key or a constant alters the results of the levels below it.
 */
#include "zqfix/price.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <unordered_map>

#include "zqfix/files.h"
#include "zqfix/series.h"

namespace zqfix {

// ---- randoms --------------------------------------------------------------------------------

uint64_t splitmix64(uint64_t x) {
  // The sum comes first because the steps after it would map 0 to 0. The arithmetic wraps at 64
  // bits by design of unsigned integers.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double uniform_key(uint64_t seed, std::initializer_list<uint64_t> keys) {
  uint64_t h = splitmix64(seed);
  // Keys are folded in one after another, so their order matters: {a, b} and {b, a} are different
  // draws. Two draws for one contract and day need a distinguishing key, such as the small stage
  // numbers used below.
  for (uint64_t k : keys) h = splitmix64(h ^ k);
  // 53 bits, shifted by half a step so that neither 0 nor 1 occurs.
  return (double(h >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

double inverse_normal(double p) {
  // Written as a negation so that NaN ends here as well instead of running through the logarithm.
  if (!(p > 0)) return -38;
  if (!(p < 1)) return 38;
  const double q = p - 0.5;
  // The middle range, p from 0.075 to 0.925, needs no logarithm. Outside it the smaller tail is
  // used: p = 0.975 gives a tail of 0.025 and r = 1.92, and the result is about 1.96.
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q *
           (((((((r * 2509.0809287301226727 + 33430.575583588128105) * r + 67265.770927008700853) * r +
                45921.953931549871457) * r + 13731.693765509461125) * r + 1971.5909503065514427) * r +
             133.14166789178437745) * r + 3.387132872796366608) /
           (((((((r * 5226.495278852545925 + 28729.085735721942674) * r + 39307.89580009271061) * r +
                21213.794301586595867) * r + 5394.1960214247511077) * r + 687.1870074920579083) * r +
             42.313330701600911252) * r + 1.0);
  }
  // Both tails are computed from their distance to the nearer end, and the sign is put back on
  // return, so the function is symmetric around 0.5.
  double r = q < 0 ? p : 1 - p;
  r = std::sqrt(-std::log(r));
  double v;
  if (r <= 5) {
    r -= 1.6;
    v = (((((((r * 7.7454501427834140764e-4 + 0.0227238449892691845833) * r + 0.24178072517745061177) * r +
             1.27045825245236838258) * r + 3.64784832476320460504) * r + 5.7694972214606914055) * r +
          4.6303378461565452959) * r + 1.42343711074968357734) /
        (((((((r * 1.05075007164441684324e-9 + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r +
             0.14810397642748007459) * r + 0.68976733498510000455) * r + 1.6763848301838038494) * r +
          2.05319162663775882187) * r + 1.0);
  } else {
    r -= 5;
    v = (((((((r * 2.01033439929228813265e-7 + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) * r +
             0.026532189526576123093) * r + 0.29656057182850489123) * r + 1.7848265399172913358) * r +
          5.4637849111641143699) * r + 6.6579046435011037772) /
        (((((((r * 2.04426310338993978564e-15 + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) * r +
             7.868691311456132591e-4) * r + 0.0148753612908506148525) * r + 0.13692988092273580531) * r +
          0.59983220655588793769) * r + 1.0);
  }
  return q < 0 ? -v : v;
}

// Uses one uniform draw per normal, so any single shock can be recomputed without replaying the
// ones before it.
double normal_key(uint64_t seed, std::initializer_list<uint64_t> keys) {
  return inverse_normal(uniform_key(seed, keys));
}

// The complementary error function keeps small lower-tail values precise, where 1 + erf would
// cancel to almost nothing.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

namespace {

// This text is the root of a contract's own draws, so a change to its format changes the
// contract's simulated prices. A future of product cu, month 202405, in market 2300 reads
// 2300/cu/202405/0.000000/-.
uint64_t contract_key_of(const Contract& c) {
  char buf[160];
  if (c.product.empty())
    std::snprintf(buf, sizeof buf, "%u/%s", unsigned(c.market), c.code.c_str());
  else
    std::snprintf(buf, sizeof buf, "%u/%s/%d/%.6f/%c", unsigned(c.market), c.product.c_str(), c.month, c.strike,
                  c.cp ? c.cp : '-');
  return fnv1a64(buf);
}

// What the key is made of, the strike by its bits.
using ContractKeyParts = std::tuple<uint16_t, std::string, int, uint64_t, char>;

struct ContractKeyPartsHash {
  // Hashes the product or code first and mixes the numbers in one by one. Collisions do no harm,
  // since the map still compares the full tuples.
  size_t operator()(const ContractKeyParts& p) const {
    uint64_t h = fnv1a64(std::get<1>(p));
    for (uint64_t v : {uint64_t(std::get<0>(p)), uint64_t(uint32_t(std::get<2>(p))), std::get<3>(p), uint64_t(uint8_t(std::get<4>(p)))})
      h = splitmix64(h ^ v);
    return size_t(h);
  }
};

}  // namespace

// Asked for every quote the simulator makes: the formatted key is kept per thread, keyed on
// its parts (formatting the strike was most of a replay ring's making).
uint64_t contract_key(const Contract& c) {
  uint64_t strike = 0;
  // The strike is compared by its bits, so the lookup needs no rounding or formatting.
  std::memcpy(&strike, &c.strike, sizeof strike);
  ContractKeyParts parts{c.market, c.product.empty() ? c.code : c.product, c.product.empty() ? 0 : c.month,
                         c.product.empty() ? 0 : strike, c.product.empty() ? '\0' : (c.cp ? c.cp : '-')};
  // The fixed instruments' parts are marked apart from the chains': a month of -1.
  if (c.product.empty()) std::get<2>(parts) = -1;
  // One map per thread means that a lookup takes no lock.
  thread_local std::unordered_map<ContractKeyParts, uint64_t, ContractKeyPartsHash> known;
  auto it = known.find(parts);
  if (it != known.end()) return it->second;
  const uint64_t key = contract_key_of(c);
  // Past a million entries a new key is still computed and returned, just no longer kept, which
  // bounds the memory of each thread.
  if (known.size() < 1000000) known.emplace(std::move(parts), key);
  return key;
}

// ---- option models --------------------------------------------------------------------------

namespace {

double npdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * 3.14159265358979323846); }

}  // namespace

// Prices an option on a forward: both legs are discounted, and the rate does not enter d1. With f
// = k = 100, t = 1, r = 0.02 and s = 0.2, d1 is 0.1, d2 is -0.1 and the value is about 7.81. The
// forward and the strike must be positive because of the logarithm.
Greeks black76(bool call, double f, double k, double t, double r, double s) {
  Greeks g;
  // The floors keep sq above zero, so d1 stays finite on the expiry day or with no volatility.
  t = std::max(t, 1e-6);
  s = std::max(s, 1e-4);
  const double sq = s * std::sqrt(t), d1 = (std::log(f / k) + 0.5 * s * s * t) / sq, d2 = d1 - sq;
  const double df = std::exp(-r * t);
  if (call) {
    g.value = df * (f * normal_cdf(d1) - k * normal_cdf(d2));
    g.delta = df * normal_cdf(d1);
  } else {
    g.value = df * (k * normal_cdf(-d2) - f * normal_cdf(-d1));
    g.delta = -df * normal_cdf(-d1);
  }
  g.gamma = df * npdf(d1) / (f * sq);
  // Vega and rho are per percentage point and theta is per calendar day, hence the divisions by
  // 100 and 365.
  g.vega = df * f * npdf(d1) * std::sqrt(t) / 100;
  g.theta = (-df * f * npdf(d1) * s / (2 * std::sqrt(t)) + r * g.value) / 365;
  // With the forward held fixed the rate acts through the discount factor alone, so rho is just
  // minus time times value.
  g.rho = -t * g.value / 100;
  return g;
}

// Prices on the spot instead of a forward, so the rate moves into d1 and the strike is discounted.
// There is no dividend yield. The floors and the units of the Greeks match black76.
Greeks black_scholes(bool call, double s0, double k, double t, double r, double s) {
  Greeks g;
  t = std::max(t, 1e-6);
  s = std::max(s, 1e-4);
  const double sq = s * std::sqrt(t), d1 = (std::log(s0 / k) + (r + 0.5 * s * s) * t) / sq, d2 = d1 - sq;
  const double dk = k * std::exp(-r * t);
  if (call) {
    g.value = s0 * normal_cdf(d1) - dk * normal_cdf(d2);
    g.delta = normal_cdf(d1);
    g.theta = (-s0 * npdf(d1) * s / (2 * std::sqrt(t)) - r * dk * normal_cdf(d2)) / 365;
    g.rho = dk * t * normal_cdf(d2) / 100;
  } else {
    g.value = dk * normal_cdf(-d2) - s0 * normal_cdf(-d1);
    // Put-call parity: the put's delta is the call's less one.
    g.delta = normal_cdf(d1) - 1;
    g.theta = (-s0 * npdf(d1) * s / (2 * std::sqrt(t)) + r * dk * normal_cdf(-d2)) / 365;
    g.rho = -dk * t * normal_cdf(-d2) / 100;
  }
  g.gamma = npdf(d1) / (s0 * sq);
  g.vega = s0 * npdf(d1) * std::sqrt(t) / 100;
  return g;
}

// ---- helpers --------------------------------------------------------------------------------

namespace {

// Yearly rates. kRiskFree discounts the options and finances the bonds, while kCarry sets the
// slope of the other futures by time to their last day.
constexpr double kRiskFree = 0.02;
constexpr double kCarry = 0.01;

// Turns yyyymmdd into a running day count, so that differences are calendar days. Subtracting the
// raw numbers would go wrong across a month's end.
int day_number(int ymd) { return days_from_civil(ymd / 10000, ymd / 100 % 100, ymd % 100); }

const OptionChain* chain_of(const World& w, const std::string& key) {
  for (auto& ch : w.chains)
    if (ch.key == key) return &ch;
  return nullptr;
}

const Bond* bond_of(const World& w, const std::string& key) {
  for (auto& b : w.bonds)
    if (b.key == key) return &b;
  return nullptr;
}

// Takes names of the form "1000:000300" and returns null without a colon. The pointer leads into
// the world's own list, so it lives as long as that list is unchanged.
const Fixed* fixed_of(const World& w, const std::string& mkt_code) {
  size_t colon = mkt_code.find(':');
  if (colon == std::string::npos) return nullptr;
  uint16_t m = uint16_t(std::atoi(mkt_code.substr(0, colon).c_str()));
  std::string code = mkt_code.substr(colon + 1);
  for (auto& f : w.fixed)
    if (f.market == m && f.code == code) return &f;
  return nullptr;
}

// An unknown market or a category outside the market's list yields 0, which callers cannot tell
// from a real type 0.
uint8_t category_type(const World& w, const Contract& c) {
  const Market* m = w.market(c.market);
  return m && c.category < m->categories.size() ? m->categories[c.category].type : 0;
}

// Shares, funds and indexes: volume in shares, no open interest, no settlement.
bool price_stock_like(const World& w, const Contract& c) {
  const Market* m = w.market(c.market);
  return m && (m->type == 0 || m->type == 8 || m->type == 4);
}

bool is_index(const World& w, const Contract& c) { return category_type(w, c) == 10; }

// The three helpers return whole multiples of the tick; this one rounds halves away from zero.
int32_t round_to(double v, int32_t tick) { return int32_t(std::llround(v / tick)) * tick; }
// The small slack absorbs floating-point dust: 3500 * 1.1 comes out as 3850.0000000000005 and
// would otherwise be lifted to 3851.
int32_t ceil_to(double v, int32_t tick) { return int32_t(std::ceil(v / tick - 1e-9)) * tick; }
int32_t floor_to(double v, int32_t tick) { return int32_t(std::floor(v / tick + 1e-9)) * tick; }

// A limit of 0 or less means there is none on that side. The final floor of one tick keeps prices
// positive, which the logarithms in path need.
int32_t clamp_band(int32_t v, const DayValues& d, int32_t tick) {
  if (d.upper > 0 && v > d.upper) v = d.upper;
  if (d.lower > 0 && v < d.lower) v = d.lower;
  return std::max(v, tick);
}

// Volatility of a driver by its name (products and the stock side).
double driver_sigma(const std::string& name) {
  // Yearly volatilities by driver name. A name outside the table falls to a value by its prefix,
  // or to 0.22, so the index and share drivers land there too.
  static const std::map<std::string, double> s = {
      {"cu", 0.20}, {"al", 0.15}, {"au", 0.15}, {"ag", 0.20}, {"rb", 0.25}, {"fu", 0.25}, {"m", 0.22},
      {"i", 0.30},  {"jd", 0.20}, {"SR", 0.18}, {"TA", 0.22}, {"TF", 0.03}, {"T", 0.04}};
  auto it = s.find(name);
  if (it != s.end()) return it->second;
  if (name.rfind("bond:", 0) == 0) return 0.02;
  if (name.rfind("7000:", 0) == 0) return 0.30;
  return 0.22;
}

// Volumes of stock-like contracts count single shares, while the day's volume is drawn in lots.
// This is the factor between them.
double lot_of(const World& w, const Contract& c) {
  return price_stock_like(w, c) && c.voldiv > 1 ? double(c.voldiv) : 1.0;
}

}  // namespace

// Price times volume times this factor is money. Units of 100 with a lot of 100 shares give 1, and
// a future with 10 units per lot gives 10.
double amount_multiplier(const World& w, const Contract& c) {
  return double(c.units ? c.units : 1) / lot_of(w, c);
}

// The terms are per ten shares. With p = 1000 at scale 100, a dividend of 5 and a bonus of 10, the
// result is (10000 - 500) / 20 = 475. The cast drops any fraction.
int32_t ex_rights_price(int32_t p, const ExRights& e, uint32_t scale) {
  const double n = 10 + e.bonus + e.rights + e.transfer;
  const double rp = double(std::llround(e.rights_price * scale)), d = double(std::llround(e.dividend * scale));
  return int32_t((e.rights * rp + 10.0 * p - d) / n);
}

// Keeps a reference, so the caller's world must outlive the engine.
PriceEngine::PriceEngine(const World& w) : w_(w) {}

// w_ refers into owned_, so owned_ has to be declared before w_ in the class; members are
// initialised in that order.
PriceEngine::PriceEngine(std::shared_ptr<const World> w) : owned_(std::move(w)), w_(*owned_) {}

// Keeps one engine for each combination of name, seed, hash and reference day, so its caches serve
// later callers too. The world is copied into the engine, which therefore does not depend on the
// caller's object. Engines stay for the life of the process.
const PriceEngine& PriceEngine::shared(const World& w) {
  static std::mutex mu;
  static std::map<std::tuple<std::string, uint64_t, uint32_t, int>, std::unique_ptr<PriceEngine>> engines;
  std::lock_guard<std::mutex> g(mu);
  auto& slot = engines[{w.name, w.seed, w.hash, w.ref_day}];
  if (!slot) slot = std::make_unique<PriceEngine>(std::make_shared<const World>(w));
  return *slot;
}

// ---- level 1 --------------------------------------------------------------------------------

std::string PriceEngine::driver_of(const Contract& c) const {
  if (c.product.empty()) return std::to_string(c.market) + ":" + c.code;
  if (const Product* p = w_.product(c.product)) {
    // These three index futures have no level of their own and run on that of their index.
    if (p->key == "IF") return "1000:000300";
    if (p->key == "IH") return "1000:000016";
    if (p->key == "IC") return "1000:000905";
    return p->key;
  }
  if (const OptionChain* ch = chain_of(w_, c.product)) {
    // An option shares its underlying's driver, so both move together.
    if (const Product* up = w_.product(ch->underlying)) return up->key;
    return ch->underlying;
  }
  return "bond:" + c.product;
}

// Looks up or builds the daily levels of one name. It changes the cache despite being const, so
// callers hold the mutex, as driver_close and historical_volatility do.
const PriceEngine::Driver& PriceEngine::driver(const std::string& name) const {
  auto it = drivers_.find(name);
  if (it != drivers_.end()) return it->second;
  Driver d;
  d.name = name;
  d.sigma = driver_sigma(name);
  if (const Product* p = w_.product(name)) {
    d.market = p->market;
    d.anchor = p->anchor;
  } else if (const Fixed* f = fixed_of(w_, name)) {
    d.market = f->market;
    d.anchor = f->anchor;
  } else if (name.rfind("bond:", 0) == 0) {
    const Bond* b = bond_of(w_, name.substr(5));
    d.market = 14000;
    d.anchor = b ? b->anchor : 100;
  }
  // A logarithm of the anchor is taken below, so it has to be positive.
  if (d.anchor <= 0) d.anchor = 100;
  // A calendar is needed even if the world does not have the driver's market, so the first
  // market's is borrowed.
  if (!w_.market(d.market)) d.market = w_.markets.empty() ? 0 : w_.markets.front().id;
  // Trading days from the history start through the reference day; a Brownian bridge in log
  // space from the start anchor to the reference-day anchor.
  const uint64_t key = fnv1a64(name);
  int day = w_.history_start ? w_.history_start : add_days(w_.ref_day, -1500);
  if (!w_.is_trading_day(day, d.market)) day = w_.next_trading_day(day, d.market);
  while (day > 0 && day <= w_.ref_day) {
    d.days.push_back(day);
    day = w_.next_trading_day(day, d.market);
  }
  // At least one day has to exist, because extend and driver_close read the last entry unchecked.
  if (d.days.empty()) d.days.push_back(w_.ref_day);
  const size_t n = d.days.size();
  const double step = d.sigma / std::sqrt(252.0);
  // The start lies around the anchor with a standard deviation of 0.25 in log terms. The key 0xA0
  // cannot meet a yyyymmdd key of the daily steps.
  const double x0 = std::log(d.anchor) + 0.25 * normal_key(w_.seed, {key, 0xA0});
  const double x1 = std::log(d.anchor);
  std::vector<double> walk(n, 0);
  for (size_t i = 1; i < n; ++i) walk[i] = walk[i - 1] + step * normal_key(w_.seed, {key, uint64_t(d.days[i])});
  d.levels.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double f = n > 1 ? double(i) / double(n - 1) : 1.0;
    // At i = 0 the walk is 0 and the level is x0. At the last day f is 1, the walk cancels itself
    // and the level is exactly the anchor's logarithm. Since f depends on the number of days,
    // moving the history start changes every level in between.
    d.levels[i] = x0 + (x1 - x0) * f + walk[i] - f * walk[n - 1];
  }
  return drivers_.emplace(name, std::move(d)).first->second;
}

// After the last anchor: an OU process with a two-year half-life around it.
void PriceEngine::extend(Driver& d, int day) const {
  // Each new level builds on the one before, so days are appended one by one without a gap. The
  // pull k is ln 2 / 504, so half the distance to the anchor is expected to be gone after 504
  // trading days.
  const uint64_t key = fnv1a64(d.name);
  const double step = d.sigma / std::sqrt(252.0), k = std::log(2.0) / (2 * 252.0), mu = std::log(d.anchor);
  while (d.days.back() < day) {
    const int next = w_.next_trading_day(d.days.back(), d.market);
    // When the calendar has no further day, the series ends here and later days read its last
    // level.
    if (next <= 0) break;
    const double x = d.levels.back();
    d.days.push_back(next);
    d.levels.push_back(x + k * (mu - x) + step * normal_key(w_.seed, {key, uint64_t(next)}));
  }
}

double PriceEngine::driver_close(const std::string& name, int day) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  // The cached driver may have to grow, hence the cast; the lock above makes that possible from
  // const methods.
  Driver& d = const_cast<Driver&>(driver(name));
  if (day > d.days.back()) extend(d, day);
  // Finds the latest day at or before the one asked for, so a day off reads the trading day before
  // it. A day ahead of the series takes its first level.
  auto it = std::upper_bound(d.days.begin(), d.days.end(), day);
  size_t i = it == d.days.begin() ? 0 : size_t(it - d.days.begin()) - 1;
  return std::exp(d.levels[i]);
}

// ---- level 2 --------------------------------------------------------------------------------

int32_t PriceEngine::tick_units(const Contract& c) const {
  // The smallest price step in integer units: a tick of 0.2 at scale 10 is 2. It is at least 1,
  // since prices are divided by it.
  if (const Product* p = w_.product(c.product))
    return std::max<int32_t>(1, int32_t(std::llround(p->tick * c.scale)));
  if (const OptionChain* ch = chain_of(w_, c.product)) {
    if (ch->key == "IO" || ch->key == "HO") return 2;
    return ch->scale == 10 ? 5 : 1;
  }
  return 1;
}

// Number of book levels; 0 for an index makes snapshot leave the book out. The index test comes
// first because an index may sit in a market whose type would give it a depth.
int PriceEngine::depth_of(const Contract& c) const {
  const Market* m = w_.market(c.market);
  if (!m) return 1;
  if (is_index(w_, c)) return 0;
  if (m->type == 8) return 3;
  if (m->type == 0) return c.code == "600519" ? 10 : 5;
  if (m->id == 7000) return 1;
  if (chain_of(w_, c.product) || m->exchange == "CFFEX" || m->id == 2300 || m->id == 21004) return 5;
  return 1;
}

// Length of a trade slot: 3000 ms makes 20 slots a minute and 500 ms makes 120.
int PriceEngine::slot_ms(const Contract& c) const {
  const Market* m = w_.market(c.market);
  return m && (m->type == 0 || m->type == 8) ? 3000 : 500;
}

// Futures begin at most 400 days and options 300 days before their last day, which keeps the
// chains short. Open interest is carried on from day to day, so another start also changes later
// values.
int PriceEngine::chain_start(const Contract& c) const {
  int start = w_.history_start ? w_.history_start : add_days(w_.ref_day, -1500);
  if (c.last_day > 0 && !chain_of(w_, c.product) && w_.product(c.product))
    start = std::max(start, add_days(c.last_day, -400));
  else if (c.last_day > 0 && chain_of(w_, c.product))
    start = std::max(start, add_days(c.last_day, -300));
  return start;
}

// The model close of a day in price units, with the volatility used and (options) the
// underlying's value.
double PriceEngine::model_close(const Contract& c, int day, double* sigma, double* under) const {
  const uint64_t ck = contract_key(c);
  const std::string drv = driver_of(c);
  // Years left until the last day, 0 from that day on and for contracts without one.
  const double tau = c.last_day > 0 ? std::max(0, day_number(c.last_day) - day_number(day)) / 365.0 : 0;
  if (const OptionChain* ch = chain_of(w_, c.product)) {
    double u = 0;
    bool on_futures = false;
    if (const Product* up = w_.product(ch->underlying)) {
      // Every strike of a month has the same underlying: its close is computed once a day.
      std::lock_guard<std::recursive_mutex> g(mu_);
      auto [it, fresh] = underlying_closes_.try_emplace({up, c.month, day}, 0.0);
      if (fresh) {
        // Fills a futures contract for the option's month and prices it through this same
        // function, so the option rests on a future's model close with its month basis, not on the
        // bare driver.
        Contract uc;
        uc.market = up->market;
        uc.product = up->key;
        uc.month = c.month;
        uc.scale = up->scale;
        uc.units = up->units;
        uc.last_day = w_.last_trading_day(up->ltd, c.month, up->market);
        uc.anchor = up->anchor;
        it->second = model_close(uc, day, nullptr, nullptr);
      }
      u = it->second;
      on_futures = true;
    } else {
      u = driver_close(drv, day);
    }
    const double base = driver_sigma(drv) * 0.9 + 0.03;
    // The key holds the chain and the day but not the strike, so a chain's strikes share one
    // volatility shock a day.
    const double atm = base * std::exp(0.1 * normal_key(w_.seed, {fnv1a64(ch->key + "/vol"), uint64_t(day)}));
    const double lk = std::log(c.strike / u);
    // At least one day of life remains, so the term factor and the option formulas stay finite on
    // the last day.
    const double t = std::max(1.0, double(day_number(c.last_day) - day_number(day))) / 365.0;
    const double term = 1.0 + 0.05 / std::sqrt(t * 12);
    // Lower strikes get more volatility, and strikes far out on either side get more again: a log
    // distance of -0.1 gives 1 + 0.01 + 0.005 = 1.015. The term factor adds 5% at one month and
    // more when less time is left.
    const double s = std::max(0.03, atm * (1 - 0.1 * lk + 0.5 * lk * lk) * term);
    if (sigma) *sigma = s;
    if (under) *under = u;
    const Greeks g = on_futures ? black76(c.cp == 'C', u, c.strike, t, kRiskFree, s)
                                : black_scholes(c.cp == 'C', u, c.strike, t, kRiskFree, s);
    return g.value;
  }
  if (const Product* p = w_.product(c.product); p && (p->key == "TF" || p->key == "T")) {
    // Treasury futures: the cheapest of the deliverable basket, clean price over conversion
    // factor, less the carry to delivery, with a small basis noise.
    double best = 0;
    for (const Bond& b : w_.bonds) {
      const double left = (day_number(b.maturity) - day_number(c.month * 100 + 1)) / 365.25;
      // Remaining life counts from the first day of the contract month: 4 to 5.25 years for TF and
      // 6.5 to 10.25 for the other.
      const bool in = p->key == "TF" ? (left >= 4.0 && left <= 5.25) : (left >= 6.5 && left <= 10.25);
      if (!in) continue;
      const double cf = conversion_factor(b.coupon, b.per_year, b.maturity, c.month);
      const double clean = driver_close("bond:" + b.key, day);
      // Coupon income less financing until the last day: a clean price of 100 with a 3% coupon and
      // a quarter of a year left earns 0.25.
      const double carry = clean * (b.coupon / 100 - kRiskFree) * tau;
      const double v = (clean - carry) / cf;
      if (best == 0 || v < best) best = v;
    }
    // Without a deliverable bond the code falls through to the product's own driver below.
    if (best > 0) {
      if (sigma) *sigma = driver_sigma(p->key);
      return best * (1 + 0.0005 * normal_key(w_.seed, {ck, uint64_t(day), 1}));
    }
  }
  double s = driver_close(drv, day);
  if (sigma) *sigma = driver_sigma(drv);
  // Shares follow their market's composite index with a beta of 0.9 on top of their own
  // bridge; at the reference day the factor is 1, so the anchors hold.
  if (c.product.empty() && category_type(w_, c) == 20 && (c.market == 1000 || c.market == 1001)) {
    const std::string index = c.market == 1000 ? "1000:000001" : "1001:399001";
    // An index 10% above its reference-day level lifts the share by 1.1^0.9, about 9.0%.
    s *= std::pow(driver_close(index, day) / driver_close(index, w_.ref_day), 0.9);
  }
  if (const Product* p = w_.product(c.product)) {
    if (p->key == "IF" || p->key == "IH" || p->key == "IC") {
      // The noise has its full 0.2% from about a month out and shrinks to 0 on the last day. The
      // carry is gone by then too, so the future meets its index.
      const double noise = 0.002 * normal_key(w_.seed, {ck, uint64_t(day), 1}) * std::sqrt(std::min(1.0, tau * 12));
      return s * std::exp((kRiskFree - 0.01) * tau) * (1 + noise);
    }
    // The month basis: an AR(1) process over calendar days (coefficient 0.9, standard deviation
    // 0.3%), evaluated from the last 30 days' shocks so that any day stands alone.
    double b = 0, weight = 1;
    for (int j = 0; j < 30; ++j, weight *= 0.9) b += weight * normal_key(w_.seed, {ck, uint64_t(add_days(day, -j)), 1});
    // An endless sum of these weighted shocks has the variance 1 / (1 - 0.81). The square root
    // removes that, leaving 0.003 as the deviation; the terms cut off after 30 days hold about
    // 0.2% of the variance.
    b *= 0.003 * std::sqrt(1 - 0.81);
    return s * std::exp(kCarry * tau + b);
  }
  return s;
}

// Grows the contract's list of days up to the one asked for and returns it in date order. Each day
// needs the one before, so asking for a late day first fills all the days in between. The caller
// must hold the mutex, as day does.
const std::vector<DayValues>& PriceEngine::chain(const Contract& c, int day) const {
  std::vector<DayValues>& ch = chains_[contract_key(c)];
  const uint16_t mkt = c.market;
  const int32_t tick = tick_units(c);
  const double scale = c.scale ? c.scale : 1;
  const uint64_t ck = contract_key(c);
  const bool stock = price_stock_like(w_, c);
  const bool index = is_index(w_, c);
  const OptionChain* och = chain_of(w_, c.product);
  const Product* prod = w_.product(c.product);
  const double lot = lot_of(w_, c);
  const Fixed* fx = c.product.empty() ? fixed_of(w_, std::to_string(c.market) + ":" + c.code) : nullptr;
  // Without events the pointer is dropped, so the adjustment steps below are skipped.
  if (fx && fx->events.empty()) fx = nullptr;
  // The anchors are prices after the events up to the reference day: the driver runs on the
  // level before them.
  double ref_adjust = 1;
  if (fx)
    for (const ExRights& ev : fx->events)
      if (ev.date <= w_.ref_day) {
        const double a = std::max(1.0, c.anchor * scale);
        ref_adjust *= double(ex_rights_price(int32_t(std::llround(a)), ev, c.scale)) / a;
      }
  if (ch.empty()) {
    int d0 = chain_start(c);
    if (!w_.is_trading_day(d0, mkt)) d0 = w_.next_trading_day(d0, mkt);
    // A seed for the trading day before the first real one supplies its previous close, settlement
    // and open interest. It is marked invalid, so path gives it no bars and the volume average
    // leaves it out.
    DayValues seed;
    seed.day = w_.prev_trading_day(d0, mkt);
    const double m0 = model_close(c, seed.day, nullptr, nullptr);
    seed.close = std::max(tick, round_to(m0 * scale, tick));
    seed.settle = stock ? 0 : seed.close;
    // Starting open interest lies between 20000 and 80000 lots.
    seed.oi = !holds_open_interest(c) ? 0 : uint32_t(20000 + uniform_key(w_.seed, {ck, 7}) * 60000);
    seed.volume = 0;
    seed.valid = false;
    ch.push_back(seed);
  }
  while (ch.back().day < day) {
    // A copy, because the push_back at the end of the loop may move the vector's storage.
    const DayValues prev = ch.back();
    const int d = w_.next_trading_day(prev.day, mkt);
    if (d <= 0) break;
    DayValues v;
    v.day = d;
    v.valid = true;
    v.prev_close = prev.close;
    // A missing settlement falls back to the previous close.
    v.prev_settle = stock ? 0 : (prev.settle ? prev.settle : prev.close);
    v.prev_oi = prev.oi;
    // Ex-rights events between the previous day and this one: the reference price is the
    // adjusted previous close, and the share's level follows by the same factor.
    v.adjust = prev.adjust;
    if (fx)
      for (const ExRights& ev : fx->events)
        if (ev.date > prev.day && ev.date <= d) {
          const int32_t adjusted = std::max(tick, ex_rights_price(v.prev_close, ev, c.scale));
          v.adjust *= double(adjusted) / double(std::max(1, v.prev_close));
          v.prev_close = adjusted;
        }
    double under = 0;
    // Turns the reference-day level into that day's own price level. With one event before the
    // reference day that halves the price, ref_adjust is 0.5: a day before it, at v.adjust 1, gets
    // twice the driver's level, and a day after it, at 0.5, gets the level itself.
    const double model = model_close(c, d, &v.sigma, &under) * scale * v.adjust / ref_adjust;
    v.underlying = under;
    // Limits: previous settlement (futures, options) or previous close (shares) +- the limit.
    double limit = 0;
    if (prod) limit = prod->limit;
    else if (!index && stock && (category_type(w_, c) == 20 || category_type(w_, c) == 30)) limit = 0.10;
    if (och) {
      double lim = 0.10;
      if (const Product* up = w_.product(och->underlying)) lim = up->limit;
      // The previous day's underlying: the chain keeps it, except on the seed day.
      double up_prev = prev.underlying;
      // The seed does not store its underlying, so on the first real day it is computed here.
      if (!prev.valid) model_close(c, prev.day, nullptr, &up_prev);
      // The band is a share of the underlying's price, not of the premium: an underlying of 3500
      // with a limit of 0.10 at scale 1 allows 525 either way.
      const int32_t band = ceil_to(1.5 * lim * up_prev * scale, tick);
      v.upper = v.prev_settle + band;
      v.lower = std::max(tick, v.prev_settle - band);
    } else if (limit > 0) {
      const double ref = stock ? v.prev_close : v.prev_settle;
      // Limits are rounded inwards so that they do not exceed the percentage: a reference of 1003
      // with 10% and a tick of 1 gives 1103 and 903.
      v.upper = floor_to(ref * (1 + limit), tick);
      v.lower = std::max(tick, ceil_to(ref * (1 - limit), tick));
    }
    const double day_sigma = v.sigma / std::sqrt(252.0);
    // The overnight gap takes 0.3 of a day's standard deviation, and the rest of the day's move is
    // left to the path.
    const double gap = 0.3 * day_sigma * normal_key(w_.seed, {ck, uint64_t(d), 2});
    v.open = clamp_band(round_to(v.prev_close * std::exp(gap), tick), v, tick);
    int32_t close = round_to(model, tick);
    if (och) {
      const double intrinsic = std::max(0.0, (c.cp == 'C' ? under - c.strike : c.strike - under) * scale);
      // Rounded up and held at or above the exercise value and one tick, so an option does not
      // close below what exercising is worth.
      close = std::max({ceil_to(model, tick), ceil_to(intrinsic, tick), tick});
      // The upper limit gives way here, because clamping to it would push the close below that
      // value again.
      if (close > v.upper) v.upper = close;
    }
    v.close = clamp_band(close, v, tick);
    if (stock) v.settle = 0;
    else if (och) v.settle = v.close;
    else v.settle = round_to(0.3 * v.open + 0.7 * v.close, tick);
    // Daily volume (in lots): the product's mean x the month's share x lognormal noise.
    double base = 0;
    // Trading thins out away from the money: a log distance of 0.1 leaves 1500 x 0.741, about 1111
    // lots.
    if (och) base = 1500 * std::exp(-3 * std::fabs(std::log(c.strike / std::max(under, 1e-9))));
    else if (prod) {
      // Months from this day to the contract month: 202405 seen from 20240315 is 2. The current
      // and the next month share the full 120000 lots, and month 2 gets about 53900.
      int rank = std::max(0, (c.month / 100 - d / 10000) * 12 + c.month % 100 - d / 100 % 100);
      base = 120000 * std::exp(-0.8 * std::max(0, rank - 1));
    } else if (index) base = 1.0e6;
    else if (stock) base = 80000;
    else base = 5000;
    const int minutes = trading_minute_count(w_, c, d);
    // path hands four lots to each minute before it spreads the rest, so the day's volume is kept
    // at twice that or more.
    const double floor_lots = 4.0 * std::max(1, minutes);
    v.volume = std::max(floor_lots * 2, std::round(base * std::exp(0.25 * normal_key(w_.seed, {ck, uint64_t(d), 3})))) * lot;
    if (!holds_open_interest(c)) v.oi = 0;
    else {
      double oi = prev.oi * std::exp(0.03 * normal_key(w_.seed, {ck, uint64_t(d), 4}));
      if (c.last_day > 0) {
        const int left = day_number(c.last_day) - day_number(d);
        // In the last week positions run off step by step on the previous day's figure: 7 days
        // before the end 7/8 stay, at 3 days 3/8, and on the last day none.
        if (left <= 7) oi *= std::max(0.0, double(left)) / 8.0;
      }
      v.oi = uint32_t(std::max(0.0, std::round(oi)));
    }
    double sum = 0;
    int n = 0;
    // Averages up to five valid days before this one, which is not in the list yet. The first day
    // has none and uses its own volume.
    for (size_t i = ch.size(); i-- > 0 && n < 5;) {
      if (!ch[i].valid) break;
      sum += ch[i].volume;
      ++n;
    }
    v.ratio_base = n ? sum / n : v.volume;
    ch.push_back(v);
  }
  return ch;
}

// Resolves a code of market 21004 such as xxL8 to a month of that product listed in market 2300;
// other contracts come back as they are. Callers compare addresses to see whether something was
// mapped, so the argument itself must be returned, not a copy.
const Contract& PriceEngine::mapped(const Contract& c, int d) const {
  if (c.market != 21004 || c.code.size() < 3 || c.code[c.code.size() - 2] != 'L') return c;
  const std::string product = c.code.substr(0, c.code.size() - 2);
  const char which = c.code.back();
  std::vector<const Contract*> months;
  for (const Contract& x : w_.listing(2300, d))
    if (x.product == product) months.push_back(&x);
  if (months.empty()) return c;
  // The second listed month, or the first if there is no other.
  if (which == '1') return *months[std::min<size_t>(1, months.size() - 1)];
  if (which == '8') {
    // The choice uses the open interest of the trading day before, so it holds for the whole day.
    // On a tie the month listed first wins.
    const int before = w_.prev_trading_day(d, 2300);
    const Contract* best = months.front();
    uint32_t most = 0;
    for (const Contract* x : months) {
      const uint32_t oi = day(*x, before).oi;
      if (oi > most) most = oi, best = x;
    }
    return *best;
  }
  return *months.front();
}

DayValues PriceEngine::day(const Contract& c, int d) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  if (const Contract& m = mapped(c, d); &m != &c) return day(m, d);
  const std::vector<DayValues>& ch = chain(c, d);
  // A binary search, valid because chain appends in date order.
  auto it = std::lower_bound(ch.begin(), ch.end(), d, [](const DayValues& v, int x) { return v.day < x; });
  if (it != ch.end() && it->day == d) return *it;
  // Days the chain does not hold, such as days off, yield a value that has nothing but its date
  // filled in.
  DayValues none;
  none.day = d;
  return none;
}

// ---- level 3 --------------------------------------------------------------------------------

std::shared_ptr<const DayPath> PriceEngine::path(const Contract& c, int d) const {
  // Builds the minute bars of one day and caches them. The result is a shared pointer, so a path
  // still in use survives the clearing of the cache.
  std::lock_guard<std::recursive_mutex> g(mu_);
  if (const Contract& m = mapped(c, d); &m != &c) return path(m, d);
  const uint64_t ck = contract_key(c);
  auto key = std::make_pair(ck, d);
  auto it = paths_.find(key);
  if (it != paths_.end()) return it->second;
  auto p = std::make_shared<DayPath>();
  p->values = day(c, d);
  const TradingMinutes tm = trading_minutes(w_, c, d);
  p->session_date = tm.session_date;
  const DayValues& v = p->values;
  const size_t n = tm.minutes.size();
  // A day without trading is cached as well, with no bars, which callers test before indexing.
  if (!v.valid || n == 0) {
    if (paths_.size() > 4096) paths_.clear();
    return paths_.emplace(key, p).first->second;
  }
  const int32_t tick = tick_units(c);
  const double lot = lot_of(w_, c);
  const double mult = amount_multiplier(w_, c);
  const double scale = c.scale ? c.scale : 1;
  // U-shaped variance profile: the first and last 15 minutes of each session weigh 2.5.
  std::vector<double> wgt(n, 1.0);
  {
    size_t s0 = 0;
    for (size_t k = 0; k <= n; ++k) {
      // A session ends at the last minute or where the minutes stop being consecutive. Testing k
      // == n first keeps the index in range. A session of 30 minutes or less gets the heavy weight
      // throughout.
      if (k == n || (k > s0 && tm.minutes[k] != tm.minutes[k - 1] + 1)) {
        for (size_t j = s0; j < k; ++j)
          if (j - s0 < 15 || k - j <= 15) wgt[j] = 2.5;
        s0 = k;
      }
    }
  }
  // Night products: the night session (session minutes 21:00 to 30:00, the day session runs
  // from 33:00) carries 35% of the day's variance.
  {
    auto at_night = [&](size_t k) { return tm.minutes[k] >= 21 * 60 && tm.minutes[k] < 30 * 60; };
    double night = 0, day_part = 0;
    for (size_t k = 0; k < n; ++k) (at_night(k) ? night : day_part) += wgt[k];
    // Scales the two parts to sums of 0.35 and 0.65. With one part missing the weights stay as
    // they are; total_w normalises them later anyway.
    if (night > 0 && day_part > 0)
      for (size_t k = 0; k < n; ++k) wgt[k] *= at_night(k) ? 0.35 / night : 0.65 / day_part;
  }
  double total_w = 0;
  for (double x : wgt) total_w += x;
  // Log-space bridge from the open to the close.
  const double day_sd = std::max(v.sigma, 0.01) / std::sqrt(252.0);
  const double x0 = std::log(double(v.open)), x1 = std::log(double(v.close));
  std::vector<double> walk(n), cw(n);
  double wk = 0, cum = 0;
  for (size_t k = 0; k < n; ++k) {
    cum += wgt[k];
    cw[k] = cum / total_w;
    // Each step has the minute's share of the day's variance, so the steps together have day_sd as
    // their deviation.
    wk += day_sd * std::sqrt(wgt[k] / total_w) * normal_key(w_.seed, {ck, uint64_t(d), 10, k});
    walk[k] = wk;
  }
  // Volume per minute: at least four lots, the rest by the profile with noise.
  const double lots = std::floor(v.volume / lot);
  std::vector<double> raw(n);
  double raw_sum = 0;
  for (size_t k = 0; k < n; ++k) {
    raw[k] = wgt[k] * std::exp(0.5 * normal_key(w_.seed, {ck, uint64_t(d), 11, k}));
    raw_sum += raw[k];
  }
  // Lots left after four for each minute, to be shared out by the raw weights.
  const double spare = std::max(0.0, lots - 4.0 * double(n));
  double given = 0;
  p->bars.resize(n);
  // Open interest follows the trading: a walk whose step in a minute grows with the minute's
  // lots (positions opened less positions closed), tied to the day's opening and closing values.
  std::vector<double> oi_walk(n);
  for (size_t k = 0; k < n; ++k) {
    const double lots_k = 4 + spare * raw[k] / raw_sum;
    // The factor 0.3 makes a minute's open interest move by a part of what it trades.
    oi_walk[k] = (k ? oi_walk[k - 1] : 0) + 0.3 * lots_k * normal_key(w_.seed, {ck, uint64_t(d), 14, k});
  }
  // The walk's widest swing off the line between the two ends: where the line lies lower than
  // that (a month running out of positions, traded far beyond them), the swing is narrowed in
  // proportion to the line, so that the open interest keeps its shape instead of resting at 0.
  double oi_swing = 0;
  for (size_t k = 0; k < n; ++k)
    oi_swing = std::max(oi_swing, std::fabs(oi_walk[k] - oi_walk[n - 1] * double(k + 1) / double(n)));
  int32_t prev = v.open;
  double oi = v.prev_oi;
  for (size_t k = 0; k < n; ++k) {
    MinuteBar& b = p->bars[k];
    b.session_minute = tm.minutes[k];
    b.open = prev;
    // The last minute takes the day's close as it is. The others lie on a log line from open to
    // close by variance share, plus the walk less its own share of the end value, so the path runs
    // into the close without a jump.
    b.close = k + 1 == n ? v.close
                         : clamp_band(round_to(std::exp(x0 + (x1 - x0) * cw[k] + walk[k] - cw[k] * walk[n - 1]), tick), v, tick);
    const double min_sd = day_sd * std::sqrt(wgt[k] / total_w) * double(b.close);
    // Wicks are absolute normal draws, so high and low can only widen the body before clamping.
    const double up = std::fabs(normal_key(w_.seed, {ck, uint64_t(d), 12, k})) * 0.7 * min_sd;
    const double dn = std::fabs(normal_key(w_.seed, {ck, uint64_t(d), 13, k})) * 0.7 * min_sd;
    b.high = clamp_band(std::max(b.open, b.close) + floor_to(up, tick), v, tick);
    b.low = clamp_band(std::min(b.open, b.close) - floor_to(dn, tick), v, tick);
    // Clamping to the limits must not leave the high or low inside the body, so the order is
    // restored.
    b.high = std::max({b.high, b.open, b.close});
    b.low = std::min({b.low, b.open, b.close});
    // The last minute takes whatever rounding left over. With 20 lots over 3 minutes the spare is
    // 8; extras of 2 and 3 leave 3, making 6, 7 and 7 lots.
    double vl = 4 + (k + 1 == n ? spare - given : std::floor(spare * raw[k] / raw_sum));
    if (k + 1 != n) given += vl - 4;
    b.volume = vl * lot;
    // The mean of the four prices, taken out of integer units; rounding makes the amount whole.
    const double typical = (double(b.open) + b.high + b.low + b.close) / 4 / scale;
    b.amount = std::round(typical * b.volume * mult);
    if (holds_open_interest(c)) {
      const double share = double(k + 1) / double(n);
      const double target = v.prev_oi + (double(v.oi) - v.prev_oi) * share;
      // Holds the swing to 40% of the line: a target of 1000 with a swing of 800 gives 0.5, so the
      // walk strays by 400 at most.
      const double narrow = oi_swing > 0 ? std::min(1.0, 0.4 * target / oi_swing) : 1.0;
      oi = k + 1 == n ? v.oi : std::max(0.0, std::round(target + narrow * (oi_walk[k] - oi_walk[n - 1] * share)));
      b.oi = uint32_t(oi);
    }
    prev = b.close;
  }
  p->cum_volume.resize(n);
  p->cum_amount.resize(n);
  p->day_high.resize(n);
  p->day_low.resize(n);
  double cv = 0, ca = 0;
  int32_t hi = 0, lo = 0;
  // Running totals and extremes let snapshot read the state after any complete minute without
  // adding up bars.
  for (size_t k = 0; k < n; ++k) {
    cv += p->bars[k].volume;
    ca += p->bars[k].amount;
    hi = k ? std::max(hi, p->bars[k].high) : p->bars[k].high;
    lo = k ? std::min(lo, p->bars[k].low) : p->bars[k].low;
    p->cum_volume[k] = cv;
    p->cum_amount[k] = ca;
    p->day_high[k] = hi;
    p->day_low[k] = lo;
  }
  if (paths_.size() > 4096) paths_.clear();
  return paths_.emplace(key, p).first->second;
}

// ---- level 4 --------------------------------------------------------------------------------

std::vector<SlotTrade> PriceEngine::minute_trades(const Contract& c, const DayPath& p, int k) const {
  // Trades of a mapped code are those of the month behind it, found by the path's own day. The
  // path passed in must therefore belong to this contract.
  if (const Contract& m = mapped(c, p.values.day); &m != &c) return minute_trades(m, p, k);
  std::vector<SlotTrade> out;
  if (k < 0 || size_t(k) >= p.bars.size()) return out;
  const MinuteBar& b = p.bars[size_t(k)];
  const uint64_t ck = contract_key(c);
  const uint64_t d = uint64_t(p.values.day);
  const int32_t tick = tick_units(c);
  const int sms = slot_ms(c);
  const int slots = std::max(1, 60000 / sms);
  const double lot = lot_of(w_, c);
  const double lots = std::round(b.volume / lot);
  // Busier minutes fill more slots: 400 lots give 4 + 10 = 14. The next line keeps the count
  // within the number of lots, because each active slot gets at least one.
  int active = std::min<int>(slots, int(4 + std::floor(lots / 40)));
  active = std::max(1, std::min<int>(active, int(lots)));
  // Distinct active slots: a partial Fisher-Yates shuffle keyed by the minute.
  std::vector<int> idx(static_cast<size_t>(slots));
  for (int i = 0; i < slots; ++i) idx[size_t(i)] = i;
  for (int i = 0; i < active; ++i) {
    const int j = i + int(uniform_key(w_.seed, {ck, d, 20, uint64_t(k), uint64_t(i)}) * (slots - i));
    // After this loop the first `active` entries are distinct slots, since each step swaps in one
    // from the part not yet drawn.
    std::swap(idx[size_t(i)], idx[size_t(std::min(j, slots - 1))]);
  }
  std::vector<int> chosen(idx.begin(), idx.begin() + active);
  // Time order is restored here; callers stop at the first trade past their moment and depend on
  // it.
  std::sort(chosen.begin(), chosen.end());
  // Price targets: open first, close last, high and low at random places between.
  std::vector<int32_t> price(static_cast<size_t>(active), 0);
  std::vector<bool> fixed(static_cast<size_t>(active), false);
  price[0] = b.open;
  fixed[0] = true;
  price[size_t(active - 1)] = b.close;
  fixed[size_t(active - 1)] = true;
  // Open and close take the ends, so high and low need two inner places.
  if (active >= 4) {
    int ih = 1 + int(uniform_key(w_.seed, {ck, d, 21, uint64_t(k)}) * (active - 2));
    // Drawn from one place fewer and moved past the high, so the two do not collide. With four
    // trades, a high at 1 puts the low at 2, and a high at 2 puts it at 1.
    int il = 1 + int(uniform_key(w_.seed, {ck, d, 22, uint64_t(k)}) * (active - 3));
    ih = std::min(ih, active - 2);
    if (il >= ih) ++il;
    il = std::min(il, active - 2);
    if (il == ih) il = ih == 1 ? 2 : 1;
    price[size_t(ih)] = b.high;
    price[size_t(il)] = b.low;
    fixed[size_t(ih)] = fixed[size_t(il)] = true;
  }
  for (int i = 1; i < active - 1; ++i) {
    if (fixed[size_t(i)]) continue;
    // Everything left of i is fixed by now, and the last trade is fixed from the start, so the
    // search to the right ends.
    int a = i - 1, z = i + 1;
    while (!fixed[size_t(z)]) ++z;
    const double f = double(i - a) / double(z - a);
    const double mid = price[size_t(a)] + (double(price[size_t(z)]) - price[size_t(a)]) * f;
    const double noise = tick * normal_key(w_.seed, {ck, d, 23, uint64_t(k), uint64_t(i)});
    // Clamped to the bar, so the trades do not exceed the high and low path has published.
    price[size_t(i)] = std::clamp(round_to(mid + noise, tick), b.low, b.high);
    fixed[size_t(i)] = true;
  }
  // Volumes: one lot each, the rest by random weights; amounts scaled to the minute's amount.
  std::vector<double> wv(static_cast<size_t>(active));
  double ws = 0;
  for (int i = 0; i < active; ++i) ws += (wv[size_t(i)] = uniform_key(w_.seed, {ck, d, 24, uint64_t(k), uint64_t(i)}));
  const double rest = lots - active;
  double given = 0;
  std::vector<double> vols(static_cast<size_t>(active));
  for (int i = 0; i < active; ++i) {
    // The last trade takes the remaining lots, so the volumes add up to the bar's.
    double x = i + 1 == active ? rest - given : std::floor(rest * wv[size_t(i)] / ws);
    given += i + 1 == active ? 0 : x;
    vols[size_t(i)] = (1 + x) * lot;
  }
  double raw_amt = 0;
  for (int i = 0; i < active; ++i) raw_amt += double(price[size_t(i)]) * vols[size_t(i)];
  double amt_given = 0;
  const uint32_t oi0 = k > 0 ? p.bars[size_t(k - 1)].oi : p.values.prev_oi;
  // Direction follows the price change from the trade before; for a minute's first trade that is
  // the close of the previous minute, or the previous day's close at the start.
  int32_t last = k > 0 ? p.bars[size_t(k - 1)].close : p.values.prev_close;
  for (int i = 0; i < active; ++i) {
    SlotTrade t;
    t.slot = chosen[size_t(i)];
    t.ms = t.slot * sms;
    t.price = price[size_t(i)];
    t.volume = vols[size_t(i)];
    // Amounts are shared by price times volume, and the last takes the rest so that their sum
    // equals the bar's amount.
    t.amount = i + 1 == active ? b.amount - amt_given
                               : std::round(b.amount * double(t.price) * t.volume / std::max(raw_amt, 1.0));
    amt_given += i + 1 == active ? 0 : t.amount;
    if (t.price > last) t.direction = 1;
    else if (t.price < last) t.direction = 2;
    else {
      // At an unchanged price the direction is drawn: 40% for 1, 40% for 2 and 20% for 3.
      const double u = uniform_key(w_.seed, {ck, d, 25, uint64_t(k), uint64_t(i)});
      t.direction = u < 0.4 ? 1 : u < 0.8 ? 2 : 3;
    }
    last = t.price;
    // Open interest moves evenly from the last minute's value to this one's and reaches it with
    // the final trade.
    t.oi = i + 1 == active ? b.oi : uint32_t(oi0 + (double(b.oi) - oi0) * double(i + 1) / active);
    out.push_back(t);
  }
  return out;
}

std::vector<TapeTick> PriceEngine::tape(const Contract& c, int d, int last) const {
  auto p = path(c, d);
  std::vector<TapeTick> out;
  const int n = int(p->bars.size());
  // `last` is an inclusive minute index, and a negative one means the whole day. The loop starts
  // at the first minute in any case, because the totals run from the open.
  const int end = last < 0 ? n : std::min(n, last + 1);
  double cv = 0, ca = 0, cb = 0;
  for (int k = 0; k < end; ++k) {
    for (const SlotTrade& t : minute_trades(c, *p, k)) {
      cv += t.volume;
      ca += t.amount;
      if (t.direction == 1) cb += t.volume;
      else if (t.direction == 3) cb += t.volume / 2;
      TapeTick x;
      x.minute_index = k;
      x.session_minute = p->bars[size_t(k)].session_minute;
      x.ms = t.ms;
      x.price = t.price;
      x.volume = t.volume;
      x.cum_volume = cv;
      x.cum_amount = ca;
      x.cum_buyer = cb;
      x.oi = t.oi;
      x.direction = t.direction;
      out.push_back(x);
    }
  }
  return out;
}

std::vector<double> PriceEngine::minute_buyer(const Contract& c, int d) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  auto p = path(c, d);
  // The sums are stored in the cached path, since making all the day's trades is costly. Writing
  // to that shared object is covered by the lock above.
  if (p->have_buyer) return p->buyer;
  std::vector<double> out(p->bars.size(), 0);
  for (size_t k = 0; k < p->bars.size(); ++k)
    for (const SlotTrade& t : minute_trades(c, *p, int(k)))
      out[k] += t.direction == 1 ? t.volume : t.direction == 3 ? t.volume / 2 : 0;
  p->buyer = out;
  p->have_buyer = true;
  return out;
}

// ---- positions and snapshots ----------------------------------------------------------------

MarketClock PriceEngine::clock(uint16_t market, SimTime t) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  const Market* m = w_.market(market);
  if (!m) return {};
  MarketClock mc = market_clock(w_, *m, t);
  auto it = forced_state_.find(market);
  // A forced state replaces the state alone; date and time still come from the market's clock.
  if (it != forced_state_.end()) mc.state = uint8_t(it->second);
  return mc;
}

PriceEngine::Position PriceEngine::position(const Contract& c, SimTime t) const {
  Position pos;
  pos.clock = clock(c.market, t);
  pos.state = pos.clock.state;
  pos.day = pos.clock.trading_day;
  auto path_of_day = path(c, pos.day);
  const uint32_t hms = pos.clock.hhmmss;
  const int sm = int(hms / 10000) * 60 + int(hms / 100 % 100);
  // The double remainder keeps the milliseconds between 0 and 999 for times below zero too.
  const int ms = int(hms % 100) * 1000 + int(((t % 1000) + 1000) % 1000);
  int complete = 0;
  // Before this trading day's session began nothing has traded.
  const bool started = pos.clock.session_date == path_of_day->session_date;
  if (started) {
    for (const MinuteBar& b : path_of_day->bars) {
      // In a break no bar matches the current minute, so partial_ms is not set and just the
      // finished bars count.
      if (b.session_minute < sm) ++complete;
      else if (b.session_minute == sm) pos.partial_ms = ms;
    }
  }
  pos.complete = complete;
  return pos;
}

QuoteSnapshot PriceEngine::snapshot(const Contract& c, uint16_t index, SimTime t) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  auto fz = frozen_.find({c.market, c.code});
  // A frozen instrument is quoted as of the stored time, whatever time is asked for.
  if (fz != frozen_.end()) t = fz->second;
  QuoteSnapshot q;
  q.market = c.market;
  q.index = index;
  q.code = c.code;
  q.scale = c.scale;
  q.multiplier = c.units;
  const Position pos = position(c, t);
  q.trading_day = pos.day;
  q.session_date = pos.clock.session_date;
  q.market_state = pos.state;
  q.hhmmss = pos.clock.hhmmss;
  q.depth = depth_of(c);
  auto p = path(c, pos.day);
  const DayValues& v = p->values;
  q.prev_close = v.prev_close;
  q.prev_settle = v.prev_settle;
  q.prev_oi = v.prev_oi;
  q.upper = v.upper;
  q.lower = v.lower;
  q.ratio_base = v.ratio_base;
  q.oi = v.prev_oi;
  const int32_t tick = tick_units(mapped(c, pos.day));
  const int slots = std::max(1, 60000 / slot_ms(c));
  const SlotTrade* last_trade = nullptr;
  // Declared out here because last_trade points into these vectors after the blocks below have
  // ended.
  std::vector<SlotTrade> cur, prevmin;
  if (!p->bars.empty()) {
    const int k = pos.complete;
    if (k > 0) {
      q.volume = p->cum_volume[size_t(k - 1)];
      q.amount = p->cum_amount[size_t(k - 1)];
      q.high = p->day_high[size_t(k - 1)];
      q.low = p->day_low[size_t(k - 1)];
      q.open = p->bars[0].open;
      q.last = p->bars[size_t(k - 1)].close;
      q.oi = p->bars[size_t(k - 1)].oi;
      q.traded = true;
      prevmin = minute_trades(c, *p, k - 1);
      if (!prevmin.empty()) last_trade = &prevmin.back();
      q.seq = uint64_t(k) * uint64_t(slots);
      const int sm = p->bars[size_t(k - 1)].session_minute;
      // The quote's time is that of its last trade, not of the clock, so it stands still while
      // nothing trades.
      q.hhmmss = uint32_t(sm / 60 * 10000 + sm % 60 * 100 + (last_trade ? last_trade->ms / 1000 : 59));
    }
    if (pos.partial_ms >= 0 && size_t(k) < p->bars.size()) {
      cur = minute_trades(c, *p, k);
      // Grows by one with each slot: minute 2 at 10500 ms with 120 slots gives 240 + 21 + 1 = 262.
      // The book's volumes are keyed on it and so hold still within a slot.
      q.seq = uint64_t(k) * uint64_t(slots) + uint64_t(pos.partial_ms / slot_ms(c)) + 1;
      for (const SlotTrade& tr : cur) {
        if (tr.ms > pos.partial_ms) break;
        if (!q.traded) {
          q.open = q.high = q.low = tr.price;
          q.traded = true;
        }
        q.volume += tr.volume;
        q.amount += tr.amount;
        q.high = std::max(q.high, tr.price);
        q.low = std::min(q.low, tr.price);
        q.last = tr.price;
        q.oi = tr.oi;
        last_trade = &tr;
        const int sm = p->bars[size_t(k)].session_minute;
        q.hhmmss = uint32_t(sm / 60 * 10000 + sm % 60 * 100 + tr.ms / 1000);
      }
    }
  }
  if (last_trade) {
    q.last_volume = float(last_trade->volume);
    q.last_direction = last_trade->direction;
  }
  if (q.traded && q.volume > 0)
    q.average = int32_t(std::llround(q.amount / (q.volume * amount_multiplier(w_, c)) * (c.scale ? c.scale : 1)));
  // Settlement: published once the day's trading is over, from 15:15.
  if (!p->bars.empty() && pos.complete == int(p->bars.size()) && v.settle) {
    // Hours past midnight are folded back, so 253000 reads as 13000 and does not pass for an
    // afternoon time.
    const uint32_t hms = pos.clock.hhmmss % 240000;
    if (pos.state == 0 || hms >= 151500) q.settle = v.settle;
  }
  // Book around the last price.
  if (q.traded && q.depth > 0) {
    // The spread is one tick for contracts of the current or next month, where December is
    // followed by 1, and for those without a month. Options and the other months get 2 to 4 ticks,
    // drawn once a day.
    const int rank_far = (chain_of(w_, c.product) || (c.month && c.month % 100 != (pos.day / 100 % 100) % 12 + 1 &&
                                                          c.month % 100 != pos.day / 100 % 100))
                             ? 2 + int(uniform_key(w_.seed, {contract_key(c), uint64_t(pos.day), 30}) * 3)
                             : 1;
    int32_t bid = q.last, ask = q.last;
    // After a direction of 1 the last price stands on the ask side, after 2 on the bid side, and
    // the other side lies a full spread away.
    if (q.last_direction == 1) bid = q.last - rank_far * tick;
    else if (q.last_direction == 2) ask = q.last + rank_far * tick;
    else {
      // Otherwise the last price lies inside or at the edge: a spread of 1 puts the bid on it, and
      // a spread of 4 puts bid and ask two ticks to either side.
      bid = q.last - tick * (rank_far / 2 + 1) + tick;
      ask = bid + rank_far * tick;
      if (bid == ask) ask += tick;
    }
    if (bid == ask) ask += tick;
    for (int l = 0; l < q.depth && l < 10; ++l) {
      const int32_t bp = bid - l * tick, ap = ask + l * tick;
      const double ub = uniform_key(w_.seed, {contract_key(c), uint64_t(pos.day), q.seq, 31, uint64_t(l)});
      const double ua = uniform_key(w_.seed, {contract_key(c), uint64_t(pos.day), q.seq, 32, uint64_t(l)});
      const double lot = lot_of(w_, c);
      // Levels outside the limits stay empty. Volumes are exponential draws whose mean grows with
      // the level, about 8 lots at the first and 40 at the fifth, with one lot as the least.
      if (bp >= tick && (v.lower <= 0 || bp >= v.lower)) q.bid[l] = {bp, uint32_t((1 + std::floor(-std::log(ub) * 8 * (l + 1))) * lot)};
      if (v.upper <= 0 || ap <= v.upper) q.ask[l] = {ap, uint32_t((1 + std::floor(-std::log(ua) * 8 * (l + 1))) * lot)};
    }
  }
  // Control overrides.
  auto ov = overrides_.find({c.market, c.code});
  // Set values go in last and nothing is derived from them again: a new last price leaves the
  // average and the book untouched. Prices are given in natural units and scaled here, volumes are
  // taken as they are.
  if (ov != overrides_.end()) {
    for (auto& [k, x] : ov->second) {
      const int32_t px = int32_t(std::llround(x * (c.scale ? c.scale : 1)));
      if (k == "last") q.last = px, q.traded = true;
      else if (k == "high") q.high = px;
      else if (k == "low") q.low = px;
      else if (k == "open") q.open = px;
      else if (k == "bid") q.bid[0].price = px;
      else if (k == "ask") q.ask[0].price = px;
      else if (k == "bidvol") q.bid[0].volume = uint32_t(x);
      else if (k == "askvol") q.ask[0].volume = uint32_t(x);
      else if (k == "volume") q.volume = x;
      else if (k == "amount") q.amount = x;
      else if (k == "oi") q.oi = uint32_t(x);
      else if (k == "settle") q.settle = px;
      else if (k == "upper") q.upper = px;
      else if (k == "lower") q.lower = px;
    }
  }
  return q;
}

std::optional<QuoteSnapshot> PriceEngine::quote(uint16_t market, const std::string& code, SimTime t) const {
  const MarketClock mc = clock(market, t);
  // The index is a place in the listing of the clock's trading day, so it can change from one day
  // to another.
  const auto& list = w_.listing(market, mc.trading_day);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].code == code) return snapshot(list[i], uint16_t(i), t);
  return std::nullopt;
}

std::optional<QuoteSnapshot> PriceEngine::quote_at(uint16_t market, uint16_t index, SimTime t) const {
  const MarketClock mc = clock(market, t);
  const auto& list = w_.listing(market, mc.trading_day);
  if (index >= list.size()) return std::nullopt;
  return snapshot(list[index], index, t);
}

// Deviation of up to 20 daily log returns of the driver, newest first, scaled to a year of 252
// days. It describes the underlying level, not the contract's own price.
double PriceEngine::historical_volatility(const Contract& c, int d) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  const std::string drv = driver_of(c);
  const Driver& dr = driver(drv);
  std::vector<double> closes;
  int x = d;
  for (int i = 0; i < 21 && x > 0; ++i) {
    closes.push_back(driver_close(drv, x));
    x = w_.prev_trading_day(x, dr.market);
  }
  // Fewer than three closes give fewer than two returns and no meaningful spread.
  if (closes.size() < 3) return 0;
  double s = 0, s2 = 0;
  const size_t n = closes.size() - 1;
  for (size_t i = 0; i < n; ++i) {
    const double r = std::log(closes[i] / closes[i + 1]);
    s += r;
    s2 += r * r;
  }
  const double var = (s2 - s * s / double(n)) / double(n > 1 ? n - 1 : 1);
  return std::sqrt(std::max(0.0, var) * 252);
}

// Options hold open interest even where their market is stock-like.
bool PriceEngine::holds_open_interest(const Contract& c) const {
  return !price_stock_like(w_, c) || chain_of(w_, c.product) != nullptr;
}

std::optional<PriceEngine::OptionValues> PriceEngine::option_values(const Contract& c, int d) const {
  const OptionChain* ch = chain_of(w_, c.product);
  if (!ch) return std::nullopt;
  OptionValues o;
  double sigma = 0, under = 0;
  model_close(c, d, &sigma, &under);
  // Must be the same time to expiry as in model_close, so that the Greeks belong to the volatility
  // and price quoted there.
  const double t = std::max(1.0, double(day_number(c.last_day) - day_number(d))) / 365.0;
  const bool fut = w_.product(ch->underlying) != nullptr;
  const Greeks g = fut ? black76(c.cp == 'C', under, c.strike, t, kRiskFree, sigma)
                       : black_scholes(c.cp == 'C', under, c.strike, t, kRiskFree, sigma);
  o.iv = sigma * 100;  // percent (the world's volatility unit)
  o.delta = g.delta;
  o.gamma = g.gamma;
  o.rho = g.rho;
  o.theta = g.theta;
  o.vega = g.vega;
  // Distance to the strike in standard deviations: 110 against 100 at a volatility of 0.2 with a
  // quarter of a year left is 0.0953 / 0.1 = 0.95.
  o.moneyness = std::log(under / c.strike) / (sigma * std::sqrt(t));
  o.hv = historical_volatility(c, d) * 100;
  o.expiry = c.last_day;
  o.style = fut ? 1 : 0;
  o.ratio = ch->key == "ETF50" ? 10000 : 1;
  return o;
}

// ---- control --------------------------------------------------------------------------------

std::string PriceEngine::set_fields(uint16_t market, const std::string& code, const std::map<std::string, double>& f) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  // These names have to match the ones handled in snapshot; one listed here alone would be
  // accepted and have no effect.
  static const std::set<std::string> known = {"last", "high", "low", "open", "bid", "ask", "bidvol", "askvol",
                                              "volume", "amount", "oi", "settle", "upper", "lower"};
  // All names are checked before the first value is stored, so a rejected call changes nothing. An
  // empty string means success.
  for (auto& [k, v] : f) {
    (void)v;
    if (!known.count(k)) return "unknown field " + k;
  }
  for (auto& [k, v] : f) overrides_[{market, code}][k] = v;
  return "";
}

void PriceEngine::freeze(uint16_t market, const std::string& code, SimTime at) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  frozen_[{market, code}] = at;
}

void PriceEngine::thaw(uint16_t market, const std::string& code) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  frozen_.erase({market, code});
  // Thawing also drops the fields set by set_fields, so the instrument returns fully to the
  // simulated quote.
  overrides_.erase({market, code});
}

void PriceEngine::force_state(uint16_t market, int state) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  // A negative state lifts the override.
  if (state < 0) forced_state_.erase(market);
  else forced_state_[market] = state;
}

}  // namespace zqfix
