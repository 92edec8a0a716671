#include "zqfix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "zqfix/f10.h"
#include "zqfix/layout.h"
#include "zqfix/market_files.h"

namespace fs = std::filesystem;

namespace zqfix {

// ---- market information ------------------------------------------------------------------

void market_info_stamp(const World& w, uint8_t out[8]) {
  set_u32(out, w.hash);
  set_u32(out + 4, w.revision);
}

static Rec market_head(const Market& m) {
  Rec r(L::MarketInfo);
  r.u("id", m.id).u("type", m.type).t("name", m.name).t("short", m.short_name);
  r.u("capacity", m.capacity).u("categories", m.categories.size()).u("open", m.open).u("close", m.close);
  return r;
}

static Rec category_rec(const Category& c) {
  Rec r(L::CategoryInfo);
  r.u("type", c.type).t("name", c.name).t("group", c.group).u("sessions", c.sessions.size());
  for (size_t i = 0; i < c.sessions.size() && i < 4; ++i) {
    r.u("start" + std::to_string(i), c.sessions[i].start);
    r.u("end" + std::to_string(i), c.sessions[i].end);
  }
  return r;
}

Bytes mkinfo_cfg(const World& w) {
  Bytes f(kMkinfoSize, 0);
  market_info_stamp(w, f.data());
  size_t n = std::min<size_t>(w.markets.size(), 256);
  set_u16(&f[8], uint16_t(n));
  for (size_t i = 0; i < n; ++i) {
    const Market& m = w.markets[i];
    Rec r = market_head(m);
    if (m.categories.size() > 32) r.u("categories", 32);
    for (size_t j = 0; j < m.categories.size() && j < 32; ++j) {
      Bytes c = category_rec(m.categories[j]).bytes();
      std::memcpy(r.data() + 43 + 53 * j, c.data(), c.size());
    }
    r.t("suffix", "zq");
    std::memcpy(&f[10 + 1743 * i], r.data(), 1743);
  }
  return f;
}

Bytes market_info_reply(const World& w) {
  Bytes b(8, 0);
  market_info_stamp(w, b.data());
  put_u16(b, uint16_t(std::min<size_t>(w.markets.size(), 256)));
  for (const Market& m : w.markets) {
    Bytes head = market_head(m).bytes();
    head.resize(54);
    std::fill(head.begin() + 43, head.end(), 0);
    put_bytes(b, head);
    for (const Category& c : m.categories) {
      put_bytes(b, category_rec(c).bytes());
      put_u8(b, 0);  // each category record is 54 bytes on the wire
    }
  }
  return b;
}

// ---- per-market tables -------------------------------------------------------------------

Bytes nametbl(const World& w, uint16_t mid, int day, bool trailing_blanks) {
  Bytes out;
  int mi = w.market_index(mid);
  auto list = w.listing(mid, day);
  for (size_t i = 0; i < list.size(); ++i) {
    Contract c = list[i];
    if (trailing_blanks) {
      c.code = (c.code + "    ").substr(0, 20);
      c.name = (c.name + "    ").substr(0, 20);
    }
    Rec r(L::Ids);
    Bytes rec = code_record(c);
    std::memcpy(r.data(), rec.data(), 52);
    r.u("market_index", uint8_t(mi)).u("index", i);
    put_bytes(out, r.bytes());
  }
  return out;
}

Bytes nametble(const World& w, uint16_t mid, int day) {
  Bytes out;
  for (auto& c : w.listing(mid, day)) put_text(out, c.ext_name, 21);
  return out;
}

Bytes ntblhead(const World& w, uint16_t mid, int day) {
  auto n = w.listing(mid, day).size();
  Rec r(L::NameTableHead);
  r.u("stamp", w.code_table_stamp(mid, day)).u("echo", w.revision).u("market", mid);
  r.u("first", 0).u("count", n).u("total", n);
  return r.bytes();
}

Bytes real_zq(const World& w, uint16_t mid, int day) { return real_zq_reference(w, mid, day); }

Bytes finance_zq(const World& w, uint16_t mid, int day) {
  Bytes out;
  if (mid != 1000 && mid != 1001) return out;
  auto list = w.listing(mid, day);
  for (auto& c : list) {
    Rec r(L::FinanceData);
    for (auto& f : w.fixed) {
      if (f.market == mid && f.code == c.code && f.finance.size() == 9) {
        const char* names[9] = {"net_assets", "eps", "expected_eps", "net_profit", "total_shares",
                                "float_shares", "total_assets", "total_debt", "weight"};
        for (int k = 0; k < 9; ++k) r.fl(names[k], f.finance[k]);
      }
    }
    put_bytes(out, r.bytes());
  }
  return out;
}

// ---- blocks ------------------------------------------------------------------------------

namespace {

// A futures market of an exchange: of type 1, naming its exchange and listing no option
// category (types 110 and up).
bool is_exchange_futures_market(const Market& m) {
  if (m.type != 1 || m.exchange.empty() || m.categories.empty()) return false;
  for (const Category& c : m.categories)
    if (c.type >= 110) return false;
  return true;
}

}  // namespace

BlockSet blocks(const World& w, int day) {
  BlockSet s;
  // The terminal keys a block by its number ("Special_<number>"), so the numbers are kept apart:
  // type 1, one block per market (the whole market, contract-index order), numbered 100 x the
  // market id + 99; type 2, one block per category, 100 x the market id + the category's place
  // (a market has at most 32); type 3, the futures ranking block 1000 (期货热点): every contract
  // of the exchanges' futures markets, in world order.
  struct Entry {
    uint32_t id;
    std::string name;
    Bytes file;
  };
  struct Member {
    uint16_t market;
    std::string code;
  };
  auto make = [](uint8_t type, uint32_t id, const std::vector<Member>& list) {
    Bytes members;
    uint16_t n = 0;
    for (const Member& c : list) {
      Rec mr(L::BlockMember);
      mr.u("market", c.market).t("code", c.code);
      put_bytes(members, mr.bytes());
      ++n;
    }
    Rec h(L::BlockFileHead);
    h.u("type", type).u("id", id).u("count", n);
    Bytes file = h.bytes();
    put_bytes(file, members);
    return file;
  };
  std::map<uint8_t, std::vector<Entry>> by_type;
  std::vector<Member> futures;
  for (const Market& m : w.markets) {
    auto list = w.listing(m.id, day);
    auto members = [&](int cat) {
      std::vector<Member> out;
      for (auto& c : list)
        if (cat < 0 || c.category == cat) out.push_back({m.id, c.code});
      return out;
    };
    const uint32_t market_block = uint32_t(m.id) * 100 + 99;
    by_type[1].push_back({market_block, m.name, make(1, market_block, members(-1))});
    for (size_t j = 0; j < m.categories.size(); ++j) {
      const uint32_t id = uint32_t(m.id) * 100 + uint32_t(j);
      by_type[2].push_back({id, m.categories[j].name, make(2, id, members(int(j)))});
    }
    if (is_exchange_futures_market(m))
      for (const Member& c : members(-1)) futures.push_back(c);
  }
  by_type[3].push_back({kFuturesRankingBlock, "期货热点", make(3, kFuturesRankingBlock, futures)});
  const char* type_names[4] = {"", "市场", "品种", "热点"};
  Bytes type_entries;
  for (auto& [type, entries] : by_type) {
    Bytes idx_entries;
    for (auto& e : entries) {
      Rec r(L::BlockIndexEntry);
      r.u("id", e.id).t("name", e.name).u("version", fnv1a32(e.file.data(), e.file.size()));
      put_bytes(idx_entries, r.bytes());
      s.files[e.id] = e.file;
    }
    Rec h(L::BlockIndexHead);
    h.u("type", type).u("version", fnv1a32(idx_entries.data(), idx_entries.size())).u("count", entries.size());
    Bytes idx = h.bytes();
    put_bytes(idx, idx_entries);
    s.indexes[type] = idx;
    Rec t(L::BlockTypeEntry);
    t.u("type", type).t("name", type_names[type]);
    put_bytes(type_entries, t.bytes());
  }
  uint32_t stamp = 2166136261u;
  for (auto& [t, idx] : s.indexes) stamp = fnv1a32(idx.data(), idx.size(), stamp);
  s.types.resize(4);
  set_u32(s.types.data(), stamp);
  put_bytes(s.types, type_entries);
  return s;
}

// ---- bonds -------------------------------------------------------------------------------

Bytes bonds_info(const World& w, int day) {
  Bytes out;
  for (auto& b : w.bonds) {
    if (b.maturity < day) continue;
    for (auto& [mid, code] : b.codes) {
      Rec r(L::BondInfo);
      double term = (days_from_civil(b.maturity / 10000, b.maturity / 100 % 100, b.maturity % 100) -
                     days_from_civil(b.issue / 10000, b.issue / 100 % 100, b.issue % 100)) / 365.25;
      r.i("market", mid).t("code", code).t("name", b.name).u("issue", uint32_t(b.issue));
      r.u("value_date", uint32_t(b.value_date)).u("maturity", uint32_t(b.maturity));
      r.fl("term", std::round(term)).fl("issue_price", 100).fl("face", 100).fl("coupon", b.coupon);
      r.u("method", 2).u("per_year", uint8_t(b.per_year));
      put_bytes(out, r.bytes());
    }
  }
  return out;
}

static double years_between(int a, int b) {
  return (days_from_civil(b / 10000, b / 100 % 100, b % 100) - days_from_civil(a / 10000, a / 100 % 100, a % 100)) /
         365.25;
}

Bytes bond_values(const World& w, uint16_t mid, int day) {
  Bytes out;
  for (auto& b : w.bonds) {
    if (b.maturity < day) continue;
    for (auto& [bm, code] : b.codes) {
      if (bm != mid) continue;
      double t = years_between(day, b.maturity);
      double y = b.coupon / 100;
      double dur = (1 - std::pow(1 + y, -t)) / y;  // modified duration of a par bond (approx.)
      Rec r(L::BondValue);
      r.i("market", mid).t("code", code).fl("v0", b.anchor).fl("v1", b.coupon).fl("v2", dur);
      r.fl("v3", dur * dur / 2 + t / 2);
      put_bytes(out, r.bytes());
    }
  }
  for (auto& c : w.listing(mid, day)) {
    if (c.product != "TF" && c.product != "T") continue;
    Rec r(L::BondValue);
    double t = c.product == "TF" ? 4.5 : 8.0;
    r.i("market", mid).t("code", c.code).fl("v0", c.anchor).fl("v1", 2.5).fl("v2", t).fl("v3", t * t / 2);
    put_bytes(out, r.bytes());
  }
  return out;
}

double conversion_factor(double coupon_pct, int f, int maturity, int delivery_ym) {
  const double r = 0.03, c = coupon_pct / 100;
  // Coupon dates run back from the maturity in steps of 12/f months.
  int step = 12 / f;
  int mat_ym = maturity / 100;
  int months_to_mat = (mat_ym / 100 - delivery_ym / 100) * 12 + (mat_ym % 100 - delivery_ym % 100);
  int x = months_to_mat % step;
  if (x == 0) x = step;
  int n = (months_to_mat - x) / step + 1;
  double v = 1 / std::pow(1 + r / f, x * f / 12.0);
  double cf = v * (c / f + c / r + (1 - c / r) / std::pow(1 + r / f, n - 1)) - (c / f) * (1 - x * f / 12.0);
  return std::round(cf * 10000) / 10000;
}

std::string change_factor_csv(const World& w, int day) {
  std::string s = "合约代码,转换因子,银行间,上海,深圳\r\n";
  for (auto& c : w.listing(2300, day)) {
    if (c.product != "TF" && c.product != "T") continue;
    double lo = c.product == "TF" ? 4.0 : 6.5, hi = c.product == "TF" ? 5.25 : 10.25;
    int delivery = c.month * 100 + 1;
    for (auto& b : w.bonds) {
      double left = years_between(delivery, b.maturity);
      if (left < lo || left > hi) continue;
      std::string ib, sh, sz;
      for (auto& [mid, code] : b.codes) {
        if (mid == 14000) ib = code;
        if (mid == 1000) sh = code;
        if (mid == 1001) sz = code;
      }
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s,%.4f,%s,%s,%s\r\n", c.code.c_str(),
                    conversion_factor(b.coupon, b.per_year, b.maturity, c.month), ib.c_str(), sh.c_str(), sz.c_str());
      s += buf;
    }
  }
  return s;
}

