// Benchmark (not a test; run by hand in the release build). In process, on the fake trader
// library: the keyboard form's key 1 (买开仓) with ExpressOrder on, from the press to the
// library's OrderInsert call and to its return; the order price refresh for one pushed quote of
// the order contract. On the simulator: keys 1 and 3 of the keyboard form and 买入 and 卖出 of
// the express ticket, each with ExpressOrder on (no question), to the OrderInsert on the
// simulator's wire: the stand-in trader library talks to the in-process simulator's broker over
// its socket and the broker stamps each request it records (CLOCK_MONOTONIC) as soon as it has
// read and decoded it, before matching. The samples there are one lot of m1707 opened and then
// closed, by turns, the fill of the one before waited for outside the measured span. Prints
// medians and p99s.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "orderentry/orderentry.h"
#include "plat/test_bench.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/logger.h"
#include "sim_trader.h"
#include "support/fake_hooks.h"
#include "support/trade_tree.h"
#include "trade/cfmmcform.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "win/winapi.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

// Runs during static initialisation, so the environment is installed before main starts the tests.
static auto* const kManualOrderBenchEnv = plat::test::installEnv();

double MbNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
// Works on a copy, as it sorts. The index is q * size cut to a whole number and held to the last
// element: 0.5 of 500 samples is element 250. An empty vector gives 0.
double MbQuantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}
void MbReport(const char* what, const std::vector<double>& us, const char* target) {
    std::printf("%-44s median %9.2f us   p99 %9.2f us   (target %s)\n", what, MbQuantile(us, 0.5), MbQuantile(us, 0.99),
                target);
}
// Time of the latest call of MbInsert, in the seconds of MbNow. It is the way the stub hands its
// moment of entry back to the test.
double g_mbInsertAt = 0;
// Takes the time as its first act, so that its own work is left out of the press-to-insert span.
// It then fills in an order reference and returns 0, without any library behind it.
int MbInsert(const char*, const void*, double, int, char, char, char, char, char* ref, char*) {
    g_mbInsertAt = MbNow();
    std::strcpy(ref, "1");
    return 0;
}

TEST(ManualOrderBench, KeyOneAndTheRefreshInProcess) {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session(hooks, window);
    session.SetAccountFromLibrary();
    session.loginStep = 12;
    const TradeHandle h{1, 2, 7};
    tradetest::SetContracts(session, {{"SHFE", "rb2505", h, 1, 0}});
    IDS ids{};
    std::strcpy(ids.code, "rb2505");
    ids.priceScale = 1000;
    ids.decimals = 0;
    REALDATA real{};
    // At scale 1000 the bid and last are 3499 and the ask 3500, so the two sides of the book give
    // different prices.
    real.lastPrice = real.bid[0].price = 3499000;
    real.ask[0].price = 3500000;
    OrderEntry entry(session, hooks, window, [] { return uint8_t{0}; });
    ManualOrderForms& f = entry.forms;
    // Copies from the test's locals, which are captured by reference, so a later change of real is
    // seen at the next call.
    f.quote = [&](TradeHandle, REALDATA& r, IDS& i) {
        r = real;
        i = ids;
        return true;
    };
    f.orderContract = [&] { return h; };
    session.Settings().simpleUI = 0;
    session.Settings().expressOrder = 1;
    session.Settings().resetUI = 0;
    window.SetText("ComboBox1", "rb2505");
    window.SetText("XPEdit1", "1");
    window.SetText("XPEdit2", "对手价");
    // Replaces the entry in the API table that the order code calls. It comes after the account
    // has been set from the fake library, and from here on an insert lands in MbInsert.
    GetTraderApi().OrderInsert = MbInsert;
    std::vector<double> toInsert, toReturn, refresh;
    for (int k = 0; k < 2000; ++k) {
        const double t0 = MbNow();
        f.XPButton32Click(1);
        const double t1 = MbNow();
        // The stamp keeps its last value between presses, so the difference relies on this press
        // having reached MbInsert. The call is synchronous, hence the stamp lies between t0 and
        // t1.
        toInsert.push_back((g_mbInsertAt - t0) * 1e6);
        toReturn.push_back((t1 - t0) * 1e6);
    }
    for (int k = 0; k < 20000; ++k) {
        // The ask runs through 3500000 to 3506000 in seven steps, so two quotes in a row never
        // carry the same ask and a refresh cannot meet the price it has just handled. The change
        // is made before the clock starts.
        real.ask[0].price = 3500000 + (k % 7) * 1000;
        const double t0 = MbNow();
        f.RefreshOrderPrice(h, &real);
        refresh.push_back((MbNow() - t0) * 1e6);
    }
    MbReport("key 1 (ExpressOrder) to OrderInsert", toInsert, "1 ms");
    MbReport("key 1 (ExpressOrder) through OrderInsert", toReturn, "-");
    MbReport("RefreshOrderPrice, one pushed quote", refresh, "0.1 ms");
    session.FreeContractTable();
}

