// The function pages' frame: where the tree or the tab strip, the lists, the order entry and
// the fold button stand (docked and floating, both order-entry modes, folded or not); the
// fold button's click, its arrow and the focus it gives; the floating tab strip choosing pages
// through the same checks as the tree; the login screen's Trading.ini options on those controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xptabcontrol.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/panel_fixture.h"
#include "trade/traderapi.h"
#include "trade/window/conditionlistpage.h"
#include "trade/window/exercisepage.h"
#include "trade/window/expressformview.h"
#include "trade/window/orderareaview.h"
#include "trade/window/orderformview.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "vcl/comctrls.h"
#include "win/winapi.h"

namespace {

static auto* const kTradeFoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

// ---- the arithmetic ---------------------------------------------------------------------------

struct FoldGeomRow {
    const char* name;
    int step, mode;
    bool floating, folded;
    TradePageRect lists, entry, fold;
};

TEST(TradePageGeometry, ListsEntryAndFoldButtonByStepModePlacementAndFold) {
    // A 1000 x 300 window, M 259 (docked status line 27: Ho = 232), the embedded form 287 wide,
    // the docked panels 330 x 204 (mode 0: 334 wide).
    const FoldGeomRow rows[] = {
        // Mode 1, docked: the form right of the lists, the button right of the form.
        {"m1 docked", 12, 1, false, false, {true, 121, 27, 581, 273}, {true, 704, 27, 287, 232}, {true, 991, 27, 9, 233}},
        {"m1 docked folded", 12, 1, false, true, {true, 121, 27, 868, 273}, {}, {true, 991, 27, 9, 233}},
        {"m1 orders", 13, 1, false, false, {true, 121, 27, 581, 273}, {true, 704, 27, 287, 232}, {true, 991, 27, 9, 233}},
        {"m1 conditions", 22, 1, false, true, {true, 121, 27, 868, 273}, {}, {true, 991, 27, 9, 233}},
        // Mode 1, floating: under the tab strip, 3 px inside the frame (usable 300 - 49).
        {"m1 floating", 14, 1, true, false, {true, 3, 46, 696, 251}, {true, 701, 46, 287, 232}, {true, 988, 46, 9, 233}},
        {"m1 floating folded", 15, 1, true, true, {true, 3, 46, 983, 251}, {}, {true, 988, 46, 9, 233}},
        // Mode 0: the panels left, the button right of them, the lists after it.
        {"m0 docked", 12, 0, false, false, {true, 465, 27, 534, 273}, {true, 122, 27, 334, 232}, {true, 455, 27, 9, 233}},
        {"m0 docked folded", 12, 0, false, true, {true, 131, 27, 868, 273}, {}, {true, 121, 27, 9, 233}},
        {"m0 floating", 13, 0, true, false, {true, 347, 46, 649, 251}, {true, 4, 46, 334, 232}, {true, 337, 46, 9, 233}},
        {"m0 floating folded", 13, 0, true, true, {true, 13, 46, 983, 251}, {}, {true, 3, 46, 9, 233}},
        // 行权: the exercise area as the mode-0 entry whatever the mode (its own 300 pixels).
        {"exercise", 21, 1, false, false, {true, 431, 27, 568, 273}, {true, 122, 27, 300, 232}, {true, 421, 27, 9, 233}},
        {"exercise folded", 21, 1, true, true, {true, 13, 46, 983, 251}, {}, {true, 3, 46, 9, 233}},
        // The whole pages: no entry, no button.
        {"query", 16, 1, false, false, {true, 122, 27, 879, 273}, {}, {}},
        {"password floating", 23, 0, true, false, {true, 4, 46, 994, 251}, {}, {}},
    };
    auto same = [](const TradePageRect& a, const TradePageRect& b) {
        return a.shown == b.shown && (!a.shown || (a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h));
    };
    auto text = [](const TradePageRect& r) {
        return r.shown ? std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                             std::to_string(r.h)
                       : std::string("hidden");
    };
    for (const FoldGeomRow& r : rows) {
        SCOPED_TRACE(r.name);
        TradePageInput in;
        in.width = 1000;
        in.height = 300;
        in.floating = r.floating;
        in.mode = r.mode;
        in.folded = r.folded;
        in.step = r.step;
        in.entryWidth = r.step == 21 ? 300 : r.mode == 1 ? 287 : 334;
        in.extentHeight = 204;
        in.splitterMin = 259;
        const TradePageLayout g = LayoutTradePage(in);
        EXPECT_TRUE(same(g.lists, r.lists)) << text(g.lists);
        EXPECT_TRUE(same(g.entry, r.entry)) << text(g.entry);
        EXPECT_TRUE(same(g.fold, r.fold)) << text(g.fold);
        // The tree docked, the tab strip floating (lower on the 查询 and 行权 pages).
        EXPECT_EQ(g.tree.shown, !r.floating);
        EXPECT_EQ(g.tabs.shown, r.floating);
        if (r.floating) {
            EXPECT_EQ(g.tabs.x, 3);
            EXPECT_EQ(g.tabs.y, r.step == 16 || r.step == 21 ? 27 : 24);
            EXPECT_EQ(g.tabs.w, 994);
        } else {
            EXPECT_EQ(g.tree.x, 0);
            EXPECT_EQ(g.tree.y, 27);
            EXPECT_EQ(g.tree.w, 121);
            EXPECT_EQ(g.tree.h, 273);
        }
    }
}

TEST(TradePageGeometry, NarrowWindowsAndShortPanels) {
    TradePageInput in;
    in.width = 300;  // narrower than the form: the form gets what is left beside the tree
    in.height = 200;
    in.splitterMin = 190;
    in.extentHeight = 0;
    TradePageLayout g = LayoutTradePage(in);
    EXPECT_EQ(g.entry.w, 300 - 9 - 124);
    EXPECT_EQ(g.lists.w, 1);
    in.width = 100;  // not even room for the tree
    g = LayoutTradePage(in);
    EXPECT_EQ(g.entry.w, 0) << "never negative";
    EXPECT_EQ(g.lists.w, 0);
    in.width = 300;
    // Ho: the lesser of M - S and the usable height, but never below the tallest panel's tab.
    EXPECT_EQ(g.entry.h, 163);
    in.extentHeight = 300;
    g = LayoutTradePage(in);
    EXPECT_EQ(g.entry.h, 22 + 300 + 3);
    // Steps that are no page give nothing.
    for (int step : {0, 6, 9, 20}) {
        in.step = step;
        g = LayoutTradePage(in);
        EXPECT_FALSE(g.tree.shown || g.tabs.shown || g.lists.shown || g.entry.shown || g.fold.shown) << step;
    }
}

// ---- the window --------------------------------------------------------------------------------

class TradeFold : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        mainForm->SetBounds(0, 0, 1100, 700);
        shell.mainWindow = [this] { return mainForm->Handle(); };
        shell.shown = [] { return true; };
        shell.tick = [] { return 4242u; };
        shell.today = [] { return 20261217; };
        shell.rights = [this] { return rights; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, entry.get(), shell);
        frame->Create(mainForm);
        view = frame->View();
        mainForm->Show();
        frame->View()->ShowFrame(true);
        frame->View()->OrderArea->SetUp();
        // The docked window's least height as the logged-in set-up makes it: the tallest
        // docked panel under its tab, the title and the status line.
        frame->splitterMin = entry->panels.GetDockedPanelExtent().second + 22 + 6 + 24 + 27;
        frame->dockedHeight = frame->splitterMin;
        view->ApplyPlacement();
        session.loginStep = 12;
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        frame.reset();
        plat::test::vclPump(100);
    }
    void Mode(int mode) {
        session.Settings().simpleUI = mode == 1 ? 0 : 1;
        session.orderEntryMode = mode;
    }
    void Show(int step) {
        session.loginStep = step;
        frame->Panel7Resize();
        plat::test::pumpUntilIdle();
    }
    // A control's rectangle in the trade window's client coordinates.
    TradePageRect InFrame(vcl::TControl* c) {
        win::HWND h = dynamic_cast<vcl::TWinControl*>(c)->Handle();
        win::POINT p{0, 0};
        win::MapWindowPoints(h, view->Panel7->Handle(), &p, 1);
        return {c->Visible(), p.x, p.y, c->Width(), c->Height()};
    }
    TradePageLayout Expected(int step) {
        TradePageInput in;
        in.width = view->Panel7->Width();
        in.height = view->Panel7->Height();
        in.floating = frame->floating;
        in.mode = session.Settings().simpleUI != 1 ? 1 : 0;
        in.folded = frame->orderAreaFolded;
        in.step = step;
        const auto extent = entry->panels.GetDockedPanelExtent();
        in.entryWidth = step == 21 ? ExercisePage::AreaWidth() : in.mode == 1 ? 287 : extent.first + 4;
        in.extentHeight = extent.second;
        in.splitterMin = frame->splitterMin;
        return LayoutTradePage(in);
    }
    // Floats the window at (20, 20), 1000 x 400, through the account's saved place.
    void FloatAt1000x400() {
        const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
        win::WritePrivateProfileStringA("UI", "FloatPos", "20,20,1000,400", consign.c_str());
        frame->OnTradeFloatClick(true);
    }
    vcl::TWinControl* Entry() {
        return session.Settings().simpleUI != 1 ? static_cast<vcl::TWinControl*>(view->OrderForm->Panel12)
                                                : static_cast<vcl::TWinControl*>(view->OrderArea->Panel10);
    }
    TradeWindowShell shell;
    std::unique_ptr<TradeWindow> frame;
    TradeWindowView* view = nullptr;
};

