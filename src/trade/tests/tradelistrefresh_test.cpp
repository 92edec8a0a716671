// The lists' manual refresh: the query interval in unsigned ticks (a wrap is no wait, 0 no
// interval), the in-flight refusal, what is cleared and what a refused query shows; the
// interval setting's clamp.
#include <gtest/gtest.h>

#include "controls/ownerdrawpanel.h"
#include "controls/xplistview.h"
#include "controls/xppushradiobutton.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_menu.h"
#include "public/filehelpers.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "orderentry/orderentry.h"
#include "orderentry/ordertask.h"
#include "orderpanels/tradelistmgr.h"
#include "public/configure.h"
#include "trade/window/conditionlistpage.h"
#include "trade/window/exercisepage.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"

namespace {

// Drives a trade window with a settable refresh clock and a recording message box through its
// lists: refresh and refusals, the choice of orders, selection, export, column layouts, the page
// split and the task log. A typical test changes the session or a model list, runs a fill or a
// layout, syncs the controls and then checks both the session and the controls. The refresh tests
// share the position and the trade added in SetUp, whose disappearance is the sign that a refresh
// went through.
static auto* const kTradeListRefreshEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::PanelFixture;

class TradeListRefresh : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        shell.mainWindow = [this] { return mainForm->Handle(); };
        shell.shown = [] { return true; };
        shell.tick = [] { return 4242u; };
        shell.today = [] { return 20261217; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, entry.get(), shell);
        frame->Create(mainForm);
        commands = frame->View()->ListCommands;
        // A fatal check, since the next lines write through this pointer. It belongs to the
        // window's view, so it is of no use once the frame is reset.
        ASSERT_NE(commands, nullptr);
        // The refresh reads its time from here and not from the shell's constant 4242; a test
        // moves time by assigning `now`.
        commands->tick = [this] { return now; };
        // Answers at once with IDOK and keeps "caption:text". Just the refusals made before a
        // query arrive here; the box for a query the library refuses is awaited through
        // expectMessageBox instead.
        commands->box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return win::IDOK;
        };
        session.loginStep = 12;
        frame->queryIntervalMs = 10000;
        // One position and one trade give Cleared() something to lose; on an empty session it
        // would be true from the start.
        AddPosition(kCu, '2', '1', 2, 2, 0, 45500);
        session.trades.Add(Trade_Lite{});
    }
    void TearDown() override {
        frame.reset();
        plat::test::vclPump(100);
    }
    // True only when both collections are empty. The orders are not looked at.
    bool Cleared() const { return session.trades.GetSize() == 0 && session.positions.GetSize() == 0; }
    TradeWindowShell shell;
    std::unique_ptr<TradeWindow> frame;
    TradeListCommands* commands = nullptr;
    std::vector<std::string> boxes;
    uint32_t now = 5000;
};

// The argument is in seconds and is held to 0..86400, one day, before it is multiplied by 1000;
// the largest result, 86400000, fits in 32 bits. The last case shows why the clamp must work on
// the wide value: 1 << 40 cut to 32 bits is 0, which would mean no interval at all instead of the
// longest one.
TEST_F(TradeListRefresh, IntervalSettingIsClampedBeforeTheMilliseconds) {
    EXPECT_EQ(TradeListCommands::IntervalMs(-5), 0u);
    EXPECT_EQ(TradeListCommands::IntervalMs(0), 0u);
    EXPECT_EQ(TradeListCommands::IntervalMs(10), 10000u);
    EXPECT_EQ(TradeListCommands::IntervalMs(86400), 86400000u);
    EXPECT_EQ(TradeListCommands::IntervalMs(86401), 86400000u);
    EXPECT_EQ(TradeListCommands::IntervalMs(1LL << 40), 86400000u);
}