// Keeps the recording of the fake hooks and passes on to the real OrderEntry what the order flow
// needs from it. The session is built with these hooks before an OrderEntry exists, so both
// overrides must work without one.
class MbSimHooks : public tradetest::FakeHooks {
public:
    // Not owned. SetUp sets it once the OrderEntry is made, and TearDown clears it before
    // destroying that object, so a late callback finds null and not a dead pointer.
    OrderEntry* entry = nullptr;
    void OnOrderCancelled(const CZorqOrderField& o) override {
        FakeHooks::OnOrderCancelled(o);
        if (entry) entry->panels.OnOrderCancelled(o);
    }
    std::string TrimPriceText(const std::string& t) override { return entry ? entry->TrimPriceText(t) : t; }
};

// Joins the order entry code to the in-process simulator. Requests go through the loaded trader
// library to the broker; replies come back as UM_TRADER_REPLY messages to the spy's window, whose
// callback feeds them to the session. That callback runs while messages are pumped, so a wait for
// session state has to pump, as Until does.
class ManualOrderWireBench : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        // Message boxes are tolerated here so that Measure can print the text of one when a press
        // fails; TearDown turns strictness on again.
        plat::test::setStrictMessageBoxes(false);
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        // The simulator must run first, because its port numbers go into the library's ini and
        // into the login address.
        sim.start();
        t.linkLibrary("RoroTrader.so", "RoroTrader.so");
        std::string ini = zqsim::roro_trader_ini(sim.ports().broker);
        const size_t at = ini.find("CallTimeoutMs=3000");
        // The 18 in the replace is the length of this exact text, so a change of the searched text
        // needs a new length too. The check keeps replace from being called with npos, which would
        // throw. The call limit rises from 3 to 15 seconds.
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 18, "CallTimeoutMs=15000");
        t.tree().writeFile("bin/RoroTrader.ini", ini);
        ASSERT_TRUE(LoadTraderApi());
        // Only the trader's reply message is passed to the session; the others are just kept by
        // the spy.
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
        // The name markets and the cached code mapping are global. They are cleared and filled
        // after the contracts have been added, so that nothing from an earlier test answers a
        // lookup.
        ClearExtNameMarkets();
        AddExtNameMarket(0);
        AddExtNameMarket(1);
        ClearMappedCodeCache();
        t.tree().writeFile("user/00001234/Consign.ini",
                           "[Config]\r\nExpressOrder=1\r\n[Script]\r\nSimpleUI=0\r\nResetUI=0\r\n");
        // The settings file has just been written; dropping the cache makes the next read take it
        // from disk.
        ConfigureMgr::GetInstance()->ClearCache();
        entry = std::make_unique<OrderEntry>(session, hooks, window, [] { return static_cast<uint8_t>(12); });
        hooks.entry = entry.get();
        // These two forwarders use entry without a null test, so the OrderEntry has to outlive
        // whatever can still call them. TearDown therefore ends the library and the session before
        // it resets entry.
        hooks.forwardTrackTaskOrder = [this](const CZorqOrderField* o) { entry->TrackTaskOrder(o); };
        hooks.forwardTrade = [this](const Trade_Lite& tr) { entry->UpdatePositionOnTrade(tr); };
        // Takes the place of the button's handler: it sets the step 12 that the last wait in Login
        // looks for, and arms the automatic orders.
        hooks.actions["XPButton50Click"] = [this] {
            session.loginStep = 12;
            session.autoOrdersArmed = true;
        };
        Login();
        entry->LoadTradeSettings();
    }
    void TearDown() override {
        // Messages still under way are delivered while the session and the OrderEntry exist.
        plat::test::vclPump(200);
        session.ReleaseAllStopOrders();
        // TearDown also runs when an assertion ended SetUp early, perhaps before the library was
        // loaded, so the function pointer may be null. The order of the following steps matters:
        // first the library, which sends replies, then the session, the OrderEntry, the spy's
        // window and the simulator.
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
    // Handles window messages while it waits, up to 20 seconds by default, and returns false when
    // the condition was not met in time. A plain sleep would hold back the very replies being
    // waited for.
    bool Until(const std::function<bool()>& cond, uint32_t ms = 20000) { return plat::test::pumpUntil(cond, ms); }
    // Walks the session through the login queries one at a time. A result of 0 only tells that the
    // request was taken; the answer arrives later as a message and moves loginStep, so each query
    // waits for the step of the one before.
    void Login() {
        t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:" + std::to_string(sim.ports().http) +
                                                  "/loginByKey.do\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        // Registered before the first request because the form is modal and opens while a later
        // wait is pumping. The handler holds it open until the simulator has logged an HTTP POST
        // and then closes it with mrOk.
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
        ASSERT_TRUE(Until([&] { return session.loginStep == 2; }));
        ASSERT_EQ(api.QueryContract(), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 3; }));
        ASSERT_EQ(api.QueryOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 4; }));
        ASSERT_EQ(api.QueryTrade(nullptr, nullptr, 1), 0);
        // The steps do not rise evenly: trades lead to 6 and exercise orders back to 5. That is
        // why the waits compare for equality and not for at least a value.
        ASSERT_TRUE(Until([&] { return session.loginStep == 6; }));
        ASSERT_EQ(api.QueryExecOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 5; }));
        ASSERT_EQ(api.QueryInvestorPosition(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 12; }));
    }
    // The market table's record and the broker's book of the contract.
    void Quote(const char* code, double last, double bid, double ask, double up, double down) {
        // The code must be a contract the session knows after login, since the handle indexes the
        // market table unchecked.
        const TradeHandle h = entry->queries.FindTradeContract(code);
        REALDATA& r = g_Markets[h.market]->realData[h.contract];
        // Stores hundredths, rounded to the nearest: 2799 becomes 279900. The half matters because
        // 0.29 * 100 comes out just under 29 and a bare cast would give 28; negative values need
        // it subtracted.
        auto raw = [](double v) { return static_cast<int32_t>(v * 100 + (v >= 0 ? 0.5 : -0.5)); };
        r.prevClose = raw(last);
        r.lastPrice = raw(last);
        r.bid[0].price = raw(bid);
        r.ask[0].price = raw(ask);
        r.limitUp = raw(up);
        r.limitDown = raw(down);
        zqsim::BookSnapshot s;
        s.last = last;
        // 5000 lots on either side are far more than the single lots sent, so the book does not
        // limit a fill.
        s.bids = {{bid, 5000}};
        s.asks = {{ask, 5000}};
        s.upper = up;
        s.lower = down;
        s.pre_settle = last;
        const std::string c = code;
        sim.with_broker([&](zqsim::Broker& b) { b.book().set(c, s); });
    }
    // Samples of one press (the ticket set before it), to the broker's record and to the
    // press's return. The presses open a lot and close it by turns (the argument: open), so
    // that the account's money lasts for any number of samples.
    void Measure(const char* what, const std::function<int(bool)>& press, const std::function<void(bool)>& prepare) {
        std::vector<double> toWire, toReturn;
        // Even samples open and odd ones close, so an even count leaves no lot open at the end.
        const int samples = plat::test::benchSamples(500);
        for (int i = 0; i < samples; ++i) {
            const bool open = i % 2 == 0;
            prepare(open);
            // Number of the last matching request before the press, or 0 when there is none. The
            // press's own record is known by a greater number, so older ones cannot be mistaken
            // for it.
            const uint64_t seen = sim.requests("broker", 15).empty() ? 0 : sim.requests("broker", 15).back().n;
            // The broker stamps its records with the same monotonic clock in the same process, so
            // the stamp and t0 can be subtracted directly.
            const uint64_t t0 = zqsim::monotonic_ns();
            const int sent = press(open);
            const uint64_t t1 = zqsim::monotonic_ns();
            // A press has to report 1 for an order sent. Otherwise the last message box shown, if
            // there was one, is printed with the sample number.
            ASSERT_EQ(sent, 1) << i << " " << (plat::test::shownBoxes().empty() ? "" : plat::test::shownBoxes().back().text);
            // This wait may take longer than the trip itself without harm, because the sample uses
            // the broker's own stamp and not the moment the record is noticed here.
            ASSERT_TRUE(Until([&] {
                const auto r = sim.requests("broker", 15);
                return !r.empty() && r.back().n > seen;
            })) << i;
            const zqsim::RequestRecord rec = sim.requests("broker", 15).back();
            EXPECT_EQ(rec.fields.at("arg0"), "m1707");
            toWire.push_back(static_cast<double>(rec.mono_ns - t0) / 1e6);
            toReturn.push_back(static_cast<double>(t1 - t0) / 1e6);
            // The fill comes back before the next sample.
            const int at = session.orders.GetSize() - 1;
            // Status '0' is the filled state. A closing press needs the lot its predecessor
            // opened, so going on earlier could send a close with nothing to close.
            ASSERT_TRUE(Until([&] { return at >= 0 && session.orders[at].OrderStatus == '0'; })) << i;
            // Drains the remaining messages, so that their handling does not fall into the next
            // measured span.
            plat::test::pumpUntilIdle();
        }
        double load[1] = {0};
        // getloadavg returns the number of values it filled in; -1 in the printed line means that
        // the load could not be read.
        if (getloadavg(load, 1) != 1) load[0] = -1;
        std::printf("%s to OrderInsert at the simulator's broker: median %.3f ms, p90 %.3f ms, p99 %.3f ms "
                    "(target 5 ms; %d samples, load average %.1f)\n",
                    what, MbQuantile(toWire, 0.5), MbQuantile(toWire, 0.9), MbQuantile(toWire, 0.99), samples, load[0]);
        std::printf("%s to its return (the insert's result read): median %.3f ms, p99 %.3f ms\n", what,
                    MbQuantile(toReturn, 0.5), MbQuantile(toReturn, 0.99));
    }

    zqsim::Simulator sim;
    tradetest::TradeTree t;
    MbSimHooks hooks;
    TradeWindowFacade window;
    // Built from hooks and window, so it must be declared after both. The members below it refer
    // to it in turn and are destroyed before it.
    TradeSession session{hooks, window};
    std::unique_ptr<OrderEntry> entry;
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
};

