// The main window's trade side: the trade session it owns answers the trader replies of the
// hub, a pushed quote reaches the stop check and the order price as the layout says, the
// trading tick runs the order tasks, the trade table is rebuilt after a code table and the
// close takes the trade side down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "charts/view/orderlines.h"
#include "controls/shellstate.h"
#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "network/login.h"
#include "network/pushclient.h"
#include "orderentry/orderentry.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "shell/mframe.h"
#include "shell/mframe_charts.h"
#include "shell/mframe_trade.h"
#include "support/fake_hooks.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"
#include "vcl/forms.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace vcl;

namespace {

using Calls = std::vector<std::string>;

constexpr TradeHandle kRb{0, 0, 0};

// The main window with the quote path's later stages and the order price recorded.
class QuotePathFrame : public TMFrame {
public:
    QuotePathFrame() : TMFrame(Application) {}
    void CheckStopOrders(const STKPTR& c, const REALDATA* r, const IDS* n) override {
        Hub("stops");
        if (forwardStops) TMFrame::CheckStopOrders(c, r, n);
    }
    void RefreshOrderQuote(const STKPTR& c, const REALDATA* r) override {
        Hub("order quote");
        TMFrame::RefreshOrderQuote(c, r);
    }
    void RefreshOrderPrice(const STKPTR&, const REALDATA*) override { Hub("order price"); }
    void CheckAlarms(const STKPTR&, const REALDATA*) override { Hub("alarms"); }
    void RefreshIndexPanel(const STKPTR&) override { Hub("index panel"); }
    void RepaintQuoteStripCell(const STKPTR&) override { Hub("strip"); }
    bool forwardStops = true;
};

CZorqOrderField Order(const char* ref, char status, char submit, int volume, int traded, const char* sys) {
    CZorqOrderField o{};
    CopyField(o.ExchangeID, "SHFE");
    CopyField(o.InstrumentID, "rb2505");
    CopyField(o.OrderRef, ref);
    CopyField(o.OrderSysID, sys);
    o.Direction = '1';
    o.Offset = '1';
    o.HedgeFlag = '1';
    o.Volume = volume;
    o.VolumeTraded = traded;
    o.OrderStatus = status;
    o.SubmitStatus = submit;
    o.LimitPrice = 3489;
    o.PriceType = '2';
    return o;
}

class ShellTrade : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock(0, 1000);
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
        ConfigureMgr::GetInstance()->MakeFolders();
        // One futures market with extended names: rb2505 traded as itself.
        testmarkets::Install({testmarkets::Info(2000, 1, "ZQF", 8, {testmarkets::Category(0)})});
        AddTraded("rb2505", "rb2505");
        AddTraded("ag2506", "ag2506");
        AddExtNameMarket(0);
        g_LoginBlock5[0] = 4;  // the stop right
        frame_ = new QuotePathFrame;
        frame_->Timer2->SetEnabled(false);
        TradeSession& s = *frame_->Trade;
        s.SetAccountFromLibrary();
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234").c_str(), nullptr);
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
        s.loginStep = 15;
        s.autoOrdersArmed = true;
        tradetest::SetContracts(s, {{"SHFE", "rb2505", kRb, 1, 10}});
        frame_->Entry->stops.settings.stopTrigger = 1;
        frame_->Entry->engine.settings.timeOutS = 5;
        frame_->Entry->engine.settings.reInputS = 0;
    }
    void TearDown() override {
        if (frame_) {
            frame_->Trade->ReleaseAllStopOrders();
            frame_->Trade->positions.RemoveAll();
        }
        delete frame_;
        g_LoginBlock5[0] = 0;
        ClearMappedCodeCache();
        ClearExtNameMarkets();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        plat::test::restoreHostClock();
    }
    static IDS* AddTraded(const char* code, const char* traded) {
        IDS* ids = testmarkets::AddContract(0, code, 0, 1);
        std::snprintf(g_Markets[0]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", traded);
        return ids;
    }
    int AddLong(int volume) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "rb2505");
        p.PosiDirection = '2';
        p.HedgeFlag = '1';
        p.Volume = volume;
        p.OpenPrice = 3500;
        p.Handle = kRb;
        return frame_->Trade->positions.Add(p);
    }
    // A pushed quote of rb2505 as the push client sends it (SendMessage), after its record.
    Calls Quote(unsigned kind, int last, int bid, int ask) {
        REALDATA& r = g_Markets[0]->realData[0];
        r.lastPrice = last;
        r.bid[0].price = bid;
        r.ask[0].price = ask;
        PUSH_NOTICE n{};
        n.stock = STKPTR(0, 0, 0);
        frame_->ClearHubTrace();
        win::SendMessageA(frame_->Handle(), UM_PUSH_PACKET, PushNoticeParam(1, kind), reinterpret_cast<win::LPARAM>(&n));
        return frame_->HubTrace();
    }
    void Reply(int kind, int status, intptr_t buffer) {
        win::SendMessageA(frame_->Handle(), UM_TRADER_REPLY, static_cast<win::WPARAM>(kind | status << 16), buffer);
    }
    void Second() {
        plat::test::advanceClock(1000);
        frame_->Timer1Timer(nullptr);
    }
    int Actions() const {
        int n = 0;
        for (const std::string& r : lib_.requests) n += r.rfind("OrderAction", 0) == 0;
        return n;
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    tradetest::FakeLibrary lib_;
    QuotePathFrame* frame_ = nullptr;
};

