/*
 * Writes the Chinese reference pages for one contract on one trading day, each a title with
 * CRLF-ended text, from the world's tables and the shared price engine. f10_pages is the entry: it
 * picks one builder by option chain, product, market type and category type, in that order. A
 * builder fills one F10Text per page and pushes the pages in the order they are returned, while
 * small helpers put rule strings, dates, hours and rates into words. The builders dereference the
 * contract's market unchecked, so they depend on f10_pages having found it first.
 */
#include "zqfix/f10.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "zqfix/files.h"
#include "zqfix/price.h"
#include "zqfix/series.h"

namespace zqfix {

namespace {

// The paragraphs of one page.
struct F10Text {
  std::string s;
  // Formats into a fixed buffer, so one call adds at most 1023 bytes before the line end; longer
  // text needs several calls. The format attribute counts the hidden this pointer as argument 1,
  // hence 2 and 3.
  __attribute__((format(printf, 2, 3))) void line(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    s += buf;
    s += "\r\n";
  }
  void gap() { s += "\r\n"; }
};

// The exchange code decides first; type 8 is asked only when no code matched, and the market's own
// name is the last resort.
std::string f10_exchange(const Market& m) {
  if (m.exchange == "SHFE") return "上海期货交易所";
  if (m.exchange == "DCE") return "大连商品交易所";
  if (m.exchange == "CZCE") return "郑州商品交易所";
  if (m.exchange == "CFFEX") return "中国金融期货交易所";
  if (m.exchange == "SSE") return "上海证券交易所";
  if (m.exchange == "SZSE") return "深圳证券交易所";
  if (m.type == 8) return "全国银行间债券市场";
  return m.name;
}

// Splits a yyyymmdd number by division and prints month and day without padding: 20150305 gives
// 2015, 3 and 5, so 2015年3月5日.
std::string f10_date(int ymd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d年%d月%d日", ymd / 10000, ymd / 100 % 100, ymd % 100);
  return buf;
}

const char* f10_weekday(int ymd) {
  static const char* const names[7] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  // The result indexes the table directly, so weekday() has to count from 0 for Sunday to 6 for
  // Saturday.
  return names[weekday(ymd)];
}

// A number with the fewest decimals up to `decimals` that show it (2.50 -> 2.5, 46000 -> 46000).
std::string f10_num(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, decimals), v);
  std::string s = buf;
  // Trimming is limited to text with a decimal point; without this test the zeros of a whole
  // number would go too and 46000 would become 46.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// The unit is chosen by absolute value, so negative amounts scale the same way. 250000 prints as
// 25.00万元, 123456789 as 1.23亿元 and 500 as 500.00元.
std::string f10_money(double v) {
  char buf[64];
  if (std::fabs(v) >= 1e8) std::snprintf(buf, sizeof buf, "%.2f亿元", v / 1e8);
  else if (std::fabs(v) >= 1e4) std::snprintf(buf, sizeof buf, "%.2f万元", v / 1e4);
  else std::snprintf(buf, sizeof buf, "%.2f元", v);
  return buf;
}

// Takes hours that may run past 24: 2530 splits into 25 and 30 and prints as 次日01:30, while 900
// prints as 09:00.
std::string f10_hhmm(int hhmm) {
  char buf[32];
  const int h = hhmm / 100, m = hhmm % 100;
  std::snprintf(buf, sizeof buf, "%s%02d:%02d", h >= 24 ? "次日" : "", h % 24, m);
  return buf;
}

// Null when the market is unknown or the category index lies outside its list. The pointer refers
// into the market's own categories.
const Category* f10_category(const World& w, const Contract& c) {
  const Market* m = w.market(c.market);
  return m && c.category < m->categories.size() ? &m->categories[c.category] : nullptr;
}

// The trading hours of a category: the night session apart from the day sessions.
void f10_sessions(F10Text& t, const World& w, const Contract& c, int day) {
  const Market* m = w.market(c.market);
  const Category* cat = f10_category(w, c);
  // Without a market or category nothing is added, and the page keeps what the caller has already
  // written.
  if (!m || !cat) return;
  std::string night, daytime;
  bool has_night = false;
  for (const Session& s : w.sessions_on(*m, *cat, day)) {
    // Session hours past 24:00 of a market crossing midnight: the night from 21:00, the day
    // from 24:00 + 09:00.
    const bool at_night = m->crosses_midnight() && s.start < 3000;
    // One shift serves both ends of a session. In a market crossing midnight, a day start of 3300
    // becomes 900 and prints as 09:00, while a night end of 2630 is not shifted and prints as
    // 次日02:30.
    const int shift = m->crosses_midnight() && !at_night ? 2400 : 0;
    std::string& into = at_night ? night : daytime;
    if (!into.empty()) into += "，";
    into += f10_hhmm(s.start - shift) + "～" + f10_hhmm(s.end - shift);
    has_night |= at_night;
  }
  // The label 日盘 makes sense only next to a night session, so without one the same hours are
  // headed 交易时间.
  if (has_night) t.line("夜盘：%s", night.c_str());
  t.line("%s：%s", has_night ? "日盘" : "交易时间", daytime.c_str());
  t.line("每个交易日共交易%d分钟。", trading_minute_count(w, c, day));
  if (has_night) {
    t.gap();
    t.line("夜盘的成交计入下一交易日：周一至周四晚间的夜盘属于次日，周五晚间的夜盘属于下周一。");
    t.line("法定节假日前的最后一个交易日晚间不进行夜盘交易。");
  }
  t.gap();
  t.line("当前交易日：%s（%s）。", f10_date(day).c_str(), f10_weekday(day));
}

// A last-trading-day rule in words.
std::string f10_ltd_rule(const std::string& rule, bool option) {
  // For an option the rule counts from the delivery month of the underlying contract, so the
  // wording names that month instead of the contract's own.
  const char* month = option ? "标的合约交割月份" : "合约月份";
  char buf[160];
  if (rule == "shfe15") std::snprintf(buf, sizeof buf, "%s的15日（遇非交易日顺延）", month);
  else if (rule == "fu") std::snprintf(buf, sizeof buf, "%s前一个月的最后一个交易日", month);
  else if (rule == "td10") std::snprintf(buf, sizeof buf, "%s的第10个交易日", month);
  else if (rule == "fri3") std::snprintf(buf, sizeof buf, "合约到期月份的第三个星期五（遇非交易日顺延）");
  else if (rule == "fri2") std::snprintf(buf, sizeof buf, "合约到期月份的第二个星期五（遇非交易日顺延）");
  else if (rule == "wed4") std::snprintf(buf, sizeof buf, "合约到期月份的第四个星期三（遇非交易日顺延）");
  else if (rule.rfind("m-", 0) == 0 && rule.find(':') != std::string::npos) {
    // The form is m-K:N, K months before and the Nth trading day, with a negative N counting from
    // the end. atoi stops at the colon, so m-1:-5 gives k = 1 and n = -5, printed as 前一个月的倒数第5个交易日
    // after the month's name.
    const int k = std::atoi(rule.c_str() + 2), n = std::atoi(rule.c_str() + rule.find(':') + 1);
    const std::string before = k == 1 ? "前一个月" : "前" + std::to_string(k) + "个月";
    if (n < 0) std::snprintf(buf, sizeof buf, "%s%s的倒数第%d个交易日", month, before.c_str(), -n);
    else std::snprintf(buf, sizeof buf, "%s%s的第%d个交易日", month, before.c_str(), n);
  } else {
    // An unknown rule still gives a readable sentence, in general words, instead of showing the
    // raw key.
    std::snprintf(buf, sizeof buf, "%s内的交易所规定日", month);
  }
  return buf;
}

// A listing rule in words.
std::string f10_months_rule(const std::string& rule) {
  // The substr offsets in this function are the lengths of the prefixes, so a changed prefix needs
  // its offset changed too. consecutive: has 12 characters, and consecutive:12 gives 连续12个月.
  if (rule.rfind("consecutive:", 0) == 0) return "连续" + rule.substr(12) + "个月";
  if (rule == "near3+even") return "最近三个连续月份及其后的双月";
  if (rule.rfind("set:", 0) == 0) {
    std::string out;
    for (size_t p = 4; p < rule.size();) {
      // Clamping to the size makes the last item end at the end of the string, after which p lies
      // past it and the loop stops. set:1/5/9 becomes 1月、5月、9月.
      const size_t slash = std::min(rule.find('/', p), rule.size());
      if (!out.empty()) out += "、";
      out += rule.substr(p, slash - p) + "月";
      p = slash + 1;
    }
    return out;
  }
  if (rule.rfind("quarter:", 0) == 0) return "最近的" + rule.substr(8) + "个季月（3、6、9、12月）";
  if (rule.rfind("near", 0) == 0) {
    // near2+quarter2 takes the digits before and after +quarter and gives two near months and two
    // quarter months. Without that suffix control falls through and the rule is returned as it
    // stands.
    const size_t plus = rule.find("+quarter");
    if (plus != std::string::npos)
      return "最近" + rule.substr(4, plus - 4) + "个连续月份及随后" + rule.substr(plus + 8) + "个季月";
  }
  return rule;
}

// A strike grid ("500<40000,1000") in words.
std::string f10_strike_steps(const std::string& steps, int decimals) {
  std::string out;
  // Lower bound of the band being described, 0 while still in the first one. For 500<40000,1000
  // the first part gives 低于40000时为500 and sets from to 40000; the second has no bound and gives
  // 40000及以上为1000.
  double from = 0;
  for (size_t p = 0; p < steps.size();) {
    const size_t comma = std::min(steps.find(',', p), steps.size());
    const std::string part = steps.substr(p, comma - p);
    const size_t lt = part.find('<');
    // atof stops at the < sign, so the whole part can be passed to read the step in front of it. A
    // grid of one plain number yields just that number.
    const double step = std::atof(part.c_str());
    if (!out.empty()) out += "；";
    if (lt != std::string::npos) {
      const double below = std::atof(part.c_str() + lt + 1);
      out += (from > 0 ? f10_num(from, decimals) + "至" : std::string("低于")) + f10_num(below, decimals) + "时为" +
             f10_num(step, decimals);
      from = below;
    } else {
      out += (from > 0 ? f10_num(from, decimals) + "及以上为" : std::string("")) + f10_num(step, decimals);
    }
    p = comma + 1;
  }
  return out;
}

// The product name of a name template ("沪铜{YYMM}" -> "沪铜").
std::string f10_product_name(const std::string& tmpl) {
  const size_t brace = tmpl.find('{');
  return brace == std::string::npos ? tmpl : tmpl.substr(0, brace);
}

// Counts trading days from `from` inclusive to `to` exclusive by stepping through the calendar:
// Monday to Wednesday gives 2 when both days before Wednesday are traded. It is 0 when `to` is not
// later than `from`, and the d > 0 test ends the walk if no next day is given.
int f10_trading_days_between(const World& w, uint16_t market, int from, int to) {
  int n = 0;
  for (int d = from; d > 0 && d < to; d = w.next_trading_day(d, market)) ++n;
  return n;
}

std::string f10_shown_code(const Contract& c) { return c.ext_name.empty() ? c.code : c.ext_name; }

// Looks up a key of the form market:code among the contracts listed on the day; atoi reads the
// market number and stops at the colon. Null for a key without a colon or a code not listed. The
// result points into the listing, which must therefore outlive the call.
const Contract* f10_fixed_contract(const World& w, const std::string& mkt_code, int day) {
  const size_t colon = mkt_code.find(':');
  if (colon == std::string::npos) return nullptr;
  const uint16_t mid = uint16_t(std::atoi(mkt_code.c_str()));
  const std::string code = mkt_code.substr(colon + 1);
  for (const Contract& x : w.listing(mid, day))
    if (x.code == code) return &x;
  return nullptr;
}

// A turnover rate is a plain fraction and is shown per ten thousand: 0.000025 * 10000 gives
// 万分之0.25. Otherwise the rate is yuan per lot, and zero reads as free in both cases.
std::string f10_fees(const BrokerRates& r) {
  auto one = [&r](double v) {
    if (v == 0) return std::string("免收");
    if (r.per_turnover) return "成交金额的万分之" + f10_num(v * 10000, 3);
    return "每手" + f10_num(v, 2) + "元";
  };
  return "开仓" + one(r.open) + "，平仓" + one(r.close) + "，平今仓" + one(r.close_today);
}

double f10_fee_of_open(const BrokerRates& r, double value) { return r.per_turnover ? r.open * value : r.open; }

// ---- futures ------------------------------------------------------------------------------

std::vector<F10Page> f10_futures(const World& w, const Contract& c, const Product& p, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  const Market& m = *w.market(c.market);
  const std::string ex = f10_exchange(m);
  // A product with an underlying key is treated as an index future. The index itself may still be
  // missing from the day's listing, so spot can be null while index is true, and code using spot
  // has to test it.
  const bool index = !p.underlying.empty();
  const bool bond = p.key == "TF" || p.key == "T";
  const Contract* spot = index ? f10_fixed_contract(w, p.underlying, day) : nullptr;
  const std::string name = spot ? spot->name + "股指" : f10_product_name(p.name);
  // Keeps listing order, which sets the order of the tables below and decides which contract
  // serves as the fee example.
  std::vector<const Contract*> months;
  for (const Contract& x : w.listing(c.market, day))
    if (x.product == p.key) months.push_back(&x);
  const int dec = p.decimals;
  // Engine prices are integers in units of 1/scale. A scale of 0 is read as 1, so the divisions
  // below stay defined.
  const double scale = p.scale ? p.scale : 1;
  std::string unit = p.unit;
  const std::string quote_unit = index ? "指数点" : bond ? "百元净价" : "元（人民币）/" + unit;
  auto per = [&](const std::string& what) { return index || bond ? what + "点" : what + "元/" + unit; };
  std::vector<F10Page> pages;

  F10Text spec;
  spec.line("%s期货在%s上市交易，交易代码%s。本页介绍该品种的合约规格，下表列出当前挂牌的各月份合约。", name.c_str(),
            ex.c_str(), p.trade_code.substr(0, p.trade_code.find('{')).c_str());
  spec.gap();
  // The nominal bond's face value is units times 100, shown in ten thousands: 10000 units give
  // 10000 * 100 / 1e4 = 100万元.
  if (index && spot) spec.line("合约标的：%s指数（%s）", spot->name.c_str(), spot->code.c_str());
  else if (bond)
    spec.line("合约标的：面值为%.0f万元人民币、票面利率为3%%的名义%s国债", p.units * 100 / 1e4,
              p.key == "TF" ? "中期" : "长期");
  else spec.line("交易品种：%s", name.c_str());
  if (index || bond) spec.line("合约乘数：每点%u元", unsigned(p.units));
  else spec.line("交易单位：%u%s/手", unsigned(p.units), unit.c_str());
  spec.line("报价单位：%s", quote_unit.c_str());
  // p.tick is already a real price and needs no scale. A tick of 10 with 5 units per lot is worth
  // 50 yuan.
  spec.line("最小变动价位：%s（每手%s元）", per(f10_num(p.tick, dec)).c_str(), f10_num(p.tick * p.units, 2).c_str());
  spec.line("每日价格最大波动限制：上一交易日结算价的±%s%%", f10_num(p.limit * 100, 2).c_str());
  spec.line("合约月份：%s", f10_months_rule(p.months).c_str());
  spec.line("最后交易日：%s", f10_ltd_rule(p.ltd, false).c_str());
  spec.line("交割方式：%s", p.cash_settled ? "现金交割" : "实物交割");
  spec.line("上市交易所：%s", ex.c_str());
  spec.gap();
  spec.line("挂牌合约（%s）：", f10_date(day).c_str());
  for (const Contract* x : months)
    spec.line("  %s（%s）  最后交易日 %s", x->name.c_str(), f10_shown_code(*x).c_str(), f10_date(x->last_day).c_str());
  spec.gap();
  spec.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"合约规格", spec.s});

  F10Text hours;
  hours.line("%s期货的交易时间（北京时间）：", name.c_str());
  hours.gap();
  f10_sessions(hours, w, c, day);
  pages.push_back({"交易时间", hours.s});

  F10Text margin;
  margin.line("交易保证金：合约价值的%s%%（期货公司收取的标准，交易所另有规定时从其规定）。",
              f10_num(p.rates.margin * 100, 2).c_str());
  margin.line("合约价值 = 价格 × 合约%s；保证金按每日结算价重新计算，持仓盈亏于当日结算时划转。",
              index || bond ? "乘数" : "单位");
  margin.gap();
  margin.line("按上一交易日结算价计算的每手保证金：");
  for (const Contract* x : months) {
    const DayValues v = e.day(*x, day);
    // A contract without a previous settlement has no margin to show and is left out, so this
    // table can be shorter than the list of listed months.
    if (v.prev_settle <= 0) continue;
    // With a stored settlement of 460000, scale 10 and 5 units, the price is 46000 and the value
    // 230000, shown as 23.00万元; a margin rate of 0.08 gives 1.84万元.
    const double price = v.prev_settle / scale, value = price * p.units;
    margin.line("  %s  结算价 %s  合约价值 %s  保证金 %s", f10_shown_code(*x).c_str(), f10_num(price, dec).c_str(),
                f10_money(value).c_str(), f10_money(value * p.rates.margin).c_str());
  }
  pages.push_back({"保证金", margin.s});

  F10Text fees;
  fees.line("交易手续费：%s。", f10_fees(p.rates).c_str());
  fees.line("手续费%s收取，由期货公司在成交时从客户资金中扣除。", p.rates.per_turnover ? "按成交金额的比例" : "按成交手数");
  // front() needs at least one month, and the example also needs a settlement; without either the
  // page ends after the general fee lines.
  if (!months.empty()) {
    const DayValues v = e.day(*months.front(), day);
    if (v.prev_settle > 0) {
      const double value = v.prev_settle / scale * p.units;
      fees.gap();
      fees.line("例：以%s上一交易日结算价%s开仓一手，合约价值%s，手续费约%s元。", f10_shown_code(*months.front()).c_str(),
                f10_num(v.prev_settle / scale, dec).c_str(), f10_money(value).c_str(),
                f10_num(f10_fee_of_open(p.rates, value), 2).c_str());
    }
  }
  pages.push_back({"手续费", fees.s});

  F10Text delivery;
  delivery.line("最后交易日：%s。", f10_ltd_rule(p.ltd, false).c_str());
  if (p.cash_settled)
    delivery.line("本品种以现金交割：最后交易日收市后的未平仓合约，按交割结算价计算盈亏并了结，不交付%s。",
                  index ? "指数成分股" : "实物");
  else
    delivery.line("本品种以实物交割：最后交易日收市后仍未平仓的合约，须按交易所的交割规则以%s了结。",
                  bond ? "可交割国债" : "标准仓单");
  delivery.gap();
  for (const Contract* x : months) {
    // The count includes today but not the last day itself, so 0 stands for the last trading day
    // and 1 for the day before it.
    const int left = f10_trading_days_between(w, c.market, day, x->last_day);
    if (left == 0) delivery.line("  %s  今日为最后交易日", f10_shown_code(*x).c_str());
    else delivery.line("  %s  距最后交易日还有%d个交易日（%s）", f10_shown_code(*x).c_str(), left, f10_date(x->last_day).c_str());
  }
  pages.push_back({"交割规则", delivery.s});

  F10Text limits;
  limits.line("涨跌停板幅度为上一交易日结算价的±%s%%。价格到达涨跌停板时，只能在停板价位及以内报价成交。",
              f10_num(p.limit * 100, 2).c_str());
  limits.gap();
  limits.line("本交易日（%s）各合约的涨跌停价：", f10_date(day).c_str());
  for (const Contract* x : months) {
    const DayValues v = e.day(*x, day);
    // An upper limit of 0 or less means the day has no price limits for this contract, so no line
    // is written.
    if (v.upper <= 0) continue;
    limits.line("  %s  上一交易日结算价 %s  涨停 %s  跌停 %s", f10_shown_code(*x).c_str(), f10_num(v.prev_settle / scale, dec).c_str(),
                f10_num(v.upper / scale, dec).c_str(), f10_num(v.lower / scale, dec).c_str());
  }
  pages.push_back({"涨跌停板", limits.s});

  if (index && spot) {
    F10Text under;
    const DayValues s = e.day(*spot, day);
    // The index has its own scale, which need not equal that of the futures; the basis is right
    // only if each price is divided by its own before subtracting. A settlement of 3502.4 against
    // a close of 3500 prints as +2.4.
    const double sscale = spot->scale ? spot->scale : 1;
    under.line("%s期货的标的是%s指数（%s），由%s编制发布。", name.c_str(), spot->name.c_str(), spot->code.c_str(),
               f10_exchange(*w.market(spot->market)).c_str());
    if (s.prev_close > 0) {
      under.line("上一交易日指数收盘：%s点。", f10_num(s.prev_close / sscale, 2).c_str());
      under.gap();
      under.line("各合约相对指数的基差（上一交易日结算价减指数收盘）：");
      for (const Contract* x : months) {
        const DayValues v = e.day(*x, day);
        if (v.prev_settle > 0)
          under.line("  %s  %+.1f点", f10_shown_code(*x).c_str(), v.prev_settle / scale - s.prev_close / sscale);
      }
    }
    pages.push_back({"标的指数", under.s});
  }
  if (bond) {
    F10Text basket;
    basket.line("可交割国债为到期月份首日剩余期限符合规定的记账式附息国债，交割时按转换因子折算发票价格。");
    basket.gap();
    // Built once ahead of the loops, since the same text is searched again for each month.
    const std::string factors = change_factor_csv(w, day);
    for (const Contract* x : months) {
      basket.line("%s：", f10_shown_code(*x).c_str());
      // Starting at the first line feed skips the header row. Rows are cut at the carriage return,
      // so the text must have CRLF line ends, and the size test stops after the final one.
      for (size_t at = factors.find('\n'); at != std::string::npos && at + 1 < factors.size(); at = factors.find('\n', at + 1)) {
        const std::string row = factors.substr(at + 1, factors.find('\r', at + 1) - at - 1);
        // The comma is part of the comparison, so a code that is merely the beginning of a longer
        // one does not match.
        if (row.compare(0, x->code.size() + 1, x->code + ",") != 0) continue;
        // The first three columns are the contract code, the conversion factor and the bond's
        // code; anything after the third comma is ignored.
        const size_t c1 = row.find(','), c2 = row.find(',', c1 + 1), c3 = row.find(',', c2 + 1);
        const std::string factor = row.substr(c1 + 1, c2 - c1 - 1), interbank = row.substr(c2 + 1, c3 - c2 - 1);
        // The code stands in as the name until a bond is found under market 14000. If none is,
        // coupon and maturity are printed as zeros.
        std::string bname = interbank;
        double coupon = 0;
        int maturity = 0;
        for (const Bond& b : w.bonds)
          for (const auto& [mid, code] : b.codes)
            if (mid == 14000 && code == interbank) bname = b.name, coupon = b.coupon, maturity = b.maturity;
        basket.line("  %s（%s）  票面利率 %s%%  到期 %s  转换因子 %s", bname.c_str(), interbank.c_str(),
                    f10_num(coupon, 2).c_str(), f10_date(maturity).c_str(), factor.c_str());
      }
    }
    pages.push_back({"可交割券", basket.s});
  }
  return pages;
}

