// The trade window in the running main window against the simulator's broker: open after the
// start-up, N37 hides and shows it, a login as 00001234 with the picture code, the centre's
// form post, "确认" through notice and statement to trading with the name and funds on the
// status line and the account in the title, lock and unlock, and the close from a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/windows/execposlistform.h"
#include "network/login.h"
#include "orderentry/orderentry.h"
#include "plat/test_msgbox.h"
#include "public/filehelpers.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "sim_trader.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/tradefacade.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "controls/xpbutton.h"
#include "controls/xpcombobox.h"
#include "controls/xplistview.h"
#include "controls/xppriceeditex.h"
#include "controls/xppushradiobutton.h"
#include "orderpanels/forms/classicpanel.h"
#include "trade/window/tradelists.h"

namespace {

using plat::test::Match;

class TradeWindowLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    int BrokerCalls(int slot) { return static_cast<int>(sim_->requests("broker", slot).size()); }
    // The stand-in's own count of calls of an entry point.
    uint64_t LibraryCalls(int slot) {
        auto stats = reinterpret_cast<SimTraderGetStatsFn>(
            win::GetProcAddress(win::GetModuleHandleA("RoroTrader.dll"), "SimTrader_GetStats"));
        SimTraderStats st{};
        if (stats) stats(&st);
        return st.calls[slot];
    }
    int CentrePosts() { return static_cast<int>(CentreBodies().size()); }
    // The bodies of the form posts the centre received.
    std::vector<std::string> CentreBodies() {
        std::vector<std::string> bodies;
        for (auto& r : sim_->requests("http"))
            if (r.fields["method"] == "POST" && r.fields["path"].find("/loginByKey.do") != std::string::npos)
                bodies.push_back(r.fields["body"]);
        return bodies;
    }
    // Types into the login panel's controls and presses 登录.
    void LogIn(TradeWindowView& v) { shelltest::PressTradeLogin(*frame_, v); }
};