TEST_F(TradeFold, TheControlsStandWhereTheArithmeticPutsThem) {
    for (int mode : {1, 0})
        for (bool folded : {false, true})
            for (int step : {12, 13, 14, 15}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + (folded ? " folded" : "") + " step " + std::to_string(step));
                Mode(mode);
                frame->orderAreaFolded = folded;
                Show(step);
                const TradePageLayout g = Expected(step);
                const TradePageRect fold = InFrame(view->XPButton48);
                EXPECT_TRUE(fold.shown);
                EXPECT_EQ(fold.x, g.fold.x);
                EXPECT_EQ(fold.y, g.fold.y);
                EXPECT_EQ(fold.h, g.fold.h);
                EXPECT_EQ(view->XPButton48->Tag, folded ? 1 : 0);
                EXPECT_EQ(std::string(view->XPButton48->Hint), folded ? "显示" : "隐藏");
                const TradePageRect host = InFrame(view->Lists->Panel4);
                EXPECT_EQ(host.shown, !folded);
                EXPECT_EQ(Entry()->Visible(), !folded);
                if (!folded) {
                    EXPECT_EQ(host.x, g.entry.x);
                    EXPECT_EQ(host.w, g.entry.w);
                }
                // The page's list takes the list area's left edge and its width.
                vcl::TControl* list = step == 14 ? static_cast<vcl::TControl*>(view->Lists->Panel14)
                                      : step == 13 ? static_cast<vcl::TControl*>(view->Lists->Panel8)
                                                   : static_cast<vcl::TControl*>(view->Lists->Panel16);
                const TradePageRect l = InFrame(list);
                EXPECT_TRUE(l.shown);
                EXPECT_EQ(l.x, g.lists.x);
                EXPECT_EQ(l.w, g.lists.w);
                EXPECT_TRUE(view->XPTreeView1->Visible());
                EXPECT_FALSE(view->XPTabControl1->Visible());
            }
    // Pages without an order entry have no fold button.
    Show(16);
    EXPECT_FALSE(view->XPButton48->Visible());
    EXPECT_FALSE(view->Lists->Panel4->Visible());
}