// ---- options ------------------------------------------------------------------------------

std::vector<F10Page> f10_options(const World& w, const Contract& c, const OptionChain& ch, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  const Market& m = *w.market(c.market);
  const std::string ex = f10_exchange(m);
  // The underlying is tried as a futures product first, and only if there is none as a market:code
  // key. Exactly one of up and spot is set, or neither; in that last case the raw key serves as
  // the name.
  const Product* up = w.product(ch.underlying);
  const Contract* spot = up ? nullptr : f10_fixed_contract(w, ch.underlying, day);
  // Exercise style is not stored here but derived: an option on a future is American, everything
  // else European.
  const bool american = up != nullptr;
  const bool index = spot && f10_category(w, *spot) && f10_category(w, *spot)->type == 10;
  const std::string under_name = up ? f10_product_name(up->name) + "期货" : spot ? spot->name + (index ? "指数" : "") : ch.underlying;
  const double scale = ch.scale ? ch.scale : 1;
  const int dec = ch.decimals;
  std::vector<const Contract*> chain;
  for (const Contract& x : w.listing(c.market, day))
    if (x.product == ch.key) chain.push_back(&x);
  // The months with their strikes and expiry.
  struct F10Month {
    int month = 0, last_day = 0;
    double lo = 0, hi = 0;
    int count = 0;
  };
  std::vector<F10Month> months;
  for (const Contract* x : chain) {
    // Only the last group is compared, so contracts of one month have to be adjacent in the
    // listing; otherwise a month would appear twice. A new group starts with both bounds at this
    // strike and a count of 0, as the lines below count the contract itself.
    if (months.empty() || months.back().month != x->month) months.push_back({x->month, x->last_day, x->strike, x->strike, 0});
    F10Month& mo = months.back();
    mo.lo = std::min(mo.lo, x->strike);
    mo.hi = std::max(mo.hi, x->strike);
    ++mo.count;
  }
  // tick_units gives the step in stored integer units; dividing by the scale turns it into a
  // price, so 1 unit at scale 10000 is 0.0001.
  const double tick = double(e.tick_units(c)) / scale;
  std::vector<F10Page> pages;

  F10Text spec;
  spec.line("%s期权在%s上市交易，标的为%s，分看涨期权和看跌期权。本页介绍合约规格，下表列出当前挂牌的月份。",
            under_name.c_str(), ex.c_str(), under_name.c_str());
  spec.gap();
  spec.line("合约类型：看涨期权、看跌期权");
  if (up) spec.line("合约标的物：%s的相应月份合约", under_name.c_str());
  else if (spot) spec.line("合约标的物：%s（%s）", spot->name.c_str(), spot->code.c_str());
  if (up) spec.line("交易单位：1手%s期货合约（%u%s）", f10_product_name(up->name).c_str(), unsigned(ch.units), up->unit.c_str());
  else if (index) spec.line("合约乘数：每点%u元", unsigned(ch.units));
  else spec.line("合约单位：%u份", unsigned(ch.units));
  spec.line("最小变动价位：%s%s", f10_num(tick, dec).c_str(), up ? ("元/" + up->unit).c_str() : index ? "点" : "元");
  // Strikes of options on futures use the decimals of the future, not those of the option price;
  // other underlyings get three.
  spec.line("行权价格间距：%s", f10_strike_steps(ch.steps, up ? up->decimals : 3).c_str());
  spec.line("行权方式：%s", american ? "美式（到期日及之前的任一交易日均可行权）" : "欧式（只能在到期日行权）");
  spec.line("最后交易日：%s", f10_ltd_rule(ch.ltd, up != nullptr).c_str());
  spec.line("交割方式：%s", up ? "行权后转为标的期货持仓" : index ? "现金交割" : "实物交割（标的份额）");
  spec.line("上市交易所：%s", ex.c_str());
  spec.gap();
  spec.line("挂牌月份（%s）：", f10_date(day).c_str());
  for (const F10Month& mo : months)
    spec.line("  %d年%d月  行权价 %s～%s（%d个合约）  最后交易日 %s", mo.month / 100, mo.month % 100,
              f10_num(mo.lo, up ? up->decimals : 3).c_str(), f10_num(mo.hi, up ? up->decimals : 3).c_str(), mo.count,
              f10_date(mo.last_day).c_str());
  spec.gap();
  spec.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"合约规格", spec.s});

  F10Text hours;
  hours.line("%s期权的交易时间（北京时间）：", under_name.c_str());
  hours.gap();
  f10_sessions(hours, w, c, day);
  pages.push_back({"交易时间", hours.s});

  F10Text margin;
  margin.line("买方支付权利金，不交纳保证金；卖方须交纳保证金。");
  margin.line("卖方保证金：权利金加上标的价值的%s%%（期货公司收取的标准）。", f10_num(ch.rates.margin * 100, 2).c_str());
  margin.line("权利金 = 期权价格 × %s。", up ? "交易单位" : index ? "合约乘数" : "合约单位");
  if (m.type != 1) {
    // A contract of a stock market has pages of its own.
    const DayValues v = e.day(c, day);
    // The settlement is preferred and the close used only when there is none. With ref 500, scale
    // 10000 and 10000 units the price is 0.05 and the premium 500.00元.
    const int32_t ref = v.prev_settle > 0 ? v.prev_settle : v.prev_close;
    if (ref > 0)
      margin.line("本合约（%s）以上一交易日价格%s计，每张权利金%s。", c.name.c_str(), f10_num(ref / scale, dec).c_str(),
                  f10_money(ref / scale * ch.units).c_str());
  }
  pages.push_back({"保证金", margin.s});

  F10Text fees;
  fees.line("交易手续费：%s。", f10_fees(ch.rates).c_str());
  fees.line("行权与履约不另收取交易手续费；权利金在成交时划转。");
  pages.push_back({"手续费", fees.s});

  F10Text exercise;
  if (american) {
    exercise.line("本期权为美式期权：买方可在到期日及之前的任一交易日提出行权申请。");
    exercise.line("看涨期权的买方行权后得到标的期货合约的多头持仓，卖方得到相应的空头持仓；看跌期权相反。");
    exercise.line("行权所得的期货持仓以行权价格开仓，随后按期货的规则结算。");
  } else {
    exercise.line("本期权为欧式期权：买方只能在到期日提出行权申请。");
    if (index) exercise.line("到期时以标的指数的交割结算价与行权价格之差进行现金交割。");
    else exercise.line("行权时看涨期权买方以行权价格买入标的份额，看跌期权买方以行权价格卖出标的份额。");
  }
  exercise.line("到期日收市后未行权的期权自动失效，买方不再享有权利，卖方的义务随之了结。");
  exercise.gap();
  for (const F10Month& mo : months) {
    const int left = f10_trading_days_between(w, c.market, day, mo.last_day);
    exercise.line("  %d年%d月合约  到期日 %s（还有%d个交易日）", mo.month / 100, mo.month % 100, f10_date(mo.last_day).c_str(), left);
  }
  pages.push_back({"行权规则", exercise.s});

  F10Text under;
  // Each option month is paired with the future of the same month by searching the day's listing
  // of the underlying's market. A month whose future is not listed gets no line.
  if (up) {
    under.line("各月份期权的标的期货合约与其上一交易日结算价：");
    for (const F10Month& mo : months)
      for (const Contract& x : w.listing(up->market, day))
        if (x.product == up->key && x.month == mo.month) {
          const DayValues v = e.day(x, day);
          under.line("  %s（%s）  %s", x.name.c_str(), f10_shown_code(x).c_str(),
                     f10_num(v.prev_settle / double(x.scale ? x.scale : 1), up->decimals).c_str());
        }
  } else if (spot) {
    const DayValues v = e.day(*spot, day);
    under.line("标的：%s（%s），上一交易日收盘 %s。", spot->name.c_str(), spot->code.c_str(),
               f10_num(v.prev_close / double(spot->scale ? spot->scale : 1), spot->decimals).c_str());
  }
  if (m.type != 1) {
    // The line is written only when the engine has values for this contract on this day. iv and hv
    // are printed with a percent sign unchanged, so they must already be percentages, while delta
    // is a plain ratio.
    if (auto o = e.option_values(c, day)) {
      under.gap();
      under.line("本合约（%s，行权价%s，%s）：隐含波动率%.2f%%，Delta %.3f，标的历史波动率%.2f%%。", c.name.c_str(),
                 f10_num(c.strike, 3).c_str(), c.cp == 'C' ? "看涨" : "看跌", o->iv, o->delta, o->hv);
    }
  }
  pages.push_back({"标的合约", under.s});
  return pages;
}

