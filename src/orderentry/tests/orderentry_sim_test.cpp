// The order entry headless on the simulator: the stand-in trader library talks to the broker
// back end and posts its replies through the program's PostMessageA, the real dispatcher hands
// them to the order entry. Quotes are scripted: the same prices go into the market table the
// tasks price from and into the broker's book the orders are matched against. Every
// OrderInsert / OrderAction is recorded on its way to the library; the tick count of the task
// engine is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/mouseorderpanel.h"
#include "plat/atomic_file.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/logger.h"
#include "sim_trader.h"
#include "support/fake_hooks.h"
#include "support/journal_sink.h"
#include "support/trade_tree.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "win/winapi.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

static auto* const kOrderentrySimTestEnv = plat::test::installEnv();

// The recorded calls of the library's insert and cancel, forwarded to the real entry points.
struct CallLog {
    static CallLog* current;
    TraderApi saved;
    std::vector<std::string> calls;
    // Called as an insert returns, before its caller goes on.
    std::function<void()> afterInsert;
};
CallLog* CallLog::current = nullptr;

int RecordInsert(const char* code, const void* rec, double price, int volume, char d, char o, char h, char type,
                 char* ref, char* msg) {
    CallLog& l = *CallLog::current;
    char line[1400];
    std::snprintf(line, sizeof line, "OrderInsert|%s|%c|%c|%c|%.3f|%d|%c|%s", code, d, o, h, price, volume, type, msg);
    l.calls.push_back(line);
    const int r = l.saved.OrderInsert(code, rec, price, volume, d, o, h, type, ref, msg);
    if (l.afterInsert) l.afterInsert();
    return r;
}

int RecordAction(const void* order, const char* note) {
    CallLog& l = *CallLog::current;
    l.calls.push_back(std::string("OrderAction|") + static_cast<const CZorqOrderField*>(order)->OrderRef + "|" + note);
    return l.saved.OrderAction(order, note);
}

// The fake main window's hooks, with the order entry's own answers where this subsystem gives
// them.
class EntryHooks : public tradetest::FakeHooks {
public:
    OrderEntry* entry = nullptr;
    void SubmitPendingOrders(const char* e) override {
        FakeHooks::SubmitPendingOrders(e);
        if (entry) entry->SubmitPendingOrders(e);
    }
    void LoadPendingOrders() override {
        FakeHooks::LoadPendingOrders();
        if (entry) entry->LoadPendingOrders();
    }
    int ordersComplete = 0;
    void OnOrderListComplete() override {
        ++ordersComplete;
        if (entry) entry->OnOrderListComplete();
    }
    void OnOrderCancelled(const CZorqOrderField& o) override {
        FakeHooks::OnOrderCancelled(o);
        if (entry) entry->panels.OnOrderCancelled(o);
    }
    std::string TrimPriceText(const std::string& t) override { return entry ? entry->TrimPriceText(t) : t; }
};

class OrderEntryOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setStrictMessageBoxes(false);
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        journal = std::make_unique<oetest::JournalSink>();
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
        ASSERT_NE(stats, nullptr);
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& msg) {
            if (msg.msg == UM_TRADER_REPLY) {
                // Not the library's: status 4 and kind 0 (an order sent is to be stored).
                if (((msg.wParam >> 16) & 0xffff) != 4 && (msg.wParam & 0xffff) != 0) ++replies;
                session.OnTraderReply(msg.wParam, msg.lParam);
            }
        });
        session.SetMainWindow(spy->hwnd());
        session.programVersion = 30010042;
        // The quote side knows the library's contracts of two exchanges by their codes.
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
        t.tree().writeFile("user/00001234/Consign.ini",
                           "[Script]\r\nSimpleUI=1\r\nAutopending1=1\r\nPriceOffset=1\r\nPriceOffsetS=0\r\n"
                           "PriceOffsetSSell=0\r\nStopTrigger=1\r\nActionOnLimitS=1\r\n");
        ConfigureMgr::GetInstance()->ClearCache();

        entry = std::make_unique<OrderEntry>(session, hooks, window, [this] { return rights; });
        hooks.entry = entry.get();
        hooks.forwardTrackTaskOrder = [this](const CZorqOrderField* o) { entry->TrackTaskOrder(o); };
        hooks.forwardTaskCancelError = [this](const char* b) { return entry->OnTaskCancelError(b); };
        hooks.forwardTaskInsertError = [this](const char* text) { entry->OnTaskInsertError(text); };
        hooks.forwardTrade = [this](const Trade_Lite& tr) { entry->UpdatePositionOnTrade(tr); };
        hooks.actions["XPButton50Click"] = [this] {
            session.loginStep = 12;
            session.autoOrdersArmed = true;
        };
        entry->engine.tick = [this] { return now; };
        entry->engine.onLogLine = [this](const std::string& l) {
            const size_t at = l.find("> ");
            taskLog.push_back(l.empty() || at == std::string::npos ? l : l.substr(at + 2));
        };
        Login();
        entry->LoadTradeSettings();
        calls.saved = GetTraderApi();
        CallLog::current = &calls;
        GetTraderApi().OrderInsert = RecordInsert;
        GetTraderApi().OrderAction = RecordAction;
    }
    void TearDown() override {
        CallLog::current = nullptr;
        if (calls.saved.OrderInsert) {
            GetTraderApi().OrderInsert = calls.saved.OrderInsert;
            GetTraderApi().OrderAction = calls.saved.OrderAction;
        }
        session.ReleaseAllStopOrders();
        if (GetTraderApi().TradeFinalize) GetTraderApi().TradeFinalize();
        session.EndSession();
        hooks.entry = nullptr;
        entry.reset();
        spy.reset();
        sim.stop();
        journal.reset();
        ResetTradeLoggerApi();
        plat::test::setStrictMessageBoxes(true);
        ClearMappedCodeCache();
        ClearExtNameMarkets();
        DestroyAllMarkets();
    }
    // Bounded against a hang only; a step of the trade login (the contract table mapped record by
    // record) far longer on a loaded machine.
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    static constexpr uint32_t kLoginStepMs = 180000;

    // Login, contracts and the day's queries up to the automatic orders' arming.
    void Login() {
        t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:" + std::to_string(sim.ports().http) +
                                                  "/loginByKey.do\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        // The margin centre's window of the day's first login: closed once its post went out.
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
        ASSERT_TRUE(Until([&] { return session.loginStep == 2; }, kLoginStepMs));
        ASSERT_EQ(api.QueryContract(), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 3; }, kLoginStepMs));
        ASSERT_EQ(session.contractCount, 3);
        session.loginStep = 3;
        ASSERT_EQ(api.QueryOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 4; }, kLoginStepMs));
        ASSERT_EQ(api.QueryTrade(nullptr, nullptr, 1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 6; }, kLoginStepMs));
        ASSERT_EQ(api.QueryExecOrder(1), 0);
        ASSERT_TRUE(Until([&] { return session.loginStep == 5; }, kLoginStepMs));
        ASSERT_EQ(api.QueryInvestorPosition(1), 0);
        ASSERT_TRUE(Until([&] { return hooks.count("XPButton50Click") > 0; }));
        ASSERT_TRUE(Until([&] { return session.loginStep == 12; }, kLoginStepMs));
        ASSERT_TRUE(session.autoOrdersArmed);
        cu = Handle("cu1707");
        al = Handle("al1707");
        m = Handle("m1707");
        ASSERT_NE(cu.market, 255);
        ASSERT_NE(m.market, 255);
    }
    TradeHandle Handle(const char* code) const { return entry->queries.FindTradeContract(code); }
    // One scripted quote: the market table's record and the broker's book of the contract.
    void Quote(const char* code, double last, double bid, double ask, double up, double down) {
        const TradeHandle h = Handle(code);
        REALDATA& r = g_Markets[h.market]->realData[h.contract];
        auto raw = [](double v) { return static_cast<int32_t>(v * 100 + (v >= 0 ? 0.5 : -0.5)); };
        r.prevClose = raw(last);
        r.lastPrice = raw(last);
        r.bid[0].price = raw(bid);
        r.ask[0].price = raw(ask);
        r.limitUp = raw(up);
        r.limitDown = raw(down);
        zqsim::BookSnapshot s;
        s.last = last;
        if (bid > 0) s.bids = {{bid, 50}};
        if (ask > 0) s.asks = {{ask, 50}};
        s.upper = up;
        s.lower = down;
        s.pre_settle = last;
        const std::string c = code;
        sim.with_broker([&](zqsim::Broker& b) { b.book().set(c, s); });
    }
    // The quote pushed to the automatic orders.
    void Push(const char* code) {
        const TradeHandle h = Handle(code);
        REALDATAEX none{};
        entry->CheckStopOrders(h, g_Markets[h.market]->realData[h.contract], &none,
                               g_Markets[h.market]->contracts[h.contract]);
    }
    // One second of the trade timer.
    void Second() {
        now += 1000;
        entry->OnTradeTimer();
        EXPECT_TRUE(plat::test::pumpPending());
    }
    bool TasksDone() { return Until([&] { return entry->tasks.empty(); }); }
    std::vector<std::string> Calls(size_t from = 0) const {
        return std::vector<std::string>(calls.calls.begin() + static_cast<long>(std::min(from, calls.calls.size())),
                                         calls.calls.end());
    }
    std::vector<std::string> Since(int code, size_t from) const {
        std::vector<std::string> all = journal->Of(code);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }
    bool Logged(const std::string& line) const {
        return std::find(taskLog.begin(), taskLog.end(), line) != taskLog.end();
    }
    int PositionVolume(const char* code, char dir) const {
        int v = 0;
        for (int i = 0; i < session.positions.GetSize(); ++i)
            if (FieldText(session.positions[i].InstrumentID) == code && session.positions[i].PosiDirection == dir)
                v += session.positions[i].Volume;
        return v;
    }
    int TradesOf(const char* code) const {
        int n = 0;
        for (int i = 0; i < session.trades.GetSize(); ++i) n += FieldText(session.trades[i].InstrumentID) == code;
        return n;
    }
    int PositionIndex(const char* code, char dir) const {
        for (int i = 0; i < session.positions.GetSize(); ++i)
            if (FieldText(session.positions[i].InstrumentID) == code && session.positions[i].PosiDirection == dir)
                return i;
        return -1;
    }
    static OrderScript Task(const char* code, char dir, char offset, int volume, const char* desc, bool chained = false,
                            int kind = 0) {
        OrderScript s;
        std::snprintf(s.code, sizeof s.code, "%s", code);
        s.description = desc;
        s.direction = dir;
        s.offset = offset;
        s.hedge = '1';
        s.volume = volume;
        s.chained = chained;
        s.kind = kind;
        return s;
    }
    // The library's buffers all came back and the back end saw no fault.
    void ExpectCleanLibrary() {
        // Every posted reply handled and its buffer given back; on a loaded machine the last
        // replies can take longer than a few seconds to come through the message loop. Replies
        // the library has not read yet are not seen here: a test waits for the last reply of
        // its last call first.
        SimTraderStats now{};
        plat::test::pumpUntil([&] {
            stats(&now);
            return static_cast<uint64_t>(replies) >= now.posted && now.live == 0;
        }, 15000);
        EXPECT_TRUE(plat::test::pumpPending());
        GetTraderApi().TradeFinalize();
        SimTraderStats st{};
        stats(&st);
        EXPECT_EQ(st.live, 0u);
        EXPECT_EQ(st.doubleFrees, 0u);
        EXPECT_EQ(st.unknownFrees, 0u);
        EXPECT_EQ(st.tempFilesLeft, 0u);
        for (const auto& v : sim.violations()) ADD_FAILURE() << v.peer << " " << v.code << " " << v.text;
    }

    zqsim::Simulator sim;
    tradetest::TradeTree t;
    EntryHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::unique_ptr<oetest::JournalSink> journal;
    std::unique_ptr<OrderEntry> entry;
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    SimTraderGetStatsFn stats = nullptr;
    CallLog calls;
    std::vector<std::string> taskLog;
    uint32_t now = 0xFFFFF000u;  // the task engine's tick count, 4 s before it wraps
    uint8_t rights = 12;
    int replies = 0;
    TradeHandle cu{}, al{}, m{};
};

