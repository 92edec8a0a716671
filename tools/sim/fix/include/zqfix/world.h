// The simulated world: markets, categories, products, fixed instruments, bonds, accounts and
// server identities, read from a world file (UTF-8 ini text; names become GBK on load), and
// the listing of contracts for a trading day.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "zqfix/bytes.h"

namespace zqfix {

struct WorldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Calendar dates as yyyymmdd numbers.
int days_from_civil(int y, int m, int d);
int ymd_from_days(int days);          // inverse of days_from_civil, as yyyymmdd
int weekday(int ymd);                 // 0 Sunday .. 6 Saturday
int add_days(int ymd, int n);
int parse_date(const std::string& s);  // "YYYY-MM-DD" -> yyyymmdd, 0 when malformed

// Simulated time: milliseconds of UTC.
using SimTime = int64_t;
SimTime sim_time_from_beijing(int ymd, int hh, int mm, int ss);
// "YYYY-MM-DD HH:MM:SS" in Beijing time; nullopt when malformed.
std::optional<SimTime> parse_beijing(const std::string& s);
std::string format_beijing(SimTime t);

struct Session {
  uint16_t start = 0, end = 0;  // HHMM as in the files (hours of 24 and more: next day)
};

struct Category {
  std::string key;    // world key (ASCII)
  uint8_t type = 0;
  std::string name;   // GBK
  std::string group;  // group code
  std::vector<Session> sessions;
};

struct Market {
  uint16_t id = 0;
  std::string short_name;
  std::string name;  // GBK
  uint8_t type = 0;
  int zone = 8;
  uint16_t capacity = 0;
  uint16_t open = 0, close = 0;  // HHMM
  std::string exchange;
  std::vector<Category> categories;
  int category_index(const std::string& key) const;
  bool crosses_midnight() const { return close >= 2400; }
};

// What the broker charges per product: the margin rate of a lot's value and the fees of an
// open, a close and a close of today's position, per lot or per turnover (a rate of the value).
struct BrokerRates {
  double margin = 0.10;
  bool per_turnover = false;
  double open = 3, close = 3, close_today = 3;
};

struct Product {
  std::string key;
  uint16_t market = 0;
  std::string category;
  std::string months;   // listing rule
  std::string ltd;      // last-trading-day rule
  uint16_t units = 1;   // contract multiplier (units per hand)
  uint32_t scale = 1;
  int decimals = 0;
  double tick = 1;
  double limit = 0.03;
  double anchor = 0;    // price level on the reference day
  std::string quote_code, ext_name, trade_code, name;  // templates
  BrokerRates rates;
  std::string unit;        // GBK: the unit a lot is counted and priced in (吨, 克, ...); empty
                           // for index and bond futures, priced in points
  std::string underlying;  // "<market>:<code>" of an index futures' index, or empty
  bool cash_settled = false;  // settled in cash at expiry instead of by delivery
};

struct OptionChain {
  std::string key;
  uint16_t market = 0;
  std::string category;
  std::string underlying;   // a product key, or "<market>:<code>" of a fixed instrument
  int month_count = 0;      // futures options: the first n underlying months still trading
  std::string months;       // index and ETF options: own listing rule
  std::string ltd;          // expiry rule
  std::string steps;        // strike grid, e.g. "500<40000,1000"
  int strikes_each_side = 5;
  double strike_mul = 1;    // strike digits = strike x this
  uint16_t units = 1;
  uint32_t scale = 1;
  int decimals = 0;
  double anchor = 0;        // underlying level on the reference day
  uint32_t seq_start = 0;   // first number of {SEQ}
  std::string quote_code, ext_name, name;
  BrokerRates rates{0.10, false, 5, 5, 5};  // margin: that of the underlying's rate for writers
  // option.xml exercise styles (T3003) of underlying months other than 1: yymm -> style.
  std::map<int, int> xml_styles;
};

// One ex-rights event of a share: per 10 shares; prices in price units.
struct ExRights {
  int date = 0;  // yyyymmdd, the ex-date
  double bonus = 0, rights = 0, rights_price = 0, dividend = 0, transfer = 0;
};

struct Fixed {  // an instrument listed every day: index, share, fund, continuous contract, probe
  uint16_t market = 0;
  std::string code;
  std::string name;  // GBK
  std::string category;
  std::string ext_name;
  uint32_t scale = 100;
  int decimals = 2;
  uint16_t units = 100, voldiv = 100;
  double anchor = 0;
  std::vector<float> finance;  // nine values (markets 1000 and 1001)
  std::vector<ExRights> events;  // ascending by date
};

// A historical session table (HisInfos.xml): the sessions a market's category group had on
// the days before `expire`.
struct HisSessions {
  int expire = 0;  // yyyymmdd, the first day it no longer applies to
  uint16_t market = 0;
  std::string group;
  std::vector<Session> sessions;
};

struct Bond {
  std::string key;
  std::string name;  // GBK
  double coupon = 0;
  int issue = 0, value_date = 0, maturity = 0;
  int per_year = 1;
  double anchor = 100;
  std::vector<std::pair<uint16_t, std::string>> codes;  // market id, code
};

// A trading account of the broker back end ([Account <investor>]).
struct BrokerBank {
  std::string id, second, name, account, extra = "RMB", password = "111111";  // name GBK
  double balance = 0;
};
struct BrokerAccount {
  std::string id, password, funds_password, name;  // name GBK
  int kind = -1;                 // -1: the kind of the trader library's settings
  double funds = 0;              // the initial deposit
  std::vector<std::tuple<std::string, char, int>> positions;  // yesterday's: code, '2' long / '3' short, volume
  std::string form = "keyword";  // statement form: keyword | table
  bool fill_notice = false;      // fills reported as notices (21 with volume 0) instead of trades
  int price_mode = 0;            // byte 34 of the position records
  std::string flags = "10";      // login flags before the day's confirmation
  int history_days = 0;          // trading days of synthetic past before the reference day
  std::vector<BrokerBank> banks;
  bool cfmmc = true;
  double withdraw_floor = 0;
};

struct QuoteUser {
  std::string name;
  std::string password;
  int broker = -1;               // -1: any broker
  std::set<int> protocols{1, 2};
  int refuse_code = 0;           // non-zero: every login is refused with this code
  std::string refuse_text;       // GBK
  int expiry = 20991231;
  std::set<uint16_t> drop_markets;
  std::map<uint16_t, uint32_t> clear_categories;  // market id -> category bits cleared
  std::set<int> clear_rights;    // right numbers 1..128 cleared
  int market_entries = 0;        // > 0: send this many market-right entries (cap tests)
  bool hostile_count = false;    // announce more market entries than the body holds
  uint8_t command_rights = 13;   // byte 0 of login block 5 (4 stop orders, 8 condition orders)
};

struct InfoIdentity {
  std::string ip;
  std::string login = "normal";  // normal | redirect:<ip> | refuse:<code>:<text> | silent-proto2 | stall | close
  std::set<int> protocols{1, 2};
  bool kick_duplicate = true;
  uint32_t version = 0;          // 0: the world's version
};

struct Contract {
  uint16_t market = 0;
  uint8_t category = 0;
  uint8_t decimals = 0;
  std::string code, name, ext_name;  // GBK
  uint32_t scale = 1;
  uint16_t units = 1, voldiv = 1;
  std::string product;  // product or chain key; empty for fixed instruments
  int month = 0;        // yyyymm
  double strike = 0;
  char cp = 0;          // 'C', 'P' or 0
  int last_day = 0;     // yyyymmdd, 0 for fixed instruments
  double anchor = 0;
};

class World {
 public:
  static World parse(const std::string& utf8_text);
  static World load(const std::string& path);
  static World builtin();  // the default world compiled into the tools

