// The broker back end: one session per trader-library connection, accounts with orders,
// trades, positions, funds, exercise orders, banks and a day ledger; matching against the
// market view at the request and at every publication slot; exchange states, system cancels
// and the daily settlement from the simulated clock.
#include "zqsim/broker.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "zqfix/files.h"
#include "zqsim/broker_wire.h"
#include "zqsim/state_file.h"

namespace zqsim {

using zqfix::Contract;
using zqfix::Rec;
using zqfix::SimTime;
using zqfix::World;

namespace {

// Length of a publication slot. It is the period of the loop timer, the step of the simulated
// clock while orders are working, and the span over which used volume is kept for the market
// impact.
constexpr int64_t kSlotMs = 500;
constexpr int64_t kMinuteMs = 60000;
// The position in this list is the exchange's number everywhere: in ex_state, in ex_override, in
// the table of first markets in exchange_state and in the high half of the state value sent to
// clients. Reordering it means changing that table as well.
const char* const kExchanges[] = {"SHFE", "DCE", "CZCE", "CFFEX", "SSE"};
constexpr int kExchangeCount = 5;

int exchange_index(const std::string& ex) {
  for (int i = 0; i < kExchangeCount; ++i)
    if (ex == kExchanges[i]) return i;
  return -1;
}

// The format must take exactly one double. A text longer than 63 characters is cut off by snprintf
// and does not overrun the buffer.
std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
std::string num2(double v) { return fmt("%.2f", v); }

// Takes the eight characters after the date and the blank. A text too short to hold a time gives
// midnight, so callers get eight characters in either case.
std::string hhmmss(SimTime t) {
  std::string s = zqfix::format_beijing(t);  // YYYY-MM-DD HH:MM:SS
  return s.size() >= 19 ? s.substr(11, 8) : "00:00:00";
}
int beijing_ymd(SimTime t) {
  int64_t s = t / 1000 + 8 * 3600;
  // Division in C++ rounds toward zero, so negative seconds are shifted first to round down to the
  // earlier day. For t = 57,600,000 ms, 16:00 UTC on the first day, s is 86,400 and the result is
  // day 1 in Beijing.
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  return zqfix::ymd_from_days(int(days));
}
int beijing_hhmm(SimTime t) {
  int64_t s = t / 1000 + 8 * 3600;
  // The second modulo brings a negative remainder back into 0 to 86,399. A value of 55,800 seconds
  // gives 15 hours and minute 930 % 60 = 30, so 1530.
  int64_t sec = ((s % 86400) + 86400) % 86400;
  return int(sec / 3600 * 100 + sec / 60 % 60);
}

// 32-bit FNV-1a. The session tokens, the synthetic trading history and the monitoring-centre
// password are derived from it, so a changed constant changes all of these for the same world and
// seed.
uint32_t fnv(const std::string& s, uint32_t h = 2166136261u) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Replaces the month marks of a code template, with ym as YYYYMM. For 201709, {YYMM} gives 1709,
// {YMM} gives 709 and {MM} gives 09, so cu{YYMM} becomes cu1709. Any other text, lone braces
// included, is copied unchanged.
std::string expand_month(const std::string& tmpl, int ym) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl.compare(i, 6, "{YYMM}") == 0) {
      std::snprintf(buf, sizeof buf, "%02d%02d", ym / 100 % 100, ym % 100);
      out += buf;
      i += 6;
    } else if (tmpl.compare(i, 5, "{YMM}") == 0) {
      std::snprintf(buf, sizeof buf, "%d%02d", ym / 100 % 10, ym % 100);
      out += buf;
      i += 5;
    } else if (tmpl.compare(i, 4, "{MM}") == 0) {
      std::snprintf(buf, sizeof buf, "%02d", ym % 100);
      out += buf;
      i += 4;
    } else {
      out.push_back(tmpl[i++]);
    }
  }
  return out;
}

// ---- contracts ----------------------------------------------------------------------------

struct TContract {
  std::string code, name, exchange, product, underlying, under_product;
  // cls is '1' for a future and '2' for an option. For an option otype is '1' for a call and '2'
  // for a put; a future keeps '0'.
  char cls = '1', otype = '0';
  int mult = 1;
  double tick = 1, strike = 0, limit = 0.03, anchor = 0;
  int last_day = 0, ym = 0;
  uint16_t market = 0;
  // cat and mkt point into the world, which has to outlive the contract table. cat is null when
  // the contract's category number is outside its market's list, and such a contract has no
  // session by schedule.
  const zqfix::Category* cat = nullptr;
  const zqfix::Market* mkt = nullptr;
  bool option() const { return cls == '2'; }
};

// The broker's rates of a contract: its product's, or its option chain's.
zqfix::BrokerRates rates_of(const World& w, const TContract& c) {
  // An option is looked up among the chains by its product key, a future among the products. An
  // option without a chain gets a fixed set of rates, and a future without a product gets the
  // default-constructed one.
  if (c.option()) {
    for (auto& ch : w.chains)
      if (ch.key == c.product) return ch.rates;
    return zqfix::BrokerRates{0.10, false, 5, 5, 5};
  }
  if (const zqfix::Product* p = w.product(c.product)) return p->rates;
  return {};
}
// These chains can be exercised on any day up to the last one and turn into a futures position at
// settlement. Options of other products can be exercised on their last day alone and are settled
// in cash.
bool american(const TContract& c) { return c.product == "cu_opt" || c.product == "m_opt" || c.product == "SR_opt"; }
bool cash_settled(const TContract& c) { return c.option() && !american(c); }

// ---- accounts -----------------------------------------------------------------------------

struct PosKey {
  // Positions are kept apart by direction and hedge flag, so a long and a short in one contract
  // stand side by side and are not netted. '2' is long and '3' is short.
  std::string code;
  char dir = '2', hedge = '1';
  bool operator<(const PosKey& o) const { return std::tie(code, dir, hedge) < std::tie(o.code, o.dir, o.hedge); }
};
// The amounts cover both parts of the volume, and today's part is the difference. With 2 lots of
// yesterday at 2700 and 1 of today at 2760, multiplier 10, hold_amount is 81,600 and yd_hold
// 54,000; the remaining 27,600 gives today's average of 2760.
struct Position {
  int yd = 0, td = 0;
  double open_amount = 0, hold_amount = 0;  // price x volume x multiplier, both parts
  double yd_open = 0, yd_hold = 0;          // the part of the amounts held by yesterday's volume
  // Lots promised to working close orders, split by the part they will come from, and lots
  // promised to exercise orders. They remain in yd and td until the fill or the settlement, and
  // closable subtracts them.
  int frozen_yd = 0, frozen_td = 0, exec_frozen = 0;
  int open_day = 0;
  int volume() const { return yd + td; }
};

// One order of the day. dir is '0' for buy and '1' for sell; offset '0' opens, and the other
// values close. status is '0' when filled, '1' when partly filled, '3' when waiting and '5' when
// cancelled; '4' together with submit '4' means rejected.
struct Order {
  std::string code, exchange, ref, sysid, remark, insert_time, cancel_time, note;
  char dir = '0', offset = '0', hedge = '1', ptype = '2', status = '3', submit = '0';
  double price = 0;
  int volume = 0, traded = 0;
  int close_yd = 0, close_td = 0;  // frozen parts of a close
  double frozen_margin = 0, frozen_fee = 0;
  // A '4' counts as finished only together with submit '4'. Funds, matching and the end-of-day
  // cancel all go by this test, so amounts left in the frozen fields of a finished order no longer
  // weigh on the account.
  bool working() const { return !(status == '0' || status == '5' || (status == '4' && submit == '4')); }
  bool auction = false;  // entered in the pre-open auction: crosses the opening book once
};

struct TradeRec {
  std::string code, exchange, ref, trade_id, sysid, time;
  char dir = '0', offset = '0', hedge = '1';
  double price = 0, fee = 0, close_profit = 0;
  int volume = 0, day = 0;
};

// An exercise request. result is 'n' while it waits for the settlement, 'c' after a cancel and '0'
// once carried out. The list outlives the day change, unlike orders and trades, and the number is
// what a cancel refers to.
struct ExecRec {
  std::string code, exchange, ref, time, cancel_time, remark;
  char hedge = '1', action = '1', side = '2', result = 'n';
  uint32_t number = 0;
  int volume = 0, day = 0;
};

struct Bank {
  std::string id, second, name, account, extra = "RMB", password = "111111";
  double balance = 500000;
};

struct Transfer {
  int day = 0;
  std::string time, bank, kind;
  double amount = 0;
};

struct CloseDetail {
  std::string code, exchange;
  char dir = '0';
  int open_day = 0, volume = 0;
  double open_price = 0, price = 0, pre_settle = 0, profit = 0;
};

// A settled day. close_balance is open_balance plus deposit, less withdraw, plus close_profit and
// float_profit, less fees; available is close_balance less margin. The next day's open_balance is
// this close_balance.
struct DayLedger {
  int day = 0;
  double open_balance = 0, deposit = 0, withdraw = 0, fees = 0, close_profit = 0, float_profit = 0, margin = 0,
         close_balance = 0, available = 0;
  std::vector<TradeRec> trades;
  std::vector<CloseDetail> closes;
  struct Pos {
    std::string code, exchange;
    char hedge = '1';
    int buy = 0, sell = 0;
    double buy_price = 0, sell_price = 0, settle = 0, float_profit = 0, margin = 0;
  };
  std::vector<Pos> positions;
};

// Settings come first and the running state follows. The snapshot on disk holds the state, the
// password digests and the bank balances; settings changed by the set command go back to the
// world's values at a restart.
struct Account {
  std::string id, name;
  state::Secret password, funds_password;  // salted digests: no password text is kept or stored
  int kind = -1;  // -1: the kind of RoroTrader.ini
  std::string form = "keyword";
  bool fill_notice = false;
  bool trade_first = false;
  int price_mode = 0;
  std::string flags = "10";  // before confirmation
  int history_days = 0;
  bool cfmmc = true;
  bool locked = false;
  std::string notice = "模拟期货经纪有限公司提醒您：期市有风险，投资需谨慎。";
  std::string funds_reply = "record+file";
  bool closed_tail = false, cancel_alt = false;
  double withdraw_floor = 0;
  double initial = 0;
  std::string contract_list = "all";  // all | none | untradable (codes the quote side does not know)
  int participation = 100;            // percent of a slot's traded volume a resting order may take
  // Read once, when the account is first opened: these positions are traded on the day before and
  // settled into yesterday's volume.
  std::vector<std::tuple<std::string, char, int>> yd_init;  // code, '2'/'3', volume
  std::vector<Bank> banks;
  // State.
  int day = 0;
  int confirmed_day = 0;
  double pre_balance = 0, deposit = 0, withdraw = 0, fees = 0, close_profit = 0;
  std::map<PosKey, Position> pos;
  std::vector<Order> orders;
  std::vector<TradeRec> trades;
  std::vector<ExecRec> execs;
  std::vector<CloseDetail> closes;
  std::vector<Transfer> transfers;
  std::map<int, DayLedger> ledger;
  int next_ref = 1, next_trade = 1, next_sys = 1;
  uint32_t next_exec = 1;
  std::map<std::string, std::string> fill_policy;  // contract ("" = all) -> policy
  std::set<int> unpublished;
  std::string last_login = "";
};

// ---- replies ------------------------------------------------------------------------------

struct Reply {
  // form tells the library how to read payload: nothing, a number, a record, a text or a file's
  // content. status other than 0 marks a refusal on most kinds.
  uint16_t kind = 0, status = 0;
  uint8_t form = 0;
  std::string payload;
};
Reply rnull(int k, int s = 0) { return {uint16_t(k), uint16_t(s), zqwire::F_NULL, {}}; }
Reply rvalue(int k, int64_t v, int s = 0) {
  zqwire::Out o;
  o.i64(v);
  return {uint16_t(k), uint16_t(s), zqwire::F_VALUE, o.b};
}
Reply rrec(int k, const zqfix::Bytes& b, int s = 0) {
  return {uint16_t(k), uint16_t(s), zqwire::F_RECORD, std::string(b.begin(), b.end())};
}
Reply rtext(int k, int s, const std::string& t) { return {uint16_t(k), uint16_t(s), zqwire::F_TEXT, t}; }
Reply rfile(int k, const std::string& t, int s = 0) { return {uint16_t(k), uint16_t(s), zqwire::F_FILE, t}; }

// What a call gives back. outs holds the order reference first and the error text second. On the
// stream the RESULT frame comes first, then pre, then the replies. respond is false when the
// connection was closed instead of answered.
struct Response {
  bool respond = true;
  int result = 0;
  std::vector<std::string> outs;
  std::vector<Reply> replies;
  std::string pre;  // frames between the RESULT and the replies (the session data of a login)
  int64_t delay_ms = 0;
};

std::string reply_bytes(const Reply& r) {
  zqwire::Out o;
  o.u16(r.kind).u16(r.status).u8(r.form);
  o.b += r.payload;
  // Replies carry correlation number 0, since they are posted to the client and matched to no
  // particular call; only the RESULT frame repeats the number of its call.
  return zqwire::frame(zqwire::REPLY, 0, o.b);
}

}  // namespace

// ---- the scripted book --------------------------------------------------------------------

std::optional<BookSnapshot> ScriptedBook::scripted(const std::string& code, SimTime t) const {
  // The timed entry in force is the last one at or before t, hence one step back from upper_bound.
  // With entries at 10:00 and 10:05, a query for 10:03 gets the first; one for 09:59 falls through
  // to the untimed book.
  auto tt = timed_.find(code);
  if (tt != timed_.end()) {
    auto it = tt->second.upper_bound(t);
    if (it != tt->second.begin()) return std::prev(it)->second;
  }
  auto b = books_.find(code);
  if (b != books_.end()) return b->second;
  return std::nullopt;
}

// Without a scripted entry a book of one level on each side is made up from the default. With
// reference 2750, tick 1 and limit 0.03 the band is floor(82.5) = 82, so the limits are 2832 and
// 2668. A code with neither entry nor default has no book.
std::optional<BookSnapshot> ScriptedBook::snapshot(const std::string& code, SimTime t) const {
  if (auto s = scripted(code, t)) return s;
  auto d = defaults_.find(code);
  if (d == defaults_.end()) return std::nullopt;
  BookSnapshot s;
  double ref = d->second.ref, tick = d->second.tick;
  s.last = ref;
  s.bids = {{ref - tick, 10}};
  s.asks = {{ref + tick, 10}};
  s.pre_settle = ref;
  double band = std::floor(ref * d->second.limit / tick) * tick;
  s.upper = ref + band;
  s.lower = std::max(tick, ref - band);
  return s;
}

// The order of the markets is the order in which a contract query lists them. An option and its
// underlying future may come from different markets here, so code that needs both looks them up by
// trade code.
const std::vector<uint16_t>& tradable_markets() {
  static const std::vector<uint16_t> m{2000, 2001, 2100, 2101, 2200, 2201, 2300, 2390, 1000};
  return m;
}

// An empty result means not tradable, and callers skip the contract. A future takes its product's
// template, or the extended name as template when there is none, filled in with the contract
// month.
std::string trade_code(const World& w, const Contract& c) {
  if (c.product.empty()) return {};
  if (const zqfix::Product* p = w.product(c.product))
    return expand_month(p->trade_code.empty() ? p->ext_name : p->trade_code, c.month);
  return c.market == 1000 ? c.code : c.ext_name;  // options: the extended name; SSE: the number
}

std::optional<BookSnapshot> SnapshotView::snapshot(const std::string& code, SimTime t) const {
  if (!s_) return std::nullopt;
  const zqfix::Market* m0 = w_.market(2000);
  int day = m0 ? zqfix::market_clock(w_, *m0, t).trading_day : 0;
  // The table from trade codes to quote codes is rebuilt when the trading day changes, because the
  // listing depends on the day. Between two changes a lookup costs one map search.
  if (day != day_) {
    codes_.clear();
    for (uint16_t mid : tradable_markets())
      for (const Contract& c : w_.listing(mid, day))
        if (auto tc = trade_code(w_, c); !tc.empty()) codes_[tc] = {mid, c.code};
    day_ = day;
  }
  auto it = codes_.find(code);
  if (it == codes_.end()) return std::nullopt;
  auto q = s_->quote(it->second.first, it->second.second, t);
  if (!q) return std::nullopt;
  double scale = q->scale ? double(q->scale) : 1.0;
  BookSnapshot b;
  b.last = q->last / scale;
  // A level whose price is 0 is empty and is left out on its side alone, so the two sides can
  // differ in length. Matching takes the front entry as the best price, which needs the order of
  // the levels kept.
  for (int k = 0; k < q->depth && k < 10; ++k) {
    if (q->bid[k].price) b.bids.push_back({q->bid[k].price / scale, int(q->bid[k].volume)});
    if (q->ask[k].price) b.asks.push_back({q->ask[k].price / scale, int(q->ask[k].volume)});
  }
  b.upper = q->upper / scale;
  b.lower = q->lower / scale;
  b.pre_settle = q->prev_settle / scale;
  b.settle = q->settle / scale;
  // The quote carries the day's running volume, so the slot's own volume is the difference to the
  // quote 500 ms earlier: 12,340 after 12,300 gives 40. On the first quote of a new trading day
  // the earlier volume counts as 0.
  auto before = s_->quote(it->second.first, it->second.second, t - 500);
  double prev = before && before->trading_day == q->trading_day ? before->volume : 0;
  b.slot_volume = int64_t(std::max(0.0, q->volume - prev));
  return b;
}

// The settings the trader library reads to find this back end on loopback. Server number 2, the
// last of the three names, is the one that login answers with a maintenance message.
std::string roro_trader_ini(uint16_t port, int kind) {
  std::ostringstream o;
  o << "[Backend]\r\nHost=127.0.0.1\r\nPort=" << port << "\r\nConnectTimeoutMs=3000\r\nCallTimeoutMs=3000\r\n"
    << "[System]\r\nName=模拟期货交易系统\r\nShortName=ZQSIM\r\nKind=" << kind << "\r\n"
    << "[Servers]\r\nCount=3\r\nName0=模拟主站(电信)\r\nName1=模拟备站(联通)\r\nName2=故障站点\r\n";
  return o.str();
}

// ---- the back end -------------------------------------------------------------------------

struct BConn {
  // Timers and stream callbacks keep this number and look the connection up again, because the
  // object may be gone by the time they run. Numbers are not reused while the broker lives.
  uint64_t id = 0;
  std::unique_ptr<Stream> s;
  bool hello = false;
  std::string variant;
  std::string account;  // logged in when not empty
  int kind = 0;
  int server = 0;
};