// ---- the stock side ---------------------------------------------------------------------------

const Fixed* f10_fixed(const World& w, const Contract& c) {
  // Finds the static record by market and code together, since a code alone can repeat across
  // markets. Null when there is none, which f10_share accepts.
  for (const Fixed& f : w.fixed)
    if (f.market == c.market && f.code == c.code) return &f;
  return nullptr;
}

std::vector<F10Page> f10_share(const World& w, const Contract& c, const Fixed* f, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  const Market& m = *w.market(c.market);
  const DayValues v = e.day(c, day);
  const double scale = c.scale ? c.scale : 1;
  const double price = v.prev_close / scale;
  // The pages read entries 0 to 8, so a shorter list counts as no data at all. fin() then returns
  // 0 instead of reading past the end.
  const bool has = f && f->finance.size() >= 9;
  auto fin = [&](int i) { return has ? double(f->finance[size_t(i)]) : 0.0; };
  std::vector<F10Page> pages;

  F10Text about;
  about.line("%s（%s）是在%s上市的A股公司。", c.name.c_str(), c.code.c_str(), f10_exchange(m).c_str());
  about.gap();
  about.line("证券简称：%s", c.name.c_str());
  about.line("证券代码：%s", c.code.c_str());
  about.line("上市地点：%s", f10_exchange(m).c_str());
  about.line("交易单位：%u股/手", unsigned(c.units));
  // The weight is a fraction: 0.0123 prints as 1.23%. A zero weight drops the line.
  if (has && fin(8) > 0) about.line("沪深300指数权重：%.2f%%", fin(8) * 100);
  if (price > 0) about.line("上一交易日收盘：%s元", f10_num(price, c.decimals).c_str());
  about.gap();
  about.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"公司概况", about.s});

  F10Text finance;
  if (has) {
    finance.line("主要财务指标（单位：元，股本与金额为万）：");
    finance.gap();
    finance.line("每股净资产：%.2f元", fin(0));
    finance.line("每股收益：%.2f元", fin(1));
    finance.line("预计每股收益：%.2f元", fin(2));
    finance.line("净利润：%.0f万元", fin(3));
    finance.line("总资产：%.0f万元", fin(6));
    finance.line("总负债：%.0f万元", fin(7));
    // These tests avoid dividing by zero, and they also drop the price ratios when earnings or net
    // assets are not positive.
    if (fin(6) > 0) finance.line("资产负债率：%.2f%%", fin(7) * 100 / fin(6));
    if (price > 0 && fin(2) > 0) finance.line("市盈率（按预计收益）：%.2f", price / fin(2));
    if (price > 0 && fin(0) > 0) finance.line("市净率：%.2f", price / fin(0));
  } else {
    finance.line("暂无财务数据。");
  }
  pages.push_back({"财务数据", finance.s});

  F10Text shares;
  if (has) {
    shares.line("总股本：%.0f万股", fin(4));
    shares.line("流通股本：%.0f万股", fin(5));
    if (fin(4) > 0) shares.line("流通比例：%.2f%%", fin(5) * 100 / fin(4));
    if (price > 0) {
      shares.gap();
      shares.line("按上一交易日收盘价%s元计：", f10_num(price, c.decimals).c_str());
      // Share counts are in ten thousands, hence the factor 1e4: a price of 10 with 50000万股 gives
      // 5e9 yuan, shown as 50.00亿元.
      shares.line("总市值：%s", f10_money(price * fin(4) * 1e4).c_str());
      shares.line("流通市值：%s", f10_money(price * fin(5) * 1e4).c_str());
    }
  } else {
    shares.line("暂无股本数据。");
  }
  pages.push_back({"股本结构", shares.s});

  F10Text dividends;
  // Tests the record itself and not `has`, so a share with events but incomplete finance data
  // still shows its history.
  if (f && !f->events.empty()) {
    dividends.line("历次分红、送转与配股（每10股）：");
    dividends.gap();
    for (const ExRights& ev : f->events) {
      std::string what;
      // Joins the parts with a comma only after the first. An event with bonus 2 and dividend 1.5
      // reads 送2股，派现金红利1.5元.
      auto add = [&what](const std::string& s) { what += (what.empty() ? "" : "，") + s; };
      if (ev.bonus > 0) add("送" + f10_num(ev.bonus, 2) + "股");
      if (ev.transfer > 0) add("转增" + f10_num(ev.transfer, 2) + "股");
      if (ev.dividend > 0) add("派现金红利" + f10_num(ev.dividend, 2) + "元");
      if (ev.rights > 0) add("配" + f10_num(ev.rights, 2) + "股，配股价" + f10_num(ev.rights_price, 2) + "元");
      dividends.line("  除权除息日 %04d-%02d-%02d：%s", ev.date / 10000, ev.date / 100 % 100, ev.date % 100, what.c_str());
    }
  } else {
    dividends.line("上市以来暂无分红配送记录。");
  }
  pages.push_back({"分红配送", dividends.s});

  F10Text rules;
  rules.line("涨跌幅限制：上一交易日收盘价的±10%%。");
  if (v.upper > 0)
    rules.line("本交易日（%s）涨停价%s元，跌停价%s元。", f10_date(day).c_str(), f10_num(v.upper / scale, c.decimals).c_str(),
               f10_num(v.lower / scale, c.decimals).c_str());
  rules.line("买入以%u股（1手）或其整数倍申报，卖出不足1手的部分可一次卖出。", unsigned(c.units));
  rules.gap();
  rules.line("交易时间（北京时间）：");
  f10_sessions(rules, w, c, day);
  pages.push_back({"交易规则", rules.s});
  return pages;
}

