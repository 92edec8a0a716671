// The trade window's lists and the order entry in the running main window against the
// simulator's broker (account 00001234, the express ticket in use): a selected row loads its
// contract into the ticket and the panels, the quote board follows it; a double click on a
// position arms the ticket on that position and the board follows again; an order kept for the
// open when the market is in its break shows in the orders list at once, stamped with the
// market's time; a burst of fills makes way for the mouse and goes on once its input is handled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "analytics/windows/execposlistform.h"
#include "marketdata/market.h"
#include "controls/xplistview.h"
#include "orderentry/orderentry.h"
#include "orderpanels/tradelistmgr.h"
#include "shell/mframe.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "sim_trader.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "views/report.h"
#include "views/reportmodel.h"

namespace {

using plat::test::Match;

class OrderListsLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    int Inserts() { return static_cast<int>(sim_->requests("broker", 15).size()); }  // OrderInsert
    // Logs in as 00001234 through the notices and the statement to trading.
    TradeWindowView* Trading() {
        InstallTrading();
        if (!StartOnline()) return nullptr;
        TradeWindowView* v = frame_->TradeFrame ? frame_->TradeFrame->View() : nullptr;
        if (!v || !Until([&] { return v->FrameVisible(); })) return nullptr;
        plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
        plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
        shelltest::PressTradeLogin(*frame_, *v);
        TradeSession& s = *frame_->Trade;
        if (!shelltest::ConfirmTradeLoginMessages(*frame_, *v, 12, kTradeLoginWaitMs)) return nullptr;
        if (!Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs)) return nullptr;
        return v;
    }
    // The row of a list view showing a code in its first cell (-1: none).
    static int RowOf(zqctl::TXPListView* list, const std::string& code, int column) {
        const int at = TradeListMgr::GetInstance()->GetColumnPosition(2, column);
        for (int i = 0; list && i < list->Items()->Count(); ++i) {
            vcl::TListItem* item = list->Items()->Item(i);
            const std::string cell =
                at <= 0 ? item->Caption() : at - 1 < item->SubItems()->Count() ? item->SubItems()->Strings(at - 1) : "";
            if (cell == code) return i;
        }
        return -1;
    }
    // The contract of the active quote board's selected row (grid rows count the heading).
    STKPTR BoardContract() {
        auto* board = dynamic_cast<TReport*>(frame_->ActiveView());
        if (!board || board->Model().SelectedRow() < 1) return STKPTR();
        return board->Model().RowContract(board->Model().SelectedRow() - 1);
    }
    // The trader library's reply buffers not yet read and given back.
    uint64_t LiveReplies() {
        auto stats = reinterpret_cast<SimTraderGetStatsFn>(
            win::GetProcAddress(win::GetModuleHandleA("RoroTrader.dll"), "SimTrader_GetStats"));
        SimTraderStats st{};
        if (stats) stats(&st);
        return st.live;
    }
    static bool Same(const STKPTR& a, const TradeHandle& b) {
        return a.marketIndex == b.market && a.contractIndex == b.contract;
    }
};

