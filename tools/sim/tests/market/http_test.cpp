// The HTTP fake: every mode of the web-news list and of the F10 pages once, news and message
// pages, forward-proxy requests recorded with their host.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/script_client.h"
#include "zqfix/f10.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace {

// Drives the simulator's HTTP port over plain sockets and checks the answers as text. Each test
// gets its own running simulator; get() sends one request and returns status line, headers and
// body as one string, which body_of() and length_of() then take apart. Faults are switched on
// through sim_->command() and last until the next setting of the same key, so a test sets the mode
// first and fetches afterwards. The tests compare the announced length with the bytes received,
// look for marker texts, and finally require that the simulator noted no violations.
class HttpFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zqsim::Config cfg;
    cfg.log_level = 0;
    sim_ = std::make_unique<zqsim::Simulator>(cfg);
    sim_->start();
  }
  void TearDown() override {
    // This runs after each test, so requests meant to end in 403 or 404 must leave the violation
    // list empty too.
    EXPECT_TRUE(sim_->violations().empty());
    sim_->stop();
  }
  // One request through the proxy form, the whole answer until the server closes.
  std::string get(const std::string& host, const std::string& path) {
    ScriptClient c;
    // A fatal ASSERT only compiles in a function returning void, so a failed connection is
    // recorded here and the function runs on to return whatever it has.
    EXPECT_TRUE(c.connect("127.0.0.1", sim_->ports().http));
    const std::string req = "GET http://" + host + "/" + path +
                            " HTTP/1.0\r\nHost: " + host +
                            "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nAccept: */*\r\n"
                            "Accept-Language: zh-cn\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    EXPECT_TRUE(c.send_raw(zqfix::Bytes(req.begin(), req.end())));
    std::string out;
    // Reading byte by byte keeps everything that came before the first failed read, so an answer
    // cut short still reaches the test instead of being lost.
    uint8_t b;
    while (c.recv_exact(&b, 1, 2000)) out.push_back(char(b));
    return out;
  }
  // An answer without the blank line that ends the headers gives an empty string, the same result
  // as an empty body.
  static std::string body_of(const std::string& r) {
    const size_t e = r.find("\r\n\r\n");
    return e == std::string::npos ? "" : r.substr(e + 4);
  }
  // Gives -1 when the header is absent, which keeps that case apart from a stated length of 0. The
  // 16 skips the header name, colon and space; atol then stops at the carriage return.
  static long length_of(const std::string& r) {
    const size_t p = r.find("Content-Length: ");
    return p == std::string::npos ? -1 : std::atol(r.c_str() + p + 16);
  }
  std::unique_ptr<zqsim::Simulator> sim_;
};

// Ends in an open "type=", so a caller appends "idx" for the index or "txt&no=4" for the fourth
// text.
const char* kF10 = "MsgClient//MsgWebClient.aspx?user=demo&license=12345&subtype=0&market=1&code=600000&type=";

}  // namespace

