/*
 * Turns the text of a world file into a World and answers from it what trades on a given day.
 * World::parse cuts the text into sections, fills the lists in file order, then checks the
 * references between them and lists each market on the reference day. listing() builds the
 * contracts of a market and day once, from products, option chains, fixed codes and bonds, and
 * keeps them in a cache behind a lock. Dates travel as yyyymmdd integers and are computed on as
 * day counts from 1970; SimTime counts milliseconds. Listings and market_clock both rest on the
 * trading calendar in the middle.
 */
#include "zqfix/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zqfix/layout.h"

namespace zqfix {

extern const unsigned char kDefaultWorldText[];
extern const std::size_t kDefaultWorldSize;

// ---- dates -------------------------------------------------------------------------------

int days_from_civil(int y, int m, int d) {
  // The year is counted from March, so that the leap day falls at its very end; January and
  // February belong to the year before.
  y -= m <= 2;
  // Eras are 400 years of 146097 days. Negative years are moved down first because integer
  // division rounds toward zero.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // (153 * month + 2) / 5 gives the days before a month counted from March: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves day 0 from 1 March of year 0 to 1970-01-01. That date gives era 4 and doe
  // 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + int(doe) - 719468;
}

// Inverse of days_from_civil, through the same year that starts in March. Day 0 becomes 719468,
// era 4, year 369 of the era, day 306 of the year, and from that 19700101.
int ymd_from_days(int z) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days before dividing by 365: one in 1460 days, except for the century
  // years, and again for the last day of the era, which would otherwise count as a year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int y = int(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  return y * 10000 + int(m) * 100 + int(d);
}

static int days_of(int ymd) { return days_from_civil(ymd / 10000, ymd / 100 % 100, ymd % 100); }
// 0 is Sunday and 6 is Saturday. Adding 11, which is 4 + 7, sets day 0 to 4 and also lifts the
// negative remainders of dates before 1970 above zero.
int weekday(int ymd) { return ((days_of(ymd) % 7) + 11) % 7; }  // 1970-01-01 was a Thursday
// Goes through the day count, so month ends and leap years come out right: 20170531 plus 1 is
// 20170601. Plain arithmetic on the yyyymmdd number would not do.
int add_days(int ymd, int n) { return ymd_from_days(days_of(ymd) + n); }

// Returns 0 for text it can't take as a date; callers test for 0 and raise their own error with
// the section's name.
int parse_date(const std::string& s) {
  int y, m, d;
  char c1, c2;
  std::istringstream is(s);
  if (!(is >> y >> c1 >> m >> c2 >> d) || c1 != '-' || c2 != '-') return 0;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1900 || y > 2200) return 0;
  return y * 10000 + m * 100 + d;
}

// Reads the fields as UTC+8 and returns milliseconds since 1970 in UTC, so 19700101 08:00:00 gives
// 0. The day count is held in 64 bits because the seconds of later dates overflow 32.
SimTime sim_time_from_beijing(int ymd, int hh, int mm, int ss) {
  int64_t days = days_of(ymd);
  return ((days * 86400 + hh * 3600 + mm * 60 + ss) - 8 * 3600) * 1000;
}

// Needs six fields, date and time down to the second. Too few of them or one out of range gives
// nullopt, not a partly filled time.
std::optional<SimTime> parse_beijing(const std::string& s) {
  int y, mo, d, h, mi, se;
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
    return std::nullopt;
  return sim_time_from_beijing(y * 10000 + mo * 100 + d, h, mi, se);
}

std::string format_beijing(SimTime t) {
  int64_t s = t / 1000 + 8 * 3600;
  // Rounds down for negative values too, so that the seconds of the day stay between 0 and 86399:
  // -1 gives day -1 and second 86399, which prints as 23:59:59.
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  int64_t sec = s - days * 86400;
  int ymd = ymd_from_days(int(days));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", ymd / 10000, ymd / 100 % 100, ymd % 100,
                int(sec / 3600), int(sec / 60 % 60), int(sec % 60));
  return buf;
}

// ---- world file ----------------------------------------------------------------------------

namespace {

// One bracketed section with its keys. A key given twice keeps its last value, and line holds
// where the section starts, for error messages.
struct Section {
  std::vector<std::string> head;  // "[Product cu]" -> {"Product", "cu"}
  std::map<std::string, std::string> kv;
  int line = 0;
};

// Reads the text line by line; keys go to the section opened last, and several may stand on one
// line. Sections keep their file order, on which World::parse depends. Bad syntax throws
// WorldError with the line number.
std::vector<Section> parse_ini(const std::string& text) {
  std::vector<Section> out;
  std::istringstream is(text);
  std::string line;
  int n = 0;
  while (std::getline(is, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == ';' || line[i] == '#') continue;
    if (line[i] == '[') {
      size_t j = line.find(']', i);
      if (j == std::string::npos) throw WorldError("line " + std::to_string(n) + ": unterminated section");
      Section s;
      s.line = n;
      std::istringstream hs(line.substr(i + 1, j - i - 1));
      std::string w;
      while (hs >> w) s.head.push_back(w);
      if (s.head.empty()) throw WorldError("line " + std::to_string(n) + ": empty section name");
      out.push_back(std::move(s));
      continue;
    }
    if (out.empty()) throw WorldError("line " + std::to_string(n) + ": key before the first section");
    // Tokens key=value separated by blanks; a value may be quoted; ';' starts a comment.
    size_t p = i;
    while (p < line.size()) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      // A comment mark counts just where a new token would start. Inside an unquoted value ';' and
      // '#' are ordinary characters, since such a value ends at the next blank.
      if (p >= line.size() || line[p] == ';' || line[p] == '#') break;
      size_t eq = line.find('=', p);
      if (eq == std::string::npos) throw WorldError("line " + std::to_string(n) + ": expected key=value");
      std::string key = line.substr(p, eq - p);
      // The search for '=' runs past blanks, so a stray word would be glued to the next key: in
      // "foo Bar=1" the key would read "foo Bar". The blank gives it away.
      if (key.find_first_of(" \t") != std::string::npos)
        throw WorldError("line " + std::to_string(n) + ": expected key=value");
      p = eq + 1;
      std::string val;
      // A quoted value runs to the next quote and may contain blanks or comment marks; there is no
      // escape for a quote inside it.
      if (p < line.size() && line[p] == '"') {
        size_t q = line.find('"', p + 1);
        if (q == std::string::npos) throw WorldError("line " + std::to_string(n) + ": unterminated quote");
        val = line.substr(p + 1, q - p - 1);
        p = q + 1;
      } else {
        size_t q = line.find_first_of(" \t", p);
        if (q == std::string::npos) q = line.size();
        val = line.substr(p, q - p);
        p = q;
      }
      out.back().kv[key] = val;
    }
  }
  return out;
}