TEST_F(TradeFold, AUserFoldGivesThePagesListTheFocusAndAProgramFoldDoesNot) {
    struct Row {
        int step;
        const char* list;
    };
    const Row rows[] = {{12, "XPListView3"}, {13, "XPListView1"}, {14, "XPListView2"}, {15, "XPListView3"}};
    for (int mode : {1, 0})
        for (const Row& r : rows) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " step " + std::to_string(r.step));
            Mode(mode);
            frame->orderAreaFolded = false;
            Show(r.step);
            view->XPTreeView1->SetFocus();
            plat::test::injectClick(view->XPButton48->Handle(), 4, 20);
            plat::test::pumpUntilIdle();
            ASSERT_TRUE(frame->orderAreaFolded);
            EXPECT_FALSE(Entry()->Visible());
            zqctl::TXPListView* want = r.list == std::string("XPListView1")   ? view->Lists->XPListView1
                                       : r.list == std::string("XPListView2") ? view->Lists->XPListView2
                                                                              : view->Lists->XPListView3;
            EXPECT_TRUE(want->Focused()) << r.list;
            // Unfolding moves no focus; a fold by program neither.
            plat::test::injectClick(view->XPButton48->Handle(), 4, 20);
            plat::test::pumpUntilIdle();
            EXPECT_FALSE(frame->orderAreaFolded);
            EXPECT_TRUE(Entry()->Visible());
            view->XPTreeView1->SetFocus();
            frame->XPButton48Click(false);
            EXPECT_TRUE(frame->orderAreaFolded);
            EXPECT_TRUE(view->XPTreeView1->Focused());
        }
}

