// Benchmark (not a test; run by hand in the release build): a click on the classic panel's
// "下 单" with ExpressOrder on (no question) to the OrderInsert on the simulator's wire. The
// stand-in trader library talks to the in-process simulator's broker over its socket; the
// broker stamps each request it records (CLOCK_MONOTONIC) as soon as it has read and decoded
// it, before matching. Measured: from just before the button's click handler runs to that
// stamp, and, beside it, to the handler's return. The samples are one lot of m1707 bought to
// open and then sold to close, by turns (so that the account's money lasts for any number of
// them), with the fill of the one before waited for outside the measured span. Prints medians
// and p99s.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/xpeditex.h"
#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "plat/test_bench.h"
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
#include "vcl/forms.h"
#include "win/winapi.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

// ClassicSendBench runs the simulator, a trade session and an order entry in one process, logs in
// during SetUp and then drives one panel by calling its handlers directly. Trader replies arrive
// as window messages at the spy's window and are passed to session.OnTraderReply, so the waits
// have to pump messages instead of just sleeping. CsbHooks carries callbacks from the session side
// back to the OrderEntry and its panels. The contract's price is kept both in the market table and
// in the broker's book, and Quote sets the two together. Setup goes from ini files and library
// through markets and order entry to login, and teardown takes the parts down while those they
// lean on still exist.
static auto* const kClassicSendBenchEnv = plat::test::installEnv();

// Takes the vector by value, so sorting leaves the caller's samples in the order they were taken.
// The index is q times the count, cut to a whole number and held at the last element: with 1000
// samples 0.5 reads index 500 and 0.99 reads index 990. An empty vector gives 0.
double CsbQuantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// Adds the OrderEntry to the fake hooks. The pointer is null before SetUp has built the entry and
// again once TearDown begins to dismantle it; in that state cancels go to the base class alone and
// price text comes back unchanged.
class CsbHooks : public tradetest::FakeHooks {
public:
    OrderEntry* entry = nullptr;
    void OnOrderCancelled(const CZorqOrderField& o) override {
        FakeHooks::OnOrderCancelled(o);
        if (entry) entry->panels.OnOrderCancelled(o);
    }
    std::string TrimPriceText(const std::string& t) override { return entry ? entry->TrimPriceText(t) : t; }
};