std::vector<F10Page> f10_index(const World& w, const Contract& c, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  const Market& m = *w.market(c.market);
  const DayValues v = e.day(c, day);
  const double scale = c.scale ? c.scale : 1;
  std::vector<F10Page> pages;
  F10Text about;
  about.line("%s（%s）由%s编制发布。", c.name.c_str(), c.code.c_str(), f10_exchange(m).c_str());
  if (v.prev_close > 0) about.line("上一交易日收盘：%s点。", f10_num(v.prev_close / scale, 2).c_str());
  about.gap();
  about.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"指数概况", about.s});
  F10Text hours;
  hours.line("指数在成分股的交易时间内实时计算（北京时间）：");
  f10_sessions(hours, w, c, day);
  pages.push_back({"交易时间", hours.s});
  F10Text related;
  // Built in the same market:code form that f10_fixed_contract reads. The comparison is plain
  // text, so the underlying keys must be written exactly this way to be found.
  const std::string key = std::to_string(c.market) + ":" + c.code;
  for (const Product& p : w.products)
    if (p.underlying == key) related.line("股指期货：%s股指期货（%s）", c.name.c_str(), p.key.c_str());
  for (const OptionChain& ch : w.chains)
    if (ch.underlying == key) related.line("股指期权：%s股指期权（%s）", c.name.c_str(), ch.key.c_str());
  if (related.s.empty()) related.line("暂无以本指数为标的的衍生品。");
  pages.push_back({"相关品种", related.s});
  return pages;
}

