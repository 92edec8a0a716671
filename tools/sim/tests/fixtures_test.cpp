// The fixture writers: an installed tree has every file at the size and with the head its
// record layout states; the records decode back to the world's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "zqfix/files.h"
#include "zqfix/layout.h"
#include "zqfix/series.h"
#include "zqfix/world.h"

namespace zqfix {
extern const unsigned char kDefaultWorldText[];
extern const std::size_t kDefaultWorldSize;
}  // namespace zqfix

using namespace zqfix;
namespace fs = std::filesystem;

namespace {

const World& world() {
  static World w = World::builtin();
  return w;
}

TEST(Layouts, EveryTableIsConsistent) {
  for (const Layout* l : L::all()) EXPECT_EQ(l->check(), "") << l->name;
  struct {
    const Layout* l;
    uint32_t size;
  } sizes[] = {{&L::MarketInfo, 1743}, {&L::CategoryInfo, 53}, {&L::Ids, 55},    {&L::RealData, 270},
               {&L::FinanceData, 36},  {&L::BondInfo, 117},    {&L::BondValue, 59}, {&L::Login4, 114},
               {&L::Login3, 46},       {&L::Req207, 60},       {&L::Req206, 48},  {&L::AccountNotice, 148},
               {&L::PushLogin, 96},    {&L::NameHead61, 19}};
  for (auto& s : sizes) EXPECT_EQ(s.l->size, s.size) << s.l->name;
}

TEST(Install, EveryFileHasItsSizeAndHead) {
  TempDir root;
  auto files = install(world(), root.path());
  ASSERT_FALSE(files.empty());
  auto size = [&](const std::string& rel) { return fs::file_size(root.path() + "/" + rel); };
  auto bytes = [&](const std::string& rel) {
    Bytes b;
    EXPECT_TRUE(read_file(root.path() + "/" + rel, b)) << rel;
    return b;
  };
  EXPECT_EQ(size("cfg/mkinfo.cfg"), kMkinfoSize);
  Bytes ver = bytes("data/ver.id");
  ASSERT_EQ(ver.size(), 4u);
  EXPECT_EQ(get_u32(ver.data()), 2u);
  for (const Market& m : world().markets) {
    std::string d = "data/" + m.short_name + "/";
    size_t n = world().listing(m.id, world().ref_day).size();
    EXPECT_EQ(size(d + "nametbl.zq"), 55 * n) << m.short_name;
    EXPECT_EQ(size(d + "ntblhead.zq"), 14u);
    EXPECT_EQ(size(d + "real.zq"), 270 * n);
    EXPECT_EQ(fs::exists(root.path() + "/" + d + "nametble.zq"), world().has_ext_names(m.id)) << m.short_name;
    if (world().has_ext_names(m.id)) {
      EXPECT_EQ(size(d + "nametble.zq"), 21 * n);
    }
    if (m.id == 1000 || m.id == 1001) {
      EXPECT_EQ(size(d + "Finance.zq"), 36 * n);
    }
  }
  Bytes types = bytes("cfg/Block/BlockType.idx");
  ASSERT_GE(types.size(), 4u + 37);
  EXPECT_EQ((types.size() - 4) % 37, 0u);
  for (size_t off = 4; off < types.size(); off += 37) {
    uint8_t t = types[off];
    Bytes idx = bytes("cfg/Block/Block" + std::to_string(t) + ".idx");
    ASSERT_GE(idx.size(), 9u);
    EXPECT_EQ(idx[0], t);
    uint32_t count = get_u32(&idx[5]);
    ASSERT_EQ(idx.size(), 9 + 25 * count);
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t id = get_u32(&idx[9 + 25 * k]);
      Bytes dat = bytes("cfg/Block/" + std::to_string(id) + ".dat");
      ASSERT_GE(dat.size(), 7u);
      EXPECT_EQ(get_u32(&dat[1]), id);
      EXPECT_EQ(dat.size(), 7 + 23 * size_t(get_u16(&dat[5])));
    }
  }
  EXPECT_EQ(size("cfg/BondsInfo.dat") % 117, 0u);
  EXPECT_GT(size("cfg/BondsInfo.dat"), 0u);
  EXPECT_EQ(size("cfg/BondValue.dat") % 59, 0u);
  EXPECT_GT(size("cfg/BondValue.dat"), 0u);
  for (const char* f : {"bin/Server.ini", "bin/SvrMgr.ini", "bin/version.txt", "bin/notice.txt", "cfg/Setting.ini", "cfg/holiday.ini",
                        "cfg/FridayEx.ini", "cfg/UserPath.INI", "cfg/ChangeFactor.csv", "data/SQ/option.xml", "cfg/F10Info.ini",
                        "cfg/NewsType.INI"})
    EXPECT_GT(size(f), 0u) << f;
}