TEST_F(OrderEntryOnSimulator, ReversalsRefusalsAndAStopThroughTheBroker) {
    sim.command("broker fill 00001234 full");
    Quote("cu1707", 46000, 45990, 46010, 48300, 43700);
    Quote("al1707", 13800, 13795, 13805, 14490, 13110);
    // A short of aluminium opened from a panel: the position comes from the trade return.
    ASSERT_TRUE(entry->panels.SendOrder(al, '1', '0', '1', 13795, 2));
    ASSERT_TRUE(Until([&] { return PositionVolume("al1707", '3') == 2; }));
    ASSERT_EQ(PositionVolume("cu1707", '2'), 3);  // yesterday's long of the account

    // Reversing both: a close and a chained open each; each open goes once its close filled.
    const size_t c0 = calls.calls.size(), j11 = journal->Of(3011).size(), j15 = journal->Of(3015).size();
    entry->tasks = {Task("cu1707", '1', '1', 3, "反手铜（平仓）"), Task("cu1707", '1', '0', 3, "反手铜（开仓）", true),
                    Task("al1707", '0', '3', 2, "反手铝（平今）"), Task("al1707", '0', '0', 2, "反手铝（开仓）", true)};
    entry->engine.StartOrderTasks();
    ASSERT_TRUE(TasksDone());
    EXPECT_EQ(Calls(c0), (std::vector<std::string>{
                             "OrderInsert|cu1707|1|1|1|45980.000|3|2|反手铜（平仓）",
                             "OrderInsert|al1707|0|3|1|13810.000|2|2|反手铝（平今）",
                             "OrderInsert|cu1707|1|0|1|45980.000|3|2|反手铜（开仓）",
                             "OrderInsert|al1707|0|0|1|13810.000|2|2|反手铝（开仓）",
                         }));
    EXPECT_EQ(Since(3011, j11), (std::vector<std::string>{
                                    "cu1707|1|1|1|45980.000|3|自动|0|0.000", "al1707|0|3|1|13810.000|2|自动|0|0.000",
                                    "cu1707|1|0|1|45980.000|3|自动|0|0.000", "al1707|0|0|1|13810.000|2|自动|0|0.000"}));
    const std::vector<std::string> events = Since(3015, j15);
    EXPECT_EQ(std::count(events.begin(), events.end(), "0|0|0|全部成交"), 4);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "0||0|所有任务均已结束");
    EXPECT_EQ(session.loginStep, 12);
    ASSERT_TRUE(Until([&] { return PositionVolume("cu1707", '3') == 3 && PositionVolume("al1707", '2') == 2; }));
    EXPECT_EQ(PositionVolume("cu1707", '2'), 0);
    EXPECT_EQ(PositionVolume("al1707", '3'), 0);

    // A close beyond the closable volume is accepted, then refused (reply 6): its task fails
    // and its chained open is dropped unsent.
    const size_t c1 = calls.calls.size(), j15b = journal->Of(3015).size();
    entry->tasks = {Task("cu1707", '0', '1', 5, "平空"), Task("cu1707", '0', '0', 5, "开多", true)};
    entry->engine.StartOrderTasks();
    ASSERT_TRUE(TasksDone());
    EXPECT_EQ(Calls(c1), std::vector<std::string>{"OrderInsert|cu1707|0|1|1|46020.000|5|2|平空"});
    EXPECT_TRUE(Logged("错误: 任务无法完成。平仓数量超过可平仓数量"));
    EXPECT_TRUE(Logged("由于前一任务未能完成，[开多]已被撤销。"));
    EXPECT_EQ(Since(3015, j15b).back(), "0||1|所有任务均已结束，其中1个任务失败");
    EXPECT_EQ(hooks.count("OnTaskInsertError"), 1);
    entry->engine.XPButton19Click();
    EXPECT_EQ(session.loginStep, 12);

    // A stop of the short copper fires on the pushed quote with only the stop right: its close
    // task is sent and filled.
    rights = 4;
    const int i = PositionIndex("cu1707", '3');
    ASSERT_GE(i, 0);
    ASSERT_TRUE(session.PositionAddStop(i, 3, 46100, 0, 0, 0, 0));
    const size_t c2 = calls.calls.size();
    Quote("cu1707", 46050, 46040, 46060, 48300, 43700);
    Push("cu1707");
    EXPECT_EQ(Calls(c2).size(), 0u);
    Quote("cu1707", 46100, 46090, 46110, 48300, 43700);
    Push("cu1707");
    ASSERT_TRUE(TasksDone());
    ASSERT_EQ(Calls(c2).size(), 1u);
    // Today's short on SHFE closes with close-today, at the ask (no offset for stop tasks).
    EXPECT_EQ(Calls(c2)[0].rfind("OrderInsert|cu1707|0|3|1|46110.000|3|2|对 cu1707(卖,投,今仓) 执行止损", 0), 0u)
        << Calls(c2)[0];
    EXPECT_EQ(journal->Of(3009).size() >= 1, true);
    ASSERT_TRUE(Until([&] { return PositionVolume("cu1707", '3') == 0; }));
    Push("cu1707");  // nothing left to fire
    EXPECT_EQ(Calls(c2).size(), 1u);

    // Limit-down with no bid: a stop task falls back to the ask, unwatched.
    rights = 12;
    Quote("m1707", 2760, 0, 2760, 3036, 2760);
    const size_t c3 = calls.calls.size();
    const int tradesBefore = TradesOf("m1707");
    entry->tasks = {Task("m1707", '1', '1', 2, "止损", false, 1)};
    entry->engine.StartOrderTasks();
    EXPECT_TRUE(entry->tasks.empty());
    EXPECT_EQ(Calls(c3), std::vector<std::string>{"OrderInsert|m1707|1|1|1|2760.000|2|2|止损"});
    EXPECT_TRUE(Logged("警告: 没有买盘，可能为跌停状态。使用卖一价下单（可能无法成交）。"));
    // The broker fills it; its trade is the last reply the order brings (the insert returns
    // before its replies are read).
    ASSERT_TRUE(Until([&] { return TradesOf("m1707") > tradesBefore; }));
    ExpectCleanLibrary();
}