TEST_F(TradeFold, CallingAPanelOutFoldsAndANewSetUpKeepsTheFold) {
    Mode(0);
    Show(12);
    ASSERT_FALSE(frame->orderAreaFolded);
    ASSERT_FALSE(view->OrderArea->docked.empty());
    // The docked panels made again (the next login) leave the user's fold as it is.
    frame->orderAreaFolded = true;
    view->OrderArea->SetUp();
    EXPECT_TRUE(frame->orderAreaFolded);
    frame->orderAreaFolded = false;
    // AutoHideOrderPanelWhenCallUp (on by default): the called-out panel folds the area, and
    // with the last such panel closed it comes back.
    std::vector<OrderPanel*> before(entry->panels.Panels().begin(), entry->panels.Panels().end());
    view->OrderArea->XPButtonCallPanelClick();
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(frame->orderAreaFolded);
    EXPECT_FALSE(view->Lists->Panel4->Visible());
    OrderPanel* called = nullptr;
    for (OrderPanel* p : entry->panels.Panels())
        if (p->IsStandalone() && std::find(before.begin(), before.end(), p) == before.end()) called = p;
    ASSERT_NE(called, nullptr);
    ASSERT_NE(called->window, nullptr);
    win::SendMessageA(called->window, win::WM_CLOSE, 0, 0);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(frame->orderAreaFolded);
    EXPECT_TRUE(view->Lists->Panel4->Visible());
}

// The focus returns set the focus directly: with the embedded form into its button group
// (查可开) unless folded, back to the window otherwise into the tree (docked) or the tab strip
// (floating).
TEST_F(TradeFold, FocusReturnsFollowTheFoldAndThePlacement) {
    Mode(1);
    Show(12);
    vcl::TWinControl* group = view->OrderForm->XPButton39;
    view->Lists->XPListView1->SetFocus();
    frame->RefocusOrderInput();
    EXPECT_TRUE(group->Focused());
    view->Lists->XPListView1->SetFocus();
    frame->RefocusTradeWindow();
    EXPECT_TRUE(group->Focused());
    frame->XPButton48Click(false);
    view->Lists->XPListView1->SetFocus();
    frame->RefocusOrderInput();
    EXPECT_TRUE(view->Lists->XPListView1->Focused()) << "folded: nothing";
    frame->RefocusTradeWindow();
    EXPECT_TRUE(view->XPTreeView1->Focused());
    Account();
    const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
    win::WritePrivateProfileStringA("UI", "FloatPos", "20,20,1000,400", consign.c_str());
    frame->OnTradeFloatClick(true);
    ASSERT_TRUE(frame->floating);
    view->Lists->XPListView1->SetFocus();
    frame->RefocusTradeWindow();
    EXPECT_TRUE(view->XPTabControl1->Focused());
    // Off the list pages the window's return goes to the strip even unfolded.
    frame->XPButton48Click(false);
    Show(16);
    win::SetFocus(mainForm->Handle());
    frame->RefocusTradeWindow();
    EXPECT_TRUE(view->XPTabControl1->Focused());
}