TEST_F(TradeListRefresh, TooSoonAsksToWaitAndClearsNothing) {
    // With the clock at 5000 the last query is 4000 ms ago, short of the 10000 ms interval.
    session.lastQueryTick = 1000;
    EXPECT_FALSE(commands->ManualRefresh());
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test: the caption, a
    // colon and the first sentence, with the interval shown in seconds (10000 / 1000 = 10).
    EXPECT_EQ(boxes[0].rfind("提示:为减轻对交易服务器的压力，两次查询之间应间隔 10 秒。", 0), 0u) << boxes[0];
    EXPECT_FALSE(Cleared());
    // A refused attempt does not restamp the tick, so repeated clicking does not lengthen the
    // wait.
    EXPECT_EQ(session.lastQueryTick, 1000u);
    // No interval: no wait.
    frame->queryIntervalMs = 0;
    EXPECT_TRUE(commands->ManualRefresh());
    EXPECT_TRUE(Cleared());
}

// Elapsed time is the unsigned difference. 0x100 - 0xFFFFF000 is 0x1100, 4352 ms, which is too
// soon; 0x3000 - 0xFFFFF000 is 0x4000, 16384 ms, which is enough. A check that took a smaller
// "now" for an invalid one would let the first attempt through.
TEST_F(TradeListRefresh, ATickWrapCountsTheTimeAcrossIt) {
    session.lastQueryTick = 0xFFFFF000u;
    now = 0x00000100u;  // 4.3 s later
    EXPECT_FALSE(commands->ManualRefresh());
    EXPECT_EQ(boxes.size(), 1u);
    now = 0x00003000u;  // 16.4 s later
    EXPECT_TRUE(commands->ManualRefresh());
    // An accepted refresh stamps the session with the current tick, from which the next interval
    // counts.
    EXPECT_EQ(session.lastQueryTick, 0x3000u);
    EXPECT_TRUE(Cleared());
}

TEST_F(TradeListRefresh, AQueryInFlightRefusesAndClearsNothing) {
    session.refreshInFlight = 1;
    EXPECT_FALSE(commands->ManualRefresh());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("提示:前次查询尚未完成，请稍后重试。", 0), 0u) << boxes[0];
    EXPECT_FALSE(Cleared());
    // Put back by hand, so the window is torn down with no query marked as running.
    session.refreshInFlight = 0;
}

// A refresh clears the lists before it asks the library, so a refused query still returns true and
// leaves them empty. What matters then is that the in-flight mark falls back to 0: if it stayed at
// 1, later refreshes would be turned away as unfinished. The orders step and the trades step each
// have their own text and caption, and the trades step also writes its text to Label15 in red.
TEST_F(TradeListRefresh, RefusedQueriesShowTheirBoxAndTheRedLabel) {
    lib.queryResult = -2;
    plat::test::expectMessageBox(Match("查询当日委托失败 (-2) ", "提示"), win::IDOK);
    EXPECT_TRUE(commands->ManualRefresh());
    EXPECT_EQ(session.refreshInFlight, 0);
    EXPECT_TRUE(Cleared());
    // The trades step of a refresh (after the orders came).
    lib.queryResult = -3;
    // The first half ended with the mark at 0, so it is raised again to stand for a refresh whose
    // orders have arrived; the click below then runs the trades step alone.
    session.refreshInFlight = 1;
    plat::test::expectMessageBox(Match("查询当日成交失败 (-3) ", "错误"), win::IDOK);
    frame->XPButton20Click();
    EXPECT_EQ(window.Text("Label15"), "查询当日成交失败 (-3) ");
    ASSERT_NE(window.Find("Label15"), nullptr);
    EXPECT_EQ(window.Find("Label15")->color, TextColor::Red);
    EXPECT_EQ(session.refreshInFlight, 0);
    lib.queryResult = 0;
}

TEST_F(TradeListRefresh, TheOrdersChoiceIsHeldPerPageInTheOrderTag) {
    TradeListsPage* lists = frame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    // The tag holds two decimal digits, one for each page: the tens digit for page 12, the units
    // digit for page 13. 10 therefore means working orders on page 12 and all orders on page 13.
    frame->keys.orderTag = 10;
    // Set to the opposite of what page 12 should give, so the check after Layout proves that the
    // value came from the tag.
    session.ordersWorkingOnly = false;
    lists->Layout(12, vcl::TRect{0, 0, 400, 300});
    EXPECT_TRUE(session.ordersWorkingOnly);
    EXPECT_TRUE(lists->XPPushRadioButton3->Checked());
    lists->Layout(13, vcl::TRect{0, 0, 400, 300});
    EXPECT_FALSE(session.ordersWorkingOnly);
    // "可撤" chosen on the orders page: the units digit.
    lists->XPPushRadioButton3->SetChecked(true);
    lists->XPPushRadioButton3->Click();
    EXPECT_TRUE(session.ordersWorkingOnly);
    // 10 becomes 11: the units digit is set for page 13 and the tens digit of page 12 is left
    // alone.
    EXPECT_EQ(frame->keys.orderTag, 11);
    // The choice is in the account's file straight after the click, with no save step. The default
    // of 0 would expose a missing key.
    EXPECT_EQ(win::GetPrivateProfileIntA("UI", "OrderTag", 0, session.AccountConsignPath().c_str()), 11);
    lists->Layout(12, vcl::TRect{0, 0, 400, 300});
    EXPECT_TRUE(session.ordersWorkingOnly);
}

