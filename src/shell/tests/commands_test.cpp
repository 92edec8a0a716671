// The main window's command dispatcher and message hook over stand-in views: ids out of range,
// the period cycle, F5 with the board's rows as paging list, the board commands, the user
// block, missing targets, the hot keys through the hook and the captions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "marketdata/blocks.h"
#include "plat/crash.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_shell.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/entry.h"
#include "shell/mframe.h"
#include "shell/wizard.h"
#include "controls/xpbutton.h"
#include "orderpanels/forms/layers.h"
#include "trade/tradefacade.h"
#include "trade/window/tradepages.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "controls/xpedit.h"
#include "controls/shelldialogs.h"
#include "vcl/stdctrls.h"
#include "support/standin_views.h"
#include "views/mvmain.h"
#include "views/pagefile.h"
#include "views/pagelist.h"
#include "views/pagemanager.h"
#include "views/editblock.h"
#include "views/quotefields.h"
#include "views/report.h"
#include "plat/test_input.h"
#include <cstdio>
#include <cstring>
#include "views/viewattr.h"
#include "win/profile.h"
#include "win/user.h"
#include "controls/inputtext.h"
#include "controls/shellstate.h"
#include "marketdata/dataagent.h"
#include "formula/formula.h"
#include "marketdata/market.h"
#include "network/dialogs/sysmsg.h"
#include "network/login.h"
#include "network/pushlog.h"
#include "shell/dialogs/hotkeydlg.h"
#include "controls/xpstringgrid.h"
#include "shell/dialogs/smalldlgs.h"
#include "shell/dialogs/quoteoption.h"

using shellstandin::AsStandIn;
using shellstandin::StandInView;

namespace {

// The main window with the trade toggle recorded (the trade window builds the real one).
class ShellCmdRecordingFrame : public TMFrame {
public:
    ShellCmdRecordingFrame() : TMFrame(vcl::Application) {}
    void N37Click(vcl::TObject*) override { ++toggles; }
    void OnTradeHideClick(vcl::TObject* sender) override { hides.push_back(sender); }
    std::vector<vcl::TObject*> hides;
    // The settling wait moves the fake clock instead of waiting for it.
    void SettleFor(uint32_t ms) override {
        settled += ms;
        plat::test::vclAdvance(ms);
    }
    int toggles = 0;
    uint32_t settled = 0;
};

class ShellCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        LoadHotKeys();
        ParseCycleOrder(kDefaultCycleOrder);
        HotKeysSuspended = ModalDialogOpen = 0;
        frame_ = new ShellCmdRecordingFrame;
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
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
        EXPECT_EQ(LivePagingLists(), 0);
    }
    char savedUserFolder_[sizeof UserFolder] = {};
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
    ShellCmdRecordingFrame* Frame() { return static_cast<ShellCmdRecordingFrame*>(frame_); }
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