// Typed access to the keys of one section, with errors that name the section and its line. It
// holds a reference, so the Section has to outlive it.
struct Getter {
  const Section& s;
  std::string where() const {
    std::string h;
    for (auto& x : s.head) h += (h.empty() ? "" : " ") + x;
    return "[" + h + "] (line " + std::to_string(s.line) + ")";
  }
  bool has(const char* k) const { return s.kv.count(k) != 0; }
  std::string str(const char* k, const std::string& def = "") const {
    auto it = s.kv.find(k);
    return it == s.kv.end() ? def : it->second;
  }
  std::string gbk(const char* k, const std::string& def = "") const { return utf8_to_gbk(str(k, def)); }
  std::string req(const char* k) const {
    auto it = s.kv.find(k);
    if (it == s.kv.end()) throw WorldError(where() + ": missing " + k);
    return it->second;
  }
  // A percent sign divides by 100, so "3%" and "0.03" mean the same. A missing key gives def as it
  // stands, while a key with an empty or non-numeric value throws.
  double num(const char* k, double def) const {
    auto it = s.kv.find(k);
    if (it == s.kv.end()) return def;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || (*end && *end != '%'))
      throw WorldError(where() + ": " + k + " is not a number");
    if (*end == '%') v /= 100;
    return v;
  }
  // Goes through double, which holds whole numbers exactly up to 2^53, the upper limit that Seed
  // is given. Fractions are refused, and with them a value such as "50%", which num turns into
  // 0.5.
  long integer(const char* k, long def, long lo, long hi) const {
    double v = num(k, double(def));
    if (v != std::floor(v) || v < double(lo) || v > double(hi))
      throw WorldError(where() + ": " + k + " out of range");
    return long(v);
  }
};

std::vector<std::string> split(const std::string& s, char sep);

// Margin=<rate> FeePer=lot|turnover Fee=<open>/<close>/<close today>
BrokerRates rates_of(const Getter& g, BrokerRates r) {
  r.margin = g.num("Margin", r.margin);
  if (r.margin < 0 || r.margin > 1) throw WorldError(g.where() + ": Margin is a rate from 0 to 1");
  std::string per = g.str("FeePer", r.per_turnover ? "turnover" : "lot");
  if (per != "lot" && per != "turnover") throw WorldError(g.where() + ": FeePer is lot or turnover");
  r.per_turnover = per == "turnover";
  if (g.has("Fee")) {
    auto f = split(g.str("Fee"), '/');
    if (f.size() != 3) throw WorldError(g.where() + ": Fee takes open/close/close-today");
    double* out[3] = {&r.open, &r.close, &r.close_today};
    for (int i = 0; i < 3; ++i) {
      char* end = nullptr;
      *out[i] = std::strtod(f[i].c_str(), &end);
      if (end == f[i].c_str() || *end || *out[i] < 0) throw WorldError(g.where() + ": Fee is not three numbers");
    }
  }
  return r;
}

// Empty text gives an empty list, but empty pieces inside or at the end are kept: "a,,b" gives
// three pieces and "a," gives two. Callers that allow stray commas therefore skip empty pieces
// themselves.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty() || !out.empty()) out.push_back(cur);
  return out;
}

// Takes times up to 4800, so a session after midnight can be written as 2630 for 02:30. Minutes of
// 60 or more are refused because the later conversion to minutes would silently carry them into
// the next hour.
uint16_t to_hhmm(const std::string& s, const Getter& g) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end || v < 0 || v > 4800 || v % 100 >= 60)
    throw WorldError(g.where() + ": bad time " + s);
  return uint16_t(v);
}

}  // namespace

// The position returned here is what contracts carry as their category, so the order of the
// Category sections in the file matters. An unknown key gives -1.
int Market::category_index(const std::string& key) const {
  for (size_t i = 0; i < categories.size(); ++i)
    if (categories[i].key == key) return int(i);
  return -1;
}