std::vector<F10Page> f10_fund(const World& w, const Contract& c, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  const Market& m = *w.market(c.market);
  const DayValues v = e.day(c, day);
  const double scale = c.scale ? c.scale : 1;
  std::vector<F10Page> pages;
  F10Text about;
  about.line("%s（%s）是在%s上市交易的交易型开放式指数基金。", c.name.c_str(), c.code.c_str(), f10_exchange(m).c_str());
  if (v.prev_close > 0) about.line("上一交易日收盘：%s元。", f10_num(v.prev_close / scale, c.decimals).c_str());
  about.line("交易单位：%u份/手，最小变动价位%s元。", unsigned(c.units), f10_num(double(e.tick_units(c)) / scale, c.decimals).c_str());
  about.gap();
  about.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"基金概况", about.s});
  F10Text rules;
  rules.line("涨跌幅限制：上一交易日收盘价的±10%%。");
  rules.line("交易时间（北京时间）：");
  f10_sessions(rules, w, c, day);
  pages.push_back({"交易规则", rules.s});
  F10Text options;
  const std::string key = std::to_string(c.market) + ":" + c.code;
  for (const OptionChain& ch : w.chains) {
    if (ch.underlying != key) continue;
    options.line("以本基金为标的的期权：合约单位%u份，欧式，最后交易日为%s。", unsigned(ch.units),
                 f10_ltd_rule(ch.ltd, false).c_str());
    // Many strikes and both option types share one last day, so each date is kept once, in the
    // order the listing first shows it.
    std::vector<int> expiries;
    for (const Contract& x : w.listing(ch.market, day))
      if (x.product == ch.key && std::find(expiries.begin(), expiries.end(), x.last_day) == expiries.end())
        expiries.push_back(x.last_day);
    options.gap();
    options.line("当前挂牌的到期日：");
    for (int d : expiries) options.line("  %s", f10_date(d).c_str());
  }
  if (options.s.empty()) options.line("暂无以本基金为标的的期权。");
  pages.push_back({"相关期权", options.s});
  return pages;
}

