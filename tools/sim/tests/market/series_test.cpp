// The series files against the info server's replies of the same SimTime (converted as the
// terminal's reply dispatcher converts them), their edge values, the ex-rights adjustment, the
// news index read back by the terminal's reader, and the series corruptors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "marketdata/newsindex.h"
#include "public/hisinfosxml.h"
#include "support/script_client.h"
#include "support/temp_dir.h"
#include "zqfix/files.h"
#include "zqfix/market_files.h"
#include "zqfix/market_series.h"
#include "zqfix/series.h"
#include "zqsim/simulator.h"

using namespace zqfix;

namespace {

const World& the_world() {
  static const World w = World::builtin();
  return w;
}

const Contract& series_find(uint16_t market, int day, const std::string& code) {
  for (const Contract& c : the_world().listing(market, day))
    if (c.code == code) return c;
  ADD_FAILURE() << code;
  return the_world().listing(market, day).front();
}

Bytes gather(const std::vector<Packet>& parts, size_t skip, size_t first_extra = 0) {
  Bytes out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t from = skip + (i == 0 ? first_extra : 0);
    if (parts[i].body.size() > from) out.insert(out.end(), parts[i].body.begin() + long(from), parts[i].body.end());
  }
  return out;
}

// The reply dispatcher's conversions of reply records into file records.
Bytes trend_reply_to_file(const uint8_t* w) {
  Bytes f(56, 0);
  std::memcpy(&f[0], w + 0, 4);
  std::memcpy(&f[4], w + 8, 8);
  std::memcpy(&f[12], w + 4, 4);
  std::memcpy(&f[16], w + 16, 8);
  std::memcpy(&f[24], w + 24, 12);
  double d = 0;
  float w9 = 0;
  std::memcpy(&d, w + 8, 8);
  std::memcpy(&w9, w + 36, 4);
  const float rest = float(d - double(w9));
  std::memcpy(&f[36], &rest, 4);
  std::memcpy(&f[40], w + 36, 4);
  std::memcpy(&f[52], w + 40, 4);
  return f;
}

Bytes history_reply_to_file(const uint8_t* w) {
  Bytes f(52, 0);
  std::memcpy(&f[0], w, 28);
  double v = 0, b = 0;
  std::memcpy(&v, w + 12, 8);
  std::memcpy(&b, w + 28, 8);
  const double rest = v - b;
  std::memcpy(&f[36], &rest, 8);
  std::memcpy(&f[44], w + 28, 8);
  return f;
}

Bytes bar_reply_to_file(const uint8_t* w) {
  Bytes f(48, 0);
  std::memcpy(&f[0], w + 2, 4);
  std::memcpy(&f[4], w + 6, 40);
  double v = 0;
  float b = 0;
  std::memcpy(&v, w + 22, 8);
  std::memcpy(&b, w + 42, 4);
  const float rest = float(v - double(b));
  std::memcpy(&f[44], &rest, 4);
  return f;
}

class SeriesAgreeTest : public ::testing::Test {
 protected:
  void start(SimTime t) {
    zqsim::Config cfg;
    cfg.start = t;
    cfg.log_level = 0;
    sim_ = std::make_unique<zqsim::Simulator>(cfg);
    sim_->start();
    ASSERT_TRUE(c_.connect("127.0.0.1", sim_->ports().info));
    ASSERT_TRUE(c_.request(4, login_body_p2(8888, "demo", "demo", 50030002)));
    Packet p;
    ASSERT_TRUE(c_.read(p));
  }
  void TearDown() override {
    if (sim_) {
      EXPECT_TRUE(sim_->violations().empty());
      sim_->stop();
    }
  }
  std::vector<Packet> ask(uint8_t code, const Bytes& body) {
    std::vector<Packet> parts;
    EXPECT_TRUE(c_.request(code, body));
    // Generous: an index's series is built from its constituents, which takes the sanitizer
    // build long on a loaded machine; the limit only guards a reply that never comes.
    EXPECT_TRUE(c_.read_reply(parts, 60000)) << c_.error;
    return parts;
  }
  static Bytes named(uint16_t market, const std::string& code, size_t size, size_t at = 2) {
    Bytes b(size, 0);
    set_u16(&b[0], market);
    std::memcpy(&b[at], code.data(), code.size());
    return b;
  }
  std::unique_ptr<zqsim::Simulator> sim_;
  ScriptClient c_;
};

}  // namespace