TEST_F(HttpFakeTest, WebNewsListInEveryMode) {
  struct Mode {
    const char* mode;
    const char* status;
    bool length;
    const char* contains;
    // A null in contains or absent skips that check; both are searched in the body only, while
    // status is searched in the whole answer.
    const char* absent;
  };
  // The trailing \r ties a match to the end of a line, and a leading "=" to the start of a value,
  // so a pattern with both matches a complete address and not a part of a longer one.
  const Mode modes[] = {
      {"normal", " 200 OK", true, "s1=127.0.0.1", "127.0.1\r"},
      {"no-length", " 200 OK", false, "[Group2]", nullptr},
      {"early-close", " 200 OK", true, "[Group1]", "[Group2]"},
      {"status=404", " 404 ", true, nullptr, "[Group1]"},
      {"three-part", " 200 OK", true, "=127.0.1\r\n", nullptr},
      {"hostname", " 200 OK", true, "s1=localhost", nullptr},
      {"not-listed", " 200 OK", true, "127.0.0.2", "=127.0.0.1\r"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    // Fatal, because after a refused command the previous mode would still be in force and the
    // checks below would judge the wrong one.
    ASSERT_EQ(sim_->command(std::string("http set webnews=") + m.mode), "OK");
    const std::string r = get("127.0.0.1", "webnews.html");
    EXPECT_NE(r.find(m.status), std::string::npos) << r;
    EXPECT_EQ(length_of(r) >= 0, m.length);
    if (m.contains) { EXPECT_NE(body_of(r).find(m.contains), std::string::npos) << r; }
    if (m.absent) { EXPECT_EQ(body_of(r).find(m.absent), std::string::npos) << r; }
    // The header still announces the full length, so the missing bytes are the only sign that the
    // body was cut.
    if (std::string(m.mode) == "early-close") { EXPECT_LT(long(body_of(r).size()), length_of(r)); }
    if (std::string(m.mode) == "normal") { EXPECT_EQ(long(body_of(r).size()), length_of(r)); }
  }
  EXPECT_EQ(sim_->command("http set webnews=bogus"), "ERR unknown key or value webnews=bogus");
  // Requests are recorded with their host.
  auto reqs = sim_->requests("http");
  // back() on an empty list is undefined, hence the fatal check. The last entry comes from the
  // final turn of the loop, as the rejected command sends no request.
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().fields["host"], "127.0.0.1");
}

