// Looks of the classic panel (buying, selling, under the lock mask) and of the positions and
// orders lists with their colour rules, a selected row focused and unfocused; box glyphs.
#include <gtest/gtest.h>

#include "controls/xplistview.h"
#include "controls/xppriceeditex.h"
#include "controls/xpradiobutton.h"
#include "controls/xpupdown.h"
#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "orderpanels/tradelistmgr.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "trade/window/tradelistdraw.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"

namespace {

// Pictures of the order panel and the trade lists are compared with stored ones, and the lists'
// behaviour is checked by calling their mouse, menu and scroll handlers. The list tests share a
// sequence: build a TradeWindow on the main form, fill the session's positions or orders, let
// entry->fills carry them into the list views, set loginStep to the page wanted, then show and lay
// out the frame. Rows refer back to the session through the index in their Data field. Questions
// and dialogs are replaced by functions that record what was asked.
static auto* const kOpGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

class OrderPanelLooks : public ::testing::Test, public PanelFixture {
protected:
    // The box glyphs take the place of real fonts before anything is painted, so the pictures do
    // not depend on the fonts of the machine.
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        Quote(kCu, 45560, 45550, 45570);
    }
    void TearDown() override { plat::test::vclPump(100); }
    // Pending paint and layout messages are handled first; a picture taken earlier could show a
    // half-drawn window.
    void Shot(win::HWND h, const char* name) {
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(h, false), TRADE_GOLDEN_DIR, name);
    }
};

TEST_F(OrderPanelLooks, ClassicPanelBuyingSellingAndMasked) {
    auto* p = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 2));
    ASSERT_NE(p, nullptr);
    p->SetBounds(0, 0, 330, 204);
    // The inputs are reset before the contract is set, so the picture starts from a known state
    // and the contract is not cleared again.
    p->ResetInputs();
    p->FollowContract(kCu, false);
    mainForm->Show();
    p->Show();
    Shot(p->Handle(), "op_classic_buy");
    p->SetDirection('1');
    // The handler is given the second radio button as sender, so the panel's look follows the
    // selling side as after a real click.
    p->XPRadioButton1Click(p->XPRadioButton2);
    Shot(p->Handle(), "op_classic_sell");
    // Standalone this time, since a docked panel does not show the lock mask.
    auto* s = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 1));
    s->ResetInputs();
    s->Show();
    s->ShowLockMask(true);
    Shot(s->Handle(), "op_classic_masked");
}

TEST_F(OrderPanelLooks, ColourRulesFollowColumnIds) {
    // The arguments are list, column id and cell text. Colours are in the VCL's blue-green-red
    // order, so 0x0000FF is red and 0xFF0000 is blue; -1 means that no rule applies.
    EXPECT_EQ(TradeListRuleColour(1, 2, "买　"), 0x0000FF);
    EXPECT_EQ(TradeListRuleColour(0, 2, "　卖"), 0x007F00);
    EXPECT_EQ(TradeListRuleColour(0, 3, "开　"), 0);
    EXPECT_EQ(TradeListRuleColour(0, 3, "　平"), 0xD200D2);
    EXPECT_EQ(TradeListRuleColour(0, 3, "平今"), 0xFF0000);
    EXPECT_EQ(TradeListRuleColour(0, 3, "强平"), 0x0000FF);
    // The sign is read from the text, not from the value: -0 is green like a loss, while a plain 0
    // is red.
    EXPECT_EQ(TradeListRuleColour(2, 7, "-0"), 0x007F00);
    EXPECT_EQ(TradeListRuleColour(2, 8, "0"), 0x0000FF);
    EXPECT_EQ(TradeListRuleColour(5, 13, "-1"), 0x007F00);
    // The same column and text had a colour in list 5; a column's rule belongs to its list.
    EXPECT_EQ(TradeListRuleColour(2, 13, "-1"), -1);
    EXPECT_EQ(TradeListRuleColour(2, 2, "昨仓"), 0xD200D2);
    EXPECT_EQ(TradeListRuleColour(3, 2, "买"), -1);
    EXPECT_TRUE(TradeListNumberText("0.000"));
    // Three decimals still pass as a number, four do not.
    EXPECT_FALSE(TradeListNumberText("0.0000"));
    EXPECT_TRUE(TradeListNumberText("-3.5"));
    EXPECT_FALSE(TradeListNumberText("今仓"));
    const std::string longText(300, 'a');
    // A cell holds at most 255 bytes, so 300 are cut.
    EXPECT_EQ(TradeListCellText(longText).size(), 255u);
    std::string wide;
    for (int i = 0; i < 130; ++i) wide += "买";
    // 130 characters of two bytes make 260 bytes. Cutting at 255 would split the 128th, so 127
    // whole ones remain, 254 bytes.
    EXPECT_EQ(TradeListCellText(wide).size(), 254u);  // never half a character
}

