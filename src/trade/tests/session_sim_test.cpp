// The trade session headless on the simulator: the stand-in trader library talks to the
// broker back end and posts its replies as message 2566 through the program's PostMessageA;
// the real dispatcher handles them on this thread. The test makes the chain's calls itself.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/logger.h"
#include "sim_trader.h"
#include "support/fake_hooks.h"
#include "support/trade_tree.h"
#include "plat/test_vcl.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "win/winapi.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

static auto* const kSessionSimTestEnv = plat::test::installEnv();

class TradeOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setStrictMessageBoxes(false);
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        sim.start();
        t.linkLibrary("RoroTrader.so", "RoroTrader.so");
        // The library's calls wait up to 15 s for the back end, not the default 3 s: the first
        // login prices the broker's market, which takes longer on a loaded machine.
        std::string ini = zqsim::roro_trader_ini(sim.ports().broker);
        const size_t at = ini.find("CallTimeoutMs=3000");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 18, "CallTimeoutMs=15000");
        t.tree().writeFile("bin/RoroTrader.ini", ini);
        ASSERT_TRUE(LoadTraderApi());
        win::HMODULE m = win::GetModuleHandleA("RoroTrader.dll");
        stats = reinterpret_cast<SimTraderGetStatsFn>(win::GetProcAddress(m, "SimTrader_GetStats"));
        reset = reinterpret_cast<SimTraderResetStatsFn>(win::GetProcAddress(m, "SimTrader_ResetStats"));
        ASSERT_TRUE(stats && reset);
        reset();
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& msg) {
            if (msg.msg == UM_TRADER_REPLY) {
                // Status 4 replies are the session's own posts, not the library's, and so is
                // kind 0 (an order sent is to be stored).
                if ((msg.wParam & 0xffff) == 0) {
                } else if (((msg.wParam >> 16) & 0xffff) != 4) {
                    ++replies;
                } else {
                    ++ownPosts;
                }
                if ((msg.wParam & 0xffff) == kReplyTradingAccount) ++fundsReplies;
                if ((msg.wParam & 0xffff) == kReplyTradeReturn) returnsAfterTrade = 0;
                if ((msg.wParam & 0xffff) == kReplyOrderReturn) ++returnsAfterTrade;
                session.OnTraderReply(msg.wParam, msg.lParam);
            }
        });
        session.SetMainWindow(spy->hwnd());
        session.programVersion = 30010042;
    }
    void TearDown() override {
        if (GetTraderApi().TradeFinalize) GetTraderApi().TradeFinalize();
        session.EndSession();
        spy.reset();
        sim.stop();
        ResetTradeLoggerApi();
        plat::test::setStrictMessageBoxes(true);
    }
    // Bounded against a hang only; a step of the trade login (the contract table mapped record by
    // record) far longer on a loaded machine.
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    static constexpr uint32_t kLoginStepMs = 180000;
    bool Called(const std::string& name) { return hooks.count(name) > 0; }
    // The centre's window that the once-a-day query opens at login: its login post reaches
    // the simulator's web service; the window is closed once the post is recorded.
    void ExpectCentreWindow() {
        t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:" + std::to_string(sim.ports().http) +
                                                  "/loginByKey.do\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        plat::test::expectModal<TQueryCFMMCForm>([this](TQueryCFMMCForm& f) {
            centreUser = f.Record().UserID;
            Until([&] {
                for (auto& r : sim.requests("http"))
                    if (r.fields["method"] == "POST" && r.fields["path"].find("/loginByKey.do") != std::string::npos) {
                        centreBody = r.fields["body"];
                        return true;
                    }
                return false;
            });
            f.ModalResult = vcl::mrOk;
        });
    }
    void Login(const char* account, const char* password) {
        ExpectCentreWindow();
        const std::string consign = ConfigureMgr::GetUserFolder() + account + "\\Consign.ini";
        ASSERT_EQ(GetTraderApi().TradeInitialize(spy->hwnd(), ZQ_TRADER_REPLY_MSG, 0, account, password, "",
                                                 consign.c_str()),
                  0);
        // These accounts have a statement to confirm: the chain waits on the login notice.
        ASSERT_TRUE(Until([&] { return session.loginStep == 2; }, kLoginStepMs));
        ASSERT_TRUE(Until([&] { return !centreUser.empty(); }));
        EXPECT_EQ(centreUser, account);
    }
    // The order, trade, exercise and position queries of the chain, as the chain asks them.
    void QueryAll() {
        session.loginStep = 3;
        ASSERT_EQ(GetTraderApi().QueryOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 4; }, kLoginStepMs));
        ASSERT_EQ(GetTraderApi().QueryTrade(nullptr, nullptr, 1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 6; }, kLoginStepMs));
        ASSERT_EQ(GetTraderApi().QueryExecOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 5; }, kLoginStepMs));
        const int before = hooks.count("BroadcastPositionChange:all");
        const int funds = fundsReplies;
        const int trading = hooks.count("XPButton50Click");
        ASSERT_EQ(GetTraderApi().QueryInvestorPosition(1), 0);
        ASSERT_TRUE(Until([&] { return hooks.count("BroadcastPositionChange:all") > before; }));
        // The end of the positions asks for the funds: a record, then a file reply.
        ASSERT_TRUE(Until([&] { return fundsReplies >= funds + 2; }));
        // The funds file starts the bank steps; the floor at their end starts trading.
        ASSERT_TRUE(Until([&] { return hooks.count("XPButton50Click") > trading; }));
    }
    int Order(const char* code, double price, int volume, char dir, char offset, std::string* ref = nullptr) {
        std::string rec(240, '\0');
        std::memcpy(rec.data(), "SHFE", 4);
        std::memcpy(rec.data() + 8, code, std::strlen(code));
        char r[16] = {}, m[1024] = "手工下单";
        int res = GetTraderApi().OrderInsert(code, rec.data(), price, volume, dir, offset, '1', price == 0 ? '1' : '2', r, m);
        if (ref) *ref = r;
        return res;
    }
    int TradeVolume() const {
        int v = 0;
        for (int i = 0; i < session.trades.GetSize(); ++i) v += session.trades[i].Volume;
        return v;
    }
    // Every reply the library has posted so far is handled and its buffer given back.
    bool AllPostedHandled() {
        SimTraderStats now{};
        return plat::test::pumpUntil([&] {
            stats(&now);
            // The chain's own (5, 0) post counts among the replies handled.
            return static_cast<uint64_t>(replies) >= now.posted && now.live == 0;
        }, 15000);
    }
    void ExpectCleanLibrary() {
        // Every reply the library posted has been handled and its buffer given back before the
        // session ends. The library's I/O thread takes a buffer before it posts the reply, so
        // "handled as many as posted" alone can hold while a reply is still on its way; on a
        // loaded machine the last ones can take seconds to come through the message loop.
        // Replies the library has not read yet are not seen here: a test waits for the last
        // reply of its last call first.
        EXPECT_TRUE(AllPostedHandled());
        EXPECT_TRUE(plat::test::pumpPending());
        EXPECT_EQ(ownPosts, 0);
        GetTraderApi().TradeFinalize();
        SimTraderStats st{};
        stats(&st);
        EXPECT_EQ(st.live, 0u);
        if (st.live)
            for (int k = 0; k < SIM_TRADER_KINDS; ++k)
                if (st.issuedByKind[k]) std::printf("kind %d issued %llu posted %llu\n", k,
                                                    (unsigned long long)st.issuedByKind[k], (unsigned long long)st.postedByKind[k]);
        EXPECT_EQ(st.doubleFrees, 0u);
        EXPECT_EQ(st.unknownFrees, 0u);
        EXPECT_EQ(st.issued, st.freed);
        EXPECT_EQ(st.tempFilesLeft, 0u);
        EXPECT_EQ(st.postFailures, 0u);
    }

    zqsim::Simulator sim;
    tradetest::TradeTree t;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    SimTraderGetStatsFn stats = nullptr;
    SimTraderResetStatsFn reset = nullptr;
    int replies = 0;
    std::string centreUser, centreBody;
    int ownPosts = 0;
    int fundsReplies = 0;
    int returnsAfterTrade = 0;  // order returns handled since the last trade return
};

