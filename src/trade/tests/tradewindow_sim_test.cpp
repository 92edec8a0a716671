// The trade window's login and the chain to trading on the simulator's broker: the login
// button calls the stand-in's TradeInitialize, the replies come back as message 2566 to the
// session, the window's list queries and "确认" run the chain to trading.
#include <gtest/gtest.h>

#include <cstring>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/logger.h"
#include "sim_trader.h"
#include "support/fake_hooks.h"
#include "support/trade_tree.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "win/winapi.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

static auto* const kTwSimEnv = plat::test::installEnv();

// The fake hooks with the trade window's operations forwarded to a real window.
class TwSimHooks : public tradetest::FakeHooks {
public:
    TradeWindow* frame = nullptr;
    void InitTradeWindow(int mode) override {
        FakeHooks::InitTradeWindow(mode);
        if (frame) frame->InitTradeWindow(mode);
    }
    void OnTradeCloseClick() override {
        calls.push_back("OnTradeCloseClick");
        if (frame) frame->OnTradeCloseClick(false);
    }
    void CloseTradeWithButton() override {
        calls.push_back("CloseTradeWithButton");
        if (frame) frame->OnTradeCloseClick(true);
    }
    void XPButton4Click(bool s) override {
        calls.push_back(s ? "XPButton4Click:sender" : "XPButton4Click");
        if (frame && !s) frame->XPButton4Click();
    }
    void XPButton20Click() override {
        calls.push_back("XPButton20Click");
        if (frame) frame->XPButton20Click();
    }
    void OnExecOrderRefreshClick() override {
        calls.push_back("OnExecOrderRefreshClick");
        if (frame) frame->OnExecOrderRefreshClick();
    }
    void OnPositionRefreshClick() override {
        calls.push_back("OnPositionRefreshClick");
        if (frame) frame->OnPositionRefreshClick();
    }
    void XPButton50Click() override {
        calls.push_back("XPButton50Click");
        if (frame) frame->XPButton50Click();
    }
    void XPButton5Click() override {
        calls.push_back("XPButton5Click");
        if (frame) frame->XPButton5Click(false);
    }
};

class TradeWindowOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setStrictMessageBoxes(false);
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        sim.start();
        // The quote side knows two of the library's contracts by their trading codes.
        MARKETINFO info = testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(0, "", {{540, 900}})});
        testmarkets::Install({info});
        for (const char* code : {"cu1707", "cu1708"}) {
            IDS* ids = testmarkets::AddContract(0, code);
            std::snprintf(g_Markets[0]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", code);
        }
        ClearExtNameMarkets();
        AddExtNameMarket(0);
        ClearMappedCodeCache();
        t.linkLibrary("RoroTrader.so", "RoroTrader.so");
        t.linkLibrary("ZaVidezo.so", "ZaVidezo.so");
        std::string ini = zqsim::roro_trader_ini(sim.ports().broker);
        const size_t at = ini.find("CallTimeoutMs=3000");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 18, "CallTimeoutMs=15000");
        t.tree().writeFile("bin/RoroTrader.ini", ini);
        t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:" + std::to_string(sim.ports().http) +
                                                  "/loginByKey.do\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& msg) {
            if (msg.msg == UM_TRADER_REPLY) session.OnTraderReply(msg.wParam, msg.lParam);
        });
        session.SetMainWindow(spy->hwnd());
        session.programVersion = 30010042;
        TradeWindowShell shell;
        shell.mainWindow = [this] { return spy->hwnd(); };
        shell.shown = [] { return true; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        hooks.frame = frame.get();
        // The centre's window of the day's first login: closed once it is up.
        plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
        frame->InitTradeWindow(0);
    }
    void TearDown() override {
        hooks.frame = nullptr;
        frame.reset();
        if (GetTraderApi().TradeFinalize) GetTraderApi().TradeFinalize();
        session.EndSession();
        spy.reset();
        sim.stop();
        ClearMappedCodeCache();
        ClearExtNameMarkets();
        DestroyAllMarkets();
        ResetTradeLoggerApi();
        plat::test::setStrictMessageBoxes(true);
    }
    // Bounded against a hang only; a step of the trade login (the contract table mapped record by
    // record) far longer on a loaded machine.
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    static constexpr uint32_t kLoginStepMs = 180000;
    void Type(const char* account, const char* password) {
        window.SetText("XPComboBox1", account);
        window.SetText("XPEdit5", password);
        window.SetText("XPEditSK1", frame->VerifyCode());
        window.Selection("XPComboBoxSecurityType") = 0;
    }

    zqsim::Simulator sim;
    tradetest::TradeTree t;
    TwSimHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::unique_ptr<TradeWindow> frame;
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
};