TEST_F(ShellTrade, AQuoteFiresAStopThroughTheWindowAndTheTradingTickCancelsItAtItsTimeOut) {
    const int i = AddLong(3);
    ASSERT_TRUE(frame_->Trade->PositionAddStop(i, 3, 3490, 0, 0, 0, 0));
    // A reference update at the level runs no stop check; a quote above it checks and keeps.
    Quote(kPushKindReference, 3490, 3489, 3491);
    Quote(kPushKindQuote, 3495, 3494, 3496);
    EXPECT_TRUE(lib_.inserts.empty());
    // The quote at the level: a sell close at the bid goes out.
    Quote(kPushKindQuote, 3490, 3489, 3491);
    ASSERT_EQ(lib_.inserts.size(), 1u);
    EXPECT_EQ(lib_.inserts[0].code, "rb2505");
    EXPECT_EQ(lib_.inserts[0].dir, '1');
    EXPECT_EQ(lib_.inserts[0].volume, 3);
    EXPECT_DOUBLE_EQ(lib_.inserts[0].price, 3489);
    // Its order returns come through the hub to the session, which hands them to the tasks.
    const CZorqOrderField sent = Order("77", '3', '0', 3, 0, "");
    Reply(kReplyOrderReturn, 0, lib_.NewBuffer(&sent, sizeof sent));
    const CZorqOrderField working = Order("77", '3', '3', 3, 0, "500001");
    Reply(kReplyOrderReturn, 0, lib_.NewBuffer(&working, sizeof working));
    EXPECT_EQ(frame_->Trade->orders.GetSize(), 1);
    EXPECT_EQ(frame_->Trade->orders[0].OrderStatus, '3');
    // Four seconds of Timer1 keep it; the fifth cancels it.
    for (int s = 0; s < 4; ++s) Second();
    EXPECT_EQ(Actions(), 0);
    Second();
    EXPECT_EQ(Actions(), 1);
    EXPECT_TRUE(lib_.everyBufferOnce());
    frame_->Trade->orders.RemoveAll();
}