TEST_F(SeriesAgreeTest, FilesEqualTheRepliesOfTheirSimTime) {
  const World& w = the_world();
  struct Case {
    uint16_t market;
    const char* code;
    int elapsed;
  };
  // A night market past midnight (hours 24 and more), an index (trend kind 2), a share.
  const Case cases[] = {{2000, "CU1707", 5 * 60}, {1000, "000300", 70}, {1000, "600000", 30}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    const Contract& c = series_find(k.market, w.ref_day, k.code);
    const SimTime t = series_time(w, c, w.ref_day, k.elapsed);
    sim_.reset();
    c_.close();
    start(t);
    // Ticks: .tk1 records equal reply 20 from held 0 (and on), the header counts them.
    const Bytes tk1 = tick_file_at(w, c, t);
    Bytes ticks;
    for (int round = 0; round < 10; ++round) {
      Bytes q = named(k.market, k.code, 33);
      set_u32(&q[23], uint32_t(ticks.size() / 21));
      set_u16(&q[27], 2000);
      auto parts = ask(20, q);
      const Bytes got = gather(parts, 33);
      ticks.insert(ticks.end(), got.begin(), got.end());
      if (got.empty() || ticks.size() / 21 >= get_u32(&parts[0].body[29])) break;
    }
    ASSERT_EQ(Bytes(tk1.begin() + 28, tk1.end()), ticks);
    EXPECT_EQ(get_u32(&tk1[24]), ticks.size() / 21);
    // The latest 50 of .nt2 equal reply 11.
    Bytes q11 = named(k.market, k.code, 27);
    set_u32(&q11[23], 50);
    const Bytes nt2 = tick_detail_file_at(w, c, t);
    EXPECT_EQ(Bytes(nt2.begin() + 28, nt2.end()), gather(ask(11, q11), 27));
    // Trend: the reply's header and records, converted, equal the .tr4 file.
    const Bytes tr4 = trend_file_at(w, c, t);
    auto parts = ask(10, named(k.market, k.code, 26));
    ASSERT_EQ(parts[0].code, 10);
    const int kind = parts[0].body[25];
    EXPECT_EQ(kind, trend_kind(w, c));
    EXPECT_EQ(tr4[24], kind);
    EXPECT_EQ(Bytes(tr4.begin() + 25, tr4.begin() + 49), Bytes(parts[0].body.begin() + 26, parts[0].body.begin() + 50));
    const Bytes recs = gather(parts, 26, 24);
    ASSERT_EQ((tr4.size() - 49) / 56, recs.size() / 44);
    if (kind == 1) {
      for (size_t i = 0; i < recs.size() / 44; ++i)
        ASSERT_EQ(trend_reply_to_file(&recs[i * 44]), Bytes(tr4.begin() + long(49 + i * 56), tr4.begin() + long(49 + i * 56 + 56))) << i;
    }
    // Offset 41 of the header is the buyer side of the day's ticks (direction 1 plus half of 3).
    double buyer = 0, prev = 0;
    for (size_t i = 0; i < ticks.size() / 21; ++i) {
      double cum = 0;
      std::memcpy(&cum, &ticks[i * 21 + 9], 8);
      const uint8_t dir = ticks[i * 21 + 4];
      buyer += dir == 1 ? cum - prev : dir == 3 ? (cum - prev) / 2 : 0;
      prev = cum;
    }
    float side41 = 0;
    std::memcpy(&side41, &tr4[41], 4);
    EXPECT_FLOAT_EQ(side41, float(buyer));
    // History trend of the day before: reply 31 converted equals the .ot4 file.
    const int past = w.prev_trading_day(w.ref_day, k.market);
    const Bytes ot4 = history_trend_file(w, c, past);
    Bytes q31 = named(k.market, k.code, 28);
    set_u32(&q31[23], packed_datetime(past, 0));
    parts = ask(31, q31);
    ASSERT_EQ(parts[0].code, 31);
    EXPECT_EQ(Bytes(ot4.begin() + 25, ot4.begin() + 45), Bytes(parts[0].body.begin() + 28, parts[0].body.begin() + 48));
    const Bytes hrecs = gather(parts, 28, 20);
    const size_t hsize = kind == 2 ? 28 : 36;
    ASSERT_EQ((ot4.size() - 49) / 52, hrecs.size() / hsize);
    if (kind == 1) {
      for (size_t i = 0; i < hrecs.size() / 36; ++i)
        ASSERT_EQ(history_reply_to_file(&hrecs[i * 36]), Bytes(ot4.begin() + long(49 + i * 52), ot4.begin() + long(49 + i * 52 + 52))) << i;
    }
    // Day bars of the 20 days before, converted by the bar merge's rule, equal the .da2 file.
    const Bytes da2 = bar_file(w, c, w.ref_day, 20, 1440);
    Bytes q12(40, 0);
    q12[0] = 8;
    set_u16(&q12[1], k.market);
    std::memcpy(&q12[3], k.code, std::strlen(k.code));
    set_u32(&q12[24], 200);
    const Bytes bars = gather(ask(12, q12), 28);
    ASSERT_GE(bars.size() / 46, da2.size() / 48);
    const size_t skip = bars.size() / 46 - da2.size() / 48;
    for (size_t i = 0; i < da2.size() / 48; ++i)
      ASSERT_EQ(bar_reply_to_file(&bars[(skip + i) * 46]), Bytes(da2.begin() + long(i * 48), da2.begin() + long(i * 48 + 48))) << i;
  }
}

