// The main window's command dispatcher and message hook over stand-in views: ids out of range,
// the period cycle, F5 with the board's rows as paging list, the board commands, the user
// block, missing targets, the hot keys through the hook and the captions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "marketdata/blocks.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "shell/wizard.h"
#include "controls/shelldialogs.h"
#include "vcl/stdctrls.h"
#include "support/standin_views.h"
#include "views/mvmain.h"
#include "views/pagelist.h"
#include "views/viewattr.h"
#include "win/user.h"

using shellstandin::AsStandIn;
using shellstandin::StandInView;

namespace {

// The main window with the trade toggle recorded (the trade window builds the real one).
class RecordingFrame : public TMFrame {
public:
    RecordingFrame() : TMFrame(vcl::Application) {}
    void N37Click(vcl::TObject*) override { ++toggles; }
    int toggles = 0;
};

class ShellCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        LoadHotKeys();
        ParseCycleOrder(kDefaultCycleOrder);
        HotKeysSuspended = ModalDialogOpen = 0;
        frame_ = new RecordingFrame;
        vcl::Application->SetMainForm(frame_);
        frame_->SetBounds(0, 0, 900, 700);
        frame_->Show();
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        shellstandin::RegisterStandIns();
        ASSERT_NE(frame_->Page, nullptr);
        ASSERT_NE(frame_->Page->activePane, nullptr);
        board_ = Open(kViewBoard);
        ASSERT_NE(board_, nullptr);
        board_->rows = {viewfix::Stk("SQ", "cu1101"), viewfix::Stk("SQ", "cu1205"), viewfix::Stk("ZJ", "IF1101")};
        board_->currentRow = 1;
        board_->viewAttr.contract = StkRaw::From(board_->rows[1]);
    }
    void TearDown() override {
        if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        world_.reset();
        EXPECT_EQ(LivePagingLists(), 0);
    }
    // Replaces the active pane with a stand-in of the kind.
    StandInView* Open(int kind, const char* market = "SQ", const char* code = "cu1205") {
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(kind, attr);
        attr.kind = static_cast<int16_t>(kind);
        attr.contract = StkRaw::From(viewfix::Stk(market, code));
        TMultiViewChild* v = frame_->Page->ReplaceView(frame_->Page->activePane, attr, 0, 1, 1);
        plat::test::pumpUntilIdle();
        return AsStandIn(v);
    }
    RecordingFrame* Frame() { return static_cast<RecordingFrame*>(frame_); }
    StandInView* Active() { return AsStandIn(frame_->Page->activePane); }
    int ActiveKind() { return frame_->Page->activePane ? frame_->Page->activePane->viewAttr.kind : -1; }
    // A key through the hook as the application's queue delivers it.
    bool Hook(win::UINT message, win::WPARAM key, win::HWND to = nullptr) {
        win::MSG m{};
        m.hwnd = to ? to : frame_->Page->activePane->Handle();
        m.message = message;
        m.wParam = key;
        bool handled = false;
        frame_->OnAppMessage(m, handled);
        if (!handled) win::DispatchMessageA(&m);
        plat::test::pumpUntilIdle();
        return handled;
    }

    std::unique_ptr<viewfix::World> world_;
    TMFrame* frame_ = nullptr;
    StandInView* board_ = nullptr;
};

TEST_F(ShellCommandsTest, IdsOutOfRangeDoNothing) {
    for (int id : {0, 85, 200}) frame_->RunCommand(static_cast<uint8_t>(id));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Active(), board_);
    EXPECT_TRUE(board_->quoteCodes.empty());
    EXPECT_TRUE(board_->commands.empty());
}

