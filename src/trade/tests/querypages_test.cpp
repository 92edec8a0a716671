// The trade window's 查询 and 银期转帐 pages over the facade: the tabs' dates, the shared query
// interval on a controlled tick, the date order, the trading day as the latest end, the
// in-session refusal of the trade history, the history replies, the monitoring centre's
// statement, the export names, the print's line steps; the transfers' refusals, the edits
// emptied at once, the account text by trade-system kind, the balances and the records.
#include <gtest/gtest.h>

#include <memory>

#include "marketdata/marketclock.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/print_sink.h"
#include "plat/test_dialogs.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "public/configure.h"
#include "public/logger.h"
#include "public/utildata.h"
#include "support/session_fixture.h"
#include "trade/traderapi.h"
#include "trade/traderrecords.h"
#include "trade/window/tradewindow.h"
#include "win/fileapi.h"
#include "win/winapi.h"

namespace {

// Registers the test environment during static initialization, before the first test runs.
static auto* const kQueryEnv = plat::test::installEnv();

// The facade holds plain function pointers, which cannot capture the fixture, so what the
// functions below record and return lives at namespace scope. SetUp resets it for each test. Each
// request adds one line with its arguments joined by colons, in the order of the calls.
std::vector<std::string> gSent;
// Returned by the request functions; 0 means accepted, and other values appear in the page's
// failure text.
int gResult = 0;
std::string gTradeDay = "20150612";
int gKind = 0;

// Writes at most 16 bytes with the terminator; a date of 8 digits needs 9.
int QpTradeDate(char* d) {
    std::snprintf(d, 16, "%s", gTradeDay.c_str());
    return 0;
}
// One entry serves two questions: a null buffer asks for the kind of the trade system, any other
// gets the short name. Kind 1 makes the transfers pass the bank account instead of the second id.
int QpShortName(char* name) {
    if (!name) return gKind;
    std::strcpy(name, "TEST");
    return 0;
}
int QpAccount(const char* day, int chain) {
    gSent.push_back("account:" + std::string(day) + ":" + std::to_string(chain));
    return gResult;
}
// The kind tells a day from a month: 1 comes with a date of 8 digits, 2 with a month of 6.
int QpSettle(const char* day, int kind, int chain) {
    gSent.push_back("settle:" + std::string(day) + ":" + std::to_string(kind) + ":" + std::to_string(chain));
    return gResult;
}
int QpDetail() {
    gSent.push_back("detail");
    return gResult;
}
int QpTrade(const char* s, const char* e, int chain) {
    gSent.push_back("trade:" + std::string(s) + ":" + e + ":" + std::to_string(chain));
    return gResult;
}
int QpMoney(const char* s, const char* e) {
    gSent.push_back("money:" + std::string(s) + ":" + e);
    return gResult;
}
int QpCfmmc() {
    gSent.push_back("cfmmc");
    return gResult;
}
// Shared by both directions, since the facade's entries have no argument for the direction. The
// amount is logged with two decimals, so 1000 reads 1000.00 and the comparison does not depend on
// how a double prints. Both passwords are logged in their places, which shows that the page does
// not swap the two edits.
int QpTransfer(const char* dir, const void* bank, const char* account, const char* funds, const char* bankPw,
               double amount, const char* extra) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    gSent.push_back(std::string(dir) + ":" + static_cast<const CZorqTransferBankField*>(bank)->BankID + ":" +
                    account + ":" + funds + ":" + bankPw + ":" + buf + ":" + extra);
    return gResult;
}
int QpToFuture(const void* b, const char* a, const char* f, const char* p, double m, const char* x) {
    return QpTransfer("in", b, a, f, p, m, x);
}
int QpToBank(const void* b, const char* a, const char* f, const char* p, double m, const char* x) {
    return QpTransfer("out", b, a, f, p, m, x);
}
int QpBalance(const void* b, const char* a, const char* f, const char* p, const char* x) {
    // The page passes the bank as an untyped pointer to its record, so the cast must name the type
    // stored in session.banks.
    gSent.push_back("balance:" + std::string(static_cast<const CZorqTransferBankField*>(b)->BankID) + ":" + a + ":" +
                    f + ":" + p + ":" + x);
    return gResult;
}
int QpRecords(const void* b, const char* a) {
    gSent.push_back("records:" + std::string(static_cast<const CZorqTransferBankField*>(b)->BankID) + ":" + a);
    return gResult;
}