// The trade report's pieces: the chart's background (a 400 x 220 24-bit picture, white with
// its axes), the style sheet with the classes the page uses, and the keyword-form
// statement file until a seat's own replaces it.
TEST(Install, TheTradeReportPieces) {
  TempDir root;
  install(world(), root.path());
  Bytes bmp;
  ASSERT_TRUE(read_file(root.path() + "/bin/images/Sample.bmp", bmp));
  ASSERT_EQ(bmp.size(), 54u + 1200u * 220u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(get_u32(&bmp[2]), bmp.size());
  EXPECT_EQ(get_u32(&bmp[10]), 54u);
  EXPECT_EQ(get_u32(&bmp[18]), 400u);
  EXPECT_EQ(get_u32(&bmp[22]), 220u);
  EXPECT_EQ(get_u16(&bmp[28]), 24u);
  // Rows bottom-up: (x, y) from the top left.
  auto pixel = [&](int x, int y) { return bmp[54 + (219 - y) * 1200 + x * 3]; };
  EXPECT_EQ(pixel(2, 2), 0xFF);
  EXPECT_EQ(pixel(60, 100), 0x80);
  EXPECT_EQ(pixel(200, 182), 0x80);
  EXPECT_EQ(pixel(200, 151), 0xE8);
  EXPECT_EQ(pixel(200, 27), 0xE8);
  EXPECT_EQ(pixel(200, 150), 0xFF);
  Bytes css;
  ASSERT_TRUE(read_file(root.path() + "/bin/style.css", css));
  const std::string sheet(css.begin(), css.end());
  for (const char* cls : {".report_main", ".report_bt", ".report_contect_nav", ".report_tab2", ".write", ".red",
                          ".green"})
    EXPECT_NE(sheet.find(cls), std::string::npos) << cls;
  Bytes clear;
  ASSERT_TRUE(read_file(root.path() + "/cfg/Clear.ini", clear));
  EXPECT_EQ(std::string(clear.begin(), clear.end()), clear_ini("keyword"));
  EXPECT_NE(clear_ini("keyword"), clear_ini("table"));
}

// On request the news index holds the HTTP fake's five headlines, oldest first.
TEST(Install, TheNewsIndexOnRequest) {
  TempDir root;
  install(world(), root.path());
  Bytes ntl;
  EXPECT_FALSE(read_file(root.path() + "/data/info/news.ntl", ntl));
  InstallOptions io;
  io.news = true;
  install(world(), root.path(), io);
  ASSERT_TRUE(read_file(root.path() + "/data/info/news.ntl", ntl));
  ASSERT_EQ(ntl.size(), 6 + 5 * 92u);
  EXPECT_EQ(std::string(ntl.begin(), ntl.begin() + 6), "zqni01");
  const std::string newest(reinterpret_cast<const char*>(&ntl[6 + 4 * 92 + 12]));
  EXPECT_EQ(newest, news_title(1));
}

// The installed column schemes of stock-market boards, user blocks and option boards give 代码
// room for the longest option code or extended name the world lists and 名称 for the longest
// contract name, so that a board shows whole codes and names rather than "***" or a name's
// tail; the system and user blocks (which hold futures and options) show 持仓量 and 仓差 as
// the futures boards do, not 量比, which no futures or option contract has.
TEST(Install, BoardSchemesHaveRoomForCodesAndNamesAndUserBlocksTheFuturesColumns) {
  TempDir root;
  install(world(), root.path());
  const std::string ini = root.path() + "/cfg/Setting.ini";
  Bytes b;
  ASSERT_TRUE(read_file(ini, b));
  const std::string text(b.begin(), b.end());
  auto list = [&text](const char* section, const char* key) {
    std::vector<int> out;
    const size_t at = text.find(std::string("[") + section + "]\r\n");
    if (at == std::string::npos) return out;
    const size_t k = text.find(std::string("\r\n") + key + "=", at);
    if (k == std::string::npos) return out;
    const size_t from = text.find('=', k) + 1;
    std::string values = text.substr(from, text.find("\r\n", from) - from);
    for (size_t p = 0; p <= values.size();) {
      const size_t comma = std::min(values.find(',', p), values.size());
      out.push_back(std::atoi(values.substr(p, comma - p).c_str()));
      p = comma + 1;
    }
    return out;
  };
  size_t longest = 0, longestName = 0;
  std::string longestCode, longestNamed;
  const World& w = world();
  for (const auto& m : w.markets)
    for (const Contract& k : w.listing(m.id, w.ref_day)) {
      if (k.name.size() > longestName) longestName = k.name.size(), longestNamed = k.name;
      if (!k.cp) continue;
      const std::string& shown = k.ext_name.empty() ? k.code : k.ext_name;
      if (shown.size() > longest) longest = shown.size(), longestCode = shown;
    }
  ASSERT_GT(longest, 8u);
  ASSERT_GT(longestName, 16u);  // 510050C1707M02450
  // Columns 序, 代码, 名称, ...; a name column of w digits is (w + 1) / 2 characters wide, a
  // character two bytes.
  for (const char* section : {"TableDef2", "TableDef7", "TableDef15"}) {
    SCOPED_TRACE(section);
    const std::vector<int> ids = list(section, "Id"), cols = list(section, "ColWidth");
    ASSERT_EQ(cols.size(), ids.size());
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[1], 9);
    EXPECT_EQ(ids[2], 1);
    EXPECT_GE(cols[1], int(longest)) << longestCode;
    EXPECT_GE((cols[2] + 1) / 2 * 2, int(longestName)) << longestNamed;
  }
  // The user blocks' scheme is the futures boards' columns.
  EXPECT_EQ(list("TableDef7", "Id"), list("TableDef1", "Id"));
  const std::vector<int> blocks = list("TableDef7", "Id");
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), 59), blocks.end());
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), 30), blocks.end());
  EXPECT_EQ(std::find(blocks.begin(), blocks.end(), 13), blocks.end());
}