std::vector<F10Page> f10_bond(const World& w, const Contract& c, int day) {
  const Market& m = *w.market(c.market);
  // Bonds carry a code for each market they trade in, so the match is on the pair. If none is
  // found, b stays null and the pages shrink to what the contract itself tells.
  const Bond* b = nullptr;
  for (const Bond& x : w.bonds)
    for (const auto& [mid, code] : x.codes)
      if (mid == c.market && code == c.code) b = &x;
  std::vector<F10Page> pages;
  F10Text about;
  about.line("%s（%s）在%s交易。", c.name.c_str(), c.code.c_str(), f10_exchange(m).c_str());
  if (b) {
    about.gap();
    about.line("债券类型：记账式附息国债");
    about.line("票面利率：%s%%", f10_num(b->coupon, 2).c_str());
    about.line("发行日：%s", f10_date(b->issue).c_str());
    about.line("到期日：%s", f10_date(b->maturity).c_str());
    // Calendar days divided by the mean year length: 731 days left give 731 / 365.25, printed as
    // 2.00.
    about.line("剩余期限：约%.2f年", (days_from_civil(b->maturity / 10000, b->maturity / 100 % 100, b->maturity % 100) -
                                   days_from_civil(day / 10000, day / 100 % 100, day % 100)) / 365.25);
    std::string codes;
    for (const auto& [mid, code] : b->codes)
      if (const Market* x = w.market(mid)) codes += (codes.empty() ? "" : "，") + x->name + " " + code;
    about.line("托管与交易代码：%s", codes.c_str());
  }
  about.gap();
  about.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"债券概况", about.s});
  F10Text coupons;
  if (b) {
    coupons.line("每年付息%d次，每百元面值每次付息%s元。", b->per_year, f10_num(b->coupon / b->per_year, 4).c_str());
    coupons.line("今后各期付息日（最后一期随本金兑付）：");
    // Months between coupons: 6 for two payments a year, 12 for one. The max keeps this integer
    // division away from zero.
    const int step = 12 / std::max(1, b->per_year);
    std::vector<int> dates;
    // Walks back from maturity and inserts at the front, so the list comes out ascending. For
    // maturity 20200315, two payments a year and day 20190401, it takes 20200315 and 20190915 and
    // stops at 20190315, which is not after the day. The size test bounds the walk at 40 dates.
    for (int ym = b->maturity / 100; dates.size() < 40;) {
      const int date = ym * 100 + b->maturity % 100;
      if (date <= day) break;
      dates.insert(dates.begin(), date);
      // Subtracting the step can take the month to 0 or below, and the loop then borrows from the
      // year: March 2020 less 6 is -3, which becomes September 2019.
      int y = ym / 100, mo = ym % 100 - step;
      while (mo < 1) mo += 12, --y;
      ym = y * 100 + mo;
    }
    for (int date : dates) coupons.line("  %s", f10_date(date).c_str());
  }
  pages.push_back({"付息安排", coupons.s});
  F10Text rules;
  rules.line("净价报价，全价结算（成交价加应计利息）。");
  rules.line("交易时间（北京时间）：");
  f10_sessions(rules, w, c, day);
  pages.push_back({"交易规则", rules.s});
  return pages;
}