TEST_F(ShellTrade, AQuoteTakesItsStagesInOrderAndTheStopCheckOnlyForKindFive) {
    frame_->forwardStops = false;
    EXPECT_EQ(Quote(kPushKindQuote, 3495, 3494, 3496), (Calls{"stops", "order quote", "alarms", "index panel", "strip"}));
    EXPECT_EQ(Quote(kPushKindReference, 3495, 3494, 3496), (Calls{"order quote", "alarms", "index panel", "strip"}));
    // A contract without its records reaches the panes only.
    PUSH_NOTICE n{};
    n.stock = STKPTR(0, 0, 7);
    frame_->ClearHubTrace();
    win::SendMessageA(frame_->Handle(), UM_PUSH_PACKET, PushNoticeParam(1, kPushKindQuote), reinterpret_cast<win::LPARAM>(&n));
    EXPECT_TRUE(frame_->HubTrace().empty());
}

TEST_F(ShellTrade, TheOrderPriceFollowsTheQuoteAsTheLayoutAndThePriceBoxSay) {
    struct Row {
        int simpleUI;
        const char* box;
        STKPTR orderContract;
        bool refreshed;
    };
    const STKPTR rb(0, 0, 0), other(0, 0, 1), none;
    const Row rows[] = {
        {0, "3500", rb, true},       // the keyboard form follows every quote
        {2, "", rb, true},
        {1, "最新价", rb, true},      // the express ticket while a price word shows
        {1, "对手价", rb, true},
        {1, "挂单价", rb, true},
        {1, "涨停价", rb, true},
        {1, "跌停价", rb, true},
        {1, "3500", rb, false},      // a typed price stays
        {1, "最新价 ", rb, false},    // the whole text is compared
        {1, "", rb, false},
        {0, "最新价", other, false},  // another contract's quote
        {0, "", none, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.simpleUI) + " '" + r.box + "' " + std::to_string(r.orderContract.contractIndex));
        frame_->Trade->Settings().simpleUI = r.simpleUI;
        frame_->TradeWindow->SetText("XPEdit1002", r.box);
        frame_->OrderContract = r.orderContract;
        const Calls calls = Quote(kPushKindReference, 3495, 3494, 3496);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "order price"), r.refreshed ? 1 : 0);
    }
}

// The express ticket's price step works on the order entry's contract even before a quote has
// brought the main window's copy along (a position's code resolved into the ticket).
TEST_F(ShellTrade, TheExpressPriceStepFollowsTheEntrysContract) {
    frame_->Trade->Settings().simpleUI = 1;
    Quote(kPushKindReference, 3495, 3494, 3496);
    frame_->OrderContract = STKPTR();
    frame_->Entry->contractLoader.orderContract = kRb;
    frame_->TradeWindow->SetText("ComboBox1001", "rb2505");
    frame_->TradeWindow->Selection("ComboBox1005") = 0;
    frame_->TradeWindow->SetText("XPEdit1002", "对手价");
    bool allow = true;
    frame_->XPUpDown1003ChangingEx(nullptr, allow, 1, 0);
    EXPECT_FALSE(allow);
    EXPECT_EQ(frame_->TradeWindow->Text("XPEdit1002"), "3496");
}

TEST_F(ShellTrade, TheHookRowsReachTheShell) {
    TradeHooks& hooks = *frame_->TradeHooksImpl;
    frame_->ClearHubTrace();
    hooks.UpdatePushSubscription(1);
    hooks.UpdatePushSubscription(0);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"UpdatePushSubscription 1", "UpdatePushSubscription 0"}));
    hooks.BeginModalDialog();
    EXPECT_EQ(HotKeysSuspended, 1);
    EXPECT_EQ(ModalDialogOpen, 1);
    hooks.EndModalDialog();
    EXPECT_EQ(HotKeysSuspended, 0);
    EXPECT_EQ(ModalDialogOpen, 0);
    frame_->N37->SetChecked(true);
    EXPECT_TRUE(hooks.TradeMenuChecked());
    frame_->N37->SetChecked(false);
    EXPECT_FALSE(hooks.TradeMenuChecked());
    EXPECT_FALSE(hooks.PushClientExists());
    EXPECT_EQ(hooks.TrimPriceText("3500.500"), "3500.5");
    // The order entry's answers: no opening-trigger orders yet, the tradable name of a code.
    EXPECT_FALSE(hooks.HasPendingOrders());
    EXPECT_TRUE(hooks.GetTradableName("xx9999").empty());
    // The trade window's open on start-up only with a bound library.
    frame_->ClearHubTrace();
    win::SendMessageA(frame_->Handle(), UM_OPEN_TRADE, 0, 0);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"ToolButton17Click"}));
}