// The arrow: single pixels in the middle of the button, the tip black on the side it points
// to, the core grey and the lit edge behind it; mirrored when folded.
TEST_F(TradeFold, TheFoldArrowPointsLeftWhileShownAndRightWhileFolded) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    Mode(1);
    for (bool folded : {false, true}) {
        SCOPED_TRACE(folded ? "folded" : "shown");
        frame->orderAreaFolded = folded;
        Show(12);
        zqctl::TXPButton* b = view->XPButton48;
        b->Invalidate();
        plat::test::pumpUntilIdle();
        const plat::test::Image img = plat::test::screenshot(b->Handle(), false);
        const int cx = b->Width() / 2, cy = b->Height() / 2;
        const int tip = folded ? 1 : -1;  // the tip's side
        EXPECT_EQ(img.at(cx + 2 * tip, cy) & 0xFFFFFF, 0x000000u);
        EXPECT_EQ(img.at(cx + tip, cy) & 0xFFFFFF, 0x808080u);
        EXPECT_EQ(img.at(cx - tip, cy) & 0xFFFFFF, 0xC0C0C0u);
        EXPECT_EQ(img.at(cx - 2 * tip, cy) & 0xFFFFFF, 0xD8D8D8u);
        EXPECT_EQ(img.at(cx - tip, cy - 3) & 0xFFFFFF, 0x000000u);
        EXPECT_NE(img.at(cx + 2 * tip, cy - 1) & 0xFFFFFF, 0x000000u) << "the tip is one pixel";
        plat::test::expectGolden(img, TRADE_GOLDEN_DIR, folded ? "tw_fold_folded" : "tw_fold_shown");
    }
}

// ---- the floating tab strip -------------------------------------------------------------------