TEST_F(OrderEntryOnSimulator, ListsCancelsAnInPlaceChangeAndAQuickReverse) {
    Quote("cu1707", 46000, 45990, 46010, 48300, 43700);
    Quote("al1707", 13800, 13795, 13805, 14490, 13110);
    sim.command("broker fill 00001234 full al1707");
    sim.command("broker fill 00001234 never cu1707");
    std::vector<std::string> boxes;
    entry->listCommands.box = [&](const std::string& text, const char* caption, unsigned) {
        boxes.push_back(std::string(caption) + ":" + text);
        return win::IDOK;
    };
    auto working = [&](double price) {
        for (int i = 0; i < session.orders.GetSize(); ++i)
            if (session.orders[i].LimitPrice == price && session.orders[i].OrderStatus == '3') return i;
        return -1;
    };
    // A filled short of aluminium and two resting copper buys.
    ASSERT_TRUE(entry->panels.SendOrder(al, '1', '0', '1', 13795, 1));
    ASSERT_TRUE(Until([&] { return PositionVolume("al1707", '3') == 1; }));
    ASSERT_TRUE(entry->panels.SendOrder(cu, '0', '0', '1', 45900, 1));
    ASSERT_TRUE(entry->panels.SendOrder(cu, '0', '0', '1', 45910, 1));
    ASSERT_TRUE(Until([&] { return working(45900) >= 0 && working(45910) >= 0; }));

    // The lists in all three groupings.
    for (int mode = 0; mode < 3; ++mode) {
        session.tradeListMode = mode;
        entry->fills.FillTrades();
        EXPECT_GE(window.List(kTradeList).Count(), 1) << mode;
    }
    session.ordersWorkingOnly = false;
    entry->fills.FillOrders();
    EXPECT_EQ(window.List(kOrderList).Count(), session.orders.GetSize());
    session.ordersWorkingOnly = true;
    entry->fills.FillOrders();
    EXPECT_EQ(window.List(kOrderList).Count(), 2);
    session.ordersWorkingOnly = false;

    // Three rows, one of them traded: two cancels and the partial failure.
    int traded = -1;
    for (int i = 0; i < session.orders.GetSize(); ++i)
        if (FieldText(session.orders[i].InstrumentID) == "al1707" && session.orders[i].OrderStatus == '0') traded = i;
    ASSERT_GE(traded, 0);
    size_t c0 = calls.calls.size();
    entry->listCommands.OnOrderCancelClick({traded, working(45900), working(45910)});
    std::vector<std::string> sent = Calls(c0);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("OrderAction|", 0) == 0; }),
              2);
    EXPECT_EQ(boxes, (std::vector<std::string>{"失败:部分委托撤单失败，委托号为空或处于不可撤状态。  "}));
    ASSERT_TRUE(Until([&] { return working(45900) < 0 && working(45910) < 0; }));

    // An in-place price change: the cancel, then the resend at the new price on its return.
    ASSERT_TRUE(entry->panels.SendOrder(cu, '0', '0', '1', 45920, 1));
    ASSERT_TRUE(Until([&] { return working(45920) >= 0; }));
    const std::string ref = FieldText(session.orders[working(45920)].OrderRef);
    entry->listCommands.confirm = [](const char*, const char*, const std::string&) { return 1; };
    c0 = calls.calls.size();
    ASSERT_EQ(entry->listCommands.ModifyPrice(ref, 45930), 0);
    ASSERT_TRUE(Until([&] { return working(45930) >= 0; }));
    sent = Calls(c0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("OrderAction|", 0), 0u);
    EXPECT_EQ(sent[1].rfind("OrderInsert|cu1707|0|0|1|45930.000|1|", 0), 0u) << sent[1];
    // Its duplicated cancellation return sends nothing more.
    int cancelled = -1;
    for (int i = 0; i < session.orders.GetSize(); ++i)
        if (FieldText(session.orders[i].OrderRef) == ref) cancelled = i;
    ASSERT_GE(cancelled, 0);
    entry->panels.OnOrderCancelled(session.orders[cancelled]);
    EXPECT_EQ(Calls(c0).size(), 2u);
    ASSERT_EQ(entry->listCommands.OnOrderCancelAllClick(), 1);
    ASSERT_TRUE(Until([&] { return working(45930) < 0; }));

    // A quick reverse of two positions: four tasks, each open after its close.
    sim.command("broker fill 00001234 full cu1707");
    entry->fills.FillPositions(true);
    const std::vector<int> rows{PositionIndex("cu1707", '2'), PositionIndex("al1707", '3')};
    ASSERT_GE(rows[0], 0);
    ASSERT_GE(rows[1], 0);
    ASSERT_EQ(PositionVolume("cu1707", '2'), 3);
    c0 = calls.calls.size();
    entry->listCommands.PositionQuick(1, rows, session.positions.GetSize(), true);
    EXPECT_EQ(entry->tasks.size(), 4u);
    ASSERT_TRUE(TasksDone());
    sent = Calls(c0);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("OrderInsert|", 0) == 0; }),
              4);
    ASSERT_TRUE(Until([&] { return PositionVolume("cu1707", '3') == 3 && PositionVolume("al1707", '2') == 1; }));
    ExpectCleanLibrary();
}