// ---- configuration text ------------------------------------------------------------------

namespace {

struct Ini {
  std::string text;
  Ini& sec(const std::string& s) {
    if (!text.empty()) text += "\r\n";
    text += "[" + s + "]\r\n";
    return *this;
  }
  Ini& kv(const std::string& k, const std::string& v) {
    text += k + "=" + v + "\r\n";
    return *this;
  }
  Ini& kv(const std::string& k, long v) { return kv(k, std::to_string(v)); }
};

std::string holiday_ini(const World& w) {
  Ini ini;
  for (auto& m : w.markets) {
    if (m.id == 7000) continue;
    for (int year : w.listed_years) {
      ini.sec(m.short_name + "-" + std::to_string(year));
      auto it = w.holidays.find(year);
      for (int mo = 1; mo <= 12; ++mo) {
        std::string days;
        if (it != w.holidays.end())
          for (int d : it->second)
            if (d / 100 % 100 == mo) {
              if (!days.empty()) days += ',';
              days += std::to_string(d % 100);
            }
        char key[4];
        std::snprintf(key, sizeof key, "%02d", mo);
        ini.kv(key, days);
      }
    }
  }
  return ini.text;
}

std::string exwkday_ini(const World& w) {
  Ini ini;
  std::map<int, std::map<int, std::string>> by_year;
  for (int d : w.extra_workdays) {
    auto& s = by_year[d / 10000][d / 100 % 100];
    if (!s.empty()) s += ',';
    s += std::to_string(d % 100);
  }
  for (auto& [y, months] : by_year) {
    ini.sec("TEST-" + std::to_string(y));
    for (auto& [mo, days] : months) {
      char key[4];
      std::snprintf(key, sizeof key, "%02d", mo);
      ini.kv(key, days);
    }
  }
  if (ini.text.empty()) ini.sec("TEST-" + std::to_string(w.ref_day / 10000));
  return ini.text;
}

std::string fridayex_ini() {
  Ini ini;
  for (const char* s : {"SQ", "SQQ"}) ini.sec(s).kv("Flag", 1).kv("Value", 230);
  for (const char* s : {"DL", "DLQ", "ZZ", "ZZQ"}) ini.sec(s).kv("Flag", 1).kv("Value", 0);
  return ini.text;
}

std::string timezone_ini(const World& w) {
  Ini ini;
  ini.sec("Parameter").kv("TotalNum", 2);
  ini.sec("Refer1").kv("TimeZone", 8).kv("Name", "北京时间").kv("begin", 0).kv("end", 0).kv("bias", 0);
  ini.sec("Refer2").kv("TimeZone", 0).kv("Name", "格林尼治时间").kv("begin", 0).kv("end", 0).kv("bias", 0);
  for (auto& m : w.markets)
    if (m.zone != 8) ini.sec(m.short_name).kv("Name", "测试时区");
  return ini.text;
}

std::string daylight_ini(const World& w) {
  Ini ini;
  for (auto& m : w.markets) ini.sec(m.short_name).kv("begin", 0).kv("end", 0).kv("bias", 0);
  return ini.text;
}

std::string mktcfgex_ini(const World& w) {
  Ini ini;
  ini.sec("AVGSET");
  for (auto& m : w.markets) ini.kv(m.short_name, 0);
  return ini.text;
}

std::string hs300w_ini(const World& w) {
  Ini ini;
  ini.sec("WEIGHT");
  for (auto& f : w.fixed)
    if (f.finance.size() == 9) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", f.finance[8] * 100);
      ini.kv(f.code, buf);
    }
  return ini.text;
}