// A press on the page goes from the frame through the facade into gSent. A reply comes back
// through the session and the history hook to the frame, which fills the memo and the status. Time
// is the fixture's own counter, so the tests move it by hand.
class TradeQueryPage : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        // The logger must be registered before it is loaded; the assertion stops the test if
        // loading fails.
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        gSent.clear();
        gResult = 0;
        gTradeDay = "20150612";
        gKind = 0;
        // The facade is one shared object, so its entries are set again for each test, including
        // the one that a test has set to null.
        TraderApi& api = GetTraderApi();
        api.GetTradeDate = QpTradeDate;
        api.GetShortNameOfTradeSystem = QpShortName;
        api.QueryTradingAccount = QpAccount;
        api.QuerySettlementInfo = QpSettle;
        api.QueryInvestorPositionDetail = QpDetail;
        api.QueryTrade = QpTrade;
        api.QueryMoneyHistory = QpMoney;
        api.QueryCFMMC = QpCfmmc;
        api.TransferBankToFuture = QpToFuture;
        api.TransferFutureToBank = QpToBank;
        api.QueryBankBalance = QpBalance;
        api.QueryBankTransferDetail = QpRecords;
        // Both functions capture the fixture, so the frame must not outlive it. The page reads its
        // time through tick, which makes the query interval testable without waiting.
        TradeWindowShell shell;
        shell.mainWindow = [this] { return spy->hwnd(); };
        shell.tick = [this] { return now; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        // The main window's route of the page's text replies.
        hooks.historyReply = [this](int status, const char* text, intptr_t l) {
            frame->OnHistoryQueryReply(status, text, l);
        };
        session.loginStep = 16;
    }
    void TearDown() override {
        // The frame refers to the session, the window and the hooks, so it goes first, before the
        // journal and the markets it may use are taken down.
        frame.reset();
        session.CloseJournal();
        ResetTradeLoggerApi();
        DestroyAllMarkets();
    }
    // A futures market trading from 09:00 to 15:00, its clock on Friday 2015-06-12 at a minute.
    void FuturesMarketAt(int minuteOfDay) {
        // Old markets are removed first, because one test calls this twice with different times.
        DestroyAllMarkets();
        // The session is given in minutes of the day: 540 is 09:00 and 900 is 15:00.
        testmarkets::Install({testmarkets::Info(2100, 1, "DL", 16, {testmarkets::Category(0, "", {{540, 900}})})});
        ReloadCalendars();
        // The clock and the market's minute are two separate values and must agree. For 960 the
        // clock shows 16:00, which is after the close.
        g_Markets[0]->clock.Set(2015, 6, 12, minuteOfDay / 60, minuteOfDay % 60, 0);
        g_Markets[0]->minuteOfDay = static_cast<uint16_t>(minuteOfDay);
    }
    // Moves the time 11 s on after the press, so that the next one is outside the interval of 10
    // s. Tests of the interval itself call the click directly.
    void Press() {
        frame->XPButton27Click();
        now += 11000;
    }
    // The second id and the account are kept apart because the kind of trade system decides which
    // of them is sent.
    void AddBank(const char* id, const char* second, const char* account, const char* extra) {
        CZorqTransferBankField b{};
        std::strcpy(b.BankID, id);
        std::strcpy(b.SecondID, second);
        std::strcpy(b.BankAccount, account);
        std::strcpy(b.Extra, extra);
        session.banks.Add(b);
    }
    std::string Status() const { return window.Text("Label22"); }
    bool Red(const char* control) const { return window.Find(control)->color == TextColor::Red; }
    std::unique_ptr<TradeWindow> frame;
    // In milliseconds. It starts far from 0, since 0 is the session's sign for no query yet.
    uint32_t now = 5000000;
};