// Handles the sections in file order, then checks what ties them together. A Category must follow
// its Market, as it is stored inside it. Products, chains, stocks and bonds may come earlier,
// since their markets and categories are looked up at the end.
World World::parse(const std::string& text) {
  World w;
  // The hash covers the raw text, so a changed comment or line ending changes it too.
  w.hash = fnv1a32(text.data(), text.size());
  std::vector<Section> secs = parse_ini(text);
  std::map<uint16_t, std::vector<std::string>> state_times;
  for (const Section& s : secs) {
    Getter g{s};
    const std::string& kind = s.head[0];
    auto arg = [&](size_t i) -> std::string {
      if (s.head.size() <= i) throw WorldError(g.where() + ": missing section argument");
      return s.head[i];
    };
    if (kind == "World") {
      w.name = g.str("Name", "default");
      w.seed = uint64_t(g.integer("Seed", 1, 0, 1L << 53));
      std::string uc = g.str("UntradableCodes", "off");
      if (uc != "on" && uc != "off") throw WorldError(g.where() + ": UntradableCodes is on or off");
      w.untradable_codes = uc == "on";
      w.ref_day = parse_date(g.req("RefDay"));
      if (!w.ref_day) throw WorldError(g.where() + ": bad RefDay");
      w.history_start = parse_date(g.str("HistoryStart", "2013-01-04"));
      w.revision = uint32_t(g.integer("Revision", 1, 0, 65535));
      w.version = uint32_t(g.integer("Version", 50030002, 0, 4000000000L));
      w.broker_id = int(g.integer("BrokerID", 0, -1, 2147483647L));
      w.demo_user = g.str("DemoUser", "demo");
      for (auto& p : split(g.str("ContractMapPriority"), ','))
        if (!p.empty()) w.ext_priority.push_back(uint16_t(std::stoi(p)));
    } else if (kind == "Market") {
      Market m;
      m.id = uint16_t(std::stoi(arg(1)));
      m.short_name = g.req("Short");
      if (m.short_name.size() > 10) throw WorldError(g.where() + ": short name longer than 10");
      m.name = g.gbk("Name");
      m.type = uint8_t(g.integer("Type", 1, 0, 255));
      m.zone = int(g.integer("Zone", 8, -12, 14));
      m.capacity = uint16_t(g.integer("Capacity", 256, 1, 65535));
      m.open = to_hhmm(g.req("Open"), g);
      m.close = to_hhmm(g.req("Close"), g);
      m.exchange = g.str("Exchange");
      state_times[m.id] = split(g.str("States", m.crosses_midnight() ? "2030,2059,1530" : "0830,0900,1530"), ',');
      if (w.market(m.id)) throw WorldError(g.where() + ": market listed twice");
      w.markets.push_back(m);
    } else if (kind == "Category") {
      uint16_t id = uint16_t(std::stoi(arg(1)));
      // Points into w.markets; this branch adds no market, so the vector does not move under the
      // pointer.
      Market* m = nullptr;
      for (auto& x : w.markets)
        if (x.id == id) m = &x;
      if (!m) throw WorldError(g.where() + ": unknown market");
      Category c;
      c.key = arg(2);
      c.type = uint8_t(g.integer("Type", 0, 0, 255));
      c.name = g.gbk("Name");
      c.group = g.str("Group", c.key);
      for (auto& sp : split(g.str("Sessions"), ',')) {
        auto ab = split(sp, '-');
        if (ab.size() != 2) throw WorldError(g.where() + ": bad session " + sp);
        c.sessions.push_back({to_hhmm(ab[0], g), to_hhmm(ab[1], g)});
      }
      if (c.sessions.size() > 4) throw WorldError(g.where() + ": more than 4 sessions");
      m->categories.push_back(c);
    } else if (kind == "Product") {
      Product p;
      p.key = arg(1);
      p.market = uint16_t(g.integer("Market", 0, 0, 65535));
      p.category = g.req("Category");
      p.months = g.req("Months");
      p.ltd = g.req("Ltd");
      p.units = uint16_t(g.integer("Multiplier", 1, 1, 65535));
      p.scale = uint32_t(g.integer("Scale", 1, 1, 100000000));
      p.decimals = int(g.integer("Decimals", 0, 0, 8));
      p.tick = g.num("Tick", 1);
      p.limit = g.num("Limit", 0.03);
      p.anchor = g.num("Anchor", 0);
      p.quote_code = g.req("QuoteCode");
      // Missing names fall back in a chain: ExtName to QuoteCode, then TradeCode to ExtName. The
      // order of these lines matters, because TradeCode reads the value just set.
      p.ext_name = g.str("ExtName", p.quote_code);
      p.trade_code = g.str("TradeCode", p.ext_name);
      p.name = g.gbk("Name", p.quote_code);
      p.rates = rates_of(g, p.rates);
      p.unit = g.gbk("Unit");
      p.underlying = g.str("Underlying");
      const std::string settle = g.str("Delivery", "physical");
      if (settle != "physical" && settle != "cash") throw WorldError(g.where() + ": Delivery is physical or cash");
      p.cash_settled = settle == "cash";
      w.products.push_back(p);
    } else if (kind == "Options") {
      OptionChain c;
      c.key = arg(1);
      c.market = uint16_t(g.integer("Market", 0, 0, 65535));
      c.category = g.req("Category");
      c.underlying = g.req("Underlying");
      // MonthCount is used when Underlying names a product, whose months are then taken over. For
      // another underlying make_listing applies the Months rule instead.
      c.month_count = int(g.integer("MonthCount", 0, 0, 24));
      c.months = g.str("Months");
      c.ltd = g.req("Ltd");
      c.steps = g.req("Steps");
      c.strikes_each_side = int(g.integer("Strikes", 5, 0, 50));
      c.strike_mul = g.num("StrikeMul", 1);
      c.units = uint16_t(g.integer("Multiplier", 1, 1, 65535));
      c.scale = uint32_t(g.integer("Scale", 1, 1, 100000000));
      c.decimals = int(g.integer("Decimals", 0, 0, 8));
      c.anchor = g.num("Anchor", 0);
      c.seq_start = uint32_t(g.integer("SeqStart", 0, 0, 4000000000L));
      c.quote_code = g.req("QuoteCode");
      c.ext_name = g.gbk("ExtName", c.quote_code);
      c.name = g.gbk("Name", c.quote_code);
      c.rates = rates_of(g, c.rates);
      // XmlStyles=1708:0,1709:2
      for (const std::string& item : split(g.str("XmlStyles"), ',')) {
        if (item.empty()) continue;
        const auto ms = split(item, ':');
        if (ms.size() != 2 || ms[0].empty() || ms[1].empty()) throw WorldError(g.where() + ": XmlStyles expects yymm:style");
        c.xml_styles[std::stoi(ms[0])] = std::stoi(ms[1]);
      }
      w.chains.push_back(c);
    } else if (kind == "Stock") {
      auto mc = split(arg(1), ':');
      if (mc.size() != 2) throw WorldError(g.where() + ": expected [Stock <market>:<code>]");
      Fixed f;
      f.market = uint16_t(std::stoi(mc[0]));
      f.code = mc[1];
      f.name = g.gbk("Name", f.code);
      f.category = g.req("Category");
      f.ext_name = g.gbk("ExtName");
      f.scale = uint32_t(g.integer("Scale", 100, 1, 100000000));
      f.decimals = int(g.integer("Decimals", 2, 0, 8));
      f.units = uint16_t(g.integer("Units", 100, 1, 65535));
      f.voldiv = uint16_t(g.integer("VolDiv", f.units, 1, 65535));
      f.anchor = g.num("Anchor", 0);
      for (auto& v : split(g.str("Finance"), ','))
        if (!v.empty()) f.finance.push_back(std::strtof(v.c_str(), nullptr));
      // Events=2017-05-25:D2.1,2016-06-23:S3/T2/D1.5,2016-08-10:R2/P9.8 (per 10 shares:
      // D dividend, S bonus shares, T transferred shares, R rights shares, P rights price).
      for (auto& ev : split(g.str("Events"), ',')) {
        if (ev.empty()) continue;
        const size_t colon = ev.find(':');
        ExRights x;
        // Without a colon the whole piece is read as a date, and the check below throws before
        // colon + 1 could wrap around to 0.
        x.date = parse_date(ev.substr(0, colon));
        if (!x.date || colon == std::string::npos) throw WorldError(g.where() + ": bad event " + ev);
        // Each part is a letter and a number: "S3/T2/D1.5" sets bonus 3, transfer 2 and dividend
        // 1.5, while rights and rights price keep their defaults.
        for (auto& part : split(ev.substr(colon + 1), '/')) {
          if (part.size() < 2) throw WorldError(g.where() + ": bad event " + ev);
          const double v = std::strtod(part.c_str() + 1, nullptr);
          switch (part[0]) {
            case 'D': x.dividend = v; break;
            case 'S': x.bonus = v; break;
            case 'T': x.transfer = v; break;
            case 'R': x.rights = v; break;
            case 'P': x.rights_price = v; break;
            default: throw WorldError(g.where() + ": bad event " + ev);
          }
        }
        f.events.push_back(x);
      }
      std::sort(f.events.begin(), f.events.end(), [](const ExRights& a, const ExRights& b) { return a.date < b.date; });
      w.fixed.push_back(f);
    } else if (kind == "HisInfo") {
      // [HisInfo <n>] ExpireDate=YYYY-MM-DD Market=<id> Group=<code> Sessions=HHMM-HHMM,...
      HisSessions h;
      h.expire = parse_date(g.req("ExpireDate"));
      if (!h.expire) throw WorldError(g.where() + ": bad ExpireDate");
      h.market = uint16_t(g.integer("Market", 0, 0, 65535));
      h.group = g.req("Group");
      for (auto& sp : split(g.str("Sessions"), ',')) {
        auto ab = split(sp, '-');
        if (ab.size() != 2) throw WorldError(g.where() + ": bad session " + sp);
        h.sessions.push_back({to_hhmm(ab[0], g), to_hhmm(ab[1], g)});
      }
      if (h.sessions.empty() || h.sessions.size() > 4) throw WorldError(g.where() + ": 1 to 4 sessions");
      w.his_sessions.push_back(h);
      // sessions_on takes the first entry that has not expired on the day, so the list has to stay
      // in ascending order of expiry, whatever the order in the file.
      std::sort(w.his_sessions.begin(), w.his_sessions.end(),
                [](const HisSessions& a, const HisSessions& b) { return a.expire < b.expire; });
    } else if (kind == "Bond") {
      Bond b;
      b.key = arg(1);
      b.name = g.gbk("Name");
      b.coupon = g.num("Coupon", 3);
      b.issue = parse_date(g.req("Issue"));
      b.value_date = parse_date(g.str("ValueDate", g.req("Issue")));
      b.maturity = parse_date(g.req("Maturity"));
      b.per_year = int(g.integer("PerYear", 1, 1, 12));
      b.anchor = g.num("Anchor", 100);
      for (auto& mc : split(g.req("Codes"), ',')) {
        auto p = split(mc, ':');
        if (p.size() != 2) throw WorldError(g.where() + ": bad code " + mc);
        b.codes.push_back({uint16_t(std::stoi(p[0])), p[1]});
      }
      w.bonds.push_back(b);
    } else if (kind == "Holidays") {
      int year = std::stoi(arg(1));
      w.listed_years.insert(year);
      // Creating the entry marks the year as listed even if Days is empty. is_trading_day then
      // goes by this set alone and drops its fixed-date holidays for that year.
      auto& set = w.holidays[year];
      for (auto& d : split(g.str("Days"), ',')) {
        if (d.empty()) continue;
        auto range = d.find("..");
        auto mmdd = [&](const std::string& x) {
          int v = parse_date(std::to_string(year) + "-" + x);
          if (!v) throw WorldError(g.where() + ": bad day " + x);
          return v;
        };
        if (range == std::string::npos) {
          set.insert(mmdd(d));
        } else {
          // Both ends belong to the range: "10-01..10-07" adds seven days. Because mmdd puts the
          // section's year before both, a range can't reach into the next year.
          int a = mmdd(d.substr(0, range)), b = mmdd(d.substr(range + 2));
          for (int x = a; x <= b; x = add_days(x, 1)) set.insert(x);
        }
      }
    } else if (kind == "ExtraWorkdays") {
      for (auto& d : split(g.str("Days"), ','))
        if (int v = parse_date(d)) w.extra_workdays.insert(v);
    } else if (kind == "QuoteUser") {
      QuoteUser u;
      u.name = arg(1);
      u.password = g.str("Password");
      u.broker = int(g.integer("Broker", -1, -1, 2147483647L));
      if (g.has("Protocols")) {
        // The key replaces the default set instead of adding to it; without the key the defaults
        // stay. InfoServer sections work the same way.
        u.protocols.clear();
        for (auto& p : split(g.str("Protocols"), ',')) u.protocols.insert(std::stoi(p));
      }
      u.refuse_code = int(g.integer("Refuse", 0, 0, 255));
      u.refuse_text = g.gbk("RefuseText");
      u.expiry = parse_date(g.str("Expiry", "2099-12-31"));
      for (auto& p : split(g.str("DropMarkets"), ','))
        if (!p.empty()) u.drop_markets.insert(uint16_t(std::stoi(p)));
      for (auto& p : split(g.str("ClearCategories"), ',')) {
        auto mb = split(p, ':');
        // Categories are numbered from the top bit down: "7:0" sets 0x80000000 for market 7 and
        // "7:3" sets 0x10000000. Several entries for one market add up in the same mask.
        if (mb.size() == 2) u.clear_categories[uint16_t(std::stoi(mb[0]))] |= 0x80000000u >> std::stoi(mb[1]);
      }
      for (auto& p : split(g.str("ClearRights"), ','))
        if (!p.empty()) u.clear_rights.insert(std::stoi(p));
      u.market_entries = int(g.integer("MarketEntries", 0, 0, 100000));
      u.hostile_count = g.str("HostileCount") == "1";
      u.command_rights = uint8_t(g.integer("CommandRights", 13, 0, 255));
      w.users.push_back(u);
    } else if (kind == "InfoServer") {
      InfoIdentity id;
      id.ip = arg(1);
      id.login = g.str("Login", "normal");
      if (g.has("Protocols")) {
        id.protocols.clear();
        for (auto& p : split(g.str("Protocols"), ',')) id.protocols.insert(std::stoi(p));
      }
      id.kick_duplicate = g.str("Kick", "duplicate") == "duplicate";
      id.version = uint32_t(g.integer("Version", 0, 0, 4000000000L));
      w.identities.push_back(id);
    } else if (kind == "Account") {
      // [Account <investor>] Password= FundsPassword= Name= Kind= Funds= Positions=code:long|short:n,...
      // StatementForm=keyword|table FillReport=trades|notices PositionPriceMode=0..2 LoginFlags=xy
      // HistoryDays= Banks=id:second:name:account:balance,... CFMMC=1|0 WithdrawFloor=
      BrokerAccount a;
      a.id = arg(1);
      if (a.id.empty() || a.id.size() > 12) throw WorldError(g.where() + ": the investor id has 1 to 12 characters");
      for (auto& x : w.accounts)
        if (x.id == a.id) throw WorldError(g.where() + ": the account is declared twice");
      a.password = g.req("Password");
      a.funds_password = g.str("FundsPassword", a.password);
      a.name = g.gbk("Name", a.id);
      a.kind = int(g.integer("Kind", -1, -1, 2));
      a.funds = g.num("Funds", 0);
      if (a.funds < 0) throw WorldError(g.where() + ": Funds is negative");
      for (auto& p : split(g.str("Positions"), ',')) {
        if (p.empty()) continue;
        auto f = split(p, ':');
        if (f.size() != 3 || (f[1] != "long" && f[1] != "short"))
          throw WorldError(g.where() + ": Positions takes code:long|short:volume");
        int v = std::atoi(f[2].c_str());
        if (v <= 0) throw WorldError(g.where() + ": a position volume must be positive");
        // The side is stored as a character, '2' for long and '3' for short, so "cu1708:long:2"
        // becomes cu1708, '2', 2.
        a.positions.emplace_back(f[0], f[1] == "long" ? '2' : '3', v);
      }
      a.form = g.str("StatementForm", "keyword");
      if (a.form != "keyword" && a.form != "table") throw WorldError(g.where() + ": StatementForm is keyword or table");
      std::string fr = g.str("FillReport", "trades");
      if (fr != "trades" && fr != "notices") throw WorldError(g.where() + ": FillReport is trades or notices");
      a.fill_notice = fr == "notices";
      a.price_mode = int(g.integer("PositionPriceMode", 0, 0, 2));
      a.flags = g.str("LoginFlags", "10");
      if (a.flags.size() != 2 || a.flags.find_first_not_of("01") != std::string::npos)
        throw WorldError(g.where() + ": LoginFlags is two of 0 and 1");
      a.history_days = int(g.integer("HistoryDays", 0, 0, 2000));
      for (auto& b : split(g.str("Banks"), ',')) {
        if (b.empty()) continue;
        auto f = split(b, ':');
        if (f.size() != 5) throw WorldError(g.where() + ": Banks takes id:second:name:account:balance");
        BrokerBank k;
        k.id = f[0];
        k.second = f[1];
        k.name = utf8_to_gbk(f[2]);
        k.account = f[3];
        k.balance = std::atof(f[4].c_str());
        a.banks.push_back(k);
      }
      a.cfmmc = g.str("CFMMC", "1") == "1";
      a.withdraw_floor = g.num("WithdrawFloor", 0);
      w.accounts.push_back(a);
    } else {
      // Sections of later peers (content, messages, drivers) are kept for them.
    }
  }
  if (!w.ref_day) throw WorldError("the world has no [World] RefDay");
  if (w.markets.empty()) throw WorldError("the world has no markets");
  for (auto& m : w.markets) {
    if (m.categories.size() > 40) throw WorldError("market " + std::to_string(m.id) + " has more than 40 categories");
  }
  // Runs before the first listing is built. make_listing casts the result of category_index to an
  // unsigned byte for products, chains and stocks without testing for -1, and relies on this
  // check.
  auto check_cat = [&](uint16_t mid, const std::string& key, const std::string& what) {
    const Market* m = w.market(mid);
    if (!m) throw WorldError(what + ": unknown market " + std::to_string(mid));
    if (m->category_index(key) < 0) throw WorldError(what + ": unknown category " + key);
  };
  for (auto& p : w.products) check_cat(p.market, p.category, "[Product " + p.key + "]");
  for (auto& c : w.chains) check_cat(c.market, c.category, "[Options " + c.key + "]");
  for (auto& f : w.fixed) check_cat(f.market, f.category, "[Stock " + f.code + "]");
  for (auto& b : w.bonds)
    for (auto& [mid, code] : b.codes)
      if (!w.market(mid)) throw WorldError("[Bond " + b.key + "]: unknown market");
  if (!w.user(w.demo_user)) throw WorldError("the demo user " + w.demo_user + " has no [QuoteUser]");
  for (auto& m : w.markets) {
    // Building the listing at load time also brings out unknown Months and Ltd rules of products,
    // which throw from the listing code rather than from the section parser.
    size_t n = w.listing(m.id, w.ref_day).size();
    if (n > m.capacity)
      throw WorldError("market " + std::to_string(m.id) + " lists " + std::to_string(n) + " contracts, above its capacity");
  }
  return w;
}