TEST_F(OrderListsLive, ListRowsLoadTheirContractAndTheBoardFollows) {
    TradeWindowView* v = Trading();
    ASSERT_NE(v, nullptr);
    TradeSession& s = *frame_->Trade;
    OrderEntry& e = *frame_->Entry;
    ASSERT_EQ(s.Settings().simpleUI, 1);
    ASSERT_NE(dynamic_cast<TReport*>(frame_->ActiveView()), nullptr);
    TradeListsPage* lists = v->Lists;
    ASSERT_NE(lists, nullptr);
    const CContractInfo* cu = s.FindTradeContract("cu1707");
    const CContractInfo* ifc = s.FindTradeContract("IF1707");
    ASSERT_TRUE(cu && ifc);
    const TradeHandle cuHandle = cu->Handle, ifHandle = ifc->Handle;

    // A positions row selected: the ticket and the panels take cu1707, the board locates it.
    ASSERT_TRUE(Until([&] { return RowOf(lists->XPListView3, "cu1707", 0) >= 0; }));
    lists->XPListView3->Items()->Item(RowOf(lists->XPListView3, "cu1707", 0))->SetSelected(true);
    EXPECT_EQ(frame_->TradeWindow->Text("ComboBox1001"), "cu1707");
    EXPECT_TRUE(SameHandle(e.contractLoader.orderContract, cuHandle));
    bool panelFollowed = false;
    for (OrderPanel* p : e.panels.Panels())
        if (p && p->IsDocked() && p->shown) panelFollowed = SameHandle(p->contract, cuHandle);
    EXPECT_TRUE(panelFollowed);
    EXPECT_TRUE(Same(BoardContract(), cuHandle));

    // A double click on the short IF1707 lot: the ticket closes it (only 买入 enabled) and the
    // board follows the contract the ticket now holds.
    int ifIndex = -1;
    for (int i = 0; i < s.positions.GetSize(); ++i)
        if (FieldText(s.positions[i].InstrumentID) == "IF1707") ifIndex = i;
    ASSERT_GE(ifIndex, 0);
    e.listCommands.XPListView3LButtonDblClk(ifIndex);
    EXPECT_TRUE(SameHandle(e.contractLoader.orderContract, ifHandle));
    EXPECT_TRUE(e.forms.buyEnabled);
    EXPECT_FALSE(e.forms.sellEnabled);
    EXPECT_TRUE(Same(BoardContract(), ifHandle));

    // A working order of m1707 at its limit-down price: its row, selected, loads m1707.
    const CContractInfo* m = s.FindTradeContract("m1707");
    ASSERT_NE(m, nullptr);
    const CContractInfo mc = *m;
    const REALDATA* real = GetRealRecord(STKPTR(mc.Handle.market, mc.Handle.category, mc.Handle.contract));
    const IDS* ids = GetNameRecord(STKPTR(mc.Handle.market, mc.Handle.category, mc.Handle.contract));
    ASSERT_TRUE(real && ids && ids->priceScale > 0);
    ASSERT_TRUE(Until([&] { return real->limitDown > 0; }));
    const int before = Inserts();
    ASSERT_TRUE(e.panels.SendOrder(mc.Handle, '0', '0', '1', double(real->limitDown) / ids->priceScale, 1));
    ASSERT_TRUE(Until([&] { return Inserts() == before + 1 && lists->XPListView1->Items()->Count() > 0; }));
    // Queued at the exchange (its returns all read).
    ASSERT_TRUE(Until([&] {
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (FieldText(s.orders[i].InstrumentID) == "m1707" && s.orders[i].OrderStatus == '3') return true;
        return false;
    }));
    plat::test::pumpUntilIdle();
    lists->XPListView1->Items()->Item(0)->SetSelected(true);
    EXPECT_EQ(frame_->TradeWindow->Text("ComboBox1001"), "m1707");
    EXPECT_TRUE(SameHandle(e.contractLoader.orderContract, mc.Handle));
    EXPECT_TRUE(Same(BoardContract(), mc.Handle));
    EXPECT_EQ(Inserts(), before + 1);
    EXPECT_TRUE(Until([&] { return LiveReplies() == 0; })) << LiveReplies();
}

// At 10:14 the metals trade; a minute later they are in their morning break.
// The hook of the burst test: the mouse moves once more whenever the main thread took a move
// before the burst's replies came, or went on with the replies after one (the resume message),
// so that input waits whenever the replies run; what it took while replies waited.
struct BurstSeen {
    bool moving = true;
    int probes = 0, probesWithReplies = 0, resumesWithReplies = 0;
};
BurstSeen* g_burstSeen = nullptr;
TMFrame* g_burstFrame = nullptr;
win::HHOOK g_burstHook = nullptr;
constexpr win::LPARAM kBurstProbe = (9 << 16) | 9;