TEST_F(TradeQueryPage, TheTabsAndTheirDates) {
    // Old text in the memo shows that changing the tab empties it.
    window.SetText("XPMemo3", "old");
    frame->XPTabControl2Change(0);
    EXPECT_EQ(window.Text("XPMemo3"), "");
    EXPECT_EQ(window.Text("LabelQueryStart"), "查询日期:");
    EXPECT_EQ(window.Text("XPEditQueryStart"), "20150612");
    EXPECT_FALSE(window.Find("XPEditQueryEnd")->visible);
    EXPECT_FALSE(window.Find("XPButtonCFMMC")->visible);
    frame->XPTabControl2Change(1);
    EXPECT_TRUE(window.Find("XPButtonCFMMC")->visible);
    EXPECT_FALSE(window.Find("XPEditQueryStart")->visible);
    EXPECT_EQ(window.Text("LabelQueryEnd"), "查询日期:");
    EXPECT_EQ(Status(), "日期格式为YYYYMMDD，如20070801。不填日期则查询当日。");
    // Switching between day and month changes the label and the hint together; both are checked
    // again after switching back.
    frame->XPRadioButton6Click(true);
    EXPECT_EQ(window.Text("LabelQueryEnd"), "查询月份:");
    EXPECT_EQ(Status(), "月份格式为YYYYMM，如200708。不填月份则查询当月。");
    frame->XPRadioButton6Click(false);
    EXPECT_EQ(window.Text("LabelQueryEnd"), "查询日期:");
    frame->XPTabControl2Change(2);
    EXPECT_FALSE(window.Find("XPEditQueryStart")->visible);
    EXPECT_FALSE(window.Find("XPEditQueryEnd")->visible);
    EXPECT_EQ(Status(), "");
    // 历史成交 six days back, across the year; 出入金 thirty.
    gTradeDay = "20150105";
    frame->XPTabControl2Change(3);
    // Five days back from 5 January is 31 December, so six days give the 30th of the year before.
    EXPECT_EQ(window.Text("XPEditQueryStart"), "20141230");
    EXPECT_EQ(window.Text("XPEditQueryEnd"), "20150105");
    EXPECT_EQ(window.Text("LabelQueryStart"), "起始日期:");
    frame->XPTabControl2Change(4);
    // Thirty days back: 5 to reach 31 December and 25 more to reach the 6th.
    EXPECT_EQ(window.Text("XPEditQueryStart"), "20141206");
    // Without the centre's query the button stays hidden on 结算单.
    GetTraderApi().QueryCFMMC = nullptr;
    // The button's visibility is decided when the tab is chosen, so the tab is chosen again after
    // the entry is cleared.
    frame->XPTabControl2Change(1);
    EXPECT_FALSE(window.Find("XPButtonCFMMC")->visible);
}

TEST_F(TradeQueryPage, TheIntervalBetweenTwoPresses) {
    frame->XPTabControl2Change(0);
    frame->XPButton27Click();
    EXPECT_EQ(gSent, (std::vector<std::string>{"account:20150612:0"}));
    // The flag records which query a reply file belongs to: 100 for the funds, 102 for the
    // position details.
    EXPECT_EQ(session.queryFileFlag, 100);
    EXPECT_EQ(Status(), "正在查询资金状况...");
    // Only 3 s have passed, so nothing is sent and the status turns red.
    now += 3000;
    frame->XPButton27Click();
    EXPECT_EQ(gSent.size(), 1u);
    EXPECT_EQ(Status(), "为减轻对服务器的压力，两次查询之间应间隔 10 秒。");
    EXPECT_TRUE(Red("Label22"));
    // The refused press did not move the time: 10 s after the first one it goes.
    now += 7000;
    // Exactly 10 s after the first press it goes, so the bound itself is allowed. Had the refused
    // press restarted the interval, only 7 s would have passed.
    frame->XPButton27Click();
    EXPECT_EQ(gSent.size(), 2u);
    // The link coming back clears the time; a tick of 0 counts as 1.
    session.loginStep = 16;
    // The state starts at -1 so that the reply with 1 arrives as a change.
    session.connectionState = -1;
    Reply(kReplyConnectionState, 0, 1);
    EXPECT_EQ(session.lastQueryTick, 0u);
    session.loginStep = 16;
    // A query at tick 0 must not look like no query, which is also 0; it is stored as 1 and the
    // next press can still be held back.
    now = 0;
    frame->XPButton27Click();
    EXPECT_EQ(session.lastQueryTick, 1u);
}

