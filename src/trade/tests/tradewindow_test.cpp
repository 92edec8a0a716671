// The trade window's login panel, lock and close on the in-process trader library, without
// controls: the login button's refusals and results, the saved accounts, the keypad, the
// unlock, the close question and the idle lock.
#include <gtest/gtest.h>

#include <functional>

#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "trade/window/tojidlg.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "win/winapi.h"

namespace {

// A namespace-scope initialiser, so the test environment is installed during static
// initialisation, before any fixture is set up.
static auto* const kTwEnv = plat::test::installEnv();
using plat::test::Match;

// Drives the frame without any form: Create is never called, so a test writes the inputs into the
// window facade by control name, calls the click handler directly and reads the results back from
// the same facade. What the frame asks of its surroundings (visibility, clock, last input, date)
// comes from the shell's callbacks, which read this fixture's fields, so a test moves time or
// hides the window by assigning a field.
class TradeLoginPanel : public ::testing::Test, public tradetest::SessionFixture {
public:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        TradeWindowShell shell;
        shell.mainWindow = [this] { return spy->hwnd(); };
        shell.shown = [this] { return shown; };
        // Flips the same field that shown reports, so a test can check both the final visibility
        // and, through the counter, how often the frame asked for a change.
        shell.toggle = [this](const char*) {
            shown = !shown;
            ++toggles;
        };
        shell.today = [] { return 20261217; };
        // The clock stands still unless a test changes it. It starts equal to the last input, so
        // the idle time is 0 at the beginning of each test.
        shell.tick = [this] { return now; };
        shell.lastInputTick = [this] { return lastInput; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        frame->LoadLoginScreen();
    }
    // The frame goes first because it works on the session and the facade. The journal is closed
    // before the logger functions are reset.
    void TearDown() override {
        frame.reset();
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    // Fills in the whole panel without logging in. The method is the index in the security list, 0
    // for 验证码 and 1 for 动态密码, and the last field carries whichever of the two codes that method
    // asks for.
    void Type(const std::string& account, const std::string& password, int method, const std::string& code) {
        window.SetText("XPComboBox1", account);
        window.SetText("XPEdit5", password);
        window.Selection("XPComboBoxSecurityType") = method;
        window.SetText("XPEditSK1", code);
    }
    // A missing key comes back as "-", so a deleted entry can be told from one saved empty. The
    // buffer keeps at most 63 characters of a value.
    std::string UserIni(const char* section, const char* key) {
        char buf[64] = {};
        win::GetPrivateProfileStringA(section, key, "-", buf, sizeof buf, TradeWindow::UserConsign().c_str());
        return buf;
    }
    // Counts the recorded requests that begin with the call's name; rfind with position 0 tests
    // the prefix only. The list grows over the whole test, so clear it first to count a single
    // login.
    int Inits() const {
        int n = 0;
        for (const std::string& r : lib.requests) n += r.rfind("TradeInitialize:", 0) == 0;
        return n;
    }
    std::unique_ptr<TradeWindow> frame;
    bool shown = true;
    int toggles = 0;
    uint32_t now = 1000000, lastInput = 1000000;
};

TEST_F(TradeLoginPanel, TheLoginScreenAfterSetUp) {
    EXPECT_EQ(window.Items("XPListBox1"), (std::vector<std::string>{"站点0", "站点1"}));
    EXPECT_EQ(window.Selection("XPListBox1"), 0);
    EXPECT_EQ(window.Items("XPComboBoxSecurityType"), (std::vector<std::string>{"验证码", "动态密码"}));
    EXPECT_EQ(window.Text("Label10"), "电信、联通用户请分别登录电信、联通站点。");
    EXPECT_EQ(window.Find("Label10")->color, TextColor::Blue);
    EXPECT_TRUE(frame->controlsEnabled);
    // The keypad deals every digit once.
    std::string digits;
    // The order of the keys is not fixed, so the captions are joined and sorted before the
    // comparison; a digit missing or dealt twice would change the sorted string.
    for (int i = 0; i < 10; ++i) digits += frame->KeyCaption(i);
    std::sort(digits.begin(), digits.end());
    EXPECT_EQ(digits, "0123456789");
    EXPECT_EQ(std::strlen(frame->VerifyCode()), 4u);
}

// Table of single deviations from a login that would succeed. Every row starts from the same
// complete input, its setup spoils or changes one thing, and the label, the library call and the
// state of the controls are then compared.
TEST_F(TradeLoginPanel, LoginButtonRefusalsAndResults) {
    struct Case {
        const char* name;
        std::function<void(TradeLoginPanel&)> setup;
        const char* label;
        bool initCalled;
        bool enabledAfter;
    };
    const std::string code = frame->VerifyCode();
    const std::vector<Case> cases = {
        {"no server", [](TradeLoginPanel& t) { t.window.Selection("XPListBox1") = -1; }, "请先选择交易服务器。", false, true},
        {"empty account", [](TradeLoginPanel& t) { t.window.SetText("XPComboBox1", ""); },
         "登录失败。请填写用户号及交易密码。", false, true},
        {"empty password", [](TradeLoginPanel& t) { t.window.SetText("XPEdit5", ""); },
         "登录失败。请填写用户号及交易密码。", false, true},
        {"code with a trailing blank",
         [code](TradeLoginPanel& t) {
             t.window.SetText("XPEditSK1", code + " ");
             t.session.autoRelogin = false;  // a re-login has no picture code to check
         },
         "请填入正确的验证码。", false, true},
        {"empty dynamic password", [](TradeLoginPanel& t) { t.Type("00001234", "123456", 1, ""); },
         "请填入正确的动态密码。", false, true},
        {"no TradeInitialize", [](TradeLoginPanel&) { GetTraderApi().TradeInitialize = nullptr; },
         "登录失败，请重新安装本软件。", false, true},
        {"0x7ffffffa", [](TradeLoginPanel& t) { t.lib.initResult = 0x7ffffffa; },
         "登录失败，文件 VUZererU2V.dll 丢失或不正确。", true, true},
        {"0x7ffffffb", [](TradeLoginPanel& t) { t.lib.initResult = 0x7ffffffb; }, "登录失败，交易初始化失败。", true, true},
        {"0x7ffffffc", [](TradeLoginPanel& t) { t.lib.initResult = 0x7ffffffc; }, "登录失败。", true, true},
        {"0x7ffffffd", [](TradeLoginPanel& t) { t.lib.initResult = 0x7ffffffd; }, "登录失败，内部错误。", true, true},
        {"0x7ffffffe", [](TradeLoginPanel& t) { t.lib.initResult = 0x7ffffffe; },
         "登录失败。内存不足，交易无法初始化。", true, true},
        {"other", [](TradeLoginPanel& t) { t.lib.initResult = 5; }, "登录失败，未知错误。", true, true},
        {"dynamic password sent", [](TradeLoginPanel& t) { t.Type("00001234", "123456", 1, "778899"); },
         "正在连接服务器...", true, false},
        {"result 0", [](TradeLoginPanel&) {}, "正在连接服务器...", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the panel up afresh, because a preceding row may have left the controls disabled or
        // no server selected. The picture code is read from the frame only after this.
        frame->LoadLoginScreen();
        lib.requests.clear();
        lib.initResult = 0;
        Type("00001234", "123456", 0, frame->VerifyCode());
        session.autoRelogin = true;
        // One row sets this pointer to null. It is kept here and put back straight after the
        // click, so the rows that follow can reach the library again.
        auto* init = GetTraderApi().TradeInitialize;
        c.setup(*this);
        // Read after the setup, since one row switches the re-login off itself. The flag must
        // survive only where the login is on its way: "result 0" has true and disabled controls,
        // so it stays true; "no server" has true and enabled controls, so it ends false.
        const bool relogin = session.autoRelogin;
        frame->XPButton5Click();
        GetTraderApi().TradeInitialize = init;
        EXPECT_EQ(window.Text("Label10"), c.label);
        EXPECT_EQ(Inits(), c.initCalled ? 1 : 0);
        EXPECT_EQ(frame->controlsEnabled, c.enabledAfter);
        // Every refusal and failure ends an automatic re-login.
        EXPECT_EQ(session.autoRelogin, relogin && !c.enabledAfter);
        session.autoRelogin = false;
        // Holds for every row that reached the library, failed results included: the server's
        // index is saved and the password box emptied whatever TradeInitialize returned.
        if (c.initCalled) {
            EXPECT_EQ(UserIni("TEST", "server"), "0");
            EXPECT_EQ(window.Text("XPEdit5"), "");
        }
    }
    // The dynamic password goes to the library; the picture code never does.
    frame->LoadLoginScreen();
    lib.requests.clear();
    Type("00001234", "123456", 1, "778899");
    frame->XPButton5Click();
    // Exactly one request, so the comparison below covers everything the login sent.
    ASSERT_EQ(lib.requests.size(), 1u);
    EXPECT_EQ(lib.requests[0], "TradeInitialize:0:00001234:123456:778899");
}

// The code is left empty, which a login by hand with method 0 may not do. The re-login flag alone
// lets this one through to the library.
TEST_F(TradeLoginPanel, AutomaticReloginSkipsThePictureCode) {
    Type("00001234", "123456", 0, "");
    session.autoRelogin = true;
    frame->XPButton5Click();
    EXPECT_EQ(window.Text("Label10"), "正在连接服务器...");
    EXPECT_EQ(Inits(), 1);
}

TEST_F(TradeLoginPanel, AFailedJournalStopsTheLogin) {
    // A plain file takes the name of the folder the journal belongs in, so the folder cannot be
    // created and opening the journal fails.
    tree.tree().writeFile("user/00001234/tradelog", "not a folder");
    // Has to be registered before the click, because the box comes up while the click is still
    // running.
    plat::test::expectMessageBox(Match("无法创建日志", "错误"), win::IDOK);
    Type("00001234", "123456", 0, frame->VerifyCode());
    session.autoRelogin = true;
    frame->XPButton5Click();
    EXPECT_EQ(Inits(), 0);
    EXPECT_FALSE(session.autoRelogin);
    EXPECT_TRUE(frame->controlsEnabled);
}

// Key 13 is Enter. The key handler returns true when it has used the key to move on, which needs a
// filled account box; with an empty one it returns false.
TEST_F(TradeLoginPanel, EnterInAFilledAccountBoxMovesOn) {
    Type("00001234", "123456", 0, frame->VerifyCode());
    EXPECT_TRUE(frame->XPComboBox1KeyUp(13));
    // Everything on the panel is filled in correctly, yet a click passed true sends nothing. The
    // other tests log in with the same input by calling without the argument.
    frame->XPButton5Click(true);
    EXPECT_EQ(Inits(), 0);
    window.SetText("XPComboBox1", "");
    EXPECT_FALSE(frame->XPComboBox1KeyUp(13));
}

TEST_F(TradeLoginPanel, SavedAccountsMoveToTheFront) {
    const std::string file = TradeWindow::UserConsign();
    // One complete login with saving ticked. Loading the screen first makes the frame read the
    // file the test has just written and gives a valid picture code; closing the journal
    // afterwards lets the next account start without one open.
    auto login = [&](const std::string& account) {
        frame->LoadLoginScreen();
        Type(account, "123456", 0, frame->VerifyCode());
        window.SetText("XPCheckBox1", "1");
        frame->XPButton5Click();
        session.CloseJournal();
    };
    tree.tree().writeFile("user/Consign.ini", "[TEST]\r\nAccountCount=3\r\nAccount0=A\r\nAccount1=B\r\nAccount2=C\r\n");
    // C is already third in A, B, C, so it moves to the front and the others shift down to C, A,
    // B. The count stays 3 because nothing is stored twice.
    login("C");
    EXPECT_EQ(UserIni("TEST", "Account0") + UserIni("TEST", "Account1") + UserIni("TEST", "Account2"), "CAB");
    EXPECT_EQ(UserIni("TEST", "AccountCount"), "3");
    tree.tree().writeFile("user/Consign.ini", "[TEST]\r\nAccountCount=2\r\nAccount0=A\r\nAccount1=B\r\n");
    // D is new, so it is put before A and B and the count grows from 2 to 3.
    login("D");
    EXPECT_EQ(UserIni("TEST", "Account0") + UserIni("TEST", "Account1") + UserIni("TEST", "Account2"), "DAB");
    EXPECT_EQ(UserIni("TEST", "AccountCount"), "3");
    EXPECT_EQ(UserIni("TEST", "SaveAccount"), "1");
    // The older single key.
    tree.tree().writeFile("user/Consign.ini", "[TEST]\r\nAccount=A\r\n");
    frame->LoadLoginScreen();
    // With no AccountCount and no numbered keys, the single Account entry fills both the list and
    // the edit field.
    EXPECT_EQ(window.Items("XPComboBox1"), (std::vector<std::string>{"A"}));
    EXPECT_EQ(window.Text("XPComboBox1"), "A");
    // A huge count reads no more than a list holds; 清空 removes every saved key.
    tree.tree().writeFile("user/Consign.ini",
                          "[TEST]\r\nAccountCount=2000000000\r\nAccount=Z\r\nAccount0=A\r\nAccount7=B\r\nAccount900=C\r\n");
    frame->LoadLoginScreen();
    // Gaps are skipped, so indexes 0 and 7 become neighbours in the list. Index 900 lies past what
    // is read although the count would cover it, and the unnumbered Z is not taken when numbered
    // accounts exist.
    EXPECT_EQ(window.Items("XPComboBox1"), (std::vector<std::string>{"A", "B"}));
    plat::test::expectMessageBox(Match("确认清空记录的所有疾风令账号？", "提示"), win::IDYES);
    frame->Label1Click();
    EXPECT_EQ(UserIni("TEST", "Account"), "-");
    // Clearing does not follow the visible list: Account900 was never shown and must go too. Only
    // the count remains, written as 0.
    EXPECT_EQ(UserIni("TEST", "Account0"), "-");
    EXPECT_EQ(UserIni("TEST", "Account900"), "-");
    EXPECT_EQ(UserIni("TEST", "AccountCount"), "0");
    EXPECT_TRUE(window.Items("XPComboBox1").empty());
}

TEST_F(TradeLoginPanel, KeypadStopsAt63Characters) {
    // One below the limit: the first 5 brings the text to 63 characters, the second is dropped
    // without changing it, and the backspace key, recognised by its caption, takes one off.
    window.SetText("XPEdit5", std::string(62, '1'));
    frame->KeypadKey("5");
    EXPECT_EQ(window.Text("XPEdit5").size(), 63u);
    frame->KeypadKey("5");
    EXPECT_EQ(window.Text("XPEdit5").size(), 63u);
    frame->KeypadKey("←退格");
    EXPECT_EQ(window.Text("XPEdit5").size(), 62u);
    // A disabled password box takes nothing.
    Type("00001234", "1", 0, frame->VerifyCode());
    // The login that starts here empties the password box and disables the controls, so the 7
    // pressed next must leave the box empty.
    frame->XPButton5Click();
    frame->KeypadKey("7");
    EXPECT_EQ(window.Text("XPEdit5"), "");
}

// The idle lock compares the shell's tick with the last input, and the lock sends the session back
// to step 0 while remembering the trading step for the unlock.
TEST_F(TradeLoginPanel, LockUnlockAndTheIdleLock) {
    Type("00001234", "123456", 0, frame->VerifyCode());
    frame->XPButton5Click();
    // Set by hand: the test skips the chain of notices and puts the session straight into trading.
    session.loginStep = 12;
    // The idle lock: never with 0, after a minute without input with 1, input restarts it.
    frame->autoLockMinutes = 0;
    // An hour without input, far beyond any short limit, so only the 0 setting can be what
    // prevents the lock.
    now += 3600000;
    frame->CheckIdleLock();
    EXPECT_FALSE(frame->locked);
    frame->autoLockMinutes = 1;
    // One minute is 60000 ms. An idle time of 59999 must not lock yet, while 60000 below does, so
    // the limit itself counts as reached.
    lastInput = now - 59999;
    frame->CheckIdleLock();
    EXPECT_FALSE(frame->locked);
    lastInput = now - 60000;
    // Hidden just before the check that locks, so that the lock has to bring the window back
    // through the shell's toggle.
    shown = false;
    frame->CheckIdleLock();
    ASSERT_TRUE(frame->locked);
    // A lock while hidden shows the window with "解锁".
    EXPECT_TRUE(shown);
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(frame->loginCaption, "解锁");
    EXPECT_EQ(window.Text("Label10"), "交易已锁定，请输入交易密码解锁。");
    EXPECT_FALSE(frame->securityShown);
    // Wrong and empty passwords keep it locked; the right one returns to trading.
    EXPECT_FALSE(frame->UnlockTrade("000000"));
    EXPECT_EQ(window.Text("Label10"), "交易密码错误。");
    EXPECT_TRUE(frame->locked);
    // An empty entry is refused like a wrong one and does not count as the password.
    EXPECT_FALSE(frame->UnlockTrade(""));
    EXPECT_TRUE(frame->locked);
    EXPECT_TRUE(frame->UnlockTrade("123456"));
    EXPECT_FALSE(frame->locked);
    EXPECT_EQ(session.loginStep, 12);
    EXPECT_TRUE(frame->UnlockTrade("anything"));  // not locked
}

// Closes at three points: step 8, still inside the login chain, where no question is asked; step
// 13 answered with no, which must change nothing; and step 13 answered with yes, which ends the
// session, hides the window and posts the order line message.
TEST_F(TradeLoginPanel, CloseAsksOnlyPastTheChain) {
    Type("00001234", "123456", 0, frame->VerifyCode());
    frame->XPButton5Click();
    session.loginStep = 8;
    frame->OnTradeCloseClick(true);  // no box: strict boxes fail on any
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(frame->LastPassword(), "");
    // The close sets the login screen up again, whose binding this fixture's in-process
    // library does not pass: its servers come back as a bound library's would.
    frame->LoadLoginScreen();
    Type("00001234", "123456", 0, frame->VerifyCode());
    frame->XPButton5Click();
    session.loginStep = 13;
    plat::test::expectMessageBox(Match("关闭交易系统？  ", "确认"), win::IDNO);
    frame->OnTradeCloseClick(true);
    // After a no, the page and the password kept for unlocking are both still there, so trading
    // goes on and a later lock can still be undone.
    EXPECT_EQ(session.loginStep, 13);
    EXPECT_EQ(frame->LastPassword(), "123456");
    plat::test::expectMessageBox(Match("关闭交易系统？  ", "确认"), win::IDYES);
    // The first close has already toggled the window, so visibility is set again and the two
    // counts below are taken as starting points rather than assumed to be 0.
    shown = true;
    const int before = toggles;
    const int lines = Posted(UM_ORDER_LINES, 0);
    frame->OnTradeCloseClick(true);
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(session.journalHandle, 0);
    EXPECT_EQ(toggles, before + 1);  // the close button hides the window
    EXPECT_FALSE(shown);
    EXPECT_EQ(Posted(UM_ORDER_LINES, 0), lines + 1);  // the charts drop their order lines
}

}  // namespace

namespace {

// Sets up no frame of its own: the tests write their settings files first and then build a frame,
// or call the loader, themselves.
class TradeWindowSetUp : public ::testing::Test, public tradetest::SessionFixture {};

// Settings come from two files, the account's own and the system copy, and from the kind of trade
// system passed as the third argument. Order settings are written into the structure, window
// settings are returned.
TEST_F(TradeWindowSetUp, TradingSettingsOfTheAccount) {
    tree.tree().writeFile("user/00001234/Consign.ini",
                          "[Script]\r\nTimeOut=8\r\nPriceOffset=2\r\nAutopending1=0\r\n[Config]\r\nHedgeFlag=1\r\n"
                          "[UI]\r\nPPercent=100000\r\nPPercentWidth=600000\r\n");
    tree.tree().writeFile("cfg/Consign.ini", "[Script]\r\nFloatUI=1\r\n");
    const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
    TradeSettings s;
    TradeWindowKeys k = LoadTradingSettings(consign, "..\\cfg\\Consign.ini", 2, s);
    EXPECT_EQ(s.timeOut, 8);
    // One key feeds several fields: TimeOut=8 sets both time-outs, and PriceOffset=2 sets the
    // buying and the selling offset.
    EXPECT_EQ(s.timeOutS, 8);
    EXPECT_EQ(s.priceOffsetS, 2);
    EXPECT_EQ(s.priceOffsetSSell, 2);
    // Kept as the character '1', not the number 1.
    EXPECT_EQ(s.hedgeFlag, '1');
    EXPECT_EQ(s.autopending1, 2);  // a trade system of kind 2 never turns an order into a pending one
    EXPECT_EQ(s.stopExpiredDefault, 1);
    // Neither saved value is used as it stands: 100000 comes back as 293023 and 600000 as 465000.
    EXPECT_EQ(k.pPercent, 293023);
    EXPECT_EQ(k.pPercentWidth, 465000);
    EXPECT_TRUE(k.floatUI);  // the system copy's default
    // Same files, kind 0: the saved 0 now survives, which shows that the 2 above came from the
    // kind and not from the file.
    LoadTradingSettings(consign, "..\\cfg\\Consign.ini", 0, s);
    EXPECT_EQ(s.autopending1, 0);
}

// Checks that setting up the window hands the loaded values on to each part of the order entry,
// not merely that they were read.
TEST_F(TradeWindowSetUp, TheOrderTasksAndStopsTakeTheSettings) {
    tree.tree().writeFile("user/00001234/Consign.ini", "[Script]\r\nTimeOut=8\r\nPriceOffset=2\r\n");
    Account();
    // Declared before the frame that gets its address, so it is destroyed after it.
    OrderEntry entry(session, hooks, window);
    TradeWindow frame(session, window, hooks, &entry, TradeWindowShell{});
    frame.InitTradeWindow(1);
    EXPECT_EQ(entry.engine.settings.timeOutS, 8);
    EXPECT_EQ(entry.engine.settings.priceOffsetS, 2);
    EXPECT_EQ(entry.stops.settings.ticksSell, 2);
    EXPECT_EQ(entry.positions.StopValidity(), 1);
    EXPECT_EQ(entry.panels.autopending1, 0);
}

// NoSK=2 preselects the dynamic password, while NoSK=1 leaves only the picture code on offer. The
// screen is loaded again after each change because the file is read then.
TEST_F(TradeWindowSetUp, DynamicPasswordByDefaultAndNoBoxWithoutTheKernel) {
    tree.tree().writeFile("cfg/Consign.ini", "[UI]\r\nNoSK=2\r\n");
    TradeWindow frame(session, window, hooks, nullptr, TradeWindowShell{});
    frame.LoadLoginScreen();
    EXPECT_EQ(window.Selection("XPComboBoxSecurityType"), 1);
    tree.tree().writeFile("cfg/Consign.ini", "[UI]\r\nNoSK=1\r\n");
    frame.LoadLoginScreen();
    EXPECT_EQ(window.Items("XPComboBoxSecurityType"), (std::vector<std::string>{"验证码"}));
    // Without the trade kernel library no box is shown and no server is offered.
    window.Items("XPListBox1") = {"kept"};
    // The list was seeded with "kept", so finding it empty proves that the set-up cleared it and
    // did not just leave it alone.
    frame.InitTradeWindow(0);
    EXPECT_TRUE(window.Items("XPListBox1").empty());
    EXPECT_EQ(window.Selection("XPListBox1"), -1);
    EXPECT_TRUE(plat::test::shownBoxes().empty());
}

// The seat box of the login panel: a seat chosen puts its two files in place, is kept as the
// user's choice and binds its library for a fresh login screen; a seat whose library is
// missing offers no server, so that no login goes through the library of the seat before;
// while a login is under way the box changes nothing.
class TradeSeatChoice : public ::testing::Test, public tradetest::SessionFixture {
protected:
    // The order matters: the seat list and seat files are written first, then the configuration
    // cache is dropped and the seats reloaded, and only then does InitTradeWindow bind the library
    // of the selected seat. A real form is needed because the tests work on the seat box itself.
    void SetUp() override {
        plat::test::resetVcl();
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        // Only the first seat's library is put in place; the one named for the second seat does
        // not exist, which makes that seat fail to bind.
        tree.linkLibrary("RoroTrader.so", "RoroTrader.so");
        tree.tree().writeFile("cfg/TraderSeat.ini",
                              "[SeatList]\r\na1=S1,席位一,RoroTrader.dll,c1.ini,k1.ini\r\n"
                              "a2=S2,席位二,NoSuchTrader.dll,c2.ini,k2.ini\r\n[User]\r\nSelectSeat=S1\r\n");
        // Each file contains its own name, so after a choice the contents of the copied file tell
        // which seat it came from.
        for (const char* f : {"c1", "k1", "c2", "k2"})
            tree.tree().writeFile(std::string("cfg/") + f + ".ini", std::string("[Seat]\r\nFile=") + f + "\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        TraderSeatMgr::GetInstance()->Reload();
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 400, 300);
        TradeWindowShell shell;
        shell.mainWindow = [this] { return form->Handle(); };
        shell.today = [] { return 20261217; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        frame->Create(form);
        frame->InitTradeWindow(0);
    }
    void TearDown() override {
        frame.reset();
        form->Free();
        plat::test::pumpUntilIdle();
        session.CloseJournal();
        ResetTradeLoggerApi();
        // The seat manager is a shared instance, so its seats are cleared here to keep them from
        // showing up in later tests.
        TraderSeatMgr::GetInstance()->Clear();
        plat::test::resetVcl();
    }
    // The user's pick of the seat box's item `position`.
    void Pick(int position) {
        // Setting the index alone does not stand for a user's choice, so the change handler is
        // called by hand afterwards, with the box as its sender.
        vcl::TComboBox* box = frame->View()->XPComboBoxSeats;
        box->SetItemIndex(position);
        if (box->OnChange) box->OnChange(box);
    }
    std::unique_ptr<TradeWindow> frame;
    vcl::TForm* form = nullptr;
};

TEST_F(TradeSeatChoice, ASeatChosenBindsItsLibraryOrOffersNoServer) {
    const std::vector<std::string> servers{"模拟主站(电信)", "模拟备站(联通)", "故障站点"};
    ASSERT_EQ(window.Items("XPComboBoxSeats"), (std::vector<std::string>{"席位一", "席位二"}));
    ASSERT_EQ(window.Items("XPListBox1"), servers);
    ASSERT_TRUE(frame->View()->XPComboBoxSeats->Enabled());

    // The rows depend on their order, each starting from the seat the one before left. Seat 1
    // first empties the server list, seat 0 must then bring it back, and the last pick of seat 1
    // must leave seat 0 and its servers untouched.
    struct Row {
        int pick;
        bool loginUnderWay;
        int seat;  // the seat in use afterwards
        bool servers;
    } rows[] = {
        {1, false, 1, false},  // the second seat's library is missing
        {0, false, 0, true},
        {1, true, 0, true},  // a login on its way keeps its seat and library
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pick);
        if (r.loginUnderWay) {
            // Disabled controls are how the frame marks a login under way; Sync carries that to
            // the real seat box.
            frame->controlsEnabled = false;
            frame->View()->Sync();
        }
        EXPECT_EQ(frame->View()->XPComboBoxSeats->Enabled(), !r.loginUnderWay);
        Pick(r.pick);
        EXPECT_EQ(TradeSeatIndex(), r.seat);
        EXPECT_EQ(TraderSeatMgr::GetInstance()->GetSelectedSeat(), r.seat);
        // Seat indexes start at 0 but the file names at 1, so seat 0 goes with c1 and k1.
        const std::string files = r.seat == 0 ? "1" : "2";
        EXPECT_EQ(tree.tree().readFile("cfg/Consign.ini"), "[Seat]\r\nFile=c" + files + "\r\n");
        EXPECT_EQ(tree.tree().readFile("cfg/Clear.ini"), "[Seat]\r\nFile=k" + files + "\r\n");
        EXPECT_EQ(window.Items("XPListBox1"), r.servers ? servers : std::vector<std::string>{});
        // The facade's list and the real list box are separate, so both are checked for the same
        // servers.
        EXPECT_EQ(frame->View()->XPListBox1->Items()->Count(), r.servers ? 3 : 0);
        if (r.loginUnderWay) continue;
        EXPECT_EQ(window.Selection("XPComboBoxSeats"), r.seat);
        if (r.servers) continue;
        // Without a server the login button goes no further.
        window.SetText("XPComboBox1", "00001234");
        window.SetText("XPEdit5", "123456");
        frame->XPButton5Click();
        EXPECT_EQ(window.Text("Label10"), "请先选择交易服务器。");
        // The refusal comes before the journal is opened, so a login without a server leaves no
        // journal behind.
        EXPECT_EQ(session.journalHandle, 0);
    }
    // A seat whose library is missing is reported only by the empty list and the label, never by a
    // message box.
    EXPECT_TRUE(plat::test::shownBoxes().empty());
}

}  // namespace

namespace {

// Starts in trading with the journal open, so that page changes can be made at once and their
// entries read back. The rights are read through the shell at each call, so a test can grant them
// halfway; addresses to open are collected instead of being opened.
class TradeFunctionPages : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        Account();
        ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
        TradeWindowShell shell;
        shell.rights = [this] { return rights; };
        shell.openURL = [this](const std::string& a) {
            opened.push_back(a);
            return true;
        };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        session.loginStep = 12;
    }
    void TearDown() override {
        frame.reset();
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    // Counts entries with this code at the start of a line, so the same digits inside another
    // field or a longer number are not counted. It closes the journal before reading the file, so
    // call it only once the test has nothing more to log.
    int Journalled(const std::string& code) {
        session.CloseJournal();
        const std::string j = tree.tree().readFile("user/00001234/tradelog/20261217.qhl");
        int n = 0;
        for (size_t at = j.find(code + "|"); at != std::string::npos; at = j.find(code + "|", at + 1))
            n += at == 0 || j[at - 1] == '\n';
        return n;
    }
    std::unique_ptr<TradeWindow> frame;
    uint8_t rights = 0;
    std::vector<std::string> opened;
};

// Walks through the entries that may refuse or leave the page alone, checking the session's step
// after each, and then through the plain page changes.
TEST_F(TradeFunctionPages, GuardedEntriesAndDialogs) {
    // 条件单 without the right warns and stays.
    plat::test::expectMessageBox(Match("您没有使用条件单的权限。  ", "警告"), win::IDOK);
    frame->SelectFunctionPage(4);
    EXPECT_EQ(session.loginStep, 12);
    rights = 8;
    frame->SelectFunctionPage(4);
    EXPECT_EQ(session.loginStep, 22);
    // 行权 while the account does not support exercise: silent, no change.
    frame->SelectFunctionPage(6);
    EXPECT_EQ(session.loginStep, 22);
    // 银期转帐 with a web address opens it and stays; without, the bank page with "待查".
    tree.tree().writeFile("cfg/Trading.ini", "[Option]\r\nBankSecuWeb=https://bank.example/\r\n");
    // The settings are cached, so a rewritten file has no effect until the cache is dropped.
    ConfigureMgr::GetInstance()->ClearCache();
    frame->SelectFunctionPage(9);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://bank.example/"}));
    EXPECT_EQ(session.loginStep, 22);
    tree.tree().writeFile("cfg/Trading.ini", "[Option]\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    frame->SelectFunctionPage(9);
    EXPECT_EQ(session.loginStep, 17);
    EXPECT_EQ(window.Text("PanelBank2"), "待查");
    EXPECT_EQ(window.Text("PanelBank3"), "待查");
    // 交易统计 opens its dialog modally (the session knows it meanwhile) and keeps the page;
    // 修改密码 and the list pages change it.
    win::HWND during = nullptr;
    // Registered first because the page selection below does not return until the dialog closes.
    // The callback runs inside that modal loop, the only time the session holds the dialog's
    // handle, so it is copied out for the check afterwards.
    plat::test::expectModal<TTongJiDlg>([&](TTongJiDlg& d) {
        during = session.statisticsDialog;
        EXPECT_EQ(d.Caption(), "交易及账户报告");
        d.Close();
    });
    frame->SelectFunctionPage(10);
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(session.statisticsDialog, nullptr);
    EXPECT_EQ(frame->StatisticsDialog(), nullptr);
    EXPECT_EQ(session.loginStep, 17);
    // Pairs of list index and login step. The steps do not simply follow the indexes (5 gives 16,
    // 8 gives 19, 11 gives 23), so each pair is checked in both directions: selecting the page
    // sets the step, and PageOfStep finds the index again.
    for (auto [index, step] : std::vector<std::pair<int, int>>{{1, 13}, {2, 14}, {3, 15}, {5, 16}, {8, 19}, {11, 23}, {0, 12}}) {
        frame->SelectFunctionPage(index);
        EXPECT_EQ(session.loginStep, step) << index;
        EXPECT_EQ(TradeWindow::PageOfStep(step), index);
    }
}

TEST_F(TradeFunctionPages, SettingsDialogCancelledOrChangingTheLayout) {
    // No dialog yet, or a cancelled one: the page stays and one 3004 is written each time.
    frame->SelectFunctionPage(7);
    // A default choice has ok unset, which counts as cancelled.
    frame->tradeSettingsDialog = [](const TradeWindowKeys&) { return TradeSettingsChoice{}; };
    frame->SelectFunctionPage(7);
    EXPECT_EQ(session.loginStep, 12);
    // 使用左右交易窗口 chosen on 查询: laid out for 查询, then step 12 for the next layout.
    frame->SelectFunctionPage(5);
    frame->tradeSettingsDialog = [&](const TradeWindowKeys& k) {
        TradeSettingsChoice c;
        c.ok = true;
        // The layouts are passed back as they came in, so the left and right window option is the
        // only change the frame sees.
        c.layOut1 = k.layOut1;
        c.layOut2 = k.layOut2;
        c.left = true;
        return c;
    };
    frame->SelectFunctionPage(7);
    // The page chosen before was 查询, step 16, so 12 here proves that the new layout moved the
    // session.
    EXPECT_EQ(session.loginStep, 12);
    EXPECT_TRUE(frame->keys.left);
    // One entry for the call without a dialog, one for the cancelled dialog and one for the
    // accepted one.
    EXPECT_EQ(Journalled("3004"), 3);
}

}  // namespace

namespace {

TEST_F(TradeFunctionPages, NoticeLinksOf511And512Characters) {
    // The fixed beginning has 17 characters, so 494 letters bring the link to 511, the longest
    // that is opened; one more makes 512, which is refused.
    const std::string link511 = "http://x.example/" + std::string(511 - 17, 'a');
    const std::string link512 = link511 + "b";
    window.SetText("XPRichEdit1", "请访问 " + link511 + " 了解\r\n" + link512 + "\r\n无链接");
    // Positions are byte offsets into the text, so the length of the Chinese prefix is taken from
    // size(); 30 more lands well inside the link.
    const int at511 = static_cast<int>(std::string("请访问 ").size()) + 30;
    EXPECT_EQ(frame->NoticeLinkClick(at511), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{link511}));
    plat::test::expectMessageBox(Match("链接地址太长。  ", "错误"), win::IDOK);
    const int at512 = static_cast<int>(window.Text("XPRichEdit1").find(link512)) + 3;
    // The result says that the click hit a link, not that it was opened: the long one still gives
    // 1 while the list of opened addresses stays at one.
    EXPECT_EQ(frame->NoticeLinkClick(at512), 1);
    EXPECT_EQ(opened.size(), 1u);
    // A click beside the links opens nothing.
    EXPECT_EQ(frame->NoticeLinkClick(static_cast<int>(window.Text("XPRichEdit1").size()) - 1), 0);
    EXPECT_EQ(frame->NoticeLinkClick(0), 0);
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace

namespace {

TEST(TradeFrame, HitTestOfTheFloatingWindow) {
    // On a 400 by 300 window the border is 3 pixels wide: x 2 is still the left edge and 3 is
    // inside, 397 is the right edge and 396 is inside. Corners win over edges. Below the top
    // border the caption runs from y 3 to 23, and 24 is client area. Docked, even the corner is
    // client area.
    const struct { bool floating; int x, y, code; } rows[] = {
        {false, 0, 0, win::HTCLIENT},       {true, 1, 1, win::HTTOPLEFT},       {true, 398, 2, win::HTTOPRIGHT},
        {true, 200, 0, win::HTTOP},         {true, 1, 298, win::HTBOTTOMLEFT},  {true, 397, 297, win::HTBOTTOMRIGHT},
        {true, 200, 299, win::HTBOTTOM},    {true, 2, 100, win::HTLEFT},        {true, 397, 100, win::HTRIGHT},
        {true, 200, 3, win::HTCAPTION},     {true, 200, 23, win::HTCAPTION},    {true, 200, 24, win::HTCLIENT},
        {true, 3, 150, win::HTCLIENT},      {true, 396, 150, win::HTCLIENT},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TradeWindow::HitTest(r.floating, 0, 0, 400, 300, r.x, r.y), r.code) << r.floating << " " << r.x << "," << r.y;
}

class TradeFramePlacement : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, TradeWindowShell{});
        consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
    }
    // A missing key gives an empty string, which the placement test uses to show that a value was
    // not written to a file.
    std::string Ini(const char* section, const char* key, const std::string& file) {
        char v[64] = {};
        win::GetPrivateProfileStringA(section, key, "", v, sizeof v, file.c_str());
        return v;
    }
    std::unique_ptr<TradeWindow> frame;
    std::string consign;
};

TEST_F(TradeFramePlacement, FloatPosAcceptedOrCentred) {
    const int m = frame->splitterMin;
    // This rectangle is refused as a whole: position and height are replaced along with the width,
    // not just corrected.
    win::WritePrivateProfileStringA("UI", "FloatPos", "10,10,150,400", consign.c_str());
    frame->OnTradeFloatClick(true);
    ASSERT_TRUE(frame->floating);
    EXPECT_EQ(frame->floatW, 800);
    EXPECT_EQ(frame->floatH, m + 51);
    // Centred on 1024 by 768, so the left edge is (1024 - 800) / 2 = 112.
    EXPECT_EQ(frame->floatX, (1024 - 800) / 2);
    EXPECT_EQ(frame->floatY, (768 - (m + 51)) / 2);
    EXPECT_EQ(Ini("Script", "FloatUI", consign), "1");
    // Floating writes the docked height to both files.
    EXPECT_EQ(Ini("UI", "WndHeight", consign), std::to_string(m));
    EXPECT_EQ(Ini("UI", "WndHeight", TradeWindow::UserConsign()), std::to_string(m));
    // Docking by the user writes the floating rectangle only to the account's file.
    win::WritePrivateProfileStringA("UI", "WndHeight", "300", consign.c_str());
    // Docking reads the height back from the account's file. The 300 had to be written after
    // floating, which itself saves the height and would have overwritten it.
    frame->OnTradeFloatClick(true);
    EXPECT_FALSE(frame->floating);
    EXPECT_EQ(Ini("Script", "FloatUI", consign), "0");
    char pos[64];
    std::snprintf(pos, sizeof pos, "%i,%i,800,%i", (1024 - 800) / 2, (768 - (m + 51)) / 2, m + 51);
    EXPECT_EQ(Ini("UI", "FloatPos", consign), pos);
    EXPECT_EQ(Ini("UI", "FloatPos", TradeWindow::UserConsign()), "");
    EXPECT_EQ(frame->dockedHeight, 300);
    // A rectangle partly outside on the left is used as saved.
    win::WritePrivateProfileStringA("UI", "FloatPos", "-200,50,300,300", consign.c_str());
    frame->OnTradeFloatClick(true);
    // With x -200 and a width of 300, 100 pixels remain on the screen, which is enough for the
    // saved position to be kept.
    EXPECT_EQ(frame->floatX, -200);
    EXPECT_EQ(frame->floatY, 50);
    EXPECT_EQ(frame->floatW, 300);
    EXPECT_EQ(frame->floatH, 300);
    // Far outside on the right: centred again.
    frame->OnTradeFloatClick(true);
    // Written only after docking, because docking saves the current rectangle under the same key.
    // At x 1000 just 24 of the 1024 pixels would show the window, so the default size of 800 is
    // used instead.
    win::WritePrivateProfileStringA("UI", "FloatPos", "1000,50,300,300", consign.c_str());
    frame->OnTradeFloatClick(true);
    EXPECT_EQ(frame->floatW, 800);
}

}  // namespace