TEST_F(ShellCommandsTest, F5FromABoardOpensTheTrendWithTheRowsAsPagingList) {
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_F5));
    StandInView* trend = Active();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->viewAttr.kind, kViewTrend);
    EXPECT_EQ(trend->viewAttr.contract.ToStk().GetKey(), viewfix::Stk("SQ", "cu1205").GetKey());
    ASSERT_NE(trend->paging, nullptr);
    ASSERT_EQ(trend->paging->count, 3);
    EXPECT_EQ(trend->pagingIndex, 1);
    EXPECT_EQ(trend->paging->items[2].GetKey(), viewfix::Stk("ZJ", "IF1101").GetKey());
    // F5 again: the K-line chart; Esc goes back through the pane's history.
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_F5));
    EXPECT_EQ(ActiveKind(), kViewKLine);
    EXPECT_FALSE(Hook(win::WM_KEYDOWN, win::VK_ESCAPE));
    EXPECT_EQ(ActiveKind(), kViewTrend);
}

TEST_F(ShellCommandsTest, ChartSwitchFromANewsViewAndMissingTargetsLeaveThePane) {
    StandInView* news = Open(kViewNews);
    frame_->RunCommand(36);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Active(), news);
    StandInView* options = Open(kViewOptionBoard);
    frame_->RunCommand(36);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Active(), options);
    // An unregistered target: nothing happens, the factory's board fallback never replaces it.
    board_ = Open(kViewBoard);
    RegisterViewKind(kViewTrend, nullptr);
    frame_->RunCommand(36);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Active(), board_);
    // F10 on a ranking view without a selected row does nothing; with one it opens F10.
    StandInView* ranking = Open(kViewRanking);
    ranking->rows = {viewfix::Stk("ZJ", "IF1102")};
    ranking->currentRow = 1;
    frame_->RunCommand(46);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Active(), ranking);
    ranking->currentRow = 0;
    EXPECT_TRUE(Hook(win::WM_SYSKEYDOWN, win::VK_F10));
    ASSERT_EQ(ActiveKind(), kViewF10);
    EXPECT_EQ(Active()->viewAttr.contract.ToStk().GetKey(), viewfix::Stk("ZJ", "IF1102").GetKey());
}

TEST_F(ShellCommandsTest, PeriodCycleForwardBackwardAndFromTheTrend) {
    StandInView* kline = Open(kViewKLine);
    kline->viewAttr.period = 8;
    frame_->RunCommand(42);
    EXPECT_EQ(kline->commands, (std::vector<std::string>{"SetPeriod 9"}));
    kline->viewAttr.period = 8;
    kline->commands.clear();
    frame_->RunCommand(74);
    // Back from the day: the entry before it that is enabled in the order.
    int expected = -1;
    for (int i = 0; i < kPeriodCount; ++i)
        if (PeriodCycleOrder[i].id == 8)
            for (int k = 1; k < kPeriodCount && expected < 0; ++k)
                if (PeriodCycleOrder[(i + kPeriodCount - k) % kPeriodCount].shown)
                    expected = PeriodCycleOrder[(i + kPeriodCount - k) % kPeriodCount].id;
    EXPECT_EQ(kline->commands, (std::vector<std::string>{"SetPeriod " + std::to_string(expected)}));
    // Only the day enabled: F8 shows the day again.
    ParseCycleOrder("0T,01,03,05,015,030,060,0120,0240,0Y,1D,0W,0M,0S,0X");
    kline->commands.clear();
    frame_->RunCommand(42);
    EXPECT_EQ(kline->commands, (std::vector<std::string>{"SetPeriod 8"}));
    // A trend showing minutes goes to the first enabled period: a K-line chart of the day.
    ParseCycleOrder(kDefaultCycleOrder);
    StandInView* trend = Open(kViewTrend);
    trend->viewAttr.viewFlags = 0;
    frame_->RunCommand(42);
    plat::test::pumpUntilIdle();
    int first = -1;
    for (const PeriodCycleEntry& e : PeriodCycleOrder)
        if (e.shown && first < 0) first = e.id;
    if (first == 0) EXPECT_EQ(trend->modeSwitches, 1);
    else EXPECT_EQ(ActiveKind(), kViewKLine);
}