std::string trading_ini(const World& w) {
  Ini ini;
  std::string pri;
  for (uint16_t id : w.ext_priority) {
    if (!pri.empty()) pri += ',';
    pri += std::to_string(id);
  }
  ini.sec("Option").kv("ContractMapPriority", pri).kv("ContractMapByZQCode", pri);
  return ini.text;
}

std::string forex_ini() {
  Ini ini;
  ini.sec("Parameter").kv("RiskFree", "0.02");
  ini.sec("USDCNY").kv("Rate", "6.8000");
  return ini.text;
}

std::string forfur_ini() {
  Ini ini;
  ini.sec("Parameter").kv("TotalNum", 0);
  return ini.text;
}

std::string option_xml(const World& w, uint16_t mid, int day) {
  // One Item per underlying trading code of the options whose underlying lies in this market.
  const int made = add_days(w.ref_day, -1);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d 16:00:00", made / 10000, made / 100 % 100, made % 100);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root>\r\n  <Class Market=\"";
  s += gbk_to_utf8(w.market(mid)->name) + "\" DateTime=\"" + stamp + "\"/>\r\n  <List>\r\n";
  for (auto& ch : w.chains) {
    const Product* up = w.product(ch.underlying);
    if (!up || up->market != mid) continue;
    std::set<int> months;
    for (auto& c : w.listing(ch.market, day))
      if (c.product == ch.key) months.insert(c.month);
    for (int ym : months) {
      char code[32];
      std::snprintf(code, sizeof code, "%02d%02d", ym / 100 % 100, ym % 100);
      std::string ext = up->ext_name.substr(0, up->ext_name.find('{')) + code;
      auto style = ch.xml_styles.find(ym % 10000);
      const int t3003 = style == ch.xml_styles.end() ? 1 : style->second;
      s += "    <Item Code=\"" + ext + "\" T3003=\"" + std::to_string(t3003) + "\" T3006=\"1\"/>\r\n";
    }
  }
  s += "  </List>\r\n</Root>\r\n";
  return s;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Types by headline: 1 and 4 财经要闻, 2 and 5 期货资讯 (one for each installed branch), 3
// 交易所公告.
std::string news_title(int n) {
  static const char* const titles[5] = {
      "央行开展逆回购操作 市场流动性保持合理充裕",
      "沪铜库存连续三周下降 现货升水走扩",
      "上海期货交易所关于调整部分合约交易保证金比例的通知",
      "五月工业增加值同比增长6.5% 经济运行稳中向好",
      "豆粕期货震荡走高 油厂开机率回落",
  };
  return n >= 1 && n <= 5 ? titles[n - 1] : std::string();
}

std::string news_article_text(int n) {
  static const char* const texts[5] = {
      "央行今日开展逆回购操作，中标利率与上期持平。市场人士认为，央行维持流动性合理充裕，货币市场利率有望保持平稳。",
      "上期所仓单日报显示，铜库存连续三周下降，现货对期货升水走扩。下游消费回暖，铜价下方支撑较强，铝、锌跟随震荡。",
      "经研究决定，自下一交易日结算时起，调整部分期货合约的交易保证金比例和涨跌停板幅度，请各会员单位做好风险控制工作。",
      "国家统计局公布，五月份规模以上工业增加值同比增长6.5%，与上月持平；社会消费品零售总额增速小幅回升。",
      "受美国大豆种植天气炒作带动，豆粕期货震荡走高。油厂开机率回落，豆粕库存压力有所缓解，玉米跟随小幅上涨。",
  };
  return n >= 1 && n <= 5 ? texts[n - 1] : std::string();
}

Bytes news_ntl(const World& w) {
  Bytes out = text_bytes("zqni01");
  for (int i = 5; i >= 1; --i) {
    const int day = add_days(w.ref_day, -i);
    uint8_t e[92] = {};
    const int32_t type_flag = 2 * (1 + (i - 1) % 3);
    // 09:30 of the base time (the reference zone's own when no other is chosen).
    const uint32_t when = uint32_t(day / 100 % 100 * 100 + day % 100) | (uint32_t(930) << 20);
    const int32_t id = i;
    std::memcpy(e, &type_flag, 4);
    std::memcpy(e + 4, &when, 4);
    std::memcpy(e + 8, &id, 4);
    std::snprintf(reinterpret_cast<char*>(e + 12), 80, "%s", news_title(i).c_str());
    out.insert(out.end(), e, e + sizeof e);
  }
  return out;
}

void served_stamp(const World& w, uint32_t& date, uint32_t& hhmm) {
  date = uint32_t(add_days(w.ref_day, -1));
  hhmm = 1600;
}

std::vector<ContentFile> served_files(const World& w) {
  uint32_t date, hhmm;
  served_stamp(w, date, hhmm);
  int day = w.ref_day;
  std::vector<ContentFile> out;
  auto add = [&](const std::string& name, int broker, const Bytes& data) {
    out.push_back({name, broker, data, date, hhmm});
  };
  std::vector<std::pair<std::string, Bytes>> general = {
      {"holiday.ini", text_bytes(holiday_ini(w))},     {"exwkday.ini", text_bytes(exwkday_ini(w))},
      {"FridayEx.ini", text_bytes(fridayex_ini())},    {"TimeZone.ini", text_bytes(timezone_ini(w))},
      {"daylight.ini", text_bytes(daylight_ini(w))},   {"mktcfgEx.ini", text_bytes(mktcfgex_ini(w))},
      {"forex.ini", text_bytes(forex_ini())},          {"forfur.ini", text_bytes(forfur_ini())},
      {"hs300w.ini", text_bytes(hs300w_ini(w))},       {"Trading.ini", text_bytes(trading_ini(w))},
      {"ChangeFactor.csv", text_bytes(change_factor_csv(w, day))},
  };
  for (auto& m : w.markets)
    if (m.short_name == "SQ" || m.short_name == "DL" || m.short_name == "ZZ")
      general.push_back({m.short_name + "_option.xml", text_bytes(option_xml(w, m.id, day))});
  std::string list = "[SYSCFG]\r\n";
  int k = 0;
  for (auto& [name, data] : general) {
    list += 'f';
    list += std::to_string(++k);
    list += '=';
    list += name;
    list += "\r\n";
    add(name, -1, data);
  }
  add("sysdnlst.ini", -1, text_bytes(list));
  // The broker's own list names its notice.
  add("brokernote.txt", w.broker_id, text_bytes("欢迎使用模拟期货公司行情服务。\r\n"));
  add("sysdnlst.ini", w.broker_id, text_bytes("[SYSCFG]\r\nf1=brokernote.txt\r\n"));
  return out;
}

std::string server_ini(const World& w, const Ports& p, const std::string& safe_pwd) {
  Ini ini;
  ini.sec("Server").kv("Address", "127.0.0.1").kv("Port", p.info).kv("PushPort", p.push).kv("Protocol", 2);
  ini.kv("UserName", w.demo_user).kv("SafePwd", safe_pwd).kv("DirectIP", "").kv("GC", "127.0.0.1").kv("GCPort", p.relay);
  ini.sec("Identity").kv("BrokerID", w.broker_id).kv("MACAddr", "00-16-3E-00-00-01");
  ini.sec("ProxyServer").kv("UseProxy", 0).kv("ZevorUde", 0).kv("Address", "127.0.0.1").kv("Port", p.proxy);
  ini.kv("UserName", "").kv("Password", "").kv("CertUser", 0);
  ini.sec("Option").kv("ReconnectCounter", 3);
  return ini.text;
}

// The market blocks of the exchanges' futures markets, in world order: a futures market is of
// type 1, names its exchange and lists no option category (types 110 and up). The built-in
// default board shows them as its tabs.
std::string futures_sys_blocks(const World& w) {
  std::string names;
  for (const Market& m : w.markets) {
    if (!is_exchange_futures_market(m)) continue;
    if (!names.empty()) names += ' ';
    names += m.name;
  }
  return names;
}

const char kSystemPageTitle[] = "期货行情";

Bytes system_page(const World& w, int day, const std::string& title) {
  // A fresh board: the kind, the sixteen columns, zoom step 1, no kept top row (-1). The tabs
  // are found again by their blocks' identities and the contract by its text when the page is
  // read, so the ids of this run's block table are not stored.
  static const uint8_t kColumns[16] = {0, 1, 6, 24, 25, 26, 28, 29, 7, 10, 59, 30, 3, 4, 5, 11};
  uint8_t identities[64][32] = {};
  int tabs = 0;
  std::string contract;
  for (const Market& m : w.markets) {
    if (!is_exchange_futures_market(m) || m.name.size() < 3 || m.name.size() > 15 || tabs >= 64) continue;
    std::snprintf(reinterpret_cast<char*>(identities[tabs++]), 32, "Special_%u", unsigned(m.id) * 100 + 99);
    if (contract.empty()) {
      auto list = w.listing(m.id, day);
      if (!list.empty()) contract = m.short_name + " " + list.front().code;
    }
  }
  Rec view(L::PageView);
  view.i("kind", 0x2001).i("columns", 16).raw("column_fields", kColumns, sizeof kColumns).i("tabs", tabs > 0 ? tabs : 1);
  view.i("zoom_step", 1).i("kind_param", -1).raw("identities", identities, sizeof identities).t("contract_text", contract);
  // The pane data of a fresh view: no overlay (the terminator), the end marks of the reference
  // lines and the fourteen free entries.
  Rec pane(L::PagePane);
  pane.i("tabs", tabs > 0 ? tabs : 1).i("columns", 16).raw("column_fields", kColumns, sizeof kColumns);
  const uint8_t terminator[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  pane.raw("overlays", terminator, 4);
  uint8_t* lines = pane.data() + L::PagePane.at("ref_lines").off;
  for (int p = 0; p < 6; ++p) std::memset(lines + p * 16 * 16 + 8, 0xFF, 8);
  uint8_t* entries = pane.data() + L::PagePane.at("entries").off;
  for (int e = 0; e < 14; ++e) std::memset(entries + e * 128, 0xFF, 8);
  pane.raw("identities", identities, sizeof identities);
  Rec node(L::PageNode);
  node.i("leaf", 1).i("split", 1).fl("share", 1.0);
  Rec head(L::PageHead);
  head.raw("magic", "zqpage17", 8).t("title", title);
  head.i("body_length", int64_t(L::PageNode.size + L::PageView.size + L::PagePane.size));
  Bytes out = head.bytes();
  put_bytes(out, node.bytes());
  put_bytes(out, view.bytes());
  put_bytes(out, pane.bytes());
  return out;
}

// The installed colour scheme 0, a dark board: black views, red rising, green falling and
// light-grey flat prices, yellow names and volumes, a dark-red grid. Every one of the 72 keys
// is written, so no painter falls back to colour 0 (black text on a black view).
// The installed colour schemes ([Color0] the dark default, [Color1] a light one; 显示风格 picks
// one). Both give the charts the colours of such terminals: rising red, falling cyan (dark) or
// green (light), the indicator lines in distinct colours in the order the charts hand them out
// (COLOR04 ... COLOR11: MA5 MA10 MA20 MA60, K D J, DIF DEA MACD), a grid that stays behind.
std::string clrfont_ini() {
  auto rgb = [](int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; };
  Ini ini;
  char key[16];
  auto write = [&](int number, const char* name, const std::vector<uint32_t>& c) {
    ini.sec("Color" + std::to_string(number)).kv("Name", name);
    for (int k = 1; k <= 72; ++k) {
      std::snprintf(key, sizeof key, "COLOR%02d", k);
      ini.kv(key, c[size_t(k)]);
    }
  };
  {
    std::vector<uint32_t> c(73, rgb(192, 192, 192));  // texts not named below: light grey
    const uint32_t black = 0, white = rgb(255, 255, 255), up = rgb(255, 60, 57), down = rgb(0, 230, 0),
                   flat = rgb(220, 220, 220), yellow = rgb(255, 255, 0), cyan = rgb(0, 255, 255);
    for (int k : {1, 17, 27, 56, 62}) c[k] = black;  // view, board, text and strip backgrounds
    // The charts: falling and rising bars, the line colours in turn, grid, labels, frames.
    c[2] = rgb(84, 255, 255);
    c[3] = up;
    c[4] = white;
    c[5] = yellow;
    c[6] = rgb(255, 0, 255);
    c[7] = down;
    c[8] = rgb(0, 128, 255);
    c[9] = rgb(255, 128, 0);
    c[10] = rgb(128, 128, 255);
    c[11] = rgb(160, 160, 160);
    c[12] = rgb(128, 0, 0);                            // grid lines and the order-line dial
    c[14] = rgb(160, 0, 0);                            // frames and the side panel's lines
    c[15] = yellow;                                    // the selected pane's frame
    c[29] = rgb(128, 128, 128);                        // zero and reference lines
    c[44] = white;                                     // the trend's price line, order lines
    c[45] = yellow;                                    // the trend's average line, position labels
    c[51] = rgb(255, 0, 255);                          // the trend's open interest
    c[61] = rgb(24, 24, 24);                           // the trend's days of the past
    c[18] = rgb(192, 192, 192);                        // 序 and 时间
    c[19] = down;
    c[20] = flat;
    c[21] = up;
    c[22] = rgb(192, 192, 192);                        // header text
    c[23] = yellow;                                    // header of the sort column
    c[24] = yellow;                                    // strip names and hints
    c[25] = rgb(0, 0, 160);                            // fill of an inverted flash
    c[26] = rgb(96, 0, 0);                             // grid lines
    c[32] = rgb(96, 0, 0);                             // card frames
    c[34] = rgb(24, 24, 24);                           // header row
    c[36] = rgb(128, 255, 128);                        // flashing down, flat, up
    c[37] = white;
    c[38] = rgb(255, 160, 160);
    c[39] = rgb(255, 255, 160);                        // flashing volume
    c[42] = white;                                     // text on a fill
    c[46] = rgb(220, 220, 220);                        // texts and lines of the text views
    c[47] = yellow;                                    // names and codes
    c[48] = yellow;                                    // volumes
    c[49] = cyan;                                      // amounts and open interest
    c[50] = yellow;                                    // 现手
    c[52] = white;                                     // page title text
    c[54] = rgb(0, 0, 96);                             // page title background
    c[57] = rgb(0, 0, 128);                            // news type tabs: the chosen one's fill, the others' text
    c[58] = rgb(192, 192, 192);                        //   the others' fill, the chosen one's text
    c[59] = rgb(220, 220, 220);
    c[60] = yellow;
    c[63] = rgb(12, 12, 12);                           // even rows
    c[64] = rgb(0, 0, 128);                            // the selected row
    c[65] = rgb(56, 16, 16);                           // option board: in, at, out of the money
    c[66] = rgb(48, 40, 8);
    c[67] = rgb(8, 16, 40);
    c[68] = rgb(32, 32, 32);                           // option board: the underlying's strip
    c[69] = rgb(212, 208, 200);                        // a chart's embedded order panel: background,
    c[70] = rgb(200, 0, 0);                            //   "买:", "卖:"
    c[71] = rgb(0, 128, 0);
    c[72] = rgb(0, 0, 96);                             //   its volume labels
    write(0, "经典黑", c);
  }
  {
    std::vector<uint32_t> c(73, rgb(64, 64, 64));  // texts not named below: dark grey
    const uint32_t white = rgb(255, 255, 255), up = rgb(220, 0, 0), down = rgb(0, 150, 0), flat = rgb(64, 64, 64),
                   navy = rgb(0, 0, 160), brown = rgb(150, 100, 0);
    for (int k : {1, 17, 27, 56, 62}) c[k] = white;
    c[2] = down;
    c[3] = up;
    c[4] = rgb(0, 0, 0);
    c[5] = rgb(230, 140, 0);
    c[6] = rgb(200, 0, 200);
    c[7] = rgb(0, 110, 255);
    c[8] = rgb(0, 160, 160);
    c[9] = rgb(140, 70, 0);
    c[10] = rgb(120, 0, 255);
    c[11] = rgb(128, 128, 128);
    c[12] = rgb(200, 200, 200);
    c[14] = rgb(150, 150, 150);
    c[15] = rgb(0, 0, 255);
    c[16] = rgb(192, 192, 192);  // the cross-hair (drawn by XOR: dark on the white chart)
    c[29] = rgb(160, 160, 160);
    c[44] = rgb(0, 0, 0);
    c[45] = rgb(230, 140, 0);
    c[51] = rgb(200, 0, 200);
    c[61] = rgb(240, 240, 240);
    c[18] = rgb(96, 96, 96);
    c[19] = down;
    c[20] = flat;
    c[21] = up;
    c[22] = rgb(64, 64, 64);
    c[23] = navy;
    c[24] = navy;
    c[25] = rgb(190, 210, 255);
    c[26] = rgb(220, 220, 220);
    c[32] = rgb(200, 200, 200);
    c[34] = rgb(232, 232, 232);
    c[36] = rgb(0, 110, 0);
    c[37] = rgb(0, 0, 0);
    c[38] = rgb(190, 0, 0);
    c[39] = rgb(120, 100, 0);
    c[42] = rgb(0, 0, 0);
    c[46] = rgb(32, 32, 32);
    c[47] = navy;
    c[48] = brown;
    c[49] = rgb(0, 120, 120);
    c[50] = brown;
    c[52] = white;
    c[54] = rgb(40, 70, 140);
    c[57] = rgb(40, 70, 140);
    c[58] = rgb(224, 224, 224);
    c[59] = rgb(32, 32, 32);
    c[60] = brown;
    c[63] = rgb(246, 246, 246);
    c[64] = rgb(200, 220, 255);
    c[65] = rgb(255, 232, 232);
    c[66] = rgb(255, 248, 216);
    c[67] = rgb(228, 236, 255);
    c[68] = rgb(236, 236, 236);
    c[69] = rgb(212, 208, 200);
    c[70] = rgb(200, 0, 0);
    c[71] = rgb(0, 128, 0);
    c[72] = rgb(0, 0, 96);
    write(1, "雅致白", c);
  }
  return ini.text;
}

std::string svrmgr_ini(const World&, const Ports& p) {
  Ini ini;
  ini.sec("Groups").kv("Count", 1);
  ini.sec("Group1").kv("Name", "模拟主站").kv("ISP", "电信").kv("Kind", 1).kv("Servers", "sim1");
  ini.sec("Server sim1").kv("Name", "模拟行情主站").kv("Address", "127.0.0.1").kv("Port", p.info);
  return ini.text;
}

std::string setting_ini(const World& w, const Ports& p) {
  Ini ini;
  // The fast-change column (快速涨跌%) is asked for every 5 seconds, so that it follows the
  // market and a block just shown gets its values soon.
  ini.sec("Parameter").kv("EnableBonds", 1).kv("DownEach", 1).kv("EnableUpdate", 1).kv("RefreshTime", 5);
  ini.kv("SysBlocks", futures_sys_blocks(w));
  ini.sec("Log").kv("TestMarket", 7000).kv("TestCode", "GOTZ");
  ini.sec("CFMMC").kv("URL", "http://127.0.0.1:" + std::to_string(p.http) + "/loginByKey.do");
  // The news views list the headlines of the news index under the tabs of NewsType.INI (the web
  // news address is only known after a web-news list download).
  ini.sec("News").kv("WebNews", 0);
  // The sixteen column schemes with their names, and widths (in digits) that fit what a real
  // market shows: a futures contract's day turnover (成交金额) runs to 11 or 12 digits (10^11
  // yuan and more on the busiest copper and index contracts), which the default 8 digits show
  // as "***"; stock markets show it in large-number form ("1234.50亿"). Futures boards show
  // 持仓量 and 仓差 where the default list has 量比, which no futures contract has; so do the
  // boards of the system blocks (主力合约) and of the user's blocks, which share one scheme and
  // hold futures and the options the screener picks. The boards of stock markets (which list
  // the stock options) and of option categories have the default columns. Wherever options
  // show, 代码 is wide enough for an option's code such as m1707-C-2800 or 50ETF购6月2450 and
  // 名称 for the longest contract name the world lists (a name is clipped, not starred: too
  // narrow a column would show only its tail, "07M02450" of 510050C1707M02450).
  const std::string code = std::to_string(kOptionCodeDigits);
  size_t longest_name = 8;
  for (const Market& m : w.markets)
    for (const Contract& c : w.listing(m.id, w.ref_day)) longest_name = std::max(longest_name, c.name.size());
  const std::string name = std::to_string(longest_name);
  const std::string futures_ids = "0,9,1,3,6,10,11,7,24,59,30,8,4,5,12,21,2";
  const std::string futures_widths = "5,8,8,8,8,7,7,8,6,8,7,13,8,8,6,7,8";
  const std::string blocks_widths = "5," + code + "," + name + ",8,8,7,7,8,6,8,7,13,8,8,6,7,8";
  const std::string default_ids = "0,9,1,3,6,10,11,7,24,8,4,5,12,13,21,2";
  struct SchemeDef {
    const char* name;
    std::string widths;
    std::string ids;
  };
  const SchemeDef schemes[16] = {
      {"国内期货", futures_widths, futures_ids},
      {"国内证券", "8," + code + "," + name + ",8,8,8,8,8,8,10,8,8,8,8,8,8", default_ids},
      {"全球外汇", "8,8,8,8,8,8,8,8,8,13,8,8,8,8,8,8", default_ids},
      {"全球指数", "8,8,8,8,8,8,8,8,8,13,8,8,8,8,8,8", default_ids},
      {"香港证券", "8,8,8,8,8,8,8,8,8,10,8,8,8,8,8,8", default_ids},
      {"国外期货1", futures_widths, futures_ids},
      {"自选板块", blocks_widths, futures_ids},
      {"国内现货", "8,8,8,8,8,8,8,8,8,13,8,8,8,8,8,8", default_ids},
      {"债券利率", "8,8,8,8,8,8,8,8,8,13,8,8,8,8,8,8", default_ids},
      {"股指期货", futures_widths, futures_ids},
      {"沪深 300", "8,8,8,8,8,8,8,8,8,10,8,8,8,8,8,8", default_ids},
      {"国外期货2", futures_widths, futures_ids},
      {"国债期货", futures_widths, futures_ids},
      {"国债现货", "8,8,8,8,8,8,8,8,8,13,8,8,8,8,8,8", default_ids},
      {"期权", "8," + code + "," + name + ",8,8,8,8,8,8,12,8,8,8,8,8,8", default_ids},
      {"期货热点", futures_widths, futures_ids},
  };
  for (int i = 0; i < 16; ++i) {
    const SchemeDef& d = schemes[i];
    const long count = long(std::count(d.ids.begin(), d.ids.end(), ',') + 1);
    ini.sec("TableDef" + std::to_string(i + 1)).kv("ColWidth", d.widths).kv("Name", d.name).kv("Count", count).kv("Id", d.ids);
  }
  return ini.text;
}

// ---- files -------------------------------------------------------------------------------

void write_file(const std::string& path, const Bytes& data) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::string tmp = path + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
  }
  fs::rename(tmp, path);
}
void write_file(const std::string& path, const std::string& data) { write_file(path, text_bytes(data)); }