TEST_F(TradeQueryPage, EachTabsRequest) {
    frame->XPTabControl2Change(1);
    window.SetText("XPEditQueryEnd", "20150611");
    Press();
    frame->XPRadioButton6Click(true);
    // The month is typed after the choice has changed; it goes out with kind 2.
    window.SetText("XPEditQueryEnd", "201505");
    Press();
    frame->XPTabControl2Change(2);
    // A failing request is still recorded, because the facade was called. The page shows the code,
    // and the file flag is set to 102 all the same.
    gResult = -2;
    Press();
    EXPECT_EQ(Status(), "查询持仓明细失败 (-2) ");
    EXPECT_TRUE(Red("Label22"));
    gResult = 0;
    EXPECT_EQ(session.queryFileFlag, 102);
    EXPECT_EQ(gSent, (std::vector<std::string>{"settle:20150611:1:0", "settle:201505:2:0", "detail"}));
}

TEST_F(TradeQueryPage, HistoryDatesAndTheSession) {
    // Reversed 出入金 dates are refused and the corrected press within the interval too.
    frame->XPTabControl2Change(4);
    window.SetText("XPEditQueryStart", "20150110");
    window.SetText("XPEditQueryEnd", "20150101");
    // The press is refused for its dates, yet it starts the interval: the start, 10 January, lies
    // after the end, 1 January.
    frame->XPButton27Click();
    EXPECT_EQ(Status(), "查询失败，起始日期应小于等于结束日期。");
    window.SetText("XPEditQueryEnd", "20150120");
    now += 3000;
    // The dates are in order now, but only 3 s have passed since the refused press, so still
    // nothing is sent.
    frame->XPButton27Click();
    EXPECT_EQ(Status(), "为减轻对服务器的压力，两次查询之间应间隔 10 秒。");
    EXPECT_TRUE(gSent.empty());
    now += 11000;
    frame->XPButton27Click();
    // The money history has no chain argument, so its line ends with the second date.
    EXPECT_EQ(gSent, (std::vector<std::string>{"money:20150110:20150120"}));
    // The trade history ends at the trading day at the latest.
    frame->XPTabControl2Change(3);
    // An end far in the future is cut to the trading day, both in the request and in the edit. The
    // start stays at six days back, 20150606.
    window.SetText("XPEditQueryEnd", "20991231");
    now += 11000;
    frame->XPButton27Click();
    EXPECT_EQ(gSent.back(), "trade:20150606:20150612:0");
    EXPECT_EQ(window.Text("XPEditQueryEnd"), "20150612");
    // Outside the futures market's session it is sent; in the session it is refused unless
    // the debug key allows it.
    FuturesMarketAt(16 * 60);
    ASSERT_FALSE(TradeWindow::IsFuturesMarketInSession());
    now += 11000;
    frame->XPButton27Click();
    // The money query and two trade queries have been sent so far.
    EXPECT_EQ(gSent.size(), 3u);
    // 600 lies between 540 and 900, so the market is open and the count stays at 3.
    FuturesMarketAt(10 * 60);
    ASSERT_TRUE(TradeWindow::IsFuturesMarketInSession());
    now += 11000;
    frame->XPButton27Click();
    EXPECT_EQ(Status(), "交易时段内不允许查询历史成交。");
    EXPECT_EQ(gSent.size(), 3u);
    // The setting is written while the page is open and works at the next press, so it is read
    // then and not when the page is created.
    tree.tree().writeFile("cfg/Setting.ini", "[Debug]\r\nAllowHisQueryAnyTime=1\r\n");
    now += 11000;
    frame->XPButton27Click();
    EXPECT_EQ(gSent.size(), 4u);
    // No market loaded: no session.
    DestroyAllMarkets();
    EXPECT_FALSE(TradeWindow::IsFuturesMarketInSession());
}