TEST_F(HttpFakeTest, F10IndexAndTextsInEveryMode) {
  std::string r = get("127.0.0.1", std::string(kF10) + "idx");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  // In C++20 a u8 literal is made of char8_t, which std::string::find does not accept, hence the
  // cast.
  EXPECT_NE(r.find(reinterpret_cast<const char*>(u8"<Title>公司概况</Title>")), std::string::npos);
  EXPECT_NE(r.find(reinterpret_cast<const char*>(u8"<Title>分红配送</Title>")), std::string::npos);
  // The dividend section of a share comes from its ex-rights events.
  r = get("127.0.0.1", std::string(kF10) + "txt&no=4");
  EXPECT_NE(r.find(reinterpret_cast<const char*>(u8"除权除息日 2017-05-25：转增3股，派现金红利2元")), std::string::npos) << r;
  // A wrong licence is refused.
  r = get("127.0.0.1", "MsgClient//MsgWebClient.aspx?user=demo&license=99999&type=idx&market=1&code=600000");
  EXPECT_NE(r.find(" 403 "), std::string::npos);
  struct Mode {
    const char* mode;
    const char* type;
  };
  // Each mode is paired with the page type on which its effect is checked: the cut and the bad
  // bytes on texts, the others on the index.
  const Mode modes[] = {{"truncate", "txt&no=1"}, {"bad-utf8", "txt&no=2"}, {"many-index", "idx"},
                        {"no-title", "idx"}, {"no-length", "idx"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    ASSERT_EQ(sim_->command(std::string("http set f10=") + m.mode), "OK");
    r = get("127.0.0.1", std::string(kF10) + m.type);
    ASSERT_NE(r.find(" 200 OK"), std::string::npos);
    const std::string body = body_of(r);
    const std::string mode = m.mode;
    if (mode == "truncate") {
      EXPECT_LT(long(body.size()), length_of(r));
      EXPECT_EQ(body.find("</News>"), std::string::npos);
    }
    // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte (80 to BF), so the pair
    // cannot be decoded.
    if (mode == "bad-utf8") { EXPECT_NE(body.find("\xC3\x28"), std::string::npos); }
    if (mode == "many-index") { EXPECT_NE(body.find("<Index ID=\"20\">"), std::string::npos); }
    if (mode == "no-title") { EXPECT_EQ(body.find("<Title>"), std::string::npos); }
    if (mode == "no-length") { EXPECT_EQ(length_of(r), -1); }
  }
}

// Every kind of contract has Chinese pages of its own, made of its own data: the service's
// titles (at most four characters, what the view's title cells show) and a text for each.
TEST_F(HttpFakeTest, F10PagesOfEveryContractKind) {
  const zqfix::World& w = sim_->world();
  // Returns the code of the first contract of that type listed on the reference day. The category
  // is checked against the table's size before it is used as an index. No match gives an empty
  // string, which the loop below rejects before any request is made.
  auto first = [&w](uint16_t market, uint8_t type) {
    const zqfix::Market* m = w.market(market);
    for (const zqfix::Contract& c : w.listing(market, w.ref_day))
      if (m && c.category < m->categories.size() && m->categories[c.category].type == type) return c.code;
    return std::string();
  };
  auto u8 = [](const char8_t* t) { return std::string(reinterpret_cast<const char*>(t)); };
  const struct {
    uint16_t market;
    std::string code;
    std::vector<std::string> titles;
    // Must be at least as long as titles, since the loop reads both with one index. An empty entry
    // means only the general checks apply to that text.
    std::vector<std::string> texts;  // found in the text of the title of the same index
  } kinds[] = {
      {2000, "CU1707", {u8(u8"合约规格"), u8(u8"交易时间"), u8(u8"保证金"), u8(u8"手续费"), u8(u8"交割规则"), u8(u8"涨跌停板")},
       {u8(u8"交易单位：5吨/手"), u8(u8"夜盘：21:00～次日01:00"), u8(u8"交易保证金：合约价值的10%"),
        u8(u8"成交金额的万分之0.5"), u8(u8"实物交割"), u8(u8"上一交易日结算价的±3%")}},
      {2300, "040107", {u8(u8"合约规格"), u8(u8"交易时间"), u8(u8"保证金"), u8(u8"手续费"), u8(u8"交割规则"), u8(u8"涨跌停板"), u8(u8"标的指数")},
       {u8(u8"合约标的：沪深300指数（000300）"), u8(u8"交易时间：09:30～11:30，13:00～15:00"), u8(u8"合约价值的15%"), "",
        u8(u8"现金交割"), u8(u8"±10%"), u8(u8"基差")}},
      {2300, "TF1709", {u8(u8"合约规格"), u8(u8"交易时间"), u8(u8"保证金"), u8(u8"手续费"), u8(u8"交割规则"), u8(u8"涨跌停板"), u8(u8"可交割券")},
       {u8(u8"面值为100万元人民币"), "", "", u8(u8"每手3元"), u8(u8"可交割国债"), "", u8(u8"转换因子")}},
      {2001, first(2001, 110), {u8(u8"合约规格"), u8(u8"交易时间"), u8(u8"保证金"), u8(u8"手续费"), u8(u8"行权规则"), u8(u8"标的合约")},
       {u8(u8"行权价格间距：低于40000时为500；40000及以上为1000"), "", u8(u8"买方支付权利金"), "", u8(u8"美式期权"), "cu1707"}},
      {1000, first(1000, 111), {u8(u8"合约规格"), u8(u8"交易时间"), u8(u8"保证金"), u8(u8"手续费"), u8(u8"行权规则"), u8(u8"标的合约")},
       {u8(u8"合约单位：10000份"), u8(u8"交易时间：09:30～11:30，13:00～15:00"), u8(u8"每张权利金"), "", u8(u8"欧式期权"),
        u8(u8"隐含波动率")}},
      {1000, "000300", {u8(u8"指数概况"), u8(u8"交易时间"), u8(u8"相关品种")}, {u8(u8"沪深300"), "", "IF"}},
      {1000, "510050", {u8(u8"基金概况"), u8(u8"交易规则"), u8(u8"相关期权")}, {u8(u8"交易型开放式指数基金"), "", u8(u8"合约单位10000份")}},
      {14000, "170004", {u8(u8"债券概况"), u8(u8"付息安排"), u8(u8"交易规则")}, {u8(u8"票面利率：3.4%"), u8(u8"2022年2月9日"), ""}},
      {21004, "IFL0", {u8(u8"合约说明"), u8(u8"交易时间")}, {u8(u8"连续合约不能交易"), ""}},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.code);
    ASSERT_FALSE(k.code.empty());
    // The URL takes the number paired with the market in f10_markets(), not the market id itself;
    // 0 stands for no pair found.
    int number = 0;
    for (const auto& [market, n] : zqfix::f10_markets())
      if (market == k.market) number = n;
    ASSERT_NE(number, 0);
    const std::string base = "MsgClient//MsgWebClient.aspx?user=xxx&license=12345&subtype=0&market=" + std::to_string(number) +
                             "&code=" + k.code + "&type=";
    const std::string idx = body_of(get("127.0.0.1", base + "idx"));
    // The whole list is built and compared between its enclosing tags, so an extra, missing or
    // reordered title fails as well. IDs count from 1.
    std::string want;
    for (size_t i = 0; i < k.titles.size(); ++i)
      want += "<Index ID=\"" + std::to_string(i + 1) + "\"><Title>" + k.titles[i] + "</Title></Index>";
    EXPECT_NE(idx.find("<Indexes>" + want + "</Indexes>"), std::string::npos) << idx;
    for (size_t i = 0; i < k.titles.size(); ++i) {
      // A Chinese character takes two bytes in GBK, so four characters make the limit of 8.
      EXPECT_LE(zqfix::utf8_to_gbk(k.titles[i]).size(), 8u);
      const std::string text = body_of(get("127.0.0.1", base + "txt&no=" + std::to_string(i + 1)));
      const size_t at = text.find("<Content>"), end = text.find("</Content>");
      // Both positions must be valid before the cut below: 9 is the length of the opening tag, and
      // substr throws when its start lies past the end.
      ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << text;
      const std::string content = text.substr(at + 9, end - at - 9);
      // A few paragraphs of Chinese text, not a line of English.
      EXPECT_GE(std::count(content.begin(), content.end(), '\n'), 2) << content;
      EXPECT_EQ(content.find("multiplier"), std::string::npos);
      EXPECT_NE(content.find(reinterpret_cast<const char*>(u8"：")), std::string::npos) << content;
      if (!k.texts[i].empty()) { EXPECT_NE(content.find(k.texts[i]), std::string::npos) << k.titles[i] << "\n" << content; }
    }
  }
  // The first section of every kind points to a news page, which the view opens as a link.
  EXPECT_NE(body_of(get("127.0.0.1", "MsgClient//MsgWebClient.aspx?user=xxx&license=12345&subtype=0&market=11&code=CU1707&type=txt&no=1"))
                .find("http://127.0.0.1/news/1.html"),
            std::string::npos);
}