TEST_F(OrderEntryOnSimulator, RepeatedNoticesAndStaleReturnsCountEachFillOnce) {
    Quote("al1707", 13800, 13795, 13805, 14490, 13110);
    sim.command("broker fill 00001234 full");
    sim.command("broker set 00001234 report fillnotice");
    // Replies posted by the library since here against the replies the spy handled since here
    // (the library's count runs over the whole program).
    auto handledReplies = [&] {
        uint64_t n = 0;
        for (const plat::test::SpyMessage& m : log) n += m.msg == UM_TRADER_REPLY;
        return n;
    };
    SimTraderStats start{};
    stats(&start);
    const uint64_t handledAtStart = handledReplies();
    auto allPostedHandled = [&] {
        SimTraderStats st{};
        return plat::test::pumpUntil([&] {
            stats(&st);
            return handledReplies() - handledAtStart >= st.posted - start.posted && st.live == 0;
        }, 15000);
    };
    auto tradeRows = [&] {
        session.tradeListMode = 0;
        entry->fills.FillTrades();
        int n = 0;
        for (int i = 0; i < window.List(kTradeList).Count(); ++i)
            n += window.List(kTradeList).At(i).cells[1] == "al1707";
        return n;
    };
    auto tradedVolume = [&] {
        int v = 0;
        for (int i = 0; i < session.trades.GetSize(); ++i)
            if (FieldText(session.trades[i].InstrumentID) == "al1707") v += session.trades[i].Volume;
        return v;
    };
    // A fill notice that comes twice: one trade, one row, two lots to close.
    ASSERT_EQ(sim.add_rule("broker on=fill nth=1 -> dup-notice"), "");
    ASSERT_TRUE(entry->panels.SendOrder(al, '1', '0', '1', 13795, 2));
    ASSERT_TRUE(Until([&] { return PositionVolume("al1707", '3') == 2; }));
    ASSERT_TRUE(allPostedHandled());  // the repeated or stale reply came through too
    EXPECT_EQ(tradedVolume(), 2);
    EXPECT_EQ(tradeRows(), 1);
    EXPECT_EQ(PositionVolume("al1707", '3'), 2);
    EXPECT_EQ(entry->queries.GetClosableVolume(al, '3', '1', '1'), 2);
    sim.clear_rules("broker");
    // An older state after the fill: the fill counts once.
    sim.command("broker set 00001234 report trades");
    ASSERT_EQ(sim.add_rule("broker on=fill -> stale-return"), "");
    ASSERT_TRUE(entry->panels.SendOrder(al, '1', '0', '1', 13795, 1));
    ASSERT_TRUE(Until([&] { return PositionVolume("al1707", '3') == 3; }));
    ASSERT_TRUE(allPostedHandled());  // the repeated or stale reply came through too
    EXPECT_EQ(tradedVolume(), 3);
    EXPECT_EQ(tradeRows(), 2);
    EXPECT_EQ(entry->queries.GetClosableVolume(al, '3', '1', '1'), 3);
    sim.clear_rules("broker");
    ExpectCleanLibrary();
}