TEST_F(TradeFold, FloatingTheTabStripReplacesTheTreeAndChoosesThroughTheChecks) {
    Mode(1);
    Account();
    FloatAt1000x400();
    ASSERT_TRUE(frame->floating);
    Show(12);
    zqctl::TXPTabControl* tabs = view->XPTabControl1;
    ASSERT_TRUE(tabs->Visible());
    EXPECT_FALSE(view->XPTreeView1->Visible());
    EXPECT_EQ(tabs->Left(), 3);
    EXPECT_EQ(tabs->Top(), 24);
    EXPECT_EQ(tabs->Width(), view->Panel7->Width() - 6);
    ASSERT_EQ(tabs->Tabs()->Count(), 10);
    EXPECT_EQ(tabs->Tabs()->Strings(0), "F1 交易");
    EXPECT_EQ(tabs->Tabs()->Strings(9), "￥ 银期转帐");
    EXPECT_EQ(tabs->TabIndex(), 0);
    auto clickTab = [&](int i) {
        const vcl::TRect r = tabs->TabRect(i);
        plat::test::injectClick(tabs->Handle(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        plat::test::pumpUntilIdle();
    };
    // 当日委托: a page; the strip follows the step.
    clickTab(1);
    EXPECT_EQ(session.loginStep, 13);
    EXPECT_EQ(tabs->TabIndex(), 1);
    // 条件单 without the right: the warning, the page stays.
    rights = 0;
    plat::test::expectMessageBox(plat::test::Match("您没有使用条件单的权限。  ", "警告"), win::IDOK);
    clickTab(4);
    EXPECT_EQ(session.loginStep, 13);
    EXPECT_EQ(tabs->TabIndex(), 1);
    // 行权 with SupportOptionExec 0: silently refused.
    clickTab(6);
    EXPECT_EQ(session.loginStep, 13);
    EXPECT_EQ(tabs->TabIndex(), 1);
    // 查询: the strip three pixels lower.
    clickTab(5);
    EXPECT_EQ(session.loginStep, 16);
    EXPECT_EQ(tabs->Top(), 27);
    // Chosen by the keyboard (the cursor far from the strip) the checks run once it is chosen.
    clickTab(1);
    ASSERT_EQ(session.loginStep, 13);
    plat::test::injectMouseMove(view->Panel7->Handle(), 500, 300);
    tabs->SetFocus();
    plat::test::injectKeyPress(win::VK_RIGHT);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(session.loginStep, 14);
    plat::test::injectKeyPress(win::VK_RIGHT);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(session.loginStep, 15);
    plat::test::expectMessageBox(plat::test::Match("您没有使用条件单的权限。  ", "警告"), win::IDOK);
    plat::test::injectKeyPress(win::VK_RIGHT);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(session.loginStep, 15);
    EXPECT_EQ(tabs->TabIndex(), 3) << "the page's own tab again";
    // Docked again the tree comes back.
    frame->OnTradeFloatClick(true);
    EXPECT_FALSE(frame->floating);
    EXPECT_FALSE(tabs->Visible());
    EXPECT_TRUE(view->XPTreeView1->Visible());
}

// ---- the floating window's least size -----------------------------------------------------------

TEST_F(TradeFold, DraggingTheFloatingBordersStopsAtTheEntryBesideTheFoldAndTheStripOverItsHeight) {
    Mode(1);
    Account();
    FloatAt1000x400();
    ASSERT_TRUE(frame->floating);
    Show(12);
    win::HWND h = view->Panel7->Handle();
    // A press on a border, a move far inward, the release: the window's size afterwards.
    auto drag = [&](int x, int y, int dx, int dy) {
        const auto at = [](int px, int py) { return win::LPARAM((py & 0xFFFF) << 16 | (px & 0xFFFF)); };
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(x, y));
        win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, at(x + dx, y + dy));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, at(x + dx, y + dy));
        return std::pair<int, int>{view->Panel7->Width(), view->Panel7->Height()};
    };
    const int W = view->Panel7->Width(), H = view->Panel7->Height();
    ASSERT_EQ(W, 1000);
    ASSERT_EQ(H, 400);
    // The form (287) beside the fold button (9) and the frame: 287 + 9 + 7.
    EXPECT_EQ(drag(W - 1, H / 2, -900, 0).first, 303);
    // The strip (22) over the entry's least height, the lesser of M - S and the usable height.
    const int M = frame->splitterMin;
    EXPECT_EQ(drag(W / 2, H - 1, 0, -390).second, 22 + std::max(std::min(M - 27, 400 - 22 - 27), 22 + 6 +
                                                                  entry->panels.GetDockedPanelExtent().second) + 27);
    // Another move inward of a window at its least width leaves it there; it never widens.
    const int w = view->Panel7->Width();
    EXPECT_EQ(drag(w - 1, 30, -50, 0).first, w);
}

// Choosing 条件单 in the tree shows its first tab (the active orders) even when the fired
// orders' tab was open when the page was left.
TEST_F(TradeFold, TheConditionPageOpensOnItsActiveOrders) {
    rights = 8;
    Mode(1);
    frame->SelectFunctionPage(4);
    ASSERT_EQ(session.loginStep, 22);
    ASSERT_NE(view->ConditionPage, nullptr);
    entry->conditionList.SelectTab(1);
    view->Sync();
    ASSERT_EQ(view->ConditionPage->XPTabControl4->TabIndex(), 1);
    frame->SelectFunctionPage(0);
    frame->SelectFunctionPage(4);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(session.loginStep, 22);
    EXPECT_EQ(entry->conditionList.tab, 0);
    EXPECT_EQ(view->ConditionPage->XPTabControl4->TabIndex(), 0);
    EXPECT_TRUE(view->ConditionPage->XPListViewConditionOrder->Visible());
    EXPECT_FALSE(view->ConditionPage->XPListViewConditionOrder2->Visible());
}