TEST_F(TradeQueryPage, HistoryRepliesAndTheCentre) {
    tree.tree().writeFile("bin/replies/hist.txt", "line 1\r\nline 2\r\n");
    // The path is relative to the bin folder, which is the library's own folder in these tests.
    const std::string path = ".\\replies\\hist.txt";
    const intptr_t reply = lib.NewText(path);
    // The page shows the file, deletes it and then frees the reply exactly once; the checks below
    // follow each of these.
    frame->OnHistoryQueryReply(0, path.c_str(), reply);
    EXPECT_EQ(window.Text("XPMemo3"), "line 1\r\nline 2\r\n");
    EXPECT_FALSE(tree.tree().exists("bin/replies/hist.txt"));
    EXPECT_EQ(lib.frees(reply), 1);
    EXPECT_EQ(Status(), "日期格式为YYYYMMDD，如20070801。");
    // A file the library names outside its own folder is shown but not deleted.
    tree.tree().writeFile("user/hist.txt", "kept");
    // The path passes through bin but ends in user. It has to be resolved before the folders are
    // compared, or the file would count as the library's own and be deleted.
    const std::string outside = "..\\bin\\..\\user\\hist.txt";
    const intptr_t other = lib.NewText(outside);
    frame->OnHistoryQueryReply(0, outside.c_str(), other);
    EXPECT_EQ(window.Text("XPMemo3"), "kept");
    EXPECT_TRUE(tree.tree().exists("user/hist.txt"));
    EXPECT_EQ(lib.frees(other), 1);
    const intptr_t failed = lib.NewText("无此记录");
    // With a status other than 0 the text is the message itself, not a path; the reply must still
    // be freed.
    frame->OnHistoryQueryReply(1, "无此记录", failed);
    EXPECT_EQ(Status(), "无此记录");
    EXPECT_TRUE(Red("Label22"));
    EXPECT_EQ(lib.frees(failed), 1);
    // A null text with no reply leaves nothing to read or free and is reported as a lack of
    // memory.
    frame->OnHistoryQueryReply(0, nullptr, 0);
    EXPECT_EQ(Status(), "查询失败，系统内存不足。");
    // The centre's statement is not held back by the interval.
    frame->XPButtonCFMMCClick();
    gResult = 5;
    // The time has not moved between the two presses, yet both requests are recorded.
    frame->XPButtonCFMMCClick();
    EXPECT_EQ(Status(), "查监控中心结算单失败 (5)");
    EXPECT_EQ(gSent, (std::vector<std::string>{"cfmmc", "cfmmc"}));
}

TEST_F(TradeQueryPage, AStatementOnThePageSetsTheChoiceTextsAgain) {
    frame->XPTabControl2Change(1);
    frame->XPRadioButton6Click(true);
    // The busy text must be replaced once the statement has arrived.
    window.SetText("Label22", "正在查询结算单...", TextColor::Blue);
    tree.tree().writeFile("bin/st.txt", "结算单");
    const std::string path = "st.txt";
    const intptr_t reply = lib.NewText(path);
    // Goes the whole way through the session and the hook instead of calling the frame. The month
    // choice is still set, so its label and hint come back, not those for a day.
    Reply(kReplySettlementInfo, 0, reply);
    EXPECT_EQ(hooks.count("OnHistoryQueryReply:0"), 1);
    EXPECT_EQ(window.Text("XPMemo3"), "结算单");
    EXPECT_FALSE(tree.tree().exists("bin/st.txt"));
    EXPECT_EQ(Status(), "月份格式为YYYYMM，如200708。不填月份则查询当月。");
    EXPECT_EQ(window.Text("LabelQueryEnd"), "查询月份:");
    EXPECT_EQ(lib.frees(reply), 1);
}