TEST_F(OrderEntryOnSimulator, TimeOutsTheTwentySecondRuleAndOpeningTriggerOrders) {
    Quote("cu1707", 46000, 45990, 46010, 48300, 43700);
    Quote("m1707", 2800, 2799, 2801, 3080, 2520);
    // One lot per publication slot, and the clock of the simulator stands still.
    sim.command("broker fill 00001234 partial:1 cu1707");
    sim.command("broker fill 00001234 partial:1 m1707");
    struct Row {
        const char* code;
        int reInput;
    };
    for (const Row& r : {Row{"cu1707", 1}, Row{"m1707", 0}}) {
        SCOPED_TRACE(r.code);
        entry->engine.settings.reInput = r.reInput;
        const size_t c0 = calls.calls.size();
        entry->tasks = {Task(r.code, '1', '1', 3, "平多")};
        entry->engine.StartOrderTasks();
        ASSERT_TRUE(Until([&] {
            const CZorqOrderField* o = entry->GetOrder(session.orders.GetSize() - 1);
            return o && o->VolumeTraded == 1;
        }));
        const std::string ref = FieldText(entry->GetOrder(session.orders.GetSize() - 1)->OrderRef);
        for (int s = 0; s < 4; ++s) Second();
        EXPECT_EQ(Calls(c0).size(), 1u);
        sim.command(std::string("broker fill 00001234 full ") + r.code);
        Second();  // 5 s across the tick wrap: the unfilled rest is cancelled
        ASSERT_TRUE(TasksDone());
        const std::vector<std::string> sent = Calls(c0);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[1], "OrderAction|" + ref + "|自动撤单");
        EXPECT_EQ(journal->Of(3013).back(), ref + "|自动");
        if (r.reInput) {
            EXPECT_TRUE(Logged("委托 " + ref + " 撤单成功。"));
            ASSERT_EQ(sent.size(), 3u);
            EXPECT_EQ(sent[2], "OrderInsert|cu1707|1|1|1|45980.000|2|2|平多");
            EXPECT_EQ(journal->Of(3015).back(), "0||0|所有任务均已结束");
        } else {
            EXPECT_TRUE(Logged("委托 " + ref + " 撤单成功，任务完成。"));
            EXPECT_EQ(sent.size(), 2u);
        }
        // The new order's fill comes back on its own time.
        const int left = r.reInput ? 0 : 10 - 1;
        EXPECT_TRUE(Until([&] { return PositionVolume(r.code, '2') == left; })) << PositionVolume(r.code, '2');
        now = 0xFFFFF000u;
    }

    // An order whose returns never come (the broker's are swallowed): no exchange number to
    // cancel by, the task fails at 20 s, counted across the tick wrap.
    ASSERT_EQ(sim.add_rule("broker slot=15 contract=m1707 -> then 21:0"), "");
    const size_t c1 = calls.calls.size();
    entry->tasks = {Task("m1707", '1', '1', 1, "平多")};
    entry->engine.StartOrderTasks();
    for (int s = 1; s < 20; ++s) {
        Second();
        ASSERT_FALSE(entry->tasks.empty()) << s;
    }
    Second();
    EXPECT_TRUE(entry->tasks.empty());
    EXPECT_TRUE(Logged("错误: 由于委托号为空，20 秒内未能撤单。[平多]无法完成。"));
    EXPECT_EQ(Calls(c1).size(), 1u);  // nothing could be cancelled
    entry->engine.XPButton19Click();
    sim.clear_rules("broker");

    // Both exchanges close. A stop task refused there becomes an opening-trigger order (the
    // trade system's kind is 0); so does a panel order under Autopending1=1, without a box.
    sim.command("broker exch SHFE close");
    sim.command("broker exch DCE close");
    const int boxesBefore = static_cast<int>(plat::test::shownBoxes().size());
    const size_t c2 = calls.calls.size(), j08 = journal->Of(3008).size();
    entry->tasks = {Task("cu1707", '1', '1', 1, "止损", false, 1)};
    entry->engine.StartOrderTasks();
    ASSERT_TRUE(TasksDone());
    ASSERT_TRUE(entry->panels.SendOrder(m, '1', '1', '1', 2799, 1));
    EXPECT_EQ(static_cast<int>(plat::test::shownBoxes().size()), boxesBefore);
    EXPECT_EQ(Calls(c2), (std::vector<std::string>{"OrderInsert|cu1707|1|1|1|45990.000|1|2|止损",
                                                    "OrderInsert|m1707|1|1|1|2799.000|1|2|手工下单"}));
    std::vector<std::string> pending;
    for (int i = 0; i < session.orders.GetSize(); ++i)
        if (session.orders[i].OrderStatus == 'p') pending.push_back(FieldText(session.orders[i].OrderRef));
    EXPECT_EQ(pending, (std::vector<std::string>{"10000001", "10000002"}));
    EXPECT_TRUE(Logged("下单出错，已添加为开盘触发单 10000001。不是交易时间"));
    EXPECT_EQ(Since(3008, j08), (std::vector<std::string>{"0|自动|10000001|cu1707|45990.000|1|1|1|1",
                                                          "0|手动|10000002|m1707|2799.000|1|1|1|1"}));
    // SHFE opens: its opening-trigger order goes with its price type, the DCE one stays.
    const size_t c3 = calls.calls.size();
    sim.command("broker fill 00001234 full");
    sim.command("broker exch SHFE open");
    ASSERT_TRUE(Until([&] { return hooks.count("SubmitPendingOrders:SHFE") > 0; }));
    ASSERT_TRUE(Until([&] { return session.FindOrder("10000001") < 0; }));
    EXPECT_EQ(Calls(c3), std::vector<std::string>{"OrderInsert|cu1707|1|1|1|45990.000|1|2|cu1707|1|1|1|45990.000|1|自动"});
    const int dce = session.FindOrder("10000002");
    ASSERT_GE(dce, 0);
    EXPECT_EQ(session.orders[dce].OrderStatus, 'p');
    const int tradesBefore = TradesOf("m1707");
    sim.command("broker exch DCE open");
    ASSERT_TRUE(Until([&] { return session.FindOrder("10000002") < 0; }));
    EXPECT_EQ(Calls(c3).size(), 2u);
    // The order sent is filled; its trade is the last reply it brings.
    ASSERT_TRUE(Until([&] { return TradesOf("m1707") > tradesBefore; }));
    ExpectCleanLibrary();
}

// The keyboard form through the broker: a buy at 对手价 with ManualOffset goes one tick over
// the ask; a refusal on a closed exchange under Autopending1 1 becomes an opening-trigger order
// without a box and goes out once when the exchange opens.
TEST_F(OrderEntryOnSimulator, KeyboardFormOrdersAndAClosedMarket) {
    sim.command("broker fill 00001234 full");
    Quote("cu1707", 46000, 45990, 46010, 48300, 43700);
    TradeSettings& set = session.Settings();
    set.simpleUI = 0;
    set.expressOrder = 1;
    set.manualOffset = 1;
    set.resetUI = 0;
    const double tick = session.FindTradeContract("cu1707")->PriceTick;
    window.SetText("ComboBox1", "cu1707");
    window.SetText("XPEdit1", "1");
    window.SetText("XPEdit2", "对手价");
    const size_t c0 = calls.calls.size();
    ASSERT_EQ(entry->forms.XPButton32Click(1), 1);
    char line[128];
    std::snprintf(line, sizeof line, "OrderInsert|cu1707|0|0|1|%.3f|1|2|手工下单", 46010 + tick);
    EXPECT_EQ(Calls(c0), std::vector<std::string>{line});
    ASSERT_TRUE(Until([&] { return PositionVolume("cu1707", '2') > 0; }));
    // Closed: kept as an opening-trigger order, no box, Pending.dat written.
    sim.command("broker exch SHFE close");
    set.autopending1 = 1;
    set.manualOffset = 0;
    window.SetText("XPEdit2", "45990");
    const int boxes = static_cast<int>(plat::test::shownBoxes().size());
    const size_t c1 = calls.calls.size(), j08 = journal->Of(3008).size();
    ASSERT_EQ(entry->forms.XPButton32Click(3), 1);  // 卖平仓
    EXPECT_EQ(static_cast<int>(plat::test::shownBoxes().size()), boxes);
    EXPECT_EQ(Calls(c1), std::vector<std::string>{"OrderInsert|cu1707|1|1|1|45990.000|1|2|手工下单"});
    ASSERT_EQ(Since(3008, j08).size(), 1u);
    EXPECT_EQ(Since(3008, j08)[0].rfind("0|手动|", 0), 0u);
    EXPECT_NE(Since(3008, j08)[0].find("|cu1707|45990.000|1|1|1|1"), std::string::npos);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(entry->pending.PendingPath(), bytes));
    EXPECT_EQ(bytes.compare(0, 6, "ZQPO03"), 0);
    EXPECT_EQ((bytes.size() - 6) % 240, 0u);
    const size_t c2 = calls.calls.size();
    sim.command("broker exch SHFE open");
    ASSERT_TRUE(Until([&] { return hooks.count("SubmitPendingOrders:SHFE") > 0; }));
    ASSERT_TRUE(Until([&] { return Calls(c2).size() == 1; }));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Calls(c2).size(), 1u);
    ExpectCleanLibrary();
}