class ClassicSendBench : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setStrictMessageBoxes(false);
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        sim.start();
        t.linkLibrary("RoroTrader.so", "RoroTrader.so");
        std::string ini = zqsim::roro_trader_ini(sim.ports().broker);
        const size_t at = ini.find("CallTimeoutMs=3000");
        ASSERT_NE(at, std::string::npos);
        // 18 is the length of "CallTimeoutMs=3000", so exactly that setting is swapped for the
        // 15000 one. The check above must come first, because replace throws when given npos. The
        // edited text has to be on disk before LoadTraderApi runs.
        ini.replace(at, 18, "CallTimeoutMs=15000");
        t.tree().writeFile("bin/RoroTrader.ini", ini);
        ASSERT_TRUE(LoadTraderApi());
        // The spy's window stands in for the main window: the session is given its handle here,
        // and Login passes the same handle to TradeInitialize. The handler captures this and uses
        // session, so the spy must go before the session does.
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& msg) {
            if (msg.msg == UM_TRADER_REPLY) session.OnTraderReply(msg.wParam, msg.lParam);
        });
        session.SetMainWindow(spy->hwnd());
        session.programVersion = 30010042;
        testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(0, "", {{540, 900}})}),
                              testmarkets::Info(2100, 1, "DL", 16, {testmarkets::Category(0, "", {{540, 900}})})});
        for (const char* code : {"cu1707", "al1707"}) {
            IDS* ids = testmarkets::AddContract(0, code);
            std::snprintf(g_Markets[0]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", code);
        }
        IDS* m1707 = testmarkets::AddContract(1, "m1707");
        std::snprintf(g_Markets[1]->extNames[m1707->contractIndex].code, sizeof(EXTNAME), "%s", "m1707");
        ClearExtNameMarkets();
        AddExtNameMarket(0);
        AddExtNameMarket(1);
        ClearMappedCodeCache();
        // The folder name is the account that Login uses, and Login builds the path of this same
        // Consign.ini. The file is written before the cache is cleared and before
        // LoadTradeSettings is called, so the settings are in place when they are read.
        t.tree().writeFile("user/00001234/Consign.ini", "[Config]\r\nExpressOrder=1\r\n[Script]\r\nSimpleUI=1\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        entry = std::make_unique<OrderEntry>(session, hooks, window, [] { return static_cast<uint8_t>(12); });
        hooks.entry = entry.get();
        hooks.forwardTrackTaskOrder = [this](const CZorqOrderField* o) { entry->TrackTaskOrder(o); };
        hooks.forwardTrade = [this](const Trade_Lite& tr) { entry->UpdatePositionOnTrade(tr); };
        // Login's last wait is for loginStep 12, the value this action sets.
        hooks.actions["XPButton50Click"] = [this] {
            session.loginStep = 12;
            session.autoOrdersArmed = true;
        };
        Login();
        entry->LoadTradeSettings();
        mainForm = new vcl::TForm(nullptr);
        mainForm->SetBounds(0, 0, 800, 600);
        entry->panels.mainWindow = mainForm->Handle();
    }
    // gtest runs this even when an ASSERT ended SetUp early, hence the tests for a null form and
    // an unset TradeFinalize. The form goes first, while entry and session are still there for
    // whatever its closing messages reach. hooks.entry is cleared before the entry is destroyed so
    // that a late cancel can't follow a dangling pointer.
    void TearDown() override {
        if (mainForm) mainForm->Free();
        plat::test::vclPump(200);
        session.ReleaseAllStopOrders();
        if (GetTraderApi().TradeFinalize) GetTraderApi().TradeFinalize();
        session.EndSession();
        hooks.entry = nullptr;
        entry.reset();
        spy.reset();
        sim.stop();
        ResetTradeLoggerApi();
        plat::test::setStrictMessageBoxes(true);
        ClearMappedCodeCache();
        ClearExtNameMarkets();
        DestroyAllMarkets();
    }
    // Pumps messages until the condition holds or the time in milliseconds runs out, and returns
    // false in the latter case. Callers wrap it in ASSERT_TRUE where going on would make no sense.
    bool Until(const std::function<bool()>& cond, uint32_t ms = 20000) { return plat::test::pumpUntil(cond, ms); }
    void Login() {
        t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:" + std::to_string(sim.ports().http) +
                                                  "/loginByKey.do\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        // The modal answer is set up before TradeInitialize, since the form would otherwise have
        // nobody to close it. It keeps pumping until the simulator's HTTP side has recorded a
        // POST, then ends the form with mrOk.
        plat::test::expectModal<TQueryCFMMCForm>([this](TQueryCFMMCForm& f) {
            Until([&] {
                for (auto& r : sim.requests("http"))
                    if (r.fields["method"] == "POST") return true;
                return false;
            });
            f.ModalResult = vcl::mrOk;
        });
        const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
        auto& api = GetTraderApi();
        ASSERT_EQ(api.TradeInitialize(spy->hwnd(), ZQ_TRADER_REPLY_MSG, 0, "00001234", "123456", "", consign.c_str()), 0);
        // Each query waits for the step left by the one before. The steps don't rise evenly (2, 3,
        // 4, 6, 5, 12), so the waits compare for equality; a "at least" test would let the wait
        // for 5 pass while the step is still 6.
        ASSERT_TRUE(Until([&] { return session.loginStep == 2; }));
        ASSERT_EQ(api.QueryContract(), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 3; }));
        ASSERT_EQ(api.QueryOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 4; }));
        ASSERT_EQ(api.QueryTrade(nullptr, nullptr, 1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 6; }));
        ASSERT_EQ(api.QueryExecOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 5; }));
        ASSERT_EQ(api.QueryInvestorPosition(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 12; }));
    }
    // The market table's record and the broker's book of the contract.
    void Quote(const char* code, double last, double bid, double ask, double up, double down) {
        const TradeHandle h = entry->queries.FindTradeContract(code);
        REALDATA& r = g_Markets[h.market]->realData[h.contract];
        // Table prices are whole hundredths, rounded half away from zero: 2800 becomes 280000. The
        // broker's snapshot below takes the plain doubles.
        auto raw = [](double v) { return static_cast<int32_t>(v * 100 + (v >= 0 ? 0.5 : -0.5)); };
        r.prevClose = raw(last);
        r.lastPrice = raw(last);
        r.bid[0].price = raw(bid);
        r.ask[0].price = raw(ask);
        r.limitUp = raw(up);
        r.limitDown = raw(down);
        zqsim::BookSnapshot s;
        s.last = last;
        s.bids = {{bid, 5000}};
        s.asks = {{ask, 5000}};
        s.upper = up;
        s.lower = down;
        s.pre_settle = last;
        const std::string c = code;
        sim.with_broker([&](zqsim::Broker& b) { b.book().set(c, s); });
    }

    zqsim::Simulator sim;
    tradetest::TradeTree t;
    CsbHooks hooks;
    TradeWindowFacade window;
    // Members are built in the order declared, so hooks and window must stand above the session
    // that is constructed from them. Likewise log comes before the spy that is given it.
    TradeSession session{hooks, window};
    std::unique_ptr<OrderEntry> entry;
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    vcl::TForm* mainForm = nullptr;
};