// The terminal keys a block by its number: the futures ranking's block 1000 is the futures
// block (every contract of the exchanges' futures markets, none of an option or stock market),
// and no other block has that number.
TEST(Install, BlockNumberOneThousandIsTheFuturesBlock) {
  BlockSet bs = blocks(world(), world().ref_day);
  ASSERT_EQ(bs.files.count(kFuturesRankingBlock), 1u);
  size_t numbered = 0;
  for (auto& [type, idx] : bs.indexes)
    for (size_t off = 9; off + 25 <= idx.size(); off += 25) numbered += get_u32(&idx[off]) == kFuturesRankingBlock;
  EXPECT_EQ(numbered, 1u);
  const Bytes& dat = bs.files.at(kFuturesRankingBlock);
  const size_t count = get_u16(&dat[5]);
  std::set<uint16_t> markets;
  for (size_t k = 0; k < count; ++k) markets.insert(get_u16(&dat[7 + 23 * k]));
  size_t futures = 0;
  for (const Market& m : world().markets) {
    const bool options = std::any_of(m.categories.begin(), m.categories.end(), [](const Category& c) { return c.type >= 110; });
    if (m.type == 1 && !m.exchange.empty() && !options) {
      EXPECT_EQ(markets.count(m.id), 1u) << m.short_name;
      futures += world().listing(m.id, world().ref_day).size();
    } else {
      EXPECT_EQ(markets.count(m.id), 0u) << m.short_name;
    }
  }
  EXPECT_EQ(count, futures);
}

// The built-in default board takes its tabs from [Parameter] SysBlocks: the installed value names
// the market blocks (type 1) of the four exchanges' futures markets, not their option markets,
// the continuous market or the stock markets.
TEST(Install, SysBlocksNamesTheFuturesMarketBlocks) {
  TempDir root;
  install(world(), root.path());
  Bytes ini;
  ASSERT_TRUE(read_file(root.path() + "/cfg/Setting.ini", ini));
  const std::string text(ini.begin(), ini.end());
  const std::string key = "\r\nSysBlocks=";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  ASSERT_LT(at, text.find("\r\n[", 2)) << "SysBlocks outside [Parameter]";
  const size_t from = at + key.size();
  const std::string value = text.substr(from, text.find("\r\n", from) - from);
  EXPECT_EQ(value, "上海期货 大连商品 郑州商品 中金所");
  Bytes idx;
  ASSERT_TRUE(read_file(root.path() + "/cfg/Block/Block1.idx", idx));
  std::set<std::string> names;
  for (size_t off = 9; off + 25 <= idx.size(); off += 25) {
    const char* p = reinterpret_cast<const char*>(&idx[off + 4]);
    names.insert(std::string(p, strnlen(p, 17)));
  }
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(' ', start);
    if (end == std::string::npos) end = value.size();
    EXPECT_EQ(names.count(value.substr(start, end - start)), 1u) << value.substr(start, end - start);
    start = end + 1;
  }
}

// The colour schemes of the installed clrfont.ini, [Color0] first: the keys COLOR01 ... COLOR72
// of each section.
std::vector<std::map<int, long>> InstalledColourSchemes() {
  TempDir root;
  install(world(), root.path());
  Bytes ini;
  EXPECT_TRUE(read_file(root.path() + "/cfg/clrfont.ini", ini));
  const std::string text(ini.begin(), ini.end());
  EXPECT_EQ(text.rfind("[Color0]\r\nName=", 0), 0u);
  std::vector<std::map<int, long>> schemes;
  for (int n = 0;; ++n) {
    const size_t from = text.find("[Color" + std::to_string(n) + "]\r\nName=");
    if (from == std::string::npos) break;
    const size_t to = std::min(text.size(), text.find("\r\n[", from + 1));
    std::map<int, long> colour;
    for (size_t at = text.find("COLOR", from); at != std::string::npos && at < to; at = text.find("COLOR", at + 1))
      colour[std::stoi(text.substr(at + 5, 2))] = std::stol(text.substr(at + 8));
    schemes.push_back(colour);
  }
  return schemes;
}