bool read_file(const std::string& path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

void set_mtime_utc(const std::string& path, uint32_t ymd, uint32_t hhmm) {
  int64_t days = days_from_civil(int(ymd / 10000), int(ymd / 100 % 100), int(ymd % 100));
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = time_t(days * 86400 + (hhmm / 100) * 3600 + (hhmm % 100) * 60);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::string consign_ini() { return "[UI]\r\nQueryInterval=10\r\n[Option]\r\nSupportOptionExec=1\r\n"; }

std::string clear_ini(const std::string& form) {
  std::ostringstream o;
  if (form == "table") {
    o << "[Base]\r\n展示形式=表格形式\r\n客户基本信息显示=客户帐单_交易编码\r\n表格名称与内容的行距=4\r\n"
      << "资产帐号-列=1\r\n客户姓名-列=2\r\n时间-列=3\r\n"
      << "[Asset]\r\n展示形式=表格形式\r\n客户帐单_资金清单显示=客户帐单_资金清单\r\n表格名称与内容的行距=4\r\n"
      << "Column Limit=9\r\n起初结存-列=1\r\n入金-列=2\r\n出金-列=3\r\n手续费-列=4\r\n期末结存-列=7\r\n"
      << "保证金-列=8\r\n可用资金-列=9\r\n"
      << "[Position]\r\n持仓汇总显示=持仓汇总\r\n表格名称与内容的行距=4\r\n终止信号=--\r\nColumn Limit=10\r\n"
      << "合约代码-列=1\r\n合约名称-列=2\r\n买持-列=3\r\n买均价-列=4\r\n卖持-列=5\r\n卖均价-列=6\r\n今结算-列=7\r\n"
      << "浮动盈亏-列=8\r\n保证金占用-列=9\r\n投保-列=10\r\n"
      << "[Record]\r\n成交记录显示=成交记录\r\n表格名称与内容的行距=4\r\n终止信号=--\r\nColumn Limit=12\r\n"
      << "成交日期-列=1\r\n交易所-列=2\r\n品种-列=3\r\n交割期-列=4\r\n买卖-列=5\r\n投保-列=6\r\n成交价-列=7\r\n"
      << "手数-列=8\r\n成交额-列=9\r\n开平-列=10\r\n手续费-列=11\r\n平仓盈亏-列=12\r\n";
    return o.str();
  }
  o << "[Base]\r\n展示形式=关键字匹配形式\r\n客户号显示=客户号:\r\n客户名称显示=客户名称:\r\n日期显示=日  期:\r\n"
    << "[Asset]\r\n展示形式=关键字匹配形式\r\n上日结存显示=上日结存:\r\n当日结存显示=当日结存:\r\n可用资金显示=可用资金:\r\n"
    << "保证金占用显示=保证金占用:\r\n出入金显示=出入金:\r\n手续费显示=手续费:\r\n"
    << "[Position]\r\n持仓汇总显示=持仓汇总\r\n表格名称与内容的行距=4\r\n终止信号=--\r\nColumn Limit=9\r\n"
    << "合约代码-列=1\r\n买持-列=2\r\n买均价-列=3\r\n卖持-列=4\r\n卖均价-列=5\r\n今结算-列=6\r\n浮动盈亏-列=7\r\n"
    << "保证金占用-列=8\r\n投保-列=9\r\n"
    << "[Record]\r\n成交记录显示=成交记录\r\n表格名称与内容的行距=4\r\n终止信号=--\r\nColumn Limit=11\r\n"
    << "成交日期-列=1\r\n交易所-列=2\r\n合约-列=3\r\n买卖-列=4\r\n投保-列=5\r\n成交价-列=6\r\n手数-列=7\r\n"
    << "成交额-列=8\r\n开平-列=9\r\n手续费-列=10\r\n平仓盈亏-列=11\r\n"
    << "[Cover and Liquidation]\r\n平仓明细显示=平仓明细\r\n终止信号=--\r\nColumn Limit=10\r\n"
    << "成交日期-列=1\r\n交易所-列=2\r\n合约-列=3\r\n买卖-列=4\r\n成交价-列=5\r\n开仓日期-列=6\r\n开仓价-列=7\r\n"
    << "手数-列=8\r\n昨结算-列=9\r\n平仓盈亏-列=10\r\n";
  return o.str();
}

std::string report_style_css() {
  return "body { margin: 0; padding: 8px; background: #ffffff; color: #333333; font-size: 12px; }\r\n"
         "table { border-collapse: collapse; }\r\n"
         "td { font-size: 12px; padding: 3px 5px; }\r\n"
         ".report_main { margin: 0 auto; }\r\n"
         ".report_bt { font-size: 20px; font-weight: bold; text-align: center; color: #13658c; padding: 10px 0; }\r\n"
         ".report_contect { border: 1px solid #13658c; padding: 8px; }\r\n"
         ".report_contect_title { padding: 2px 0 8px 0; }\r\n"
         ".report_contect_nav { background: #13658c; color: #ffffff; font-weight: bold; padding: 4px 8px; "
         "margin-top: 10px; }\r\n"
         ".report_contect_zi { padding: 4px 0; }\r\n"
         ".report_tab1 td, .report_tab2 td { border: 1px solid #dcdcdc; }\r\n"
         ".report_contect_bot { margin-top: 12px; color: #666666; }\r\n"
         ".report_contect_bot_sm { margin: 4px 0; }\r\n"
         ".write { color: #ffffff; }\r\n"
         ".red { color: #d40000; }\r\n"
         ".green { color: #008000; }\r\n";
}

Bytes report_sample_bmp() {
  // 24-bit, bottom-up: white, a light line at each of the five axis levels (y 151 .. 27) and
  // the axes along x 60 and y 182, where the report's curve and dates go.
  const int w = 400, h = 220, row = w * 3;
  Bytes b;
  put_u8(b, 'B');
  put_u8(b, 'M');
  put_u32(b, uint32_t(54 + row * h));
  put_u32(b, 0);
  put_u32(b, 54);
  put_u32(b, 40);
  put_u32(b, uint32_t(w));
  put_u32(b, uint32_t(h));
  put_u16(b, 1);
  put_u16(b, 24);
  put_u32(b, 0);
  put_u32(b, uint32_t(row * h));
  put_u32(b, 2835);
  put_u32(b, 2835);
  put_u32(b, 0);
  put_u32(b, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      uint8_t v = 0xFF;
      const bool level = y <= 151 && y >= 27 && (151 - y) % 31 == 0 && x >= 60 && x <= 380;
      if (level) v = 0xE8;
      if ((x == 60 && y >= 22 && y <= 182) || (y == 182 && x >= 60 && x <= 380)) v = 0x80;
      put_u8(b, v);
      put_u8(b, v);
      put_u8(b, v);
    }
  }
  return b;
}

std::vector<std::string> install(const World& w, const std::string& root, const InstallOptions& opt) {
  int day = opt.day ? opt.day : w.ref_day;
  std::vector<std::string> written;
  auto put = [&](const std::string& rel, const Bytes& data) {
    write_file(root + "/" + rel, data);
    written.push_back(rel);
  };
  put("cfg/mkinfo.cfg", mkinfo_cfg(w));
  Bytes ver(4, 0);
  set_u32(ver.data(), 2);
  put("data/ver.id", ver);
  for (auto& m : w.markets) {
    std::string d = "data/" + m.short_name + "/";
    put(d + "nametbl.zq", nametbl(w, m.id, day));
    put(d + "ntblhead.zq", ntblhead(w, m.id, day));
    if (w.has_ext_names(m.id)) put(d + "nametble.zq", nametble(w, m.id, day));
    put(d + "real.zq", real_zq(w, m.id, day));
    if (m.id == 1000 || m.id == 1001) put(d + "Finance.zq", finance_zq(w, m.id, day));
  }
  if (opt.series)
    for (const std::string& rel : write_series(w, root, day, opt.series_options)) written.push_back(rel);
  if (opt.markets_only) return written;
  uint32_t sdate, shhmm;
  served_stamp(w, sdate, shhmm);
  for (auto& f : served_files(w)) {
    if (f.name == "sysdnlst.ini") continue;  // the list is deleted after every download
    std::string rel;
    size_t us = f.name.find('_');
    if (us != std::string::npos && f.name.substr(us + 1) == "option.xml")
      rel = "data/" + f.name.substr(0, us) + "/option.xml";
    else
      rel = "cfg/" + f.name;
    put(rel, f.data);
    set_mtime_utc(root + "/" + rel, f.date, f.hhmm);
  }
  BlockSet bs = blocks(w, day);
  put("cfg/Block/BlockType.idx", bs.types);
  for (auto& [t, idx] : bs.indexes) put("cfg/Block/Block" + std::to_string(t) + ".idx", idx);
  for (auto& [id, file] : bs.files) put("cfg/Block/" + std::to_string(id) + ".dat", file);
  put("cfg/BondsInfo.dat", bonds_info(w, day));
  Bytes values;
  for (auto& m : w.markets) {
    bool bondish = false;
    for (auto& c : m.categories) bondish |= c.type == 102 || c.type == 202 || c.type == 203 || c.type == 205;
    if (bondish) put_bytes(values, bond_values(w, m.id, day));
  }
  put("cfg/BondValue.dat", values);
  put("cfg/Setting.ini", text_bytes(setting_ini(w, opt.ports)));
  put("cfg/clrfont.ini", text_bytes(clrfont_ini()));
  put("cfg/UserPath.INI", text_bytes("[Path]\r\nUserPath=..\\user\\\r\n"));
  put("cfg/HisInfos.xml", text_bytes(his_infos_xml(w)));
  put("cfg/UserMarket.xml", text_bytes(user_market_xml(w, day)));
  put("cfg/blocks.ini", text_bytes("[FileInfo]\r\nVersion=1\r\n\r\n[主力合约]\r\nIdentity=Special_1\r\nI1=SQ CU1707\r\nI2=DL M1709\r\nI3=ZJ 040107\r\n"));
  // The F10 service: the markets with F10 data, one server per network type (the terminal
  // reaches it through the HTTP proxy of the Internet Settings) and the service's access code.
  std::string f10 = "[MktMap]\r\n";
  for (const auto& [market, number] : f10_markets())
    if (w.market(market)) f10 += std::to_string(market) + "=" + std::to_string(number) + "\r\n";
  put("cfg/F10Info.ini", text_bytes(f10 + "\r\n[Server]\r\nAddress0=127.0.0.1\r\nNetwork0=1\r\nAddress1=127.0.0.1\r\nNetwork1=2\r\n\r\n"
                                          "[F10]\r\nLicense=12345\r\n"));
  // The web-news servers of both providers: the HTTP fake (reached through the Internet
  // Settings' proxy), which the login's list download records as Setting.ini [News] URL; news
  // items and server messages are its pages.
  put("cfg/webnews.ini", text_bytes("[Group1]\r\ns1=127.0.0.1\r\n\r\n[Group2]\r\ns1=127.0.0.1\r\n"));
  // The news types of the news view's tabs, with branches of title keywords.
  put("cfg/NewsType.INI", text_bytes("[NEWSTYPE]\r\nFilter=7,0,0,0\r\nID1=财经要闻\r\nID2=期货资讯\r\nID3=交易所公告\r\n"
                                     "ID2_BRANCH1=有色金属,铜,铝,锌\r\nID2_BRANCH2=农产品,大豆,豆粕,玉米\r\n"
                                     "[OEMNEWS]\r\n"));
  put("bin/Server.ini", text_bytes(server_ini(w, opt.ports, opt.safe_pwd)));
  put("bin/SvrMgr.ini", text_bytes(svrmgr_ini(w, opt.ports)));
  put("bin/version.txt", text_bytes(std::to_string(w.version)));
  // The disclaimer of 帮助 > 免责条款.
  put("bin/notice.txt",
      text_bytes("免责条款\r\n\r\n"
                 "一、本终端所提供的行情、资讯、图表及分析数据仅供参考，\r\n"
                 "    不构成任何投资建议。投资者据此操作，风险自担。\r\n"
                 "二、行情数据来源于各交易所及信息服务商，因网络传输、\r\n"
                 "    系统故障或其他不可抗力造成的数据延迟、中断或错误，\r\n"
                 "    本公司不承担责任。\r\n"
                 "三、期货及期权交易具有杠杆性，可能导致超过保证金的\r\n"
                 "    损失。投资者应充分了解交易规则和风险，审慎决策。\r\n"
                 "四、交易指令以期货公司交易系统的记录为准。委托成功\r\n"
                 "    与否，请以成交回报及结算单为准。\r\n"
                 "五、未经许可，任何人不得复制、转发本终端提供的数据\r\n"
                 "    和资讯。\r\n"));
  for (const EmbeddedFile& f : skin_files()) {
    const std::string name = f.name;
    put("bin/skin/" + name, Bytes(f.data, f.data + f.size));
    // A skin of layout 1 serves layout 0 as well, where the product has none of its own.
    if (name.compare(0, 2, "1/") == 0) {
      bool own = false;
      for (const EmbeddedFile& g : skin_files()) own = own || ("0/" + name.substr(2)) == g.name;
      if (!own) put("bin/skin/0/" + name.substr(2), Bytes(f.data, f.data + f.size));
    }
  }
  put("cfg/defui.ini", text_bytes("[UI]\r\nLayout=1\r\nSkin=1\r\n"));
  // The system start page: the page every start opens until the user saves one of his own.
  put("cfg/zqpage0.ppg", system_page(w, day, kSystemPageTitle));
  // The trade report's pieces: the statement keyword file (keyword form, until a seat's own
  // replaces it at login), the page's style sheet and the chart's background beside the program.
  put("cfg/Clear.ini", text_bytes(clear_ini("keyword")));
  put("bin/style.css", text_bytes(report_style_css()));
  put("bin/images/Sample.bmp", report_sample_bmp());
  if (opt.news) put("data/info/news.ntl", news_ntl(w));
  if (opt.link_port)
    put("cfg/usersetting.ini", text_bytes("[Parameter]\r\nLinkport=" + std::to_string(opt.link_port) + "\r\n"));
  if (opt.user) {
    fs::create_directories(root + "/user");
    written.push_back("user/");
  }
  return written;
}

// ---- installing over a kept tree ---------------------------------------------------------

const char kInstallManifest[] = "install-manifest.txt";

uint64_t install_hash(const Bytes& data) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : data) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