// Holds the whole state of the back end. Nothing in here takes a lock, so calls, timer work and
// commands must not run at the same time.
struct Broker::Impl {
  Host host;
  const World& w;
  std::shared_ptr<ScriptedBook> scripted = std::make_shared<ScriptedBook>();
  // Starts out as the scripted book itself. snap compares the two pointers to see whether a real
  // market is attached, and set_market with null returns to this state.
  std::shared_ptr<MarketView> market = scripted;
  int lfd = -1;
  uint64_t timer = 0;
  uint64_t next_conn = 1;
  std::map<uint64_t, std::unique_ptr<BConn>> conns;
  std::map<std::string, Account> accounts;
  std::map<std::string, TContract> contracts;  // by trade code
  std::vector<std::string> contract_order;
  int contracts_day = 0;
  SimTime last = 0;
  bool started = false;
  int ex_state[kExchangeCount] = {0, 0, 0, 0, 0};
  std::string ex_override[kExchangeCount];  // "", "open", "close"
  int settled_day = 0;
  // A dropped account's resumes: refused until a wall time (ms), for good, or answered once
  // with a request for a new login.
  struct DropRule {
    int64_t until = 0;
    enum Mode { Timed, Forever, LoginAgain } mode = Timed;
  };
  std::map<std::string, DropRule> drop_until;  // account -> the rule of its last drop
  // Kept in memory and not in the snapshots, so a client that resumes after a restart of the
  // broker is told to log in again.
  std::map<std::string, std::string> tokens;  // token -> account
  // Market impact ("broker impact on"): our fills use up the displayed volume and the traded
  // volume of the publication slot they happen in.
  bool impact = false;
  bool auction = false;  // the pre-open auction takes orders
  struct Used {
    SimTime slot = -1;
    std::map<std::pair<char, int64_t>, int> levels;  // ('a'|'b', price in millionths) -> lots taken
    int64_t traded = 0;                              // lots of the slot's traded volume taken
  };
  std::map<std::string, Used> used;
  // Turns a price into an integer so that it can serve as a map key: 2750.2 becomes 2,750,200,000,
  // and tiny rounding differences between equal prices disappear.
  static int64_t price_key(double px) { return std::llround(px * 1e6); }
  // Returns the usage of the slot t falls in and starts from zero when the slot has changed. Times
  // of 400 ms and 499 ms share a slot; 500 ms begins the next one.
  Used& used_of(const std::string& code, SimTime t) {
    Used& u = used[code];
    if (u.slot != t / kSlotMs) u = Used{t / kSlotMs, {}, 0};
    return u;
  }
  // Lowers the volumes in the caller's copy of the book by what our own fills have taken in this
  // slot. A level of 10 with 7 taken shows 3 and does not fall below 0. Queries go through snap
  // and still see the full book.
  void apply_impact(const std::string& code, SimTime t, BookSnapshot& s) {
    Used& u = used_of(code, t);
    for (auto& [px, v] : s.asks) v = std::max(0, v - u.levels[{'a', price_key(px)}]);
    for (auto& [px, v] : s.bids) v = std::max(0, v - u.levels[{'b', price_key(px)}]);
    s.slot_volume = std::max<int64_t>(0, s.slot_volume - u.traded);
  }

  // w is bound to the world of the member host, which is declared before it and so is initialised
  // first. The accounts must exist before restore, as a snapshot is laid over an account the world
  // defines.
  Impl(Host h) : host(std::move(h)), w(*host.world) {
    make_accounts();
    restore();
  }

  SimTime now() const { return host.now(); }
  void violation(int slot, const std::string& t) {
    if (host.violation) host.violation("broker", slot, t);
  }
  std::optional<Actions> match(const std::map<std::string, std::string>& facts) {
    return host.match ? host.match("broker", facts) : std::nullopt;
  }

  // The broker's trading day: that of the SHFE market group.
  int trading_day(SimTime t) const {
    const zqfix::Market* m = w.market(2000);
    // Without that market the calendar day stands in for the trading day, so a night session would
    // then not count toward the next day.
    if (!m) return beijing_ymd(t);
    return zqfix::market_clock(w, *m, t).trading_day;
  }

  // Copies the settings only. day stays 0, which marks an account not yet opened; its history and
  // opening balance are made at the first roll_day.
  void make_accounts() {
    for (const zqfix::BrokerAccount& wa : w.accounts) {
      Account a;
      a.id = wa.id;
      a.password = wa.password;
      a.funds_password = wa.funds_password;
      a.name = wa.name;
      a.kind = wa.kind;
      a.initial = wa.funds;
      a.history_days = wa.history_days;
      a.form = wa.form;
      a.fill_notice = wa.fill_notice;
      a.price_mode = wa.price_mode;
      a.flags = wa.flags;
      a.cfmmc = wa.cfmmc;
      a.withdraw_floor = wa.withdraw_floor;
      a.yd_init = wa.positions;
      for (const zqfix::BrokerBank& b : wa.banks) a.banks.push_back({b.id, b.second, b.name, b.account, b.extra, b.password, b.balance});
      accounts[a.id] = a;
    }
  }

  // ---- contracts ----

  void load_contracts(int day) {
    // The table is built once for a trading day. A rebuild clears the map, so a pointer to a
    // contract must not be kept across a change of day.
    if (day == contracts_day) return;
    contracts.clear();
    contract_order.clear();
    contracts_day = day;
    for (uint16_t mid : tradable_markets()) {
      const zqfix::Market* m = w.market(mid);
      if (!m) continue;
      for (const Contract& c : w.listing(mid, day)) {
        if (c.product.empty()) continue;  // fixed instruments are not tradable
        TContract t;
        t.market = mid;
        t.mkt = m;
        t.cat = c.category < m->categories.size() ? &m->categories[c.category] : nullptr;
        t.exchange = m->exchange;
        t.name = c.name;
        t.product = c.product;
        t.ym = c.month;
        t.last_day = c.last_day;
        t.mult = c.units;
        t.anchor = c.anchor;
        t.code = trade_code(w, c);
        if (const zqfix::Product* p = w.product(c.product)) {
          t.tick = p->tick;
          t.limit = p->limit;
        } else {
          // A product key that names no product belongs to an option chain. A contract that
          // matches neither is left out of the table.
          const zqfix::OptionChain* ch = nullptr;
          for (auto& x : w.chains)
            if (x.key == c.product) ch = &x;
          if (!ch) continue;
          t.cls = '2';
          t.otype = c.cp == 'C' ? '1' : '2';
          t.strike = c.strike;
          // The price step of an option follows from its number of decimals: 4 decimals give
          // 0.0001, and 0 decimals give 1.
          t.tick = std::pow(10.0, -int(c.decimals));
          t.limit = 0.1;
          if (const zqfix::Product* up = w.product(ch->underlying)) {
            t.under_product = up->key;
            t.underlying = expand_month(up->trade_code.empty() ? up->ext_name : up->trade_code, c.month);
          } else {
            // An underlying that is no product is given as a listed code, possibly with a prefix
            // and a colon. Of a text like 1000:510050 the part 510050 remains.
            size_t colon = ch->underlying.find(':');
            t.underlying = colon == std::string::npos ? ch->underlying : ch->underlying.substr(colon + 1);
          }
        }
        if (t.code.empty()) continue;
        // A code listed in two markets keeps its first place in the order, while its data comes
        // from the later one. The test has to run before the assignment below creates the entry.
        if (!contracts.count(t.code)) contract_order.push_back(t.code);
        contracts[t.code] = t;
        // Gives the scripted book something to quote for the contract, so that trading works
        // without a market attached and without any book command.
        scripted->set_default(t.code, {ref_price(t), t.tick, t.limit});
      }
    }
  }

  // The scripted book's reference: the anchor, rounded to the tick; options get a premium from
  // their intrinsic value against the underlying's anchor.
  double ref_price(const TContract& t) const {
    double ref = t.anchor;
    if (t.option()) {
      // An option's anchor is the price of its underlying. A call with strike 2700 and anchor 2750
      // is worth 50 intrinsically, and 2 percent of 2750 adds 55, so the reference is 105 before
      // rounding to the tick.
      double under = t.anchor;
      double intrinsic = t.otype == '1' ? std::max(0.0, under - t.strike) : std::max(0.0, t.strike - under);
      ref = intrinsic + under * 0.02;
    }
    double r = std::round(ref / t.tick) * t.tick;
    return r < t.tick ? t.tick : r;
  }

  // Loads the table of the current day on demand and returns null for a code that is not listed.
  // The pointer is good until the trading day changes.
  const TContract* contract(const std::string& code) {
    load_contracts(trading_day(now()));
    auto it = contracts.find(code);
    return it == contracts.end() ? nullptr : &it->second;
  }

  // A book set by hand takes precedence over an attached market. This asks scripted() and not
  // snapshot(), since the made-up default books would otherwise hide the real market for all
  // contracts.
  std::optional<BookSnapshot> snap(const TContract& c, SimTime t) {
    if (market != scripted)
      if (auto s = scripted->scripted(c.code, t)) return s;
    return market->snapshot(c.code, t);
  }
  // Falls back to the reference price when there is no book or no trade yet, so margins and
  // profits do not get computed with a price of 0. pre_settle below does the same.
  double last_price(const TContract& c, SimTime t) {
    auto s = snap(c, t);
    return s && s->last > 0 ? s->last : ref_price(c);
  }
  double pre_settle(const TContract& c, SimTime t) {
    auto s = snap(c, t);
    return s && s->pre_settle > 0 ? s->pre_settle : ref_price(c);
  }

  // Continuous session of a contract's category at t (session form of the market clock).
  bool in_session(const zqfix::Market& m, const zqfix::Category* cat, SimTime t) const {
    uint32_t hms = 0;
    // A contract without a category, or a day without trading, is closed. Session times are HHMM
    // and the clock is HHMMSS, hence the factor 100; the end is exclusive, so a session up to 1015
    // still holds at 101459 and is over at 101500.
    if (!cat || !session_day(m, t, hms)) return false;
    for (auto& s : cat->sessions)
      if (hms >= uint32_t(s.start) * 100 && hms < uint32_t(s.end) * 100) return true;
    return false;
  }
  // The pre-open auction ("broker auction on"): orders are taken from five minutes before an
  // opening session (the night's, or the day's first) up to one minute before it.
  bool in_auction(const TContract& c, SimTime t) const {
    if (!auction || !c.mkt || !c.cat || c.cat->sessions.empty()) return false;
    uint32_t hms = 0;
    if (!session_day(*c.mkt, t, hms)) return false;
    const auto& ss = c.cat->sessions;
    for (size_t i = 0; i < ss.size(); ++i) {
      int start = ss[i].start;
      // Hours of 24 and more are the next day's: compare clock times of the day.
      int sm = start % 2400, pe = ss[i - (i ? 1 : 0)].end % 2400;
      // The first session opens the day, and so does a morning start that follows a night session.
      // With sessions 2100-2630 and 900-1015 the end 2630 becomes 230, so 900 is an opening; a
      // restart at 1030 is not, as it lies after 10:00.
      bool opening = i == 0 || (sm >= 800 && sm <= 1000 && (pe < 800 || pe > 1500));
      if (!opening) continue;
      // Subtracts minutes from an HHMM number and borrows an hour when needed: 900 gives 855 and
      // 859, and 930 gives 925 and 929. Plain subtraction would turn 900 into 895.
      int from = start % 100 >= 5 ? start - 5 : start - 100 + 55;
      int to = start % 100 >= 1 ? start - 1 : start - 100 + 59;
      if (hms >= uint32_t(from) * 100 && hms < uint32_t(to) * 100) return true;
    }
    return false;
  }
  // Whether t falls on a day the market trades, with the clock time of t in that market.
  bool session_day(const zqfix::Market& m, SimTime t, uint32_t& hms_out) const {
    // Sorts out which calendar day a clock time belongs to. The caller's hms_out is written on
    // success alone, so it must not be read after a false result.
    zqfix::MarketClock mc = zqfix::market_clock(w, m, t);
    int ymd = beijing_ymd(t);
    uint32_t hms = mc.hhmmss;
    if (m.crosses_midnight()) {
      if (hms >= 240000) {
        uint32_t h = hms - 240000;
        bool day_part = ymd == mc.trading_day && w.is_trading_day(ymd, m.id);
        // The hours after midnight belong to the session that began the evening before. On a
        // Saturday at 01:00 the calendar day has no trading, but it is the day after Friday's
        // session and before 03:00, so the night session goes on.
        bool night_part = ymd == zqfix::add_days(mc.session_date, 1) && h < 30000;
        if (!day_part && !night_part) return false;
      } else if (!w.is_trading_day(ymd, m.id)) {
        return false;
      }
    } else if (!w.is_trading_day(ymd, m.id)) {
      return false;
    }
    hms_out = hms;
    return true;
  }
  // An override set by the exch command is looked at before the schedule, so a test can trade at
  // any hour or close an exchange in mid-session.
  bool open_for(const TContract& c, SimTime t) {
    int ex = exchange_index(c.exchange);
    if (ex >= 0 && ex_override[ex] == "open") return true;
    if (ex >= 0 && ex_override[ex] == "close") return false;
    return c.mkt && in_session(*c.mkt, c.cat, t);
  }
  // The schedule of an exchange: the first category of its first tradable market.
  int exchange_state(int ex, SimTime t) const {
    // The entries follow the order of kExchanges. The state is 1 while the chosen category is in
    // session and 2 otherwise, also when the market is missing; the fifth exchange uses category
    // QQ when it has one.
    static const uint16_t first[] = {2000, 2100, 2200, 2300, 1000};
    const zqfix::Market* m = w.market(first[ex]);
    if (!m || m->categories.empty()) return 2;
    const zqfix::Category* cat = &m->categories.front();
    if (ex == 4) {
      int qq = m->category_index("QQ");
      if (qq >= 0) cat = &m->categories[size_t(qq)];
    }
    return in_session(*m, cat, t) ? 1 : 2;
  }

  // ---- listener and frames ----

  uint16_t listen(uint16_t port) {
    // Binds to loopback alone. Port 0 lets the system choose, which is why the real port is read
    // back from the socket and returned.
    lfd = listen_tcp("127.0.0.1", port);
    if (lfd < 0) throw std::runtime_error(std::string("cannot bind the broker listener: ") + std::strerror(errno));
    host.loop->add(lfd, EPOLLIN, [this](uint32_t) { accept(); });
    // The clock starts at the present, so the first on_time does not step through all the time
    // since 0. The exchange states are filled in below for the same reason: the first tick then
    // reports real changes and not the initial values.
    last = now();
    started = true;
    for (int i = 0; i < kExchangeCount; ++i) ex_state[i] = exchange_state(i, last);
    schedule_tick();
    return local_port(lfd);
  }

  void schedule_tick() {
    // The loop timer fires once and is set again after the work is done. It paces the work only;
    // how far the simulated clock has moved meanwhile is found out by on_time.
    timer = host.loop->after(kSlotMs, [this] {
      on_time(now());
      persist();
      schedule_tick();
    });
  }

  void stop() {
    // The state is saved first, and the timer is cancelled before the connections go, so no tick
    // runs on a stopped broker. Closing a stream posts a removal by number, which does nothing
    // once the map is empty.
    persist();
    if (timer) host.loop->cancel(timer);
    timer = 0;
    for (auto& [id, c] : conns)
      if (c->s) c->s->close();
    conns.clear();
    if (lfd >= 0) {
      host.loop->remove(lfd);
      ::close(lfd);
      lfd = -1;
    }
    started = false;
  }