TEST_F(TradeOnSimulator, LoginQueriesOrdersAndLogout) {
    Login("00001234", "123456");
    // The centre's login post: the fields in order, the key id in decimal, the version.
    EXPECT_EQ(centreBody.rfind("companyID=0001&userid=00001234&keyid=", 0), 0u) << centreBody;
    EXPECT_NE(centreBody.find("&pcompinfo=ZQ&productinfo=QMR&productversion=V3.1.42"), std::string::npos) << centreBody;
    // The account folder is in force from the login reply on, with its SimpleUI.
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetAccountFolder(), "00001234");
    EXPECT_EQ(session.orderEntryMode, 0);  // SimpleUI defaults to 1: the order-panel tabs
    QueryAll();
    EXPECT_GE(hooks.count("OnOrderRadioClick"), 1);
    EXPECT_EQ(hooks.count("XPButton20Click"), 1);
    EXPECT_EQ(hooks.count("OnExecOrderRefreshClick"), 1);
    EXPECT_EQ(hooks.count("OnPositionRefreshClick"), 1);
    ASSERT_TRUE(Until([&] { return window.Text("Label22") == "日期格式为YYYYMMDD，如20070801。"; }));

    // An order that fills: its return, then its trade; the stores and lists follow.
    session.loginStep = 12;
    sim.command("broker fill 00001234 full");
    const int ordersBefore = session.orders.GetSize();
    std::string ref;
    ASSERT_EQ(Order("cu1707", 46010, 2, '0', '0', &ref), 0);
    ASSERT_TRUE(Until([&] { return TradeVolume() == 2; }));
    EXPECT_EQ(session.orders.GetSize(), ordersBefore + 1);
    int oi = -1;
    for (int i = 0; i < session.orders.GetSize(); ++i)
        if (FieldText(session.orders[i].OrderRef) == ref) oi = i;
    ASSERT_GE(oi, 0);
    Until([&] { return session.orders[oi].OrderStatus == '0'; });
    EXPECT_EQ(session.orders[oi].OrderStatus, '0');
    EXPECT_EQ(session.orders[oi].VolumeTraded, 2);
    EXPECT_EQ(OrderStatusText(session.orders[oi]), "已成交");
    EXPECT_EQ(window.List(kTradeList).At(0).cells[5], "2");
    EXPECT_EQ(hooks.count("UpdatePositionOnTrade"), 1);
    // Positions after the fill.
    QueryAll();
    bool haveLong = false;
    for (int i = 0; i < session.positions.GetSize(); ++i)
        haveLong |= FieldText(session.positions[i].InstrumentID) == "cu1707" && session.positions[i].PosiDirection == '2';
    EXPECT_TRUE(haveLong);

    ExpectCleanLibrary();
    session.EndSession();
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetAccountFolder(), "");
    EXPECT_TRUE(sim.violations().empty());
}