win::LRESULT BurstHook(int code, win::WPARAM wParam, win::LPARAM lParam) {
    const auto* m = reinterpret_cast<const win::MSG*>(lParam);
    if (code >= 0 && wParam == win::PM_REMOVE && m && g_burstSeen && g_burstFrame) {
        BurstSeen& seen = *g_burstSeen;
        const win::HWND main = g_burstFrame->Handle();
        const bool waiting = !g_burstFrame->TraderReplies.empty();
        if (m->message == win::WM_MOUSEMOVE && m->lParam == kBurstProbe) {
            ++seen.probes;
            if (waiting) ++seen.probesWithReplies;
            else if (seen.moving && !seen.probesWithReplies) win::PostMessageA(main, win::WM_MOUSEMOVE, 0, kBurstProbe);
        } else if (m->message == kTraderRepliesResume && m->hwnd == main && waiting) {
            ++seen.resumesWithReplies;
            if (seen.moving) win::PostMessageA(main, win::WM_MOUSEMOVE, 0, kBurstProbe);
        }
    }
    return win::CallNextHookEx(g_burstHook, code, wParam, lParam);
}

class OrderListsBurst : public OrderListsLive {};

// A burst of fills in one slot while the mouse moves: the replies make way for the input, and
// go on as soon as it is handled (the resume message, which comes before any paint and any
// timer), not a timer later; every fill reaches the lists.
TEST_F(OrderListsBurst, ABurstOfFillsMakesWayForInputAndGoesOnOnceItIsHandled) {
    TradeWindowView* v = Trading();
    ASSERT_NE(v, nullptr);
    TradeSession& s = *frame_->Trade;
    ASSERT_EQ(sim_->command("broker deposit 00001234 50000000"), "OK");
    ASSERT_EQ(sim_->command("broker fill 00001234 never"), "OK");
    const CContractInfo* m = s.FindTradeContract("m1707");
    ASSERT_NE(m, nullptr);
    const CContractInfo contract = *m;
    const int ordersBefore = s.orders.GetSize(), tradesBefore = s.trades.GetSize();
    constexpr int kOrders = 500;
    for (int i = 0; i < kOrders; ++i) {
        char ref[16] = {}, text[1024] = "手工下单";
        ASSERT_EQ(GetTraderApi().OrderInsert("m1707", &contract, 2700, 1, '0', '0', '1', '2', ref, text), 0) << text;
        if (i % 100 == 99) plat::test::pumpUntilIdle(50);
    }
    auto working = [&] {
        int w = 0;
        for (int i = ordersBefore; i < s.orders.GetSize(); ++i) w += s.orders[i].OrderStatus == '3';
        return w;
    };
    ASSERT_TRUE(Until([&] { return s.orders.GetSize() - ordersBefore == kOrders && working() == kOrders; }))
        << working() << " working";
    ASSERT_TRUE(Until([&] { return LiveReplies() == 0; }));

    BurstSeen seen;
    g_burstSeen = &seen;
    g_burstFrame = frame_;
    g_burstHook = win::SetWindowsHookExA(win::WH_GETMESSAGE, BurstHook, nullptr, win::GetCurrentThreadId());
    ASSERT_NE(g_burstHook, nullptr);
    win::PostMessageA(frame_->Handle(), win::WM_MOUSEMOVE, 0, kBurstProbe);
    ASSERT_EQ(sim_->command("broker fill 00001234 full"), "OK");
    // The simulator matches on its own thread while the main thread runs its loop.
    std::thread advance([&] { sim_->advance(500); });
    const bool filled = Until([&] {
        return s.trades.GetSize() - tradesBefore == kOrders && working() == 0 &&
               v->Lists->XPListView2->Items()->Count() == s.trades.GetSize() && frame_->TraderReplies.empty();
    });
    seen.moving = false;
    advance.join();
    plat::test::pumpUntilIdle();
    win::UnhookWindowsHookEx(g_burstHook);
    g_burstSeen = nullptr;
    g_burstFrame = nullptr;
    ASSERT_TRUE(filled) << s.trades.GetSize() - tradesBefore << " fills, " << working() << " working";
    // The input was taken in the middle of the burst, and the burst went on by the message that
    // comes once the input is handled.
    EXPECT_GT(seen.probesWithReplies, 0) << seen.probes << " moves taken";
    EXPECT_GT(seen.resumesWithReplies, 0) << seen.probesWithReplies << " moves taken while replies waited";
    EXPECT_TRUE(Until([&] { return LiveReplies() == 0; })) << LiveReplies();
}

class OrderListsAtTheBreak : public OrderListsLive {
protected:
    void ConfigureSim(zqsim::Config& cfg) override {
        cfg.start = zqfix::sim_time_from_beijing(zqfix::World::builtin().ref_day, 10, 14, 0);
    }
    int Cancels() { return static_cast<int>(sim_->requests("broker", 16).size()); }  // OrderAction
};