TEST_F(OrderPanelLooks, PositionsAndOrdersLists) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    // Tick and date are fixed, so nothing drawn can change with the time of the run.
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    // Without a border the whole 400 by 300 belongs to the client area that the lists fill.
    mainForm->SetBorderStyle(vcl::bsNone);
    mainForm->SetBounds(0, 0, 400, 300);
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    TradeListsPage* lists = frame.View()->Lists;
    ASSERT_NE(lists, nullptr);
    // One long and one short position, so both directions' colours appear in the picture.
    AddPosition(kCu, '2', '1', 2, 2, 0, 45500);
    AddPosition(kRb, '3', '1', 1, 1, 0, 3550);
    real[0].lastPrice = 3600000;
    entry->fills.FillPositions(true);
    // The first order is fully traded and the second still working, which gives the orders picture
    // both states.
    session.orders.Add(tradetest::MakeOrder("1", "cu1707", '0', '0', 1, 1, '0', '3', 45570));
    session.orders.Add(tradetest::MakeOrder("2", "rb2505", '1', '1', 2, 0, '3', '0', 3600));
    entry->fills.FillOrders();
    mainForm->Show();
    // 15 is the positions page, 13 the orders page. It is set before the frame is shown, because
    // the frame shows its page by it.
    session.loginStep = 15;
    frame.View()->ShowFrame(true);
    frame.View()->Panel7->SetBounds(0, 0, 400, 300);
    frame.Panel7Resize();
    lists->Layout(15, vcl::TRect{0, 0, 400, 300});
    lists->XPListView3->Items()->Item(1)->SetSelected(true);
    // Taken before SetFocus, since the selected row is drawn differently once the list has the
    // focus.
    Shot(mainForm->Handle(), "op_positions_unfocused");
    lists->XPListView3->SetFocus();
    Shot(mainForm->Handle(), "op_positions_focused");
    session.loginStep = 13;
    lists->Layout(13, vcl::TRect{0, 0, 400, 300});
    Shot(mainForm->Handle(), "op_orders");
}

