// Looks of the quick order panel (both side prices; the buy side without a price), the check
// list with its separators and 删除 links, and the order area's tab strip with "︾" and "︽";
// box glyphs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "controls/xplistview.h"
#include "controls/xptabcontrol.h"
#include "orderpanels/forms/zorqorderpanel.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "win/winapi.h"
#include "support/panel_fixture.h"
#include "trade/window/checklistpanel.h"
#include "trade/window/conditionlistpage.h"
#include "trade/window/orderareaview.h"

namespace {

// Builds the order area's windows over the fixture's session and order entry, then compares
// screenshots with stored golden images or checks the state behind the controls. Data goes into
// the fixture first (quotes, positions, orders), a fill, refill or broadcast carries it into the
// window, and Shot captures the result. The last two tests work mostly through hooks on the order
// entry, which stand in for the main window's answers and must be set before the click or page
// that uses them.
static auto* const kOaGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

class OrderAreaLooks : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        // Box glyphs keep the images independent of the fonts installed, so they are chosen before
        // any window is drawn.
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        Quote(kRb, 3500, 3499, 3501);
        mainForm->Show();
    }
    void TearDown() override { plat::test::vclPump(100); }
    // Pending messages are handled before the capture; otherwise the image could show a window
    // half painted.
    void Shot(win::HWND h, const char* name) {
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(h, false), TRADE_GOLDEN_DIR, name);
    }
};

TEST_F(OrderAreaLooks, QuickPanelWithBothSidesAndWithoutTheBuySide) {
    auto* p = new TZorqOrderPanel(mainForm, 2);
    p->SetBounds(0, 0, 330, 204);
    p->ResetInputs();
    p->FollowContract(kRb, false);
    p->Show();
    Shot(p->Handle(), "oa_quick_both");
    Quote(kRb, 3500, 3499, 0);  // no ask: nothing to buy at 对手价
    // Quote changes the fixture's record; the broadcast is what hands it to the open panel. With
    // an ask of 0 the buy side's price must become 0 and not stay at 3501.
    entry->panels.BroadcastQuote(kRb, real[0]);
    EXPECT_EQ(p->GetSidePrice('0'), 0);
    Shot(p->Handle(), "oa_quick_no_buy");
}

TEST_F(OrderAreaLooks, CheckListWithSeparatorsAndLinks) {
    // Gives the index of the position just added, taken as the last in the list; the stop order
    // below is attached by that index.
    const int i = [&] {
        InvestorPosition_Lite& pos = AddPosition(kRb, '2', '1', 0, 3, 0, 3400);
        (void)pos;
        return session.positions.GetSize() - 1;
    }();
    ASSERT_TRUE(session.PositionAddStop(i, 1, 3400, 0, 3700, 0, 0));
    ConditionOrder o;
    // Zeroed before the fields are set: the memcpy below brings six characters and no terminator.
    std::memset(&o.saved, 0, sizeof o.saved);
    std::memcpy(o.saved.Code, "rb2505", 6);
    o.saved.Direction = '0';
    o.saved.Offset = '0';
    o.saved.Hedge = '1';
    o.saved.Consecutive = 1;
    o.saved.PriceKind = 1;
    o.saved.Volume = 2;
    o.saved.Trigger = 3600;
    o.saved.CancelSeconds = -1;
    o.Contract = kRb;
    o.resolved = true;
    // Two copies of one order, the second then turned into its opposite: direction '1' with a
    // trigger of 3300 against '0' and 3600.
    entry->conditions.orders = {o, o};
    entry->conditions.orders[1].saved.Trigger = 3300;
    entry->conditions.orders[1].saved.Direction = '1';
    ASSERT_TRUE(entry->pending.CreatePendingOrder(session.contracts[0], '0', '0', '1', 3500, 1, true));
    // Set before Fill, which formats the prices; with 0 decimals 3600 shows without a fraction.
    entry->checkList.decimalsOf = [](TradeHandle) { return 0; };
    entry->checkList.Fill();
    CheckListPanel panel(mainForm, entry->checkList);
    panel.Panel21->SetBounds(0, 0, 400, 220);
    panel.Panel21->SetVisible(true);
    panel.Refill(false);
    // The contract and description columns narrowed (the user may drag it) so that the links show.
    panel.XPListView5->Column(1)->SetWidth(70);
    panel.XPListView5->Column(3)->SetWidth(100);
    Shot(panel.Panel21->Handle(), "oa_checklist");
    session.ReleaseAllStopOrders();
}

TEST_F(OrderAreaLooks, TabStripWithTheMoreTab) {
    OrderAreaView area(mainForm, *entry, mainForm);
    area.SetUp();
    area.Place(true, 0, 0, 360, 260);
    Shot(area.Panel10->Handle(), "oa_tabs");
    // While the menu is open the last tab reads "︽".
    const int last = area.XPTabControl6->Tabs()->Count() - 1;
    // The caption is written straight into the strip, so no menu has to be open during the
    // capture.
    area.XPTabControl6->Tabs()->SetStrings(last, kMoreTabOpenCaption);
    Shot(area.Panel10->Handle(), "oa_tabs_open");
}