std::vector<F10Page> f10_continuous(const World& w, const Contract& c, int day) {
  const PriceEngine& e = PriceEngine::shared(w);
  const Contract& now = e.mapped(c, day);
  // The last character of the code selects the mapping rule put into words: 1, 8, or anything else
  // for the nearest contract. An empty code gives 0 and so takes that last wording, without
  // calling back() on an empty string.
  const char which = c.code.empty() ? 0 : c.code.back();
  const char* rule = which == '1' ? "次近月合约（下月合约）" : which == '8' ? "上一交易日持仓量最大的合约（主力合约）"
                                                                       : "最近到期的合约（当月合约）";
  std::vector<F10Page> pages;
  F10Text about;
  about.line("%s（%s）是连续合约：每个交易日对应%s，连续记录其行情，便于观察长期走势。", c.name.c_str(), c.code.c_str(), rule);
  about.line("连续合约不能交易，下单请使用对应的月份合约。");
  about.gap();
  // Compares addresses, not contents: the engine handing back the same object means there is no
  // other contract to name for this day.
  if (&now != &c) about.line("本交易日（%s）对应：%s（%s）", f10_date(day).c_str(), now.name.c_str(), f10_shown_code(now).c_str());
  about.line("合约乘数：每点%u元，价格小数位%d位。", unsigned(c.units), int(c.decimals));
  about.gap();
  about.line("相关资讯：http://127.0.0.1/news/1.html");
  pages.push_back({"合约说明", about.s});
  F10Text hours;
  hours.line("交易时间与对应的月份合约相同（北京时间）：");
  f10_sessions(hours, w, c, day);
  pages.push_back({"交易时间", hours.s});
  return pages;
}

}  // namespace