TEST_F(ClassicSendBench, ClickToOrderInsertOnTheWire) {
    sim.command("broker fill 00001234 full");
    // The limits are 10% either side of the last price of 2800, and the book's 5000 lots at each
    // best price dwarf the one-lot orders.
    Quote("m1707", 2800, 2799, 2801, 3080, 2520);
    const TradeHandle m = entry->queries.FindTradeContract("m1707");
    ASSERT_NE(m.market, 255);
    auto* panel = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 1));
    ASSERT_NE(panel, nullptr);
    panel->ResetInputs();
    panel->Show();
    panel->FollowContract(m, false);
    plat::test::pumpUntilIdle();
    std::vector<double> toWire, toReturn;
    const int samples = plat::test::benchSamples(1000);
    for (int i = 0; i < samples; ++i) {
        const bool buy = i % 2 == 0;
        // Inputs set outside the measured span: one lot bought to open, then sold to close.
        panel->SetDirection(buy ? '0' : '1');
        panel->XPRadioButton1Click(nullptr);
        panel->SetOffset(buy ? '0' : '1');
        panel->XPRadioButton3Click(nullptr);
        // Has to follow the offset click, which would overwrite the volume. The checks after the
        // pump make sure that no queued message changed the inputs again.
        panel->XPEditVol->SetText("1");  // a close proposes the whole closable volume
        plat::test::pumpUntilIdle();
        ASSERT_EQ(panel->GetDirection(), buy ? '0' : '1') << i;
        ASSERT_EQ(panel->GetVolume(), 1) << i;
        // Remembers the newest recorded request, or 0 when there is none, so that the wait after
        // the click accepts only a later one and never the previous sample's.
        const uint64_t seen = sim.requests("broker", 15).empty() ? 0 : sim.requests("broker", 15).back().n;
        const uint64_t t0 = zqsim::monotonic_ns();
        panel->XPButton2Click(panel->XPButton2);
        const uint64_t t1 = zqsim::monotonic_ns();
        // How often this polls doesn't affect the result, because the time used is the broker's
        // own stamp in the record.
        ASSERT_TRUE(Until([&] {
            const auto r = sim.requests("broker", 15);
            return !r.empty() && r.back().n > seen;
        })) << i << " busy " << panel->Busy() << " trade " << panel->CanTrade() << " orders " << session.orders.GetSize()
             << " price " << panel->GetPrice() << " vol " << panel->GetVolume() << " " << (plat::test::shownBoxes().empty() ? "" : plat::test::shownBoxes().back().text);
        const zqsim::RequestRecord rec = sim.requests("broker", 15).back();
        EXPECT_EQ(rec.fields.at("arg0"), "m1707");
        // Nanoseconds to milliseconds: a gap of 1,500,000 ns is stored as 1.5.
        toWire.push_back(static_cast<double>(rec.mono_ns - t0) / 1e6);
        toReturn.push_back(static_cast<double>(t1 - t0) / 1e6);
        // The fill comes back before the next sample.
        const int at = session.orders.GetSize() - 1;
        // The index is fixed before the wait, so the same order is watched if the list grows.
        // Without the fill, the next sample's sell would have no open lot to close.
        ASSERT_TRUE(Until([&] { return session.orders.GetSize() > at && session.orders[at].OrderStatus == '0'; }))
            << i << " " << (at >= 0 ? session.orders[at].OrderStatus : '?');
        plat::test::pumpUntilIdle();
    }
    double load[1] = {0};
    // getloadavg returns the number of values it filled in; -1 is printed when it has none. The
    // target is only printed, so a slow run doesn't fail.
    if (getloadavg(load, 1) != 1) load[0] = -1;
    std::printf("click on the order button (ExpressOrder on) to OrderInsert at the simulator's broker: median %.3f ms, "
                "p90 %.3f ms, p99 %.3f ms (target under 5 ms; %d samples, load average %.1f)\n",
                CsbQuantile(toWire, 0.5), CsbQuantile(toWire, 0.9), CsbQuantile(toWire, 0.99), samples, load[0]);
    std::printf("click on the order button to the click handler's return (the insert's reply read): median %.3f ms, p99 %.3f ms\n",
                CsbQuantile(toReturn, 0.5), CsbQuantile(toReturn, 0.99));
    panel->Close();
    plat::test::vclPump(100);
}

}  // namespace