TEST_F(ShellTrade, ACodeTableRebuildsTheTradeTableOfAMarketWithExtendedNames) {
    TradeSession& s = *frame_->Trade;
    auto instrument = [](const char* code) {
        CZorqInstrumentField f{};
        CopyField(f.ExchangeID, "SHFE");
        CopyField(f.InstrumentID, code);
        f.PriceTick = 1;
        f.Multiplier = 10;
        return f;
    };
    s.instruments = {instrument("ag2506"), instrument("zz9999"), instrument("rb2505")};
    // A position and a condition order whose handles went stale with the old table.
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "ag2506");
    p.PosiDirection = '2';
    p.Volume = 1;
    p.Handle = TradeHandle{0, 0, 9};
    s.positions.Add(p);
    ConditionOrder o{};
    CopyField(o.saved.Code, "rb2505");
    o.Contract = TradeHandle{0, 0, 5};
    frame_->Entry->conditions.orders.push_back(o);
    const CContractInfo* before = s.contracts;

    // A market without extended names, then no investor: nothing changes.
    g_MarketInfos[1] = testmarkets::Info(2100, 3, "ZQX", 4, {testmarkets::Category(0)});
    g_Markets[1] = new TMarketData(1, g_MarketInfos[1]);
    g_MarketCount = 2;
    frame_->RebuildTradeContracts(1);
    EXPECT_EQ(s.contracts, before);
    lib_.investor = "";
    frame_->RebuildTradeContracts(0);
    EXPECT_EQ(s.contracts, before);
    lib_.investor = "00001234";

    // The product's defaults from the account's Consign.ini; none given for ag.
    win::WritePrivateProfileStringA("DefVol", "rb", "4", (ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini").c_str());
    frame_->RebuildTradeContracts(0);
    ASSERT_EQ(s.contractCount, 2);
    // Sorted by the quote handle: rb2505 (index 0), then ag2506 (index 1).
    EXPECT_STREQ(s.contracts[0].InstrumentID, "rb2505");
    EXPECT_EQ(s.contracts[0].Handle.contract, 0);
    EXPECT_STREQ(s.contracts[1].InstrumentID, "ag2506");
    EXPECT_EQ(s.contracts[1].Handle.contract, 1);
    EXPECT_EQ(s.contracts[1].DefVol, 1);
    EXPECT_EQ(s.contracts[1].DefCloseVol, 0);
    EXPECT_EQ(s.positions[0].Handle.contract, 1);
    EXPECT_EQ(frame_->Entry->conditions.orders[0].Contract.contract, 0);
    EXPECT_EQ(s.productNames.GetSize(), 2);
}

TEST_F(ShellTrade, TheTradeSourcesOfTheSubscriptionPassTheRightsFilter) {
    // Category 0 of the market is granted, category 1 is not.
    IDS* au = AddTraded("au2506", "au2506");
    au->category = 1;
    ClearLoginRights();
    g_MarketRights[0] = MarketRight{2000, 0x80000000u};
    auto position = [&](const char* code, TradeHandle h) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, code);
        p.PosiDirection = '2';
        p.Volume = 1;
        p.Handle = h;
        frame_->Trade->positions.Add(p);
    };
    position("rb2505", kRb);
    position("au2506", TradeHandle{0, 1, au->contractIndex});
    position("xx0000", TradeHandle{255, 255, 0xFFFF});
    ConditionOrder fired{};
    CopyField(fired.saved.Code, "ag2506");
    fired.saved.Flags = 1;
    fired.Contract = TradeHandle{0, 0, 1};
    frame_->Entry->conditions.orders.push_back(fired);
    ConditionOrder unknown{};
    frame_->Entry->conditions.orders.push_back(unknown);  // a contract not found at load
    std::set<STKMS> set;
    frame_->CollectLeadingContracts(set);
    EXPECT_EQ(set, (std::set<STKMS>{STKMS(0, 0), STKMS(0, 1)}));
    ClearLoginRights();
}