// Returns no pages when the market or category is unknown; the builders rely on this check. Chains
// and products are matched by key before any type is looked at, and the first matching chain wins.
std::vector<F10Page> f10_pages(const World& w, const Contract& c, int day) {
  const Market* m = w.market(c.market);
  const Category* cat = f10_category(w, c);
  if (!m || !cat) return {};
  for (const OptionChain& ch : w.chains)
    if (ch.key == c.product) return f10_options(w, c, ch, day);
  if (const Product* p = w.product(c.product)) return f10_futures(w, c, *p, day);
  // Takes what is left of a type 1 market once the chain and product tests have failed. Moved
  // above them, it would also catch the futures and options of such a market.
  if (m->type == 1) return f10_continuous(w, c, day);
  if (cat->type == 10) return f10_index(w, c, day);
  if (cat->type == 20) return f10_share(w, c, f10_fixed(w, c), day);
  if (cat->type == 30) return f10_fund(w, c, day);
  if (cat->type == 202 || cat->type == 203 || cat->type == 205) return f10_bond(w, c, day);
  // Any remaining category type still gets one short page, so an empty result means only an
  // unknown market or category.
  F10Text t;
  t.line("%s（%s）在%s交易。", c.name.c_str(), c.code.c_str(), m->name.c_str());
  return {{"品种概况", t.s}};
}

const std::vector<std::pair<uint16_t, uint16_t>>& f10_markets() {
  // Built on the first call and kept until the program ends, so callers may hold the reference. It
  // is a plain list of pairs in the order written, not sorted by either number, so a lookup has to
  // scan it.
  static const std::vector<std::pair<uint16_t, uint16_t>> map = {
      {1000, 1},   {1001, 2},   {14000, 3},  {2000, 11}, {2100, 12}, {2200, 13}, {2300, 14},
      {2001, 21},  {2101, 22},  {2201, 23},  {2390, 24}, {21004, 25}};
  return map;
}

}  // namespace zqfix