// A contract added to a user block through the user-block chooser (a board's Alt+Z) tells the
// panes that the block changed: code 10 with the block's id.
TEST_F(ShellCommandsTest, AddingAContractToAUserBlockTellsThePanes) {
    BLOCKGROUP& group = g_BlockGroups[g_BlockGroupCount];
    group.kind = 4;
    group.groupIndex = static_cast<uint16_t>(g_BlockGroupCount);
    std::snprintf(group.iniPath, sizeof group.iniPath, "%s", "..\\user\\blocks.ini");
    ++g_BlockGroupCount;
    frame_->RunCommand(38);  // "我的板块" on the board
    StandInView* board = Active();
    ASSERT_NE(board, nullptr);
    const int id = board->viewAttr.currentBlock;
    ASSERT_NE(FindBlockById(static_cast<uint16_t>(id)), nullptr);
    board->quoteCodes.clear();
    plat::test::expectModal<TEdtBlk>([](TEdtBlk& d) {
        d.ListBox1->SetItemIndex(0);
        d.Button1Click(nullptr);
    });
    EXPECT_TRUE(AddContractToUserBlock(nullptr, viewfix::Stk("SQ", "cu1101")));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(FindBlockById(static_cast<uint16_t>(id))->memberCount, 1);
    EXPECT_EQ(std::count(board->quoteCodes.begin(), board->quoteCodes.end(), 10), 1);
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

TEST_F(ShellCommandsTest, TypingOverTheBoardOpensTheWizardAndAContractPickOpensTheChart) {
    frame_->MenuItem94->SetChecked(false);  // K-line first
    win::RECT main{};
    win::GetWindowRect(frame_->Handle(), &main);
    plat::test::expectModal<TSmartKB>([&](TSmartKB& kb) {
        plat::test::pumpUntilIdle();
        EXPECT_EQ(kb.Edit1->Text(), "6");
        EXPECT_EQ(kb.PickAttr.kind, kViewBoard);
        win::RECT r{};
        win::GetWindowRect(kb.Handle(), &r);
        EXPECT_EQ(r.right, main.right - 3);
        EXPECT_EQ(r.bottom, main.bottom - 19);
        EXPECT_TRUE(HotKeysSuspended);
        kb.Edit1->SetText("IF1102");
        win::WORD key = win::VK_RETURN;
        kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    });
    EXPECT_TRUE(Hook(win::WM_CHAR, '6'));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_FALSE(HotKeysSuspended);
    ASSERT_EQ(ActiveKind(), kViewKLine);
    EXPECT_EQ(Active()->viewAttr.contract.ToStk().GetKey(), viewfix::Stk("ZJ", "IF1102").GetKey());
    // On a chart the pick goes to the chart itself; a command pick runs the command.
    StandInView* kline = Active();
    plat::test::expectModal<TSmartKB>([&](TSmartKB& kb) {
        plat::test::pumpUntilIdle();
        kb.Edit1->SetText("cu1101");
        win::WORD key = win::VK_RETURN;
        kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    });
    EXPECT_TRUE(Hook(win::WM_CHAR, 'c'));
    EXPECT_EQ(Active(), kline);
    EXPECT_EQ(kline->viewAttr.contract.ToStk().GetKey(), viewfix::Stk("SQ", "cu1101").GetKey());
    plat::test::expectModal<TSmartKB>([&](TSmartKB& kb) {
        plat::test::pumpUntilIdle();
        kb.Edit1->SetText("7");  // "7+ENTER": the week
        win::WORD key = win::VK_RETURN;
        kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    });
    kline->commands.clear();
    EXPECT_TRUE(Hook(win::WM_CHAR, '7'));
    EXPECT_EQ(kline->commands, std::vector<std::string>{"SetPeriod 9"});
    // Enter, Esc and a typed character into an edit never open it.
    EXPECT_TRUE(Hook(win::WM_CHAR, 13));
    EXPECT_TRUE(Hook(win::WM_CHAR, 27));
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

// Which chart lists leave the wheel to the chart, and the board's keys by its wheel setting.
TEST_F(ShellCommandsTest, WheelByChartListsAndByTheBoardsWheelSetting) {
    struct Case {
        int kind;
        uint32_t flags;     // viewFlags of a chart, Property of a board
        int delta;
        bool handled;
        win::WPARAM key;    // the key that reaches the view, 0: none
    } cases[] = {
        {kViewKLine, 2, -120, false, 0},  // the trade-detail list
        {kViewKLine, 4, -120, false, 0},  // the price-volume distribution
        {kViewKLine, 0, 120, true, win::VK_PRIOR},
        {kViewTrend, 2, -120, true, win::VK_NEXT},
        {kViewTrend, 4, -120, false, 0},
        {kViewTrend, 0, 120, true, win::VK_PRIOR},
        {kViewBoard, 0, -120, true, win::VK_DOWN},
        {kViewBoard, 0, 120, true, win::VK_UP},
        {kViewBoard, ViewProperty::kWheelPage, -120, true, win::VK_NEXT},
        {kViewBoard, ViewProperty::kWheelContract, 120, true, win::VK_PRIOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.flags) + " " + std::to_string(c.delta));
        StandInView* v = Open(c.kind);
        ASSERT_NE(v, nullptr);
        if (c.kind == kViewBoard) v->viewAttr.property = c.flags;
        else v->viewAttr.viewFlags = c.flags;
        v->keys.clear();
        win::SetActiveWindow(frame_->Handle());
        win::MSG m{};
        m.hwnd = v->Handle();
        m.message = win::WM_MOUSEWHEEL;
        m.wParam = win::MAKEWPARAM(0, static_cast<win::WORD>(static_cast<int16_t>(c.delta)));
        bool handled = false;
        frame_->OnAppMessage(m, handled);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(v->keys, c.key ? std::vector<win::WPARAM>{c.key} : std::vector<win::WPARAM>{});
    }
}

// A click in the main window beside the floating trade window hides it (when it hides by
// itself); a click inside it, or with it docked, hidden or kept, leaves it.
TEST_F(ShellCommandsTest, AClickBesideTheFloatingTradeWindowHidesIt) {
    ::TradeWindow* trade = frame_->TradeFrame;
    ASSERT_NE(trade, nullptr);
    ASSERT_NE(trade->View(), nullptr);
    vcl::TWinControl* panel = trade->View()->Panel7;
    ASSERT_NE(panel, nullptr);
    panel->Show();
    plat::test::pumpUntilIdle();
    auto click = [&](win::UINT message, win::HWND where) {
        Frame()->hides.clear();
        win::MSG m{};
        m.hwnd = where;
        m.message = message;
        bool handled = false;
        frame_->OnAppMessage(m, handled);
        EXPECT_FALSE(handled);  // the click goes on
        return Frame()->hides.size();
    };
    const bool savedFloating = trade->floating, savedAutoHide = trade->keys.floatUIAutoHide;
    trade->keys.floatUIAutoHide = true;
    trade->floating = true;
    for (win::UINT message : {win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN, win::WM_MBUTTONDOWN}) {
        EXPECT_EQ(click(message, frame_->Handle()), 1u) << message;
        ASSERT_EQ(Frame()->hides.size(), 1u);
        EXPECT_EQ(Frame()->hides[0], trade->View()->BtnHide);
    }
    EXPECT_EQ(click(win::WM_LBUTTONDOWN, board_->Handle()), 1u);  // a window inside the main window
    EXPECT_EQ(click(win::WM_LBUTTONDOWN, panel->Handle()), 0u);
    EXPECT_EQ(click(win::WM_LBUTTONDOWN, nullptr), 0u);
    trade->floating = false;
    EXPECT_EQ(click(win::WM_LBUTTONDOWN, frame_->Handle()), 0u);
    trade->floating = true;
    trade->keys.floatUIAutoHide = false;
    EXPECT_EQ(click(win::WM_LBUTTONDOWN, frame_->Handle()), 0u);
    trade->keys.floatUIAutoHide = true;
    panel->Hide();
    EXPECT_EQ(click(win::WM_LBUTTONDOWN, frame_->Handle()), 0u);
    trade->floating = savedFloating;
    trade->keys.floatUIAutoHide = savedAutoHide;
}

// The main window's XPButton48 is the trade window's fold button: its Tag (1 folded) is what
// the key and timer steps read.
TEST_F(ShellCommandsTest, TheFoldButtonsTagTellsTheMainWindowTheOrderEntryIsFolded) {
    ::TradeWindow* trade = frame_->TradeFrame;
    ASSERT_NE(trade, nullptr);
    ASSERT_NE(trade->View(), nullptr);
    ASSERT_NE(frame_->XPButton48, nullptr);
    EXPECT_EQ(frame_->XPButton48, trade->View()->XPButton48);
    const bool saved = trade->orderAreaFolded;
    trade->orderAreaFolded = false;
    trade->XPButton48Click(false);
    EXPECT_EQ(frame_->XPButton48->Tag, 1);
    trade->XPButton48Click(false);
    EXPECT_EQ(frame_->XPButton48->Tag, 0);
    trade->orderAreaFolded = saved;
}

// The keypad images of the password and bank pages pop the main window's digit keyboard up
// for the edit each serves (its Tag); the keys type there and into the facade, up to the
// edit's own limit.
TEST_F(ShellCommandsTest, ThePagesKeypadImagesTypeIntoTheEditsTheyServe) {
    ::TradeWindow* trade = frame_->TradeFrame;
    ASSERT_NE(trade, nullptr);
    ASSERT_NE(trade->View(), nullptr);
    TradePagesView* pages = trade->View()->Pages();
    ASSERT_NE(pages, nullptr);
    // Made at the form's creation; this frame is made without it.
    if (!frame_->SoftKeyLayer) frame_->SoftKeyLayer = new TSoftKeyLayer(frame_);
    TSoftKeyLayer* keys = frame_->SoftKeyLayer;
    keys->tick = [] { return 7u; };
    struct Row {
        zqctl::TXPButton* image;
        vcl::TEdit* edit;
        const char* name;
    };
    const Row rows[] = {{pages->ImageSoftKey8, pages->XPEditOldPassword, "XPEditOldPassword"},
                        {pages->ImageSoftKey9, pages->XPEditNewPassword, "XPEditNewPassword"},
                        {pages->ImageSoftKey10, pages->XPEditNewPassword2, "XPEditNewPassword2"},
                        {pages->ImageSoftKeyBank1, pages->XPEditBank1, "XPEditBank1"},
                        {pages->ImageSoftKeyBank2, pages->XPEditBank2, "XPEditBank2"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.image, nullptr);
        EXPECT_EQ(r.image->Tag, reinterpret_cast<intptr_t>(r.edit));
        EXPECT_EQ(r.image->Parent(), r.edit->Parent());
        r.edit->SetText("");
        keys->SetVisible(false);
        r.image->Click();
        plat::test::pumpUntilIdle();
        ASSERT_TRUE(keys->Visible());
        ASSERT_EQ(keys->Anchor(), r.image);
        keys->OnNumButtonClick(keys->Digits[2]);
        keys->OnNumButtonClick(keys->Digits[8]);
        const std::string typed = std::string(keys->Digits[2]->Caption()) + std::string(keys->Digits[8]->Caption());
        EXPECT_EQ(std::string(r.edit->Text()), typed);
        EXPECT_EQ(frame_->TradeWindow->Text(r.name), typed);
        keys->OnNumButtonClick(keys->Back);
        EXPECT_EQ(std::string(r.edit->Text()), typed.substr(0, 1));
        // Full: the keys add nothing more.
        const std::string full(static_cast<size_t>(r.edit->MaxLength()), '1');
        ASSERT_GT(r.edit->MaxLength(), 0);
        r.edit->SetText(full);
        keys->OnNumButtonClick(keys->Digits[2]);
        EXPECT_EQ(std::string(r.edit->Text()), full);
        r.edit->SetText("");
    }
    keys->SetVisible(false);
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
    // 特色功能 shows every key in the table's words, as the analysis menu does.
    for (vcl::TMenuItem* item : {frame_->N76, frame_->N65}) EXPECT_EQ(item->Caption(), "商品叠加      CTRL+O");
    for (vcl::TMenuItem* item : {frame_->N77, frame_->A1}) EXPECT_EQ(item->Caption(), "套利分析      CTRL+A");
    EXPECT_EQ(frame_->N81->Caption(), "指标管理      CTRL+F");
    EXPECT_EQ(frame_->ToolButton17->Hint, "交易 F12");
    EXPECT_EQ(frame_->MenuItem95->Caption(), "全屏显示      CTRL+P");
    // The three exchange-information items show their codes until the user binds a key.
    EXPECT_EQ(frame_->N161->Caption(), "信息地雷      16");
    EXPECT_EQ(frame_->N44->Caption(), "上证信息      71");
    EXPECT_EQ(frame_->N45->Caption(), "深证信息      72");
    const HotKeyEntry saved = HotKeyTable[50 - 1];
    char bound[] = "CTRL+Q";
    ParseHotkeyText(&HotKeyTable[50 - 1], bound);
    frame_->UpdateHotKeyCaptions();
    EXPECT_EQ(frame_->N44->Caption(), "上证信息      CTRL+Q");
    HotKeyTable[50 - 1] = saved;
    frame_->UpdateHotKeyCaptions();
}

// A view made active releases every period button and unchecks every period item first.
TEST_F(ShellCommandsTest, ActivationReleasesThePeriodButtons) {
    ASSERT_NE(frame_->Cycle[8], nullptr);
    ASSERT_NE(frame_->CycleTrend, nullptr);
    frame_->Cycle[8]->SetDown(true);
    frame_->CycleTrend->SetDown(true);
    frame_->PeriodItems[8]->SetChecked(true);
    frame_->ReleasePeriodButtons();
    EXPECT_FALSE(frame_->Cycle[8]->Down());
    EXPECT_FALSE(frame_->CycleTrend->Down());
    for (int k = 1; k <= 14; ++k)
        if (frame_->PeriodItems[k]) EXPECT_FALSE(frame_->PeriodItems[k]->Checked()) << k;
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

TEST_F(ShellCommandsTest, HomeAndEndPageIndicatorsOnTheKLineAndMoveTheTrendCursor) {
    StandInView* kline = Open(kViewKLine);
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_HOME));
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_END));
    EXPECT_EQ(kline->commands, (std::vector<std::string>{"PanelCommand 78", "PanelCommand 80"}));
    EXPECT_TRUE(kline->keys.empty());
    StandInView* trend = Open(kViewTrend);
    EXPECT_FALSE(Hook(win::WM_KEYDOWN, win::VK_HOME));
    EXPECT_FALSE(Hook(win::WM_KEYDOWN, win::VK_END));
    EXPECT_TRUE(trend->commands.empty());
    EXPECT_EQ(trend->keys, (std::vector<win::WPARAM>{win::VK_HOME, win::VK_END}));
    // "/" keeps its command everywhere: it is a typed key, not a movement.
    EXPECT_TRUE(Hook(win::WM_KEYDOWN, win::VK_DIVIDE));
}

// Pages: system pages on the bar, the others in the menus, opening, the cycle and LP3.DAT.
class ShellPagesTest : public ShellCommandsTest {
protected:
    void SetUp() override {
        ShellCommandsTest::SetUp();
        ReleasePageList();
    }
    void TearDown() override {
        ShellCommandsTest::TearDown();
        ReleasePageList();
    }
    // A valid page file of one pane under the title.
    static std::string PageFile(const char* title) {
        PageModel model;
        model.LoadPageFile("..\\cfg\\none.ppg");
        char t[64] = {};
        std::snprintf(t, sizeof t, "%s", title);
        return model.BuildPageBytes(t);
    }
    void WriteSystem(int n, const char* title) {
        world_->tree.writeFile("cfg/zqpage" + std::to_string(n) + ".ppg", PageFile(title));
    }
    void WriteUser(int n, const char* title) {
        world_->tree.writeFile("user/zqpage" + std::to_string(n) + ".ppg", PageFile(title));
    }
    int IndexOfTitle(const char* title) {
        for (int i = 0; i < PageCount; ++i)
            if (std::strcmp(PageList[i].title, title) == 0) return i;
        return -1;
    }
};