TEST_F(HttpFakeTest, NewsAndServerMessagePages) {
  std::string r = get("127.0.0.1", "Index/ZorqIndex.html");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  EXPECT_NE(r.find("/news/1.html"), std::string::npos);
  // An item's page is its article under the headline of the news index; an item the index
  // does not hold has none.
  r = get("127.0.0.1", "news/3.html");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  EXPECT_NE(r.find("<h1>" + zqfix::news_title(3) + "</h1><p>2017-06-12 09:30</p><p>" + zqfix::news_article_text(3)), std::string::npos) << r;
  r = get("127.0.0.1", "news/9.html");
  EXPECT_NE(r.find(" 404 "), std::string::npos);
  r = get("127.0.0.1", "msg/sys/1.html?temp=77");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  // A real-time page exists once the push server has announced the message.
  r = get("127.0.0.1", "msg/rt/1.html");
  EXPECT_NE(r.find(" 404 "), std::string::npos);
  // The reply's number is the one in the page's path. The same address is fetched before and after
  // this command, so the order of these steps is what shows that the announcement creates the
  // page.
  ASSERT_EQ(sim_->command("push notice 休市通知"), "OK 1");
  r = get("127.0.0.1", "msg/rt/1.html");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  EXPECT_NE(r.find("休市通知"), std::string::npos);
  r = get("127.0.0.1", "nothing/here.html");
  EXPECT_NE(r.find(" 404 "), std::string::npos);
}