TEST_F(TradeWindowLive, LoginConfirmToTradingLockAndClose) {
    InstallTrading();
    // The program's version, as the start-up reads it from the version resource.
    struct VersionGuard {
        int32_t saved = ProgramVersion;
        VersionGuard() { ProgramVersion = 50030002; }  // 5.3.2
        ~VersionGuard() { ProgramVersion = saved; }
    } version;
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->TradeFrame, nullptr);
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    // Open after the start-up (Directbysell defaults to 1), its menu item ticked and shown.
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    EXPECT_TRUE(frame_->N37->Visible());
    EXPECT_TRUE(frame_->N37->Checked());
    EXPECT_EQ(frame_->N37->Caption(), "澄岳终端交易  F12");
    frame_->N37Click(nullptr);
    EXPECT_FALSE(v->FrameVisible());
    frame_->N37Click(nullptr);
    EXPECT_TRUE(v->FrameVisible());
    ASSERT_EQ(v->XPListBox1->Items()->Count(), 3);

    // The day's first login opens the centre's form, which posts to the simulator.
    plat::test::expectModal<TQueryCFMMCForm>([this](TQueryCFMMCForm& f) {
        Until([&] { return CentrePosts() > 0; }, 60000);
        f.ModalResult = vcl::mrOk;
    });
    // At trading, the account's long m1707-C-2800 may be exercised today: the list shows it.
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) {
        ASSERT_GE(d.XPListView6->Items()->Count(), 1);
        EXPECT_EQ(std::string(d.XPListView6->Items()->Item(0)->Caption()), "m1707-C-2800");
        d.XPButton1Click(nullptr);
    });
    LogIn(*v);
    TradeSession& s = *frame_->Trade;
    // Login notice, the broker's own note ("认可"), the system notice and the statement.
    for (int step : {2, 7, 8, 1}) {
        ASSERT_TRUE(Until([&] { return s.loginStep == step; }, kTradeLoginWaitMs)) << step << " " << frame_->TradeWindow->Text("Label10");
        ASSERT_TRUE(v->XPButton19->Visible());
        v->XPButton19->Click();
    }
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs)) << frame_->TradeWindow->Text("Label10");
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(frame_->ExecListDlg, nullptr);
    ASSERT_EQ(CentrePosts(), 1);
    // The form tells the centre this program's version.
    const std::string body = CentreBodies()[0];
    EXPECT_EQ(body.rfind("companyID=", 0), 0u) << body;
    EXPECT_NE(body.find("&pcompinfo=ZQ&productinfo=QMR&productversion=V5.3.2"), std::string::npos) << body;
    EXPECT_EQ(BrokerCalls(12), 1);  // SettlementInfoConfirm
    EXPECT_EQ(vcl::Application->Title(), "澄岳终端 模拟客户甲");
    const double funds = frame_->Entry->panels.GetAvailableFunds();
    EXPECT_GT(funds, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%-12.2f", funds);
    EXPECT_EQ(v->StatusText(), std::string("模拟客户甲，您好！  可用资金 ") + text);
    EXPECT_TRUE(v->PanelTradeStatus->Visible());
    EXPECT_TRUE(v->PanelPage->Visible());
    // The account's quick-operation keys: the nine defaults, saved.
    EXPECT_EQ(s.optionShortcuts.Count(), 9);
    std::string keys;
    EXPECT_TRUE(ReadWholeFile(s.optionShortcuts.File(), keys));
    EXPECT_EQ(keys.size(), 72u);

    // Lock and unlock.
    v->BtnLock->Click();
    EXPECT_EQ(s.loginStep, 0);
    EXPECT_EQ(v->XPButton5->Caption(), "解锁");
    v->XPEdit5->SetText("123456");
    v->XPButton5->Click();
    EXPECT_EQ(s.loginStep, 12);
    EXPECT_FALSE(frame_->TradeFrame->locked);

    // Closing from a page asks, finalises the library and hides the window.
    const uint64_t finals = LibraryCalls(6);
    plat::test::expectMessageBox(Match("关闭交易系统？  ", "确认"), win::IDYES);
    v->BtnClose->Click();
    EXPECT_EQ(s.loginStep, 0);
    EXPECT_FALSE(v->FrameVisible());
    EXPECT_FALSE(frame_->N37->Checked());

    // A second login of the day posts nothing to the centre.
    frame_->N37Click(nullptr);
    LogIn(*v);
    // The statement is confirmed: the login notice passes by itself to the broker's note.
    ASSERT_TRUE(Until([&] { return s.loginStep == 7; }, kTradeLoginWaitMs)) << frame_->TradeWindow->Text("Label10");
    EXPECT_EQ(CentrePosts(), 1);
    EXPECT_GT(LibraryCalls(6), finals);  // the close's TradeFinalize
    // The second login read the keys again without doubling them.
    EXPECT_EQ(s.optionShortcuts.Count(), 9);
    EXPECT_TRUE(ReadWholeFile(s.optionShortcuts.File(), keys));
    EXPECT_EQ(keys.size(), 72u);
}

// A program start of its own (a second start in one process meets the first one's state).
class TradeListsLive : public TradeWindowLive {};