TEST_F(ShellPagesTest, ThirteenSystemPagesOnTheBarTheRestInTheMenus) {
    for (int n = 0; n < 14; ++n) WriteSystem(n, ("系统" + std::to_string(n)).c_str());
    WriteUser(0, "a我的第一个页面标题很长很长很长很长");
    LoadPageList();
    ASSERT_EQ(PageCount, 15);
    const int user = IndexOfTitle("a我的第一个页面标题很长很长很长很长");
    ASSERT_GE(user, 0);
    frame_->BuildPageMenu(user + 1);
    int shown = 0;
    for (int k = 1; k <= 13; ++k) shown += frame_->PageButtons[k]->Visible();
    EXPECT_EQ(shown, 13);
    // The fourteenth system page and the user page are menu items.
    ASSERT_EQ(frame_->N8->Count(), 2);
    EXPECT_TRUE(frame_->N8->Items(0)->Caption() == "系统13" || frame_->N8->Items(1)->Caption() == "系统13");
    // The selected user page: its title cut to 28 bytes on a character boundary, on "我的页面".
    EXPECT_EQ(std::string(frame_->PageTitle), std::string("a我的第一个页面标题很长很长"));
    EXPECT_EQ(frame_->PageOther->Caption(), frame_->PageTitle);
    EXPECT_TRUE(frame_->PageOther->Down());
    EXPECT_EQ(frame_->PageOther->Tag, 1);
    // The pop-up: new, save as, a line, then the same items.
    EXPECT_EQ(frame_->PopupMenu2->Items()->Count(), 5);
    frame_->BuildPageMenu(-2);
    EXPECT_EQ(frame_->PageOther->Caption(), "我的页面");
}