// 参数设置 switching 键盘下单 lays the page out with the other order entry at once and
// clears the express ticket's hint.
TEST_F(TradeFold, ASettingsDialogSwitchingTheOrderEntryLaysThePageOutAgain) {
    Mode(1);
    Show(12);
    ASSERT_TRUE(view->OrderForm->Panel12->Visible());
    window.SetText("Label1005", "可买开: 5");
    frame->tradeSettingsDialog = [this](const TradeWindowKeys& k) {
        Mode(0);
        TradeSettingsChoice c;
        c.ok = true;
        c.layOut1 = k.layOut1;
        c.layOut2 = k.layOut2;
        c.left = k.left != 0;
        c.orderEntryModeChanged = true;
        return c;
    };
    frame->SelectFunctionPage(7);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(session.loginStep, 12);
    EXPECT_FALSE(view->OrderForm->Panel12->Visible());
    EXPECT_TRUE(view->OrderArea->Panel10->Visible());
    EXPECT_EQ(window.Text("Label1005"), "");
}

// 参数设置 confirmed: both order forms show the word of the default price and price by it
// (a cancelled dialog leaves them); switching 键盘下单 on puts the order contract into the
// keyboard form with the limit price type and an empty price, switching it off hands the
// keyboard form's contract to the express ticket, reset.
TEST_F(TradeFold, TheSettingsDialogsDefaultPriceAndTheContractOfTheOrderEntryItSwitchesTo) {
    bool ok = true;
    int toMode = 0;
    frame->tradeSettingsDialog = [&](const TradeWindowKeys& k) {
        TradeSettingsChoice c;
        c.ok = ok;
        c.layOut1 = k.layOut1;
        c.layOut2 = k.layOut2;
        c.left = k.left != 0;
        c.orderEntryModeChanged = ok && toMode != session.orderEntryMode;
        if (ok) Mode(toMode);
        return c;
    };
    Mode(0);
    Show(12);
    entry->contractLoader.orderContract = kRb;
    window.SetText("XPEdit2", "3501");
    window.SetText("XPEdit1002", "3502");
    // Cancelled: the prices stay.
    session.Settings().defaultPrice = 3;
    ok = false;
    frame->SelectFunctionPage(7);
    EXPECT_EQ(window.Text("XPEdit2"), "3501");
    EXPECT_EQ(window.Text("XPEdit1002"), "3502");
    // Confirmed with 挂单价, the order entry kept.
    ok = true;
    frame->SelectFunctionPage(7);
    EXPECT_EQ(window.Text("XPEdit2"), "挂单价");
    EXPECT_EQ(window.Text("XPEdit1002"), "挂单价");
    EXPECT_EQ(entry->forms.priceKind, 1);
    EXPECT_EQ(entry->forms.expressPriceKind, 1);
    // 键盘下单 switched on: the keyboard form takes the order contract; the warning about its
    // keys comes with that form already on the page.
    window.SetText("ComboBox1", "cu1707");
    window.Selection("ComboBox5") = 1;
    window.SetText("ComboBox5", "3.市价");
    toMode = 1;
    bool formShownUnderTheWarning = false;
    plat::test::expectMessageBox(
        plat::test::Match("您已启用“键盘下单”。当下单区域激活时，按下“1”至“6”中任一按键委托将立即发出。  ", "警告",
                          win::MB_ICONWARNING | win::MB_TOPMOST, win::MB_ICONMASK | win::MB_TOPMOST),
        win::IDOK, [&] {
            formShownUnderTheWarning = view->OrderForm->Panel12->Visible() && window.Text("ComboBox1") == "rb2505";
        });
    frame->SelectFunctionPage(7);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(window.Text("ComboBox1"), "rb2505");
    EXPECT_EQ(window.Selection("ComboBox5"), 0);
    EXPECT_EQ(window.Text("ComboBox5"), "1.限价");
    EXPECT_EQ(window.Text("XPEdit2"), "");
    EXPECT_TRUE(view->OrderForm->Panel12->Visible());
    EXPECT_TRUE(formShownUnderTheWarning);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    // Switched off: the express ticket takes the keyboard form's contract, opening, pricing
    // by the default price (对手价 now).
    session.Settings().defaultPrice = 0;
    window.SetText("ComboBox1", "cu1707");
    window.SetText("ComboBox1001", "");
    window.Selection("ComboBox1002") = 2;
    window.SetText("ComboBox1002", "3.平仓");
    toMode = 0;
    frame->SelectFunctionPage(7);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(window.Text("ComboBox1001"), "cu1707");
    EXPECT_EQ(window.Text("ComboBox1002"), "1.开仓");
    EXPECT_EQ(entry->forms.expressPriceKind, 0);
    EXPECT_TRUE(view->OrderArea->Panel10->Visible());
}