// The broker refuses the keyboard form's order synchronously with "不是交易时间": under
// Autopending1 1 the order is kept as an opening-trigger order without a box, Pending.dat holds
// exactly its record, and it goes out once when the exchange opens. Had the program stopped
// as the library took it, the file it left and the broker's orders of the next query do not
// send it again.
TEST_F(OrderEntryOnSimulator, KeyboardFormRefusedOutOfHoursWaitsForTheOpen) {
    sim.command("broker fill 00001234 full");
    Quote("cu1707", 46000, 45990, 46010, 48300, 43700);
    TradeSettings& set = session.Settings();
    set.simpleUI = 0;
    set.expressOrder = 1;
    set.autopending1 = 1;
    set.resetUI = 0;
    ASSERT_EQ(sim.add_rule("broker slot=15 contract=cu1707 times=1 -> sync-result 1 \"不是交易时间\""), "");
    window.SetText("ComboBox1", "cu1707");
    window.SetText("XPEdit1", "2");
    window.SetText("XPEdit2", "45990");
    const int boxes = static_cast<int>(plat::test::shownBoxes().size());
    const size_t c0 = calls.calls.size();
    ASSERT_EQ(entry->forms.XPButton32Click(1), 1);
    EXPECT_EQ(static_cast<int>(plat::test::shownBoxes().size()), boxes);
    EXPECT_EQ(Calls(c0), std::vector<std::string>{"OrderInsert|cu1707|0|0|1|45990.000|2|2|手工下单"});
    int kept = -1;
    for (int i = 0; i < session.orders.GetSize(); ++i)
        if (session.orders[i].OrderStatus == 'p') kept = i;
    ASSERT_GE(kept, 0);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(entry->pending.PendingPath(), bytes));
    ASSERT_EQ(bytes.size(), 6u + 240u);
    EXPECT_EQ(bytes.compare(0, 6, "ZQPO03"), 0);
    EXPECT_EQ(std::memcmp(&session.orders[kept], bytes.data() + 6, 240), 0);
    // The exchange's open sends it, once.
    const size_t c1 = calls.calls.size();
    std::string leftByAStop;
    calls.afterInsert = [&] { ReadWholeFile(entry->pending.PendingPath(), leftByAStop); };
    sim.command("broker exch SHFE close");
    sim.command("broker exch SHFE open");
    ASSERT_TRUE(Until([&] { return hooks.count("SubmitPendingOrders:SHFE") > 0; }));
    ASSERT_TRUE(Until([&] { return Calls(c1).size() == 1; }));
    plat::test::pumpUntilIdle();
    calls.afterInsert = nullptr;
    ASSERT_EQ(Calls(c1).size(), 1u);
    EXPECT_EQ(Calls(c1)[0].rfind("OrderInsert|cu1707|0|0|1|45990.000|2|2|", 0), 0u) << Calls(c1)[0];
    ASSERT_EQ(leftByAStop.size(), 6u + 240u);
    // The file of a stop at that moment, read back with the day's orders of the broker.
    ASSERT_TRUE(plat::AtomicWriteFile(entry->pending.PendingPath().c_str(), leftByAStop));
    const int completed = hooks.ordersComplete;
    ASSERT_EQ(GetTraderApi().QueryOrder(1), 0);
    ASSERT_TRUE(Until([&] { return hooks.ordersComplete > completed; }));
    EXPECT_FALSE(entry->pending.HasPendingOrders());
    entry->SubmitPendingOrders(nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Calls(c1).size(), 1u);
    ASSERT_TRUE(ReadWholeFile(entry->pending.PendingPath(), bytes));
    EXPECT_EQ(bytes, "ZQPO03");
    ExpectCleanLibrary();
}

// ---- the mouse panel's ladder on the broker -----------------------------------------------------

// Cancels held back from the library until the test lets them go.
std::vector<CZorqOrderField>* gSimHeldActions = nullptr;

int SimHoldAction(const void* order, const char*) {
    gSimHeldActions->push_back(*static_cast<const CZorqOrderField*>(order));
    return 0;
}