TEST_F(TradeOnSimulator, FillNoticesRepeatedAndStaleReturns) {
    sim.command("broker fill 00005678 full");
    Login("00005678", "888888");
    QueryAll();
    session.loginStep = 12;
    // A notice that arrives twice adds one trade.
    ASSERT_EQ(sim.add_rule("broker on=fill nth=1 -> dup-notice"), "");
    ASSERT_EQ(Order("cu1707", 46010, 2, '0', '0'), 0);
    ASSERT_TRUE(Until([&] { return TradeVolume() >= 2; }));
    // The second notice leaves the broker with the first.
    ASSERT_TRUE(AllPostedHandled());
    EXPECT_EQ(TradeVolume(), 2);
    EXPECT_EQ(session.trades.GetSize(), 1);
    sim.clear_rules("broker");
    // A stale return after the fill does not move the order back.
    sim.command("broker set 00005678 report trades");
    ASSERT_EQ(sim.add_rule("broker on=fill -> stale-return"), "");
    std::string ref;
    ASSERT_EQ(Order("cu1707", 46010, 1, '0', '0', &ref), 0);
    ASSERT_TRUE(Until([&] { return TradeVolume() >= 3; }));
    // The stale return follows the trade: the checks below are about it, so it must have been
    // handled (on a loaded machine it can be well behind the trade).
    ASSERT_TRUE(Until([&] { return returnsAfterTrade >= 1; }));
    ASSERT_TRUE(AllPostedHandled());
    int oi = -1;
    for (int i = 0; i < session.orders.GetSize(); ++i)
        if (FieldText(session.orders[i].OrderRef) == ref) oi = i;
    ASSERT_GE(oi, 0);
    EXPECT_EQ(session.orders[oi].OrderStatus, '0');
    EXPECT_EQ(hooks.ordersSeen.back().OrderStatus, '0');
    EXPECT_EQ(TradeVolume(), 3);
    sim.clear_rules("broker");
    ExpectCleanLibrary();
    for (const auto& v : sim.violations()) ADD_FAILURE() << v.peer << " " << v.code << " " << v.text;
}

