// Looks of the 行权 page: the exercise panel with its warning line, and the exercise-order
// group (its strip's two buttons over each other, the buttons and a pending declaration);
// box glyphs.
#include <gtest/gtest.h>

#include "controls/ownerdrawpanel.h"
#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "support/trade_tree.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "trade/window/exercisepage.h"
#include "win/user.h"

namespace {

static auto* const kExGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

class ExercisePageLooks : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        mainForm->Show();
    }
    void TearDown() override { plat::test::vclPump(100); }
    void Shot(win::HWND h, const char* name) {
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(h, false), TRADE_GOLDEN_DIR, name);
    }
};

TEST_F(ExercisePageLooks, PanelAndExerciseOrders) {
    CZorqExecOrderField e{};
    CopyField(e.InstrumentID, "m1707-C-2800");
    CopyField(e.ExecRef, "7");
    CopyField(e.ExecTime, "10:15:00");
    CopyField(e.Remark, "没有执行");
    e.Result = 'n';
    e.OrderNumber = 7;
    e.Volume = 2;
    session.execOrders.Add(e);
    ExercisePage page(mainForm, *entry, session, window);
    OptionExercise& x = entry->exercise;
    x.code = "m1707-C-2800";
    x.volumeText = "2";
    x.reserve = true;
    x.closeFlag = false;
    x.reserveEnabled = x.closeEnabled = false;
    x.message = "警告: 按下行权将直接下单";
    x.messageRed = true;
    page.Place(true, 0, 0, 700, 240);
    EXPECT_EQ(page.Panel2012->Width(), 300);
    EXPECT_TRUE(page.XPButton2032->Enabled());
    EXPECT_FALSE(page.XPButton2026->Enabled());
    EXPECT_EQ(page.XPListView7->Items()->Count(), 1);
    Shot(page.Panel2012->Handle(), "ex_panel");
    Shot(page.OwnerDrawPanel6->Handle(), "ex_exec_orders");
    // The strip's lower half chooses 可撤 (the pending declaration stays listed).
    page.OwnerDrawPanel6Click(page.OwnerDrawPanel6->Height() - 4);
    EXPECT_TRUE(session.execPendingOnly);
    EXPECT_EQ(page.XPListView7->Items()->Count(), 1);
}

// The trader library without the optional exercise entry points (RoroTraderMin): 行权, 放弃 and
// the cancels are disabled and a press sends nothing; the full library enables them again.
TEST_F(ExercisePageLooks, CommandsFollowTheLibrarysEntryPoints) {
    tradetest::TradeTree t;
    auto bind = [&t](const std::string& so, const std::string& dll) {
        t.linkLibrary(so, so);
        t.tree().writeFile("cfg/TraderSeat.ini",
                           "[SeatList]\r\ns1=S1,Seat," + dll + ",c1.ini,k1.ini\r\n[User]\r\nSelectSeat=S1\r\n");
        TraderSeatMgr::GetInstance()->Reload();
        TradeSeatIndex() = TraderSeatMgr::GetInstance()->GetSelectedSeat();
        GetTraderApi().Clear();
        return LoadTraderApi();
    };
    ASSERT_TRUE(bind("RoroTraderMin.so", "RoroTraderMin.dll"));
    ASSERT_EQ(GetTraderApi().ExecOrderInsert, nullptr);
    ASSERT_EQ(GetTraderApi().ExecOrderAction, nullptr);
    ExercisePage page(mainForm, *entry, session, window);
    page.Place(true, 0, 0, 700, 240);
    page.Sync();
    for (zqctl::TXPButton* b : {page.XPButton2032, page.XPButton2033, page.XPButtonExecCancel,
                                page.XPButtonExecCancelAll})
        EXPECT_FALSE(b->Enabled()) << b->Caption();
    OptionExercise& x = entry->exercise;
    x.code = "cu1707";
    EXPECT_EQ(x.OnExecBtnClick(), 0);
    EXPECT_EQ(x.OnGiveupBtnClick(), 0);
    EXPECT_FALSE(x.Busy());
    ASSERT_TRUE(bind("RoroTrader.so", "RoroTrader.dll"));
    page.Sync();
    for (zqctl::TXPButton* b : {page.XPButton2032, page.XPButton2033, page.XPButtonExecCancel,
                                page.XPButtonExecCancelAll})
        EXPECT_TRUE(b->Enabled()) << b->Caption();
}