TEST_F(TradeListsLive, ClassicPanelBuysAndTheListsShowAndCancel) {
    InstallTrading();
    // The account's contract shortcut "T" for cu1707.
    tree_.writeFile("user/00001234/Consign.ini", "[ShortCut]\r\nsc1=T,cu1707\r\n");
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->TradeFrame, nullptr);
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    plat::test::expectModal<TQueryCFMMCForm>([this](TQueryCFMMCForm& f) {
        Until([&] { return CentrePosts() > 0; }, 60000);
        f.ModalResult = vcl::mrOk;
    });
    // The exercisable-options list of the account's long option at trading.
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    LogIn(*v);
    TradeSession& s = *frame_->Trade;
    for (int step : {2, 7, 8, 1}) {
        ASSERT_TRUE(Until([&] { return s.loginStep == step; }, kTradeLoginWaitMs)) << step << " " << frame_->TradeWindow->Text("Label10");
        v->XPButton19->Click();
    }
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs)) << frame_->TradeWindow->Text("Label10");
    TradeListsPage* lists = v->Lists;
    ASSERT_NE(lists, nullptr);
    // The account's yesterday positions in the positions list.
    ASSERT_TRUE(Until([&] { return lists->XPListView3->Items()->Count() > 0; }));
    bool copper = false;
    for (int i = 0; i < lists->XPListView3->Items()->Count(); ++i)
        copper = copper || std::string(lists->XPListView3->Items()->Item(i)->Caption()) == "cu1707";
    EXPECT_TRUE(copper);

    // A stand-alone classic panel takes cu1707 through the shortcut typed into its contract
    // box; the other panels follow it with one maximum-volume query among them (the panel asks
    // for its own as well).
    OrderPanel* made = frame_->Entry->panels.OpenStandalonePanel(0, TradeHandle{255, 255, 0xFFFF});
    auto* p = dynamic_cast<TClassicOrderPanel*>(made);
    ASSERT_NE(p, nullptr);
    const TradeHandle cu = frame_->Entry->queries.FindTradeContract("cu1707");
    plat::test::pumpUntilIdle();
    const int maxQueries = BrokerCalls(14);
    p->XPComboBox1->SetText("T");
    p->XPComboBox1Change(p->XPComboBox1);
    ASSERT_TRUE(SameHandle(p->contract, cu));
    EXPECT_EQ(p->XPComboBox1->Text(), "cu1707");
    int following = 0, others = 0;
    for (OrderPanel* o : frame_->Entry->panels.Panels()) {
        if (o == made) continue;
        ++others;
        following += SameHandle(o->contract, cu);
    }
    EXPECT_GT(others, 0);
    EXPECT_EQ(following, others);
    ASSERT_TRUE(Until([&] { return BrokerCalls(14) >= maxQueries + 2; }));
    plat::test::pumpUntilIdle();
    // The panel's own pair (buy, then sell). A following panel that already shows a price
    // (its quote came first, as it may on a loaded machine) parks one more question while
    // that pair is on its way: at most one pair more, never a pair per panel.
    EXPECT_LE(BrokerCalls(14), maxQueries + 4);
    ASSERT_TRUE(Until([&] { return std::atof(p->XPPriceEdit1->Text().c_str()) > 0; }));

    // All orders in the list (the order page shows the working ones by default).
    lists->XPPushRadioButton4->SetChecked(true);
    lists->XPPushRadioButton4->Click();
    ASSERT_FALSE(s.ordersWorkingOnly);
    // Buy 1 to open after the question: atop the orders list, and filled.
    sim_->command("broker fill 00001234 full");
    const int before = s.orders.GetSize();
    plat::test::expectMessageBox(Match("", "下单提示"), 1);
    p->XPButton2->Click();
    ASSERT_TRUE(Until([&] { return s.orders.GetSize() > before; }));
    const std::string ref = FieldText(s.orders[s.orders.GetSize() - 1].OrderRef);
    auto statusOf = [&](const std::string& r) {
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (FieldText(s.orders[i].OrderRef) == r) return s.orders[i].OrderStatus;
        return '?';
    };
    auto topRef = [&] {
        if (lists->XPListView1->Items()->Count() == 0) return std::string();
        const int at = static_cast<int>(lists->XPListView1->Items()->Item(0)->Data);
        return at >= 0 && at < s.orders.GetSize() ? FieldText(s.orders[at].OrderRef) : std::string();
    };
    ASSERT_TRUE(Until([&] { return statusOf(ref) == '0'; })) << statusOf(ref);
    ASSERT_TRUE(Until([&] { return topRef() == ref; }));

    // A resting buy below the market, then "撤单" on its row: cancelled.
    sim_->command("broker fill 00001234 never");
    const double low = std::atof(p->XPPriceEdit1->Text().c_str()) - 200;
    char price[32];
    std::snprintf(price, sizeof price, "%.0f", low);
    p->XPPriceEdit1->SetText(price);
    const int before2 = s.orders.GetSize();
    plat::test::expectMessageBox(Match("", "下单提示"), 1);
    p->XPButton2->Click();
    ASSERT_TRUE(Until([&] { return s.orders.GetSize() > before2; }));
    const std::string resting = FieldText(s.orders[s.orders.GetSize() - 1].OrderRef);
    ASSERT_TRUE(Until([&] { return statusOf(resting) == '3' && topRef() == resting; })) << statusOf(resting);
    for (int i = 0; i < lists->XPListView1->Items()->Count(); ++i)
        lists->XPListView1->Items()->Item(i)->SetSelected(i == 0);
    lists->XPButton1->Click();
    ASSERT_TRUE(Until([&] { return statusOf(resting) == '5'; })) << statusOf(resting);
    p->Close();

    // "刷新" twice: the lists come again, the second within QueryInterval gets the wait box.
    std::vector<std::string> boxes;
    v->ListCommands->box = [&](const std::string& text, const char*, unsigned) {
        boxes.push_back(text);
        return win::IDOK;
    };
    s.lastQueryTick = 0;
    const int tradeQueries = BrokerCalls(21);
    lists->XPButton20->Click();
    lists->XPButton20->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("为减轻对交易服务器的压力，两次查询之间应间隔 10 秒。", 0), 0u) << boxes[0];
    ASSERT_TRUE(Until([&] { return s.refreshInFlight == 0 && lists->XPListView3->Items()->Count() > 0; }));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(BrokerCalls(21), tradeQueries + 1);  // the waited one asked nothing
    v->ListCommands->box = nullptr;

    // The lists exported through their buttons equal the goldens of the day (the simulator's
    // clock stands still; PLAT_UPDATE_GOLDEN=1 rewrites them).
    ASSERT_TRUE(Until([&] { return lists->XPListView1->Items()->Count() >= 2 && lists->XPListView2->Items()->Count() >= 1; }));
    const std::string base = s.AccountConsignPath() + ".export";
    lists->chooseExportPath = [&] { return base; };
    for (const auto& [button, golden] : {std::pair{lists->XPButton53, "live_export_orders.csv"},
                                         std::pair{lists->XPButton49, "live_export_trades.csv"},
                                         std::pair{lists->XPButton28, "live_export_positions.csv"}}) {
        SCOPED_TRACE(golden);
        button->Click();
        std::string bytes, want;
        ASSERT_TRUE(ReadWholeFile(base + ".csv", bytes));
        const std::string path = std::string(SHELL_GOLDEN_DIR) + "/" + golden;
        const char* update = std::getenv("PLAT_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            std::ofstream(path, std::ios::binary) << bytes;
            continue;
        }
        ASSERT_TRUE(ReadWholeFile(path, want)) << path;
        EXPECT_EQ(bytes, want);
    }
    lists->chooseExportPath = nullptr;
}

}  // namespace