TEST_F(ShellPagesTest, OpeningAPageTheCycleAndTheLastPageFile) {
    WriteSystem(0, "期货");
    WriteSystem(1, "股票");
    WriteUser(0, "自选");
    LoadPageList();
    ASSERT_EQ(PageCount, 3);
    frame_->BuildPageMenu(-1);
    ASSERT_GT(frame_->PageButtons[1]->Tag, 0);
    // The page shown is the built-in one (no path): choosing a page asks to keep it; No.
    plat::test::expectMessageBox(plat::test::Match("是否保存当前页面？  ", "确认"), win::IDNO);
    frame_->Page->pagePath.clear();
    frame_->OpenPageClick(frame_->PageButtons[1]);
    EXPECT_EQ(frame_->Page->pagePath, PageList[frame_->PageButtons[1]->Tag - 1].path);
    EXPECT_TRUE(frame_->PageButtons[1]->Down());
    EXPECT_EQ(ReadLastPagePath(), frame_->Page->pagePath);
    // The cycle: forward from the last goes to the first; Shift back from the first to the last.
    SmartKB->PickIndex = PageCount - 1;
    frame_->OpenPageClick(nullptr);
    EXPECT_EQ(frame_->Page->pagePath, PageList[PageCount - 1].path);
    frame_->RunCommand(61);
    EXPECT_EQ(frame_->Page->pagePath, PageList[0].path);
    plat::test::keyDown(win::VK_SHIFT);
    plat::test::pumpUntilIdle();
    frame_->ToolButton23Click(nullptr);
    plat::test::keyUp(win::VK_SHIFT);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(frame_->Page->pagePath, PageList[PageCount - 1].path);
    // The user page shown chosen again: nothing; a system page shown is reloaded.
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

// Choosing the page already shown: a system page is read again from its file (in any letter
// case of its path), a user page stays as it is.
TEST_F(ShellPagesTest, TheShownSystemPageChosenAgainIsReloadedAUserPageIsNot) {
    WriteSystem(0, "期货");
    WriteUser(0, "自选");
    LoadPageList();
    frame_->BuildPageMenu(-1);
    frame_->Page->pagePath = "Default";
    const int system = IndexOfTitle("期货"), user = IndexOfTitle("自选");
    ASSERT_GE(system, 0);
    ASSERT_GE(user, 0);
    auto open = [&](int index) {
        SmartKB->PickIndex = index;
        frame_->OpenPageClick(nullptr);
        plat::test::pumpUntilIdle();
    };
    auto mark = [&] {
        ASSERT_GT(frame_->Page->panes.GetSize(), 0);
        frame_->Page->panes[0]->viewAttr.currentBlock = 4321;
    };
    auto marked = [&] {
        return frame_->Page->panes.GetSize() > 0 && frame_->Page->panes[0]->viewAttr.currentBlock == 4321;
    };
    open(system);
    ASSERT_EQ(frame_->Page->pagePath, PageList[system].path);
    mark();
    open(system);
    EXPECT_FALSE(marked());  // read again
    EXPECT_EQ(frame_->Page->pagePath, PageList[system].path);
    // The shown path in other letters is the same page.
    mark();
    for (char& c : frame_->Page->pagePath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    open(system);
    EXPECT_FALSE(marked());
    open(user);
    ASSERT_EQ(frame_->Page->pagePath, PageList[user].path);
    mark();
    open(user);
    EXPECT_TRUE(marked());  // left as it is
    EXPECT_EQ(frame_->Page->pagePath, PageList[user].path);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(ShellPagesTest, AVanishedPageIsReportedAndDropped) {
    WriteSystem(0, "期货");
    WriteUser(0, "自选");
    LoadPageList();
    const int user = IndexOfTitle("自选");
    ASSERT_GE(user, 0);
    frame_->BuildPageMenu(0);
    frame_->Page->pagePath = "Default";
    const std::string before = frame_->Page->pagePath;
    world_->tree.writeFile("user/zqpage0.ppg", "");
    std::remove(world_->tree.host("user/zqpage0.ppg").c_str());
    plat::test::expectMessageBox(plat::test::Match("指定的页面不存在。  ", "提示"), win::IDOK);
    SmartKB->PickIndex = user;
    frame_->OpenPageClick(nullptr);
    EXPECT_EQ(frame_->Page->pagePath, before);
    EXPECT_EQ(PageCount, 1);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(ShellPagesTest, StartPageWithoutTheLastPageFileAndSystemPathsInAnyCase) {
    WriteSystem(0, "期货");
    frame_->Page->pagePath = "Default";
    ASSERT_TRUE(ReadLastPagePath().empty());
    frame_->ToolButton4Click(nullptr);
    EXPECT_EQ(frame_->Page->pagePath, "..\\cfg\\zqpage0.ppg");
    EXPECT_TRUE(IsSystemPagePath("..\\CFG\\ZQPAGE3.PPG"));
}

TEST_F(ShellPagesTest, ANewPageShowsMyPageAndABlankPaneStopsAnotherOpening) {
    WriteSystem(0, "期货");
    LoadPageList();
    frame_->BuildPageMenu(-1);
    frame_->Page->pagePath = "Default";
    frame_->N10Click(nullptr);
    ASSERT_NE(frame_->Page, nullptr);
    EXPECT_EQ(frame_->PageOther->Caption(), "我的页面");
    EXPECT_TRUE(frame_->PageOther->Down());
    TMultiViewMain* page = frame_->Page;
    ASSERT_TRUE(page->pagePath.empty());
    // The new page's pane is blank: Yes to keeping it stops at the blank pane.
    plat::test::expectMessageBox(plat::test::Match("是否保存当前页面？  ", "确认"), win::IDYES);
    plat::test::expectMessageBox(plat::test::Match("请先指定空白窗口的内容。  ", "提示"), win::IDOK);
    frame_->OpenPageClick(frame_->PageButtons[1]);
    EXPECT_EQ(frame_->Page, page);
    EXPECT_TRUE(frame_->Page->pagePath.empty());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

// 保存页面 on the default page, in any letter case, asks for a title as 另存页面 does (the page
// list the window gives its pages); on a user page it writes in place without asking; a blank
// pane stops both with its message.
TEST_F(ShellPagesTest, SaveOnTheDefaultPageSavesAsAndABlankPaneStopsIt) {
    WriteUser(0, "自己的");
    LoadPageList();
    frame_->BuildPageMenu(-1);
    for (const char* path : {"Default", "..\\CFG\\default.PPG"}) {
        SCOPED_TRACE(path);
        frame_->Page->pagePath = path;
        plat::test::expectModal<TPageMngr>([](TPageMngr& d) { d.ModalResult = vcl::mrCancel; });
        frame_->N12Click(nullptr);
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_EQ(frame_->Page->pagePath, path);
    }
    // Given a title, the page is written as a new user page, listed and shown on the menu.
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        d.Edit1->SetText("存为");
        d.Button1->Click();
    });
    frame_->N12Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    const int savedAs = IndexOfTitle("存为");
    ASSERT_GE(savedAs, 0);
    EXPECT_EQ(frame_->Page->pagePath, PageList[savedAs].path);
    EXPECT_TRUE(world_->tree.exists("user/zqpage1.ppg"));
    const int user = IndexOfTitle("自己的");
    ASSERT_GE(user, 0);
    frame_->Page->pagePath = PageList[user].path;
    const std::string before = world_->tree.readFile("user/zqpage0.ppg");
    frame_->N12Click(nullptr);  // no dialog expected
    EXPECT_TRUE(world_->tree.readFile("user/zqpage0.ppg") != before);
    // A blank pane (a new page's) on the user page's path: the message, no dialog, nothing written.
    frame_->N10Click(nullptr);
    ASSERT_TRUE(frame_->Page->pagePath.empty());
    frame_->Page->pagePath = PageList[user].path;
    const std::string saved = world_->tree.readFile("user/zqpage0.ppg");
    for (bool saveAs : {false, true}) {
        plat::test::expectMessageBox(plat::test::Match("请先指定空白窗口的内容。  ", "提示"), win::IDOK);
        if (saveAs) frame_->N19Click(nullptr);
        else frame_->N12Click(nullptr);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
    EXPECT_TRUE(world_->tree.readFile("user/zqpage0.ppg") == saved);
}

// ---- the menu's dialogs from the main window ----------------------------------------------------

TEST_F(ShellCommandsTest, LoopingBoardIntervalZeroOrTextStopsTheLoop) {
    const int32_t saved = PageTime;
    auto run = [&](const char* typed, bool start) {
        plat::test::expectModal<TInputTextDlg>([&](TInputTextDlg& d) {
            EXPECT_EQ(d.Button1->Caption(), "开始循环");
            EXPECT_EQ(d.Button2->Caption(), "停止循环");
            d.Edit1->SetText(typed);
            d.ModalResult = start ? vcl::mrOk : vcl::mrCancel;
        });
        frame_->N55Click(nullptr);
        EXPECT_TRUE(plat::test::unmetModals().empty());
    };
    run("5", true);
    EXPECT_EQ(PageTime, 5);
    EXPECT_TRUE(frame_->CycleQuotes);
    EXPECT_TRUE(frame_->N55->Checked());
    run("0", true);
    EXPECT_EQ(PageTime, 0);
    EXPECT_FALSE(frame_->CycleQuotes);
    run("5", true);
    run("abc", true);
    EXPECT_EQ(PageTime, 0);
    EXPECT_FALSE(frame_->CycleQuotes);
    run("7", true);
    run("9", false);  // "停止循环" keeps the interval and stops
    EXPECT_EQ(PageTime, 7);
    EXPECT_FALSE(frame_->CycleQuotes);
    EXPECT_FALSE(frame_->N55->Checked());
    EXPECT_EQ(HotKeysSuspended, 0);
    PageTime = saved;
}

TEST_F(ShellCommandsTest, HotKeySettingsConfirmedRefreshCaptionsAndTheListToggles) {
    plat::test::expectModal<TSetHotkeyDlg>([](TSetHotkeyDlg& d) {
        EXPECT_NE(HotKeysSuspended, 0);
        d.XPStringGrid1->SetCells(1, d.RowOf(40), "CTRL+F7");
        d.XPButton1Click(nullptr);
    });
    frame_->N35Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(HotKeysSuspended, 0);
    char text[kHotKeyTextMax + 1] = {};
    FormatHotkeyText(&HotKeyTable[39], text);
    EXPECT_STREQ(text, "CTRL+F7");
    frame_->N1Click(nullptr);
    EXPECT_NE(frame_->N54->Caption().find("CTRL+F7"), std::string::npos);

    frame_->N47Click(nullptr);
    ASSERT_NE(frame_->HotKeyList, nullptr);
    EXPECT_TRUE(frame_->HotKeyList->Visible());
    frame_->N47Click(nullptr);
    EXPECT_EQ(frame_->HotKeyList, nullptr);
    LoadHotKeys();
}

TEST_F(ShellCommandsTest, AlarmCommandsAskWhenSwitchedOff) {
    const ShellDialogOpeners saved = ShellDialogs();
    int settings = 0, list = 0;
    ShellDialogs().alarmSettings = [&](win::HWND) { ++settings; };
    ShellDialogs().alarmList = [&](win::HWND) { ++list; };
    ASSERT_NE(frame_->O1, nullptr);
    frame_->O1->SetChecked(false);
    plat::test::expectMessageBox(plat::test::Match("预警功能已禁用。要启用吗?", "确认"), win::IDNO);
    frame_->S1Click(nullptr);
    EXPECT_FALSE(frame_->O1->Checked());
    EXPECT_EQ(settings, 1);
    plat::test::expectMessageBox(plat::test::Match("预警功能已禁用。要启用吗?", "确认"), win::IDYES);
    frame_->ToolButton19Click(nullptr);
    EXPECT_TRUE(frame_->O1->Checked());
    EXPECT_EQ(list, 1);
    frame_->L1Click(nullptr);  // switched on: no question
    EXPECT_EQ(list, 2);
    // The tool bar's 预警设置 button is the list's, not the settings form's.
    ASSERT_NE(frame_->ToolButton19, nullptr);
    frame_->ToolButton19->Click();
    EXPECT_EQ(list, 3);
    EXPECT_EQ(settings, 1);
    frame_->O1Click(nullptr);
    EXPECT_FALSE(frame_->O1->Checked());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    ShellDialogs() = saved;
}

TEST_F(ShellCommandsTest, AboutBoxAndTheDisclaimer) {
    plat::test::expectModal<Trighrbox>([](Trighrbox& b) {
        EXPECT_EQ(b.Label10->Caption(), FormatProgramVersion(static_cast<uint32_t>(ProgramVersion)));
        b.ModalResult = vcl::mrOk;
    });
    frame_->N72Click(nullptr);
    plat::test::expectModal<TAboutBox>([](TAboutBox& b) {
        EXPECT_EQ(b.Label9->Caption(), "未登录");
        b.ModalResult = vcl::mrOk;
    });
    frame_->MenuItem170Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    frame_->N63Click(nullptr);
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_EQ(frame_->MessageDialog->Caption(), "免责公告");
    EXPECT_TRUE(frame_->MessageDialog->Visible());
}

// The trade login panel's disclaimer link: without usersetting.ini [UserInfo] TradeAD it is
// the menu's 免责条款; with it, tradead.txt under the TradeAD caption (cut to 31 bytes), in
// place of the notice shown before.
TEST_F(ShellCommandsTest, TheTradeLoginLinkShowsTheDisclaimerOrTheTradeNotice) {
    ::TradeWindow* trade = frame_->TradeFrame;
    ASSERT_NE(trade, nullptr);
    ASSERT_NE(trade->View(), nullptr);
    vcl::TLabel* link = trade->View()->Label27;
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->OnClick);
    link->OnClick(link);
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_EQ(frame_->MessageDialog->kind(), 'c');
    EXPECT_EQ(frame_->MessageDialog->Caption(), "免责公告");
    const win::HWND disclaimer = frame_->MessageDialog->Handle();
    world_->tree.writeFile("cfg/usersetting.ini", "[UserInfo]\r\nTradeAD=" + std::string(40, 'A') + "\r\n");
    world_->tree.writeFile("bin/tradead.txt", "开户送行情\r\n");
    link->OnClick(link);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(win::IsWindow(disclaimer));
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_EQ(frame_->MessageDialog->kind(), 'd');
    EXPECT_EQ(frame_->MessageDialog->Caption(), std::string(31, 'A'));
    EXPECT_TRUE(frame_->MessageDialog->Visible());
    EXPECT_EQ(frame_->MessageDialog->XPRichEdit1->Lines()->Strings(0), "开户送行情");
    std::remove(world_->tree.host("cfg/usersetting.ini").c_str());
}

// The view menu's toggles: 工具栏 and 状态栏 with their pop-up twins and bars, 报价网格; each
// stores its state in Setting.ini [Parameter].
TEST_F(ShellCommandsTest, ViewTogglesFollowTheirTwinsBarsAndSettings) {
    struct Row {
        const char* key;
        vcl::TMenuItem* item;
        vcl::TMenuItem* twin;
        vcl::TControl* bar;
        void (TMFrame::*click)(vcl::TObject*);
    } rows[] = {
        {"ToolBar", frame_->MenuItem100, frame_->N5, frame_->ToolBar1, &TMFrame::MenuItem100Click},
        {"StatusBar", frame_->MenuItem103, frame_->N6, frame_->StatusBar, &TMFrame::MenuItem103Click},
        {"ReportGridding", frame_->N51, nullptr, nullptr, &TMFrame::N51Click},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_NE(r.item, nullptr);
        const bool start = r.item->Checked();
        for (bool expected : {!start, start}) {
            (frame_->*r.click)(nullptr);
            EXPECT_EQ(r.item->Checked(), expected);
            if (r.twin) EXPECT_EQ(r.twin->Checked(), expected);
            if (r.bar) EXPECT_EQ(r.bar->Visible(), expected);
            ConfigureMgr::GetInstance()->ClearCache();
            EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(4, "Parameter", r.key, -1), expected ? 1 : 0);
        }
    }
}

// 系统消息 with no server message is not shown; 免责条款 always is; opening either frees the other.
TEST_F(ShellCommandsTest, SystemMessageWithNothingStaysHiddenAndEachFreesTheOther) {
    frame_->N52Click(nullptr);
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_FALSE(frame_->MessageDialog->Visible());
    const win::HWND system = frame_->MessageDialog->HandleAllocated() ? frame_->MessageDialog->Handle() : nullptr;
    frame_->N63Click(nullptr);
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_TRUE(frame_->MessageDialog->Visible());
    EXPECT_EQ(frame_->MessageDialog->Caption(), "免责公告");
    if (system) EXPECT_FALSE(win::IsWindow(system));
    const win::HWND notice = frame_->MessageDialog->Handle();
    frame_->N52Click(nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(win::IsWindow(notice));
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_FALSE(frame_->MessageDialog->Visible());
}

// ---- the analysis menu, the indicator sub-menus and the help menu ---------------------------------

TEST_F(ShellCommandsTest, AnalysisMenuStatesFollowTheKLinePane) {
    StandInView* k = Open(kViewKLine);
    ASSERT_NE(k, nullptr);
    k->adjustForward = true;
    k->states[static_cast<int>(PaneQuery::HasOverlay)] = 1;
    k->states[static_cast<int>(PaneQuery::RelativeCoordinates)] = 0;
    k->states[static_cast<int>(PaneQuery::OverlayObjectEmpty)] = 1;
    frame_->MenuItem117Click(nullptr);
    TMarketData* market = GetMarket(k->viewAttr.contract.marketIndex);
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(frame_->AdjustMenu->Visible(), market->marketInfo.marketType == 0);
    EXPECT_TRUE(frame_->N42->Checked());
    EXPECT_FALSE(frame_->N43->Checked());
    EXPECT_FALSE(frame_->N40->Checked());
    EXPECT_TRUE(frame_->OverlayCoordMenu->Visible());
    EXPECT_FALSE(frame_->R1->Checked());
    EXPECT_TRUE(frame_->AbsoluteCoordItem->Checked());
    EXPECT_FALSE(frame_->P1->Visible());
    // The indicator sub-menu: one sub-menu per group, never the arbitrage indicator.
    EXPECT_EQ(frame_->IndicatorMenu->Count(), _QFCalc_GetGroupCount(1));
    for (int g = 0; g < frame_->IndicatorMenu->Count(); ++g)
        for (int i = 0; i < frame_->IndicatorMenu->Items(g)->Count(); ++i) {
            const std::string caption = frame_->IndicatorMenu->Items(g)->Items(i)->Caption();
            EXPECT_NE(caption.rfind("套利分析", 0), 0u) << caption;
            EXPECT_GE(caption.size(), 16u);
        }
    frame_->MenuItem117Click(nullptr);  // rebuilt, not grown
    EXPECT_EQ(frame_->IndicatorMenu->Count(), _QFCalc_GetGroupCount(1));
    frame_->N70Click(nullptr);
    EXPECT_EQ(frame_->SpecialIndicatorMenu->Count(), _QFCalc_GetGroupCount(1));

    k->states[static_cast<int>(PaneQuery::ReverseOn)] = 1;
    frame_->G1Click(nullptr);
    EXPECT_TRUE(frame_->CtrlR1->Checked());
    EXPECT_FALSE(frame_->S2->Checked());

    // On a board the K-line parts are hidden.
    Open(kViewBoard);
    frame_->MenuItem117Click(nullptr);
    EXPECT_FALSE(frame_->AdjustMenu->Visible());
    EXPECT_FALSE(frame_->OverlayCoordMenu->Visible());
    EXPECT_TRUE(frame_->P1->Visible());
}

TEST_F(ShellCommandsTest, ChartCommandsReachOnlyAKLinePane) {
    auto runAll = [&] {
        frame_->R1Click(frame_->AbsoluteCoordItem);
        frame_->R1Click(frame_->R1);
        frame_->V1Click(frame_->L2);
        frame_->V1Click(frame_->P1);
        frame_->V1Click(frame_->V1);
        frame_->Q2Click(nullptr);
        frame_->MenuItem127Click(nullptr);
        frame_->R3Click(nullptr);
        frame_->S2Click(nullptr);
    };
    runAll();
    EXPECT_TRUE(board_->commands.empty());
    StandInView* k = Open(kViewKLine);
    runAll();
    EXPECT_EQ(k->commands, (std::vector<std::string>{"CoordinateAbsolute 0", "CoordinateRelative 0", "ScaleLog 0",
                                                      "ScalePercent 0", "ScaleValue 0", "RangeStatistics 0",
                                                      "IndicatorParams 0", "ReferenceLines 0",
                                                      "ReverseSubCharts 0"}));
}

TEST_F(ShellCommandsTest, IndicatorItemSwitchesToTheKLineAndSetsTheIndicator) {
    auto* item = new vcl::TMenuItem(frame_);
    item->SetCaption("MACD            平滑异同移动平均线");
    frame_->RefreshIndex(item);
    StandInView* k = Active();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(ActiveKind(), kViewKLine);
    EXPECT_EQ(Frame()->settled, 500u);
    ASSERT_FALSE(k->commands.empty());
    EXPECT_EQ(k->commands.back(), "SetIndicatorByName MACD");
    // Already on a K-line: no switch, no wait.
    frame_->RefreshIndex(item);
    EXPECT_EQ(Frame()->settled, 500u);
    EXPECT_EQ(Active(), k);
    delete item;
}

TEST_F(ShellCommandsTest, HistoryRecallAndPriceVolumeSwitchToTheTrendChart) {
    ASSERT_NE(frame_->HistoryItems[3], nullptr);
    frame_->HistoryRecallClick(frame_->HistoryItems[3]);
    EXPECT_EQ(ActiveKind(), kViewTrend);
    EXPECT_EQ(Frame()->settled, 500u);
    StandInView* t = Active();
    ASSERT_FALSE(t->commands.empty());
    EXPECT_EQ(t->commands.back(), "HistoryRecall 3");
    frame_->HistoryRecallClick(frame_->HistoryItems[10]);
    EXPECT_EQ(t->commands.back(), "HistoryRecall 10");
    EXPECT_EQ(Frame()->settled, 500u);
    Open(kViewBoard);
    frame_->N75Click(nullptr);
    EXPECT_EQ(ActiveKind(), kViewTrend);
    EXPECT_EQ(Active()->commands.back(), "PriceVolumePage 0");
    EXPECT_EQ(Frame()->settled, 500u);  // no waiting for the price-volume page
}

TEST_F(ShellCommandsTest, SpecialFunctionsSwitchToTheKLineFirst) {
    frame_->N77Click(nullptr);
    EXPECT_EQ(ActiveKind(), kViewKLine);
    EXPECT_EQ(Active()->commands.back(), "Arbitrage 0");
    Open(kViewTrend);
    frame_->N76Click(nullptr);  // a trend pane keeps its kind for the overlay
    EXPECT_EQ(ActiveKind(), kViewTrend);
    EXPECT_EQ(Active()->commands.back(), "Overlay 0");
}

TEST_F(ShellCommandsTest, HelpMenuSwitches) {
    frame_->BuildHelpMenu();
    EXPECT_TRUE(frame_->MenuItem167->Visible());
    EXPECT_FALSE(frame_->N66->Visible());  // the questions are hidden by default
    EXPECT_TRUE(frame_->N47->Visible());
    EXPECT_TRUE(frame_->N62->Visible());
    world_->Set(7, "Help", "ShowManual", "0");
    world_->Set(7, "Help", "ShowHotkey", "0");
    frame_->BuildHelpMenu();
    EXPECT_FALSE(frame_->MenuItem167->Visible());
    EXPECT_FALSE(frame_->N62->Visible());  // nothing above it
    world_->Set(7, "Help", "ShowHotkey", "1");
    frame_->BuildHelpMenu();
    EXPECT_TRUE(frame_->N62->Visible());
    // The online-information switch hides its seven entries and reads no Show switch.
    world_->Set(7, "Help", "ShowUserInfo", "0");
    world_->Set(7, "Parameter", "OlInfoAndQk", "1");
    frame_->BuildHelpMenu();
    for (vcl::TMenuItem* gone : {frame_->MenuItem167, frame_->N66, frame_->N63, frame_->N68, frame_->N64, frame_->F1,
                                 frame_->N72})
        EXPECT_FALSE(gone->Visible()) << gone->Caption();
    for (vcl::TMenuItem* stays : {frame_->N47, frame_->MenuItem170, frame_->N24, frame_->N62})
        EXPECT_TRUE(stays->Visible()) << stays->Caption();
}


// ---- the test tools ------------------------------------------------------------------------------

TEST_F(ShellCommandsTest, TestToolsAverageModeAndKLineSwitches) {
    ASSERT_NE(frame_->TestTool, nullptr);
    EXPECT_EQ(frame_->TestTool->Parent(), frame_->MenuItem143);
    EXPECT_TRUE(frame_->N84->Checked());
    EXPECT_FALSE(frame_->N87->Enabled());
    frame_->OnAvgCalcModeClick(frame_->N87);  // ignored while the server's method comes first
    EXPECT_TRUE(frame_->N86->Checked());
    EXPECT_EQ(AveragePriceOverride, -1);
    frame_->N84Click(nullptr);
    EXPECT_TRUE(frame_->N87->Enabled());
    EXPECT_EQ(AveragePriceOverride, 1);
    frame_->OnAvgCalcModeClick(frame_->N88);
    EXPECT_TRUE(frame_->N88->Checked());
    EXPECT_FALSE(frame_->N86->Checked());
    EXPECT_EQ(AveragePriceOverride, 0);
    frame_->N84Click(nullptr);
    EXPECT_FALSE(frame_->N88->Enabled());
    EXPECT_EQ(AveragePriceOverride, -1);

    frame_->KH1Click(nullptr);
    EXPECT_TRUE(g_KLineHalfCount);
    frame_->KH1Click(nullptr);
    EXPECT_FALSE(g_KLineHalfCount);
    frame_->T2Click(nullptr);
    EXPECT_TRUE(g_KLineHistoryOnly);
    frame_->T2Click(nullptr);
    EXPECT_FALSE(g_KLineHistoryOnly);
}

TEST_F(ShellCommandsTest, TestToolsMarketDayBackFromTheFirstOfMarchInALeapYear) {
    TMarketData* market = GetMarket(0);
    ASSERT_NE(market, nullptr);
    const CDateTime saved = market->clock;
    CDateTime t;
    t.Set(2016, 3, 1, 10, 45, 0);
    market->SetServerTime(t);
    ASSERT_EQ(market->clock.year * 10000 + market->clock.month * 100 + market->clock.day, 20160301);
    plat::test::expectModal<TMarketSelectDlg>([](TMarketSelectDlg& d) {
        d.ListView1->SetSelected(d.ListView1->Items()->Item(0));
        d.Button1Click(nullptr);
    });
    frame_->N111Click(nullptr);  // 市场时间-1
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(market->clock.year * 10000 + market->clock.month * 100 + market->clock.day, 20160229);
    EXPECT_EQ(market->clock.hour * 100 + market->clock.minute, 1045);
    market->SetServerTime(saved);
}

TEST_F(ShellCommandsTest, TestToolsMarketDayBackThroughTheChooser) {
    TMarketData* market = GetMarket(0);
    ASSERT_NE(market, nullptr);
    CDateTime expected = market->clock;
    expected.PrevDay();
    CodeTableFastRearm = false;
    plat::test::expectModal<TMarketSelectDlg>([](TMarketSelectDlg& d) {
        d.ListView1->SetSelected(d.ListView1->Items()->Item(0));
        d.Button1Click(nullptr);
    });
    frame_->N111Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(market->clock.IsSameDay(expected));
    EXPECT_TRUE(CodeTableFastRearm);
    // Cancelled: nothing changes.
    CodeTableFastRearm = false;
    plat::test::expectModal<TMarketSelectDlg>([](TMarketSelectDlg& d) { d.ModalResult = vcl::mrCancel; });
    frame_->O3Click(nullptr);
    EXPECT_FALSE(CodeTableFastRearm);
    EXPECT_EQ(ModalDialogOpen, 0);
    CodeTableFastRearm = false;
}

// "重新记录" and "保存结果" of the test tools touch the latency log only with a push client.
TEST_F(ShellCommandsTest, LatencyLogCommandsDoNothingWithoutAPushClient) {
    ASSERT_FALSE(frame_->HasPushClient());
    const std::vector<DataLogUnit> saved = LatencyLog;
    LatencyLog.assign(1, DataLogUnit{93000000u, 93000100u, 3850, 5});
    const std::string csv = world_->tree.host("bin/" + LatencyCsvPath().substr(2));
    std::filesystem::remove(csv);
    frame_->V3Click(nullptr);  // 保存结果
    EXPECT_FALSE(std::filesystem::exists(csv)) << csv;
    frame_->R4Click(nullptr);  // 重新记录
    EXPECT_EQ(LatencyLog.size(), 1u);
    ASSERT_EQ(WriteLatencyCsv(), 1);  // where the command would have written it
    EXPECT_TRUE(std::filesystem::exists(csv)) << csv;
    std::filesystem::remove(csv);
    LatencyLog = saved;
}

// "产生致命错误(&E)" ends a program whose crash handler is armed through that handler: its report
// and the abort's exit code, never a return to the menu.
TEST_F(ShellCommandsTest, TestToolsFatalErrorEndsThroughTheCrashHandler) {
    vcl::TMenuItem* fatal = nullptr;
    for (int i = 0; i < frame_->TestTool->Count(); ++i)
        if (frame_->TestTool->Items(i)->Caption() == "产生致命错误(&E)") fatal = frame_->TestTool->Items(i);
    ASSERT_NE(fatal, nullptr);
    ConfigureMgr::GetInstance()->WriteInt(4, "Debug", "SaveCrashDump", 1);
    ConfigureMgr::GetInstance()->ClearCache();
    const std::string exe = world_->tree.host("bin/zorq");
    world_->tree.writeFile("bin/zorq", "");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::setCrashReporter(&plat::silentCrashReporter());
        plat::setCrashProgramPath(exe);
        if (!ArmCrashHandler()) _exit(100);
        fatal->Click();
        _exit(101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(0xC0000409u & 0xFFu));
    bool reported = false;
    if (std::filesystem::is_directory(world_->tree.host("bin/dump")))
        for (const auto& e : std::filesystem::directory_iterator(world_->tree.host("bin/dump")))
            reported = reported || e.path().filename().string().rfind("zorq_", 0) == 0;
    EXPECT_TRUE(reported);
}


// ---- the drawing tools ---------------------------------------------------------------------------

TEST_F(ShellCommandsTest, DrawingToolsButtonAndItemsOnAKLinePane) {
    const ShellDialogOpeners saved = ShellDialogs();
    std::vector<std::string> box;
    ShellDialogs().lineToolBox = [&](win::HWND, bool show) { box.push_back(show ? "show" : "hide"); };
    ShellDialogs().lineToolButton = [&](int n, bool down) {
        if (down || n == 5) box.push_back(std::to_string(n) + (down ? " down" : " up"));
    };
    // On a board the items do nothing; the button only hides.
    frame_->LineClick(frame_->LineItems[5]);
    EXPECT_TRUE(board_->commands.empty());
    EXPECT_TRUE(box.empty());
    StandInView* k = Open(kViewKLine);
    ASSERT_NE(frame_->LineItems[29], nullptr);
    EXPECT_EQ(frame_->LineItems[19]->Caption(), "全部删除");
    frame_->LineBtnClick(nullptr);
    EXPECT_TRUE(frame_->LineBtn->Down());
    EXPECT_TRUE(frame_->LineToolBoxShown);
    EXPECT_EQ(k->commands.back(), "LineTools 1");
    frame_->LineBtnClick(nullptr);
    EXPECT_FALSE(frame_->LineBtn->Down());
    EXPECT_EQ(k->commands.back(), "LineTools 0");
    box.clear();
    frame_->LineClick(frame_->LineItems[5]);
    EXPECT_EQ(frame_->LineToolIndex, 5);
    EXPECT_EQ(k->commands.back(), "DrawingTool 5");
    EXPECT_EQ(box, (std::vector<std::string>{"show", "5 down"}));
    // "全部删除" asks; No keeps the lines, Yes deletes them.
    plat::test::expectMessageBox(plat::test::Match("删除所有的自画线吗？", "确认"), win::IDNO);
    frame_->LineClick(frame_->LineItems[19]);
    EXPECT_NE(k->commands.back(), "DeleteAllLines 0");
    plat::test::expectMessageBox(plat::test::Match("删除所有的自画线吗？", "确认"), win::IDYES);
    frame_->LineClick(frame_->LineItems[19]);
    EXPECT_EQ(k->commands.back(), "DeleteAllLines 0");
    frame_->Line28Click(frame_->LineItems[28]);
    EXPECT_TRUE(frame_->LineItems[28]->Checked());
    EXPECT_EQ(k->commands.back(), "Spiral 1");
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    ShellDialogs() = saved;
}


// ---- the password change -------------------------------------------------------------------------

struct ShellPwdCall {
    std::string account, current, fresh, server;
    int port = 0, flag = 0;
};
ShellPwdCall g_shellPwdCall;
int g_shellPwdCode = 0;

int ShellPwdFakeModify(char* result, const char* account, const char* current, const char* fresh,
                       const char* server, int port, int flag) {
    g_shellPwdCall = {account, current, fresh, server, port, flag};
    std::snprintf(result, 512, "%s", g_shellPwdCode < 0 ? "原密码错误" : "已修改");
    return g_shellPwdCode;
}

TEST_F(ShellCommandsTest, PasswordChangeNeedsALoginAndShowsTheLibrarysResult) {
    plat::test::expectMessageBox(plat::test::Match("登录成功后才能修改密码。", "提示"), win::IDOK);
    frame_->N73Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    // Direct route: the library gets the login server of .\SERVER.INI and the flag 8.
    win::WritePrivateProfileStringA("Server", "LoginServer", "10.1.2.3", ".\\SERVER.INI");
    win::WritePrivateProfileStringA("Server", "LoginPort", "7709", ".\\SERVER.INI");
    g_shellPwdCode = -1;
    plat::test::expectMessageBox(plat::test::Match("原密码错误", "修改密码失败"), win::IDOK);
    frame_->RunPasswordChange(reinterpret_cast<void*>(&ShellPwdFakeModify), "acct01", "old", "new1");
    EXPECT_EQ(g_shellPwdCall.account, "acct01");
    EXPECT_EQ(g_shellPwdCall.current, "old");
    EXPECT_EQ(g_shellPwdCall.fresh, "new1");
    EXPECT_EQ(g_shellPwdCall.server, "10.1.2.3");
    EXPECT_EQ(g_shellPwdCall.port, 7709);
    EXPECT_EQ(g_shellPwdCall.flag, 8);
    g_shellPwdCode = 1;
    plat::test::expectMessageBox(plat::test::Match("已修改", "修改密码成功"), win::IDOK);
    frame_->RunPasswordChange(reinterpret_cast<void*>(&ShellPwdFakeModify), "acct01", "old", "new1");
    g_shellPwdCode = 0;
    plat::test::expectMessageBox(plat::test::Match("修改密码成功，下次登录请使用新密码。", "提示"), win::IDOK);
    frame_->RunPasswordChange(reinterpret_cast<void*>(&ShellPwdFakeModify), "acct01", "old", "new1");
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

// A library that never connects to the local listener: after the wait the listener is woken,
// reports the closed peer, and its thread ends.
int ShellPwdNeverConnects(char* result, const char*, const char*, const char*, const char*, int, int) {
    result[0] = 0;
    return 0;
}

TEST_F(ShellCommandsTest, PasswordChangeGivesUpOnALibraryThatNeverSendsItsLine) {
    win::WritePrivateProfileStringA("Server", "GC", "127.0.0.1", ".\\SERVER.INI");
    win::WritePrivateProfileStringA("Server", "GCPort", "9", ".\\SERVER.INI");
    const std::string userServer = std::string(UserFolder) + "Server.ini";
    win::WritePrivateProfileStringA("ProxyServer", "ZevorUde", "1", userServer.c_str());
    frame_->PasswordListenerWaitMs = 300;
    plat::test::expectMessageBox(plat::test::Match("网络初始化失败(5)，无法修改密码。", "错误"), win::IDOK);
    frame_->RunPasswordChange(reinterpret_cast<void*>(&ShellPwdNeverConnects), "acct01", "old", "new1");
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    win::WritePrivateProfileStringA("ProxyServer", "ZevorUde", "0", userServer.c_str());
}


// ---- outside programs ----------------------------------------------------------------------------

TEST_F(ShellCommandsTest, ExternalOrderProgramsAndTheColourTool) {
    plat::test::useShellRecorder();
    win::WritePrivateProfileStringA("CONSIGN", "Exe0", ".\\order.exe", "..\\CFG\\TRADING.INI");
    win::WritePrivateProfileStringA("CONSIGN", "Name0", "外部下单", "..\\CFG\\TRADING.INI");
    std::string deep(300, 'a');
    win::WritePrivateProfileStringA("CONSIGN", "Exe1", deep.c_str(), "..\\CFG\\TRADING.INI");
    win::WritePrivateProfileStringA("CONSIGN", "Name1", "深路径", "..\\CFG\\TRADING.INI");
    plat::test::scriptShellResult(2);
    plat::test::expectMessageBox(plat::test::Match("无法运行下单程序 外部下单 。", "错误"), win::IDOK);
    frame_->MenuItem142Click(nullptr);  // no entry: the first program
    // The trade button without a trader library starts the same first program.
    plat::test::scriptShellResult(2);
    plat::test::expectMessageBox(plat::test::Match("无法运行下单程序 外部下单 。", "错误"), win::IDOK);
    frame_->ToolButton17Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    vcl::TMenuItem second(nullptr);
    second.Tag = 2;
    plat::test::expectMessageBox(plat::test::Match("安装路径太深", "错误"), win::IDOK);
    frame_->MenuItem142Click(&second);
    vcl::TMenuItem third(nullptr);
    third.Tag = 3;  // no Exe2: nothing
    frame_->MenuItem142Click(&third);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());

    // The colour tool missing: its box.
    plat::test::expectMessageBox(plat::test::Match("启动配置程序失败。", "错误"), win::IDOK);
    frame_->N67Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());

    // 我的目录: a folder opener that fails (no file manager) is said; one that opens is not.
    plat::test::clearShellCalls();
    plat::test::scriptShellExit(3);
    plat::test::expectMessageBox(plat::test::Match("无法打开用户配置文件所在的目录。  ", "错误"), win::IDOK);
    frame_->N30Click(nullptr);
    EXPECT_EQ(plat::test::shellCalls().size(), 1u);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    const size_t boxes = plat::test::shownBoxes().size();
    plat::test::scriptShellExit(0);
    frame_->N30Click(nullptr);
    EXPECT_EQ(plat::test::shownBoxes().size(), boxes);
    plat::test::restoreShellLauncher();
}

// The service entry's other modes: the support program (its box when unset or failing), the
// remote-help program beside the terminal, the forum page; an unknown mode does nothing.
TEST_F(ShellCommandsTest, TheServiceEntryByItsOtherModes) {
    plat::test::useShellRecorder();
    for (const char* f : {"svc/help.exe", "bin/Skellit.exe"}) {
        world_->tree.writeFile(f, "#!/bin/sh\n");
        ASSERT_EQ(chmod(world_->tree.host(f).c_str(), 0755), 0);
    }
    struct Case {
        const char* mode;
        const char* app;  // OnlineSrvApp, null: not written
        const char* forum;
        int result;        // the start's scripted outcome, 0: none scripted
        const char* box;   // the error box, null: none
        const char* started;  // the end of the started program's path, null: nothing starts
    } cases[] = {
        {"1", "..\\svc\\help.exe", "", 0, nullptr, "help.exe"},
        {"1", "", "", 0, "未提供在线支持程序。  ", nullptr},
        {"1", "..\\svc\\help.exe", "", 2, "启动在线支持程序失败。  ", "help.exe"},
        {"2", nullptr, "", 0, nullptr, "Skellit.exe"},
        {"2", nullptr, "", 2, "Skellit.exe文件未找到或损坏  ", "Skellit.exe"},
        {"4", nullptr, "https://forum.example.cn/", 0, nullptr, "xdg-open"},
        {"3", "..\\svc\\help.exe", "https://forum.example.cn/", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + (c.app ? c.app : "-") + " " + std::to_string(c.result));
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        cfg->WriteString(7, "Parameter", "OnlineSrvMode", c.mode);
        cfg->SetMemoryOverride(7, "Parameter", "OnlineSrvApp", c.app ? c.app : "..\\svc\\help.exe");
        cfg->WriteString(7, "Help", "ForumURL", c.forum);
        cfg->ClearCache();
        plat::test::clearShellCalls();
        if (c.result) plat::test::scriptShellResult(c.result);
        if (c.box) plat::test::expectMessageBox(plat::test::Match(c.box, "错误"), win::IDOK);
        frame_->N64Click(nullptr);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        const std::vector<plat::test::ShellCall> calls = plat::test::shellCalls();
        ASSERT_EQ(calls.size(), c.started ? 1u : 0u);
        if (!c.started) continue;
        const std::string& program = calls[0].program;
        ASSERT_GE(program.size(), std::strlen(c.started));
        EXPECT_EQ(program.substr(program.size() - std::strlen(c.started)), c.started) << program;
        if (std::string(c.mode) == "4")
            EXPECT_NE(std::find(calls[0].argv.begin(), calls[0].argv.end(), c.forum), calls[0].argv.end());
    }
    ConfigureMgr::GetInstance()->ClearMemoryOverride(7, "Parameter", "OnlineSrvApp");
    plat::test::restoreShellLauncher();
}

// The service client of mode 0 gets the saved account as one argument of its own, and no start
// at all for an account that is no plain name; without a client nothing starts.
TEST_F(ShellCommandsTest, TheServiceClientTakesOnlyAPlainAccountAsItsOwnArgument) {
    plat::test::useShellRecorder();
    ConfigureMgr::GetInstance()->WriteString(7, "Parameter", "OnlineSrvMode", "0");
    ConfigureMgr::GetInstance()->ClearCache();
    world_->tree.writeFile("tqxclient/tqxclient.exe", "#!/bin/sh\n");
    ASSERT_EQ(chmod(world_->tree.host("tqxclient/tqxclient.exe").c_str(), 0755), 0);
    char saved[sizeof frame_->PushLogin];
    std::memcpy(saved, frame_->PushLogin, sizeof saved);
    struct Case {
        const char* account;
        int presence;
        bool starts;
    } cases[] = {{"demo01", 1, true}, {"demo01", 0, false}, {"a b", 1, true}, {"x\"y", 1, false},
                 {"..", 1, false}, {"c:\\x", 1, false}, {"", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        plat::test::clearShellCalls();
        std::memset(frame_->PushLogin, 0, sizeof frame_->PushLogin);
        std::snprintf(frame_->PushLogin, sizeof frame_->PushLogin, "%s", c.account);
        static int presence = 0;
        presence = c.presence;
        SetClientPresenceReader([] { return presence; });
        frame_->N64Click(nullptr);
        const std::vector<plat::test::ShellCall> calls = plat::test::shellCalls();
        ASSERT_EQ(calls.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_EQ(calls[0].argv, (std::vector<std::string>{calls[0].argv[0], std::string("-HIDE-") + c.account, "1"}));
            EXPECT_NE(calls[0].program.find("tqxclient"), std::string::npos) << calls[0].program;
        }
    }
    SetClientPresenceReader(nullptr);
    std::memcpy(frame_->PushLogin, saved, sizeof saved);
    plat::test::restoreShellLauncher();
}

// ---- the display settings ------------------------------------------------------------------------

TEST_F(ShellCommandsTest, DisplaySettingsOpenOnTheirPagesThroughTheOpener) {
    const ShellDialogOpeners saved = ShellDialogs();
    std::vector<std::string> calls;
    bool answer = false;
    ShellDialogs().displaySettings = [&](win::HWND, int page, bool list, int m, int c, int i) {
        EXPECT_EQ(ModalDialogOpen, 1);
        calls.push_back(std::to_string(page) + (list ? " list " : " alone ") + std::to_string(m) + "," +
                        std::to_string(c) + "," + std::to_string(i));
        return answer;
    };
    frame_->O2Click(nullptr);
    answer = true;
    frame_->C3Click(nullptr);
    frame_->O2Click(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"0 list 255,255,-1", "3 alone 0,0,0", "0 list 255,255,-1"}));
    EXPECT_EQ(ModalDialogOpen, 0);
    EXPECT_EQ(HotKeysSuspended, 0);
    ASSERT_NE(frame_->C3, nullptr);
    ASSERT_NE(frame_->ColorDialogs[3], nullptr);
    ShellDialogs() = saved;
}

// A chart's own display settings: page 2 without the page list, the other chart kind's group
// hidden, both modal flags set while the dialog runs; cancelled it answers false.
TEST_F(ShellCommandsTest, AChartsDisplaySettingsHideTheOtherChartsGroup) {
    ASSERT_TRUE(static_cast<bool>(ShellDialogs().chartDisplaySettings));
    for (int kind : {0x1002, 0x1001}) {
        SCOPED_TRACE(kind);
        bool shown = false;
        plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
            shown = true;
            EXPECT_EQ(d.model.viewKind, kind);
            EXPECT_FALSE(d.model.pageListVisible);
            EXPECT_EQ(d.model.trendGroupVisible(), kind != 0x1002);
            EXPECT_EQ(d.model.klineGroupVisible(), kind != 0x1001);
            EXPECT_EQ(ModalDialogOpen, 1);
            EXPECT_EQ(HotKeysSuspended, 1);
            d.ModalResult = vcl::mrCancel;
        });
        EXPECT_FALSE(ShellDialogs().chartDisplaySettings(frame_->Handle(), kind, 255, 255, -1));
        EXPECT_TRUE(shown);
        EXPECT_EQ(ModalDialogOpen, 0);
    }
    // A board's 属性: page 1 alone for the board's own kind, the quote board's or the option
    // T-board's.
    ASSERT_TRUE(static_cast<bool>(BoardServices().displaySettings));
    for (int kind : {0x2001, 0x2006}) {
        SCOPED_TRACE(kind);
        bool shown = false;
        plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
            shown = true;
            EXPECT_EQ(d.model.viewKind, kind);
            EXPECT_FALSE(d.model.pageListVisible);
            EXPECT_TRUE(d.Panel2->Visible());  // 报价窗口
            d.ModalResult = vcl::mrCancel;
        });
        EXPECT_FALSE(BoardServices().displaySettings(viewfix::Stk("SQ", "cu1101"), kind));
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(plat::test::unmetModals().empty());
}

}  // namespace