// The login screen's Trading.ini options on the controls: the express form's offset items
// (GrapPriceMode and ShowCloseYesday with the library's close-today answer), 查可开 switched off
// by AllowQuaryMaxVol=0 and item 9 of the function tree renamed by BankSecuName; without
// the keys the defaults come back.
int gLoginOptionsCloseToday = 0;

class TradeLoginOptions : public TradeFold {
protected:
    void SetUp() override {
        TradeFold::SetUp();
        savedToday_ = GetTraderApi().ProcessCloseToday;
        savedMode_ = GrapPriceMode;
        GetTraderApi().ProcessCloseToday = [](const void*) { return gLoginOptionsCloseToday; };
    }
    void TearDown() override {
        GetTraderApi().ProcessCloseToday = savedToday_;
        GrapPriceMode = savedMode_;
        tree.tree().writeFile("cfg/Trading.ini", "");
        ConfigureMgr::GetInstance()->ClearCache();
        TradeFold::TearDown();
    }
    std::vector<std::string> Offsets() {
        std::vector<std::string> items;
        vcl::TComboBox* box = view->ExpressForm->ComboBox1002;
        for (int i = 0; i < box->Items()->Count(); ++i) items.push_back(box->Items()->Strings(i));
        return items;
    }
    ZqProcessCloseToday savedToday_ = nullptr;
    int savedMode_ = 0;
};

TEST_F(TradeLoginOptions, OffsetItemsQueryButtonAndBankEntryFollowTradingIni) {
    struct Row {
        const char* ini;
        int grapMode, closeToday;
        std::vector<std::string> offsets;
        bool query;
        const char* bank;
    };
    const Row rows[] = {
        {"", 0, 1, {"1.开仓", "2.平今", "3.平仓"}, true, "银期转帐"},
        {"ShowCloseYesday=1\r\n", 0, 1, {"1.开仓", "2.平今", "3.平昨"}, true, "银期转帐"},
        {"ShowCloseYesday=1\r\nAllowQuaryMaxVol=0\r\n", 0, 0, {"1.开仓", "2.平仓", "3.平仓"}, false, "银期转帐"},
        {"ShowCloseYesday=1\r\nBankSecuName=银证转账\r\n", 1, 1, {"1.开仓", "2.平今", "3.平昨", "4.买开", "5.卖开"}, true,
         "银证转账"},
        {"AllowQuaryMaxVol=0\r\n", 1, 0, {"1.开仓", "2.平今", "3.平仓", "4.买开", "5.卖开"}, false, "银期转帐"},
        {"", 0, 0, {"1.开仓", "2.平今", "3.平仓"}, true, "银期转帐"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.ini) + " mode " + std::to_string(r.grapMode));
        tree.tree().writeFile("cfg/Trading.ini", std::string("[Option]\r\n") + r.ini);
        ConfigureMgr::GetInstance()->ClearCache();
        GrapPriceMode = r.grapMode;
        gLoginOptionsCloseToday = r.closeToday;
        frame->LoadLoginScreen();
        plat::test::pumpUntilIdle();
        EXPECT_EQ(Offsets(), r.offsets);
        EXPECT_EQ(view->ExpressForm->ComboBox1002->DropDownCount, static_cast<int>(r.offsets.size()));
        ASSERT_NE(view->OrderForm->XPButton39, nullptr);
        EXPECT_EQ(view->OrderForm->XPButton39->Enabled(), r.query);
        EXPECT_EQ(view->XPTreeView1->Items()->Item(9)->Text(), r.bank);
    }
    // The last item of five is kept when chosen; it reads as an opening for the query answer.
    GrapPriceMode = 1;
    frame->LoadLoginScreen();
    window.Selection("ComboBox1002") = 4;
    view->ExpressForm->Sync();
    EXPECT_EQ(view->ExpressForm->ComboBox1002->ItemIndex(), 4);
}

}  // namespace