TEST_F(ShellCommandsTest, NoPeriodEnabledAsksForTheCycleOrder) {
    Open(kViewKLine);
    ParseCycleOrder("0T,01,03,05,015,030,060,0120,0240,0Y,0D,0W,0M,0S,0X");
    plat::test::expectMessageBox(plat::test::Match("请先设定周期循环次序。  ", "提示"), win::IDOK);
    int opened = 0;
    ShellDialogs().cycleOrder = [&](win::HWND) {
        ++opened;
        EXPECT_TRUE(HotKeysSuspended);
        return true;
    };
    frame_->RunCommand(42);
    ShellDialogs().cycleOrder = nullptr;
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(HotKeysSuspended);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(ShellCommandsTest, SixtyOneShowsShanghaiAOnABoardSortedByChange) {
    // "61": the Shanghai A block on the board, sorted by field 11; a missing identity: nothing.
    frame_->RunCommand(22);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Active(), board_);
    const int sha = viewfix::MakeBlock("SYSBLK_SHSE_上证A股", "上证A股", {viewfix::Stk("SH", "600000")});
    ASSERT_GE(sha, 0);
    StandInView* chart = Open(kViewKLine);
    (void)chart;
    frame_->RunCommand(22);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(ActiveKind(), kViewBoard);
    EXPECT_EQ(Active()->viewAttr.currentBlock, sha);
    EXPECT_EQ(Active()->sortFields, std::vector<int>{11});
    // "1": the same block on the board in use, unsorted.
    Active()->sortFields.clear();
    frame_->RunCommand(16);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(Active()->sortFields.empty());
}

TEST_F(ShellCommandsTest, F6MakesTheUserBlockOnceAndShowsIt) {
    BLOCKGROUP& group = g_BlockGroups[g_BlockGroupCount];
    group.kind = 4;
    group.groupIndex = static_cast<uint16_t>(g_BlockGroupCount);
    std::snprintf(group.iniPath, sizeof group.iniPath, "%s", "..\\user\\blocks.ini");
    ++g_BlockGroupCount;
    Open(kViewKLine);
    auto userBlocks = [] {
        int n = 0;
        for (int i = 0; i < g_BlockCount; ++i) n += g_Blocks[i].inUse && g_Blocks[i].type == 5;
        return n;
    };
    EXPECT_EQ(userBlocks(), 0);
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_F6));
    ASSERT_EQ(userBlocks(), 1);
    ASSERT_EQ(ActiveKind(), kViewBoard);
    const int id = Active()->viewAttr.currentBlock;
    ASSERT_NE(FindBlockById(static_cast<uint16_t>(id)), nullptr);
    EXPECT_STREQ(FindBlockById(static_cast<uint16_t>(id))->title, "我的板块");
    EXPECT_EQ(group.blockCount, 1);
    Open(kViewTrend);
    frame_->RunCommand(39);
    EXPECT_EQ(userBlocks(), 1);
    EXPECT_EQ(ActiveKind(), kViewBoard);
}

TEST_F(ShellCommandsTest, F12AndCommand48ReachTheTradeToggleFromBoardChartAndEdit) {
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_F12));
    EXPECT_EQ(Frame()->toggles, 1);
    Open(kViewKLine);
    frame_->RunCommand(48);
    EXPECT_EQ(Frame()->toggles, 2);
    // In an edit the function keys still run their commands.
    auto* edit = new vcl::TEdit(frame_);
    edit->SetParent(frame_);
    edit->SetBounds(10, 10, 80, 20);
    plat::test::pumpUntilIdle();
    edit->SetFocus();
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_F12, edit->Handle()));
    EXPECT_EQ(Frame()->toggles, 3);
    // Ctrl+P is an edit's own key.
    EXPECT_FALSE(Hook(win::WM_KEYDOWN, 'P', edit->Handle()));
    delete edit;
}

