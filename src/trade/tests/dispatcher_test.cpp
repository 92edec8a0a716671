// The reply dispatcher: its branches by kind, the buffer rule, the boxes and the self-posts.
#include <gtest/gtest.h>

#include <algorithm>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "support/session_fixture.h"
#include "trade/cfmmcform.h"
#include "win/winapi.h"

namespace {

static auto* const kDispatcherTestEnv = plat::test::installEnv();
using plat::test::Match;
using plat::test::expectMessageBox;
using tradetest::MakeOrder;

class TraderReplies : public ::testing::Test, public tradetest::SessionFixture {};

TEST_F(TraderReplies, IgnoredWithoutALibrary) {
    intptr_t text = lib.NewText("拒绝");
    GetTraderApi().Clear();
    Reply(kReplyOrderInsertError, 1, text);
    Reply(kReplySystemMessage, 0, text);
    EXPECT_EQ(lib.frees(text), 0);
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(TraderReplies, OrderInsertRefusalsAndTheirHelp) {
    struct Row {
        const char* text;
        bool help;
        const char* journal;
    } rows[] = {
        {"CTP:超过可平今数量", true, "CTP:超过可平今数量"},
        {"资金不足Server message: 超过可平今数量", false, "资金不足"},
        {"平仓量过平仓", true, "平仓量过平仓"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        plat::test::resetMessageBoxes();
        expectMessageBox(Match(r.journal, "错误", win::MB_ICONWARNING, win::MB_ICONMASK), win::IDOK);
        intptr_t buf = lib.NewText(r.text);
        Reply(kReplyOrderInsertError, 1, buf);
        EXPECT_EQ(lib.frees(buf), 1);
        ASSERT_EQ(plat::test::shownBoxes().size(), 1u);
        const std::string shown = plat::test::shownBoxes()[0].text;
        EXPECT_EQ(shown.find("解决方法") != std::string::npos, r.help);
        EXPECT_EQ(shown.find("Server message:"), std::string::npos);
    }
    plat::test::resetMessageBoxes();
    expectMessageBox(Match("系统内存不足。", "错误", win::MB_ICONERROR, win::MB_ICONMASK), win::IDOK);
    Reply(kReplyOrderInsertError, 1, 0);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(hooks.count("RefocusTradeWindow"), 4);
    intptr_t ok = lib.NewText("ok");
    Reply(kReplyOrderInsertError, 0, ok);
    EXPECT_EQ(lib.frees(ok), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, CancelRefusalClaimedByAnOrderTask) {
    std::string buf(13, '\0');
    std::memcpy(buf.data(), "12", 2);
    buf += "撤单被拒绝";
    hooks.claimCancelError = true;
    intptr_t p = lib.NewBuffer(buf.data(), buf.size() + 1);
    Reply(kReplyOrderActionError, 1, p);
    EXPECT_EQ(lib.frees(p), 1);
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    EXPECT_EQ(hooks.count("RefocusTradeWindow"), 0);
    hooks.claimCancelError = false;
    expectMessageBox(Match("撤单被拒绝", "错误"), win::IDOK);
    intptr_t q = lib.NewBuffer(buf.data(), buf.size() + 1);
    Reply(kReplyOrderActionError, 1, q);
    EXPECT_EQ(lib.frees(q), 1);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    expectMessageBox(Match("撤单出错，系统内存不足。", "错误"), win::IDOK);
    Reply(kReplyOrderActionError, 1, 0);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(TraderReplies, ACancelRefusalWithoutItsReferenceIsReadWithinItsText) {
    // Texts alone, as short as a library may send them: nothing past their end is read (the
    // sanitizers watch the exact-size buffers).
    const char* const texts[] = {"x", "", "找不到该委托", "委托已撤销或已拒绝，不可撤单"};
    for (const char* text : texts) {
        expectMessageBox(Match(text, "错误"), win::IDOK);
        const intptr_t p = lib.NewText(text);
        Reply(kReplyOrderActionError, 1, p);
        EXPECT_EQ(lib.frees(p), 1) << text;
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty()) << text;
    }
    char ref[14];
    std::string full(13, '\0');
    std::memcpy(full.data(), " 12", 3);
    EXPECT_EQ(CancelRefusalText((full + "不可撤单").c_str(), ref), "不可撤单");
    EXPECT_STREQ(ref, " 12");
    EXPECT_EQ(CancelRefusalText("1234567890123", ref), "1234567890123");  // no terminated reference
    EXPECT_STREQ(ref, "");
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, ConnectionLostOnceADayAndTheRefreshWhenBack) {
    Account();
    session.loginStep = 12;
    session.refreshInFlight = 1;
    expectMessageBox(Match("与交易服务器的网络连接已断开", "警告", win::MB_ICONWARNING, win::MB_ICONMASK), win::IDOK);
    Reply(kReplyConnectionState, 0, -1);
    Reply(kReplyConnectionState, 0, -1);
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
    EXPECT_EQ(session.refreshInFlight, 0);
    EXPECT_EQ(hooks.count("XPButton4Click:sender"), 0);
    Reply(kReplyConnectionState, 0, 1);
    EXPECT_EQ(session.connectionState, 1);
    EXPECT_EQ(hooks.count("ResetRefreshThrottle"), 1);
    EXPECT_EQ(hooks.count("XPButton4Click:sender"), 1);
    // Before trading only the refresh flag changes.
    session.loginStep = 5;
    Reply(kReplyConnectionState, 0, -1);
    EXPECT_EQ(session.connectionState, 1);
}

TEST_F(TraderReplies, MaximumVolumesBuildTheLabel) {
    session.orderEntryMode = 0;
    window.SetText("ComboBox1001", "cu1707");
    window.Selection("ComboBox1002") = 0;
    window.SetText("Label1005", "x");
    auto rec = [&](char dir, char offset, int vol) {
        CZorqMaxOrderVolumeField m{};
        std::strcpy(m.InstrumentID, "CU1707");
        m.Direction = dir;
        m.Offset = offset;
        m.HedgeFlag = '1';
        m.Volume = vol;
        return Rec(m);
    };
    intptr_t a = rec('0', '0', 5), b = rec('1', '0', 3);
    Reply(kReplyMaxOrderVolume, 0, a);
    Reply(kReplyMaxOrderVolume, 0, b);
    EXPECT_EQ(window.Text("Label1005"), "可买开: 5 可卖开: 3");
    EXPECT_EQ(window.Find("Label1005")->color, TextColor::Blue);
    // Another offset item than the reply's clears the label, which then stays empty.
    window.Selection("ComboBox1002") = 1;
    Reply(kReplyMaxOrderVolume, 0, rec('0', '0', 5));
    EXPECT_EQ(window.Text("Label1005"), "");
    window.Selection("ComboBox1002") = 0;
    Reply(kReplyMaxOrderVolume, 0, rec('0', '0', 5));
    EXPECT_EQ(window.Text("Label1005"), "");
    EXPECT_EQ(hooks.count("OnMaxOrderVolume"), 4);
    intptr_t err = lib.NewText("查询失败");
    Reply(kReplyMaxOrderVolume, 1, err);
    EXPECT_EQ(window.Text("Label1005"), "查询失败");
    EXPECT_EQ(hooks.count("OnMaxOrderVolume:null"), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// The keyboard form's hint follows its own contract box, never the login's account box.
TEST_F(TraderReplies, MaximumVolumesOfTheKeyboardForm) {
    session.orderEntryMode = 1;
    window.SetText("XPComboBox1", "00001234");
    window.SetText("Label9", "可 开: ");
    const struct {
        const char* box;
        const char* label;
    } rows[] = {{"cu1707", "可买开: 7"}, {"al1707", "可 开: "}};
    for (const auto& r : rows) {
        window.SetText("ComboBox1", r.box);
        window.SetText("Label9", "可 开: ");
        CZorqMaxOrderVolumeField m{};
        std::strcpy(m.InstrumentID, "cu1707");
        m.Direction = '0';
        m.Offset = '0';
        m.HedgeFlag = '1';
        m.Volume = 7;
        Reply(kReplyMaxOrderVolume, 0, Rec(m));
        EXPECT_EQ(window.Text("Label9"), r.label) << r.box;
    }
    // A panel's answer for a close offset leaves the form's hint as it is.
    window.SetText("ComboBox1", "cu1707");
    window.SetText("Label9", "可买开: 7");
    CZorqMaxOrderVolumeField close{};
    std::strcpy(close.InstrumentID, "cu1707");
    close.Direction = '1';
    close.Offset = '1';
    close.HedgeFlag = '1';
    close.Volume = 2;
    Reply(kReplyMaxOrderVolume, 0, Rec(close));
    EXPECT_EQ(window.Text("Label9"), "可买开: 7");
    // Two sell answers show one sell figure, the last.
    close.Offset = '0';
    Reply(kReplyMaxOrderVolume, 0, Rec(close));
    close.Volume = 4;
    Reply(kReplyMaxOrderVolume, 0, Rec(close));
    EXPECT_EQ(window.Text("Label9"), "可买开: 7 可卖开: 4");
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, AnEmptyBankListLetsTheChainGoOn) {
    Reply(kReplyBank, 0, 0);
    EXPECT_EQ(Posted(UM_TRADER_REPLY, 0x40024), 1);
    EXPECT_EQ(hooks.count("XPButton50Click"), 1);  // no floor, no automatic orders: trading
    // With a bank: its item, then the account query.
    Account();
    CZorqTransferBankField b{};
    std::strcpy(b.BankID, "1");
    std::strcpy(b.BankName, "工商银行");
    std::strcpy(b.BankAccount, "6222020200112233");
    intptr_t p = Rec(b);
    Reply(kReplyBank, 0, p);
    Reply(kReplyBank, 0, 0);
    EXPECT_EQ(window.Items("XPComboBoxBank"), std::vector<std::string>{"工商银行"});
    EXPECT_EQ(window.Text("Label10"), "正在查询银行帐号...");
    EXPECT_EQ(session.banks.GetSize(), 1);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetString(11, "Bank", "B1", ""), "工商银行");
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, ExchangeOpeningSendsThatExchangesOrders) {
    Reply(kReplyExchangeStatus, 0, 1 | 2 << 16);
    Reply(kReplyExchangeStatus, 0, 2 | 0 << 16);
    Reply(kReplyExchangeStatus, 0, 3 | 0 << 16);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"SubmitPendingOrders:CZCE", "FireOpenConditionOrders:CZCE"}));
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, CentreDataTwiceAndFailures) {
    CZorqCFMMCField c{};
    std::strcpy(c.CompanyID, "0001");
    std::strcpy(c.UserID, "00001234");
    c.KeyID = 20447;
    intptr_t a = Rec(c), b = Rec(c);
    tree.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:9/loginByKey.do\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    // The first reply opens the centre's window modally; the second, arriving while it is
    // open, is only handed back.
    bool second = false;
    plat::test::expectModal<TQueryCFMMCForm>([&](TQueryCFMMCForm& f) {
        EXPECT_STREQ(f.Record().UserID, "00001234");
        EXPECT_EQ(f.Record().KeyID, 20447);
        EXPECT_EQ(f.Caption(), "保证金监控中心");
        EXPECT_EQ(lib.frees(a), 1);  // handed back right after the window was made
        EXPECT_TRUE(session.cfmmcFormOpen);
        Reply(kReplyCFMMC, 0, b);
        second = lib.frees(b) == 1;
        f.ModalResult = vcl::mrCancel;
    });
    Reply(kReplyCFMMC, 0, a);
    EXPECT_TRUE(second);
    EXPECT_FALSE(session.cfmmcFormOpen);
    EXPECT_EQ(hooks.count("BeginModalDialog"), 1);
    EXPECT_EQ(hooks.count("EndModalDialog"), 1);
    session.loginStep = 16;
    session.queryTab = 1;
    intptr_t e = lib.NewText("无权限");
    Reply(kReplyCFMMC, 1, e);
    EXPECT_EQ(window.Text("Label22"), "无权限");
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, FundsRecordAndFileReply) {
    Account();
    session.refreshInFlight = 1;
    session.refreshFundsAsked = true;  // the refresh's last step
    CZorqTradingAccountField f{};
    f.Available = 123456.789;
    f.Withdrawable = 1000;
    Reply(kReplyTradingAccount, 0, Rec(f));
    EXPECT_EQ(window.Text("XPEdit6"), "123456.79");
    EXPECT_EQ(window.Text("PanelBank2"), "1000.00");
    EXPECT_EQ(hooks.count("SetAvailableFunds:123456.789000"), 1);
    EXPECT_EQ(session.refreshInFlight, 0);
    // A file reply: 136 zero bytes, then the path of a text file that is read and removed.
    tree.tree().writeFile("bin/funds.txt", "资金明细");
    std::string buf(136, '\0');
    buf += ".\\funds.txt";
    session.queryFileFlag = 100;
    session.loginStep = 5;
    Reply(kReplyTradingAccount, 0, lib.NewBuffer(buf.data(), buf.size() + 1));
    EXPECT_EQ(window.Text("XPMemo3"), "资金明细");
    EXPECT_FALSE(tree.tree().exists("bin/funds.txt"));
    EXPECT_EQ(session.queryFileFlag, 0);
    EXPECT_EQ(std::count(lib.requests.begin(), lib.requests.end(), "QueryBank"), 1);  // the bank steps
    EXPECT_EQ(window.Text("Label10"), "正在查询转帐银行...");
    EXPECT_EQ(hooks.count("SetAvailableFunds:0.000000"), 0);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// A refresh walks orders, trades, exercise orders, positions and then funds. Funds that an
// order panel asked for can answer while it walks: that answer leaves the refresh going, its
// trades and positions are still asked for, and only the answer to its own funds query ends it.
TEST_F(TraderReplies, OnlyTheRefreshsOwnFundsAnswerEndsIt) {
    Account();
    session.loginStep = 12;
    session.refreshInFlight = 1;
    CZorqTradingAccountField f{};
    f.Available = 5000;
    Reply(kReplyTradingAccount, 0, Rec(f));
    EXPECT_EQ(hooks.count("SetAvailableFunds:5000.000000"), 1);
    EXPECT_EQ(session.refreshInFlight, 1);
    Reply(kReplyOrder, 0, 0);
    EXPECT_EQ(hooks.count("XPButton20Click"), 1);
    Reply(kReplyTrade, 0, 0);
    EXPECT_EQ(hooks.count("OnExecOrderRefreshClick"), 1);
    EXPECT_EQ(session.refreshInFlight, 1);
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_EQ(std::count(lib.requests.begin(), lib.requests.end(), "QueryTradingAccount:20261217:0"), 1);
    EXPECT_EQ(session.refreshInFlight, 1);
    Reply(kReplyTradingAccount, 0, Rec(f));
    EXPECT_EQ(session.refreshInFlight, 0);
    // Funds answered outside a refresh start nothing.
    Reply(kReplyTradingAccount, 0, Rec(f));
    EXPECT_EQ(session.refreshInFlight, 0);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, AReplyInsideABoxLoopIsHandledOnce) {
    // A system message's box runs a modal loop, inside which an order return posted after it
    // is dispatched; each is handled once and each buffer handed back once.
    intptr_t first = lib.NewText("系统通知");
    intptr_t second = Rec(MakeOrder("5", "cu1707", '0', '0', 1, 0, '3', '3'));
    bool returnSeenInsideBox = false;
    expectMessageBox(Match("系统通知", "交易系统提示"), win::IDOK,
                     [&] { returnSeenInsideBox = session.orders.GetSize() == 1; });
    win::PostMessageA(spy->hwnd(), UM_TRADER_REPLY, kReplySystemMessage, first);
    win::PostMessageA(spy->hwnd(), UM_TRADER_REPLY, kReplyOrderReturn, second);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_TRUE(returnSeenInsideBox);
    EXPECT_EQ(session.orders.GetSize(), 1);
    EXPECT_EQ(hooks.count("BroadcastOrderChange"), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, ListFailuresInsideAndOutsideTheChain) {
    session.loginStep = 3;
    intptr_t t = lib.NewText("委托查询失败");
    Reply(kReplyOrder, 1, t);
    EXPECT_EQ(window.Text("Label10"), "委托查询失败");
    EXPECT_EQ(hooks.count("OnTradeCloseClick"), 1);
    EXPECT_EQ(hooks.count("InitTradeWindow:0"), 1);
    session.loginStep = 12;
    session.refreshInFlight = 1;
    expectMessageBox(Match("查询当日成交失败，系统内存不足。", "提示"), win::IDOK);
    Reply(kReplyTrade, 1, 0);
    EXPECT_EQ(window.Text("Label15"), "查询当日成交失败，系统内存不足。");
    EXPECT_EQ(session.refreshInFlight, 0);
    // On its own page no box.
    session.loginStep = 15;
    Reply(kReplyInvestorPosition, 1, lib.NewText("持仓失败"));
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, BankAccountsAndTheirUpdates) {
    Account();
    lib.queryResult = 0;
    auto bank = [&](const char* id, const char* name, const char* account) {
        CZorqTransferBankField b{};
        std::strcpy(b.BankID, id);
        std::strcpy(b.BankName, name);
        std::strcpy(b.BankAccount, account);
        return b;
    };
    Reply(kReplyBank, 0, Rec(bank("1", "工商银行", "")));
    Reply(kReplyBank, 0, Rec(bank("2", "建设银行", "")));
    Reply(kReplyBank, 0, 0);
    Reply(kReplyBankAccount, 0, Rec(bank("2", "", "6227001234567890")));
    Reply(kReplyBankAccount, 0, 0);
    // The bank without an account is gone; the limit query follows.
    ASSERT_EQ(session.banks.GetSize(), 1);
    EXPECT_EQ(window.Items("XPComboBoxBank"), std::vector<std::string>{"建设银行 ************7890"});
    EXPECT_EQ(lib.requests.back(), "QueryFutureToBankLimit");
    EXPECT_EQ(window.Text("Label10"), "正在查询转帐限额...");
    // Updates: an unknown bank takes its name from Consign.ini; an empty account removes one.
    Reply(kReplyBankAccountUpdate, 0, Rec(bank("1", "", "95588001")));
    ASSERT_EQ(session.banks.GetSize(), 2);
    EXPECT_EQ(window.Items("XPComboBoxBank")[1], "工商银行 ****8001");
    Reply(kReplyBankAccountUpdate, 0, Rec(bank("2", "", "")));
    ASSERT_EQ(session.banks.GetSize(), 1);
    EXPECT_EQ(window.Selection("XPComboBoxBank"), 0);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, QueryPageTextRepliesGoToTheWindowOrAreDropped) {
    // The history (any step) and a statement on the query page go to the window's handler,
    // which hands the buffer back; with no window the file and the buffer go here, once.
    struct Row {
        int kind;
        int step;
        bool window;
    } rows[] = {
        {kReplyMoneyHistory, 16, true},
        {kReplyMoneyHistory, 12, true},
        {kReplySettlementInfo, 16, true},
        {kReplyMoneyHistory, 16, false},
        {kReplySettlementInfo, 16, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " step " << r.step << " window " << r.window);
        hooks.calls.clear();
        session.loginStep = r.step;
        window.SetText("XPMemo3", "old");
        std::vector<std::string> seen;
        hooks.historyReply = nullptr;
        if (r.window)
            hooks.historyReply = [&](int status, const char* text, intptr_t l) {
                seen.push_back(std::to_string(status) + ":" + text);
                GetTraderApi().TraderDllFree(reinterpret_cast<void*>(l));
            };
        tree.tree().writeFile("bin/reply.txt", "text");
        const intptr_t file = lib.NewText(".\\reply.txt");
        Reply(r.kind, 0, file);
        EXPECT_EQ(hooks.count("OnHistoryQueryReply:0"), 1);
        EXPECT_EQ(lib.frees(file), 1);
        EXPECT_EQ(window.Text("XPMemo3"), "old");
        if (r.window) {
            EXPECT_EQ(seen, std::vector<std::string>{"0:.\\reply.txt"});
        } else {
            EXPECT_FALSE(tree.tree().exists("bin/reply.txt"));
        }
    }
    // A failed statement on the page stays the session's: its text in red, handed back once.
    hooks.calls.clear();
    session.loginStep = 16;
    const intptr_t failed = lib.NewText("无结算单");
    Reply(kReplySettlementInfo, 1, failed);
    EXPECT_EQ(window.Text("Label22"), "无结算单");
    EXPECT_EQ(window.Find("Label22")->color, TextColor::Red);
    Reply(kReplySettlementInfo, 1, 0);
    EXPECT_EQ(window.Text("Label22"), "查询结算单失败，系统内存不足。");
    EXPECT_EQ(hooks.count("OnHistoryQueryReply:1"), 0);
    EXPECT_EQ(lib.frees(failed), 1);
    hooks.historyReply = nullptr;
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, StatementsForTheStatisticsDialog) {
    std::vector<plat::test::SpyMessage> dialogLog;
    plat::test::MessageSpy dialog(dialogLog);
    session.statisticsDialog = dialog.hwnd();
    session.loginStep = 12;
    intptr_t none = lib.NewText("结算单未生成");
    Reply(kReplySettlementInfo, 1, none);
    EXPECT_EQ(hooks.count("OnStatementReply:1"), 1);
    EXPECT_EQ(lib.frees(none), 1);
    intptr_t failed = lib.NewText("查询过于频繁");
    Reply(kReplySettlementInfo, 1, failed);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_EQ(dialogLog.size(), 1u);
    EXPECT_EQ(dialogLog[0].msg, UM_STATEMENT_ERROR);
    EXPECT_EQ(dialogLog[0].wParam, static_cast<win::WPARAM>(failed));
    EXPECT_EQ(lib.frees(failed), 0);  // the dialog hands it back
    lib.freed[failed] = 1;
    // A statement file goes to the dialog's handler (which reads it), then back to the
    // library; a failure without a text is posted with a null text.
    tree.tree().writeFile("bin/settle.txt", "结算单");
    intptr_t file = lib.NewText(".\\settle.txt");
    Reply(kReplySettlementInfo, 0, file);
    EXPECT_EQ(hooks.count("OnStatementReply:0"), 1);
    EXPECT_EQ(lib.frees(file), 1);
    EXPECT_TRUE(tree.tree().exists("bin/settle.txt"));
    Reply(kReplySettlementInfo, 1, 0);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_EQ(dialogLog.size(), 2u);
    EXPECT_EQ(dialogLog[1].wParam, 0u);
    EXPECT_EQ(hooks.count("OnStatementReply:1"), 1);
    session.statisticsDialog = nullptr;
    // Without the dialog, outside the login screen and the query page: only handed back.
    intptr_t late = lib.NewText("x");
    Reply(kReplySettlementInfo, 1, late);
    EXPECT_EQ(lib.frees(late), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TraderReplies, ContractShortcuts) {
    Account();
    tree.tree().writeFile("user/00001234/Consign.ini",
                          "[ShortCut]\r\nsc1=IF1506,股指\r\nsc2=nocomma\r\nsc3=abcdefghi,长代码\r\nsc5=cu1707,铜\r\n");
    session.LoadContractShortcuts();
    ASSERT_EQ(session.shortcuts.GetSize(), 2);
    EXPECT_STREQ(session.shortcuts[0].code, "IF1506");
    EXPECT_STREQ(session.shortcuts[0].name, "股指");
    EXPECT_STREQ(session.shortcuts[1].code, "abcdefg");
}

}  // namespace