  void accept() {
    // Takes all waiting connections until accept4 reports none, as one event can stand for several
    // of them.
    for (int fd; (fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
      auto c = std::make_unique<BConn>();
      c->id = next_conn++;
      uint64_t id = c->id;
      // Both callbacks hold the number and not the object. The removal is posted to the loop
      // because erasing the connection at once would destroy the stream while its own callback is
      // still running.
      c->s = std::make_unique<Stream>(
          *host.loop, fd, [this, id](Stream&) { on_data(id); },
          [this, id](Stream&) { host.loop->post([this, id] { conns.erase(id); }); });
      c->s->id = id;
      conns[id] = std::move(c);
    }
  }

  void send(BConn& c, const std::string& bytes) {
    if (c.s && !c.s->closed()) c.s->send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Cuts the input into frames: a 4-byte length, then that many bytes, of which the first 8 are
  // the type, two skipped bytes and the correlation number. A length of 20 takes 24 bytes from the
  // buffer and leaves 12 for the body.
  void on_data(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    BConn& c = *it->second;
    auto& in = c.s->in();
    while (in.size() >= 4) {
      uint32_t len;
      std::memcpy(&len, in.data(), 4);
      // The length is checked before waiting for the rest. After a bad length the position of the
      // next frame is unknown, so the connection is closed and not resynchronised.
      if (len < 8 || len > zqwire::kMaxFrame) {
        violation(-1, "frame length " + std::to_string(len) + " out of range");
        c.s->close();
        return;
      }
      if (in.size() < 4 + size_t(len)) return;
      // The frame is copied before its bytes leave the buffer, since the readers below keep
      // pointers into it while the call is carried out.
      std::string f(reinterpret_cast<const char*>(in.data()) + 4, len);
      in.erase(in.begin(), in.begin() + 4 + len);
      zqwire::In h(f.data(), 8);
      uint16_t type = h.u16();
      h.u16();
      uint32_t corr = h.u32();
      zqwire::In body(f.data() + 8, f.size() - 8);
      if (type == zqwire::HELLO) {
        uint16_t ver = body.u16();
        body.u32();
        c.variant = body.rest();
        c.hello = true;
        // A different protocol number is reported as a violation, yet the connection goes on, and
        // so does a CALL that comes before HELLO.
        if (ver != zqwire::kProtocol) violation(-1, "HELLO with protocol " + std::to_string(ver));
      } else if (type == zqwire::CALL) {
        if (!c.hello) violation(-1, "CALL before HELLO");
        uint16_t slot = body.u16();
        std::vector<zqwire::Arg> args;
        // A call that cannot be decoded gets the result -1 and the connection stays up, because
        // the frame length has already shown where the next frame begins.
        if (!zqwire::decode_args(body, args) || slot > 39) {
          violation(int(slot), "malformed CALL");
          Response r;
          r.result = -1;
          respond(c, corr, r);
          continue;
        }
        on_call(c, corr, slot, args);
        // A call can close its own connection, as a refused resume does. The references c and in
        // would then be stale, so the loop ends here and does not look at the buffer again.
        if (conns.find(id) == conns.end() || !c.s || c.s->closed()) return;
      } else if (type == zqwire::NOTE) {
        violation(7, "trader library: " + body.text());
      } else if (type == zqwire::BYE) {
        // The account is cleared at once, so nothing more is pushed to a client that is leaving,
        // while answers already queued are still flushed.
        c.account.clear();
        c.s->close_after_flush();
        return;
      } else {
        violation(-1, "unknown frame type " + std::to_string(type));
      }
    }
  }

  void respond(BConn& c, uint32_t corr, const Response& r) {
    if (!r.respond) return;
    std::string bytes;
    zqwire::Out o;
    o.i32(r.result).u8(uint8_t(r.outs.size()));
    for (auto& s : r.outs) o.text(s);
    // The RESULT and all replies are joined and sent as one block, so nothing pushed by another
    // path can come between them. The library gets the result first, then session data, then
    // replies.
    bytes = zqwire::frame(zqwire::RESULT, corr, o.b) + r.pre;
    for (auto& rep : r.replies) bytes += reply_bytes(rep);
    if (r.delay_ms > 0) {
      uint64_t id = c.id;
      // A delayed answer carries the finished bytes and looks the connection up when it is due; if
      // the client has gone meanwhile, the answer is dropped.
      host.loop->after(r.delay_ms, [this, id, bytes] {
        auto it = conns.find(id);
        if (it != conns.end()) send(*it->second, bytes);
      });
      return;
    }
    send(c, bytes);
  }

  // Replies without a request, to every connection of the account.
  void push(const std::string& account, const std::vector<Reply>& reps) {
    // All connections logged in to the account get the same bytes. Nothing is stored for an
    // account that is offline: the client learns of changes by querying after its next login.
    std::string bytes;
    for (auto& r : reps) bytes += reply_bytes(r);
    if (bytes.empty()) return;
    for (auto& [id, c] : conns)
      if (c->account == account) send(*c, bytes);
  }
  bool online(const std::string& account) const {
    for (auto& [id, c] : conns)
      if (c->account == account) return true;
    return false;
  }

  // ---- argument shapes ----

  bool check_shape(int slot, const std::vector<zqwire::Arg>& a) {
    using namespace zqwire;
    // The argument types for the slots that reach this broker. A slot missing here is handled
    // inside the library, so a call for it counts as a violation. The handlers index into the
    // arguments without further checks and depend on this table.
    static const std::map<int, std::vector<uint8_t>> shapes = {
        {10, {TEXT, TEXT}}, {11, {TEXT, I32, I32}}, {12, {}}, {13, {}}, {14, {TEXT, REC, F64, CHR, CHR, CHR}},
        {15, {TEXT, REC, F64, I32, CHR, CHR, CHR, CHR, TEXT}}, {16, {REC, TEXT}}, {18, {TEXT, I32}}, {19, {I32}},
        {20, {REC, CHR, CHR, I32}}, {21, {TEXT, TEXT, I32}}, {22, {I32}}, {24, {I32, TEXT, TEXT}}, {26, {}},
        {27, {}}, {29, {TEXT, REC, I32, CHR, CHR, CHR, CHR, CHR, CHR}}, {30, {REC}}, {31, {I32}}, {32, {}},
        {33, {}}, {34, {REC, TEXT, TEXT, TEXT, TEXT}}, {35, {REC, TEXT}}, {36, {REC, TEXT}},
        {37, {REC, TEXT, TEXT, TEXT, F64, TEXT}}, {38, {REC, TEXT, TEXT, TEXT, F64, TEXT}}, {39, {}}};
    static const std::map<int, size_t> rec_size = {{14, 240}, {15, 240}, {16, 240}, {20, 64}, {29, 240},
                                                   {30, 192}, {34, 93},  {35, 93},  {36, 93}, {37, 93}, {38, 93}};
    // Slot 5 is a login with seven arguments or a resume with a single text, the session token.
    if (slot == 5) return a.size() == 7 || (a.size() == 1 && a[0].tag == TEXT);
    auto it = shapes.find(slot);
    if (it == shapes.end()) {
      violation(slot, "slot " + std::to_string(slot) + " is answered by the library itself");
      return false;
    }
    const auto& want = it->second;
    if (a.size() != want.size()) {
      violation(slot, "slot " + std::to_string(slot) + ": " + std::to_string(a.size()) + " arguments, expected " +
                          std::to_string(want.size()));
      return false;
    }
    for (size_t k = 0; k < want.size(); ++k) {
      bool ok = a[k].tag == want[k] || (want[k] == TEXT && a[k].tag == NULLTEXT) ||
                (want[k] == REC && a[k].tag == NULLTEXT);
      if (!ok) {
        violation(slot, "slot " + std::to_string(slot) + " argument " + std::to_string(k) + " has tag " +
                            std::to_string(a[k].tag));
        return false;
      }
      if (want[k] == REC && a[k].tag == REC) {
        auto rs = rec_size.find(slot);
        // Record sizes are enforced because the handlers read at fixed offsets: order_action takes
        // 13 bytes at 128 and exec_action 4 bytes at 168. A shorter record would be read past its
        // end.
        if (rs != rec_size.end() && a[k].s.size() != rs->second) {
          violation(slot, "slot " + std::to_string(slot) + " record of " + std::to_string(a[k].s.size()) + " bytes");
          return false;
        }
      }
      if (want[k] == REC && a[k].tag == NULLTEXT) {
        violation(slot, "slot " + std::to_string(slot) + " null record");
        return false;
      }
    }
    // The code argument equals the code field (bytes 8-39) of the exchange record.
    if (slot == 14 || slot == 15 || slot == 29) {
      std::string code = zqfix::get_text(reinterpret_cast<const uint8_t*>(a[1].s.data()) + 8, 32);
      if (code != a[0].s) {
        violation(slot, "code argument \"" + a[0].s + "\" differs from the record's code \"" + code + "\"");
        return false;
      }
    }
    return true;
  }

  // ---- calls ----

  void on_call(BConn& c, uint32_t corr, int slot, const std::vector<zqwire::Arg>& a) {
    // A badly shaped call is answered here with -1 and goes no further: it is neither recorded nor
    // offered to the scenario rules, and no account is changed.
    if (!check_shape(slot, a)) {
      Response r;
      r.result = -1;
      r.outs = {"", "参数错误"};
      respond(c, corr, r);
      return;
    }
    // The facts are what scenario rules are compared with: slot, account, day, the kind of event
    // and, for orders and volume queries, the contract. A login has no session account yet, so its
    // account comes from the third argument.
    std::map<std::string, std::string> facts{{"slot", std::to_string(slot)}};
    if (slot == 5 && a.size() == 7) facts["account"] = a[2].s;
    else if (!c.account.empty()) facts["account"] = c.account;
    facts["day"] = std::to_string(trading_day(now()));
    if (slot == 5) facts["on"] = a.size() == 1 ? "resume" : "login";
    else if (slot == 15 || slot == 29) facts["on"] = "order";
    else if (slot == 16 || slot == 30) facts["on"] = "cancel";
    else facts["on"] = "query";
    if ((slot == 14 || slot == 15 || slot == 29) && !a.empty()) {
      facts["contract"] = a[0].s;
      facts["text"] = a[0].s;
    }
    // For a statement query the day fact becomes the day asked for, so a rule can aim at one
    // statement. An empty date keeps the current trading day.
    if (slot == 11 && !a.empty()) facts["day"] = a[0].s.empty() ? facts["day"] : a[0].s;
    std::map<std::string, std::string> fields;
    for (size_t k = 0; k < a.size(); ++k) {
      const auto& x = a[k];
      std::string v = x.tag == zqwire::I32 ? std::to_string(x.i)
                      : x.tag == zqwire::F64 ? fmt("%g", x.d)
                      : x.tag == zqwire::CHR ? std::string(1, x.c)
                      : x.tag == zqwire::NULLTEXT ? "(null)"
                      : x.tag == zqwire::REC ? "<" + std::to_string(x.s.size()) + " bytes>"
                                             : x.s;
      if (slot == 5 && (k == 3 || k == 4)) v = "***";
      fields["arg" + std::to_string(k)] = v;
    }
    if (host.record) host.record(slot, fields);

    auto actions = match(facts);
    Response r;
    bool null_text = false, mute = false;
    std::string flags_override;
    std::vector<Reply> then;
    bool have_then = false;
    if (actions) {
      for (auto& act : *actions) {
        const std::string& v = act[0];
        // The call is neither carried out nor answered, so the client runs into its own timeout.
        // For a login the connection's previous account is cleared as well.
        if (v == "drop") {
          if (slot == 5 && a.size() == 7) c.account.clear();
          return;  // never answered
        }
        // Answers with the given result before dispatch, so the call has no effect on the account.
        // Without a number the result is 1.
        if (v == "sync-result") {
          r.result = act.size() > 1 ? std::atoi(act[1].c_str()) : 1;
          r.outs = {"", act.size() > 2 ? act[2] : ""};
          respond(c, corr, r);
          return;
        }
        if (v == "delay" && act.size() > 1) r.delay_ms = std::atoll(act[1].c_str());
        if (v == "null-text") null_text = true;
        // The call is carried out and answered, but none of the replies that follow it is
        // sent (an order the broker took without a word about it afterwards).
        if (v == "mute") mute = true;
        if (v == "flags" && act.size() > 1) flags_override = act[1];
        if (v == "then" && act.size() > 1) {
          have_then = true;
          // The words of the action are joined again, since the text part may contain blanks.
          // 7:1:no such order gives kind 7, status 1 and that text; 5 alone gives an empty reply
          // of kind 5 with status 0.
          std::string spec = act[1];
          for (size_t k = 2; k < act.size(); ++k) spec += " " + act[k];
          int kind = std::atoi(spec.c_str());
          size_t c1 = spec.find(':');
          int status = c1 == std::string::npos ? 0 : std::atoi(spec.c_str() + c1 + 1);
          size_t c2 = c1 == std::string::npos ? std::string::npos : spec.find(':', c1 + 1);
          if (c2 != std::string::npos) then.push_back(rtext(kind, status, spec.substr(c2 + 1)));
          else then.push_back(rnull(kind, status));
        }
      }
    }
    dispatch(c, slot, a, r, flags_override);
    // The call has been carried out by now, and the rules change what is told about it. The order
    // matters: scripted replies replace the real ones, mute then removes those too, and null-text
    // strips the texts of refusals that are left.
    if (have_then) r.replies = then;
    if (mute) r.replies.clear();
    if (null_text)
      for (auto& rep : r.replies)
        if (rep.status != 0 && rep.form == zqwire::F_TEXT) {
          rep.form = zqwire::F_NULL;
          rep.payload.clear();
        }
    respond(c, corr, r);
    // Order, cancel and exercise calls: what they changed reaches the account's other sessions.
    if (slot == 15 || slot == 16 || slot == 29 || slot == 30) share_returns(c, r);
    after_call(c, slot);
  }

  // The order, trade and exercise returns among a call's replies, sent to every other session
  // of the caller's account when the caller gets them: a fill made at once inside an insert's
  // answer is told to all of them, as a fill at a later slot is (push).
  void share_returns(const BConn& caller, const Response& r) {
    // Works on the replies as the rules left them, so what was muted for the caller stays muted
    // for the other sessions. A caller without an account, or a call that is not answered, shares
    // nothing.
    if (caller.account.empty() || !r.respond) return;
    std::string bytes;
    for (const Reply& rep : r.replies)
      if (rep.kind == 21 || rep.kind == 22 || rep.kind == 48) bytes += reply_bytes(rep);
    if (bytes.empty()) return;
    // The receivers are fixed now and looked up again at delivery, because with a delay some of
    // them may have closed by then.
    std::vector<uint64_t> others;
    for (auto& [id, c] : conns)
      if (id != caller.id && c->account == caller.account) others.push_back(id);
    if (others.empty()) return;
    auto deliver = [this, others, bytes] {
      for (uint64_t id : others)
        if (auto it = conns.find(id); it != conns.end()) send(*it->second, bytes);
    };
    if (r.delay_ms > 0) host.loop->after(r.delay_ms, deliver);
    else deliver();
  }

  // Work that follows the answer on the stream (matching of a new order).
  std::vector<std::function<void()>> pending_after;
  void after_call(BConn&, int) {
    auto work = std::move(pending_after);
    pending_after.clear();
    for (auto& f : work) f();
    // Saved once more after the answer has been handed over, so that whatever the call changed is
    // on disk without waiting for the next tick.
    persist();
  }

  Account* acct(BConn& c) {
    if (c.account.empty()) return nullptr;
    auto it = accounts.find(c.account);
    return it == accounts.end() ? nullptr : &it->second;
  }

  void dispatch(BConn& c, int slot, const std::vector<zqwire::Arg>& a, Response& r, const std::string& flags) {
    if (slot == 5) {
      if (a.size() == 1) resume(c, a[0].s, r);
      else login(c, a, r, flags);
      return;
    }
    // All slots except the login need an account. The day is rolled before the handler runs, so a
    // first call after the day change does not work on yesterday's orders and fees.
    Account* ac = acct(c);
    if (!ac) {
      r.result = -1;
      r.outs = {"", "未登录"};
      return;
    }
    roll_day(*ac);
    switch (slot) {
      case 10: money_history(*ac, a[0].s, a[1].s, r); break;
      case 11: settlement_info(*ac, a[0].s, r); break;
      case 12:
        // Confirming is remembered by day. A later login on the same trading day then gets the
        // confirmed flags, and the next day asks again.
        ac->confirmed_day = ac->day;
        r.replies.push_back(rnull(5));
        break;
      case 13: query_contracts(*ac, r); break;
      case 14: max_volume(c, *ac, a, r); break;
      case 15: order_insert(c, *ac, a, r); break;
      case 16: order_action(*ac, a, r); break;
      case 18: funds(*ac, r); break;
      case 19: positions(*ac, r); break;
      case 20: single_position(*ac, a, r); break;
      case 21:
        // Two null dates mean today's trades as records; any date text, even an empty one, means
        // the history as a file.
        if (a[0].tag == zqwire::NULLTEXT && a[1].tag == zqwire::NULLTEXT) trades_today(*ac, r);
        else trade_history(*ac, a[0].s, a[1].s, r);
        break;
      case 22:
        // List queries send one record for an entry and close with an empty reply of the same
        // kind. The client recognises the end by it, so it is sent for an empty list too.
        for (auto& o : ac->orders) r.replies.push_back(rrec(13, order_rec(*ac, o).bytes()));
        r.replies.push_back(rnull(13));
        break;
      case 24: change_password(*ac, a, r); break;
      case 26: position_detail(*ac, r); break;
      case 27:
        if (ac->notice.empty()) r.replies.push_back(rtext(28, 1, "没有交易系统通知"));
        else r.replies.push_back({28, 0, zqwire::F_BROKER_NOTE, ac->notice});
        break;
      case 29: exec_insert(c, *ac, a, r); break;
      case 30: exec_action(*ac, a, r); break;
      case 31:
        for (auto& e : ac->execs) r.replies.push_back(rrec(47, exec_rec(e).bytes()));
        r.replies.push_back(rnull(47));
        break;
      case 32:
        for (auto& b : ac->banks) r.replies.push_back(rrec(23, bank_rec(b, false).bytes()));
        r.replies.push_back(rnull(23));
        break;
      case 33:
        for (auto& b : ac->banks) r.replies.push_back(rrec(37, bank_rec(b, true).bytes()));
        r.replies.push_back(rnull(37));
        break;
      case 34: bank_balance(c, *ac, a, r); break;
      case 35: bank_detail(c, *ac, a, r); break;
      case 36: {
        zqwire::Out o;
        o.i32(int32_t(ac->withdraw_floor));
        r.replies.push_back({36, 0, zqwire::F_INT, o.b});
        break;
      }
      case 37: case 38: transfer(c, *ac, slot, a, r); break;
      case 39: cfmmc(*ac, r); break;
      default: r.result = -1;
    }
  }

  // ---- login ----

  int kind_of(const Account& a, const BConn& c) const { return a.kind >= 0 ? a.kind : c.kind; }

  void login(BConn& c, const std::vector<zqwire::Arg>& a, Response& r, const std::string& flags_override) {
    // The server and the kind the library reports are kept on the connection. The kind applies
    // when the account has none of its own, and it decides which bank account text is accepted.
    c.server = a[1].i;
    c.kind = a[6].i;
    const std::string& id = a[2].s;
    // A login that reaches this point has the result 0 even when refused. Kind 3 comes first with
    // the server number, and kind 9 then tells success or the reason for a refusal.
    r.replies.push_back(rnull(3, c.server));
    auto it = accounts.find(id);
    if (c.server == 2) {
      r.replies.push_back(rtext(9, 1, "交易服务器维护中"));
      return;
    }
    if (it == accounts.end() || it->second.password != a[3].s) {
      r.replies.push_back(rtext(9, 1, "用户名或密码错误"));
      return;
    }
    Account& ac = it->second;
    if (ac.locked) {
      r.replies.push_back(rtext(9, 1, "账户已锁定"));
      return;
    }
    roll_day(ac);
    c.account = id;
    // The token depends on the account, the day and the connection number, so two connections of
    // one account get different texts as input. It is what a later resume presents in place of the
    // password.
    std::string token = "T" + std::to_string(fnv(id + std::to_string(ac.day) + std::to_string(c.id)));
    tokens[token] = id;
    std::string flags = ac.flags;
    // After confirmation on this trading day the flags become 11, unless the account is set to 00,
    // which stays as it is. A flags rule of the scenario overrides both.
    if (ac.flags != "00" && ac.confirmed_day == ac.day) flags = "11";
    if (!flags_override.empty()) flags = flags_override;
    // The session data the library keeps for its local answers.
    zqwire::Out s;
    std::string ex;
    for (int i = 0; i < kExchangeCount; ++i) ex += std::string(i ? "," : "") + kExchanges[i];
    s.text(ac.id).text(ac.name).text(std::to_string(ac.day)).text(token).text(ex).i32(kind_of(ac, c));
    // The session frame travels ahead of the replies, so the library can answer local questions
    // about the account by the time the login reply is posted.
    r.pre = zqwire::frame(zqwire::SESSION, 0, s.b);
    Rec head(TL::LoginHead);
    head.u("settlement_flag", uint8_t(flags.size() > 0 ? flags[0] : '0'));
    head.u("confirmed_flag", uint8_t(flags.size() > 1 ? flags[1] : '0'));
    head.t("trading_day", std::to_string(ac.day));
    std::string notice = "欢迎使用模拟期货交易系统。\r\n上次登录时间: " +
                         (ac.last_login.empty() ? std::string("无") : ac.last_login) +
                         "\r\n交易日: " + std::to_string(ac.day) + "\r\n";
    // Replaced after the notice text was built, so the notice shows the previous login and not
    // this one.
    ac.last_login = zqfix::format_beijing(now());
    Reply done{9, 0, zqwire::F_LOGIN, std::string(head.bytes().begin(), head.bytes().end()) + notice};
    r.replies.push_back(done);
  }

  void resume(BConn& c, const std::string& token, Response& r) {
    // Ties a new connection to the account of an earlier login. On success the result stays 0 and
    // no reply follows; the client goes on as if logged in.
    auto it = tokens.find(token);
    if (it == tokens.end()) {
      r.result = zqwire::kResumeLoginAgain;  // a session this broker does not know
      return;
    }
    auto d = drop_until.find(it->second);
    if (d != drop_until.end()) {
      if (d->second.mode == DropRule::Forever) {
        r.result = zqwire::kResumeRefused;
        return;
      }
      if (d->second.mode == DropRule::LoginAgain) {
        // The session is gone: the library is told to log in again, once.
        tokens.erase(it);
        drop_until.erase(d);
        r.result = zqwire::kResumeLoginAgain;
        return;
      }
      // Until the wall time is reached the connection is closed without an answer, which looks to
      // the client like a server still down. Wall time is used because the simulated clock may
      // stand still or jump.
      if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() <
          d->second.until) {
        c.s->close();
        r.respond = false;
        return;
      }
    }
    c.account = it->second;
  }

  // ---- the trading day ----

  void roll_day(Account& ac) {
    // Brings the account to the current trading day. An account seen for the first time is opened,
    // with its past, and needs no rolling.
    int day = trading_day(now());
    if (ac.day == 0) {
      open_account(ac, day);
      return;
    }
    if (day == ac.day) return;
    // The day may already have been settled by the 15:30 tick, and doing it again would replace
    // that ledger entry. Settlement must come before the lists below are cleared, since the ledger
    // copies them.
    if (settled_for(ac) < ac.day) settle(ac, ac.day);
    ac.day = day;
    // References, trade numbers and system numbers restart with the day, so they are unique within
    // a day only. Positions, exercise orders and transfers are carried over.
    ac.next_ref = 1;
    ac.next_trade = 1;
    ac.next_sys = 1;
    ac.orders.clear();
    ac.trades.clear();
    ac.closes.clear();
    ac.deposit = ac.withdraw = ac.fees = ac.close_profit = 0;
  }
  // The ledger is ordered by day, so the last key is the latest settled day; 0 means that none is
  // settled yet.
  int settled_for(const Account& ac) const { return ac.ledger.empty() ? 0 : ac.ledger.rbegin()->first; }

  // ---- orders ----

  std::string order_text(const std::string& code) {
    (void)code;
    return {};
  }

  Rec order_rec(const Account& ac, const Order& o) {
    (void)ac;
    Rec r(TL::Order);
    r.t("exchange", o.exchange).t("code", o.code).t("remark", o.remark).t("ref", o.ref);
    r.u("dir", uint8_t(o.dir)).u("offset", uint8_t(o.offset)).u("hedge", uint8_t(o.hedge));
    r.t("sysid", o.sysid).u("submit", uint8_t(o.submit)).u("status", uint8_t(o.status)).u("ptype", uint8_t(o.ptype));
    r.fl("price", o.price).i("volume", o.volume).i("traded", o.traded);
    r.t("insert_time", o.insert_time).t("cancel_time", o.cancel_time);
    return r;
  }
  Rec trade_rec(const TradeRec& t) {
    Rec r(TL::Trade);
    r.t("code", t.code).t("ref", t.ref).t("trade_id", t.trade_id).u("dir", uint8_t(t.dir)).t("sysid", t.sysid);
    r.u("offset", uint8_t(t.offset)).u("hedge", uint8_t(t.hedge)).fl("price", t.price).i("volume", t.volume);
    r.t("time", t.time);
    return r;
  }
  Rec exec_rec(const ExecRec& e) {
    Rec r(TL::ExecOrder);
    r.t("exchange", e.exchange).t("code", e.code).t("ref", e.ref).t("remark", e.remark).u("hedge", uint8_t(e.hedge));
    r.u("action", uint8_t(e.action)).u("side", uint8_t(e.side)).u("result", uint8_t(e.result));
    r.t("time", e.time).t("cancel_time", e.cancel_time).u("number", e.number).i("volume", e.volume);
    return r;
  }
  Rec bank_rec(const Bank& b, bool with_account) {
    Rec r(TL::TransferBank);
    r.t("bank_id", b.id).t("second_id", b.second).t("name", b.name).t("extra", b.extra);
    if (with_account || true) r.t("account", b.account);
    return r;
  }

  // A long option needs no margin. A writer's margin is the premium plus the underlying margin
  // less half the out-of-the-money amount, at least half the underlying margin. Call, strike 2800,
  // underlying 2750, multiplier 10, rate 0.1, price 60: 600 + max(2750 - 250, 1375) = 3100.
  double margin_per_lot(const TContract& c, double price, bool writer, SimTime t) {
    zqfix::BrokerRates r = rates_of(w, c);
    if (!c.option()) return price * c.mult * r.margin;
    if (!writer) return 0;
    double under = c.anchor;
    if (const TContract* u = contract(c.underlying)) under = last_price(*u, t);
    double under_margin = under * c.mult * r.margin;
    double otm = c.otype == '1' ? std::max(0.0, c.strike - under) : std::max(0.0, under - c.strike);
    return price * c.mult + std::max(under_margin - 0.5 * otm * c.mult, 0.5 * under_margin);
  }
  // Rates are either a share of the turnover or an amount for one lot. Two lots at 50,000 with
  // multiplier 5 and rate 0.0001 cost 50; with a rate of 3 for one lot they cost 6.
  double fee(const TContract& c, double price, int vol, char offset_kind /* 'o' open, 'c' close, 't' today */) {
    zqfix::BrokerRates f = rates_of(w, c);
    double rate = offset_kind == 'o' ? f.open : offset_kind == 't' ? f.close_today : f.close;
    return f.per_turnover ? price * vol * c.mult * rate : rate * vol;
  }

  struct FundsNow {
    double balance = 0, static_balance = 0, margin = 0, frozen_margin = 0, frozen_fee = 0, float_profit = 0,
           available = 0, withdrawable = 0;
  };
  FundsNow funds_now(Account& ac) {
    SimTime t = now();
    FundsNow f;
    // The static balance holds what is booked: yesterday's balance, money moved, closed profits
    // and fees. Everything that depends on current prices is added below and is computed afresh at
    // each call.
    f.static_balance = ac.pre_balance + ac.deposit - ac.withdraw + ac.close_profit - ac.fees;
    for (auto& [k, p] : ac.pos) {
      const TContract* c = contract(k.code);
      if (!c || p.volume() <= 0) continue;
      double last = last_price(*c, t);
      double hold = p.hold_amount / (double(p.volume()) * c->mult);
      // Today's lots are margined at their own average price and yesterday's at the previous
      // settlement, so the two averages are needed apart. The whole position's average stands in
      // when nothing was opened today.
      double td_hold = p.td ? (p.hold_amount - p.yd_hold) / (double(p.td) * c->mult) : hold;
      double sign = k.dir == '2' ? 1 : -1;
      // Options add no floating profit here, because their premium was booked as cash at the
      // trade; counting a price change too would mix the two methods.
      if (!c->option()) f.float_profit += sign * (last - hold) * p.volume() * c->mult;
      f.margin += p.yd * margin_per_lot(*c, pre_settle(*c, t), k.dir == '3', t) +
                  p.td * margin_per_lot(*c, td_hold, k.dir == '3', t);
    }
    for (auto& o : ac.orders)
      if (o.working()) {
        f.frozen_margin += o.frozen_margin;
        f.frozen_fee += o.frozen_fee;
      }
    f.balance = f.static_balance + f.float_profit;
    f.available = f.balance - f.margin - f.frozen_margin - f.frozen_fee;
    // Profit closed today cannot be withdrawn yet, while a loss does not raise the amount. With
    // 77,490 available and 200 of closed profit, 77,290 can be taken out.
    f.withdrawable = std::max(0.0, f.available - std::max(0.0, ac.close_profit));
    return f;
  }

  // Closable parts of a position for a close offset: (from yesterday, from today).
  std::pair<int, int> closable(Account& ac, const TContract& c, char close_dir, char hedge) {
    // close_dir is the direction of the position to be reduced, not of the order. Lots already
    // frozen for other closes or for exercise are taken off, so two orders cannot promise the same
    // lot.
    auto it = ac.pos.find({c.code, close_dir, hedge});
    if (it == ac.pos.end()) return {0, 0};
    const Position& p = it->second;
    return {std::max(0, p.yd - p.frozen_yd - p.exec_frozen), std::max(0, p.td - p.frozen_td)};
  }

  std::string closed_text(const TContract& c, Account& ac) {
    std::string t = c.exchange == "CZCE" ? "未处于开盘状态" : "不是交易时间";
    if (ac.closed_tail) t += " Server message: " + hhmmss(now());
    return t;
  }

  void order_insert(BConn& c, Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    (void)c;
    const std::string& code = a[0].s;
    double price = a[2].d;
    int volume = a[3].i;
    char dir = a[4].c, offset = a[5].c, hedge = a[6].c, ptype = a[7].c;
    // Refusals through here come before an order exists: the call itself fails with a code from 2
    // to 8, and no reference is used up. Later checks leave the result at 0 and are reported by
    // replies.
    auto refuse = [&](int code_, const std::string& text) {
      r.result = code_;
      r.outs = {"", text};
    };
    const TContract* ct = contract(code);
    if (!ct) return refuse(2, "合约不存在");
    SimTime t = now();
    const bool in_auction_now = !open_for(*ct, t) && in_auction(*ct, t);
    if (!open_for(*ct, t) && !in_auction_now) return refuse(3, closed_text(*ct, ac));
    if (volume <= 0 || volume > 1000) return refuse(4, "报单数量不合法");
    // A price of 0 makes a market order whatever the type says. Such orders carry no limit, so
    // they skip the tick and band checks and are valued at the last price for the funds check.
    bool market_order = price == 0 || ptype == '1' || ptype == '3';
    if (in_auction_now && market_order) return refuse(3, closed_text(*ct, ac));  // limit orders only
    if (!market_order) {
      // The price in ticks must be a whole number. 2750.5 with tick 1 is off by half a tick and
      // refused, while the tolerance lets through 0.2 multiples that have no exact binary form.
      double steps = price / ct->tick;
      if (std::fabs(steps - std::round(steps)) > 1e-6) return refuse(5, "报单价格不是最小变动价位的整数倍");
    }
    if (market_order && ct->exchange == "SHFE") return refuse(6, "上期所不支持市价单");
    if (offset == '2') return refuse(7, "不支持强平");
    if (ac.next_ref >= 10000000) return refuse(8, "报单引用已用完");
    Order o;
    o.code = code;
    o.exchange = ct->exchange;
    // The number is taken after all synchronous refusals, so the sequence has no holes from them.
    // The limit above keeps references to at most seven digits.
    o.ref = std::to_string(ac.next_ref++);
    o.dir = dir;
    o.offset = offset;
    o.hedge = hedge;
    o.ptype = market_order ? (ptype == '3' ? '3' : '1') : '2';
    o.price = price;
    o.volume = volume;
    o.insert_time = hhmmss(t);
    o.note = a[8].s;
    r.result = 0;
    r.outs = {o.ref, ""};
    // Checks after the acceptance, answered by replies.
    auto snap_ = snap(*ct, t);
    if (offset == '0') {
      double per_lot = margin_per_lot(*ct, market_order ? last_price(*ct, t) : price, dir == '1', t);
      double f = fee(*ct, market_order ? last_price(*ct, t) : price, volume, 'o');
      double premium = ct->option() && dir == '0' ? (market_order ? last_price(*ct, t) : price) * ct->mult * volume : 0;
      // Margin, fee and, for a bought option, the whole premium must fit into the available funds.
      // The refused order is kept in the list as rejected, and its frozen amounts are still 0 at
      // this point.
      if (per_lot * volume + f + premium > funds_now(ac).available + 1e-6) {
        r.replies.push_back(rtext(6, 1, "可用资金不足"));
        ac.orders.push_back(o);
        ac.orders.back().status = '4';
        ac.orders.back().submit = '4';
        ac.orders.back().remark = "可用资金不足";
        return;
      }
      o.frozen_margin = per_lot * volume + premium;
      o.frozen_fee = f;
    } else {
      // A buy closes a short position and a sell closes a long one. The same rule is repeated in
      // release_close and fill, and the three have to agree for the freezes to come out even.
      char close_dir = dir == '0' ? '3' : '2';
      auto [yd, td] = closable(ac, *ct, close_dir, hedge);
      bool shfe = ct->exchange == "SHFE";
      int need = volume;
      // On SHFE the client says which part it closes: offset '3' takes today's lots and other
      // close offsets take yesterday's. Elsewhere yesterday's lots go first: with 3 old and 4 new
      // lots, a close of 5 takes 3 and 2.
      if (shfe && offset == '3') {
        if (need > td) {
          r.replies.push_back(rtext(6, 1, "平今数量超过可平今数量"));
          return;
        }
        o.close_td = need;
      } else if (shfe) {
        if (need > yd) {
          r.replies.push_back(rtext(6, 1, "平仓数量超过可平仓数量"));
          return;
        }
        o.close_yd = need;
      } else {
        if (need > yd + td) {
          r.replies.push_back(rtext(6, 1, "平仓数量超过可平仓数量"));
          return;
        }
        o.close_yd = std::min(need, yd);
        o.close_td = need - o.close_yd;
      }
      // The lots are frozen before matching. Each later way out, be it a fill, a rejection or a
      // cancel, gives them back through the counts stored in the order.
      Position& p = ac.pos[{ct->code, close_dir, hedge}];
      p.frozen_yd += o.close_yd;
      p.frozen_td += o.close_td;
      o.frozen_fee = 0;
    }
    // An upper limit of 0 means that the book has no price band. The check comes after the freeze,
    // so release_close is needed to return the lots of a close order.
    if (!market_order && snap_ && snap_->upper > 0 && (price > snap_->upper + 1e-9 || price < snap_->lower - 1e-9)) {
      o.status = '4';
      o.submit = '4';
      o.remark = "报单价格超出涨跌停板";
      release_close(ac, o);
      ac.orders.push_back(o);
      r.replies.push_back(rrec(21, order_rec(ac, o).bytes()));
      return;
    }
    o.status = '3';
    o.submit = '0';
    o.remark = "正在申报";
    // The first report goes out before the exchange has given a system number, the second one
    // below with it. Clients see both steps, as one answer.
    r.replies.push_back(rrec(21, order_rec(ac, o).bytes()));
    o.sysid = std::to_string(100000 + ac.next_sys++);
    std::string policy = policy_of(ac, code);
    if (policy == "reject") {
      o.status = '4';
      o.submit = '4';
      o.remark = "交易所拒绝报单";
      release_close(ac, o);
      o.frozen_margin = o.frozen_fee = 0;
      ac.orders.push_back(o);
      r.replies.push_back(rrec(21, order_rec(ac, o).bytes()));
      return;
    }
    o.submit = '3';
    o.remark = "已申报，未成交";
    o.auction = in_auction_now;
    // The order is stored before it is matched, because match_order and fill find it by its index
    // in the list. From here on the local o is a copy and no longer changes with the order.
    ac.orders.push_back(o);
    r.replies.push_back(rrec(21, order_rec(ac, o).bytes()));
    // Immediate matching at the request's time.
    std::string id = ac.id;
    size_t index = ac.orders.size() - 1;
    std::vector<Reply> fills;
    // At insert the order meets the displayed levels. The fills follow the acceptance in the same
    // answer, so the client knows the order before it hears of a trade.
    match_order(ac, index, t, true, fills);
    for (auto& f : fills) r.replies.push_back(f);
    (void)id;
  }

  std::string policy_of(const Account& ac, const std::string& code) const {
    // A policy for the contract itself wins over the one stored under the empty code, which covers
    // all contracts. Without either the order is matched against the book.
    auto it = ac.fill_policy.find(code);
    if (it != ac.fill_policy.end()) return it->second;
    it = ac.fill_policy.find("");
    return it != ac.fill_policy.end() ? it->second : "book";
  }

  void release_close(Account& ac, Order& o) {
    // Gives back what the order still holds frozen. The counts are set to 0 afterwards, so a
    // second call changes nothing; lots already filled were deducted in fill and are not returned
    // twice.
    if (o.offset == '0' || (!o.close_yd && !o.close_td)) return;
    char close_dir = o.dir == '0' ? '3' : '2';
    auto it = ac.pos.find({o.code, close_dir, o.hedge});
    if (it != ac.pos.end()) {
      it->second.frozen_yd = std::max(0, it->second.frozen_yd - o.close_yd);
      it->second.frozen_td = std::max(0, it->second.frozen_td - o.close_td);
    }
    o.close_yd = o.close_td = 0;
  }

  // Matching of one working order at t; fills and the reports go into out.
  void match_order(Account& ac, size_t index, SimTime t, bool at_insert, std::vector<Reply>& out) {
    Order& o = ac.orders[index];
    if (!o.working()) return;
    const TContract* ct = contract(o.code);
    if (!ct) return;
    std::string policy = policy_of(ac, o.code);
    if (policy == "never") return;
    // Orders do not trade outside the session. An auction order therefore rests here until the
    // exchange opens and tick offers it as a new one.
    if (!open_for(*ct, t)) return;
    auto s = snap(*ct, t);
    if (!s) return;
    if (impact) apply_impact(o.code, t, *s);
    bool buy = o.dir == '0';
    bool market_order = o.ptype != '2';
    int left = o.volume - o.traded;
    std::vector<std::pair<double, int>> fills;
    const auto& levels = buy ? s->asks : s->bids;
    // With this policy a limit order does not take the displayed levels when it is inserted; it
    // rests and fills at a later slot by the resting rule.
    if (policy == "cross" && at_insert) return;
    if (policy.rfind("partial:", 0) == 0) {
      // Gives up to this many lots at each matching, counting the insert as one. An order of 5
      // with partial:2 fills 2, 2 and then 1. A number below 1 counts as 1.
      int k = std::max(1, std::atoi(policy.c_str() + 8));
      double px = market_order ? (levels.empty() ? s->last : levels.front().first) : o.price;
      fills.push_back({px, std::min(k, left)});
    } else if (policy == "full") {
      double px = levels.empty() ? (market_order ? s->last : o.price) : levels.front().first;
      // The full policy fills at the best opposite price but does not break the limit: a buy at
      // 2748 against an ask of 2751 fills at 2748, a price that the book would not have given.
      if (!market_order && !levels.empty() && (buy ? px > o.price : px < o.price)) px = o.price;
      fills.push_back({px, left});
    } else if (at_insert || market_order) {
      // Marketable part against the displayed levels within the limit (market: within the band).
      double limit = market_order ? (buy ? (s->upper > 0 ? s->upper : 1e300) : s->lower) : o.price;
      // Walks from the best level outward. A buy of 12 limited to 2752 against 10 at 2751 and 5 at
      // 2752 gives two fills, 10 and 2. The first level beyond the limit ends the walk, so the
      // levels must be sorted.
      for (auto& [px, vol] : levels) {
        if (left <= 0) break;
        if (buy ? px > limit + 1e-9 : px < limit - 1e-9) break;
        int take = std::min(left, vol);
        if (take > 0) fills.push_back({px, take});
        left -= take;
      }
    } else {
      // A resting order fills when the slot trades at or through its price.
      bool through = buy ? (s->last > 0 && s->last <= o.price + 1e-9) ||
                               (!s->asks.empty() && s->asks.front().first <= o.price + 1e-9)
                         : (s->last >= o.price - 1e-9) || (!s->bids.empty() && s->bids.front().first >= o.price - 1e-9);
      // A resting order gets no more than its share of the volume traded in the slot. With 40 lots
      // traded and a participation of 25 percent that is 10 lots. The division rounds down, and a
      // share of 0 gives no fill.
      int64_t share = s->slot_volume * std::clamp(ac.participation, 0, 100) / 100;
      if (through && share > 0) fills.push_back({o.price, int(std::min<int64_t>(left, share))});
    }
    // Decides which count a fill uses up for the impact: a resting order takes from the slot's
    // traded volume, the others from the displayed level at their price.
    const bool resting = !(at_insert || market_order) && policy == "book";
    const std::string code = o.code;
    for (auto& [px, vol] : fills) {
      if (vol <= 0) continue;
      if (impact) {
        Used& u = used_of(code, t);
        if (resting) u.traded += vol;
        else u.levels[{buy ? 'a' : 'b', price_key(px)}] += vol;
      }
      fill(ac, index, px, vol, t, out);
    }
    Order& o2 = ac.orders[index];
    // A market order does not rest: what the levels could not fill is cancelled at once, with its
    // frozen lots and amounts released. The report follows the fills in the same list.
    if (market_order && o2.working()) {
      o2.status = '5';
      o2.remark = "市价剩余撤单";
      o2.cancel_time = hhmmss(t);
      release_close(ac, o2);
      o2.frozen_margin = o2.frozen_fee = 0;
      out.push_back(rrec(21, order_rec(ac, o2).bytes()));
    }
  }

  void fill(Account& ac, size_t index, double px, int vol, SimTime t, std::vector<Reply>& out) {
    // Books one fill: the position, the frozen parts, fee and profit, the trade record and the
    // order's state. o.traded is raised near the end, so the formulas before that see the count
    // without this fill.
    Order& o = ac.orders[index];
    const TContract* ct = contract(o.code);
    if (!ct) return;
    char pos_dir = o.dir == '0' ? '2' : '3';
    TradeRec tr;
    tr.code = o.code;
    tr.exchange = o.exchange;
    tr.ref = o.ref;
    tr.trade_id = std::to_string(ac.next_trade++);
    tr.sysid = o.sysid;
    tr.dir = o.dir;
    tr.offset = o.offset;
    tr.hedge = o.hedge;
    tr.price = px;
    tr.volume = vol;
    tr.time = hhmmss(t);
    tr.day = ac.day;
    double premium_sign = 0;
    if (o.offset == '0') {
      Position& p = ac.pos[{o.code, pos_dir, o.hedge}];
      p.td += vol;
      p.open_amount += px * vol * ct->mult;
      p.hold_amount += px * vol * ct->mult;
      if (!p.open_day) p.open_day = ac.day;
      tr.fee = fee(*ct, px, vol, 'o');
      double share = double(vol) / double(o.volume);
      // Releases the part of the remaining freeze that belongs to this fill. With 10 lots and
      // 1,000 frozen, a fill of 4 releases 400; a next fill of 3 is 0.3 of the order and half of
      // what is open, so 300 of the remaining 600 go.
      o.frozen_margin -= o.frozen_margin * share / std::max(1e-9, 1.0 - double(o.traded) / o.volume);
      o.frozen_fee -= o.frozen_fee * share / std::max(1e-9, 1.0 - double(o.traded) / o.volume);
      if (ct->option()) premium_sign = o.dir == '0' ? -1 : 1;
    } else {
      char close_dir = o.dir == '0' ? '3' : '2';
      Position& p = ac.pos[{o.code, close_dir, o.hedge}];
      // Uses the split made when the order was inserted, yesterday's lots first. The order's own
      // counts and the position's freezes go down together.
      int from_yd = std::min(vol, o.close_yd);
      int from_td = vol - from_yd;
      o.close_yd -= from_yd;
      o.close_td -= from_td;
      p.frozen_yd = std::max(0, p.frozen_yd - from_yd);
      p.frozen_td = std::max(0, p.frozen_td - from_td);
      // Each part closes at its own average prices.
      double m = ct->mult;
      // The averages are taken before the volumes change, as the divisions use the old counts. A
      // part without lots uses the fill price, which then has no effect because nothing is taken
      // from it.
      double yd_hold = p.yd ? p.yd_hold / (p.yd * m) : px, yd_open = p.yd ? p.yd_open / (p.yd * m) : px;
      double td_hold = p.td ? (p.hold_amount - p.yd_hold) / (p.td * m) : px;
      double td_open = p.td ? (p.open_amount - p.yd_open) / (p.td * m) : px;
      p.yd -= from_yd;
      p.td -= from_td;
      p.yd_hold -= yd_hold * from_yd * m;
      p.yd_open -= yd_open * from_yd * m;
      p.hold_amount -= (yd_hold * from_yd + td_hold * from_td) * m;
      p.open_amount -= (yd_open * from_yd + td_open * from_td) * m;
      // Average over the lots closed. With 3 lots at 2700 and 2 at 2760 the holding price is 2724;
      // selling 5 at 2750 with multiplier 10 gives 26 x 5 x 10 = 1,300.
      double hold = (yd_hold * from_yd + td_hold * from_td) / vol;
      double open = (yd_open * from_yd + td_open * from_td) / vol;
      double sign = close_dir == '2' ? 1 : -1;
      // Profit is measured from the holding price, which settlement moves every day, and not from
      // the opening price; earlier days' profit is already in the balance. The close detail shows
      // both prices.
      tr.close_profit = ct->option() ? 0 : sign * (px - hold) * vol * ct->mult;
      if (ct->option()) premium_sign = close_dir == '2' ? 1 : -1;
      // Yesterday's and today's lots can have different closing rates, so the fee is computed for
      // both parts and added.
      tr.fee = fee(*ct, px, from_yd, 'c') + fee(*ct, px, from_td, 't');
      CloseDetail cd{o.code, o.exchange, o.dir, p.open_day ? p.open_day : ac.day, vol, open, px, hold, tr.close_profit};
      ac.closes.push_back(cd);
      // p refers into the map and is gone after this line, so all that needs it has been read
      // before.
      if (p.volume() <= 0) ac.pos.erase({o.code, close_dir, o.hedge});
    }
    // An option premium is cash at the trade: paid when buying, received when selling, for opening
    // and closing alike. Buying 2 lots at 60 with multiplier 10 books -1,200. It goes into
    // close_profit because the balance has no field of its own for it.
    if (premium_sign != 0) ac.close_profit += premium_sign * px * vol * ct->mult;
    ac.close_profit += tr.close_profit;
    ac.fees += tr.fee;
    o.traded += vol;
    o.status = o.traded >= o.volume ? '0' : '1';
    o.remark = o.status == '0' ? "全部成交" : "部分成交";
    if (o.status == '0') o.frozen_margin = o.frozen_fee = 0;
    ac.trades.push_back(tr);
    report_fill(ac, o, tr, out);
  }

  Order last_reported;  // the state before the latest fill report (stale-return)

  void report_fill(Account& ac, const Order& o, const TradeRec& tr, std::vector<Reply>& out) {
    // The fill is already booked; rules for the fill event change only how it is told. They can
    // repeat a report, leave it out, or add an outdated one.
    std::map<std::string, std::string> facts{{"on", "fill"}, {"account", ac.id}, {"contract", o.code},
                                             {"day", std::to_string(ac.day)}};
    auto act = match(facts);
    bool dup = false, skip = false, stale = false;
    if (act)
      for (auto& x : *act) {
        dup |= x[0] == "dup-notice";
        skip |= x[0] == "skip-notice";
        stale |= x[0] == "stale-return";
      }
    std::vector<Reply> reps;
    if (ac.fill_notice) {
      Rec r = order_rec(ac, o);
      // With fill notices one order record stands for both returns: volume is 0, traded holds this
      // fill alone and left the open rest, and the trade number is added. Otherwise an order and a
      // trade record are sent, in the order the account asks for.
      r.i("volume", 0).i("traded", tr.volume).i("left", o.volume - o.traded).fl("price", tr.price);
      r.t("trade_id", tr.trade_id).t("insert_time", tr.time);
      reps.push_back(rrec(21, r.bytes()));
      if (dup) reps.push_back(rrec(21, r.bytes()));
    } else {
      Reply ord = rrec(21, order_rec(ac, o).bytes());
      Reply trd = rrec(22, trade_rec(tr).bytes());
      if (ac.trade_first) {
        reps.push_back(trd);
        reps.push_back(ord);
      } else {
        reps.push_back(ord);
        reps.push_back(trd);
      }
      if (dup) reps.push_back(ord);
    }
    if (skip) reps.clear();
    if (stale && !skip) {
      // Rebuilds the order as it was before this fill and sends that after the true reports. A
      // client that simply believes the last message ends up with the older state, which lets a
      // test check for that.
      Order older = o;
      older.traded = o.traded - tr.volume;
      older.status = older.traded > 0 ? '1' : '3';
      older.remark = older.traded > 0 ? "部分成交" : "已申报，未成交";
      reps.push_back(rrec(21, order_rec(ac, older).bytes()));
    }
    for (auto& r : reps) out.push_back(r);
  }

  void order_action(Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    std::string ref = zqfix::get_text(reinterpret_cast<const uint8_t*>(a[0].s.data()) + 128, 13);
    // Cancel refusals begin with the 13 raw bytes of the reference, zeros included, so the text
    // after it starts at a fixed place whatever the reference's length.
    std::string ref13(13, '\0');
    std::memcpy(ref13.data(), a[0].s.data() + 128, 13);
    Order* o = nullptr;
    for (auto& x : ac.orders)
      if (x.ref == ref) o = &x;
    if (!o) {
      r.replies.push_back(rtext(7, 1, ref13 + "找不到该委托"));
      return;
    }
    if (o->status == '0') {
      r.replies.push_back(rtext(7, 1, ref13 + (ac.cancel_alt ? "不允许撤销全部成交状态的委托单" : "委托已全部成交，不可撤单")));
      return;
    }
    if (!o->working()) {
      r.replies.push_back(rtext(7, 1, ref13 + "委托已撤销或已拒绝，不可撤单"));
      return;
    }
    // A cancel gives two reports: the request on its way and then the finished cancel. Both are in
    // the caller's answer, since this exchange decides at once.
    o->submit = '1';
    o->remark = "申请撤单";
    r.replies.push_back(rrec(21, order_rec(ac, *o).bytes()));
    cancel(ac, *o, "已撤单");
    r.replies.push_back(rrec(21, order_rec(ac, *o).bytes()));
  }

  // Ends an order and frees all it holds, but sends nothing: the caller makes the report. The
  // order stays in the list until the day changes, so queries still show it.
  void cancel(Account& ac, Order& o, const std::string& remark) {
    o.status = '5';
    o.remark = remark;
    o.cancel_time = hhmmss(now());
    release_close(ac, o);
    o.frozen_margin = o.frozen_fee = 0;
  }

  // ---- queries ----

  void query_contracts(Account& ac, Response& r) {
    load_contracts(trading_day(now()));
    // Puts ZZ in front of the codes, which gives a list in which the quote side finds none of its
    // contracts. The names and the other fields stay as they are.
    const bool unknown = w.untradable_codes || ac.contract_list == "untradable";
    for (auto& code : contract_order) {
      if (ac.contract_list == "none") break;
      const TContract& t = contracts[code];
      Rec x(TL::Instrument);
      x.t("exchange", t.exchange).t("code", unknown ? "ZZ" + t.code : t.code).t("name", t.name);
      x.t("product", t.option() ? t.product : t.product).t("underlying", t.underlying);
      x.u("class", uint8_t(t.cls)).u("option_type", uint8_t(t.otype)).u("trading", '1');
      x.i("multiplier", t.mult).i("delivery_year", t.ym / 100).i("delivery_month", t.ym % 100);
      x.i("max_market", 500).i("min_market", 1).i("max_limit", 1000).i("min_limit", 1);
      x.fl("tick", t.tick).fl("strike", t.strike).fl("underlying_multiple", 1);
      r.replies.push_back(rrec(8, x.bytes()));
    }
    r.replies.push_back(rnull(8));
  }

  Rec position_rec(Account& ac, const PosKey& k, const Position& p) {
    Rec x(TL::PositionHead);
    const TContract* c = contract(k.code);
    int v = p.volume();
    double m = c ? c->mult : 1;
    double open = v ? p.open_amount / (v * m) : 0, hold = v ? p.hold_amount / (v * m) : 0;
    x.t("code", k.code).u("dir", uint8_t(k.dir)).u("hedge", uint8_t(k.hedge)).u("price_mode", uint8_t(ac.price_mode));
    x.i("volume", v);
    double ref = c ? last_price(*c, now()) : 0;
    // The account's mode decides what the two value fields mean. Mode 1 gives total amounts; mode
    // 2 gives the average opening price, with the profit in the second field and the reference
    // price beside it; other modes give the two average prices.
    if (ac.price_mode == 1) {
      x.fl("open_value", p.open_amount).fl("holding_value", p.hold_amount);
    } else if (ac.price_mode == 2) {
      double d = k.dir == '2' ? ref - hold : hold - ref;
      x.fl("open_value", open).fl("holding_value", d * v * m).fl("ref_price", ref);
    } else {
      x.fl("open_value", open).fl("holding_value", hold);
    }
    return x;
  }

  void positions(Account& ac, Response& r) {
    for (auto& [k, p] : ac.pos)
      if (p.volume() > 0) r.replies.push_back(rrec(11, position_rec(ac, k, p).bytes()));
    r.replies.push_back(rnull(11));
  }

  void single_position(Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    std::string code = zqfix::get_text(reinterpret_cast<const uint8_t*>(a[0].s.data()), 32);
    PosKey k{code, a[1].c, a[2].c};
    auto it = ac.pos.find(k);
    // This query answers with one record in any case: a position the account does not have comes
    // back with volume 0 and the key that was asked for.
    Position none;
    r.replies.push_back(rrec(16, position_rec(ac, k, it == ac.pos.end() ? none : it->second).bytes()));
  }

  void trades_today(Account& ac, Response& r) {
    for (auto& t : ac.trades) r.replies.push_back(rrec(12, trade_rec(t).bytes()));
    r.replies.push_back(rnull(12));
  }

  void max_volume(BConn&, Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    const TContract* ct = contract(a[0].s);
    if (!ct) {
      r.replies.push_back(rtext(15, 1, "合约不存在"));
      return;
    }
    double price = a[2].d > 0 ? a[2].d : last_price(*ct, now());
    char dir = a[3].c, hedge = a[5].c;
    // The cost of opening one lot: margin, fee and, for a bought option, the premium. With 10,000
    // available and a cost of 2,760 the answer is 3 lots. Negative funds give 0.
    double per = margin_per_lot(*ct, price, dir == '1', now()) + fee(*ct, price, 1, 'o') +
                 (ct->option() && dir == '0' ? price * ct->mult : 0);
    int open = per > 0 ? int(std::floor(std::max(0.0, funds_now(ac).available) / per)) : 0;
    char close_dir = dir == '0' ? '3' : '2';
    auto [yd, td] = closable(ac, *ct, close_dir, hedge);
    bool shfe = ct->exchange == "SHFE";
    auto rec = [&](char off, int v) {
      Rec x(TL::MaxVolume);
      x.t("code", ct->code).u("dir", uint8_t(dir)).u("offset", uint8_t(off)).u("hedge", uint8_t(hedge)).i("volume", v);
      r.replies.push_back(rrec(15, x.bytes()));
    };
    rec('0', open);
    // On SHFE the two closing parts are told in separate records, as they need different offsets;
    // elsewhere one number covers both.
    rec('1', shfe ? yd : yd + td);
    if (shfe) rec('3', td);
  }

  void funds(Account& ac, Response& r) {
    FundsNow f = funds_now(ac);
    Rec x(TL::TradingAccount);
    x.t("account", ac.id).fl("pre_balance", ac.pre_balance).fl("deposit", ac.deposit).fl("withdraw", ac.withdraw);
    x.fl("frozen_margin", f.frozen_margin).fl("frozen_fee", f.frozen_fee).fl("margin", f.margin).fl("fee", ac.fees);
    x.fl("close_profit", ac.close_profit).fl("float_profit", f.float_profit).fl("available", f.available);
    x.fl("balance", f.balance).fl("static_balance", f.static_balance).fl("withdrawable", f.withdrawable);
    x.t("trading_day", std::to_string(ac.day));
    std::ostringstream t;
    t << "资金状况  币种：人民币\r\n"
      << "上日结存: " << num2(ac.pre_balance) << "\r\n出入金: " << num2(ac.deposit - ac.withdraw) << "\r\n"
      << "手续费: " << num2(ac.fees) << "\r\n平仓盈亏: " << num2(ac.close_profit) << "\r\n"
      << "持仓盈亏: " << num2(f.float_profit) << "\r\n动态权益: " << num2(f.balance) << "\r\n"
      << "保证金占用: " << num2(f.margin) << "\r\n冻结资金: " << num2(f.frozen_margin + f.frozen_fee) << "\r\n"
      << "可用资金: " << num2(f.available) << "\r\n可取资金: " << num2(f.withdrawable) << "\r\n";
    Reply rec = rrec(10, x.bytes());
    Reply file{10, 0, zqwire::F_FUNDS_FILE, t.str()};
    // The same figures go out as a record and as a text file, in the order set for the account or
    // with one of them left out. An unknown setting gives the record first and then the file.
    if (ac.funds_reply == "file+record") r.replies = {file, rec};
    else if (ac.funds_reply == "record") r.replies = {rec};
    else if (ac.funds_reply == "file") r.replies = {file};
    else r.replies = {rec, file};
  }

  void change_password(Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    int kind = a[0].i;
    // Kind 1 changes the funds password, other kinds the login password. pw is a reference, so the
    // assignment below stores the new one in the account, and the save after the call writes its
    // digest.
    state::Secret& pw = kind == 1 ? ac.funds_password : ac.password;
    if (a[1].s != pw) {
      r.replies.push_back(rtext(14, 1, "原密码错误"));
      return;
    }
    if (a[2].s.empty() || a[2].s.size() > 15) {
      r.replies.push_back(rtext(14, 1, "新密码不合法"));
      return;
    }
    pw = a[2].s;
    r.replies.push_back(rvalue(14, kind == 1 ? 1 : 0));
  }

  void cfmmc(Account& ac, Response& r) {
    if (!ac.cfmmc) {
      r.replies.push_back(rtext(35, 1, "未开通监控中心查询"));
      return;
    }
    Rec x(TL::Cfmmc);
    int y = ac.day / 10000, m = ac.day / 100 % 100, d = ac.day % 100;
    // Key and password follow from the account and the trading day alone. Repeated queries on one
    // day agree, and the next trading day gives new values.
    int key = zqfix::days_from_civil(y, m, d);
    char pw[24];
    std::snprintf(pw, sizeof pw, "%08X%08X", fnv(ac.id + ":" + std::to_string(ac.day)),
                  fnv(std::to_string(ac.day) + ":" + ac.id));
    x.t("company", "0001").t("user", ac.id).i("key_id", key).t("password", pw);
    r.replies.push_back(rrec(35, x.bytes()));
  }

  // ---- exercise ----

  void exec_insert(BConn&, Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    const TContract* ct = contract(a[0].s);
    if (!ct || !ct->option()) {
      r.result = 2;
      r.outs = {"", "合约不存在"};
      return;
    }
    int vol = a[2].i;
    char hedge = a[4].c, action = a[5].c;
    SimTime t = now();
    r.result = 0;
    ExecRec e;
    e.code = ct->code;
    e.exchange = ct->exchange;
    e.hedge = hedge;
    e.action = action;
    e.side = a[6].c;
    e.volume = vol;
    e.time = hhmmss(t);
    e.day = ac.day;
    // The number is given before the exercise checks, so a refused request has a reference as well
    // and the reply about it can be told apart. Numbers run on across days.
    e.number = ac.next_exec++;
    e.ref = std::to_string(e.number);
    r.outs = {e.ref, ""};
    // An American option can be exercised up to its last day, the others on that day only. The
    // exchange must be open as well.
    bool window = american(*ct) ? ac.day <= ct->last_day : ac.day == ct->last_day;
    if (!window || !open_for(*ct, t)) {
      r.replies.push_back(rtext(45, 1, "不在行权时间"));
      return;
    }
    auto it = ac.pos.find({ct->code, '2', hedge});
    // Lots held for closing orders or earlier exercise requests are not free. The iterator is
    // valid below whenever the volume test passes, because a missing position has 0 free lots.
    int free_ = it == ac.pos.end() ? 0 : it->second.volume() - it->second.exec_frozen - it->second.frozen_yd - it->second.frozen_td;
    if (vol <= 0 || free_ < vol) {
      r.replies.push_back(rtext(45, 1, "期权持仓不够"));
      return;
    }
    // The lots are set aside now and exercised at the day's settlement. Until then they cannot be
    // closed, and a cancel gives them back.
    it->second.exec_frozen += vol;
    e.result = 'n';
    e.remark = "没有执行";
    ac.execs.push_back(e);
    r.replies.push_back(rrec(48, exec_rec(e).bytes()));
  }

  void exec_action(Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    uint32_t number;
    // Copied bytewise, since the field has no guaranteed alignment inside the text buffer.
    std::memcpy(&number, a[0].s.data() + 168, 4);
    for (auto& e : ac.execs)
      if (e.number == number) {
        // A request already carried out or cancelled leaves the loop and gets the same refusal as
        // an unknown number.
        if (e.result != 'n') break;
        e.result = 'c';
        e.remark = "已经取消";
        e.cancel_time = hhmmss(now());
        auto it = ac.pos.find({e.code, '2', e.hedge});
        if (it != ac.pos.end()) it->second.exec_frozen = std::max(0, it->second.exec_frozen - e.volume);
        r.replies.push_back(rrec(48, exec_rec(e).bytes()));
        return;
      }
    r.replies.push_back(rtext(46, 1, "行权宣告不可撤销"));
  }

  // ---- banks ----

  Bank* bank_of(BConn& c, Account& ac, const std::vector<zqwire::Arg>& a, Response& r, int kind_reply) {
    // Finds the bank by the id at the start of the record. On failure the refusal is already among
    // the replies under the caller's kind, so callers just return.
    std::string id = zqfix::get_text(reinterpret_cast<const uint8_t*>(a[0].s.data()), 4);
    Bank* b = nullptr;
    for (auto& x : ac.banks)
      if (x.id == id) b = &x;
    if (!b) {
      r.replies.push_back(rtext(kind_reply, 1, "银行不存在"));
      return nullptr;
    }
    // The account text the kind in force prescribes: the bank account (kind 1) or the second id.
    const std::string& want = kind_of(ac, c) == 1 ? b->account : b->second;
    if (a[1].s != want) {
      r.replies.push_back(rtext(kind_reply, 1, "银行账号错误"));
      return nullptr;
    }
    return b;
  }

  void bank_balance(BConn& c, Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    Bank* b = bank_of(c, ac, a, r, 24);
    if (!b) return;
    if (a[3].s != b->password) return r.replies.push_back(rtext(24, 1, "银行密码错误"));
    if (a[2].s != ac.funds_password) return r.replies.push_back(rtext(24, 1, "资金密码错误"));
    Rec x(TL::BankBalance);
    x.t("bank_id", b->id).t("second_id", b->second).fl("balance", b->balance).fl("fetchable", b->balance);
    r.replies.push_back(rrec(24, x.bytes()));
  }

  void bank_detail(BConn& c, Account& ac, const std::vector<zqwire::Arg>& a, Response& r) {
    Bank* b = bank_of(c, ac, a, r, 25);
    if (!b) return;
    std::ostringstream t;
    t << "日期 时间 银行 类型 金额\r\n";
    for (auto& x : ac.transfers)
      if (x.bank == b->id) t << x.day << " " << x.time << " " << b->name << " " << x.kind << " " << num2(x.amount) << "\r\n";
    r.replies.push_back(rfile(25, t.str()));
  }

  void transfer(BConn& c, Account& ac, int slot, const std::vector<zqwire::Arg>& a, Response& r) {
    int kind = slot == 37 ? 26 : 27;
    Bank* b = bank_of(c, ac, a, r, kind);
    if (!b) return;
    double amount = a[4].d;
    if (a[3].s != b->password) return r.replies.push_back(rtext(kind, 1, "银行密码错误"));
    if (a[2].s != ac.funds_password) return r.replies.push_back(rtext(kind, 1, "资金密码错误"));
    // Written as a negation so that a value that is not a number is refused too; comparing with <=
    // 0 would let it pass.
    if (!(amount > 0)) return r.replies.push_back(rtext(kind, 1, "转账金额不合法"));
    Transfer tr{ac.day, hhmmss(now()), b->id, kind == 26 ? "银行转期货" : "期货转银行", amount};
    if (kind == 26) {
      if (amount > b->balance) return r.replies.push_back(rtext(kind, 1, "银行余额不足"));
      b->balance -= amount;
      ac.deposit += amount;
    } else {
      FundsNow f = funds_now(ac);
      if (amount > f.withdrawable) return r.replies.push_back(rtext(kind, 1, "可取资金不足"));
      // The floor must remain after the transfer. With 5,000 withdrawable and a floor of 1,000, a
      // request for 4,500 is refused and one for 4,000 goes through.
      if (f.withdrawable - amount < ac.withdraw_floor) return r.replies.push_back(rtext(kind, 1, "超过出金下限"));
      b->balance += amount;
      ac.withdraw += amount;
    }
    ac.transfers.push_back(tr);
    r.replies.push_back(rtext(kind, 0, "转账成功"));
  }

  // ---- history files ----

  void money_history(Account& ac, const std::string& from, const std::string& to, Response& r) {
    int f = std::atoi(from.c_str()), t = std::atoi(to.c_str());
    std::ostringstream o;
    o << "日期 入金 出金\r\n";
    for (auto& [day, l] : ac.ledger)
      if (day >= f && day <= t && (l.deposit != 0 || l.withdraw != 0))
        o << day << " " << num2(l.deposit) << " " << num2(l.withdraw) << "\r\n";
    // Settled days are listed from the ledger, so single transfers are added only for days after
    // the last settlement; listing them all would show those days twice.
    for (auto& x : ac.transfers)
      if (x.day >= f && x.day <= t && x.day > settled_for(ac))
        o << x.day << " " << (x.kind == "银行转期货" ? num2(x.amount) : "0.00") << " "
          << (x.kind == "银行转期货" ? "0.00" : num2(x.amount)) << "\r\n";
    r.replies.push_back(rfile(17, o.str()));
  }

  void trade_history(Account& ac, const std::string& from, const std::string& to, Response& r) {
    int f = std::atoi(from.c_str()), t = std::atoi(to.c_str());
    std::ostringstream o;
    o << "成交日期 合约 买卖 开平 成交价 手数 成交编号\r\n";
    // Trades come from the ledger alone: those of the running day appear here once it has been
    // settled.
    for (auto& [day, l] : ac.ledger)
      if (day >= f && day <= t)
        for (auto& x : l.trades)
          o << day << " " << x.code << " " << (x.dir == '0' ? "买" : "卖") << " " << (x.offset == '0' ? "开" : "平")
            << " " << fmt("%g", x.price) << " " << x.volume << " " << x.trade_id << "\r\n";
    r.replies.push_back(rfile(17, o.str()));
  }

  void position_detail(Account& ac, Response& r) {
    std::ostringstream o;
    o << "合约 买卖 昨仓 今仓 开仓均价\r\n";
    for (auto& [k, p] : ac.pos) {
      const TContract* c = contract(k.code);
      if (!c || p.volume() <= 0) continue;
      o << k.code << " " << (k.dir == '2' ? "买" : "卖") << " " << p.yd << " " << p.td << " "
        << num2(p.open_amount / (p.volume() * c->mult)) << "\r\n";
    }
    r.replies.push_back(rfile(17, o.str()));
  }

  // ---- settlement and statements ----

  double settle_price(const TContract& c, SimTime t) {
    // Takes the settlement price when the market has one, then the last price, then the reference,
    // so that settlement works at any hour and without a market.
    auto s = snap(c, t);
    if (s && s->settle > 0) return s->settle;
    if (s && s->last > 0) return s->last;
    return ref_price(c);
  }

  // The last price of a past trading day's hh:mm (Beijing time), the reference without a market.
  double past_price(const TContract& c, int day, int hh, int mm) {
    auto s = snap(c, zqfix::sim_time_from_beijing(day, hh, mm, 0));
    double px = s && s->last > 0 ? s->last : ref_price(c);
    double r = std::round(px / c.tick) * c.tick;
    return r < c.tick ? c.tick : r;
  }

  void open_account(Account& ac, int today) {
    ac.day = today;
    // The synthetic past: the account opens HistoryDays trading days back with its deposit;
    // a seeded plan of round trips; the declared positions are opened the day before today.
    std::vector<int> days;
    int d = today;
    for (int k = 0; k < std::max(1, ac.history_days); ++k) {
      // Walks back one trading day at a time and inserts at the front, so the list ends up oldest
      // first. At least one past day is made, because the declared positions need a day on which
      // they were opened.
      d = w.prev_trading_day(d, 2000);
      days.insert(days.begin(), d);
    }
    ac.pre_balance = 0;
    ac.deposit = ac.initial;
    // The past is traded in today's contracts (the listing of one day serves every past day).
    load_contracts(today);
    static const char* liquid[] = {"cu", "m", "SR", "IF", "TF"};
    SimTime save_last = last;
    // Each past day is played with the account's normal fields and then settled, so its closing
    // balance carries into the next one. The opening deposit belongs to the first day.
    for (size_t i = 0; i < days.size(); ++i) {
      int day = days[i];
      ac.day = day;
      if (i > 0) ac.deposit = 0;
      ac.withdraw = 0;
      ac.fees = ac.close_profit = 0;
      ac.trades.clear();
      ac.closes.clear();
      // The plan depends on the account, the day and the world's seed, not on chance: the same
      // world gives the same past at every start, and different accounts get different trades.
      uint32_t h = fnv(ac.id + std::to_string(day) + std::to_string(w.seed));
      // About one day in three gets a round trip. The first day, which carries the deposit, and
      // the last, which carries the declared positions, are left out, and so are accounts opened
      // with less than 100,000.
      if (i > 0 && i + 1 < days.size() && h % 3 == 0 && ac.initial >= 100000) {
        // One round trip of one lot on a liquid product's nearest contract.
        const char* prod = liquid[(h >> 4) % 5];
        for (auto& code : contract_order) {
          const TContract& c = contracts[code];
          if (c.product != prod) continue;
          // The price engine's minute paths give the prices of the day; the flat scripted book
          // has none, so the plan spreads the prices around its reference itself.
          double p1 = past_price(c, day, 10, 1), p2 = past_price(c, day, 14, 1);
          if (market == scripted) {
            // Moves the prices by -10 to +10 ticks, taken from different bits of the hash so that
            // the two shifts vary independently. Without this, both trades would be at the
            // reference and the day would show no profit.
            p1 += c.tick * double(int((h >> 8) % 21) - 10);
            p2 = p1 + c.tick * double(int((h >> 16) % 21) - 10);
          }
          char dir = (h >> 24) & 1 ? '0' : '1';
          double sign = dir == '0' ? 1 : -1;
          TradeRec a{code, c.exchange, "1", "1", "100001", "10:01:00", dir, '0', '1', p1, fee(c, p1, 1, 'o'), 0, 1, day};
          TradeRec b{code, c.exchange, "2", "2", "100002", "14:01:00", dir == '0' ? '1' : '0', '1', '1', p2,
                     fee(c, p2, 1, 't'), sign * (p2 - p1) * c.mult, 1, day};
          ac.trades = {a, b};
          ac.fees = a.fee + b.fee;
          ac.close_profit = b.close_profit;
          ac.closes.push_back({code, c.exchange, b.dir, day, 1, p1, p2, p1, b.close_profit});
          break;
        }
      }
      if (i > 0 && i % 7 == 3 && ac.initial >= 100000) ac.deposit = 10000;  // a deposit on some days
      if (i + 1 == days.size()) {
        // The declared positions of yesterday.
        for (auto& [code, dir, vol] : ac.yd_init) {
          auto it = contracts.find(code);
          if (it == contracts.end()) continue;
          const TContract& c = it->second;
          double px = past_price(c, day, 10, 30);
          Position& p = ac.pos[{code, dir, '1'}];
          // Opened as volume of that day. The settlement at the end of the loop turns it into
          // yesterday's volume, so today starts with these lots as old ones.
          p.td += vol;
          p.open_amount += px * vol * c.mult;
          p.hold_amount += px * vol * c.mult;
          p.open_day = day;
          TradeRec t{code, c.exchange, std::to_string(ac.trades.size() + 1), std::to_string(ac.trades.size() + 1),
                     "1000" + std::to_string(ac.trades.size() + 1), "10:30:00", dir == '2' ? '0' : '1', '0', '1',
                     px, fee(c, px, vol, 'o'), 0, vol, day};
          ac.trades.push_back(t);
          ac.fees += t.fee;
        }
      }
      settle(ac, day);
    }
    last = save_last;
    // Returns the account to the present with empty day figures. The balance, the positions and
    // the ledger built above remain.
    ac.day = today;
    ac.deposit = ac.withdraw = ac.fees = ac.close_profit = 0;
    ac.trades.clear();
    ac.closes.clear();
    load_contracts(today);
  }

  // Settles the account's day: marks every position to the settlement price, books the day into
  // the ledger, moves today's volumes into yesterday's and finishes the day's exercise orders.
  std::vector<Reply> settle(Account& ac, int day) {
    std::vector<Reply> out;
    // Prices are asked for at 15:30 of the settled day, also when the settlement runs later
    // because the day change triggered it.
    SimTime t = zqfix::sim_time_from_beijing(day, 15, 30, 0);
    // Exercise orders of the day.
    for (auto& e : ac.execs) {
      // Pending requests are carried out before the positions are marked, so exercised lots are
      // gone by then and the futures they produce take part in the marking.
      if (e.result != 'n') continue;
      auto cit = contracts.find(e.code);
      if (cit == contracts.end()) continue;
      const TContract& c = cit->second;
      auto pit = ac.pos.find({e.code, '2', e.hedge});
      if (pit == ac.pos.end()) continue;
      Position& p = pit->second;
      p.exec_frozen = std::max(0, p.exec_frozen - e.volume);
      int vol = std::min(e.volume, p.volume());
      double hold = p.volume() ? p.hold_amount / (p.volume() * c.mult) : 0;
      double open = p.volume() ? p.open_amount / (p.volume() * c.mult) : 0;
      // Exercised lots come from yesterday's part first. The averages above were taken before the
      // volumes change, and the amounts are reduced in proportion.
      int from_yd = std::min(vol, p.yd);
      if (p.yd) {
        p.yd_hold -= p.yd_hold / p.yd * from_yd;
        p.yd_open -= p.yd_open / p.yd * from_yd;
      }
      p.yd -= from_yd;
      p.td -= vol - from_yd;
      p.hold_amount -= hold * vol * c.mult;
      p.open_amount -= open * vol * c.mult;
      if (e.action == '1') {
        if (cash_settled(c)) {
          double under = c.anchor;
          if (auto it = contracts.find(c.underlying); it != contracts.end()) under = settle_price(it->second, t);
          // Cash settlement pays the difference between underlying and strike. A call with strike
          // 2700, the underlying settled at 2750, 2 lots and multiplier 10 pays 1,000. Out of the
          // money it pays nothing.
          double intrinsic = c.otype == '1' ? std::max(0.0, under - c.strike) : std::max(0.0, c.strike - under);
          ac.close_profit += intrinsic * vol * c.mult;
        } else if (auto it = contracts.find(c.underlying); it != contracts.end()) {
          char fdir = c.otype == '1' ? '2' : '3';
          // The future is opened at the strike, long for a call and short for a put; the marking
          // below then brings its gain or loss. Adding to a map leaves p and pit valid, so they
          // can still be used after this.
          Position& f = ac.pos[{c.underlying, fdir, e.hedge}];
          f.td += vol;
          f.open_amount += c.strike * vol * it->second.mult;
          f.hold_amount += c.strike * vol * it->second.mult;
          if (!f.open_day) f.open_day = day;
        }
      }
      if (p.volume() <= 0) ac.pos.erase(pit);
      e.result = '0';
      e.remark = "执行成功";
      out.push_back(rrec(48, exec_rec(e).bytes()));
    }
    DayLedger l;
    l.day = day;
    l.open_balance = ac.pre_balance;
    l.deposit = ac.deposit;
    l.withdraw = ac.withdraw;
    l.fees = ac.fees;
    l.close_profit = ac.close_profit;
    l.trades = ac.trades;
    l.closes = ac.closes;
    double mtm = 0, margin = 0;
    std::map<std::pair<std::string, char>, DayLedger::Pos> summary;
    // Entries are removed while walking, so the iterator moves on either through erase or at the
    // end of the body.
    for (auto it = ac.pos.begin(); it != ac.pos.end();) {
      const PosKey& k = it->first;
      Position& p = it->second;
      auto cit = contracts.find(k.code);
      if (cit == contracts.end() || p.volume() <= 0) {
        // Expired or unknown contracts leave the book at settlement.
        it = ac.pos.erase(it);
        continue;
      }
      const TContract& c = cit->second;
      double sp = settle_price(c, t);
      double hold = p.hold_amount / (p.volume() * c.mult);
      double sign = k.dir == '2' ? 1 : -1;
      // Marking profit is measured from the holding price. Options get none, as their premium was
      // booked in cash. The statement row below measures from the opening price, so the two differ
      // for positions held over several days.
      double pnl = c.option() ? 0 : sign * (sp - hold) * p.volume() * c.mult;
      mtm += pnl;
      double m = margin_per_lot(c, sp, k.dir == '3', t) * p.volume();
      margin += m;
      // Long and short of a contract with the same hedge flag share one row of the statement, with
      // margin and profit added up.
      auto& row = summary[{k.code, k.hedge}];
      row.code = k.code;
      row.exchange = c.exchange;
      row.hedge = k.hedge;
      double open = p.open_amount / (p.volume() * c.mult);
      if (k.dir == '2') {
        row.buy = p.volume();
        row.buy_price = open;
      } else {
        row.sell = p.volume();
        row.sell_price = open;
      }
      row.settle = sp;
      row.float_profit += c.option() ? 0 : sign * (sp - open) * p.volume() * c.mult;
      row.margin += m;
      // Mark to market; today's volumes become yesterday's.
      p.hold_amount = sp * p.volume() * c.mult;
      // After marking, the holding price of the whole position is the settlement price, and
      // tomorrow's profit starts there. 3 long lots held at 2700 and settled at 2720 with
      // multiplier 10 book 600 and go on at 2720.
      p.yd_hold = p.hold_amount;
      p.yd_open = p.open_amount;
      p.yd += p.td;
      p.td = 0;
      // The freezes are dropped with the day. Orders cancelled further down try to release them
      // again, and the lower bound of 0 in release_close takes care of that.
      p.frozen_yd = p.frozen_td = 0;
      // Options at expiry that were not exercised are abandoned.
      if (c.option() && c.last_day <= day) {
        it = ac.pos.erase(it);
        continue;
      }
      ++it;
    }
    for (auto& [k, row] : summary) l.positions.push_back(row);
    l.float_profit = mtm;
    l.margin = margin;
    // With 100,000 at the start, 200 closed profit, 600 marking profit and 30 fees the day closes
    // at 100,770. This becomes the next day's opening balance, and the flows are reset so that
    // they are not counted twice.
    l.close_balance = l.open_balance + l.deposit - l.withdraw + l.close_profit + mtm - l.fees;
    l.available = l.close_balance - margin;
    ac.ledger[day] = l;
    ac.pre_balance = l.close_balance;
    ac.deposit = ac.withdraw = ac.fees = ac.close_profit = 0;
    // These cancels are not part of the returned reports, which hold the exercise results alone.
    for (auto& o : ac.orders)
      if (o.working()) cancel(ac, o, "收盘撤单");
    return out;
  }

  void settlement_info(Account& ac, const std::string& date, Response& r) {
    // An empty date means the latest settled day. A day that is not settled or had no trading and
    // a day held back by the unpublish command get different refusal texts.
    int day = date.empty() ? settled_for(ac) : std::atoi(date.c_str());
    if (day == 0 || !ac.ledger.count(day) || !w.is_trading_day(day, 2000)) {
      r.replies.push_back(rtext(4, 1, "结算单未生成"));
      return;
    }
    if (ac.unpublished.count(day)) {
      r.replies.push_back(rtext(4, 1, "结算单未发布"));
      return;
    }
    r.replies.push_back(rfile(4, statement_text(ac, day)));
  }

  static std::string exch_name(const std::string& ex) {
    if (ex == "SHFE") return "上期所";
    if (ex == "DCE") return "大商所";
    if (ex == "CZCE") return "郑商所";
    if (ex == "CFFEX") return "中金所";
    return "上交所";
  }
  static std::string hedge_name(char h) { return h == '2' ? "套利" : h == '3' ? "套保" : "投机"; }

  std::string statement_text(const Account& ac, int day) {
    auto it = ac.ledger.find(day);
    if (it == ac.ledger.end()) return {};
    const DayLedger& l = it->second;
    std::ostringstream o;
    const char* rule = "--------------------------------------------------------------------------------\r\n";
    // The table form is complete in itself and returns early; the keyword form follows below. Both
    // print the same ledger day, so a new figure has to be added in two places.
    if (ac.form == "table") {
      const char* trule = "|==============================================================================|\r\n";
      o << "                              模拟期货经纪有限公司\r\n";
      o << "                              客户交易结算日报\r\n\r\n";
      o << "客户帐单_交易编码\r\n" << trule;
      o << "| 客户号 | 客户名称 | 日期 |\r\n" << trule;
      o << "| " << ac.id << " | " << ac.name << " | " << day << " |\r\n" << trule << "\r\n";
      o << "客户帐单_资金清单\r\n" << trule;
      o << "| 上日结存 | 入金 | 出金 | 手续费 | 平仓盈亏 | 持仓盈亏 | 当日结存 | 保证金占用 | 可用资金 |\r\n" << trule;
      o << "|| " << num2(l.open_balance) << " || " << num2(l.deposit) << " || " << num2(l.withdraw) << " || "
        << num2(l.fees) << " || " << num2(l.close_profit) << " || " << num2(l.float_profit) << " || "
        << num2(l.close_balance) << " || " << num2(l.margin) << " || " << num2(l.available) << " ||\r\n"
        << trule << "\r\n";
      o << "成交记录\r\n" << trule;
      o << "| 成交日期 | 交易所 | 品种 | 交割期 | 买卖 | 投保 | 成交价 | 手数 | 成交额 | 开平 | 手续费 | 平仓盈亏 |\r\n" << trule;
      for (auto& t : l.trades) {
        // Splits a trade code at its first character that is no letter: m1709 gives product m and
        // month 1709. For a code that starts with digits the product stays empty.
        std::string prod = t.code, month;
        size_t k = 0;
        while (k < prod.size() && std::isalpha(uint8_t(prod[k]))) ++k;
        month = prod.substr(k);
        prod = prod.substr(0, k);
        o << "| " << day << " | " << exch_name(t.exchange) << " | " << prod << " | " << month << " | "
          << (t.dir == '0' ? "买" : "卖") << " | " << hedge_name(t.hedge) << " | " << fmt("%g", t.price) << " | "
          << t.volume << " | " << num2(t.price * t.volume * mult_of(t.code)) << " | "
          << (t.offset == '0' ? "开" : "平") << " | " << num2(t.fee) << " | " << num2(t.close_profit) << " |\r\n";
      }
      o << "|------------------------------------------------------------------------------|\r\n\r\n";
      o << "持仓汇总\r\n" << trule;
      o << "| 合约 | 合约名称 | 买持 | 买均价 | 卖持 | 卖均价 | 今结算 | 浮动盈亏 | 保证金占用 | 投保 |\r\n" << trule;
      for (auto& p : l.positions)
        o << "| " << p.code << " |  | " << p.buy << " | " << num2(p.buy_price) << " | " << p.sell << " | "
          << num2(p.sell_price) << " | " << fmt("%g", p.settle) << " | " << num2(p.float_profit) << " | "
          << num2(p.margin) << " | " << hedge_name(p.hedge) << " |\r\n";
      o << "|------------------------------------------------------------------------------|\r\n";
      return o.str();
    }
    o << "                              模拟期货经纪有限公司\r\n";
    o << "                              交易结算单(盯市)\r\n";
    o << "客户号: " << ac.id << "        客户名称: " << ac.name << "        日  期: " << day << "\r\n\r\n";
    o << "资金状况  币种：人民币\r\n";
    o << "上日结存: " << num2(l.open_balance) << "    出入金: " << num2(l.deposit - l.withdraw)
      << "    手续费: " << num2(l.fees) << "\r\n";
    o << "当日结存: " << num2(l.close_balance) << "    保证金占用: " << num2(l.margin)
      << "    可用资金: " << num2(l.available) << "\r\n\r\n";
    o << "成交记录\r\n" << rule;
    o << "成交日期 交易所 合约 买卖 投保 成交价 手数 成交额 开平 手续费 平仓盈亏\r\n" << rule;
    for (auto& t : l.trades)
      o << day << " " << exch_name(t.exchange) << " " << t.code << " " << (t.dir == '0' ? "买" : "卖") << " "
        << hedge_name(t.hedge) << " " << fmt("%g", t.price) << " " << t.volume << " "
        << num2(t.price * t.volume * mult_of(t.code)) << " " << (t.offset == '0' ? "开" : "平") << " "
        << num2(t.fee) << " " << num2(t.close_profit) << "\r\n";
    o << rule << "\r\n";
    o << "平仓明细\r\n" << rule;
    o << "平仓日期 交易所 合约 买卖 成交价 开仓日期 开仓价 手数 昨结算 平仓盈亏\r\n" << rule;
    for (auto& c : l.closes)
      o << day << " " << exch_name(c.exchange) << " " << c.code << " " << (c.dir == '0' ? "买" : "卖") << " "
        << fmt("%g", c.price) << " " << c.open_day << " " << fmt("%g", c.open_price) << " " << c.volume << " "
        << fmt("%g", c.pre_settle) << " " << num2(c.profit) << "\r\n";
    o << rule << "\r\n";
    o << "持仓汇总\r\n" << rule;
    o << "合约 买持 买均价 卖持 卖均价 今结算 浮动盈亏 保证金占用 投保\r\n" << rule;
    for (auto& p : l.positions)
      o << p.code << " " << p.buy << " " << num2(p.buy_price) << " " << p.sell << " " << num2(p.sell_price) << " "
        << fmt("%g", p.settle) << " " << num2(p.float_profit) << " " << num2(p.margin) << " " << hedge_name(p.hedge)
        << "\r\n";
    o << rule;
    return o.str();
  }

  double mult_of(const std::string& code) {
    auto it = contracts.find(code);
    return it == contracts.end() ? 1 : it->second.mult;
  }

  // ---- the clock ----

  void on_time(SimTime t) {
    if (!started) return;
    // When the simulated clock is set back, nothing is undone: the new time becomes the starting
    // point and work goes on from there.
    if (t < last) {
      last = t;
      return;
    }
    bool any_working = false;
    for (auto& [id, ac] : accounts)
      for (auto& o : ac.orders) any_working |= o.working();
    // Working orders need every slot, but without them minute steps are enough for sessions and
    // settlement, which keeps a long jump cheap. It is decided once, as no new orders arrive
    // inside this loop.
    SimTime step = any_working ? kSlotMs : kMinuteMs;
    SimTime cur = last;
    while (cur < t) {
      // Steps land on multiples of the step and not on offsets from the start: from 1,200 ms with
      // a step of 500 the next stop is 1,500. The settlement and day-end tests depend on meeting
      // whole minutes. The last step is cut to t.
      SimTime next = (cur / step + 1) * step;
      if (next > t) next = t;
      if (step == kMinuteMs && (next % kMinuteMs) != 0 && next != t) next = std::min(t, (next / kMinuteMs + 1) * kMinuteMs);
      cur = next;
      tick(cur);
    }
    last = t;
  }

  void tick(SimTime t) {
    // Exchange states.
    for (int i = 0; i < kExchangeCount; ++i) {
      int st = ex_override[i].empty() ? exchange_state(i, t) : (ex_override[i] == "open" ? 1 : 2);
      if (st != ex_state[i]) {
        // Sent only on a change, to all logged-in connections. The value holds the state in the
        // low half and the exchange number above: DCE, number 1, opening gives 1 + 65,536 =
        // 65,537.
        ex_state[i] = st;
        for (auto& [id, c] : conns)
          if (!c->account.empty()) send(*c, reply_bytes(rvalue(30, int64_t(st) | (int64_t(i) << 16))));
      }
    }
    // Resting orders at this slot; the day's end cancels what still works.
    int hhmm = beijing_hhmm(t);
    for (auto& [id, ac] : accounts) {
      if (ac.day == 0) continue;
      // Gathers everything that happened to the account in this step and sends it as one block, in
      // the order it happened.
      std::vector<Reply> out;
      for (size_t k = 0; k < ac.orders.size(); ++k) {
        if (!ac.orders[k].working()) continue;
        const TContract* ct = contract(ac.orders[k].code);
        if (!ct) continue;
        // An auction order meets the opening book like a new order, once the session is open.
        const bool opening = ac.orders[k].auction && open_for(*ct, t);
        // opening goes in as the insert flag, so the auction order takes the displayed levels. The
        // flag in the order is cleared right after, and from the next slot on it fills like any
        // resting order.
        match_order(ac, k, t, opening, out);
        if (opening) ac.orders[k].auction = false;
        // Checked after matching, so an order still working at the last minute gets its chance
        // before it is cancelled.
        if (ac.orders[k].working() && is_day_end(*ct, t)) {
          cancel(ac, ac.orders[k], "收盘撤单");
          out.push_back(rrec(21, order_rec(ac, ac.orders[k]).bytes()));
        }
      }
      // Settles at 15:30 exactly once: the minute must be whole, the calendar day must be the
      // account's trading day, and the ledger must not yet reach it.
      if (hhmm == 1530 && t % kMinuteMs == 0 && w.is_trading_day(beijing_ymd(t), 2000) && settled_for(ac) < ac.day &&
          ac.day == beijing_ymd(t)) {
        for (auto& r : settle(ac, ac.day)) out.push_back(r);
      }
      if (!out.empty()) push(ac.id, out);
    }
    // From 15:30 to 20:58 the clock leaves a settled account on its day, so evening queries still
    // see it. A call or a command in that span can roll it earlier through roll_day.
    if (hhmm >= 2059 || hhmm < 1530)
      for (auto& [id, ac] : accounts)
        if (ac.day && trading_day(t) != ac.day) roll_day(ac);
  }

  // The minute at which the contract's trading day ends (the end of its last session).
  bool is_day_end(const TContract& c, SimTime t) const {
    if (!c.cat || c.cat->sessions.empty() || t % kMinuteMs != 0) return false;
    // Session ends past midnight are written with hours above 24, so 2630 is compared as 230.
    // Other minutes, and days on which the market does not trade, give false.
    uint16_t end = c.cat->sessions.back().end;
    int hhmm = beijing_hhmm(t);
    return int(end % 2400) == hhmm && w.is_trading_day(beijing_ymd(t), c.market);
  }

  // ---- persistence (--state DIR) ----
  //
  // One text snapshot per account, account-<id>.txt, rewritten atomically whenever its text
  // changed: the trading day, funds, positions, orders, trades, exercise orders, transfers,
  // bank balances, the ledger of settled days, counters, scripted fill policies and the
  // salted password digests. The world still defines which accounts exist and their settings.

  std::map<std::string, std::string> written;  // account -> text last written

  // Characters other than letters, digits, underscore and hyphen are written as a percent sign and
  // two hex digits, so a/b becomes a%2fb. The percent sign itself is escaped as well, so two
  // accounts cannot share a file.
  std::string state_path(const std::string& id) const {
    std::string safe;
    static const char hex[] = "0123456789abcdef";
    for (unsigned char ch : id) {
      if (std::isalnum(ch) || ch == '_' || ch == '-') safe.push_back(char(ch));
      else safe += std::string("%") + hex[ch >> 4] + hex[ch & 15];
    }
    return host.state_dir + "/account-" + safe + ".txt";
  }
  void note(const std::string& text) const {
    if (host.log) host.log(text);
  }

  static std::string c1(char c) { return std::string(1, c); }
  // Fields are read back by position, so this order and the count of 15 must match the trade
  // reader in parse_snapshot. The ledger's trades use the same layout under another tag.
  static std::vector<std::string> trade_fields(const char* tag, const TradeRec& t) {
    return {tag, t.code, t.exchange, t.ref, t.trade_id, t.sysid, t.time, c1(t.dir), c1(t.offset), c1(t.hedge),
            state::num(t.price), state::num(t.fee), state::num(t.close_profit), state::num((long long)t.volume),
            state::num((long long)t.day)};
  }
  static std::vector<std::string> close_fields(const char* tag, const CloseDetail& c) {
    return {tag, c.code, c.exchange, c1(c.dir), state::num((long long)c.open_day), state::num((long long)c.volume),
            state::num(c.open_price), state::num(c.price), state::num(c.pre_settle), state::num(c.profit)};
  }

  std::string snapshot_text(const Account& ac) const {
    using state::num;
    // Builds the text from the state alone, with no time stamp, so an unchanged account gives the
    // same text and persist can skip it. A changed layout needs the same change in parse_snapshot.
    std::vector<std::vector<std::string>> L;
    auto n = [](long long v) { return num(v); };
    L.push_back({"zqsim-account", "1", ac.id});
    L.push_back({"password", ac.password.stored()});
    L.push_back({"funds_password", ac.funds_password.stored()});
    L.push_back({"day", n(ac.day), n(ac.confirmed_day), num(ac.pre_balance), num(ac.deposit), num(ac.withdraw),
                 num(ac.fees), num(ac.close_profit), n(ac.next_ref), n(ac.next_trade), n(ac.next_sys),
                 n(ac.next_exec), ac.last_login});
    for (auto& [k, p] : ac.pos)
      L.push_back({"pos", k.code, c1(k.dir), c1(k.hedge), n(p.yd), n(p.td), num(p.open_amount), num(p.hold_amount),
                   num(p.yd_open), num(p.yd_hold), n(p.frozen_yd), n(p.frozen_td), n(p.exec_frozen), n(p.open_day)});
    for (const Order& o : ac.orders)
      L.push_back({"order", o.code, o.exchange, o.ref, o.sysid, o.remark, o.insert_time, o.cancel_time, o.note,
                   c1(o.dir), c1(o.offset), c1(o.hedge), c1(o.ptype), c1(o.status), c1(o.submit), num(o.price),
                   n(o.volume), n(o.traded), n(o.close_yd), n(o.close_td), num(o.frozen_margin), num(o.frozen_fee),
                   n(o.auction)});
    for (const TradeRec& t : ac.trades) L.push_back(trade_fields("trade", t));
    for (const ExecRec& x : ac.execs)
      L.push_back({"exec", x.code, x.exchange, x.ref, x.time, x.cancel_time, x.remark, c1(x.hedge), c1(x.action),
                   c1(x.side), c1(x.result), n(x.number), n(x.volume), n(x.day)});
    for (const CloseDetail& c : ac.closes) L.push_back(close_fields("close", c));
    for (const Transfer& t : ac.transfers) L.push_back({"transfer", n(t.day), t.time, t.bank, t.kind, num(t.amount)});
    for (const Bank& b : ac.banks) L.push_back({"bank", b.id, num(b.balance)});
    for (auto& [code, policy] : ac.fill_policy) L.push_back({"fill", code, policy});
    for (int d : ac.unpublished) L.push_back({"unpublished", n(d)});
    for (auto& [d, l] : ac.ledger) {
      // The line of a day comes before its trades, closes and positions, because the reader
      // attaches those to the last ledger line it has seen.
      L.push_back({"ledger", n(l.day), num(l.open_balance), num(l.deposit), num(l.withdraw), num(l.fees),
                   num(l.close_profit), num(l.float_profit), num(l.margin), num(l.close_balance), num(l.available)});
      for (const TradeRec& t : l.trades) L.push_back(trade_fields("ledger_trade", t));
      for (const CloseDetail& c : l.closes) L.push_back(close_fields("ledger_close", c));
      for (const DayLedger::Pos& p : l.positions)
        L.push_back({"ledger_pos", p.code, p.exchange, c1(p.hedge), n(p.buy), n(p.sell), num(p.buy_price),
                     num(p.sell_price), num(p.settle), num(p.float_profit), num(p.margin)});
    }
    // The last line proves that the file is complete; without it the reader refuses the text.
    L.push_back({"end"});
    std::string out;
    for (auto& f : L) out += state::line(f) + "\n";
    return out;
  }

  // Reads a snapshot into ac (the world's account, whose settings stay); "" or the error.
  static std::string parse_snapshot(const std::string& text, Account& ac) {
    using state::parse;
    std::istringstream in(text);
    std::string l;
    std::vector<std::string> f;
    int no = 0;
    bool head = false, end = false, day = false;
    // Points to the ledger day being filled. Entries of a map do not move when others are added,
    // so the pointer stays good for the lines that follow.
    DayLedger* cur = nullptr;
    auto bad = [&](const std::string& why) { return "line " + std::to_string(no) + ": " + why; };
    auto trade = [&](TradeRec& t) {
      // The field count is tested first, and the rest is skipped when it is wrong, so no missing
      // field is read. The comma expression copies the texts and yields true to go on to the
      // numbers.
      return f.size() == 15 && (t.code = f[1], t.exchange = f[2], t.ref = f[3], t.trade_id = f[4], t.sysid = f[5],
                                t.time = f[6], true) &&
             parse(f[7], t.dir) && parse(f[8], t.offset) && parse(f[9], t.hedge) && parse(f[10], t.price) &&
             parse(f[11], t.fee) && parse(f[12], t.close_profit) && parse(f[13], t.volume) && parse(f[14], t.day);
    };
    auto close = [&](CloseDetail& c) {
      return f.size() == 10 && (c.code = f[1], c.exchange = f[2], true) && parse(f[3], c.dir) &&
             parse(f[4], c.open_day) && parse(f[5], c.volume) && parse(f[6], c.open_price) && parse(f[7], c.price) &&
             parse(f[8], c.pre_settle) && parse(f[9], c.profit);
    };
    while (std::getline(in, l)) {
      ++no;
      if (end) return bad("text after the end line");
      if (!state::fields(l, f)) return bad("bad escape");
      const std::string& tag = f[0];
      if (!head) {
        // The first line must name the format, its version and this very account, so a file copied
        // to another account's name is refused.
        if (tag != "zqsim-account" || f.size() != 3 || f[1] != "1") return bad("not an account snapshot of version 1");
        if (f[2] != ac.id) return bad("snapshot of account " + f[2]);
        head = true;
        continue;
      }
      if (tag == "end" && f.size() == 1) {
        end = true;
      } else if (tag == "password" || tag == "funds_password") {
        if (f.size() != 2 || !(tag == "password" ? ac.password : ac.funds_password).restore(f[1]))
          return bad("bad " + tag);
      } else if (tag == "day") {
        if (f.size() != 13 || !parse(f[1], ac.day) || !parse(f[2], ac.confirmed_day) || !parse(f[3], ac.pre_balance) ||
            !parse(f[4], ac.deposit) || !parse(f[5], ac.withdraw) || !parse(f[6], ac.fees) ||
            !parse(f[7], ac.close_profit) || !parse(f[8], ac.next_ref) || !parse(f[9], ac.next_trade) ||
            !parse(f[10], ac.next_sys) || !parse(f[11], ac.next_exec))
          return bad("bad day line");
        ac.last_login = f[12];
        day = true;
      } else if (tag == "pos") {
        PosKey k;
        Position p;
        if (f.size() != 14 || (k.code = f[1], false) || !parse(f[2], k.dir) || !parse(f[3], k.hedge) ||
            !parse(f[4], p.yd) || !parse(f[5], p.td) || !parse(f[6], p.open_amount) || !parse(f[7], p.hold_amount) ||
            !parse(f[8], p.yd_open) || !parse(f[9], p.yd_hold) || !parse(f[10], p.frozen_yd) ||
            !parse(f[11], p.frozen_td) || !parse(f[12], p.exec_frozen) || !parse(f[13], p.open_day))
          return bad("bad position");
        ac.pos[k] = p;
      } else if (tag == "order") {
        Order o;
        int auction = 0;
        if (f.size() != 23) return bad("bad order");
        o.code = f[1], o.exchange = f[2], o.ref = f[3], o.sysid = f[4], o.remark = f[5], o.insert_time = f[6];
        o.cancel_time = f[7], o.note = f[8];
        if (!parse(f[9], o.dir) || !parse(f[10], o.offset) || !parse(f[11], o.hedge) || !parse(f[12], o.ptype) ||
            !parse(f[13], o.status) || !parse(f[14], o.submit) || !parse(f[15], o.price) || !parse(f[16], o.volume) ||
            !parse(f[17], o.traded) || !parse(f[18], o.close_yd) || !parse(f[19], o.close_td) ||
            !parse(f[20], o.frozen_margin) || !parse(f[21], o.frozen_fee) || !parse(f[22], auction))
          return bad("bad order");
        o.auction = auction != 0;
        ac.orders.push_back(o);
      } else if (tag == "trade" || tag == "ledger_trade") {
        TradeRec t;
        if (!trade(t)) return bad("bad trade");
        if (tag == "trade") ac.trades.push_back(t);
        else if (cur) cur->trades.push_back(t);
        else return bad("ledger trade before its day");
      } else if (tag == "exec") {
        ExecRec x;
        if (f.size() != 14) return bad("bad exercise order");
        x.code = f[1], x.exchange = f[2], x.ref = f[3], x.time = f[4], x.cancel_time = f[5], x.remark = f[6];
        if (!parse(f[7], x.hedge) || !parse(f[8], x.action) || !parse(f[9], x.side) || !parse(f[10], x.result) ||
            !parse(f[11], x.number) || !parse(f[12], x.volume) || !parse(f[13], x.day))
          return bad("bad exercise order");
        ac.execs.push_back(x);
      } else if (tag == "close" || tag == "ledger_close") {
        CloseDetail c;
        if (!close(c)) return bad("bad close detail");
        if (tag == "close") ac.closes.push_back(c);
        else if (cur) cur->closes.push_back(c);
        else return bad("ledger close before its day");
      } else if (tag == "transfer") {
        Transfer t;
        if (f.size() != 6 || !parse(f[1], t.day) || !parse(f[5], t.amount)) return bad("bad transfer");
        t.time = f[2], t.bank = f[3], t.kind = f[4];
        ac.transfers.push_back(t);
      } else if (tag == "bank") {
        double v = 0;
        if (f.size() != 3 || !parse(f[2], v)) return bad("bad bank");
        // Balances go to banks that the world defines; a line for a bank it no longer has is read
        // and dropped.
        for (Bank& b : ac.banks)
          if (b.id == f[1]) b.balance = v;
      } else if (tag == "fill") {
        if (f.size() != 3) return bad("bad fill policy");
        ac.fill_policy[f[1]] = f[2];
      } else if (tag == "unpublished") {
        int d = 0;
        if (f.size() != 2 || !parse(f[1], d)) return bad("bad unpublished day");
        ac.unpublished.insert(d);
      } else if (tag == "ledger") {
        DayLedger d;
        if (f.size() != 11 || !parse(f[1], d.day) || !parse(f[2], d.open_balance) || !parse(f[3], d.deposit) ||
            !parse(f[4], d.withdraw) || !parse(f[5], d.fees) || !parse(f[6], d.close_profit) ||
            !parse(f[7], d.float_profit) || !parse(f[8], d.margin) || !parse(f[9], d.close_balance) ||
            !parse(f[10], d.available) || ac.ledger.count(d.day))
          return bad("bad ledger day");
        cur = &(ac.ledger[d.day] = d);
      } else if (tag == "ledger_pos") {
        DayLedger::Pos p;
        if (!cur || f.size() != 11) return bad("bad ledger position");
        p.code = f[1], p.exchange = f[2];
        if (!parse(f[3], p.hedge) || !parse(f[4], p.buy) || !parse(f[5], p.sell) || !parse(f[6], p.buy_price) ||
            !parse(f[7], p.sell_price) || !parse(f[8], p.settle) || !parse(f[9], p.float_profit) ||
            !parse(f[10], p.margin))
          return bad("bad ledger position");
        cur->positions.push_back(p);
      } else {
        // An unknown record is an error and not skipped, so state that this reader cannot hold is
        // not lost silently at the next write.
        return bad("unknown record " + tag);
      }
    }
    if (!head) return "empty snapshot";
    if (!end) return "the snapshot is cut short (no end line)";
    if (!day) return "no day line";
    return {};
  }

  // At start-up: every account with a snapshot takes it; a broken one is set aside with a
  // message and the account starts afresh from the world.
  void restore() {
    if (host.state_dir.empty()) return;
    for (auto& [id, ac] : accounts) {
      const std::string path = state_path(id);
      std::string text;
      if (!state::read_text(path, text)) continue;
      // Read into a copy, so an error in the middle of the file leaves the world's account
      // untouched. The original is replaced after the whole text has passed.
      Account loaded = ac;
      const std::string err = parse_snapshot(text, loaded);
      if (!err.empty()) {
        const std::string aside = path + ".broken";
        std::rename(path.c_str(), aside.c_str());
        note("state: " + path + ": " + err + "; set aside as " + aside + ", the account starts afresh");
        continue;
      }
      ac = std::move(loaded);
      // Remembered as written, so the file is not rewritten before something changes.
      written[id] = text;
    }
  }

  // Writes the snapshots whose text changed since they were last written.
  void persist() {
    // Without a state directory nothing is saved. This runs at every timer tick and after calls
    // and commands, so it has to be cheap when nothing changed on disk, which the comparison below
    // saves.
    if (host.state_dir.empty()) return;
    for (auto& [id, ac] : accounts) {
      if (ac.day == 0) continue;  // never opened: nothing but the world's values
      std::string text = snapshot_text(ac);
      auto it = written.find(id);
      if (it != written.end() && it->second == text) continue;
      const std::string err = state::write_atomic(state_path(id), text);
      // After a failed write the remembered text stays as it was, so the next call tries again.
      if (!err.empty()) {
        note("state: " + err);
        continue;
      }
      written[id] = std::move(text);
    }
  }

  // ---- commands ----

  std::string command(const std::string& line) {
    // Carries out one line: a verb, often an account, then arguments. The answer starts with OK or
    // with ERR and a reason.
    std::istringstream is(line);
    std::string verb, who;
    is >> verb;
    auto rest = [&] {
      std::string r;
      std::getline(is, r);
      size_t i = r.find_first_not_of(' ');
      return i == std::string::npos ? std::string() : r.substr(i);
    };
    // Rolls the account to the current day first, which also opens one that has not been used, so
    // commands work on it before any login.
    auto account = [&](const std::string& id) -> Account* {
      auto it = accounts.find(id);
      if (it == accounts.end()) return nullptr;
      roll_day(it->second);
      return &it->second;
    };
    if (verb == "fill") {
      std::string policy, contract_code;
      is >> who >> policy >> contract_code;
      Account* ac = account(who);
      if (!ac) return "ERR unknown account " + who;
      if (policy != "book" && policy != "full" && policy != "cross" && policy != "never" && policy != "reject" &&
          policy.rfind("partial:", 0) != 0)
        return "ERR unknown fill policy " + policy;
      // Without a contract the code is empty, which sets the policy for all contracts of the
      // account. It applies to working orders too, from their next matching on.
      ac->fill_policy[contract_code] = policy;
      return "OK";
    }
    if (verb == "exch") {
      std::string mode;
      is >> who >> mode;
      int ex = exchange_index(who);
      if (ex < 0) return "ERR unknown exchange " + who;
      if (mode == "auto") ex_override[ex].clear();
      else if (mode == "open" || mode == "close") ex_override[ex] = mode;
      else return "ERR open|close|auto";
      // Runs a step at once, so clients hear of the new state and waiting orders are matched
      // without waiting for the timer.
      tick(now());
      return "OK";
    }
    if (verb == "relogin") {
      is >> who;
      if (!accounts.count(who)) return "ERR unknown account " + who;
      push(who, {rvalue(30, 0)});
      return "OK";
    }
    if (verb == "drop") {
      std::string ms;
      is >> who >> ms;
      if (!accounts.count(who)) return "ERR unknown account " + who;
      // The rule is stored before the connections are closed, so even an immediate resume meets
      // it. Closing inside the loop is possible because the stream's callback posts the removal
      // and does not erase here.
      int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
      DropRule rule;
      if (ms == "forever") rule.mode = DropRule::Forever;
      else if (ms == "relogin") rule.mode = DropRule::LoginAgain;
      else rule.until = wall + (ms.empty() ? 0 : std::atoll(ms.c_str()));
      drop_until[who] = rule;
      for (auto& [id, c] : conns)
        if (c->account == who) c->s->close();
      return "OK";
    }
    if (verb == "deposit") {
      // deposit <account> <amount>: money booked in without a bank (load runs need more margin
      // than the world's accounts hold).
      double amount = 0;
      is >> who >> amount;
      Account* ac = account(who);
      if (!ac) return "ERR unknown account " + who;
      if (!(amount > 0) || amount > 1e12) return "ERR amount";
      ac->deposit += amount;
      persist();
      return "OK";
    }
    if (verb == "show") {
      // show <account>: the account's records as the broker holds them, on one line: funds,
      // orders (reference:status:traded/volume), trades (count:volume) and positions
      // (code:direction:hedge:volume).
      is >> who;
      Account* ac = account(who);
      if (!ac) return "ERR unknown account " + who;
      FundsNow f = funds_now(*ac);
      std::string out = "OK available=" + fmt("%.2f", f.available) + " withdrawable=" + fmt("%.2f", f.withdrawable);
      out += " orders=";
      for (size_t k = 0; k < ac->orders.size(); ++k) {
        const Order& o = ac->orders[k];
        out += (k ? "," : "") + o.ref + ":" + std::string(1, o.status) + ":" + std::to_string(o.traded) + "/" +
               std::to_string(o.volume);
      }
      int volume = 0;
      for (const TradeRec& t : ac->trades) volume += t.volume;
      out += " trades=" + std::to_string(ac->trades.size()) + ":" + std::to_string(volume) + " positions=";
      bool first = true;
      for (const auto& [k, p] : ac->pos) {
        if (p.volume() <= 0) continue;
        out += (first ? "" : ",") + k.code + ":" + std::string(1, k.dir) + ":" + std::string(1, k.hedge) + ":" +
               std::to_string(p.volume());
        first = false;
      }
      return out;
    }
    if (verb == "sysmsg") {
      is >> who;
      std::string text = rest();
      if (!accounts.count(who)) return "ERR unknown account " + who;
      push(who, {rtext(29, 0, text)});
      return "OK";
    }
    if (verb == "bank-update") {
      std::string bank, number;
      is >> who >> bank >> number;
      Account* ac = account(who);
      if (!ac) return "ERR unknown account " + who;
      if (number == "\"\"") number.clear();
      Bank* b = nullptr;
      for (auto& x : ac->banks)
        if (x.id == bank) b = &x;
      // An unknown bank is built in a local object and added to the list only after the push, when
      // the number is not empty. An empty number, also written as two quotes, removes the bank;
      // clients are told of that by a record without account text.
      Bank nb;
      if (!b) {
        nb.id = bank;
        nb.second = "000" + bank;
        b = &nb;
      }
      b->account = number;
      push(who, {rrec(38, bank_rec(*b, true).bytes())});
      if (b == &nb && !number.empty()) ac->banks.push_back(nb);
      if (number.empty())
        ac->banks.erase(std::remove_if(ac->banks.begin(), ac->banks.end(), [&](const Bank& x) { return x.id == bank; }),
                        ac->banks.end());
      return "OK";
    }
    if (verb == "settle") {
      is >> who;
      Account* ac = account(who);
      if (!ac) return "ERR unknown account " + who;
      push(who, settle(*ac, ac->day));
      return "OK " + std::to_string(ac->day);
    }
    if (verb == "unpublish") {
      int day = 0;
      is >> who >> day;
      Account* ac = account(who);
      if (!ac) return "ERR unknown account " + who;
      ac->unpublished.insert(day);
      return "OK";
    }
    if (verb == "set") {
      std::string key;
      is >> who >> key;
      std::string v = rest();
      // Looks the account up directly and does not roll the day, so settings can be made before
      // the account is opened and its past is created.
      auto it = accounts.find(who);
      if (it == accounts.end()) return "ERR unknown account " + who;
      Account& ac = it->second;
      if (key == "kind") ac.kind = std::atoi(v.c_str());
      else if (key == "flags") ac.flags = v;
      else if (key == "notice") ac.notice = v == "\"\"" ? "" : v;
      else if (key == "form") ac.form = v;
      else if (key == "report") ac.fill_notice = v == "fillnotice";
      else if (key == "order") ac.trade_first = v == "trade-first";
      else if (key == "funds") ac.funds_reply = v;
      else if (key == "pricemode") ac.price_mode = std::atoi(v.c_str());
      else if (key == "closedtail") ac.closed_tail = v == "on";
      else if (key == "canceltext") ac.cancel_alt = v == "alt";
      else if (key == "locked") ac.locked = v == "1";
      else if (key == "floor") ac.withdraw_floor = std::atof(v.c_str());
      else if (key == "contracts") {
        if (v != "all" && v != "none" && v != "untradable") return "ERR contracts all|none|untradable";
        ac.contract_list = v;
      } else if (key == "participation") {
        int p = std::atoi(v.c_str());
        // The digits test refuses texts like 50x, which atoi alone would read as 50.
        if (p < 1 || p > 100 || v.find_first_not_of("0123456789") != std::string::npos)
          return "ERR participation is a percent from 1 to 100";
        ac.participation = p;
      }
      else return "ERR unknown key " + key;
      return "OK";
    }
    if (verb == "auction") {
      // auction on|off: whether limit orders are taken in the pre-open auction.
      std::string v;
      is >> v;
      if (v != "on" && v != "off") return "ERR broker auction on|off";
      auction = v == "on";
      return "OK";
    }
    if (verb == "impact") {
      // impact on|off: whether our fills use up the slot's displayed and traded volume.
      std::string v;
      is >> v;
      if (v != "on" && v != "off") return "ERR broker impact on|off";
      impact = v == "on";
      // Usage counted so far is dropped on both switches, so turning the impact on starts with
      // full volumes even within a slot.
      used.clear();
      return "OK";
    }
    if (verb == "book") {
      // book <code> last=.. bid=p:v[,p:v] ask=.. vol=.. upper=.. lower=.. presettle=.. settle=..
      std::string code, kv;
      is >> code;
      const TContract* ct = contract(code);
      // Starts from the book in force now, so keys that are not given keep their present values:
      // setting last alone leaves bids and asks as they are. The result is stored as a fixed book,
      // which then hides the market for this code.
      BookSnapshot s = ct ? snap(*ct, now()).value_or(BookSnapshot{}) : BookSnapshot{};
      while (is >> kv) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) return "ERR expected key=value";
        std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
        auto levels = [&](std::vector<std::pair<double, int>>& out) {
          out.clear();
          std::stringstream ss(v);
          for (std::string lv; std::getline(ss, lv, ',');) {
            size_t c = lv.find(':');
            // A level without a volume gets 10 lots: 2750:20,2749 gives 20 lots at 2750 and 10 at
            // 2749. The levels are kept in the order typed, so the best price must come first.
            out.push_back({std::atof(lv.c_str()), c == std::string::npos ? 10 : std::atoi(lv.c_str() + c + 1)});
          }
        };
        if (k == "last") s.last = std::atof(v.c_str());
        else if (k == "bid") levels(s.bids);
        else if (k == "ask") levels(s.asks);
        else if (k == "vol") s.slot_volume = std::atoll(v.c_str());
        else if (k == "upper") s.upper = std::atof(v.c_str());
        else if (k == "lower") s.lower = std::atof(v.c_str());
        else if (k == "presettle") s.pre_settle = std::atof(v.c_str());
        else if (k == "settle") s.settle = std::atof(v.c_str());
        else return "ERR unknown book key " + k;
      }
      scripted->set(code, s);
      return "OK";
    }
    return "ERR unknown broker command " + verb;
  }
};