namespace {

// F6 and "06" from a chart or an option T-board that took the board's pane: the board that
// comes back shows the user's own block, selected, as F6 on a board does.
TEST_F(ShellCommandsTest, F6FromAChartShowsTheUserBlockOnTheBoardThatComesBack) {
    RegisterReportViews();
    BLOCKGROUP& group = g_BlockGroups[g_BlockGroupCount];
    group.kind = 4;
    group.groupIndex = static_cast<uint16_t>(g_BlockGroupCount);
    std::snprintf(group.iniPath, sizeof group.iniPath, "%s", "..\\user\\blocks.ini");
    ++g_BlockGroupCount;
    const int sq = viewfix::MakeBlock("SQBLK", "上海期货", {viewfix::Stk("SQ", "cu1101"), viewfix::Stk("SQ", "cu1205")});
    ASSERT_GE(sq, 0);
    FindBlockById(static_cast<uint16_t>(sq))->type = kBlockMarketFile;  // a market's block, not the user's
    for (const int from : {kViewTrend, kViewOptionBoard}) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::to_string(from) + (typed ? " 06" : " F6"));
            VIEW_ATTR_15 attr;
            FillDefaultViewAttr(kViewBoard, attr);
            attr.kind = kViewBoard;
            attr.tabCount = 1;
            attr.tabBlocks[0] = static_cast<uint16_t>(sq);
            attr.currentBlock = sq;
            attr.contract = StkRaw::From(viewfix::Stk("SQ", "cu1205"));
            ASSERT_NE(dynamic_cast<TReport*>(frame_->Page->ReplaceView(frame_->Page->activePane, attr, 0, 1, 1)), nullptr);
            plat::test::pumpUntilIdle();
            // The chart (or the T-board) takes the pane, the board's data kept with it.
            VIEW_ATTR_15 next;
            FillDefaultViewAttr(from, next);
            next.kind = static_cast<int16_t>(from);
            next.contract = StkRaw::From(viewfix::Stk("SQ", "cu1205"));
            frame_->Page->ReplaceView(frame_->Page->activePane, next, 1, 1, 1);
            plat::test::pumpUntilIdle();
            ASSERT_EQ(ActiveKind(), from);
            frame_->RunCommand(typed ? 39 : 38);
            plat::test::pumpUntilIdle();
            ASSERT_EQ(ActiveKind(), kViewBoard);
            auto* board = dynamic_cast<TReport*>(frame_->Page->activePane);
            ASSERT_NE(board, nullptr);
            ASSERT_NE(board->Model().ShownBlock(), nullptr);
            EXPECT_STREQ(board->Model().ShownBlock()->title, "我的板块");
            EXPECT_EQ(board->viewAttr.currentBlock, board->Model().ShownBlock()->id);
            // The pane's kept tab first, the user's own block joined after it.
            ASSERT_EQ(board->Model().TabCount(), 2);
            EXPECT_EQ(board->Model().TabId(0), sq);
            EXPECT_EQ(board->Model().TabId(1), board->Model().ShownBlock()->id);
        }
    }
    // A pane that kept 64 tabs: the last one gives way to the block.
    MVCDATA_17* kept = frame_->Page->activePane->paneData;
    ASSERT_NE(kept, nullptr);
    kept->tabCount = kMaxTabs;
    for (int i = 0; i < kMaxTabs; ++i) {
        const int id = viewfix::MakeBlock(("FULL" + std::to_string(i)).c_str(), "块", {viewfix::Stk("SQ", "cu1101")});
        ASSERT_GE(id, 0);
        FindBlockById(static_cast<uint16_t>(id))->type = kBlockMarketFile;
        kept->tabIds[i] = static_cast<int16_t>(id);
    }
    kept->currentBlock = kept->tabIds[0];
    VIEW_ATTR_15 chart;
    FillDefaultViewAttr(kViewKLine, chart);
    chart.kind = kViewKLine;
    frame_->Page->ReplaceView(frame_->Page->activePane, chart, 0, 1, 1);
    plat::test::pumpUntilIdle();
    frame_->RunCommand(38);
    plat::test::pumpUntilIdle();
    auto* full = dynamic_cast<TReport*>(frame_->Page->activePane);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->Model().TabCount(), kMaxTabs);
    EXPECT_EQ(full->Model().TabId(0), static_cast<uint16_t>(kept->tabIds[0]));
    ASSERT_NE(full->Model().ShownBlock(), nullptr);
    EXPECT_STREQ(full->Model().ShownBlock()->title, "我的板块");
    EXPECT_EQ(full->Model().TabId(kMaxTabs - 1), full->Model().ShownBlock()->id);
}