TEST_F(OrderPanelLooks, OrdersListInPlaceEditors) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    mainForm->SetBorderStyle(vcl::bsNone);
    mainForm->SetBounds(0, 0, 400, 300);
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    TradeListsPage* lists = frame.View()->Lists;
    ASSERT_NE(lists, nullptr);
    // Has to come before the first column lookup: columnX relies on the column settings to turn an
    // id into a position.
    lists->MakeDockedPanels();  // the column settings
    session.orders.Add(tradetest::MakeOrder("1", "cu1707", '0', '0', 1, 1, '0', '3', 45570));
    session.orders.Add(tradetest::MakeOrder("2", "rb2505", '1', '1', 2, 0, '3', '0', 3600));
    entry->fills.FillOrders();
    mainForm->Show();
    session.loginStep = 13;
    frame.View()->ShowFrame(true);
    frame.View()->Panel7->SetBounds(0, 0, 400, 300);
    frame.Panel7Resize();
    lists->Layout(13, vcl::TRect{0, 0, 400, 300});
    plat::test::pumpUntilIdle();
    zqctl::TXPListView* v = lists->XPListView1;
    // Data holds the index in session.orders, so the working rb order is recognised by 1 wherever
    // the list has sorted it. The -1 start values let the asserts catch a missing row.
    int working = -1, traded = -1;
    for (int i = 0; i < v->Items()->Count(); ++i)
        (v->Items()->Item(i)->Data == 1 ? working : traded) = i;
    ASSERT_GE(working, 0);
    ASSERT_GE(traded, 0);
    // Finds the middle of a column by its id: the widths of the columns before it are added up,
    // then half its own. The test thus holds when columns are moved or resized.
    auto columnX = [&](int id) {
        const int position = TradeListMgr::GetInstance()->GetColumnPosition(0, id);
        int x = 0;
        for (int i = 0; i < position; ++i) x += v->Columns()->Items(i)->Width();
        return x + v->Columns()->Items(position)->Width() / 2;
    };
    // Three pixels below the row's top edge, so the point lies inside the row.
    auto rowY = [&](int row) { return v->Items()->Item(row)->DisplayRect(vcl::drBounds).Top + 3; };
    // A traded order opens no editor.
    lists->XPListView1MouseUp(columnX(4), rowY(traded));
    EXPECT_FALSE(lists->XPEditPrice->Visible());
    lists->XPListView1MouseUp(columnX(4), rowY(working));
    ASSERT_TRUE(lists->XPEditPrice->Visible());
    EXPECT_TRUE(lists->XPUpDownPrice->Visible());
    // The editor starts with the price of the order clicked, so accepting it unchanged would ask
    // for no new price.
    EXPECT_EQ(std::string(lists->XPEditPrice->Text()), "3600");
    // Esc closes it and sends nothing.
    win::SendMessage(lists->XPEditPrice->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    win::SendMessage(lists->XPEditPrice->Handle(), win::WM_CHAR, win::VK_ESCAPE, 0);
    EXPECT_FALSE(lists->XPEditPrice->Visible());
    // The volume editor; a scroll of the list closes it.
    lists->XPListView1MouseUp(columnX(5), rowY(working));
    ASSERT_TRUE(lists->XPEditVolume->Visible());
    // The order's volume of 2, of which nothing has been traded.
    EXPECT_EQ(std::string(lists->XPEditVolume->Text()), "2");
    bool handled = false;
    // The editor lies over a cell; if it stayed after a scroll, it would cover another order's
    // row.
    v->OnVScroll(win::SB_LINEDOWN, 0, nullptr, &handled);
    EXPECT_FALSE(lists->XPEditVolume->Visible());
    EXPECT_FALSE(lists->XPUpDownVol->Visible());
    // A price change answered 2 sends nothing; answered 1 cancels for the resend.
    std::vector<std::string> asked;
    int answer = 2;
    // Captures answer by reference, so setting it to 1 further down changes the reply without a
    // new function.
    lists->confirm = [&](const char* name, const char*, const std::string&) {
        asked.push_back(name);
        return answer;
    };
    // The number of requests so far; comparing with it shows whether a change has sent anything.
    const size_t before = lib.requests.size();
    lists->XPListView1MouseUp(columnX(4), rowY(working));
    lists->XPEditPrice->SetText("3601");
    lists->XPEditPriceAccept();
    EXPECT_EQ(asked, (std::vector<std::string>{"普通改单确认"}));
    EXPECT_EQ(lib.requests.size(), before);
    answer = 1;
    lists->XPListView1MouseUp(columnX(4), rowY(working));
    lists->XPEditPrice->SetText("3601");
    lists->XPEditPriceAccept();
    EXPECT_EQ(asked.size(), 2u);
    // ASSERT, because back() on an empty list is undefined. The prefix check then shows that a
    // cancel goes out first, not a new order.
    ASSERT_GT(lib.requests.size(), before);
    EXPECT_EQ(lib.requests.back().rfind("OrderAction", 0), 0u);
    // The order is marked as being changed, which lets the resend follow when the cancel is
    // confirmed.
    EXPECT_TRUE(entry->panels.IsChangingOrder(session.orders[1]));
    // The function refers to local variables that are destroyed before the frame, so it is taken
    // out first.
    lists->confirm = nullptr;
    // The menu's change commands open the editors on the selected row.
    lists->HideEditors();
    // Menu commands act on the selected row and get no mouse position, so exactly the working
    // order is selected.
    for (int i = 0; i < v->Items()->Count(); ++i) v->Items()->Item(i)->SetSelected(i == working);
    lists->RunMenuCommand(0, 8);
    EXPECT_TRUE(lists->XPEditPrice->Visible());
    lists->RunMenuCommand(0, 9);
    // Opening the volume editor closes the price editor; the two are not open together.
    EXPECT_FALSE(lists->XPEditPrice->Visible());
    EXPECT_TRUE(lists->XPEditVolume->Visible());
    lists->HideEditors();
}

TEST_F(OrderPanelLooks, AContractsPositionsScrolledIntoView) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    mainForm->SetBorderStyle(vcl::bsNone);
    mainForm->SetBounds(0, 0, 400, 300);
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    TradeListsPage* lists = frame.View()->Lists;
    ASSERT_NE(lists, nullptr);
    // Thirty rows with alternating direction and volumes from 1 to 30 fill more than the 300
    // pixels of height, so the list has to scroll.
    for (int i = 0; i < 30; ++i) AddPosition(kCu, i % 2 ? '2' : '3', '1', 2, 1 + i, 0, 45500);
    AddPosition(kRb, '3', '1', 1, 1, 0, 3550);
    entry->fills.FillPositions(true);
    mainForm->Show();
    session.loginStep = 15;
    frame.View()->ShowFrame(true);
    frame.View()->Panel7->SetBounds(0, 0, 400, 300);
    frame.Panel7Resize();
    lists->Layout(15, vcl::TRect{0, 0, 400, 300});
    plat::test::pumpUntilIdle();
    zqctl::TXPListView* v = lists->XPListView3;
    ASSERT_GT(v->Items()->Count(), 30);
    int rbRow = -1;
    // Looks the row up through its Data index, because the row order of the list need not be that
    // of the session.
    for (int i = 0; i < v->Items()->Count(); ++i)
        if (SameHandle(session.positions[static_cast<int>(v->Items()->Item(i)->Data)].Handle, kRb)) rbRow = i;
    // Well below the top, otherwise the list could show the row without scrolling and the last
    // check would prove nothing.
    ASSERT_GT(rbRow, 10);
    ASSERT_NE(v->TopItem(), nullptr);
    const int topBefore = v->TopItem()->Index();
    lists->ShowContractPositions(kRb);
    plat::test::pumpUntilIdle();
    ASSERT_NE(v->TopItem(), nullptr);
    // A larger top index means that the list has moved down towards the rb row.
    EXPECT_GT(v->TopItem()->Index(), topBefore);
}