TEST_F(ShellTrade, EveryColourChangeReachesTheOrderPanels) {
    struct Panel : OrderPanel {
        Panel() : OrderPanel(nullptr, 1) {}
        int GetKind() const override { return 0; }
        const char* GetCaption() const override { return "p"; }
        int ApplyColors() override { return ++applied; }
        int applied = 0;
    } panel;
    frame_->Entry->panels.AddPanel(&panel);
    for (int change : {0, 3, 5, 7}) win::SendMessageA(frame_->Handle(), win::WM_USER + 1104, 0, change);
    EXPECT_EQ(panel.applied, 4);
    frame_->Entry->panels.RemovePanel(&panel);
}

int g_finalized = 0;
int CountFinalize() {
    ++g_finalized;
    return 0;
}

TEST_F(ShellTrade, TheCloseStopsTheAutomaticOrdersAndEndsTheTradeLogin) {
    frame_->Entry->conditions.orders.push_back(ConditionOrder{});
    g_finalized = 0;
    GetTraderApi().TradeFinalize = &CountFinalize;
    TCloseAction action = caFree;
    frame_->FormClose(nullptr, action);
    EXPECT_FALSE(frame_->Trade->autoOrdersArmed);
    EXPECT_TRUE(frame_->Entry->conditions.orders.empty());
    EXPECT_EQ(frame_->Trade->contracts, nullptr);
    EXPECT_EQ(frame_->Trade->contractCount, 0);
    EXPECT_EQ(g_finalized, 1);
}

TEST_F(ShellTrade, ChartsReadTheMarksOfTheTradeStores) {
    AddLong(3);
    frame_->Trade->orders.Add(Order("7", '3', '3', 2, 0, "S1"));
    frame_->Trade->orders.Add(Order("8", '0', '3', 1, 1, "S2"));  // all traded
    InstallChartOrderServices(frame_);  // as the window's first show does
    ASSERT_TRUE(ChartOrders().readMarks);
    POSITION_LINE_REC marks[4] = {};
    std::vector<ORDER_LINE_REC> orders;
    ChartOrders().readMarks("rb2505", "", STKPTR(0, 0, 0), marks, 4, orders);
    EXPECT_EQ(marks[0].side, '0');
    EXPECT_EQ(marks[0].volume, 3);
    EXPECT_EQ(marks[0].averagePrice, 3500000);
    EXPECT_EQ(marks[0].multiplier, 10);
    EXPECT_EQ(marks[1].volume, 0);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].orderNo, 7);
    EXPECT_EQ(orders[0].side, '1');
    EXPECT_EQ(orders[0].limitPrice, 3489000);
    EXPECT_EQ(orders[0].storeIndex, 0);
    // Another contract's chart gets nothing of rb2505.
    orders.clear();
    POSITION_LINE_REC none[4] = {};
    ChartOrders().readMarks("rb2505", "", STKPTR(0, 0, 1), none, 4, orders);
    EXPECT_EQ(none[0].volume, 0);
    EXPECT_TRUE(orders.empty());
    // Before the trade login the local link answers (here with nothing).
    frame_->Trade->loginStep = 0;
    ChartOrders().readMarks("rb2505", "", STKPTR(0, 0, 0), none, 4, orders);
    EXPECT_EQ(none[0].volume, 0);
    EXPECT_TRUE(orders.empty());
    frame_->Trade->loginStep = 15;
    frame_->Trade->orders.RemoveAll();
    ChartOrders() = ChartOrderServices{};
}

}  // namespace