TEST_F(ShellCommandsTest, HotKeysAreLeftAloneWhileAModalDialogRuns) {
    HotKeysSuspended = 1;
    EXPECT_FALSE(Hook(win::WM_KEYDOWN, win::VK_F5));
    EXPECT_FALSE(Hook(win::WM_CHAR, '6'));
    HotKeysSuspended = 0;
    EXPECT_EQ(Active(), board_);
}

TEST_F(ShellCommandsTest, WheelPagesTheChartAndScrollsTheBoard) {
    StandInView* kline = Open(kViewKLine);
    win::SetActiveWindow(frame_->Handle());
    win::MSG m{};
    m.hwnd = kline->Handle();
    m.message = win::WM_MOUSEWHEEL;
    m.wParam = win::MAKEWPARAM(0, static_cast<win::WORD>(-120));
    bool handled = false;
    frame_->OnAppMessage(m, handled);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(handled);
    EXPECT_EQ(kline->keys, (std::vector<win::WPARAM>{win::VK_NEXT}));
    kline->detailExpanded = true;
    handled = false;
    frame_->OnAppMessage(m, handled);
    EXPECT_FALSE(handled);
    StandInView* board = Open(kViewBoard);
    frame_->SubscriptionPendingTick = 0;
    handled = false;
    m.hwnd = board->Handle();
    frame_->OnAppMessage(m, handled);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(handled);
    EXPECT_NE(frame_->SubscriptionPendingTick, 0u);
}

TEST_F(ShellCommandsTest, SystemCommandsScreenSaverSwallowedOthersPass) {
    win::MSG m{};
    m.hwnd = frame_->Handle();
    m.message = win::WM_SYSCOMMAND;
    for (auto [sc, swallowed] : {std::pair<win::WPARAM, bool>{0xF140, true}, {win::SC_KEYMENU, false}, {win::SC_CLOSE, false}}) {
        m.wParam = sc;
        bool handled = false;
        frame_->OnAppMessage(m, handled);
        EXPECT_EQ(handled, swallowed) << sc;
    }
}

TEST_F(ShellCommandsTest, CaptionsCarryTheCurrentKeys) {
    frame_->UpdateHotKeyCaptions();
    EXPECT_EQ(frame_->PeriodItems[8]->Caption(), "日线      6");
    EXPECT_EQ(frame_->N57->Caption(), "关闭窗口      CTRL+F4");
    EXPECT_EQ(frame_->ToolButton17->Hint, "交易 F12");
    EXPECT_EQ(frame_->MenuItem95->Caption(), "全屏显示      CTRL+P");
}

TEST_F(ShellCommandsTest, PanelAndChartCommandsGoToTheRightViews) {
    StandInView* kline = Open(kViewKLine);
    for (int id : {28, 77, 67, 68, 72, 73}) frame_->RunCommand(static_cast<uint8_t>(id));
    EXPECT_EQ(kline->commands, (std::vector<std::string>{"PanelCommand 28", "PanelCommand 77", "Overlay 0", "Arbitrage 0",
                                                         "IndicatorManager 0", "Reverse 0"}));
    kline->commands.clear();
    frame_->RunCommand(70);
    kline->adjustForward = true;
    frame_->RunCommand(70);
    EXPECT_EQ(kline->commands, (std::vector<std::string>{"AdjustForward 0", "AdjustNone 0"}));
    frame_->RunCommand(66);
    EXPECT_EQ(kline->ownMessages.size(), 1u);
    // On a trend only 28 to 31 and the overlay; 77 is the K-line's.
    StandInView* trend = Open(kViewTrend);
    for (int id : {29, 77, 68, 67}) frame_->RunCommand(static_cast<uint8_t>(id));
    EXPECT_EQ(trend->commands, (std::vector<std::string>{"PanelCommand 29", "Overlay 0"}));
}

}  // namespace