TEST_F(OrderPanelLooks, StopColumnsWithAndWithoutTheRight) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    mainForm->SetBorderStyle(vcl::bsNone);
    mainForm->SetBounds(0, 0, 400, 300);
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    TradeListsPage* lists = frame.View()->Lists;
    ASSERT_NE(lists, nullptr);
    lists->MakeDockedPanels();
    AddPosition(kCu, '2', '1', 2, 2, 0, 45500);
    entry->fills.FillPositions(true);
    mainForm->Show();
    session.loginStep = 15;
    frame.View()->ShowFrame(true);
    frame.View()->Panel7->SetBounds(0, 0, 400, 300);
    frame.Panel7Resize();
    lists->Layout(15, vcl::TRect{0, 0, 400, 300});
    plat::test::pumpUntilIdle();
    zqctl::TXPListView* v = lists->XPListView3;
    ASSERT_EQ(v->Items()->Count(), 1);
    // The position is looked up by column id, list 2 and column 9, and must not be negative before
    // it is used for the sum of widths.
    const int position = TradeListMgr::GetInstance()->GetColumnPosition(2, 9);
    ASSERT_GE(position, 0);
    int x = 0;
    for (int i = 0; i < position; ++i) x += v->Columns()->Items(i)->Width();
    x += v->Columns()->Items(position)->Width() / 2;
    const int y = v->Items()->Item(0)->DisplayRect(vcl::drBounds).Top + 3;
    std::vector<std::string> boxes;
    std::vector<int> opened;
    lists->box = [&](const std::string& text, const char* caption, unsigned) {
        boxes.push_back(std::string(caption) + ":" + text);
        return win::IDOK;
    };
    lists->openStopDialog = [&](int index) { opened.push_back(index); };
    // The fixture's rights are read at the time of the click, so the same window can be tested
    // without and with the right.
    rights = 0;
    lists->XPListView3MouseDown(x, y);
    EXPECT_EQ(boxes, (std::vector<std::string>{"警告:您没有使用止损止盈的权限。  "}));
    EXPECT_TRUE(opened.empty());
    // With the value 4 the click opens the dialog and passes 0, the index of the single position;
    // no second warning appears.
    rights = 4;
    lists->XPListView3MouseDown(x, y);
    EXPECT_EQ(opened, (std::vector<int>{0}));
    // Outside the stop columns: nothing.
    lists->XPListView3MouseDown(3, y);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(boxes.size(), 1u);
    lists->box = nullptr;
}

TEST(TradeListMenus, ItemsSeparatorsAndTheViewsOwnItems) {
    auto ids = [](const std::vector<TradeListMenuItem>& items) {
        std::vector<int> out;
        for (const TradeListMenuItem& i : items) out.push_back(i.id);
        return out;
    };
    // An id of 0 is a separator. Commands 8 and 9 change price and volume and appear in the orders
    // list alone.
    EXPECT_EQ(ids(TradeListMenuItems(0, false)), (std::vector<int>{1, 0, 2, 3, 8, 9, 0, 5, 6, 7}));
    EXPECT_EQ(ids(TradeListMenuItems(2, true)), (std::vector<int>{1, 0, 2, 3, 4, 0, 5}));
    // Without the flag the positions menu ends after command 2, and no separator is left hanging
    // at its end.
    EXPECT_EQ(ids(TradeListMenuItems(2, false)), (std::vector<int>{1, 0, 2}));
    // Position 4 is command 8, the one that opens the price editor through RunMenuCommand.
    EXPECT_STREQ(TradeListMenuItems(0, true)[4].text, "修改价格(&P)");
    EXPECT_STREQ(TradeListMenuItems(2, true)[6].text, "止损止盈(&S)");
    // A list without a menu gives an empty result, which the caller can test before showing
    // anything.
    EXPECT_TRUE(TradeListMenuItems(1, true).empty());
}

}  // namespace