TEST_F(OrderAreaLooks, CallOutHidesTheDockedAreaWhenSet) {
    OrderAreaView area(mainForm, *entry, mainForm);
    area.SetUp();
    bool hidden = false;
    int toggles = 0;
    entry->panels.dockedAreaHidden = [&] { return hidden; };
    entry->panels.toggleDockedArea = [&] {
        hidden = !hidden;
        ++toggles;
    };
    // The called-out panel follows the active view's contract, not the order entry's.
    entry->contractLoader.orderContract = kRb;
    entry->activeViewContract = [this] { return kCu; };
    // The panels known before the click; whichever is missing from this set afterwards is the new
    // one, whose contract is checked below.
    const std::set<OrderPanel*> earlier = entry->panels.Panels();
    const size_t before = earlier.size();
    area.XPButtonCallPanelClick();
    EXPECT_EQ(entry->panels.Panels().size(), before + 1);
    for (OrderPanel* p : entry->panels.Panels())
        if (!earlier.count(p)) EXPECT_TRUE(SameHandle(p->contract, kCu));
    entry->activeViewContract = nullptr;
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(hidden);
    // Already hidden: a second call-out leaves it so.
    area.XPButtonCallPanelClick();
    EXPECT_EQ(toggles, 1);
    // Unset: the area stays.
    hidden = false;
    const std::string ini = entry->panels.consignPath();
    win::WritePrivateProfileStringA("UI", "AutoHideOrderPanelWhenCallUp", "0", ini.c_str());
    area.XPButtonCallPanelClick();
    EXPECT_EQ(toggles, 1);
    // A null value deletes the key, so the 0 does not stay behind in the ini file.
    win::WritePrivateProfileStringA("UI", "AutoHideOrderPanelWhenCallUp", nullptr, ini.c_str());
    // Both hooks refer to this test's local variables and must not outlive them.
    entry->panels.dockedAreaHidden = nullptr;
    entry->panels.toggleDockedArea = nullptr;
}

TEST_F(OrderAreaLooks, ConditionPageMirrorsTheListsAndRunsTheCommands) {
    for (double level : {3600.0, 3700.0, 3800.0}) {
        ConditionOrder o;
        std::memset(&o.saved, 0, sizeof o.saved);
        std::memcpy(o.saved.Code, "rb2505", 6);
        o.saved.Direction = '0';
        o.saved.Offset = '0';
        o.saved.Hedge = '1';
        o.saved.Consecutive = 1;
        o.saved.PriceKind = 1;
        o.saved.Volume = 1;
        o.saved.Trigger = level;
        o.saved.CancelSeconds = -1;
        o.Contract = kRb;
        o.resolved = true;
        entry->conditions.orders.push_back(o);
    }
    entry->conditionList.rights = [] { return uint8_t{8}; };
    entry->conditionList.decimalsOf = [](TradeHandle) { return 0; };
    // Answers yes to any question, so a command that asks first goes on without a real message
    // box.
    entry->conditionList.box = [](const std::string&, const char*, unsigned) { return win::IDYES; };
    ConditionListPage page(mainForm, *entry, window);
    page.Place(true, 0, 0, 400, 240);
    auto* v = page.XPListViewConditionOrder;
    ASSERT_EQ(v->Items()->Count(), 3);
    EXPECT_NE(std::string(v->Items()->Item(0)->SubItems()->Strings(0)).find("3800"), std::string::npos);  // newest first
    Shot(page.XPTabControl4->Handle(), "oa_condition_list");
    // Pause the middle one: its state cell follows, the button offers 启用.
    v->Items()->Item(1)->SetSelected(true);
    EXPECT_EQ(page.XPButtonCOPause->Caption(), "暂停");
    page.XPButtonCOPause->Click();
    EXPECT_EQ(v->Items()->Item(1)->Caption(), "暂停");
    EXPECT_EQ(entry->conditions.orders[1].saved.Flags & 1, 1);
    // Delete it.
    page.Button5->Click();
    EXPECT_EQ(v->Items()->Count(), 2);
    EXPECT_EQ(entry->conditions.orders.size(), 2u);
    // The triggered tab: one button, 全部删除.
    page.XPTabControl4->SetTabIndex(1);
    // Called by hand after the index is set: the handler carries the tab into the condition list,
    // relabels the button and swaps the visible list.
    page.XPTabControl4->OnChange(page.XPTabControl4);
    EXPECT_EQ(entry->conditionList.tab, 1);
    EXPECT_EQ(page.Button5->Caption(), "全部删除");
    EXPECT_FALSE(page.XPButton29->Visible());
    EXPECT_TRUE(page.XPListViewConditionOrder2->Visible());
    EXPECT_FALSE(v->Visible());
    // A refill from elsewhere (the check list, a fire) reaches the view.
    page.XPTabControl4->SetTabIndex(0);
    page.XPTabControl4->OnChange(page.XPTabControl4);
    // Changing the vector does not touch the view; the refresh hook brings the row count from 2 to
    // 1.
    entry->conditions.orders.pop_back();
    entry->refreshConditionLists();
    EXPECT_EQ(v->Items()->Count(), 1);
}

}  // namespace