World World::load(const std::string& path) {
  // Binary mode keeps the bytes as they are in the file, so the hash does not depend on the
  // platform. parse_ini removes the carriage returns itself.
  std::ifstream f(path, std::ios::binary);
  if (!f) throw WorldError("cannot read " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return parse(ss.str());
}

World World::builtin() {
  // The length is passed along, so the text needs no terminating zero.
  return parse(std::string(reinterpret_cast<const char*>(kDefaultWorldText), kDefaultWorldSize));
}

const Market* World::market(uint16_t id) const {
  for (auto& m : markets)
    if (m.id == id) return &m;
  return nullptr;
}
int World::market_index(uint16_t id) const {
  for (size_t i = 0; i < markets.size(); ++i)
    if (markets[i].id == id) return int(i);
  return -1;
}
const QuoteUser* World::user(const std::string& n) const {
  for (auto& u : users)
    if (u.name == n) return &u;
  return nullptr;
}
const InfoIdentity* World::identity(const std::string& ip) const {
  for (auto& i : identities)
    if (i.ip == ip) return &i;
  return nullptr;
}
const Product* World::product(const std::string& key) const {
  for (auto& p : products)
    if (p.key == key) return &p;
  return nullptr;
}

// Order matters here: first the ids from ContractMapPriority, in the order given, then the
// remaining markets of type 1 in file order. Ids without a market and repeated ids are left out.
std::vector<uint16_t> World::ext_name_markets() const {
  std::vector<uint16_t> out;
  for (uint16_t id : ext_priority)
    if (market(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  for (auto& m : markets)
    if (m.type == 1 && std::find(out.begin(), out.end(), m.id) == out.end()) out.push_back(m.id);
  return out;
}
bool World::has_ext_names(uint16_t id) const {
  auto v = ext_name_markets();
  return std::find(v.begin(), v.end(), id) != v.end();
}

// ---- calendar ----------------------------------------------------------------------------

bool World::is_trading_day(int ymd, uint16_t mkt) const {
  // Tested first, so that for market 7000 an extra workday wins over weekends and over listed
  // holidays.
  if (mkt == 7000 && extra_workdays.count(ymd)) return true;
  int wd = weekday(ymd);
  if (wd == 0 || wd == 6) return false;
  int year = ymd / 10000;
  auto it = holidays.find(year);
  if (it != holidays.end()) return !it->second.count(ymd);
  int md = ymd % 10000;  // years the world does not list: fixed-date holidays only
  return !(md == 101 || md == 501 || (md >= 1001 && md <= 1003));
}
// Looks strictly after ymd, so a trading day does not return itself. The cap on the steps ends the
// search even if the holidays cover a long stretch; the day reached is then returned as it is.
// prev_trading_day mirrors this.
int World::next_trading_day(int ymd, uint16_t m) const {
  int d = add_days(ymd, 1);
  for (int i = 0; i < 60 && !is_trading_day(d, m); ++i) d = add_days(d, 1);
  return d;
}
int World::prev_trading_day(int ymd, uint16_t m) const {
  int d = add_days(ymd, -1);
  for (int i = 0; i < 60 && !is_trading_day(d, m); ++i) d = add_days(d, -1);
  return d;
}

static int month_add(int yyyymm, int n) {
  int y = yyyymm / 100, m = yyyymm % 100 - 1 + n;
  // Months count from 0 here, and negative ones round down to the year before: 201701 with n = -1
  // gives month -1, so the year drops to 2016 and the month becomes 12.
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m = ((m % 12) + 12) % 12;
  return y * 100 + m + 1;
}

static int days_in_month(int yyyymm) {
  int first = yyyymm * 100 + 1;
  return days_of(month_add(yyyymm, 1) * 100 + 1) - days_of(first);
}

// Works out the last trading day of contract month ym from a named rule, using the calendar of the
// given market. The result may lie outside ym: "fu" takes the last trading day of the month
// before. An unknown rule throws WorldError.
int World::last_trading_day(const std::string& rule, int ym, uint16_t mkt) const {
  // A day without trading moves later, not earlier, and may end up in the next month.
  auto roll = [&](int d) { return is_trading_day(d, mkt) ? d : next_trading_day(d, mkt); };
  auto nth_td = [&](int yyyymm, int n) {  // n > 0: n-th trading day; n < 0: |n|-th last
    int dim = days_in_month(yyyymm);
    int count = 0;
    if (n > 0) {
      for (int d = 1; d <= dim; ++d)
        if (is_trading_day(yyyymm * 100 + d, mkt) && ++count == n) return yyyymm * 100 + d;
    } else {
      for (int d = dim; d >= 1; --d)
        if (is_trading_day(yyyymm * 100 + d, mkt) && ++count == -n) return yyyymm * 100 + d;
    }
    // With fewer trading days in the month than asked for, the last calendar day is returned,
    // whether it trades or not.
    return yyyymm * 100 + dim;
  };
  auto nth_weekday = [&](int yyyymm, int wd, int n) {
    // Finds the first such weekday, then adds whole weeks: June 2017 starts on a Thursday, so
    // "fri3" goes from the 2nd to the 16th. A holiday there rolls to the next trading day.
    int d = yyyymm * 100 + 1;
    while (weekday(d) != wd) d = add_days(d, 1);
    return roll(add_days(d, 7 * (n - 1)));
  };
  if (rule == "shfe15") return roll(ym * 100 + 15);
  if (rule == "fu") return nth_td(month_add(ym, -1), -1);
  if (rule == "td10") return nth_td(ym, 10);
  if (rule == "fri3") return nth_weekday(ym, 5, 3);
  if (rule == "fri2") return nth_weekday(ym, 5, 2);
  if (rule == "wed4") return nth_weekday(ym, 3, 4);
  if (rule.rfind("m-", 0) == 0) {  // m-K:N, the N-th (or last) trading day of month - K
    size_t colon = rule.find(':');
    // "m-1:15" for 201709 means the 15th trading day of 201708; a negative number after the colon
    // counts from the end of that month.
    int k = std::stoi(rule.substr(2, colon - 2));
    int n = std::stoi(rule.substr(colon + 1));
    return nth_td(month_add(ym, -k), n);
  }
  throw WorldError("unknown last-trading-day rule " + rule);
}

namespace {

std::vector<int> listed_months(const World& w, const std::string& rule, const std::string& ltd, int day,
                               uint16_t mkt) {
  // Moves on to the first month that still trades on `day`. This can be later than the current
  // month: under "fu", June 2017 expired in May, so a day in mid-June starts from 201707.
  int m0 = day / 100;
  while (w.last_trading_day(ltd, m0, mkt) < day) m0 = month_add(m0, 1);
  std::vector<int> out;
  auto quarter = [](int ym) { return ym % 100 % 3 == 0; };
  if (rule.rfind("consecutive:", 0) == 0) {
    int n = std::stoi(rule.substr(12));
    for (int i = 0; i < n; ++i) out.push_back(month_add(m0, i));
  } else if (rule == "near3+even") {
    // From 201706 this gives 06, 07 and 08, then the even months 10, 12, 02 and 04.
    for (int i = 0; i < 12; ++i) {
      int ym = month_add(m0, i);
      if (i < 3 || ym % 2 == 0) out.push_back(ym);
    }
  } else if (rule.rfind("set:", 0) == 0) {
    std::set<int> ms;
    for (auto& p : split(rule.substr(4), '/')) ms.insert(std::stoi(p));
    for (int i = 0; i < 12; ++i) {
      int ym = month_add(m0, i);
      if (ms.count(ym % 100)) out.push_back(ym);
    }
  } else if (rule.rfind("near", 0) == 0) {  // nearN+quarterM
    // "near2+quarter2" from 201706 gives 06 and 07, then the next two quarter months after them,
    // 09 and 12. "near3+even" shares the prefix, so it has to be tested before this branch.
    size_t plus = rule.find("+quarter");
    if (plus == std::string::npos) throw WorldError("unknown listing rule " + rule);
    int n = std::stoi(rule.substr(4, plus - 4));
    int q = std::stoi(rule.substr(plus + 8));
    for (int i = 0; i < n; ++i) out.push_back(month_add(m0, i));
    int ym = month_add(m0, n);
    while (q > 0) {
      if (quarter(ym)) {
        out.push_back(ym);
        --q;
      }
      ym = month_add(ym, 1);
    }
  } else if (rule.rfind("quarter:", 0) == 0) {
    int q = std::stoi(rule.substr(8));
    int ym = m0;
    while (q > 0) {
      if (quarter(ym)) {
        out.push_back(ym);
        --q;
      }
      ym = month_add(ym, 1);
    }
  } else {
    throw WorldError("unknown listing rule " + rule);
  }
  // A month listed by the rule is kept only while it trades.
  std::vector<int> live;
  for (int ym : out)
    if (w.last_trading_day(ltd, ym, mkt) >= day) live.push_back(ym);
  return live;
}

// Fills the placeholders of a name template: for 201708, "{YYMM}" gives 1708, "{YMM}" 708 and
// "{M}" 8. "{K:5}" pads a strike of 2500 to 02500. Unknown placeholders stay as written, and an
// opening brace without its partner copies the rest unchanged.
std::string expand(const std::string& tmpl, int ym, char cp, double strike_digits, uint32_t seq) {
  std::string out;
  char buf[32];
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '{') {
      out.push_back(tmpl[i++]);
      continue;
    }
    size_t j = tmpl.find('}', i);
    if (j == std::string::npos) {
      out += tmpl.substr(i);
      break;
    }
    std::string key = tmpl.substr(i + 1, j - i - 1);
    i = j + 1;
    if (key == "YYMM") std::snprintf(buf, sizeof buf, "%02d%02d", ym / 100 % 100, ym % 100);
    else if (key == "YMM") std::snprintf(buf, sizeof buf, "%d%02d", ym / 100 % 10, ym % 100);
    else if (key == "MM") std::snprintf(buf, sizeof buf, "%02d", ym % 100);
    else if (key == "M") std::snprintf(buf, sizeof buf, "%d", ym % 100);
    else if (key == "CP") std::snprintf(buf, sizeof buf, "%c", cp);
    else if (key == "CPC") std::snprintf(buf, sizeof buf, "%s", cp == 'C' ? "购" : "沽");
    else if (key == "K") std::snprintf(buf, sizeof buf, "%.0f", strike_digits);
    else if (key.rfind("K:", 0) == 0) std::snprintf(buf, sizeof buf, "%0*.0f", std::stoi(key.substr(2)), strike_digits);
    else if (key == "SEQ") std::snprintf(buf, sizeof buf, "%u", seq);
    else std::snprintf(buf, sizeof buf, "{%s}", key.c_str());
    out += buf;
  }
  return out;
}

// Returns the step of the first part whose bound lies above level, so bounds must ascend. With
// "25<2500,50<5000,100" a level of 3000 gives 50. If no part fits, as when the list is empty, the
// step is 1.
double strike_step(const std::string& steps, double level) {
  // "500<40000,1000": 500 below 40,000, else 1,000; "25<2500,50<5000,100".
  for (auto& part : split(steps, ',')) {
    size_t lt = part.find('<');
    if (lt == std::string::npos) return std::stod(part);
    if (level < std::stod(part.substr(lt + 1))) return std::stod(part.substr(0, lt));
  }
  return 1;
}

}  // namespace

const std::vector<Contract>& World::listing(uint16_t mid, int day) const {
  // The lock is held while the listing is built, so make_listing must not call listing() itself:
  // the mutex is not recursive.
  std::lock_guard<std::mutex> g(cache_->mu);
  auto& slot = cache_->listings[{mid, day}];
  // Each vector sits behind its own pointer, so references given out earlier stay good while other
  // listings are added. If the build throws, the slot stays empty and the next call tries again.
  if (!slot) slot = std::make_unique<std::vector<Contract>>(make_listing(mid, day));
  return *slot;
}

const std::vector<Session>& World::sessions_on(const Market& m, const Category& c, int day) const {
  // The first match is the one with the nearest expiry. On the expiry day itself the entry no
  // longer applies, and without a match the category's present sessions hold.
  for (const HisSessions& h : his_sessions)
    if (h.market == m.id && h.group == c.group && day < h.expire) return h.sessions;
  return c.sessions;
}

// Multiplies the strikes on each side of the middle one: 5 with n = 3 becomes 15, so up to 31
// strikes for each month and side. Values of 1 or less change nothing.
void World::scale_options(int n) {
  if (n <= 1) return;
  for (OptionChain& c : chains) c.strikes_each_side *= n;
  // Listings built with the old strike count must go. The cache object is replaced, so references
  // that listing() returned before must not be used any more.
  cache_ = std::make_shared<Cache>();
  // A market's capacity grows to hold its longer listing (with room for the months that
  // follow), or the client would keep only the first contracts of it.
  for (Market& m : markets) {
    const size_t listed = listing(m.id, ref_day).size();
    if (listed <= m.capacity) continue;
    // A listing of 400 contracts in a market with room for 256 raises the capacity to 500. The cap
    // is the largest value that 16 bits hold.
    m.capacity = uint16_t(std::min<size_t>(65535, listed + listed / 4));
  }
}

std::vector<Contract> World::make_listing(uint16_t mid, int day) const {
  const Market* m = market(mid);
  if (!m) return {};
  struct Keyed {
    // Sort key: category, source, month, call before put, strike, and a last part that stays 0.
    // The source counter starts at 0, 1000, 2000 and 3000, so within a category products precede
    // chains, then fixed codes, then bonds, as long as no list outgrows its thousand.
    std::tuple<int, int, int, int, double, int> key;
    Contract c;
  };
  std::vector<Keyed> all;
  bool ext = has_ext_names(mid);
  int src = 0;
  for (auto& p : products) {
    ++src;
    if (p.market != mid) continue;
    int cat = m->category_index(p.category);
    for (int ym : listed_months(*this, p.months, p.ltd, day, mid)) {
      Contract c;
      c.market = mid;
      c.category = uint8_t(cat);
      c.decimals = uint8_t(p.decimals);
      c.code = expand(p.quote_code, ym, 0, 0, 0);
      c.name = expand(p.name, ym, 0, 0, 0);
      c.ext_name = ext ? expand(p.ext_name, ym, 0, 0, 0) : "";
      c.scale = p.scale;
      c.units = p.units;
      c.voldiv = 1;
      c.product = p.key;
      c.month = ym;
      c.last_day = last_trading_day(p.ltd, ym, mid);
      c.anchor = p.anchor;
      all.push_back({{cat, src, ym, 0, 0.0, 0}, c});
    }
  }
  src = 1000;
  for (auto& ch : chains) {
    ++src;
    if (ch.market != mid) continue;
    int cat = m->category_index(ch.category);
    std::vector<int> months;
    if (const Product* up = product(ch.underlying)) {
      for (int ym : listed_months(*this, up->months, up->ltd, day, up->market)) {
        // Options can expire before their underlying future does. Such months are skipped before
        // they count toward month_count, so the next month takes their place.
        if (last_trading_day(ch.ltd, ym, mid) < day) continue;
        months.push_back(ym);
        if (int(months.size()) >= ch.month_count) break;
      }
    } else {
      months = listed_months(*this, ch.months, ch.ltd, day, mid);
    }
    double step = strike_step(ch.steps, ch.anchor);
    // The middle strike is the anchor rounded to the step: anchor 46300 with step 1000 gives
    // 46000. The step is chosen once, at the anchor, and holds for the whole chain even where
    // strikes cross a bound.
    double atm = std::round(ch.anchor / step) * step;
    uint32_t seq = ch.seq_start;
    for (int ym : months) {
      for (char cp : {'C', 'P'}) {
        for (int k = -ch.strikes_each_side; k <= ch.strikes_each_side; ++k) {
          double strike = atm + k * step;
          // Low anchors can reach zero or below on the downside. Those strikes are skipped before
          // seq moves on, so the sequence numbers have no gaps.
          if (strike <= 0) continue;
          // Scales the strike to the digits shown in codes, for example 2.35 with a factor of 1000
          // to 2350. Rounding removes what binary fractions leave behind.
          double digits = std::round(strike * ch.strike_mul);
          Contract c;
          c.market = mid;
          c.category = uint8_t(cat);
          c.decimals = uint8_t(ch.decimals);
          c.code = expand(ch.quote_code, ym, cp, digits, seq);
          c.name = expand(ch.name, ym, cp, digits, seq);
          c.ext_name = ext ? expand(ch.ext_name, ym, cp, digits, seq) : "";
          ++seq;
          c.scale = ch.scale;
          c.units = ch.units;
          c.voldiv = 1;
          c.product = ch.key;
          c.month = ym;
          c.strike = strike;
          c.cp = cp;
          c.last_day = last_trading_day(ch.ltd, ym, mid);
          c.anchor = ch.anchor;
          all.push_back({{cat, src, ym, cp == 'C' ? 0 : 1, strike, 0}, c});
        }
      }
    }
  }
  src = 2000;
  // Fixed codes have no expiry, so they are listed whatever the day is.
  for (auto& f : fixed) {
    ++src;
    if (f.market != mid) continue;
    Contract c;
    c.market = mid;
    c.category = uint8_t(m->category_index(f.category));
    c.decimals = uint8_t(f.decimals);
    c.code = f.code;
    c.name = f.name;
    c.ext_name = ext ? f.ext_name : "";
    c.scale = f.scale;
    c.units = f.units;
    c.voldiv = f.voldiv;
    c.anchor = f.anchor;
    all.push_back({{c.category, src, 0, 0, 0.0, 0}, c});
  }
  src = 3000;
  for (auto& b : bonds) {
    ++src;
    for (auto& [bm, code] : b.codes) {
      // A bond is still listed on its maturity day and gone the day after.
      if (bm != mid || b.maturity < day) continue;
      // Bond sections name no category, so the market's first category of one of these types is
      // used. A market without one does not list the bond.
      int cat = -1;
      for (size_t i = 0; i < m->categories.size(); ++i) {
        uint8_t t = m->categories[i].type;
        if (t == 202 || t == 203 || t == 205) {
          cat = int(i);
          break;
        }
      }
      if (cat < 0) continue;
      Contract c;
      c.market = mid;
      c.category = uint8_t(cat);
      c.decimals = 3;
      c.code = code;
      c.name = b.name;
      c.scale = 1000;
      c.units = 10;
      c.voldiv = 1;
      c.product = b.key;
      c.last_day = b.maturity;
      c.anchor = b.anchor;
      all.push_back({{cat, src, 0, 0, 0.0, 0}, c});
    }
  }
  // Stable, because keys can be equal: one bond with two codes in the same market yields the same
  // key twice, and the order of its Codes entry then decides.
  std::stable_sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<Contract> out;
  out.reserve(all.size());
  for (auto& k : all) out.push_back(std::move(k.c));
  return out;
}

Bytes code_record(const Contract& c) {
  Rec r(L::Ids);
  r.u("category", c.category).u("unnamed", c.decimals).t("code", c.code).t("name", c.name);
  r.u("scale", c.scale).u("units", c.units).u("voldiv", c.voldiv);
  // Cuts the record to 52 bytes. ext_name, the last day and the anchor are not put in at all, so
  // code_table_stamp does not change with them.
  return Bytes(r.bytes().begin(), r.bytes().begin() + 52);
}

uint32_t World::code_table_stamp(uint16_t mid, int day) const {
  // Starts from the usual FNV-1a basis and feeds each hash into the next, so the order of the
  // contracts counts as well as their content. An empty listing returns the basis itself.
  uint32_t h = 2166136261u;
  for (auto& c : listing(mid, day)) {
    Bytes b = code_record(c);
    h = fnv1a32(b.data(), b.size(), h);
  }
  return h;
}

// ---- market clock ------------------------------------------------------------------------

MarketClock market_clock(const World& w, const Market& m, SimTime t) {
  // Local time of the market, split into day and seconds with rounding down, so moments before
  // 1970 work too.
  int64_t s = t / 1000 + int64_t(m.zone) * 3600;
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  int64_t sec = s - days * 86400;
  int ymd = ymd_from_days(int(days));
  int hhmm = int(sec / 3600) * 100 + int(sec / 60 % 60);
  uint32_t hms = uint32_t(sec / 3600 * 10000 + sec / 60 % 60 * 100 + sec % 60);
  MarketClock c;
  // State times of the market group: initialising, new day (running), idle.
  int t_init = 830, t_new = 900, t_idle = 1530;
  // Crossing midnight is tested first and so overrides the market's type and zone.
  if (m.crosses_midnight()) {
    t_init = 2030, t_new = 2059, t_idle = 1530;
  } else if (m.type == 8) {
    t_init = 830, t_new = 850, t_idle = 1645;
  } else if (m.zone == 0) {
    t_init = 30, t_new = 50, t_idle = 930;
  }
  bool trading = w.is_trading_day(ymd, m.id);
  if (m.crosses_midnight()) {
    // From 20:59 on, a trading day's evening already belongs to the next trading day. Saturday
    // 01:00 takes the other branch: the trading day is Monday and the session date Friday.
    if (trading && hhmm >= t_new) {
      c.trading_day = w.next_trading_day(ymd, m.id);
      c.session_date = ymd;
    } else {
      c.trading_day = trading ? ymd : w.next_trading_day(ymd, m.id);
      c.session_date = w.prev_trading_day(c.trading_day, m.id);
    }
    // After the session date the clock runs on past 24 hours: Saturday 01:00:00 becomes 250000,
    // and Monday 10:00:00 of the same session becomes 340000.
    c.hhmmss = ymd == c.session_date ? hms : hms + 240000;
    // Running covers three stretches: the evening of the session date, the trading day itself
    // until 15:30, and the small hours until 03:00 when the night runs into a day without trading.
    // Small hours before a trading day already fall under the second test.
    if (ymd == c.session_date && hhmm >= t_new) c.state = 2;
    else if (trading && ymd == c.trading_day && hhmm < t_idle) c.state = 2;
    else if (!trading && ymd == add_days(c.session_date, 1) && hhmm < 300) c.state = 2;
    else if (trading && hhmm >= t_init && hhmm < t_new) c.state = 1;
    else c.state = 0;
  } else {
    // After the close the trading day stays the same until local midnight, with state 0. The next
    // one is taken just on days without trading.
    c.trading_day = trading ? ymd : w.next_trading_day(ymd, m.id);
    c.session_date = c.trading_day;
    c.hhmmss = hms;
    if (trading && hhmm >= t_new && hhmm < t_idle) c.state = 2;
    else if (trading && hhmm >= t_init && hhmm < t_new) c.state = 1;
    else c.state = 0;
  }
  return c;
}

}  // namespace zqfix