// The orders list's title strip: its upper half is "全部", its lower half "可撤"; its menu
// shows the current choice checked and sets the other; each change refills the list once.
TEST_F(TradeListRefresh, TheOrdersTitleStripAndItsMenuChooseTheList) {
    TradeListsPage* lists = frame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    frame->keys.orderTag = 0;
    lists->Layout(13, vcl::TRect{0, 0, 400, 300});
    ASSERT_NE(lists->OwnerDrawPanel2, nullptr);
    // The strip takes 30 pixels at the left over the full height of 300, and the list begins where
    // it ends.
    EXPECT_EQ(lists->OwnerDrawPanel2->Width(), 30);
    EXPECT_EQ(lists->OwnerDrawPanel2->Height(), 300);
    EXPECT_EQ(lists->XPListView1->Left(), 30);
    EXPECT_LT(lists->XPPushRadioButton4->Top(), lists->XPPushRadioButton3->Top());
    EXPECT_FALSE(session.ordersWorkingOnly);

    // The argument is the height of the click within the strip. With 300 pixels the middle is at
    // 150, so 200 picks the working orders and 10 picks all of them.
    lists->OwnerDrawPanel2Click(200);
    EXPECT_TRUE(session.ordersWorkingOnly);
    EXPECT_TRUE(lists->XPPushRadioButton3->Checked());
    EXPECT_EQ(frame->keys.orderTag, 1);
    lists->OwnerDrawPanel2Click(10);
    EXPECT_FALSE(session.ordersWorkingOnly);
    EXPECT_TRUE(lists->XPPushRadioButton4->Checked());

    // The strip's menu, answered as a trader would: the ticked item, then 可撤单.
    mainForm->Show();
    plat::test::pumpUntilIdle();
    std::vector<std::string> shown;
    // What the menu is told was chosen: 1 stands for the second entry, as the switch to working
    // orders below shows, and -1 for a menu closed without a choice.
    int answer = 1;
    auto menuText = [&shown](win::HMENU m) {
        // Items are read by position, so the text and the tick can be collected without knowing
        // the command ids.
        for (int i = 0; i < win::GetMenuItemCount(m); ++i) {
            char text[64] = {};
            win::GetMenuStringA(m, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
            const bool ticked = win::GetMenuState(m, static_cast<win::UINT>(i), win::MF_BYPOSITION) & win::MF_CHECKED;
            shown.push_back(std::string(ticked ? "*" : "") + text);
        }
    };
    {
        // The answering object lives in its own block, so the first is gone before the second is
        // set up. Its callback runs while the menu is open, before the choice takes effect.
        plat::test::PopupMenuAnswer choose([&](win::HMENU m) {
            menuText(m);
            return answer;
        });
        lists->OwnerDrawPanel2ContextPopup(5, 5);
    }
    // The tick is still on all orders although 可撤单 was picked, because the menu was read before
    // the answer was applied. The second menu, below, shows it moved.
    EXPECT_EQ(shown, (std::vector<std::string>{"*当日委托(&O)", "可撤单(&C)"}));
    EXPECT_TRUE(session.ordersWorkingOnly);
    shown.clear();
    answer = -1;  // dismissed: nothing changes
    {
        plat::test::PopupMenuAnswer dismiss([&](win::HMENU m) {
            menuText(m);
            return answer;
        });
        lists->OwnerDrawPanel2ContextPopup(5, 5);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"当日委托(&O)", "*可撤单(&C)"}));
    EXPECT_TRUE(session.ordersWorkingOnly);
}