TEST_F(ManualOrderWireBench, KeyOneAndBuyToTheWire) {
    // Has the broker fill orders of the account used in Login in full, without which the wait for
    // status '0' in Measure would run out.
    sim.command("broker fill 00001234 full");
    Quote("m1707", 2800, 2799, 2801, 3080, 2520);
    const TradeHandle m = entry->queries.FindTradeContract("m1707");
    // Market 255 marks a handle that was not found.
    ASSERT_NE(m.market, 255);
    ManualOrderForms& f = entry->forms;
    // The keyboard form (SimpleUI 0): key 1 is 买开仓 and key 3 卖平仓, at 对手价.
    ASSERT_EQ(session.Settings().simpleUI, 0);
    session.Settings().expressOrder = 1;
    session.Settings().resetUI = 0;
    ASSERT_EQ(entry->contractLoader.SetOrderContract(m, false, true), 1);
    Measure("keys 1 and 3 of the keyboard form by turns (ExpressOrder on)",
            [&](bool open) { return f.XPButton32Click(open ? 1 : 3); },
            [&](bool) {
                // Both fields are written again before each press, so nothing a press leaves in
                // them carries over to the next sample.
                window.SetText("XPEdit1", "1");
                window.SetText("XPEdit2", "对手价");
            });
    // The express ticket (SimpleUI 1): 买入 with the offset 开仓, then 卖出 with 平仓.
    session.Settings().simpleUI = 1;
    // The order contract is still m from the first part. Putting the empty handle there first
    // makes the next call a real change of contract under the new SimpleUI value.
    entry->contractLoader.orderContract = TradeHandle{255, 255, 0xFFFF};
    ASSERT_EQ(entry->contractLoader.SetOrderContract(m, false, true), 1);
    Measure("the express ticket's buy and sell buttons by turns (ExpressOrder on)",
            [&](bool open) { return f.XPButton1032Click(open); },
            [&](bool open) {
                // An opening sample sets no offset itself, so it relies on the state this click
                // leaves; the closing choice of the sample before must not remain.
                f.XPButton1002Click();
                if (!open) {
                    // The index counts from 0, so 2 goes with the entry numbered 3; index and text
                    // are set together to agree.
                    window.Selection("ComboBox1002") = 2;
                    window.SetText("ComboBox1002", "3.平仓");
                }
                window.SetText("XPEdit1001", "1");
            });
}

}  // namespace