namespace {

// A program start of its own: a price change on the orders list whose cancellation return is
// lost, then the broker forces a re-login. The re-login's order list shows the order
// cancelled: the new price goes out once; a later list sends nothing more. A second change,
// of an order that filled unheard, is dropped at the next re-login.
class TradeListsReloginLive : public TradeWindowLive {};

TEST_F(TradeListsReloginLive, BrokerReloginDuringAModifyResendsOnceOrNotWhenTraded) {
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->TradeFrame, nullptr);
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    plat::test::expectModal<TQueryCFMMCForm>([this](TQueryCFMMCForm& f) {
        Until([&] { return CentrePosts() > 0; }, 60000);
        f.ModalResult = vcl::mrOk;
    });
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    LogIn(*v);
    TradeSession& s = *frame_->Trade;
    for (int step : {2, 7, 8, 1}) {
        ASSERT_TRUE(Until([&] { return s.loginStep == step; }, kTradeLoginWaitMs)) << step << " " << frame_->TradeWindow->Text("Label10");
        v->XPButton19->Click();
    }
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs)) << frame_->TradeWindow->Text("Label10");
    TradeListsPage* lists = v->Lists;
    ASSERT_NE(lists, nullptr);
    OrderEntry& entry = *frame_->Entry;

    // A resting buy below the market from a stand-alone classic panel.
    auto* p = dynamic_cast<TClassicOrderPanel*>(entry.panels.OpenStandalonePanel(0, TradeHandle{255, 255, 0xFFFF}));
    ASSERT_NE(p, nullptr);
    p->XPComboBox1->SetText("cu1707");
    p->XPComboBox1Change(p->XPComboBox1);
    ASSERT_TRUE(Until([&] { return std::atof(p->XPPriceEdit1->Text().c_str()) > 0; }));
    sim_->command("broker fill 00001234 never");
    const double low = std::atof(p->XPPriceEdit1->Text().c_str()) - 200;
    char price[32];
    std::snprintf(price, sizeof price, "%.0f", low);
    p->XPPriceEdit1->SetText(price);
    const int before = s.orders.GetSize();
    plat::test::expectMessageBox(Match("", "下单提示"), 1);
    p->XPButton2->Click();
    ASSERT_TRUE(Until([&] { return s.orders.GetSize() > before; }));
    const std::string ref = FieldText(s.orders[s.orders.GetSize() - 1].OrderRef);
    auto find = [&](const std::string& r) -> const CZorqOrderField* {
        const int at = s.FindOrder(r.c_str());
        return at < 0 ? nullptr : &s.orders[at];
    };
    auto workingAt = [&](double px) {
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (s.orders[i].LimitPrice == px && s.orders[i].OrderStatus == '3') return true;
        return false;
    };
    ASSERT_TRUE(Until([&] { return find(ref) && find(ref)->OrderStatus == '3'; }));
    p->Close();

    // The change: its cancel reaches the broker, the cancellation return is lost.
    ASSERT_EQ(sim_->add_rule("broker slot=16 -> then 21:0"), "");
    lists->confirm = [](const char*, const char*, const std::string&) { return 1; };
    const int inserts = BrokerCalls(15), cancels = BrokerCalls(16), logins = BrokerCalls(5);
    ASSERT_EQ(entry.listCommands.ModifyPrice(ref, low + 10), 0);
    ASSERT_TRUE(Until([&] { return BrokerCalls(16) == cancels + 1; }));
    plat::test::pumpUntilIdle();
    ASSERT_NE(find(ref), nullptr);
    EXPECT_EQ(find(ref)->OrderStatus, '3');  // no return came
    EXPECT_TRUE(entry.panels.IsChangingOrder(*find(ref)));
    EXPECT_EQ(BrokerCalls(15), inserts);
    sim_->clear_rules("broker");

    // The forced re-login runs the chain again by itself (the exercisable list comes again at
    // trading); its order list sends the change.
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    sim_->command("broker relogin 00001234");
    ASSERT_TRUE(Until([&] { return BrokerCalls(5) > logins; }));
    ASSERT_TRUE(Until([&] { return s.loginStep == 12 && workingAt(low + 10); }, kTradeLoginWaitMs))
        << s.loginStep << " " << frame_->TradeWindow->Text("Label10");
    ASSERT_NE(find(ref), nullptr);
    EXPECT_EQ(find(ref)->OrderStatus, '5');
    EXPECT_FALSE(entry.panels.IsChangingOrder(*find(ref)));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(BrokerCalls(15), inserts + 1);
    // Another list of the orders and a late cancellation return send nothing more.
    entry.OnOrderListComplete();
    entry.panels.OnOrderCancelled(*find(ref));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(BrokerCalls(15), inserts + 1);

    // A change of the resent order, which meanwhile filled at the broker without a word: its
    // cancel is refused (the broker's text in a box) and the change waits; the next re-login's
    // list shows the order all traded: the change is dropped and nothing is sent.
    std::string ref2;
    for (int i = 0; i < s.orders.GetSize(); ++i)
        if (s.orders[i].LimitPrice == low + 10 && s.orders[i].OrderStatus == '3') ref2 = FieldText(s.orders[i].OrderRef);
    ASSERT_FALSE(ref2.empty());
    ASSERT_EQ(sim_->add_rule("broker on=fill -> skip-notice"), "");
    sim_->command("broker fill 00001234 full");
    sim_->advance(500);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(find(ref2)->OrderStatus, '3');  // the terminal heard nothing
    const int inserts2 = BrokerCalls(15), cancels2 = BrokerCalls(16), logins2 = BrokerCalls(5);
    bool refused = false;
    plat::test::expectMessageBox(Match("委托已全部成交，不可撤单", "错误"), win::IDOK, [&] { refused = true; });
    ASSERT_EQ(entry.listCommands.ModifyPrice(ref2, low + 20), 0);
    ASSERT_TRUE(Until([&] { return refused; }));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(BrokerCalls(16), cancels2 + 1);
    EXPECT_TRUE(entry.panels.IsChangingOrder(*find(ref2)));
    sim_->clear_rules("broker");
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    sim_->command("broker relogin 00001234");
    ASSERT_TRUE(Until([&] { return BrokerCalls(5) > logins2; }));
    ASSERT_TRUE(Until([&] { return s.loginStep == 12 && find(ref2) && find(ref2)->OrderStatus == '0'; }, kTradeLoginWaitMs))
        << s.loginStep << " " << frame_->TradeWindow->Text("Label10");
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(entry.panels.IsChangingOrder(*find(ref2)));
    EXPECT_EQ(BrokerCalls(15), inserts2);
    lists->confirm = nullptr;
}

}  // namespace