// A block menu item over the page's real board: a block joins its tabs; with all 64 tabs taken
// the message comes and nothing is added; a block no longer in the table adds and says nothing.
TEST_F(ShellCommandsTest, BlockItemsJoinTheBoardsTabsUpToSixtyFour) {
    RegisterReportViews();
    std::vector<int> blocks;
    for (int i = 0; i < 70; ++i)
        blocks.push_back(viewfix::MakeBlock(("MB" + std::to_string(i)).c_str(), "块", {viewfix::Stk("SQ", "cu1101")}));
    VIEW_ATTR_15 attr;
    FillDefaultViewAttr(kViewBoard, attr);
    attr.kind = kViewBoard;
    attr.tabCount = 1;
    attr.tabBlocks[0] = static_cast<uint16_t>(blocks[0]);
    attr.currentBlock = blocks[0];
    auto* report = dynamic_cast<TReport*>(frame_->Page->ReplaceView(frame_->Page->activePane, attr, 0, 1, 1));
    ASSERT_NE(report, nullptr);
    plat::test::pumpUntilIdle();
    size_t next = 1;
    while (report->Model().TabCount() < kMaxTabs && next < blocks.size()) {
        const int before = report->Model().TabCount();
        frame_->ShowMenuBlock(blocks[next++]);
        ASSERT_EQ(report->Model().TabCount(), before + 1);
    }
    ASSERT_EQ(report->Model().TabCount(), kMaxTabs);
    frame_->ShowMenuBlock(60000);  // no such block: no message (a strict box would fail here)
    EXPECT_EQ(plat::test::shownBoxes().size(), 0u);
    plat::test::expectMessageBox(plat::test::Match("最多只能同时显示 64 个板块。"), win::IDOK);
    frame_->ShowMenuBlock(blocks[next]);
    EXPECT_EQ(report->Model().TabCount(), kMaxTabs);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
}

}  // namespace