// A working cu1707 order whose volume is changed in the break is kept (no cancel goes out); an
// order refused in the break and kept for the open shows in the orders list at once with the
// market's time.
TEST_F(OrderListsAtTheBreak, TheBreakKeepsAWorkingOrderAndListsAKeptOne) {
    TradeWindowView* v = Trading();
    ASSERT_NE(v, nullptr);
    TradeSession& s = *frame_->Trade;
    OrderEntry& e = *frame_->Entry;
    const CContractInfo* cu = s.FindTradeContract("cu1707");
    ASSERT_NE(cu, nullptr);
    const CContractInfo c = *cu;
    const STKPTR stk(c.Handle.market, c.Handle.category, c.Handle.contract);
    const REALDATA* real = GetRealRecord(stk);
    const IDS* ids = GetNameRecord(stk);
    ASSERT_TRUE(real && ids && ids->priceScale > 0);
    ASSERT_TRUE(Until([&] { return real->bid[0].price > 0; }));
    const double down = double(real->bid[0].price) / ids->priceScale - 5 * c.PriceTick;

    // A buy five ticks under the best bid, queued before the break.
    const int inserts = Inserts();
    ASSERT_TRUE(e.panels.SendOrder(c.Handle, '0', '0', '1', down, 1));
    auto working = [&]() -> int {
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (FieldText(s.orders[i].InstrumentID) == "cu1707" && s.orders[i].OrderStatus == '3') return i;
        return -1;
    };
    ASSERT_TRUE(Until([&] { return working() >= 0; }, 60000)) << [&] {
        std::string t;
        for (int i = 0; i < s.orders.GetSize(); ++i)
            t += FieldText(s.orders[i].InstrumentID) + ":" + s.orders[i].OrderStatus + ":" + FieldText(s.orders[i].Remark) + " ";
        return t + " inserts " + std::to_string(Inserts() - inserts) + " down " + std::to_string(down);
    }();
    EXPECT_EQ(Inserts(), inserts + 1);

    // Into the break: the market's clock shows it (a market with a night session counts the
    // day's hours on from the night's, 10:14 being 34:14).
    sim_->advance(90 * 1000);
    TMarketData* market = FindMarket(c.Handle.market);
    ASSERT_NE(market, nullptr);
    // The terminal takes a minute and a half of the market's publications at once: on a
    // crowded machine that can take minutes (the bound is against a hang only).
    ASSERT_TRUE(Until([&] { return (market->clock.hour * 60 + market->clock.minute) % 1440 >= 10 * 60 + 15; }, 300000));
    const int cancels = Cancels();
    plat::test::expectMessageBox(Match("现在不是交易时间，不能改单", "提示"), win::IDOK);
    EXPECT_EQ(e.panels.ShowCheckError(nullptr, e.panels.ModifyOrderAt(working(), -1, 2)), win::IDOK);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Cancels(), cancels);
    ASSERT_GE(working(), 0);
    EXPECT_EQ(s.orders[working()].Volume, 1);

    // An order of the break is refused; kept for the open, it is listed at once with the time
    // of the market's clock.
    plat::test::expectMessageBox(Match("是否将该委托保存，待开盘后自动发出？", "下单出错"), win::IDYES);
    ASSERT_TRUE(e.panels.SendOrder(c.Handle, '0', '0', '1', down, 2));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    int kept = -1;
    for (int i = 0; i < s.orders.GetSize(); ++i)
        if (s.orders[i].OrderStatus == 'p') kept = i;
    ASSERT_GE(kept, 0);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d", market->clock.hour % 24, market->clock.minute);
    EXPECT_EQ(FieldText(s.orders[kept].InsertTime).substr(0, 5), clock);
    TradeListsPage* lists = v->Lists;
    bool listed = false;
    for (int i = 0; i < lists->XPListView1->Items()->Count(); ++i)
        listed = listed || lists->XPListView1->Items()->Item(i)->Data == kept;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(Until([&] { return LiveReplies() == 0; })) << LiveReplies();
}

}  // namespace