std::map<std::string, uint64_t> read_install_manifest(const std::string& path) {
  std::map<std::string, uint64_t> out;
  std::ifstream f(path, std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t blank = line.find(' ');
    if (blank != 16 || line.size() <= 17) continue;
    char* end = nullptr;
    const uint64_t h = std::strtoull(line.c_str(), &end, 16);
    if (end != line.c_str() + 16) continue;
    out[line.substr(17)] = h;
  }
  return out;
}

// The hash of a regular file's contents; false when it is not one or cannot be read.
bool installed_file_hash(const std::string& path, uint64_t& h) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  Bytes b;
  if (!read_file(path, b)) return false;
  h = install_hash(b);
  return true;
}

}  // namespace

InstallReport install_keeping(const World& w, const std::string& root, const InstallOptions& opt) {
  InstallReport report;
  const std::string staging = root + "/.install-new";
  std::error_code ec;
  fs::remove_all(staging, ec);  // what a killed installation left
  const std::vector<std::string> files = install(w, staging, opt);
  const std::string manifest = root + "/" + kInstallManifest;
  const std::map<std::string, uint64_t> last = read_install_manifest(manifest);
  std::map<std::string, uint64_t> now;
  for (const std::string& rel : files) {
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(root + "/" + rel, ec);
      continue;
    }
    const std::string from = staging + "/" + rel, to = root + "/" + rel;
    uint64_t fresh = 0, current = 0;
    if (!installed_file_hash(from, fresh)) continue;
    const bool present = fs::exists(fs::symlink_status(to, ec));
    const bool readable = present && installed_file_hash(to, current);
    const auto before = last.find(rel);
    if (readable && current == fresh) {
      now[rel] = fresh;
      continue;
    }
    const bool ours = readable && before != last.end() && before->second == current;
    if (present && !ours) {
      // Changed since the installer wrote it (or never written by it): the user's.
      if (before != last.end()) now[rel] = before->second;
      report.kept.push_back(rel);
      continue;
    }
    fs::create_directories(fs::path(to).parent_path(), ec);
    fs::rename(from, to, ec);
    if (ec) {
      if (before != last.end()) now[rel] = before->second;
      report.kept.push_back(rel);
      continue;
    }
    now[rel] = fresh;
    report.written.push_back(rel);
  }
  // What the manifest said of files this installation no longer writes stays with them.
  const std::set<std::string> writes(files.begin(), files.end());
  for (const auto& [rel, h] : last)
    if (!writes.count(rel)) now[rel] = h;
  std::string text;
  for (const auto& [rel, h] : now) {
    char head[20];
    std::snprintf(head, sizeof head, "%016llx ", static_cast<unsigned long long>(h));
    text += head + rel + "\n";
  }
  write_file(manifest, Bytes(text.begin(), text.end()));
  fs::remove_all(staging, ec);
  return report;
}

