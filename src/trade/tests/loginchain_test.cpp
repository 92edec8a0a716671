// The trade login chain on the in-process library: the login-done steps, the notices, the
// settlement statement with its confirmation, the failures that end the login, the check list
// and the forced re-login that runs the chain without asking the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

static auto* const kLoginchainTestEnv = plat::test::installEnv();
using plat::test::Match;

class TradeLoginChain : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        session.programVersion = 30010042;
    }
    void TearDown() override {
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    // The login-done reply with its two flag characters and a notice file.
    void LoginDone(char first, char second, const std::string& notice = "欢迎登录") {
        tree.tree().writeFile("bin/notice.txt", notice);
        std::string rec(32, '\0');
        rec[0] = first;
        rec[1] = second;
        rec += ".\\notice.txt";
        Reply(kReplyLoginDone, 0, lib.NewBuffer(rec.data(), rec.size() + 1));
    }
    int Requests(const std::string& name) const {
        return static_cast<int>(std::count(lib.requests.begin(), lib.requests.end(), name));
    }
    // Pumps the chain's own posts (the statement step done without a statement, the status-4
    // replies) through the dispatcher.
    void Pump() { EXPECT_TRUE(plat::test::pumpPending()); }
    void BrokerNotice(const std::string& text) {
        tree.tree().writeFile("bin/BrokerNote.txt", text);
        Reply(kReplyBrokerNotice, 0, 0);
    }
    void Statement(const std::string& text) {
        tree.tree().writeFile("bin/statement.txt", text);
        Reply(kReplySettlementInfo, 0, lib.NewText(".\\statement.txt"));
    }
    static constexpr const char* kSettle = "QuerySettlementInfo::1:1";
};