TEST_F(TradeQueryPage, AMoneyHistoryReplyFillsTheMemo) {
    window.SetText("Label22", "正在查询出入金...", TextColor::Blue);
    tree.tree().writeFile("bin/money.txt", "出入金记录");
    const intptr_t reply = lib.NewText(".\\money.txt");
    // Takes the same route as a statement; no choice between day and month is active here, so the
    // hint for dates appears.
    Reply(kReplyMoneyHistory, 0, reply);
    EXPECT_EQ(hooks.count("OnHistoryQueryReply:0"), 1);
    EXPECT_EQ(window.Text("XPMemo3"), "出入金记录");
    EXPECT_EQ(Status(), "日期格式为YYYYMMDD，如20070801。");
    EXPECT_FALSE(tree.tree().exists("bin/money.txt"));
    EXPECT_EQ(lib.frees(reply), 1);
}

TEST_F(TradeQueryPage, ExportNames) {
    // Nothing shown: no dialog, no file (a dialog nobody expected fails the test).
    frame->XPButton_ExportClick();
    EXPECT_TRUE(plat::test::shownFileDialogs().empty());
    window.SetText("XPMemo3", "a\nb\r\nc");
    // The expected dialog is queued before the click that opens it. The chosen name has no
    // extension, so the file is written as report.txt.
    plat::test::expectFileDialog(plat::test::Match("Text Files"), ConfigureMgr::GetUserFolder() + "report");
    frame->XPButton_ExportClick();
    // The single line feed becomes a CR LF pair, and the pair already there is not doubled.
    EXPECT_EQ(tree.tree().readFile("user/report.txt"), "a\r\nb\r\nc");
    // The capital extension is not taken for .txt, so the ending is added once more.
    plat::test::expectFileDialog(plat::test::Match("Text Files"), ConfigureMgr::GetUserFolder() + "other.TXT");
    frame->XPButton_ExportClick();
    EXPECT_TRUE(tree.tree().exists("user/other.TXT.txt"));
    // Cancelled: nothing more.
    plat::test::expectFileDialog(plat::test::Match("Text Files"), "");
    frame->XPButton_ExportClick();
    const auto shown = plat::test::shownFileDialogs();
    // Two exports and the cancelled one opened a dialog; the first press with an empty memo did
    // not.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].defExt, ".txt");
    EXPECT_TRUE(plat::test::unmetDialogs().empty());
}