// Each installed colour scheme gives every text of the quote board a colour of its own against
// each row background (without the file every colour read 0: black text on a black board).
TEST(Install, ColourSchemeKeepsTheBoardsTextsReadable) {
  const std::vector<std::map<int, long>> schemes = InstalledColourSchemes();
  ASSERT_GE(schemes.size(), 2u);
  for (size_t n = 0; n < schemes.size(); ++n) {
    SCOPED_TRACE("Color" + std::to_string(n));
    std::map<int, long> colour = schemes[n];
    ASSERT_EQ(colour.size(), 72u);
    for (int back : {17, 63, 34, 64})
      for (int fore : {18, 19, 20, 21, 22, 23, 36, 37, 38, 39, 42, 47, 48, 49, 50})
        EXPECT_NE(colour[fore], colour[back]) << "COLOR" << fore << " on COLOR" << back;
    // A chart's embedded order panel: its row titles and volumes against its background.
    for (int fore : {70, 71, 72}) EXPECT_NE(colour[fore], colour[69]) << "COLOR" << fore << " on COLOR69";
    // The option board's moneyness shades and its strip.
    for (int back : {65, 66, 67, 68})
      for (int fore : {18, 19, 20, 21, 22, 23, 24, 42, 47, 48, 49, 50})
        EXPECT_NE(colour[fore], colour[back]) << "COLOR" << fore << " on COLOR" << back;
    EXPECT_NE(colour[19], colour[20]);
    EXPECT_NE(colour[20], colour[21]);
    EXPECT_NE(colour[57], colour[58]);  // the news view's type tabs: fill and text swap for the chosen one
    EXPECT_NE(colour[42], colour[25]);
  }
}

// Each installed scheme draws the charts in colour: rising bars red, falling ones green or
// cyan, the lines an indicator hands out in turn (COLOR04 ... COLOR11: MA5, MA10, MA20, MA60;
// K, D, J; DIF, DEA) distinct from each other and from the background, the trend's price and
// average lines apart, grid and labels visible.
TEST(Install, ColourSchemesDrawTheChartsInColour) {
  const std::vector<std::map<int, long>> schemes = InstalledColourSchemes();
  ASSERT_GE(schemes.size(), 2u);
  auto r = [](long c) { return c & 0xFF; };
  auto g = [](long c) { return (c >> 8) & 0xFF; };
  auto b = [](long c) { return (c >> 16) & 0xFF; };
  for (size_t n = 0; n < schemes.size(); ++n) {
    SCOPED_TRACE("Color" + std::to_string(n));
    std::map<int, long> c = schemes[n];
    const long back = c[1];
    EXPECT_GT(r(c[3]), std::max(g(c[3]), b(c[3])) + 60) << "rising";
    EXPECT_GT(g(c[2]), r(c[2]) + 60) << "falling";
    EXPECT_GT(r(c[21]), g(c[21]) + 60);  // the boards' rising and falling prices agree
    EXPECT_GT(g(c[19]), r(c[19]) + 60);
    std::set<long> lines;
    for (int k = 4; k <= 11; ++k) {
      EXPECT_NE(c[k], back) << "COLOR" << k;
      lines.insert(c[k]);
    }
    EXPECT_EQ(lines.size(), 8u);
    for (int k : {2, 3, 12, 13, 14, 15, 29, 44, 45}) EXPECT_NE(c[k], back) << "COLOR" << k;
    EXPECT_NE(c[44], c[45]);
  }
}

TEST(Install, MarketInformationDecodesToTheWorld) {
  Bytes f = mkinfo_cfg(world());
  ASSERT_EQ(f.size(), kMkinfoSize);
  ASSERT_EQ(get_u16(&f[8]), world().markets.size());
  for (size_t i = 0; i < world().markets.size(); ++i) {
    const Market& m = world().markets[i];
    Rec r(L::MarketInfo, &f[10 + 1743 * i]);
    EXPECT_EQ(r.get_u("id"), m.id);
    EXPECT_EQ(r.get_t("short"), m.short_name);
    EXPECT_EQ(r.get_u("open"), m.open);   // HHMM in the file
    EXPECT_EQ(r.get_u("close"), m.close);
    EXPECT_EQ(r.get_t("suffix"), "zq");
    ASSERT_EQ(r.get_u("categories"), m.categories.size());
    for (size_t j = 0; j < m.categories.size(); ++j) {
      Rec c(L::CategoryInfo, &f[10 + 1743 * i + 43 + 53 * j]);
      EXPECT_EQ(c.get_u("type"), m.categories[j].type);
      EXPECT_EQ(c.get_u("sessions"), m.categories[j].sessions.size());
      EXPECT_EQ(c.get_u("start0"), m.categories[j].sessions[0].start);
      EXPECT_EQ(c.get_u("elapsed"), 0u);
      EXPECT_EQ(c.get_u("total"), 0u);
    }
  }
  // The night market SQ closes at 39:00 in file form.
  const Market* sq = world().market(2000);
  ASSERT_TRUE(sq);
  EXPECT_EQ(sq->close, 3900);
  EXPECT_TRUE(sq->crosses_midnight());
}