TEST_F(TradeWindowOnSimulator, LoginConfirmsToTrading) {
    ASSERT_EQ(window.Items("XPListBox1").size(), 3u);
    EXPECT_EQ(window.Items("XPListBox1")[0], "模拟主站(电信)");
    Type("00001234", "123456");
    const uint32_t t0 = win::GetTickCount();
    frame->XPButton5Click();
    EXPECT_EQ(window.Text("Label10"), "正在连接服务器...");
    EXPECT_FALSE(frame->controlsEnabled);
    // The typed password left the box once handed over; the unlock copy stays.
    EXPECT_EQ(window.Text("XPEdit5"), "");
    EXPECT_EQ(frame->LastPassword(), "123456");
    // Login notice (2), broker note absent, system notice (8), statement (1), confirmed.
    for (int step : {2, 8, 1}) {
        ASSERT_TRUE(Until([&] { return session.loginStep == step; }, kLoginStepMs)) << step << " " << window.Text("Label10");
        session.XPButton19Click();
    }
    ASSERT_TRUE(Until([&] { return session.loginStep == 12; }, kLoginStepMs)) << session.loginStep << " " << window.Text("Label10");
    std::printf("login to trading: %u ms\n", win::GetTickCount() - t0);
    EXPECT_TRUE(session.autoOrdersArmed);
    EXPECT_EQ(window.Text("Label14"), "模拟客户甲");
    // The exercise step passes on to the positions (no exercise support): positions and funds.
    EXPECT_EQ(hooks.count("OnExecOrderRefreshClick"), 1);
    EXPECT_GT(session.positions.GetSize(), 0);
    // The saved account: first in the user folder's list.
    const std::string file = TradeWindow::UserConsign();
    char saved[32] = {};
    win::GetPrivateProfileStringA("ZQSIM", "Account0", "", saved, sizeof saved, file.c_str());
    EXPECT_STREQ(saved, "00001234");

    // Lock and unlock with the login's password.
    frame->OnTradeLockClick();
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(frame->loginCaption, "解锁");
    EXPECT_FALSE(frame->UnlockTrade("654321"));
    EXPECT_EQ(window.Text("Label10"), "交易密码错误。");
    EXPECT_TRUE(frame->UnlockTrade("123456"));
    EXPECT_EQ(session.loginStep, 12);

    // Closing from a page asks; yes ends the session and sets the login screen up again.
    plat::test::expectMessageBox(plat::test::Match("关闭交易系统？  "), win::IDYES);
    frame->OnTradeCloseClick(true);
    EXPECT_EQ(session.loginStep, 0);
    EXPECT_EQ(frame->LastPassword(), "");
    EXPECT_EQ(session.journalHandle, 0);
    EXPECT_TRUE(frame->controlsEnabled);
    // A second login the same day: no centre form, and the statement confirmed already, so
    // the login notice passes by itself to the system notice.
    Type("00001234", "123456");
    frame->XPButton5Click();
    ASSERT_TRUE(Until([&] { return session.loginStep == 8; }, kLoginStepMs)) << window.Text("Label10");
}

TEST_F(TradeWindowOnSimulator, RefusedLoginEnablesTheControls) {
    Type("00001234", "000000");
    frame->XPButton5Click();
    ASSERT_TRUE(Until([&] { return frame->controlsEnabled; })) << window.Text("Label10");
    EXPECT_EQ(window.Text("Label10"), "用户名或密码错误");
    EXPECT_EQ(session.loginStep, 0);
}

}  // namespace