// Each report is recorded as the list's number followed by the contract: 0 for the orders, 2 for
// the positions. The order and the position use different contracts, so a report from the wrong
// list would be seen.
TEST_F(TradeListRefresh, ASelectedRowsContractGoesToTheOrderEntry) {
    TradeListsPage* lists = frame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    std::vector<std::string> codes;
    lists->selectContract = [&](int list, const std::string& code) { codes.push_back(std::to_string(list) + code); };
    session.orders.Add(tradetest::MakeOrder("1", "rb2505", '0', '0', 1, 0, '3', '0', 3500));
    entry->fills.FillOrders();
    entry->fills.FillPositions(true);
    lists->SyncLists();
    EXPECT_TRUE(codes.empty());  // the refill chooses nothing
    ASSERT_EQ(lists->XPListView1->Items()->Count(), 1);
    lists->XPListView1->Items()->Item(0)->SetSelected(true);
    ASSERT_GE(lists->XPListView3->Items()->Count(), 1);
    lists->XPListView3->Items()->Item(0)->SetSelected(true);
    EXPECT_EQ(codes, (std::vector<std::string>{"0rb2505", "2cu1707"}));
    // The callback holds a reference to the local `codes`, so it is removed before that vector
    // goes out of scope; the window itself lives on until TearDown.
    lists->selectContract = nullptr;
    session.orders.RemoveAll();
}

TEST_F(TradeListRefresh, ExportCancelledWritesNothingAcceptedWritesTheList) {
    TradeListsPage* lists = frame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    session.orders.Add(tradetest::MakeOrder("1", "rb2505", '0', '0', 1, 0, '3', '0', 3500));
    entry->fills.FillOrders();
    lists->SyncLists();
    const std::string path = session.AccountConsignPath() + ".export";
    std::string text;
    // An empty path stands for a cancelled file dialog. The read below must then fail, which shows
    // that no file was created at all.
    lists->chooseExportPath = [] { return std::string(); };
    lists->ExportList(0);
    EXPECT_FALSE(ReadWholeFile(path + ".csv", text));
    lists->chooseExportPath = [&] { return path; };
    lists->ExportList(0);
    ASSERT_TRUE(ReadWholeFile(path + ".csv", text));
    // Only the start of the header is compared here, since this test is about whether the file is
    // written, not about its full content.
    EXPECT_EQ(text.rfind("委托时间,合约,", 0), 0u) << text;
    EXPECT_NE(text.find("rb2505"), std::string::npos);
    session.orders.RemoveAll();
}

TEST_F(TradeListRefresh, SelectionFollowsItsRecordAcrossAnInsertAndARefillClearsIt) {
    TradeListsPage* lists = frame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    session.orders.Add(tradetest::MakeOrder("1", "rb2505", '0', '0', 1, 0, '3', '0', 3500));
    session.orders.Add(tradetest::MakeOrder("2", "rb2505", '0', '0', 1, 0, '3', '0', 3501));
    entry->fills.FillOrders();
    lists->SyncLists();
    zqctl::TXPListView* v = lists->XPListView1;
    ASSERT_EQ(v->Items()->Count(), 2);
    // An item's Data holds the index of its record in session.orders. The row is looked up by that
    // index, so the test does not depend on whether new orders are listed at the top or at the
    // bottom.
    int row = -1;
    for (int i = 0; i < v->Items()->Count(); ++i)
        if (v->Items()->Item(i)->Data == 0) row = i;
    ASSERT_GE(row, 0);
    v->Items()->Item(row)->SetSelected(true);
    // A new order on top: the selection stays on order 1.
    session.orders.Add(tradetest::MakeOrder("3", "rb2505", '0', '0', 1, 0, '3', '0', 3502));
    // Inserts the row for record 2 above the others, so the rows of records 0 and 1 each move down
    // by one.
    window.List(kOrderList).InsertTop(2, session.OrderCells(session.orders[2]));
    lists->SyncLists();
    ASSERT_EQ(v->Items()->Count(), 3);
    // SelectedIndexes gives record indexes, not row numbers. Record 0 has moved to another row but
    // is still the one reported; a selection kept by row would now name a different order.
    EXPECT_EQ(lists->SelectedIndexes(0), (std::vector<int>{0}));
    // A refill clears it.
    entry->fills.FillOrders();
    lists->SyncLists();
    EXPECT_TRUE(lists->SelectedIndexes(0).empty());
    session.orders.RemoveAll();
}

