// The 行权 page in the running main window against the simulator's broker: the account's long
// m1707-C-2800 is listed under 期权持仓; a double click loads it, 行权 asks once and one
// declaration reaches the broker (a double press sends nothing more), it comes back pending
// ('n') with its volume frozen, and 全部撤单 cancels it ('c'). A European option off its day
// is refused with "不在行权时间".
#include <gtest/gtest.h>

#include <functional>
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
#include "support/trade_login.h"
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
    // Logs account 00001234 in through the trade window up to trading; the list of exercisable
    // options the login shows is handed to onList, which closes it.
    void LogIn(const std::function<void(TExecPosListDlg&)>& onList) {
        vcl::SetModalDriver(nullptr);
        InstallTrading();
        // The page and the login chain's declaration query are the account's choice.
        tree_.writeFile("user/00001234/Consign.ini", "[Option]\r\nSupportOptionExec=1\r\n");
        ASSERT_TRUE(StartOnline());
        TradeWindowView* v = frame_->TradeFrame->View();
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
        plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
        plat::test::expectModal<TExecPosListDlg>(onList);
        shelltest::PressTradeLogin(*frame_, *v);
        TradeSession& s = *frame_->Trade;
        ASSERT_TRUE(shelltest::ConfirmTradeLoginMessages(*frame_, *v, 9, kTradeLoginWaitMs));
        ASSERT_TRUE(Until([&] { return s.loginStep == 9 || s.loginStep == 12; }, kTradeLoginWaitMs)) << s.loginStep;
        if (s.loginStep == 9) v->CheckList->XPButton50->Click();
        ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs));
    }
};

TEST_F(ExerciseLive, DeclareOnceFrozenCancelAndEuropeanRefused) {
    LogIn([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    if (HasFatalFailure()) return;
    TradeWindowView* v = frame_->TradeFrame->View();
    TradeSession& s = *frame_->Trade;
    // The page 行权 from the function tree.
    vcl::TTreeNode* node = v->XPTreeView1->Items()->Item(6);
    ASSERT_TRUE(frame_->TradeFrame->XPTreeView1Changing(node));
    frame_->TradeFrame->XPTreeView1Change(node);
    ASSERT_TRUE(Until([&] { return s.loginStep == 21; }, kTradeLoginWaitMs));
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
    }, 60000));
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
    ASSERT_TRUE(Until([&] { return Declarations() == before + 1; }, 60000));
    ASSERT_TRUE(Until([&] {
        for (int i = 0; i < s.execOrders.GetSize(); ++i)
            if (s.execOrders[i].Result == 'n') return true;
        return false;
    }, 60000));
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
    ASSERT_TRUE(Until([&] { return Cancels() == 1; }, 60000));
    ASSERT_TRUE(Until([&] { return s.execOrders.GetSize() == 1 && s.execOrders[0].Result == 'c'; }, 60000));
    // A European option off its expiry day: the broker's refusal is shown.
    x.code = "IO1707-C-3550";
    x.ComboBox2001Exit(false);
    page.Sync();
    EXPECT_EQ(page.ComboBox2001->Text(), "IO1707-C-3550");
    plat::test::expectMessageBox(Match("IO1707-C-3550 行权 1手", "确认"), win::IDYES);
    plat::test::expectMessageBox(Match("不在行权时间", ""), win::IDOK);
    page.XPButton2032->Click();
    ASSERT_TRUE(Until([&] { return plat::test::unmetMessageBoxes().empty(); }, 60000));
    EXPECT_EQ(Declarations(), before + 2);
}

// The login lists the long option in "当日可执行期权列表". While the list shows, published quotes
// of its underlying rewrite the option's value column, in the model and on screen. (The world's
// m options do not trade at the open: their own quotes do not move.)
class ExerciseLiveAtTheOpen : public ExerciseLive {
protected:
    void ConfigureSim(zqsim::Config& cfg) override {
        cfg.start = zqfix::sim_time_from_beijing(zqfix::World::builtin().ref_day, 9, 0, 5);
    }
};

TEST_F(ExerciseLiveAtTheOpen, TheExercisableListFollowsPushedQuotesWhileItShows) {
    bool listed = false, followed = false;
    std::string shown, value;
    LogIn([&](TExecPosListDlg& d) {
        const auto row = [&]() -> const ExecPosRow* {
            for (const ExecPosRow& r : d.Model().Rows())
                if (r.cells[0] == "m1707-C-2800") return &r;
            return nullptr;
        };
        listed = row() != nullptr;
        if (listed) {
            EXPECT_EQ(d.Caption(), "当日可执行期权列表");
            const std::string before = row()->cells[13];
            for (int slot = 0; slot < 60 && !followed; ++slot) {
                sim_->advance(2000);
                followed = plat::test::pumpUntil([&] { return row() && row()->cells[13] != before; }, 300);
            }
            // The quotes of those slots may still be on their way on a loaded machine.
            if (!followed) followed = plat::test::pumpUntil([&] { return row() && row()->cells[13] != before; }, 60000);
            if (followed) {
                value = row()->cells[13];
                plat::test::pumpUntil([&] {
                    for (int i = 0; i < d.XPListView6->Items()->Count(); ++i)
                        if (d.XPListView6->Items()->Item(i)->Caption() == "m1707-C-2800")
                            shown = d.XPListView6->Items()->Item(i)->SubItems()->Strings(12);
                    return shown == value;
                }, 60000);
            }
        }
        d.ModalResult = vcl::mrCancel;
    });
    EXPECT_TRUE(listed);
    EXPECT_TRUE(followed);
    EXPECT_EQ(shown, value);
}

}  // namespace
