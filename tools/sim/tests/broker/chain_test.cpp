// The login chain of the trade session against the broker back end, driven through the
// simulator's trader library by a scripted caller (no terminal code).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/trader_harness.h"
#include "zqsim/broker.h"

using simtest::Harness;
using simtest::Msg;
using simtest::shape;

namespace {

// One run of the login chain. The two characters of flags must come back as the first two bytes of
// the kind 9 reply, and they decide whether the settlement steps run. kind is the value slot 2
// must return, and a false notice blanks the broker's notice text, which turns its reply from
// 28:0:n into 28:1:t.
struct ChainCase {
  const char* flags;
  int kind;
  bool notice;
};

class TraderChain : public ::testing::TestWithParam<ChainCase> {};

// The chain as the terminal walks it, one query after the end of the previous reply list.
TEST_P(TraderChain, RunsTheChainWithOneReplySequence) {
  const ChainCase c = GetParam();
  Harness h;
  h.cmd(std::string("broker set 00001234 flags ") + c.flags);
  h.cmd("broker set 00001234 kind " + std::to_string(c.kind));
  if (!c.notice) h.cmd("broker set 00001234 notice \"\"");
  std::vector<Msg> all;
  ASSERT_EQ(h.login(), 0);
  Msg m3 = h.next(), m9 = h.next();
  // Replies are collected in arrival order, because the whole sequence is compared as one string
  // at the end.
  all = {m3, m9};
  ASSERT_EQ(m9.kind, 9);
  EXPECT_EQ(m9.data[0], c.flags[0]);
  EXPECT_EQ(m9.data[1], c.flags[1]);
  EXPECT_NE(m9.data.find("交易日: 20170615"), std::string::npos) << m9.data;
  EXPECT_EQ(h.trade_date(), "20170615");
  char name[64] = {}, id[16] = {}, pwd[48] = {};
  h.api().at<ZqGetInvestor>(9)(name, id, pwd);
  EXPECT_STREQ(id, "00001234");
  EXPECT_STREQ(name, "模拟客户甲");
  EXPECT_STREQ(pwd, "123456");
  EXPECT_EQ(h.api().at<ZqGetShortNameOfTradeSystem>(2)(nullptr), c.kind);
  auto& api = h.api();
  ASSERT_EQ(api.at<ZqQueryBrokerNotice>(27)(), 0);
  Msg n = h.next();
  all.push_back(n);
  if (c.notice) {
    std::ifstream f("BrokerNote.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("期市有风险"), std::string::npos);
  }
  // Settlement is queried and confirmed only when the first flag is set and the second is not. Of
  // the cases below, "10" enters here, while "00" fails the first test and "11" the second.
  if (c.flags[0] != '0' && c.flags[1] == '0') {
    ASSERT_EQ(api.at<ZqQuerySettlementInfo>(11)("", 1, 1), 0);
    Msg s = h.next();
    EXPECT_NE(s.data.find("交易结算单"), std::string::npos);
    all.push_back(s);
    ASSERT_EQ(api.at<ZqSettlementInfoConfirm>(12)(), 0);
    all.push_back(h.next());
  }
  ASSERT_EQ(api.at<ZqQueryContract>(13)(), 0);
  auto contracts = h.until_end(8);
  EXPECT_GT(contracts.size(), 300u);
  all.insert(all.end(), contracts.begin(), contracts.end());
  ASSERT_EQ(api.at<ZqQueryOrder>(22)(1), 0);
  for (auto& m : h.until_end(13)) all.push_back(m);
  ASSERT_EQ(api.at<ZqQueryTrade>(21)(nullptr, nullptr, 1), 0);
  for (auto& m : h.until_end(12)) all.push_back(m);
  ASSERT_EQ(api.at<ZqQueryExecOrder>(31)(1), 0);
  for (auto& m : h.until_end(47)) all.push_back(m);
  ASSERT_EQ(api.at<ZqQueryInvestorPosition>(19)(1), 0);
  for (auto& m : h.until_end(11)) all.push_back(m);
  ASSERT_EQ(api.at<ZqQueryTradingAccount>(18)(h.trade_date().c_str(), 1), 0);
  // The funds query answers with exactly two messages, a record and then a string, so two single
  // reads replace the wait for an end message.
  all.push_back(h.next());
  all.push_back(h.next());
  ASSERT_EQ(api.at<ZqQueryBank>(32)(), 0);
  auto banks = h.until_end(23);
  all.insert(all.end(), banks.begin(), banks.end());
  ASSERT_EQ(api.at<ZqQueryBankAccount>(33)(), 0);
  for (auto& m : h.until_end(37)) all.push_back(m);
  // The list includes its closing message, so two entries mean at least one real bank record,
  // which the limit query below reads.
  ASSERT_GE(banks.size(), 2u);
  char second[8] = {};
  // Five bytes go into a zeroed buffer of eight, so the copied code stays terminated.
  std::memcpy(second, banks[0].data.data() + 4, 5);
  ASSERT_EQ(api.at<ZqQueryFutureToBankLimit>(36)(banks[0].data.data(), second), 0);
  all.push_back(h.next());

  // Each item reads kind:status:form, and a star marks a run of consecutive messages that are
  // alike. Orders, trades and exec orders show only their end message, since nothing has been
  // traded in this run.
  std::string expected = "3:0:n 9:0:l ";
  expected += c.notice ? "28:0:n " : "28:1:t ";
  if (c.flags[0] != '0' && c.flags[1] == '0') expected += "4:0:f 5:0:n ";
  expected += "8:0:r* 8:0:n 13:0:n 12:0:n 47:0:n 11:0:r* 11:0:n 10:0:r 10:0:s 23:0:r* 23:0:n 37:0:r* 37:0:n 36:0:i";
  EXPECT_EQ(shape(all), expected);
  // The counters are read after finalize, so anything the library still holds then counts as a
  // leak.
  h.finalize();
  SimTraderStats st;
  api.stats(&st);
  EXPECT_EQ(st.live, 0u);
  EXPECT_EQ(st.doubleFrees + st.unknownFrees, 0u);
  EXPECT_EQ(st.tempFilesLeft, 0u);
  EXPECT_TRUE(h.sim().violations().empty());
}

// Each flags pair meets each kind from 0 to 2, and each pair has one case without a notice.
INSTANTIATE_TEST_SUITE_P(FlagsKindsNotice, TraderChain,
                         ::testing::Values(ChainCase{"00", 0, true}, ChainCase{"00", 1, false}, ChainCase{"00", 2, true},
                                           ChainCase{"10", 0, true}, ChainCase{"10", 1, true}, ChainCase{"10", 2, false},
                                           ChainCase{"11", 0, false}, ChainCase{"11", 1, true}, ChainCase{"11", 2, true}));

TEST(TraderLogin, RefusalsArriveAsLoginDoneWithText) {
  Harness h;
  struct {
    const char* account;
    const char* password;
    int server;
    const char* text;
  } cases[] = {{"00001234", "bad", 0, "用户名或密码错误"},
               {"00000000", "123456", 0, "用户名或密码错误"},
               {"00001234", "123456", 2, "交易服务器维护中"}};
  // A refused login still returns 0. The refusal comes later as kind 9 with status 1, after a kind
  // 3 message that carries the server number even when that server is under maintenance.
  for (auto& c : cases) {
    ASSERT_EQ(h.login(c.account, c.password, c.server), 0);
    Msg p = h.next();
    EXPECT_EQ(p.kind, 3);
    EXPECT_EQ(p.status, c.server);
    Msg d = h.next();
    EXPECT_EQ(d.kind, 9);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.data, c.text);
    // Ends the refused session so that the next case logs in afresh on the same harness.
    h.finalize();
  }
  h.cmd("broker set 00005678 locked 1");
  ASSERT_EQ(h.login("00005678", "888888"), 0);
  h.next();
  EXPECT_EQ(h.next().data, "账户已锁定");
}

TEST(TraderLogin, LocalFailuresAndTimeOut) {
  Harness h;
  // Too long an account is refused before any connection.
  EXPECT_EQ(h.login(std::string(32, '1'), "123456"), int(ZQ_TRADER_ERR_INTERNAL));
  // No poster installed and no PostMessageA in this program: initialisation fails.
  h.api().set_poster(nullptr, nullptr);
  EXPECT_EQ(h.login(), int(ZQ_TRADER_ERR_INIT));
  EXPECT_EQ(h.pending(), 0u);
}

TEST(TraderLogin, BackEndDownGivesInitFailure) {
  uint16_t port;
  {
    // The inner scope destroys the probe once its broker port is known, before the second harness
    // is built.
    Harness probe;
    port = probe.sim().ports().broker;
  }
  Harness h;
  std::ofstream("RoroTrader.ini", std::ios::binary) << zqsim::roro_trader_ini(port);
  EXPECT_EQ(h.login(), int(ZQ_TRADER_ERR_INIT));
}

TEST(TraderLogin, UnansweredOrderTimesOut) {
  Harness h;
  {
    std::ofstream f("RoroTrader.ini", std::ios::binary);
    std::string ini = zqsim::roro_trader_ini(h.sim().ports().broker);
    // 18 is the length of the text being replaced. If the default ini no longer held it, find
    // would return npos and replace would throw.
    ini.replace(ini.find("CallTimeoutMs=3000"), 18, "CallTimeoutMs=800");
    f << ini;
  }
  h.login_ok();
  // Added after the login, so that only the order call goes unanswered. The call then fails
  // directly with an error and text instead of posting a message.
  ASSERT_EQ(h.sim().add_rule("broker slot=15 -> drop"), "");
  std::string ref, msg;
  EXPECT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0', &ref, &msg), int(ZQ_TRADER_ERR_INTERNAL));
  EXPECT_EQ(msg, "交易服务器无响应");
}

}  // namespace