TEST_F(TradeQueryPage, TransfersAndTheirRefusals) {
    AddBank("B1", "S1", "6222001", "X1");
    AddBank("B2", "S2", "6222002", "X2");
    window.Selection("XPComboBoxBank") = 1;
    // The three edits are filled again for each attempt, since an accepted transfer empties them.
    auto type = [&](const char* funds, const char* bank, const char* amount) {
        window.SetText("XPEditBank1", funds);
        window.SetText("XPEditBank2", bank);
        window.SetText("XPPriceEditBank2", amount);
    };
    // An amount of 0 is refused like one that is not a number; the two buttons differ only in the
    // full stop of their message.
    type("111", "222", "0");
    frame->XPButtonBank1Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "请正确填写转帐金额。");
    type("111", "222", "abc");
    frame->XPButtonBank2Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "请正确填写转帐金额");
    type("", "222", "1000");
    frame->XPButtonBank1Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "请填写资金密码");
    EXPECT_TRUE(Red("LabelBankNotice"));
    // A refusal leaves the edits as they are, so the user need not type the amount again.
    EXPECT_EQ(window.Text("XPPriceEditBank2"), "1000");
    EXPECT_TRUE(gSent.empty());
    // Accepted: the three edits are empty at once; the bank password may be empty.
    type("111", "", "1000");
    frame->XPButtonBank1Click();
    // The joined text is empty only if all three edits are.
    EXPECT_EQ(window.Text("XPEditBank1") + window.Text("XPEditBank2") + window.Text("XPPriceEditBank2"), "");
    EXPECT_EQ(window.Text("LabelBankNotice"), "正在执行转帐（银行转期货）...");
    gResult = 7;
    type("111", "222", "12.5");
    frame->XPButtonBank2Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "转帐失败 (7) ");
    // Kind 1 passes the bank account.
    gResult = 0;
    // The same bank now goes out with 6222002 in place of S2.
    gKind = 1;
    type("111", "222", "5");
    frame->XPButtonBank2Click();
    // The double colon in the first line is the empty bank password. The second line is the
    // transfer that failed with 7: it was sent all the same. The refused attempts left no line.
    EXPECT_EQ(gSent, (std::vector<std::string>{"in:B2:S2:111::1000.00:X2", "out:B2:S2:111:222:12.50:X2",
                                               "out:B2:6222002:111:222:5.00:X2"}));
    // No bank chosen: nothing.
    window.Selection("XPComboBoxBank") = -1;
    type("111", "222", "5");
    frame->XPButtonBank1Click();
    EXPECT_EQ(gSent.size(), 3u);
}

TEST_F(TradeQueryPage, BalancesRecordsAndTabs) {
    AddBank("B1", "S1", "6222001", "X1");
    window.Selection("XPComboBoxBank") = 0;
    window.SetText("XPEditBank2", "222");
    // The balance query needs the funds password just as a transfer does.
    frame->XPButtonBank3Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "请填写资金密码");
    window.SetText("XPEditBank1", "111");
    frame->XPButtonBank3Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "正在查询银行资金...");
    EXPECT_EQ(window.Text("XPEditBank1") + window.Text("XPEditBank2"), "");
    frame->XPButtonBank4Click();
    EXPECT_EQ(window.Text("LabelBankNotice"), "正在查询期货资金...");
    // Another bank: only the bank's field is unknown again.
    window.SetText("PanelBank2", "100.00");
    window.SetText("PanelBank3", "200.00");
    // Only PanelBank3 goes back to unknown; the futures funds do not depend on the bank.
    frame->XPComboBoxBankChange();
    EXPECT_EQ(window.Text("PanelBank2"), "100.00");
    EXPECT_EQ(window.Text("PanelBank3"), "待查");
    // The records share the query page's interval.
    frame->XPButtonBankQueryClick();
    // The balance and the funds queries above did not start the interval: the time has not moved,
    // yet this request goes out.
    EXPECT_EQ(window.Text("XPMemoBank"), "正在查询转帐记录...");
    now += 2000;
    frame->XPButtonBankQueryClick();
    EXPECT_EQ(window.Text("XPMemoBank"), "\r\n 为减轻对服务器的压力，两次查询之间应间隔 10 秒。");
    // The query page is refused as well, because both pages compare with the same time in the
    // session.
    frame->XPButton27Click();
    EXPECT_EQ(Status(), "为减轻对服务器的压力，两次查询之间应间隔 10 秒。");
    EXPECT_EQ(gSent, (std::vector<std::string>{"balance:B1:S1:111:222:X1", "account:20150612:0", "records:B1:S1"}));
    // The tabs and the floor notice; without the bank query only the text panel.
    session.withdrawalFloor = 500;
    frame->XPTabControl3Change(0);
    EXPECT_EQ(window.Text("LabelBankNotice"), "交易期间，出金下限为500元。");
    EXPECT_TRUE(window.Find("PanelBankTransfer")->visible);
    EXPECT_FALSE(window.Find("PanelBankRecords")->visible);
    frame->XPTabControl3Change(1);
    EXPECT_FALSE(window.Find("PanelBankTransfer")->visible);
    EXPECT_TRUE(window.Find("PanelBankRecords")->visible);
    // Without this entry the tab shows a panel with text in place of the transfer controls.
    GetTraderApi().QueryBank = nullptr;
    frame->XPTabControl3Change(0);
    EXPECT_FALSE(window.Find("PanelBank")->visible);
    EXPECT_TRUE(window.Find("PanelBankText")->visible);
}