  std::string name = "default";
  uint64_t seed = 0;
  // [World] UntradableCodes=on: the broker lists its contracts under codes the quote side does
  // not know (each code prefixed with "ZZ").
  bool untradable_codes = false;
  int ref_day = 0;
  int history_start = 0;
  uint32_t revision = 1;
  uint32_t hash = 0;       // of the world text
  uint32_t version = 0;    // program version the servers announce
  int broker_id = 0;
  std::string demo_user = "demo";
  std::map<int, std::set<int>> holidays;  // year -> yyyymmdd
  std::set<int> listed_years;
  std::set<int> extra_workdays;           // TEST market only
  std::vector<Market> markets;            // in file order = market index order
  std::vector<Product> products;
  std::vector<OptionChain> chains;
  std::vector<Fixed> fixed;
  std::vector<Bond> bonds;
  std::vector<HisSessions> his_sessions;  // ascending by expiry date
  // The sessions of a category on a trading day: the earliest historical table whose expiry
  // lies after the day, else the category's own.
  const std::vector<Session>& sessions_on(const Market& m, const Category& c, int day) const;
  std::vector<QuoteUser> users;
  std::vector<BrokerAccount> accounts;
  std::vector<InfoIdentity> identities;
  std::vector<uint16_t> ext_priority;     // Trading.ini [Option] ContractMapPriority

  const Market* market(uint16_t id) const;
  int market_index(uint16_t id) const;
  const QuoteUser* user(const std::string& name) const;
  const InfoIdentity* identity(const std::string& ip) const;
  const Product* product(const std::string& key) const;
  // Markets that keep an extended-name array: the priority list, then every type-1 market.
  std::vector<uint16_t> ext_name_markets() const;
  bool has_ext_names(uint16_t market) const;

  bool is_trading_day(int ymd, uint16_t market = 0) const;
  int next_trading_day(int ymd, uint16_t market = 0) const;  // first trading day after ymd
  int prev_trading_day(int ymd, uint16_t market = 0) const;  // last trading day before ymd
  int last_trading_day(const std::string& rule, int yyyymm, uint16_t market) const;

  // The contracts of a market on a trading day, in contract-index order (computed once per
  // market and day; the world is not changed after parsing).
  const std::vector<Contract>& listing(uint16_t market, int trading_day) const;
  // Stamp of a market's code table: FNV-1a-32 of its 52-byte records.
  uint32_t code_table_stamp(uint16_t market, int trading_day) const;
  // Load tests (--scale N): every option month lists n times the strikes on each side. The
  // world gets its own listing cache.
  void scale_options(int n);

 private:
  std::vector<Contract> make_listing(uint16_t market, int trading_day) const;
  struct Cache {
    std::mutex mu;
    std::map<std::pair<uint16_t, int>, std::unique_ptr<std::vector<Contract>>> listings;
  };
  std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

// Trading state of a market at a simulated time, in the server's session form.
struct MarketClock {
  uint8_t state = 0;     // 0 idle, 1 initialising, 2 running
  int trading_day = 0;   // yyyymmdd
  int session_date = 0;  // yyyymmdd: calendar date on which the trading day's session began
  uint32_t hhmmss = 0;   // time of day, hours 24-47 past midnight of the session date
};
MarketClock market_clock(const World& w, const Market& m, SimTime t);

// One 52-byte code-table record (the first 52 bytes of an IDS).
Bytes code_record(const Contract& c);

}  // namespace zqfix