TEST(SeriesEdges, PartialMinuteNightHoursAndTheNoValueMarker) {
  const World& w = the_world();
  const Contract& cu = series_find(2000, w.ref_day, "CU1707");
  // Mid-minute: the last trend record is the running minute, below the complete one.
  const SimTime full = series_time(w, cu, w.ref_day, 10);
  const SimTime half = full - 30000;
  const Bytes a = trend_file_at(w, cu, half), b = trend_file_at(w, cu, full);
  ASSERT_EQ(a.size(), b.size());
  double va = 0, vb = 0;
  std::memcpy(&va, &a[a.size() - 56 + 4], 8);
  std::memcpy(&vb, &b[b.size() - 56 + 4], 8);
  EXPECT_LT(va, vb);
  // Night ticks after midnight carry hours 24 and more of the evening's date.
  const Bytes tk1 = tick_file(w, cu, w.ref_day, 5 * 60);
  const uint32_t last = get_u32(&tk1[tk1.size() - 21]);
  EXPECT_GE((last >> 12) & 63, 24u);
  EXPECT_EQ((last >> 18) & 31, 14u);
  // Sort file: an unknown contract index carries 0x80000000.
  const Bytes s = sort_reply_file(w, 4, {{2000, 0}, {2000, 9999}}, full);
  ASSERT_EQ(s.size(), 16u);
  EXPECT_NE(get_u32(&s[4]), 0x80000000u);
  EXPECT_EQ(get_u32(&s[12]), 0x80000000u);
  // real.zq at a SimTime: the last price of every contract as the engine has it.
  const Bytes real = real_zq_at(w, 2000, full);
  ASSERT_EQ(real.size(), 270 * w.listing(2000, w.ref_day).size());
  const QuoteSnapshot q = PriceEngine::shared(w).snapshot(cu, 0, full);
  size_t index = 0;
  for (size_t i = 0; i < w.listing(2000, w.ref_day).size(); ++i)
    if (w.listing(2000, w.ref_day)[i].code == "CU1707") index = i;
  EXPECT_EQ(int32_t(get_u32(&real[index * 270 + 46])), q.last);
}

TEST(SeriesEdges, ExRightsWeightsAndTheForwardAdjustedSeries) {
  const World& w = the_world();
  const Contract& pf = series_find(1000, w.ref_day, "600000");
  const Bytes wgt = weight_records(w, pf, w.ref_day);
  ASSERT_EQ(wgt.size(), 2u * 36);
  EXPECT_EQ(get_u32(&wgt[36]), packed_datetime(20170525, 0));
  EXPECT_EQ(get_u32(&wgt[36 + 20]), 30000u);  // 3 transferred shares per 10
  // A 73-byte weight file gives two records.
  Bytes broken;
  ASSERT_TRUE(corrupt_series("wgt", "trailing", wgt, broken));
  EXPECT_EQ(broken.size(), 73u);
  EXPECT_EQ(broken.size() / 36, 2u);
  // Unadjusted, the ex-date gaps down by the event; forward adjusted, the series runs on.
  const PriceEngine& e = PriceEngine::shared(w);
  ExRights ev;
  ev.date = 20170525;
  ev.transfer = 3;
  ev.dividend = 2.0;
  const int before = w.prev_trading_day(ev.date, 1000);
  const DayValues d0 = e.day(pf, before), d1 = e.day(pf, ev.date);
  EXPECT_EQ(d1.prev_close, ex_rights_price(d0.close, ev, pf.scale));
  const double raw_gap = std::fabs(std::log(double(d1.open) / d0.close));
  const double adj_gap = std::fabs(std::log(double(d1.open) / ex_rights_price(d0.close, ev, pf.scale)));
  EXPECT_GT(raw_gap, 0.15);
  EXPECT_LT(adj_gap, 0.05);
  // Every day's open stays within the limit of the adjusted previous close.
  for (int d = 20170502; d <= 20170615; d = w.next_trading_day(d, 1000)) {
    const DayValues v = e.day(pf, d);
    ASSERT_LE(v.close, v.upper) << d;
    ASSERT_GE(v.close, v.lower) << d;
  }
  // The reply of code 18 carries the same records.
  zqsim::Config cfg;
  cfg.log_level = 0;
  zqsim::Simulator sim(cfg);
  sim.start();
  ScriptClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", sim.ports().info));
  ASSERT_TRUE(c.request(4, login_body_p2(8888, "demo", "demo", 50030002)));
  Packet p;
  ASSERT_TRUE(c.read(p));
  Bytes q(27, 0);
  set_u16(&q[0], 1000);
  std::memcpy(&q[6], "600000", 6);
  std::vector<Packet> parts;
  ASSERT_TRUE(c.request(18, q));
  ASSERT_TRUE(c.read_reply(parts));
  EXPECT_EQ(gather(parts, 27), wgt);
  sim.stop();
}