TEST_F(TradeLoginChain, LoginDoneSetsUpTheAccountAndShowsTheNotice) {
    tree.tree().writeFile("user/00001234/Consign.ini", "[Script]\r\nSimpleUI=0\r\n");
    hooks.pushClient = true;
    LoginDone('1', '0', "今日通知");
    EXPECT_EQ(session.loginStep, 2);  // waiting on the notice: a statement is to be confirmed
    EXPECT_EQ(window.Text("XPRichEdit1"), "今日通知");
    EXPECT_FALSE(tree.tree().exists("bin/notice.txt"));
    EXPECT_EQ(window.Text("Label14"), "测试");
    EXPECT_EQ(window.Text("Label28"), "00001234");
    EXPECT_EQ(hooks.count("StartServiceClient:00001234"), 1);
    EXPECT_EQ(hooks.count("SetApplicationTitle:澄岳终端 测试"), 1);
    EXPECT_EQ(hooks.count("LoadOptionShortcuts"), 1);
    EXPECT_EQ(hooks.count("InitTradeWindow:1"), 1);
    EXPECT_EQ(session.orderEntryMode, 1);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetAccountFolder(), "00001234");
    EXPECT_NE(session.journalHandle, 0);
    EXPECT_EQ(Requests("QueryCFMMC"), 1);
    EXPECT_EQ(Requests("QueryBrokerNotice"), 0);
    session.CloseJournal();
    const std::string j = tree.tree().readFile("user/00001234/tradelog/20261217.qhl");
    EXPECT_EQ(j.rfind("3072|1|1|\r\n", 0), 0u) << j;
    EXPECT_NE(j.find("3002|0|3.1.42\r\n3008|3|\r\n3009|3|\r\n3010|3|\r\n"), std::string::npos) << j;
    // A second login on the same trading day asks the centre no more.
    LoginDone('1', '1');
    EXPECT_EQ(Requests("QueryCFMMC"), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// The flags and the trade-system kind decide where the chain waits; the broker's own notice
// file adds the "认可" screen.
TEST_F(TradeLoginChain, WhereTheChainWaits) {
    struct Row {
        const char* name;
        char first, second;
        int kind;
        bool brokerNote;
        int stepAfterLogin;        // 2 waits on the login notice; 0 has asked for the notice
        bool statementQueried;     // at the system notice's "确认"
    } rows[] = {
        {"00, kind 0: straight on", '0', '0', 0, false, 0, false},
        {"00, kind 1: waits on the notice", '0', '0', 1, false, 2, false},
        {"10: waits, then the statement", '1', '0', 0, false, 2, true},
        {"11: straight on, no statement", '1', '1', 0, false, 0, false},
        {"11, kind 2: waits, no statement", '1', '1', 2, false, 2, false},
        {"10 with the broker's note", '1', '0', 0, true, 2, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        lib.requests.clear();
        hooks.calls.clear();
        lib.tradeSystemKind = r.kind;
        tree.tree().writeFile("user/00001234/Consign.ini", "");
        if (r.brokerNote) tree.tree().writeFile("cfg/brokernote.txt", "经纪公司提示");
        else std::filesystem::remove(tree.tree().host("cfg/brokernote.txt"));
        LoginDone(r.first, r.second);
        EXPECT_EQ(session.loginStep, r.stepAfterLogin);
        if (r.stepAfterLogin == 2) {
            session.XPButton19Click();
            if (r.brokerNote) {
                EXPECT_EQ(session.loginStep, 7);
                EXPECT_EQ(window.Text("XPRichEdit1"), "经纪公司提示");
                EXPECT_EQ(window.Text("XPButton19"), "认可");
                EXPECT_EQ(window.Text("XPButton18"), "不认可");
                EXPECT_EQ(Requests("QueryBrokerNotice"), 0);
                session.XPButton19Click();
                EXPECT_EQ(window.Text("XPButton19"), "确认");
                EXPECT_EQ(window.Text("XPButton18"), "退出");
            }
        }
        if (!r.brokerNote) {
            EXPECT_NE(window.Text("XPButton19"), "认可");  // never the "认可" screen
        }
        EXPECT_EQ(Requests("QueryBrokerNotice"), 1);
        EXPECT_EQ(session.loginStep, 0);
        EXPECT_EQ(window.Text("Label10"), "正在查询系统通知...");
        BrokerNotice("交易系统通知");
        EXPECT_EQ(session.loginStep, 8);
        EXPECT_EQ(window.Text("XPRichEdit1"), "交易系统通知");
        EXPECT_EQ(window.Text("XPRichEdit1.Alignment"), "center");
        session.XPButton19Click();
        Pump();
        EXPECT_EQ(Requests(kSettle), r.statementQueried ? 1 : 0);
        if (r.statementQueried) {
            EXPECT_EQ(window.Text("Label10"), "正在查询结算单...");
            Statement("结算单内容");
            EXPECT_EQ(session.loginStep, 1);
            EXPECT_EQ(window.Text("XPRichEdit1"), "结算单内容");
            EXPECT_EQ(window.Text("XPRichEdit1.FontSize"), "12");
            EXPECT_FALSE(tree.tree().exists("bin/statement.txt"));
            session.XPButton19Click();
            EXPECT_EQ(Requests("SettlementInfoConfirm"), 1);
            EXPECT_EQ(window.Text("Label10"), "确认结算单...");
            EXPECT_EQ(Requests("QueryContract"), 0);
            Reply(kReplySettlementConfirmed, 0, 0);
        }
        // Confirmed or passed over: the contracts are asked for.
        EXPECT_EQ(Requests("SettlementInfoConfirm"), r.statementQueried ? 1 : 0);
        EXPECT_EQ(Requests("QueryContract"), 1);
        EXPECT_EQ(window.Text("Label10"), "更新合约列表...");
        EXPECT_EQ(session.loginStep, 0);
        EXPECT_EQ(hooks.count("OnTradeCloseClick"), 0);
        session.CloseJournal();
    }
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TradeLoginChain, PassedOverSteps) {
    // A refused broker-notice request goes on to the statement; a failed statement reply
    // shows its text and goes on to the contracts.
    lib.results["QueryBrokerNotice"] = 3;
    LoginDone('1', '0');
    session.XPButton19Click();
    EXPECT_EQ(Requests("QueryBrokerNotice"), 1);
    EXPECT_EQ(Requests(kSettle), 1);
    Reply(kReplySettlementInfo, 1, lib.NewText("结算单未生成"));
    EXPECT_EQ(window.Text("Label10"), "结算单未生成");
    Pump();
    EXPECT_EQ(Requests("QueryContract"), 1);
    EXPECT_EQ(Requests("SettlementInfoConfirm"), 0);
    // A broker-notice reply without its file goes on as well.
    lib.requests.clear();
    lib.results.clear();
    LoginDone('1', '1');
    session.XPButton19Click();
    std::filesystem::remove(tree.tree().host("bin/BrokerNote.txt"));
    Reply(kReplyBrokerNotice, 1, lib.NewText("无通知"));
    Pump();
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(Requests("QueryContract"), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TradeLoginChain, FailuresEndTheLogin) {
    struct Row {
        const char* name;
        std::function<void()> run;
        const char* text;
    } rows[] = {
        {"login refused", [&] { Reply(kReplyLoginDone, 1, lib.NewText("用户名或密码错误")); }, "用户名或密码错误"},
        {"login done without a record", [&] { Reply(kReplyLoginDone, 0, 0); }, "查询投资者信息失败。"},
        {"an investor id that is no folder name",
         [&] {
             lib.investor = "..\\x";
             LoginDone('0', '0');
             EXPECT_EQ(hooks.count("StartServiceClient:..\\x"), 0);
             EXPECT_FALSE(tree.tree().exists("bin/notice.txt"));
         },
         "无法使用此帐号的用户文件夹。"},
        {"statement query refused",
         [&] {
             lib.results[kSettle] = 5;
             LoginDone('1', '0');
             session.XPButton19Click();
             BrokerNotice("通知");
             session.XPButton19Click();
         },
         "查询结算单失败 (5) "},
        {"confirmation refused",
         [&] {
             lib.results["SettlementInfoConfirm"] = 2;
             LoginDone('1', '0');
             session.XPButton19Click();
             BrokerNotice("通知");
             session.XPButton19Click();
             Statement("结算单");
             session.XPButton19Click();
         },
         "确认结算单失败 (2) "},
        {"confirmation failed without a text", [&] { Reply(kReplySettlementConfirmed, 1, 0); },
         "确认结算单失败，系统内存不足。"},
        {"confirmation failed", [&] { Reply(kReplySettlementConfirmed, 1, lib.NewText("确认失败")); }, "确认失败"},
        {"contract query refused",
         [&] {
             lib.results["QueryContract"] = 7;
             Reply(kReplySettlementConfirmed, 0, 0);
         },
         "查询合约失败 (7) "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hooks.calls.clear();
        lib.results.clear();
        lib.investor = "00001234";
        window.SetText("Label10", "", TextColor::Blue);
        r.run();
        EXPECT_EQ(hooks.count("OnTradeCloseClick"), 1);
        EXPECT_EQ(hooks.count("InitTradeWindow:0"), 1);
        EXPECT_EQ(window.Text("Label10"), r.text);
        EXPECT_EQ(window.Find("Label10")->color, TextColor::Blue);  // the login screen's colour
        session.CloseJournal();
    }
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TradeLoginChain, AJournalThatCannotBeOpenedStopsTheChain) {
    Account();
    tree.tree().writeFile("user/00001234/tradelog", "not a folder");
    plat::test::expectMessageBox(Match("无法创建日志", "错误"), win::IDOK);
    LoginDone('0', '0');
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(hooks.count("InitTradeWindow:1"), 0);
    EXPECT_EQ(Requests("QueryBrokerNotice"), 0);
    EXPECT_FALSE(tree.tree().exists("bin/notice.txt"));  // the notice's file does not stay
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TradeLoginChain, BanksFloorAndTheCheckList) {
    Account();
    // The funds file reply in step 5 starts the bank steps; no bank posts the floor's
    // failure, which ends at the check list when automatic orders exist.
    lib.results["QueryBank"] = 1;
    hooks.autoOrders = true;
    session.loginStep = 5;
    std::string buf(136, '\0');
    tree.tree().writeFile("bin/funds.txt", "资金");
    buf += ".\\funds.txt";
    Reply(kReplyTradingAccount, 0, lib.NewBuffer(buf.data(), buf.size() + 1));
    Pump();
    EXPECT_EQ(Posted(UM_TRADER_REPLY, 0x40017), 1);
    EXPECT_EQ(Posted(UM_TRADER_REPLY, 0x40024), 1);
    EXPECT_EQ(hooks.count("FillCheckList"), 1);
    EXPECT_EQ(session.loginStep, 9);
    EXPECT_EQ(hooks.count("XPButton50Click"), 0);
    // A floor from the library; without automatic orders trading starts at once.
    hooks.autoOrders = false;
    session.loginStep = 5;
    int32_t floor = 2000;
    Reply(kReplyFutureToBankLimit, 0, Rec(floor));
    EXPECT_EQ(session.withdrawalFloor, 2000);
    EXPECT_EQ(hooks.count("XPButton50Click"), 1);
    // While trading, a floor reply changes only the floor.
    session.loginStep = 12;
    Reply(kReplyFutureToBankLimit, 1, lib.NewText("查询失败"));
    EXPECT_EQ(session.withdrawalFloor, 0);
    EXPECT_EQ(hooks.count("XPButton50Click"), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TradeLoginChain, ForcedReloginRunsTheChainWithoutAsking) {
    tree.tree().writeFile("cfg/brokernote.txt", "经纪公司提示");
    hooks.autoOrders = true;
    hooks.tradeMenuChecked = false;
    LoginDone('1', '0');
    session.loginStep = 12;
    hooks.calls.clear();
    Reply(kReplyExchangeStatus, 0, 0);
    EXPECT_TRUE(session.autoRelogin);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnTradeCloseClick", "N37Click", "XPButton5Click"}));
    EXPECT_EQ(window.Text("XPComboBox1"), "00001234");
    EXPECT_EQ(window.Text("XPEdit5"), "123456");
    // The login done of the re-login: the notices and the statement are passed over.
    session.CloseJournal();
    LoginDone('1', '0');
    EXPECT_EQ(Requests("QueryBrokerNotice"), 1);
    BrokerNotice("交易系统通知");
    Pump();
    EXPECT_EQ(Requests(kSettle), 0);
    EXPECT_EQ(Requests("QueryContract"), 1);
    // At the end the check list is passed over too.
    session.loginStep = 5;
    Reply(kReplyFutureToBankLimit, 4, 0);
    EXPECT_EQ(hooks.count("FillCheckList"), 0);
    EXPECT_EQ(hooks.count("XPButton50Click"), 1);
    session.CloseJournal();
    EXPECT_NE(tree.tree().readFile("user/00001234/tradelog/20261217.qhl").find("3016|0|\r\n"), std::string::npos);
    EXPECT_TRUE(lib.everyBufferOnce());
}

}  // namespace

namespace {

TEST_F(TradeLoginChain, AStatementAboveTheTextLimitIsAMemoryFailure) {
    lib.results["QueryBrokerNotice"] = 3;
    LoginDone('1', '0');
    session.XPButton19Click();
    ASSERT_EQ(Requests(kSettle), 1);
    Statement(std::string((16u << 20) + 1, 'x'));
    EXPECT_EQ(window.Text("Label10"), "查询结算单失败，系统内存不足。");
    EXPECT_FALSE(tree.tree().exists("bin/statement.txt"));
    EXPECT_NE(session.loginStep, 1);
    Pump();
    EXPECT_EQ(Requests("QueryContract"), 1);
}

}  // namespace

namespace {

TEST_F(TradeLoginChain, AFailedFundsQueryInTheChainEndsTheLogin) {
    for (const bool withText : {true, false}) {
        SCOPED_TRACE(withText);
        hooks.calls.clear();
        session.loginStep = 5;
        Reply(kReplyTradingAccount, 1, withText ? lib.NewText("资金查询失败") : 0);
        EXPECT_EQ(hooks.count("OnTradeCloseClick"), 1);
        EXPECT_EQ(hooks.count("InitTradeWindow:0"), 1);
        EXPECT_EQ(window.Text("Label10"), withText ? "资金查询失败" : "查询失败，系统内存不足。");
    }
    // While trading the failure stays on the query page.
    hooks.calls.clear();
    session.loginStep = 12;
    Reply(kReplyTradingAccount, 1, lib.NewText("无权限"));
    EXPECT_EQ(hooks.count("OnTradeCloseClick"), 0);
    EXPECT_EQ(window.Text("Label22"), "无权限");
    EXPECT_TRUE(lib.everyBufferOnce());
}

}  // namespace