// An account without stored layouts shows every list in its design order and widths without the
// columns hidden by design; a stored layout of any of the seven lists reaches its view and its
// rows.
TEST_F(TradeListRefresh, ColumnLayoutsOfAllSevenLists) {
    TradeWindowView* v = frame->View();
    v->Lists->MakeDockedPanels();
    // Joins the captions in view order with commas, so order and hidden columns can be checked in
    // one string.
    auto captions = [](zqctl::TXPListView* list) {
        std::string out;
        for (int i = 0; i < list->Columns()->Count(); ++i)
            out += std::string(i ? "," : "") + list->Columns()->Items(i)->Caption();
        return out;
    };
    struct Expected {
        zqctl::TXPListView* view;
        const char* shown;
    };
    const Expected fresh[] = {
        {v->Lists->XPListView1, "委托时间,合约,买卖,开平,委托价格,委手,成手,状态,备注,投保,委托号,名称"},
        {v->Lists->XPListView2, "成交时间,合约,买卖,开平,成交价格,手数,投保,委托号,名称"},
        {v->Lists->XPListView3, "合约,方向,属性,持仓,可用,开仓均价,浮动盈亏,止损/数量,止盈/数量,投保,名称"},
        {v->ConditionPage->XPListViewConditionOrder, "状态,条件,下单价格,下单数量,止损 / 浮动 / 止盈,自动撤单,重新下单,有效期,名称"},
        {v->ConditionPage->XPListViewConditionOrder2, "触发时间,条件,下单价格,下单数量,止损 / 浮动 / 止盈,自动撤单,重新下单,触发方式,名称"},
        {v->Exercise->XPListView6, "合约,方向,属性,持仓,可用,开仓均价,浮动盈亏,投保,类型,到期日,到期天数,价值,名称"},
        {v->Exercise->XPListView7, "行权时间,合约,数量,状态,备注,委托号,名称"},
    };
    for (const Expected& e : fresh) EXPECT_EQ(captions(e.view), e.shown);
    EXPECT_EQ(v->Lists->XPListView1->Columns()->Items(1)->Width(), 120);

    // 条件, then 状态 (50 and 60 pixels) on the condition-order list: its rows follow.
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // The numbers are the design positions: 0 is 状态 and 1 is 条件, so {1, 0} swaps them. The columns
    // not named here are no longer shown.
    cfg->WriteIntList(12, "List_Cond", "ColumnOrder", {1, 0}, ",");
    cfg->WriteIntList(12, "List_Cond", "ColumnEnable", {1, 1}, ",");
    // Widths go by place in the new order, not by design position: 50 belongs to 条件, shown first,
    // and 60 to 状态.
    cfg->WriteIntList(12, "List_Cond", "ColumnWidth", {50, 60}, ",");
    // The settings held in memory are dropped before the reload, so that the reload takes up the
    // values just written.
    TradeListMgr::GetInstance()->ClearColumnSettings();
    TradeListMgr::GetInstance()->ReloadColumns();
    zqctl::TXPListView* cond = v->ConditionPage->XPListViewConditionOrder;
    EXPECT_EQ(captions(cond), "条件,状态");
    EXPECT_EQ(cond->Columns()->Items(0)->Width(), 50);
    session.loginStep = 22;
    v->ConditionPage->Place(true, 0, 0, 600, 200);
    window.List(3).Clear();
    // Cells are keyed by design position whatever the layout is. The sync puts cell 1 into the
    // item's caption and cell 0 into its first subitem, following the stored order.
    window.List(3).Append(0, {{0, "正常"}, {1, "cu1707 最新价>= 46000"}});
    v->ConditionPage->Sync();
    ASSERT_EQ(cond->Items()->Count(), 1);
    EXPECT_EQ(cond->Items()->Item(0)->Caption(), "cu1707 最新价>= 46000");
    ASSERT_EQ(cond->Items()->Item(0)->SubItems()->Count(), 1);
    EXPECT_EQ(cond->Items()->Item(0)->SubItems()->Strings(0), "正常");
    // 导出 of the condition-order page writes the list of the tab shown, in its layout.
    const std::string path = session.AccountConsignPath() + ".cond";
    v->Lists->chooseExportPath = [&path] { return path; };
    ASSERT_NE(v->ConditionPage->XPButton54, nullptr);
    v->ConditionPage->XPButton54->Click();
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path + ".csv", bytes));
    // The export follows the view: two columns in the swapped order, the header first, and each
    // line closed by CRLF.
    EXPECT_EQ(bytes, "条件,状态\r\ncu1707 最新价>= 46000,正常\r\n");
    // The callback refers to the local `path`, so it is taken out before the test returns.
    v->Lists->chooseExportPath = nullptr;
}