TEST(SeriesEdges, NewsIndexAndServerMessageFiles) {
  TempDir dir;
  std::vector<NewsEntry> entries;
  for (int i = 0; i < 5003; ++i) entries.push_back({1 + i % 3, i % 2 == 1, "headline " + std::to_string(i)});
  const Bytes ntl = news_index(entries);
  ASSERT_EQ(ntl.size(), 6u + 92 * 5000);
  const std::string path = dir.path() + "/news.ntl";
  write_file(path, ntl);
  TNewsIndex idx;
  idx.SetPath(path.c_str());
  ASSERT_TRUE(idx.Load());
  NEWSINDEXITEM item;
  ASSERT_TRUE(idx.Find(0, "HEADLINE 5002", &item));
  EXPECT_EQ(item.Type(), 1 + 5002 % 3);
  EXPECT_FALSE(idx.Find(0, "headline 2", &item));  // the oldest three did not fit
  idx.changed = 0;
  // Server messages: whole records, and a file with a cut record on request.
  const Bytes msgs = server_message_file({{1, 2017061510, "消息一", "msg/rt/1.html"}, {2, 2017061511, "消息二", "msg/rt/2.html"}});
  EXPECT_EQ(msgs.size(), 468u);
  EXPECT_EQ(get_text(&msgs[234 + 106], 128), "msg/rt/2.html");
  EXPECT_EQ(server_message_file({{1, 0, "x", "y"}}, 30).size(), 264u);
}

TEST(SeriesEdges, CorruptorsOfTheSeriesFamilies) {
  const World& w = the_world();
  const Contract& cu = series_find(2000, w.ref_day, "CU1707");
  const Bytes tk1 = tick_file(w, cu, w.ref_day, 30), tr4 = trend_file(w, cu, w.ref_day, 30);
  const Bytes ot4 = history_trend_file(w, cu, 20170614), bars = bar_file(w, cu, w.ref_day, 5, 5);
  struct Case {
    const char* family;
    const Bytes* in;
  };
  const Case families[] = {{"tick", &tk1}, {"trend", &tr4}, {"ot4", &ot4}, {"bars", &bars}};
  for (const Case& f : families) {
    const auto cases = corrupt_series_cases(f.family);
    ASSERT_FALSE(cases.empty());
    for (const std::string& name : cases) {
      Bytes out;
      ASSERT_TRUE(corrupt_series(f.family, name, *f.in, out)) << f.family << " " << name;
      EXPECT_NE(out, *f.in) << f.family << " " << name;
    }
  }
  Bytes out;
  ASSERT_TRUE(corrupt_series("ot4", "fragment", ot4, out));
  EXPECT_EQ(out.size(), 49u + 52 * 3 + 1);
  ASSERT_TRUE(corrupt_series("bars", "many", bars, out));
  EXPECT_EQ(out.size(), 48u * 20000);
  ASSERT_TRUE(corrupt_series("tick", "yesterday", tk1, out));
  EXPECT_EQ(get_u32(&out[12]), 13u);  // the evening before the session's evening
  ASSERT_TRUE(corrupt_series("bars", "year0", bars, out));
  bool zero = false;
  for (size_t i = 0; i < out.size(); i += 48) zero |= (get_u32(&out[i]) >> 20) == 0;
  EXPECT_TRUE(zero);
  EXPECT_FALSE(corrupt_series("bars", "no-such-case", bars, out));
  EXPECT_FALSE(corrupt_series("nope", "ragged", bars, out));
}

TEST(SeriesEdges, HisInfosXmlThroughTheTerminalsReader) {
  TempDir dir;
  const std::string path = dir.path() + "/HisInfos.xml";
  write_file(path, his_infos_xml(the_world()));
  UtilitySpace::HisInfoXMLParser reader;
  ASSERT_TRUE(reader.ParseFile(path));
  std::vector<HisInfoData*> items = reader.CopyItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->expireDate, "2016-01-01");
  EXPECT_EQ(items[0]->sessions.sessionCount, 2);
  EXPECT_EQ(items[0]->sessions.sessionStart[0], 9 * 60 + 15);
  EXPECT_EQ(items[0]->sessions.sessionEnd[1], 15 * 60 + 15);
  ASSERT_EQ(items[0]->rules.size(), 1u);
  for (HisInfoData* d : items) delete d;
}