// ---- corruptors --------------------------------------------------------------------------

namespace corrupt {

void short_file(const std::string& path, size_t keep) {
  Bytes b;
  if (!read_file(path, b)) throw std::runtime_error("cannot read " + path);
  if (b.size() > keep) b.resize(keep);
  write_file(path, b);
}
void truncate_tail(const std::string& path, size_t n) {
  Bytes b;
  if (!read_file(path, b)) throw std::runtime_error("cannot read " + path);
  b.resize(b.size() > n ? b.size() - n : 0);
  write_file(path, b);
}
void wrong_magic(const std::string& path) {
  Bytes b;
  if (!read_file(path, b)) throw std::runtime_error("cannot read " + path);
  for (size_t i = 0; i < b.size() && i < 8; ++i) b[i] = uint8_t(~b[i]);
  write_file(path, b);
}
void mkinfo_count(const std::string& path, uint16_t count) {
  Bytes b;
  if (!read_file(path, b) || b.size() < 10) throw std::runtime_error("cannot read " + path);
  set_u16(&b[8], count);
  write_file(path, b);
}

bool apply(const std::string& family, const std::string& cas, const std::string& in, const std::string& out) {
  Bytes b;
  if (!read_file(in, b)) return false;
  write_file(out, b);
  if (cas == "short") short_file(out, b.size() / 2);
  else if (cas == "truncated") truncate_tail(out, 1);
  else if (cas == "wrong-magic") wrong_magic(out);
  else if (family == "mkinfo" && cas == "count0") mkinfo_count(out, 0);
  else if (family == "mkinfo" && cas == "count256") mkinfo_count(out, 256);
  else return false;
  return true;
}

}  // namespace corrupt
}  // namespace zqfix