TEST_F(TradeOnSimulator, ContractsWithoutQuoteSideEndTheLogin) {
    Login("00001234", "123456");
    ASSERT_EQ(GetTraderApi().QueryContract(), 0);
    ASSERT_TRUE(Until([&] { return Called("OnTradeCloseClick"); }));
    // No quote-side markets are loaded here: every contract stays out of the table.
    EXPECT_FALSE(session.instruments.empty());
    EXPECT_EQ(session.contractCount, 0);
    EXPECT_EQ(window.Text("Label10"), "没有可以交易的合约。");
    EXPECT_FALSE(t.tree().exists("user/00001234/Contract.dat"));
    ExpectCleanLibrary();
}

TEST_F(TradeOnSimulator, ContractTableFromTheLibrarysContracts) {
    // The quote side knows three of the library's contracts by their trading codes.
    MARKETINFO info = testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(0, "", {{540, 900}})});
    testmarkets::Install({info});
    for (const char* code : {"al1707", "cu1708", "cu1707"}) {
        IDS* ids = testmarkets::AddContract(0, code);
        std::snprintf(g_Markets[0]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", code);
    }
    ClearExtNameMarkets();
    AddExtNameMarket(0);
    ClearMappedCodeCache();
    t.tree().writeFile("user/00001234/Consign.ini",
                       "[Script]\r\nSimpleUI=0\r\n[DefVol]\r\ncu=2\r\n[AutoBuyStop]\r\ncu=3,6,1\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    Login("00001234", "123456");
    EXPECT_EQ(session.orderEntryMode, 1);  // SimpleUI other than 1: the embedded order area
    ASSERT_EQ(GetTraderApi().QueryContract(), 0);
    ASSERT_TRUE(Until([&] { return session.loginStep == 3; }, kLoginStepMs));
    ASSERT_EQ(session.contractCount, 3);
    EXPECT_STREQ(session.contracts[0].InstrumentID, "al1707");
    EXPECT_STREQ(session.contracts[1].InstrumentID, "cu1708");
    EXPECT_STREQ(session.contracts[2].InstrumentID, "cu1707");
    EXPECT_STREQ(session.contracts[2].ExchangeID, "SHFE");
    EXPECT_EQ(session.contracts[2].Multiplier, 5);
    EXPECT_EQ(session.contracts[2].PriceTick, 10);
    EXPECT_EQ(session.contracts[2].DefVol, 2);
    EXPECT_EQ(session.contracts[2].BuyStopTicks, 3u);
    EXPECT_EQ(session.contracts[2].BuyProfitTicks, 6u);
    EXPECT_EQ(session.contracts[2].BuyAutoValue, 1u);
    EXPECT_EQ(session.contracts[0].DefVol, 1);
    ASSERT_EQ(session.productNames.GetSize(), 2);
    EXPECT_STREQ(session.productNames[0].name, "al");
    EXPECT_STREQ(session.productNames[1].name, "cu");
    EXPECT_GT(session.instruments.size(), 3u);
    EXPECT_FALSE(t.tree().exists("user/00001234/Contract.dat"));
    // SHFE separates close-today in the library: today's fill is today's part of the position.
    EXPECT_TRUE(session.NeedsCloseToday(session.contracts[2]));
    session.loginStep = 12;
    sim.command("broker fill 00001234 full");
    ASSERT_EQ(Order("cu1707", 46010, 2, '0', '0'), 0);
    ASSERT_TRUE(Until([&] { return TradeVolume() == 2; }));
    session.ClearStores();  // as the refresh handler empties the stores before its queries
    QueryAll();
    const InvestorPosition_Lite* today = nullptr;
    for (int i = 0; i < session.positions.GetSize(); ++i)
        if (FieldText(session.positions[i].InstrumentID) == "cu1707" && session.positions[i].PosiDirection == '2')
            today = session.positions[i].Part == 2 ? &session.positions[i] : today;
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->Volume, 2);
    EXPECT_DOUBLE_EQ(today->OpenPrice, 46010);
    EXPECT_NE(today->Handle.market, 255);
    ExpectCleanLibrary();
    ClearMappedCodeCache();
    ClearExtNameMarkets();
    DestroyAllMarkets();
}