// Takes the width and height of each line and gives its page and top position. The first line
// starts at 200, and a line that fits the width steps 1.2 heights: 50 gives 60, so the next is at
// 260. The second is 5700 / 2280 = 2.5 widths wide and steps 3.2 x 100 = 320, to 580.
TEST(TradeQueryPrint, LineStepsAndPages) {
    // Page 2480 x 3508: usable width 2280. A line 2.5 widths wide steps 3.2 line heights.
    auto p = TradeWindow::PrintLayout({{100, 50}, {5700, 100}, {10, 50}}, 2480, 3508);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], std::make_pair(0, 200));
    EXPECT_EQ(p[1], std::make_pair(0, 260));
    EXPECT_EQ(p[2], std::make_pair(0, 580));
    // A line that no longer fits starts the next page at the margin.
    p = TradeWindow::PrintLayout({{10, 3000}, {10, 100}}, 2480, 3508);
    EXPECT_EQ(p[1], std::make_pair(1, 200));
    // Too tall for an empty page: alone on its page, clipped; the next line goes on.
    p = TradeWindow::PrintLayout({{10, 50}, {10, 5000}, {10, 50}}, 2480, 3508);
    EXPECT_EQ(p[1], std::make_pair(1, 200));
    EXPECT_EQ(p[2], std::make_pair(2, 200));
}

TEST_F(TradeQueryPage, PrintingPagesAndTheCancel) {
    // The user folder is a global buffer, so it is saved here and put back at the end for the
    // tests that follow.
    char savedUserFolder[sizeof UserFolder];
    std::memcpy(savedUserFolder, UserFolder, sizeof UserFolder);
    std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
    // The sink lives on the stack and the print code keeps a pointer to it, so it is unset before
    // the test returns.
    plat::MemoryPrinterSink sink;
    plat::setPrinterSink(&sink);
    bool confirm = false;
    // Replaces the dialog and reads confirm by reference, so the same page can be cancelled first
    // and then printed.
    frame->printDialog = [&] { return confirm; };
    std::string text;
    // 300 lines are more than one page holds.
    for (int i = 0; i < 300; ++i) text += "第" + std::to_string(i) + "行\r\n";
    window.SetText("XPMemo3", text);
    frame->XPButton36Click();
    EXPECT_TRUE(sink.jobs().empty());
    confirm = true;
    frame->XPButton36Click();
    ASSERT_EQ(sink.jobs().size(), 1u);
    EXPECT_TRUE(sink.jobs()[0].ended);
    EXPECT_GE(sink.jobs()[0].pages.size(), 2u);
    // The job has a file: <user>\print\<yyyymmdd-HHMMSS>.pdf, the folder made.
    const std::string out = sink.jobs()[0].output;
    // The search is limited to position 0, which makes it a test for the prefix.
    EXPECT_EQ(out.rfind("..\\user\\print\\", 0), 0u) << out;
    // Only the length is compared, because the name holds the time of printing.
    EXPECT_EQ(out.size(), std::string("..\\user\\print\\20150612-093000.pdf").size()) << out;
    EXPECT_EQ(out.substr(out.size() - 4), ".pdf");
    EXPECT_NE(win::GetFileAttributesA("..\\user\\print"), win::INVALID_FILE_ATTRIBUTES);
    // One line too tall for an empty page goes clipped on its own page; the loop ends.
    window.SetText("XPMemo3", std::string(10000, 'W'));
    frame->XPButton36Click();
    ASSERT_EQ(sink.jobs().size(), 2u);
    EXPECT_EQ(sink.jobs()[1].pages.size(), 1u);
    plat::setPrinterSink(nullptr);
    std::memcpy(UserFolder, savedUserFolder, sizeof UserFolder);
}

}  // namespace