TEST(Listing, ReferenceDayContracts) {
  auto codes = [&](uint16_t m) {
    std::set<std::string> s;
    for (auto& c : world().listing(m, world().ref_day)) s.insert(c.ext_name.empty() ? c.code : c.ext_name);
    return s;
  };
  auto sq = codes(2000), zj = codes(2300), dlq = codes(2101);
  for (const char* c : {"cu1706", "cu1707", "cu1805", "au1708", "au1804", "fu1707"}) EXPECT_TRUE(sq.count(c)) << c;
  EXPECT_FALSE(sq.count("cu1806"));
  for (const char* c : {"IF1706", "IF1707", "IF1709", "IF1712", "TF1709", "TF1712", "TF1803"})
    EXPECT_TRUE(zj.count(c)) << c;
  EXPECT_FALSE(zj.count("TF1706"));  // its last trading day (9 June) has passed
  EXPECT_TRUE(dlq.count("m1707-C-2750"));
  // One day later the expired IF1706 is still listed (last day 16 June), cu1706 is not.
  auto next = world().listing(2000, world().next_trading_day(world().ref_day));
  bool has = false;
  for (auto& c : next) has |= c.ext_name == "cu1706";
  EXPECT_FALSE(has);
  // CZCE trading codes keep the six-character quote form as EXTNAME.
  for (auto& c : world().listing(2200, world().ref_day))
    if (c.code == "SR1709") {
      EXPECT_EQ(c.ext_name, "SR1709");
    }
  // Continuous contracts have no trading code.
  for (auto& c : world().listing(21004, world().ref_day)) EXPECT_EQ(c.ext_name, "");
}

TEST(Calendar, SessionFormOfNightMarkets) {
  const Market* sq = world().market(2000);
  struct Case {
    const char* at;
    int state, trading_day, session_date;
    uint32_t hhmmss;
  } cases[] = {
      {"2017-06-14 21:30:00", 2, 20170615, 20170614, 213000},  // Wednesday night, trading day Thursday
      {"2017-06-15 01:30:00", 2, 20170615, 20170614, 253000},
      {"2017-06-15 10:00:00", 2, 20170615, 20170614, 340000},
      {"2017-06-15 20:30:00", 1, 20170615, 20170614, 443000},  // still the old form
      {"2017-06-15 18:00:00", 0, 20170615, 20170614, 420000},
      {"2017-06-17 02:00:00", 2, 20170619, 20170616, 260000},  // Saturday night tail -> Friday 26:00
      {"2017-06-19 09:00:00", 2, 20170619, 20170616, 330000},  // Monday day session -> Friday 33:00
  };
  for (auto& c : cases) {
    auto t = parse_beijing(c.at);
    ASSERT_TRUE(t);
    MarketClock mc = market_clock(world(), *sq, *t);
    EXPECT_EQ(mc.state, c.state) << c.at;
    EXPECT_EQ(mc.trading_day, c.trading_day) << c.at;
    EXPECT_EQ(mc.session_date, c.session_date) << c.at;
    EXPECT_EQ(mc.hhmmss, c.hhmmss) << c.at;
  }
}

// Series files of a night market: ticks and trend headers in session form, bars in calendar
// time, the night with the evening it started on.
TEST(Series, NightMarketStampsAndBars) {
  const Contract& cu = world().listing(2000, world().ref_day)[0];
  const TradingMinutes tm = trading_minutes(world(), cu, world().ref_day);
  EXPECT_EQ(tm.session_date, 20170614);
  ASSERT_FALSE(tm.minutes.empty());
  EXPECT_EQ(tm.minutes.front(), 21 * 60);
  // Two hours of night past midnight: the ticks of 00:30 carry hour 24.
  Bytes ticks = tick_file(world(), cu, world().ref_day, 4 * 60);
  ASSERT_EQ((ticks.size() - 28) % 21, 0u);
  Rec head(L::TickHead, ticks.data());
  EXPECT_EQ(head.get_i("day"), 14);
  EXPECT_EQ(head.get_i("hour"), 21);
  EXPECT_EQ(head.get_u("count"), (ticks.size() - 28) / 21);
  EXPECT_GE(head.get_u("count"), 4u * 240);  // at least four trades a minute
  Rec last(L::Tick, ticks.data() + ticks.size() - 21);
  EXPECT_EQ((last.get_u("time") >> 12) & 63, 24u);  // 00:59:40 of the night as 24:59:40
  EXPECT_EQ((last.get_u("time") >> 18) & 31, 14u);
  double previous = 0;
  for (size_t off = 28; off < ticks.size(); off += 21) {
    Rec t(L::Tick, ticks.data() + off);
    EXPECT_GE(t.get_f("volume"), previous);
    previous = t.get_f("volume");
  }
  // 60-minute bars of one day: 21:00-01:00 night, then the morning; stamps ascend in calendar
  // time and the 01:00 bar lies on the day after the evening.
  Bytes bars = bar_file(world(), cu, world().ref_day, 1, 60);
  ASSERT_FALSE(bars.empty());
  ASSERT_EQ(bars.size() % 48, 0u);
  uint32_t before = 0;
  bool sawOne = false;
  for (size_t off = 0; off < bars.size(); off += 48) {
    Rec b(L::Kline, bars.data() + off);
    const uint32_t t = uint32_t(b.get_u("time"));
    EXPECT_GT(t, before);
    before = t;
    EXPECT_GE(b.get_i("high"), b.get_i("low"));
    if (((t >> 6) & 31) == 1 && (t & 63) == 0) sawOne = ((t >> 11) & 31) == 14;
  }
  EXPECT_TRUE(sawOne);  // trading day 14th: its night began on the evening of the 13th
}