// The 交易 page: the positions above the orders by default; the splitter moves the split, the
// ratio goes to the account's Consign.ini.
TEST_F(TradeListRefresh, TheTradingPageSplitFollowsTheSplitter) {
    TradeWindowView* v = frame->View();
    frame->LoadSessionWindow();
    session.loginStep = 12;
    mainForm->Show();
    v->ShowFrame(true);
    v->Panel7->SetBounds(0, 0, 900, 400);
    // The layout is run by hand after the bounds change, so the checks don't rely on a resize
    // message having arrived.
    frame->Panel7Resize();
    plat::test::pumpUntilIdle();
    TradeListsPage* lists = v->Lists;
    ASSERT_TRUE(lists->Panel16->Visible() && lists->Panel8->Visible());
    EXPECT_LT(lists->Panel16->Top(), lists->Panel8->Top());
    ASSERT_NE(v->Splitter3, nullptr);
    ASSERT_TRUE(v->Splitter3->Visible());
    // The splitter is placed 3 pixels above the orders panel, so it touches the panel's upper
    // edge.
    EXPECT_EQ(v->Splitter3->Top() + 3, lists->Panel8->Top());
    const int before = lists->Panel8->Height();
    // Dragged 40 pixels up: the orders gain them and keep them through another layout.
    plat::test::drag(v->Splitter3->Handle(), win::POINT{50, 1}, win::POINT{50, -39});
    plat::test::pumpUntilIdle();
    // A second layout computes the heights afresh. The gain survives only if the drag was stored
    // in the ratio and not just in the panel's bounds.
    frame->Panel7Resize();
    EXPECT_EQ(lists->Panel8->Height(), before + 40);
    frame->SaveListRatios();
    const std::string consign = tree.tree().readFile("user/00001234/Consign.ini");
    // The expected number is taken from the window's own key, so the test checks that the file and
    // the memory agree without fixing the percentage.
    EXPECT_NE(consign.find("PPercent=" + std::to_string(frame->keys.pPercent)), std::string::npos) << consign;
    // Side by side: the positions at the left, the orders beside them.
    frame->keys.left = 1;
    frame->Panel7Resize();
    EXPECT_EQ(lists->Panel16->Top(), lists->Panel8->Top());
    EXPECT_LT(lists->Panel16->Left(), lists->Panel8->Left());
}

// The task log shows each line as the engine writes it, without waiting for a reply.
TEST_F(TradeListRefresh, TheTaskLogShowsEachLineAsItIsWritten) {
    TradeWindowView* v = frame->View();
    session.loginStep = 20;
    OrderScript t;
    // A contract the session was not given, so the engine refuses the task and logs an error line.
    CopyField(t.code, "zz9999");
    t.description = "对 zz9999(买,投) 快捷平仓";
    t.direction = '1';
    t.offset = '1';
    t.hedge = '1';
    t.volume = 1;
    entry->tasks.push_back(t);
    entry->engine.RunOrderTasks();
    // The text is read right after the run with no pump or reply between, so the line must have
    // reached the control during RunOrderTasks. The task's description appears in the brackets.
    EXPECT_NE(v->XPRichEdit1->Text().find("错误: 合约不可交易，[对 zz9999(买,投) 快捷平仓]无法完成。"), std::string::npos)
        << v->XPRichEdit1->Text();
}

}  // namespace