// The page inside the trade window: its lists' 刷新 is the window's full refresh, the focus
// returns go to the window, and nothing of the window stays with the model once it is gone.
TEST_F(ExercisePageLooks, InTheTradeWindowRefreshAndFocusReturns) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    auto frame = std::make_unique<TradeWindow>(session, window, hooks, entry.get(), shell);
    frame->Create(mainForm);
    ASSERT_NE(frame->View()->Exercise, nullptr);
    ExercisePage& page = *frame->View()->Exercise;
    OptionExercise& x = entry->exercise;
    EXPECT_TRUE(x.refocusTradeWindow && x.refocusOrderInput && x.tradeWindowVisible);
    session.loginStep = 21;
    frame->queryIntervalMs = 0;
    for (const auto& list : {6, 7}) {
        SCOPED_TRACE(list);
        AddPosition(kCu, '2', '1', 2, 2, 0, 45500);
        session.refreshInFlight = 0;
        page.menu = [](const std::vector<std::pair<int, std::string>>& items, int) {
            return items.front().second == "刷新(&R)" ? items.front().first : 0;
        };
        if (list == 6) page.XPListView6ContextPopup(4, 30);
        else page.XPListView7ContextPopup(4, 30);
        EXPECT_EQ(session.positions.GetSize(), 0);  // the full refresh empties the stores
        EXPECT_EQ(session.refreshInFlight, 1);
    }
    frame.reset();
    EXPECT_FALSE(x.refocusTradeWindow || x.refocusOrderInput || x.tradeWindowVisible || x.positionRefresh ||
                 x.fullRefresh);
}

int g_exGoldDeclarations = 0;
int ExGoldExecInsert(const char*, const void*, int, char, char, char, char, char, char) {
    ++g_exGoldDeclarations;
    return 0;
}

// A double click on 行权 or 放弃: the first press declares, the double click's second press
// does not (the button turns it into a press of its own).
TEST_F(ExercisePageLooks, DoubleClickDeclaresOnce) {
    ExercisePage page(mainForm, *entry, session, window);
    page.Place(true, 0, 0, 700, 240);
    session.Settings().expressOrder = 1;  // no question: the presses reach the library at once
    GetTraderApi().ExecOrderInsert = ExGoldExecInsert;
    OptionExercise& x = entry->exercise;
    for (zqctl::TXPButton* b : {page.XPButton2032, page.XPButton2033}) {
        SCOPED_TRACE(b->Caption());
        x.code = "cu1707";
        page.Sync();
        g_exGoldDeclarations = 0;
        const win::HWND h = b->Handle();
        const win::LPARAM at = win::MAKELPARAM(10, 10);
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at);
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, at);
        win::SendMessageA(h, win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, at);
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, at);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(g_exGoldDeclarations, 1);
        // A later single press declares again.
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at);
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, at);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(g_exGoldDeclarations, 2);
    }
}

// 刷新 of the option positions (XPButton92) sits at the right of the list's strip and runs the
// user's refresh of the positions.
TEST_F(ExercisePageLooks, OptionPositionsRefreshButton) {
    ExercisePage page(mainForm, *entry, session, window);
    int refreshes = 0;
    entry->exercise.positionRefresh = [&] { ++refreshes; };
    page.Place(true, 0, 0, 700, 240);
    plat::test::pumpUntilIdle();
    ASSERT_NE(page.XPButton92, nullptr);
    EXPECT_EQ(page.XPButton92->Caption(), "刷新");
    EXPECT_TRUE(page.XPButton92->Visible());
    EXPECT_EQ(page.XPButton92->Left() + page.XPButton92->Width(), page.Panel27->Width() - 2);
    EXPECT_LE(page.XPButton92->Top() + page.XPButton92->Height(), page.XPListView6->Top());
    plat::test::click(page.XPButton92->Handle(), 10, 10);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(refreshes, 1);
}

}  // namespace