TEST(World, BadInputIsRefusedWithItsLine) {
  const char* bad[] = {
      "[World]\nRefDay=2017-13-01\n",
      "Key=1\n[World]\nRefDay=2017-06-15\n",
      "[World]\nRefDay=2017-06-15\n[Market 1]\nShort=X Open=0930 Close=1500\n[Category 9 A]\nType=1\n",
      "[World]\nRefDay=2017-06-15\n[Market 1]\nShort=X Open=2599 Close=1500\n",
      "[World]\nRefDay=2017-06-15\n[Market 1]\nShort=X Open=0930 Close=1500\n[QuoteUser demo]\nPassword=\"x\n",
  };
  for (const char* t : bad) EXPECT_THROW(World::parse(t), WorldError) << t;
}

// The broker's accounts, margins and fees are world data: the built-in world holds the three
// accounts the trading tests log in with, and a malformed account or rate is refused.
TEST(WorldAccounts, BuiltinAccountsAndRates) {
  const World& w = world();
  ASSERT_EQ(w.accounts.size(), 3u);
  const BrokerAccount& a = w.accounts[0];
  EXPECT_EQ(a.id, "00001234");
  EXPECT_EQ(a.password, "123456");
  EXPECT_EQ(a.funds_password, "654321");
  EXPECT_EQ(a.name, "模拟客户甲");  // GBK, as the literal is
  EXPECT_EQ(a.kind, -1);
  EXPECT_EQ(a.funds, 1000000);
  EXPECT_EQ(a.history_days, 60);
  ASSERT_EQ(a.positions.size(), 6u);
  EXPECT_EQ(a.positions[1], std::make_tuple(std::string("IF1707"), '3', 1));
  ASSERT_EQ(a.banks.size(), 2u);
  EXPECT_EQ(a.banks[1].name, "建设银行");
  EXPECT_EQ(a.banks[1].account, "6227000011223344556");
  EXPECT_EQ(a.banks[1].balance, 300000);
  const BrokerAccount& b = w.accounts[1];
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(b.form, "table");
  EXPECT_TRUE(b.fill_notice);
  EXPECT_EQ(b.price_mode, 1);
  const BrokerAccount& c = w.accounts[2];
  EXPECT_EQ(c.flags, "00");
  EXPECT_FALSE(c.cfmmc);
  EXPECT_TRUE(c.banks.empty());
  const Product* cu = w.product("cu");
  ASSERT_TRUE(cu);
  EXPECT_TRUE(cu->rates.per_turnover);
  EXPECT_DOUBLE_EQ(cu->rates.margin, 0.10);
  EXPECT_DOUBLE_EQ(cu->rates.close_today, 0);
  const Product* tf = w.product("TF");
  ASSERT_TRUE(tf);
  EXPECT_FALSE(tf->rates.per_turnover);
  EXPECT_DOUBLE_EQ(tf->rates.margin, 0.02);
  const Product* m = w.product("m");
  ASSERT_TRUE(m);  // no keys: 10%, 3 per lot
  EXPECT_DOUBLE_EQ(m->rates.margin, 0.10);
  EXPECT_DOUBLE_EQ(m->rates.open, 3);
}

TEST(WorldAccounts, DefaultsAndBadSections) {
  const std::string base =
      "[World]\nRefDay=2017-06-15\n[Market 1]\nShort=X Open=0930 Close=1500\n[QuoteUser demo]\nPassword=demo\n";
  World w = World::parse(base + "[Account 42]\nPassword=pw\n");
  ASSERT_EQ(w.accounts.size(), 1u);
  EXPECT_EQ(w.accounts[0].funds_password, "pw");
  EXPECT_EQ(w.accounts[0].form, "keyword");
  EXPECT_EQ(w.accounts[0].flags, "10");
  EXPECT_TRUE(w.accounts[0].positions.empty());
  const char* bad[] = {
      "[Account 1]\nFunds=5\n",                                  // no password
      "[Account 1234567890123]\nPassword=x\n",                   // id too long
      "[Account 1]\nPassword=x\n[Account 1]\nPassword=y\n",      // twice
      "[Account 1]\nPassword=x Positions=cu1707:up:3\n",
      "[Account 1]\nPassword=x Positions=cu1707:long:0\n",
      "[Account 1]\nPassword=x StatementForm=html\n",
      "[Account 1]\nPassword=x FillReport=both\n",
      "[Account 1]\nPassword=x PositionPriceMode=3\n",
      "[Account 1]\nPassword=x LoginFlags=12\n",
      "[Account 1]\nPassword=x Banks=1:0001:bank\n",
      "[Account 1]\nPassword=x Funds=-1\n",
  };
  World u = World::parse(
      "[World]\nRefDay=2017-06-15 UntradableCodes=on\n[Market 1]\nShort=X Open=0930 Close=1500\n[QuoteUser demo]\nPassword=demo\n");
  EXPECT_TRUE(u.untradable_codes);
  EXPECT_FALSE(w.untradable_codes);
  // Rates: a product added to the default world, valid and then with each bad key.
  const std::string full(reinterpret_cast<const char*>(kDefaultWorldText), kDefaultWorldSize);
  const std::string zz =
      "\n[Product zz]\nMarket=2000 Category=CU Months=consecutive:12 Ltd=shfe15 Multiplier=5 Tick=10 Scale=1 "
      "Decimals=0 Limit=3% Anchor=46000 QuoteCode=ZZ{YYMM}\n";
  World ok = World::parse(full + zz + "Margin=12% FeePer=turnover Fee=0.0001/0.0001/0.0003\n");
  const Product* p = ok.product("zz");
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->rates.margin, 0.12);
  EXPECT_TRUE(p->rates.per_turnover);
  EXPECT_DOUBLE_EQ(p->rates.close_today, 0.0003);
  for (const char* k : {"Margin=2", "FeePer=day", "Fee=3/3", "Fee=3/x/3", "Fee=-1/3/3"})
    EXPECT_THROW(World::parse(full + zz + k + "\n"), WorldError) << k;
  for (const char* t : bad) EXPECT_THROW(World::parse(base + t), WorldError) << t;
}

