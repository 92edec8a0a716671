// The 行权 page in the running main window against the simulator's broker: the account's long
// m1707-C-2800 is listed under 期权持仓; a double click loads it, 行权 asks once and one
// declaration reaches the broker (a double press sends nothing more), it comes back pending
// ('n') with its volume frozen, and 全部撤单 cancels it ('c'). A European option off its day
// is refused with "不在行权时间".
#include <gtest/gtest.h>

#include <string>

#include "analytics/windows/execposlistform.h"
#include "controls/ownerdrawpanel.h"
#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "orderentry/orderentry.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/live_window.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "trade/window/checklistpanel.h"
#include "trade/window/exercisepage.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "vcl/comctrls.h"

namespace {

using plat::test::Match;

class ExerciseLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    int Declarations() { return static_cast<int>(sim_->requests("broker", 29).size()); }  // ExecOrderInsert
    int Cancels() { return static_cast<int>(sim_->requests("broker", 30).size()); }       // ExecOrderAction
};

TEST_F(ExerciseLive, DeclareOnceFrozenCancelAndEuropeanRefused) {
    vcl::SetModalDriver(nullptr);
    InstallTrading();
    // The page and the login chain's declaration query are the account's choice.
    tree_.writeFile("user/00001234/Consign.ini", "[Option]\r\nSupportOptionExec=1\r\n");
    ASSERT_TRUE(StartOnline());
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
    v->XPComboBox1->SetText("00001234");
    v->XPEdit5->SetText("123456");
    v->XPComboBoxSecurityType->SetItemIndex(0);
    v->XPEditSK1->SetText(frame_->TradeFrame->VerifyCode());
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    v->XPButton5->Click();
    TradeSession& s = *frame_->Trade;
    for (int step : {2, 7, 8, 1}) {
        ASSERT_TRUE(Until([&] { return s.loginStep == step || s.loginStep >= 9; })) << step;
        if (s.loginStep >= 9) break;
        v->XPButton19->Click();
    }
    ASSERT_TRUE(Until([&] { return s.loginStep == 9 || s.loginStep == 12; })) << s.loginStep;
    if (s.loginStep == 9) v->CheckList->XPButton50->Click();
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }));
    // The page 行权 from the function tree.
    vcl::TTreeNode* node = v->XPTreeView1->Items()->Item(6);
    ASSERT_TRUE(frame_->TradeFrame->XPTreeView1Changing(node));
    frame_->TradeFrame->XPTreeView1Change(node);
    ASSERT_TRUE(Until([&] { return s.loginStep == 21; }));
    ASSERT_NE(v->Exercise, nullptr);
    ExercisePage& page = *v->Exercise;
    ASSERT_TRUE(Until([&] { return page.Panel2012->Visible() && page.OwnerDrawPanel5->Visible(); }));
    // The long option is listed; its row loads the panel with its available volume.
    int row = -1;
    ASSERT_TRUE(Until([&] {
        page.Sync();
        for (int i = 0; i < page.XPListView6->Items()->Count() && row < 0; ++i)
            if (page.XPListView6->Items()->Item(i)->Caption() == "m1707-C-2800") row = i;
        return row >= 0;
    }, 20000));
    OptionExercise& x = frame_->Entry->exercise;
    x.XPListView6LButtonDblClk(row);
    page.Sync();
    EXPECT_EQ(page.ComboBox2001->Text(), "m1707-C-2800");
    page.XPEdit2001->SetText("1");
    int part = 0, frozenBefore = 0;
    s.ClosableVolume("m1707-C-2800", '2', part, frozenBefore);
    // 行权: asked once; a second press inside the question sends nothing more.
    const int before = Declarations();
    plat::test::expectMessageBox(Match("m1707-C-2800 行权 1手 投机", "确认"), win::IDYES,
                                 [&] { page.XPButton2032->Click(); });
    page.XPButton2032->Click();
    ASSERT_TRUE(Until([&] { return Declarations() == before + 1; }, 20000));
    ASSERT_TRUE(Until([&] {
        for (int i = 0; i < s.execOrders.GetSize(); ++i)
            if (s.execOrders[i].Result == 'n') return true;
        return false;
    }, 20000));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Declarations(), before + 1);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(s.execOrders.GetSize(), 1);
    int frozenAfter = 0;
    s.ClosableVolume("m1707-C-2800", '2', part, frozenAfter);
    EXPECT_EQ(frozenAfter, frozenBefore + 1);
    page.Sync();
    EXPECT_EQ(page.XPListView7->Items()->Count(), 1);
    // 全部撤单: one cancel, the declaration comes back cancelled.
    page.XPButtonExecCancelAll->Click();
    ASSERT_TRUE(Until([&] { return Cancels() == 1; }, 20000));
    ASSERT_TRUE(Until([&] { return s.execOrders.GetSize() == 1 && s.execOrders[0].Result == 'c'; }, 20000));
    // A European option off its expiry day: the broker's refusal is shown.
    x.code = "IO1707-C-3550";
    x.ComboBox2001Exit(false);
    page.Sync();
    EXPECT_EQ(page.ComboBox2001->Text(), "IO1707-C-3550");
    plat::test::expectMessageBox(Match("IO1707-C-3550 行权 1手", "确认"), win::IDYES);
    plat::test::expectMessageBox(Match("不在行权时间", ""), win::IDOK);
    page.XPButton2032->Click();
    ASSERT_TRUE(Until([&] { return plat::test::unmetMessageBoxes().empty(); }, 20000));
    EXPECT_EQ(Declarations(), before + 2);
}

}  // namespace
