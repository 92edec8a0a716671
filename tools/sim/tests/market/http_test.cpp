// The HTTP fake: every mode of the web-news list and of the F10 pages once, news and message
// pages, forward-proxy requests recorded with their host.
#include <gtest/gtest.h>

#include "support/script_client.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace {

class HttpFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zqsim::Config cfg;
    cfg.log_level = 0;
    sim_ = std::make_unique<zqsim::Simulator>(cfg);
    sim_->start();
  }
  void TearDown() override {
    EXPECT_TRUE(sim_->violations().empty());
    sim_->stop();
  }
  // One request through the proxy form, the whole answer until the server closes.
  std::string get(const std::string& host, const std::string& path) {
    ScriptClient c;
    EXPECT_TRUE(c.connect("127.0.0.1", sim_->ports().http));
    const std::string req = "GET http://" + host + "/" + path +
                            " HTTP/1.0\r\nHost: " + host +
                            "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nAccept: */*\r\n"
                            "Accept-Language: zh-cn\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    EXPECT_TRUE(c.send_raw(zqfix::Bytes(req.begin(), req.end())));
    std::string out;
    uint8_t b;
    while (c.recv_exact(&b, 1, 2000)) out.push_back(char(b));
    return out;
  }
  static std::string body_of(const std::string& r) {
    const size_t e = r.find("\r\n\r\n");
    return e == std::string::npos ? "" : r.substr(e + 4);
  }
  static long length_of(const std::string& r) {
    const size_t p = r.find("Content-Length: ");
    return p == std::string::npos ? -1 : std::atol(r.c_str() + p + 16);
  }
  std::unique_ptr<zqsim::Simulator> sim_;
};

const char* kF10 = "MsgClient//MsgWebClient.aspx?user=demo&license=12345&subtype=0&market=1&code=600000&type=";

}  // namespace

TEST_F(HttpFakeTest, WebNewsListInEveryMode) {
  struct Mode {
    const char* mode;
    const char* status;
    bool length;
    const char* contains;
    const char* absent;
  };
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
    ASSERT_EQ(sim_->command(std::string("http set webnews=") + m.mode), "OK");
    const std::string r = get("127.0.0.1", "webnews.html");
    EXPECT_NE(r.find(m.status), std::string::npos) << r;
    EXPECT_EQ(length_of(r) >= 0, m.length);
    if (m.contains) { EXPECT_NE(body_of(r).find(m.contains), std::string::npos) << r; }
    if (m.absent) { EXPECT_EQ(body_of(r).find(m.absent), std::string::npos) << r; }
    if (std::string(m.mode) == "early-close") { EXPECT_LT(long(body_of(r).size()), length_of(r)); }
    if (std::string(m.mode) == "normal") { EXPECT_EQ(long(body_of(r).size()), length_of(r)); }
  }
  EXPECT_EQ(sim_->command("http set webnews=bogus"), "ERR unknown key or value webnews=bogus");
  // Requests are recorded with their host.
  auto reqs = sim_->requests("http");
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().fields["host"], "127.0.0.1");
}

TEST_F(HttpFakeTest, F10IndexAndTextsInEveryMode) {
  std::string r = get("127.0.0.1", std::string(kF10) + "idx");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  EXPECT_NE(r.find(reinterpret_cast<const char*>(u8"<Title>公司概况</Title>")), std::string::npos);
  EXPECT_NE(r.find(reinterpret_cast<const char*>(u8"<Title>分红配送</Title>")), std::string::npos);
  // A futures contract gets its own sections.
  r = get("127.0.0.1", "MsgClient//MsgWebClient.aspx?user=demo&license=12345&type=idx&subtype=0&market=11&code=CU1707");
  EXPECT_NE(r.find(reinterpret_cast<const char*>(u8"<Title>合约规格</Title>")), std::string::npos);
  r = get("127.0.0.1", "MsgClient//MsgWebClient.aspx?user=demo&license=12345&type=txt&subtype=0&market=11&code=CU1707&no=1");
  EXPECT_NE(r.find("multiplier 5"), std::string::npos);
  EXPECT_NE(r.find("http://"), std::string::npos);  // one text carries a link
  // The dividend section of a share comes from its ex-rights events.
  r = get("127.0.0.1", std::string(kF10) + "txt&no=4");
  EXPECT_NE(r.find("20170525"), std::string::npos);
  // A wrong licence is refused.
  r = get("127.0.0.1", "MsgClient//MsgWebClient.aspx?user=demo&license=99999&type=idx&market=1&code=600000");
  EXPECT_NE(r.find(" 403 "), std::string::npos);
  struct Mode {
    const char* mode;
    const char* type;
  };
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
    if (mode == "bad-utf8") { EXPECT_NE(body.find("\xC3\x28"), std::string::npos); }
    if (mode == "many-index") { EXPECT_NE(body.find("<Index ID=\"20\">"), std::string::npos); }
    if (mode == "no-title") { EXPECT_EQ(body.find("<Title>"), std::string::npos); }
    if (mode == "no-length") { EXPECT_EQ(length_of(r), -1); }
  }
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
  ASSERT_EQ(sim_->command("push notice 休市通知"), "OK 1");
  r = get("127.0.0.1", "msg/rt/1.html");
  EXPECT_NE(r.find(" 200 OK"), std::string::npos);
  EXPECT_NE(r.find("休市通知"), std::string::npos);
  r = get("127.0.0.1", "nothing/here.html");
  EXPECT_NE(r.find(" 404 "), std::string::npos);
}