std::string InstalledText(const std::string& path) {
  Bytes b;
  return read_file(path, b) ? std::string(b.begin(), b.end()) : std::string("<missing>");
}

// An installation over a kept tree: the second one (a newer installation, here with other
// ports) brings up to date what the installer wrote and nobody changed, adds what is missing
// and keeps every file the user or the terminal changed; without a manifest (a tree of an
// earlier run, or a kill before the manifest was written) only what already equals the new
// installation becomes the installer's again.
TEST(Install, OverAKeptTreeOnlyWhatNobodyChangedIsReplaced) {
  TempDir root;
  const std::string r = root.path();
  InstallOptions first;
  first.ports.info = 20001;
  first.ports.http = 20006;
  const InstallReport fresh = install_keeping(world(), r, first);
  EXPECT_TRUE(fresh.kept.empty());
  EXPECT_FALSE(fresh.written.empty());
  EXPECT_FALSE(fs::exists(r + "/.install-new"));
  const std::string setting = InstalledText(r + "/cfg/Setting.ini");
  ASSERT_NE(setting.find("URL=http://127.0.0.1:20006/"), std::string::npos);
  // What the user and the terminal do between the two starts.
  write_file(r + "/cfg/Setting.ini", setting + "[Parameter]\r\nToolBar=0\r\n");
  Bytes page;
  ASSERT_TRUE(read_file(r + "/cfg/zqpage0.ppg", page));
  page.back() ^= 0x5A;  // the start page saved with other tabs
  write_file(r + "/cfg/zqpage0.ppg", page);
  write_file(r + "/cfg/Block/BlockType.idx", std::string("edited"));
  write_file(r + "/cfg/HotKey.ini", std::string("[HotKey]\r\nh38=F6\r\n"));
  write_file(r + "/user/Setting.ini", std::string("[Parameter]\r\nWndPos=0,1,2,3,4\r\n"));
  fs::remove(r + "/cfg/clrfont.ini");
  const std::string serverBefore = InstalledText(r + "/bin/Server.ini");

  InstallOptions newer = first;
  newer.ports.info = 30001;
  newer.ports.http = 30006;
  TempDir reference;  // a fresh tree of the newer installation
  install(world(), reference.path(), newer);
  const InstallReport second = install_keeping(world(), r, newer);
  struct Case {
    const char* rel;
    std::string kept;  // the changed text that stays, or empty: as the newer installation writes it
  };
  const Case cases[] = {
      {"cfg/Setting.ini", setting + "[Parameter]\r\nToolBar=0\r\n"},  // changed: kept, the old port and all
      {"cfg/zqpage0.ppg", std::string(page.begin(), page.end())},
      {"cfg/Block/BlockType.idx", "edited"},
      {"cfg/HotKey.ini", "[HotKey]\r\nh38=F6\r\n"},  // never the installer's
      {"user/Setting.ini", "[Parameter]\r\nWndPos=0,1,2,3,4\r\n"},
      {"cfg/clrfont.ini", ""},  // missing: added
      {"bin/Server.ini", ""},   // unchanged: the new ports
      {"bin/SvrMgr.ini", ""},
      {"cfg/mkinfo.cfg", ""},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(InstalledText(r + "/" + c.rel) ==
                (c.kept.empty() ? InstalledText(reference.path() + "/" + c.rel) : c.kept))
        << c.rel;
  EXPECT_NE(serverBefore, InstalledText(r + "/bin/Server.ini"));
  const std::set<std::string> kept3{"cfg/Setting.ini", "cfg/zqpage0.ppg", "cfg/Block/BlockType.idx"};
  EXPECT_EQ(std::set<std::string>(second.kept.begin(), second.kept.end()), kept3);
  const std::set<std::string> written(second.written.begin(), second.written.end());
  EXPECT_TRUE(written.count("cfg/clrfont.ini"));
  EXPECT_TRUE(written.count("bin/Server.ini"));
  EXPECT_FALSE(written.count("cfg/mkinfo.cfg")) << "the same bytes are not written again";
  // Again: the kept files stay kept (the manifest names what the installer wrote, not what the
  // user made of it).
  const InstallReport again = install_keeping(world(), r, newer);
  EXPECT_EQ(std::set<std::string>(again.kept.begin(), again.kept.end()), kept3);
  EXPECT_TRUE(again.written.empty());

  // No manifest, and the staging folder of a killed installation: the changed files are kept,
  // the others equal the installation and are the installer's again, so the next newer one
  // replaces them.
  fs::remove(r + "/" + kInstallManifest);
  fs::create_directories(r + "/.install-new/cfg");
  const InstallReport orphan = install_keeping(world(), r, newer);
  EXPECT_EQ(std::set<std::string>(orphan.kept.begin(), orphan.kept.end()), kept3);
  EXPECT_TRUE(orphan.written.empty());
  EXPECT_FALSE(fs::exists(r + "/.install-new"));
  InstallOptions newest = newer;
  newest.ports.info = 40001;
  const InstallReport last = install_keeping(world(), r, newest);
  EXPECT_EQ(std::set<std::string>(last.kept.begin(), last.kept.end()), kept3);
  EXPECT_EQ(InstalledText(r + "/bin/Server.ini"), server_ini(world(), newest.ports, ""));
}

TEST(Zqgen, InstallWritesTheTree) {
  TempDir root;
  std::string cmd = std::string(ZQGEN_BINARY) + " install --keep-changed 1 --root " + root.path() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(fs::file_size(root.path() + "/cfg/mkinfo.cfg"), kMkinfoSize);
  EXPECT_EQ(fs::file_size(root.path() + "/data/SQ/nametbl.zq"), 55 * world().listing(2000, world().ref_day).size());
  // The series files of the first two contracts of every market.
  const std::string cu = world().listing(2000, world().ref_day)[0].code;
  Bytes tk1;
  ASSERT_TRUE(read_file(root.path() + "/data/SQ/tick/" + cu + ".tk1", tk1));
  ASSERT_GE(tk1.size(), 28u);
  EXPECT_EQ(tk1.size(), 28u + 21 * get_u32(&tk1[24]));
  EXPECT_GE(get_u32(&tk1[24]), 4u * 30);
  EXPECT_EQ(fs::file_size(root.path() + "/data/SQ/tick/" + cu + ".nt2"), 28u + 21 * 50);
  EXPECT_EQ(fs::file_size(root.path() + "/data/SQ/trend/" + cu + ".tr4"), 49u + 56 * 31);
  // The front month's day bars reach as far back as a chart's first request of day bars (200)
  // would bring a contract the install left without a cache.
  EXPECT_EQ(fs::file_size(root.path() + "/data/SQ/day/" + cu + ".da2"), 48u * 200);
  cmd = std::string(ZQGEN_BINARY) + " install 2> /dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);  // --root is required
  // Over the kept tree with a simulator's ready file: its ports and the saved password are
  // written, and a changed file is kept.
  write_file(root.path() + "/sim-ready.ini", std::string("[Ports]\r\nInfo=31792\r\nPush=31793\r\nHttp=31798\r\n"
                                                        "Relay=31796\r\n[Process]\r\nPid=1\r\n"));
  write_file(root.path() + "/cfg/zqpage0.ppg", std::string("the user's page"));
  cmd = std::string(ZQGEN_BINARY) + " install --root " + root.path() + " --series 0 --keep-changed 1 --ports-from " +
        root.path() + "/sim-ready.ini --safe-pwd ABC > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string server = InstalledText(root.path() + "/bin/Server.ini");
  for (const char* line : {"Port=31792\r\n", "PushPort=31793\r\n", "GCPort=31796\r\n", "SafePwd=ABC\r\n"})
    EXPECT_NE(server.find(line), std::string::npos) << line;
  EXPECT_EQ(InstalledText(root.path() + "/cfg/zqpage0.ppg"), "the user's page");
  EXPECT_NE(InstalledText(root.path() + "/cfg/Setting.ini").find("127.0.0.1:31798/"), std::string::npos);
  cmd = std::string(ZQGEN_BINARY) + " install --root " + root.path() + " --ports-from " + root.path() +
        "/cfg/zqpage0.ppg 2> /dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);  // no [Ports] there
}

TEST(Corrupt, NamedCases) {
  TempDir root;
  std::string p = root.path() + "/mkinfo.cfg", q = root.path() + "/out.cfg";
  write_file(p, mkinfo_cfg(world()));
  ASSERT_TRUE(corrupt::apply("mkinfo", "short", p, q));
  EXPECT_EQ(fs::file_size(q), kMkinfoSize / 2);
  ASSERT_TRUE(corrupt::apply("mkinfo", "count256", p, q));
  Bytes b;
  ASSERT_TRUE(read_file(q, b));
  EXPECT_EQ(get_u16(&b[8]), 256);
  ASSERT_TRUE(corrupt::apply("mkinfo", "wrong-magic", p, q));
  ASSERT_TRUE(read_file(q, b));
  Bytes orig = mkinfo_cfg(world());
  EXPECT_EQ(b[0], uint8_t(~orig[0]));
  EXPECT_FALSE(corrupt::apply("mkinfo", "no-such-case", p, q));
}

}  // namespace
