// Looks of the classic panel (buying, selling, under the lock mask) and of the positions and
// orders lists with their colour rules, a selected row focused and unfocused; box glyphs.
#include <gtest/gtest.h>

#include "controls/xplistview.h"
#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/panelmakers.h"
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

static auto* const kOpGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

class OrderPanelLooks : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        Quote(kCu, 45560, 45550, 45570);
    }
    void TearDown() override { plat::test::vclPump(100); }
    void Shot(win::HWND h, const char* name) {
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(h, false), TRADE_GOLDEN_DIR, name);
    }
};

TEST_F(OrderPanelLooks, ClassicPanelBuyingSellingAndMasked) {
    auto* p = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 2));
    ASSERT_NE(p, nullptr);
    p->SetBounds(0, 0, 330, 204);
    p->ResetInputs();
    p->FollowContract(kCu, false);
    mainForm->Show();
    p->Show();
    Shot(p->Handle(), "op_classic_buy");
    p->SetDirection('1');
    p->XPRadioButton1Click(p->XPRadioButton2);
    Shot(p->Handle(), "op_classic_sell");
    auto* s = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 1));
    s->ResetInputs();
    s->Show();
    s->ShowLockMask(true);
    Shot(s->Handle(), "op_classic_masked");
}

TEST_F(OrderPanelLooks, ColourRulesFollowColumnIds) {
    EXPECT_EQ(TradeListRuleColour(1, 2, "买　"), 0x0000FF);
    EXPECT_EQ(TradeListRuleColour(0, 2, "　卖"), 0x007F00);
    EXPECT_EQ(TradeListRuleColour(0, 3, "开　"), 0);
    EXPECT_EQ(TradeListRuleColour(0, 3, "　平"), 0xD200D2);
    EXPECT_EQ(TradeListRuleColour(0, 3, "平今"), 0xFF0000);
    EXPECT_EQ(TradeListRuleColour(0, 3, "强平"), 0x0000FF);
    EXPECT_EQ(TradeListRuleColour(2, 7, "-0"), 0x007F00);
    EXPECT_EQ(TradeListRuleColour(2, 8, "0"), 0x0000FF);
    EXPECT_EQ(TradeListRuleColour(5, 13, "-1"), 0x007F00);
    EXPECT_EQ(TradeListRuleColour(2, 13, "-1"), -1);
    EXPECT_EQ(TradeListRuleColour(2, 2, "昨仓"), 0xD200D2);
    EXPECT_EQ(TradeListRuleColour(3, 2, "买"), -1);
    EXPECT_TRUE(TradeListNumberText("0.000"));
    EXPECT_FALSE(TradeListNumberText("0.0000"));
    EXPECT_TRUE(TradeListNumberText("-3.5"));
    EXPECT_FALSE(TradeListNumberText("今仓"));
    const std::string longText(300, 'a');
    EXPECT_EQ(TradeListCellText(longText).size(), 255u);
    std::string wide;
    for (int i = 0; i < 130; ++i) wide += "买";
    EXPECT_EQ(TradeListCellText(wide).size(), 254u);  // never half a character
}

TEST_F(OrderPanelLooks, PositionsAndOrdersLists) {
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
    AddPosition(kCu, '2', '1', 2, 2, 0, 45500);
    AddPosition(kRb, '3', '1', 1, 1, 0, 3550);
    real[0].lastPrice = 3600000;
    entry->fills.FillPositions(true);
    session.orders.Add(tradetest::MakeOrder("1", "cu1707", '0', '0', 1, 1, '0', '3', 45570));
    session.orders.Add(tradetest::MakeOrder("2", "rb2505", '1', '1', 2, 0, '3', '0', 3600));
    entry->fills.FillOrders();
    mainForm->Show();
    session.loginStep = 15;
    frame.View()->ShowFrame(true);
    frame.View()->Panel7->SetBounds(0, 0, 400, 300);
    frame.Panel7Resize();
    lists->Layout(15, vcl::TRect{0, 0, 400, 300});
    lists->XPListView3->Items()->Item(1)->SetSelected(true);
    Shot(mainForm->Handle(), "op_positions_unfocused");
    lists->XPListView3->SetFocus();
    Shot(mainForm->Handle(), "op_positions_focused");
    session.loginStep = 13;
    lists->Layout(13, vcl::TRect{0, 0, 400, 300});
    Shot(mainForm->Handle(), "op_orders");
}

}  // namespace