// ---- the public face ----------------------------------------------------------------------

Broker::Broker(Host host) : impl_(std::make_unique<Impl>(std::move(host))) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Broker::~Broker() = default;
uint16_t Broker::listen(uint16_t port) { return impl_->listen(port); }
void Broker::stop() { impl_->stop(); }
// Lets the owner move the simulated clock forward without waiting for the loop timer; the state is
// saved afterwards as after a tick.
void Broker::on_time(SimTime t) {
  impl_->on_time(t);
  impl_->persist();
}
std::string Broker::command(const std::string& args) {
  std::string r = impl_->command(args);
  impl_->persist();
  return r;
}
// A null market puts the scripted book back in charge. Working orders and positions stay and are
// valued with the new source from the next use on.
void Broker::set_market(std::shared_ptr<MarketView> m) { impl_->market = m ? m : impl_->scripted; }
ScriptedBook& Broker::book() { return *impl_->scripted; }

std::string Broker::statement(const std::string& account, int day) {
  auto it = impl_->accounts.find(account);
  if (it == impl_->accounts.end()) return {};
  // Opens the account if it was not used yet, so that its synthetic past has statements. An
  // unknown account or a day that is not in the ledger gives an empty text.
  impl_->roll_day(it->second);
  impl_->persist();
  return impl_->statement_text(it->second, day);
}

std::string Broker::clear_ini(const std::string& form) { return zqfix::clear_ini(form); }
std::string Broker::consign_ini() { return zqfix::consign_ini(); }

std::string Broker::trader_seat_ini() {
  return "[SeatList]\r\na1=kw,模拟期货(关键字结算单),RoroTrader.dll,Consign_kw.ini,Clear_kw.ini\r\n"
         "a2=tb,模拟期货(表格结算单),RoroTrader.dll,Consign_tb.ini,Clear_tb.ini\r\n";
}

}  // namespace zqsim