TEST_F(OrderEntryOnSimulator, MouseLadderTradesAndDragsWorkingOrders) {
    Quote("cu1707", 46000, 45990, 46010, 48300, 43700);
    sim.command("broker fill 00001234 never cu1707");
    ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 1);
    const TradeHandle h = cu;
    REALDATA& real = g_Markets[h.market]->realData[h.contract];
    auto* owner = new vcl::TForm(nullptr);
    auto* panel = new TMouseOrderPanel(owner, 1);
    panel->ResetInputs();
    panel->FollowContract(cu, false);
    entry->panels.BroadcastQuote(cu, real);
    panel->Show();
    plat::test::pumpUntilIdle();
    const win::HWND grid = panel->MsgDrawGrid1->Handle();
    // The ladder scrolled so that the rows from 45960 down are shown.
    panel->MsgDrawGrid1->SetTopRow(panel->RowOfPrice(45960));
    plat::test::pumpUntilIdle();
    auto point = [&](int col, double price) {
        const int row = panel->RowOfPrice(price);
        EXPECT_GE(row, panel->MsgDrawGrid1->TopRow());
        EXPECT_LT(row, panel->MsgDrawGrid1->TopRow() + panel->MsgDrawGrid1->VisibleRowCount());
        const vcl::TRect r = panel->MsgDrawGrid1->CellRect(col, row);
        return win::POINT{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    };
    auto working = [&](double price) {
        for (int i = 0; i < session.orders.GetSize(); ++i)
            if (session.orders[i].LimitPrice == price && session.orders[i].OrderStatus == '3') return i;
        return -1;
    };
    auto inserts = [&](size_t from) {
        std::vector<std::string> v;
        for (const std::string& c : Calls(from))
            if (c.rfind("OrderInsert|", 0) == 0) v.push_back(c.substr(0, c.find("|2|") + 3));
        return v;
    };
    auto actions = [&](size_t from) {
        const std::vector<std::string> v = Calls(from);
        return std::count_if(v.begin(), v.end(), [](const std::string& c) { return c.rfind("OrderAction|", 0) == 0; });
    };
    auto status = [&](const std::string& ref) {
        for (int i = 0; i < session.orders.GetSize(); ++i)
            if (FieldText(session.orders[i].OrderRef) == ref) return session.orders[i].OrderStatus;
        return '?';
    };
    // The ladder follows the pushed quotes: 10 a row between the limits, the last price marked.
    EXPECT_EQ(panel->MsgDrawGrid1->RowCount(), (48300 - 43700) / 10 + 1 + TMouseOrderPanel::kFixedRows);
    EXPECT_EQ(panel->CellColour(3, panel->RowOfPrice(46000)), 0x0080EEF2u);
    Quote("cu1707", 46020, 46010, 46030, 48300, 43700);
    entry->panels.BroadcastQuote(cu, real);
    EXPECT_EQ(panel->CellColour(3, panel->RowOfPrice(46020)), 0x0080EEF2u);
    EXPECT_EQ(panel->CellColour(3, panel->RowOfPrice(46000)), 0x00F3F3F3u);
    EXPECT_TRUE(panel->IsBestQuote(46010));

    // A double click on the buy side buys one lot at the row's price.
    size_t c0 = calls.calls.size();
    win::POINT p = point(2, 45950);
    plat::test::pumpUntilIdle();
    plat::test::injectDoubleClick(grid, p.x, p.y);
    ASSERT_TRUE(Until([&] { return working(45950) >= 0; }));
    EXPECT_EQ(inserts(c0), std::vector<std::string>{"OrderInsert|cu1707|0|0|1|45950.000|1|2|"});
    const std::string first = FieldText(session.orders[working(45950)].OrderRef);

    // Dragged two rows down: cancelled, then sent again at the new price on its return.
    c0 = calls.calls.size();
    plat::test::advance(1000);
    plat::test::injectDrag(grid, point(1, 45950), point(1, 45930), 4);
    ASSERT_TRUE(Until([&] { return working(45930) >= 0; }));
    EXPECT_EQ(actions(c0), 1);
    EXPECT_EQ(status(first), '5');
    EXPECT_EQ(inserts(c0), std::vector<std::string>{"OrderInsert|cu1707|0|0|1|45930.000|1|2|"});
    const std::string second = FieldText(session.orders[working(45930)].OrderRef);

    // Dropped outside the panel: cancelled, nothing sent.
    c0 = calls.calls.size();
    plat::test::advance(1000);
    const win::POINT from = point(1, 45930);
    const vcl::TPoint outside = panel->MsgDrawGrid1->ScreenToClient(
        panel->ClientToScreen(vcl::TPoint(panel->ClientWidth() + 200, panel->ClientHeight() / 2)));
    plat::test::injectDrag(grid, from, win::POINT{outside.x, outside.y}, 4);
    ASSERT_TRUE(Until([&] { return status(second) == '5'; }));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(actions(c0), 1);
    EXPECT_TRUE(inserts(c0).empty());

    // Dragged twice before the first cancel is answered: one resend, at the last price.
    ASSERT_TRUE(entry->panels.SendOrder(cu, '0', '0', '1', 45900, 1));
    ASSERT_TRUE(Until([&] { return working(45900) >= 0; }));
    const std::string third = FieldText(session.orders[working(45900)].OrderRef);
    std::vector<CZorqOrderField> held;
    gSimHeldActions = &held;
    GetTraderApi().OrderAction = SimHoldAction;
    c0 = calls.calls.size();
    plat::test::advance(1000);
    plat::test::injectDrag(grid, point(1, 45900), point(1, 45880), 4);
    plat::test::advance(1000);
    plat::test::injectDrag(grid, point(1, 45900), point(1, 45870), 4);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(held.size(), 2u);
    GetTraderApi().OrderAction = RecordAction;
    gSimHeldActions = nullptr;
    for (const CZorqOrderField& o : held) GetTraderApi().OrderAction(&o, "");
    ASSERT_TRUE(Until([&] { return working(45870) >= 0; }));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(status(third), '5');
    EXPECT_EQ(inserts(c0), std::vector<std::string>{"OrderInsert|cu1707|0|0|1|45870.000|1|2|"});
    EXPECT_LT(working(45880), 0);

    panel->Free();
    owner->Free();
    plat::test::pumpUntilIdle();
    ASSERT_EQ(entry->listCommands.OnOrderCancelAllClick(), 1);
    ASSERT_TRUE(Until([&] { return working(45870) < 0; }));
    ExpectCleanLibrary();
}

}  // namespace