// The whole login chain on the simulator, driven only by the replies and the user's "确认":
// the login notice, the trade system's notice, the settlement statement and its confirmation,
// then contracts, orders, trades, positions, funds, banks and the floor, to trading. The
// refresh handlers are the order entry's; here they ask the library as those handlers do.
TEST_F(TradeOnSimulator, LoginChainToTrading) {
    MARKETINFO info = testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(0, "", {{540, 900}})});
    testmarkets::Install({info});
    for (const char* code : {"al1707", "cu1708", "cu1707"}) {
        IDS* ids = testmarkets::AddContract(0, code);
        std::snprintf(g_Markets[0]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", code);
    }
    ClearExtNameMarkets();
    AddExtNameMarket(0);
    ClearMappedCodeCache();
    auto& api = GetTraderApi();
    hooks.actions["XPButton4Click"] = [&] {
        session.orders.RemoveAll();
        EXPECT_EQ(api.QueryOrder(session.loginStep <= 10 ? 1 : 0), 0);
    };
    hooks.actions["XPButton20Click"] = [&] {
        session.trades.RemoveAll();
        EXPECT_EQ(api.QueryTrade(nullptr, nullptr, 1), 0);
    };
    // Without [Option] SupportOptionExec no exercise orders: on to the positions.
    hooks.actions["OnExecOrderRefreshClick"] = [&] {
        session.loginStep = 5;
        session.positions.RemoveAll();
        EXPECT_EQ(api.QueryInvestorPosition(1), 0);
    };
    hooks.actions["XPButton50Click"] = [&] {
        session.autoRelogin = false;
        session.loginStep = 12;
        session.autoOrdersArmed = true;
    };
    Login("00001234", "123456");
    EXPECT_EQ(hooks.count("InitTradeWindow:1"), 1);
    EXPECT_FALSE(window.Text("XPRichEdit1").empty());  // the login notice
    session.XPButton19Click();
    ASSERT_TRUE(Until([&] { return session.loginStep == 8; }, kLoginStepMs));  // the trade system's notice
    EXPECT_FALSE(window.Text("XPRichEdit1").empty());
    session.XPButton19Click();
    ASSERT_TRUE(Until([&] { return session.loginStep == 1; }, kLoginStepMs));  // the statement
    EXPECT_NE(window.Text("XPRichEdit1").find("00001234"), std::string::npos);
    session.XPButton19Click();
    ASSERT_TRUE(Until([&] { return session.loginStep == 12; }, kLoginStepMs)) << session.loginStep << " "
                                                                       << window.Text("Label10");
    EXPECT_EQ(hooks.count("OnTradeCloseClick"), 0);
    EXPECT_EQ(session.contractCount, 3);
    EXPECT_EQ(session.banks.GetSize(), 2);
    EXPECT_EQ(window.Items("XPComboBoxBank").size(), 2u);
    EXPECT_GT(session.positions.GetSize(), 0);
    EXPECT_EQ(hooks.count("XPButton50Click"), 1);
    EXPECT_EQ(ownPosts, 0);

    // The broker forces a re-login: the chain runs again without a question (the statement is
    // confirmed for the day; the centre is not asked twice a day).
    hooks.actions["OnTradeCloseClick"] = [&] { session.EndSession(); };
    // Whether the re-login runs as the automatic one, read when it starts: the chain may reach
    // its end (which clears the flag) before the wait below sees the start.
    bool automaticAtStart = false;
    hooks.actions["XPButton5Click"] = [&] {
        automaticAtStart = session.autoRelogin;
        const std::string id = window.Text("XPComboBox1");
        const std::string consign = ConfigureMgr::GetUserFolder() + id + "\\Consign.ini";
        EXPECT_EQ(api.TradeInitialize(spy->hwnd(), ZQ_TRADER_REPLY_MSG, 0, id.c_str(), window.Text("XPEdit5").c_str(), "",
                                      consign.c_str()),
                  0);
    };
    hooks.tradeMenuChecked = false;
    hooks.autoOrders = true;
    sim.command("broker relogin 00001234");
    ASSERT_TRUE(Until([&] { return hooks.count("XPButton5Click") == 1; }));
    EXPECT_TRUE(automaticAtStart);
    EXPECT_EQ(hooks.count("N37Click"), 1);
    EXPECT_EQ(window.Text("XPComboBox1"), "00001234");
    ASSERT_TRUE(Until([&] { return session.loginStep == 12; }, kLoginStepMs)) << session.loginStep << " "
                                                                       << window.Text("Label10");
    EXPECT_FALSE(session.autoRelogin);
    EXPECT_EQ(hooks.count("FillCheckList"), 0);  // passed over with automatic orders present
    EXPECT_EQ(hooks.count("XPButton50Click"), 2);
    EXPECT_EQ(session.contractCount, 3);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetAccountFolder(), "00001234");
    ExpectCleanLibrary();
    for (const auto& v : sim.violations()) ADD_FAILURE() << v.peer << " " << v.code << " " << v.text;
    ClearMappedCodeCache();
    ClearExtNameMarkets();
    DestroyAllMarkets();
}

}  // namespace

namespace {

TEST_F(TradeOnSimulator, ShortCancelRefusalsAreReadWithinTheirText) {
    // The library sends its cancel refusals without the order reference before the text.
    t.tree().writeFile("bin/RoroTrader.ini",
                       t.tree().readFile("bin/RoroTrader.ini") + "\r\n[Test]\r\nShortCancelRefusals=1\r\n");
    Login("00005678", "888888");
    QueryAll();
    session.loginStep = 12;
    CZorqOrderField o{};
    CopyField(o.InstrumentID, "cu1707");
    CopyField(o.OrderRef, "999999");  // no such order: refused with "找不到该委托"
    plat::test::expectMessageBox(plat::test::Match("找不到该委托", "错误"), win::IDOK);
    ASSERT_EQ(GetTraderApi().OrderAction(&o, ""), 0);
    EXPECT_TRUE(Until([&] { return plat::test::unmetMessageBoxes().empty(); }));
    ExpectCleanLibrary();
    for (const auto& v : sim.violations()) ADD_FAILURE() << v.peer << " " << v.code << " " << v.text;
}

}  // namespace
