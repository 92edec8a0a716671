// The page host: the split tree (node rectangles, shares, pane windows), closing and zooming,
// the border drag with its minimum sizes and the area dragged in from the page's edge, the XOR
// line on the overlay by injected mouse, and a whole page saved and opened again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_screen.h"
#include "support/pagefix.h"
#include "win/user.h"

namespace {

using pagefix::PageTest;

// gtest takes the suite name from the fixture class given to TEST_F, so an empty subclass is
// enough to group these tests while sharing the fixture's page and helpers.
class PageSplitTest : public PageTest {};

// One page size and the split tried on it. For a refused split the three rectangle strings stay
// empty, because that branch does not compare them.
struct SplitCase {
    int w, h;       // page client size
    win::UINT msg;
    bool refused;
    const char* first;   // node rectangles after the split
    const char* second;
    const char* firstWindow;
};

// The cases sit on both sides of each limit. A node is one pixel larger than the client area, so
// height 99 gives a node of 100 that halves into 50 and 50, while 98 gives 99 and is refused.
// Likewise width 199 gives 100 and 100, and 198 is refused. A pane window starts 2 pixels inside
// its node and is 5 smaller, so 301 by 50 becomes 296 by 45.
TEST_F(PageSplitTest, SplitTableGivesHalvesOrTheTooSmallBox) {
    const SplitCase cases[] = {
        {300, 99, UM_SPLIT_TOP_BOTTOM, false, "0,0,301,50", "0,50,301,50", "2,2,296,45"},
        {300, 98, UM_SPLIT_TOP_BOTTOM, true, "", "", ""},
        {199, 150, UM_SPLIT_LEFT_RIGHT, false, "0,0,100,151", "100,0,100,151", "2,2,95,146"},
        {198, 150, UM_SPLIT_LEFT_RIGHT, true, "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The box count checked below has to belong to this case alone, so the record of earlier
        // cases is cleared first.
        plat::test::resetMessageBoxes();
        MakePage(1, c.w, c.h);
        TMultiViewChild* only = Pane();
        // The expectation must stand before Pump, since the posted split is handled there and the
        // box comes up during it.
        if (c.refused) plat::test::expectMessageBox(plat::test::Match("已有窗口太小，无法切分。  ", "提示"), win::IDOK);
        Post(c.msg, only);
        Pump();
        // The visible tree hangs below root() as its first child, so this is the node that covers
        // the whole page.
        PaneNode* top = page->root().first.get();
        if (c.refused) {
            EXPECT_EQ(page->panes.GetSize(), 1);
            EXPECT_TRUE(top->leaf);
            EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
        } else {
            ASSERT_EQ(page->panes.GetSize(), 2);
            ASSERT_FALSE(top->leaf);
            EXPECT_EQ(Rect(top->first.get()), c.first);
            EXPECT_EQ(Rect(top->second.get()), c.second);
            EXPECT_FLOAT_EQ(top->first->share, 0.5f);
            EXPECT_FLOAT_EQ(top->second->share, 0.5f);
            // The pane that was split keeps the first half and stays active; the new pane takes
            // the second.
            EXPECT_EQ(top->first->pane, only);
            EXPECT_EQ(WinRect(only), c.firstWindow);
            EXPECT_EQ(page->activePane, only);
        }
        DropPage();
    }
}

TEST_F(PageSplitTest, ClosingTheOnlyPaneDoesNothingAndOneOfTwoGivesTheSurvivorTheArea) {
    MakePage(1, 600, 400);
    TMultiViewChild* a = Pane();
    Post(UM_CLOSE_PANE, a);
    Pump();
    EXPECT_EQ(page->panes.GetSize(), 1);
    Post(UM_SPLIT_LEFT_RIGHT, a);
    Pump();
    ASSERT_EQ(page->panes.GetSize(), 2);
    // Taken before the close, because the survivor moves from index 1 to index 0 once the first
    // pane is gone.
    TMultiViewChild* b = Pane(1);
    Post(UM_CLOSE_PANE, a);
    Pump();
    ASSERT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(Pane(), b);
    PaneNode* top = page->root().first.get();
    // The two halves collapse into their parent: the top node becomes a leaf again and takes over
    // the pane, and the pane's back pointer must follow it. Checking both directions catches a
    // pane left pointing at a node that no longer exists.
    EXPECT_TRUE(top->leaf);
    EXPECT_EQ(top->pane, b);
    EXPECT_EQ(b->node, top);
    EXPECT_EQ(Rect(top), "0,0,601,401");
    EXPECT_EQ(WinRect(b), "2,2,596,396");
    EXPECT_EQ(page->activePane, b);
}

TEST_F(PageSplitTest, ZoomingASecondPaneUnzoomsTheFirstAndZoomRefusesSplitCloseAndDrag) {
    MakePage(1, 600, 400);
    TMultiViewChild* a = Pane();
    Post(UM_SPLIT_LEFT_RIGHT, a);
    Pump();
    TMultiViewChild* b = Pane(1);
    Post(UM_ZOOM_PANE, a);
    Pump();
    EXPECT_EQ(page->zoomedPane, a);
    // The strip's first cell follows the zoom state: 2 while the pane is zoomed, 1 otherwise.
    EXPECT_EQ(a->commandStrip->cells[0], 2);
    EXPECT_EQ(WinRect(a), "2,2,596,396");
    EXPECT_FALSE(win::IsWindowVisible(b->Handle()));
    // This goes to a pane that is hidden at the moment. Zooming it must first undo the other
    // pane's zoom, flag and strip cell included, as there is just one zoomedPane.
    Post(UM_ZOOM_PANE, b);
    Pump();
    EXPECT_EQ(page->zoomedPane, b);
    EXPECT_EQ(a->zoomed, 0);
    EXPECT_EQ(a->commandStrip->cells[0], 1);
    EXPECT_EQ(b->commandStrip->cells[0], 2);
    EXPECT_EQ(page->activePane, b);

    // All three are posted while b is zoomed. Closing is refused for the hidden pane as well as
    // for the zoomed one, so the count stays at 2.
    Post(UM_SPLIT_TOP_BOTTOM, b);
    Post(UM_CLOSE_PANE, a);
    Post(UM_CLOSE_PANE, b);
    Pump();
    EXPECT_EQ(page->panes.GetSize(), 2);
    // At x 0 a press would otherwise start dragging a new area in from the page's left edge.
    plat::test::injectButton(page->Handle(), 0, 100, plat::test::MouseButton::Left, true);
    Pump();
    EXPECT_EQ(page->dragging, 0);
    plat::test::injectButton(page->Handle(), 0, 100, plat::test::MouseButton::Left, false);
    Pump();

    // The message names the zoomed pane, yet it also has to bring the hidden one back at its place
    // in the tree.
    Post(UM_RESTORE_PANE, b);
    Pump();
    EXPECT_EQ(page->zoomedPane, nullptr);
    EXPECT_EQ(b->commandStrip->cells[0], 1);
    EXPECT_TRUE(win::IsWindowVisible(a->Handle()));
    // Both halves are rounded from the parent's width: the left one is 301 wide.
    EXPECT_EQ(WinRect(a), "2,2,296,396");
}

class PageDragTest : public PageTest {};

TEST_F(PageDragTest, ABorderStopsWhereItsNeighbourOfTwoPanesSideBySideWouldGoBelow200) {
    // A client width of 599 gives a node of 600, which halves evenly into 300 and 300; the second
    // split then cuts the right half into 150 and 150.
    MakePage(1, 599, 400);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    Post(UM_SPLIT_LEFT_RIGHT, Pane(1));
    Pump();
    PaneNode* top = page->root().first.get();
    ASSERT_EQ(Rect(top->first.get()), "0,0,300,401");
    ASSERT_EQ(Rect(top->second.get()), "300,0,300,401");
    // The minimum of a side grows with the panes lying along the drag direction: two side by side
    // need 2 * 100 = 200. Counted the other way the same node holds one.
    EXPECT_EQ(TMultiViewMain::CountPanesAlong(top->second.get(), true), 2);
    EXPECT_EQ(TMultiViewMain::CountPanesAlong(top->second.get(), false), 1);
    // The border moves by the mouse's distance, 520 - 299 = 221, which would make the left side
    // 521 wide and leave 79. It stops at 400, so the right side keeps 200 and its two panes 100
    // each.
    plat::test::injectDrag(page->Handle(), {299, 100}, {520, 100});
    Pump();
    EXPECT_EQ(Rect(top->first.get()), "0,0,400,401");
    EXPECT_EQ(Rect(top->second.get()), "400,0,200,401");
    EXPECT_EQ(Rect(top->second->first.get()), "400,0,100,401");
    EXPECT_NEAR(top->first->share + top->second->share, 1.0f, 1e-6);
    EXPECT_EQ(WinRect(top->second->first->pane), "402,2,95,396");
    EXPECT_EQ(page->dragging, 0);
}

// One drag from the page's left edge: the page's client width, how far the mouse goes, and how
// many panes there are afterwards.
struct EdgeCase {
    int pageWidth;
    int distance;
    int panes;
    const char* inserted;  // the new blank pane's node, "" none
};

// A drag of 150 inserts a pane exactly that wide and one of 60 is raised to 100. A client width of
// 150 gives a node of 151, too narrow for two panes of 100, so there the tree must stay as it was.
TEST_F(PageDragTest, DraggingThePageEdgeInsertsABlankPaneOfAtLeast100OrNothing) {
    const EdgeCase cases[] = {
        {600, 150, 2, "0,0,150,401"},
        {600, 60, 2, "0,0,100,401"},
        {150, 60, 1, ""},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageWidth) + " " + std::to_string(c.distance));
        MakePage(1, c.pageWidth, 400);
        TMultiViewChild* old = Pane();
        const std::string before = Rect(old->node);
        plat::test::injectDrag(page->Handle(), {0, 100}, {c.distance, 100});
        Pump();
        ASSERT_EQ(page->panes.GetSize(), c.panes);
        if (c.panes == 1) {
            EXPECT_EQ(Rect(old->node), before);
            EXPECT_EQ(old->node, page->root().first.get());
        } else {
            // The new pane lies on the left but comes second in the list: the order of panes is
            // not their order on the page.
            TMultiViewChild* fresh = Pane(1);
            EXPECT_EQ(fresh->viewAttr.kind, 0);
            EXPECT_EQ(Rect(fresh->node), c.inserted);
            // In a side by side split the left node has splitKind 1 and the right one 2. The old
            // pane therefore has to change sides in the tree when an area is inserted before it.
            EXPECT_EQ(fresh->node->splitKind, 1);
            EXPECT_EQ(old->node->splitKind, 2);
            EXPECT_EQ(fresh->started, 1);
        }
        DropPage();
    }
}

TEST_F(PageDragTest, TheCursorIsTheSplitCursorOverABorder) {
    MakePage(1, 600, 400);
    // With a single pane the borders are the page's own left and top edges, from which a new area
    // can be dragged in.
    plat::test::injectMouseMove(page->Handle(), 1, 200);
    Pump();
    EXPECT_EQ(page->Cursor(), vcl::crHSplit);
    plat::test::injectMouseMove(page->Handle(), 300, 0);
    Pump();
    EXPECT_EQ(page->Cursor(), vcl::crVSplit);
    // Row 398 lies just below the pane window, which covers rows 2 to 397, so the page itself gets
    // this move. The bottom edge offers no drag and keeps the default cursor.
    plat::test::injectMouseMove(page->Handle(), 300, 398);
    Pump();
    EXPECT_EQ(page->Cursor(), vcl::crDefault);
}

bool SameImage(const plat::test::Image& a, const plat::test::Image& b) {
    return a.width == b.width && a.height == b.height && a.px == b.px;
}

TEST_F(PageDragTest, TheOverlayCarriesThreeXorLinesAndLeavesNothingAfterTheRelease) {
    MakePage(1, 600, 400);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    // The reference for the pixel checks below, taken before the press puts anything on the
    // overlay.
    const plat::test::Image before = plat::test::screenshot(page->Handle(), false);
    ASSERT_EQ(before.width, 600);
    plat::test::injectButton(page->Handle(), 299, 100, plat::test::MouseButton::Left, true);
    Pump();
    ASSERT_EQ(page->dragging, 1);
    EXPECT_TRUE(win::IsWindowVisible(TranspWnd->Handle()));
    plat::test::Image during = plat::test::screenshot(page->Handle(), false);
    // XOR with 0xFFFFFF flips each colour bit, so the line shows on any background and drawing it
    // a second time restores the pixels. It is three wide, centred on the mouse.
    for (int x : {298, 299, 300}) EXPECT_EQ(during.at(x, 50), before.at(x, 50) ^ 0xFFFFFF) << x;
    EXPECT_EQ(during.at(301, 50), before.at(301, 50));

    plat::test::injectMouseMove(page->Handle(), 350, 100);
    Pump();
    during = plat::test::screenshot(page->Handle(), false);
    for (int x : {298, 299, 300}) EXPECT_EQ(during.at(x, 50), before.at(x, 50)) << "old line erased " << x;
    // Rows 0, 200 and 399 show that the line spans the full client height of 400.
    for (int x : {349, 350, 351})
        for (int y : {0, 200, 399}) EXPECT_EQ(during.at(x, y), before.at(x, y) ^ 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(during.at(352, 50), before.at(352, 50));

    plat::test::injectButton(page->Handle(), 350, 100, plat::test::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(page->dragging, 0);
    EXPECT_FALSE(win::IsWindowVisible(TranspWnd->Handle()));
    // The left node was 301 wide and the mouse went from 299 to 350, so it ends at 301 + 51 = 352.
    EXPECT_EQ(Rect(page->root().first->first.get()), "0,0,352,401");
    const plat::test::Image after = plat::test::screenshot(page->Handle(), false);
    // Forces a complete repaint before the call returns. If the drag had left a stray line behind,
    // this repaint would remove it and the two images would differ.
    win::RedrawWindow(page->Handle(), nullptr, nullptr,
                      win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    Pump();
    const plat::test::Image fresh = plat::test::screenshot(page->Handle(), false);
    EXPECT_TRUE(SameImage(after, fresh));
}

class PageFileRoundTripTest : public PageTest {};

// Node rectangles and shares of the whole tree, in visiting order.
std::string TreeText(const PaneNode* n) {
    // An absent child ends the recursion and adds nothing to the text.
    if (!n) return "";
    char b[96];
    // A node without a pane prints -1 as its kind, which keeps it apart from a blank pane's 0.
    // Five decimals make a small change in a share visible.
    std::snprintf(b, sizeof b, "[%d %.5f %d,%d,%d,%d %d]", n->splitKind, static_cast<double>(n->share), n->rect.left,
                  n->rect.top, n->rect.width, n->rect.height, n->pane ? n->pane->viewAttr.kind : -1);
    return b + TreeText(n->first.get()) + TreeText(n->second.get());
}

TEST_F(PageFileRoundTripTest, APageSplitByMessagesAndDraggedComesBackTheSame) {
    world->Set(4, "Parameter", "SysBlocks", "上海期货交易所");
    viewfix::MakeBlock("blk.sq", "上海期货交易所", {viewfix::Stk("SQ", "cu1101"), viewfix::Stk("SQ", "cu1205")});
    MakePage(1, 400, 300);
    page->SetBorderColors(0x808080, 0x404040, 0x00FFFF);
    Post(UM_SHOW_BOARD, Pane());
    Pump();
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    Post(UM_SHOW_KLINE, Pane(1));
    Pump();
    Post(UM_SPLIT_TOP_BOTTOM, Pane(1));
    Pump();
    ASSERT_EQ(page->panes.GetSize(), 3);
    // Moves the border 49 pixels to the left, so that the saved shares are not all plain halves
    // that a loader could produce by default.
    plat::test::injectDrag(page->Handle(), {199, 60}, {150, 60});
    Pump();
    const std::string tree = TreeText(page->root().first.get());
    EXPECT_NE(tree.find("[1 0.37"), std::string::npos) << tree;

    page->pagePath = "..\\user\\zqpage0.ppg";
    ASSERT_TRUE(page->SavePage(2));
    ASSERT_TRUE(world->tree.exists("user/zqpage0.ppg"));
    std::string file = world->tree.readFile("user/zqpage0.ppg");
    // Overwrites the title in place at offset 8 of the header. The file's length does not change,
    // so the stored body length still matches. No NUL is copied; the title ends at the zero bytes
    // that follow it.
    std::memcpy(&file[8], "我的页面", std::strlen("我的页面"));
    world->tree.writeFile("user/zqpage0.ppg", file);
    page->OpenPage("..\\user\\zqpage0.ppg", 0);
    Pump();
    EXPECT_EQ(TreeText(page->root().first.get()), tree);
    EXPECT_EQ(page->pageTitle, "我的页面");
    EXPECT_EQ(page->panes.GetSize(), 3);
    EXPECT_EQ(page->activePane, Pane());
    for (int i = 0; i < page->panes.GetSize(); ++i) EXPECT_EQ(Pane(i)->started, 1);

    // The K-line pane active, the board and the blank pane inactive.
    Pane(1)->MakeActive();
    Pump();
    const plat::test::Image shot = plat::test::screenshot(page->Handle(), false);
    ASSERT_EQ(shot.width, 400);
    ASSERT_EQ(shot.height, 300);
    plat::test::expectGolden(shot, VIEWS_GOLDEN_DIR, "page_frames");
}

class PageOpenTest : public PageTest {};

TEST_F(PageOpenTest, TheLastPagesPathIsReadWithItsLastByteForcedToNul) {
    // A page file whose path is 259 bytes long, named in LP3.DAT without a terminator.
    MakePage(1, 400, 300);
    Post(UM_SPLIT_TOP_BOTTOM, Pane());
    Pump();
    const std::string folder(120, 'd');
    world->tree.makeDir("user/" + folder);
    // The parts add up to 259: 8 for the leading folders, 121 for the long folder and its
    // separator, 6 for the prefix and extension, and 124 filler letters. Dividing the length
    // between folder and name keeps each below the usual 255-byte limit for one component.
    const std::string name = "zq" + std::string(259 - 8 - 121 - 6, 'p') + ".ppg";
    const std::string path = "..\\user\\" + folder + "\\" + name;
    ASSERT_EQ(path.size(), 259u);
    page->pagePath = path;
    ASSERT_TRUE(page->SavePage(2));
    DropPage();
    world->tree.writeFile("user/LP3.DAT", path + "X");
    // With 0 the page opens the stored last page instead of the single blank pane that 1 gives.
    // The file holds the 259 bytes of the path and an X, and that X must not end up in pagePath.
    MakePage(0, 400, 300);
    EXPECT_EQ(page->pagePath, path);
    EXPECT_EQ(page->panes.GetSize(), 2);
    EXPECT_EQ(page->activePane, Pane());
    DropPage();
    // A short LP3.DAT names no page: the default page (here: none, so the built-in board).
    world->tree.writeFile("user/LP3.DAT", path.substr(0, 100));
    MakePage(0, 400, 300);
    EXPECT_EQ(page->pagePath, "Default");
    EXPECT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(Pane()->viewAttr.kind, kViewBoard);
}

TEST_F(PageOpenTest, AutomaticSavingOnOpeningAnotherPageAndOnClosing) {
    MakePage(1, 400, 300);
    page->pagePath = "..\\user\\zqpage1.ppg";
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    page->OpenPage("..\\user\\zqpage2.ppg", 0);
    Pump();
    EXPECT_FALSE(world->tree.exists("user/zqpage1.ppg"));
    // From here on automatic saving is switched on; the opening above ran without it and wrote no
    // file.
    main->N54->SetChecked(true);
    page->pagePath = "..\\user\\zqpage1.ppg";
    // The second argument 1 suppresses the save even though the option is checked.
    page->OpenPage("..\\user\\zqpage2.ppg", 1);
    EXPECT_FALSE(world->tree.exists("user/zqpage1.ppg"));
    page->pagePath = "..\\user\\zqpage1.ppg";
    // The page saves to the very path it is about to open. The file did not exist before, so
    // finding it afterwards with its one pane shows that the save comes before the read.
    page->OpenPage("..\\user\\zqpage1.ppg", 0);
    Pump();
    ASSERT_TRUE(world->tree.exists("user/zqpage1.ppg"));
    EXPECT_EQ(page->pagePath, "..\\user\\zqpage1.ppg");
    EXPECT_EQ(page->panes.GetSize(), 1);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    // SendMessage returns only after the close is handled, so the two-pane page is already saved
    // and its panes released when the next line looks.
    win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
    EXPECT_EQ(page->panes.GetSize(), 0);
    delete page;
    // The test deleted the page itself, so the shared pointer must not keep the old address.
    page = nullptr;
    MakePage(0, 400, 300, "..\\user\\zqpage1.ppg");
    EXPECT_EQ(page->panes.GetSize(), 2);
}

TEST_F(PageOpenTest, TheBlankPanesMenuPostsItsCommands) {
    MakePage(1, 400, 300);
    TMultiViewChild* p = Pane();
    p->MVCPM1Popup(nullptr);
    EXPECT_EQ(p->NMVCZoom->Caption(), "放大");
    EXPECT_FALSE(p->NMVCWeb->Visible());
    world->Set(4, "Option", "EnableCreateWebPage", "1");
    // Only the flag is set, without a real zoom; the menu reads it both for its caption and, on a
    // click, for choosing between zoom and restore.
    p->zoomed = 1;
    p->MVCPM1Popup(nullptr);
    EXPECT_EQ(p->NMVCZoom->Caption(), "还原");
    EXPECT_TRUE(p->NMVCWeb->Visible());
    EXPECT_TRUE(p->NMVCWeb->Enabled());
    p->NMVCZoom->Click();
    p->zoomed = 0;
    p->NMVCZoom->Click();
    p->NMVCDay->Click();
    p->NHMVCSplit->Click();
    p->NMVCClose->Click();
    const auto got = PumpCapture({page->Handle()});
    ASSERT_EQ(got.size(), 5u);
    const win::UINT expected[] = {UM_RESTORE_PANE, UM_ZOOM_PANE, UM_SHOW_KLINE, UM_SPLIT_TOP_BOTTOM, UM_CLOSE_PANE};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].message, expected[i]);
        // The pane travels as a pointer in lParam, which tells the page which pane the command is
        // meant for.
        EXPECT_EQ(got[i].lParam, reinterpret_cast<win::LPARAM>(p));
    }
    // A view has no such menu.
    Post(UM_SHOW_BOARD, p);
    Pump();
    EXPECT_EQ(Pane()->PopupMenu(), nullptr);
}

TEST_F(PageOpenTest, BorderColoursComeFromTheSkinAndFramesFollowTheActivePane) {
    world->tree.writeFile("bin/skin/2/3/skin.ini",
                          "[Color]\r\nSubWndBorder=8421504\r\nActiveSubWndBorder=65535\r\n");
    // The skin is chosen through globals that outlive this test, so they are put back as soon as
    // the page has read its colours.
    const int oldLayout = CurrentSkinLayout, oldSkin = CurrentSkin;
    CurrentSkinLayout = 2;
    CurrentSkin = 3;
    MakePage(1, 400, 300);
    CurrentSkinLayout = oldLayout;
    CurrentSkin = oldSkin;
    // 8421504 is 0x808080 and 65535 is 0x00FFFF. The file has no entry for the inner border, which
    // therefore comes out as 0.
    EXPECT_EQ(page->borderColor, 0x808080u);
    EXPECT_EQ(page->innerBorderColor, 0u);
    EXPECT_EQ(page->activeBorderColor, 0x00FFFFu);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    TMultiViewChild* right = Pane(1);
    // Takes a new screenshot on each call and pumps no messages, so a check right after a change
    // sees only what was drawn immediately.
    auto px = [&](int x, int y) {
        return plat::test::pixel(plat::test::screenshot(page->Handle(), false), x, y);
    };
    const win::COLORREF back = SystemColorTable[0];
    // The active pane's frame is two pixels wide, columns 0 and 1. An inactive one is a single
    // pixel with the page's background beside it, as at 200 and 201.
    EXPECT_EQ(px(0, 100), 0x00FFFFu);
    EXPECT_EQ(px(1, 100), 0x00FFFFu);
    EXPECT_EQ(px(200, 100), 0x808080u);
    EXPECT_EQ(px(201, 100), back);
    // The frames are drawn at once on activation, without a repaint of the page.
    page->SetActivePane(right);
    EXPECT_EQ(px(0, 100), 0x808080u);
    EXPECT_EQ(px(1, 100), back);
    EXPECT_EQ(px(200, 100), 0x00FFFFu);
    EXPECT_EQ(px(201, 100), 0x00FFFFu);
    // The skin loader's colours repaint the frames.
    page->SetBorderColors(0x0000FF, 0x00FF00, 0xFF0000);
    Pump();
    EXPECT_EQ(px(0, 100), 0x0000FFu);
    EXPECT_EQ(px(200, 100), 0xFF0000u);
}

TEST_F(PageOpenTest, ABrokenPageFileLeavesNoPaneOfItsHalfReadTree) {
    MakePage(1, 400, 300);
    Post(UM_SHOW_BOARD, Pane());
    Pump();
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    page->pagePath = "..\\user\\zqpage3.ppg";
    ASSERT_TRUE(page->SavePage(2));
    std::string bytes = world->tree.readFile("user/zqpage3.ppg");
    // This is 15 below the largest 32-bit int, so a bounds check that adds more than 15 to it in
    // 32 bits would overflow instead of rejecting it.
    const int32_t far = 0x7FFFFFF0;
    std::memcpy(&bytes[76 + 4], &far, 4);  // the top node's second child lies past the body
    world->tree.writeFile("user/zqpage3.ppg", bytes);
    // The counter is compared with its value here. Two views go: the board on show before opening
    // and the one created from the file's first child.
    const int destroyed = fakeviews::Destroyed();
    page->OpenPage("..\\user\\zqpage3.ppg", 0);
    Pump();
    // The board read before the break is gone again; the default board stands alone.
    EXPECT_EQ(fakeviews::Destroyed(), destroyed + 2);
    EXPECT_EQ(fakeviews::Alive(), 1);
    ASSERT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(Pane()->node, page->root().first.get());
    EXPECT_EQ(page->pagePath, "Default");
    EXPECT_TRUE(world->tree.exists("user/zqpage3.ppg.bad"));
    EXPECT_FALSE(world->tree.exists("user/zqpage3.ppg"));
}

TEST_F(PageOpenTest, ADragEndsWhenThePanesChangeUnderIt) {
    MakePage(1, 400, 300);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    // The press on the left edge begins an area of its own, and until the release that area's node
    // has no pane, as the dragNode check shows.
    plat::test::injectButton(page->Handle(), 0, 100, plat::test::MouseButton::Left, true);
    plat::test::injectMouseMove(page->Handle(), 40, 100);
    Pump();
    ASSERT_EQ(page->dragging, 1);
    ASSERT_EQ(page->dragNode->pane, nullptr);
    TMultiViewChild* left = Pane();
    Post(UM_CLOSE_PANE, Pane(1));
    Pump();
    // The drag ended as a release would: the area dragged in got its blank pane first.
    EXPECT_EQ(page->dragging, 0);
    EXPECT_EQ(win::GetCapture(), nullptr);
    EXPECT_FALSE(win::IsWindowVisible(TranspWnd->Handle()));
    ASSERT_EQ(page->panes.GetSize(), 2);
    EXPECT_EQ(Pane(), left);
    // The mouse had gone only 40 pixels, but the blank pane still gets its minimum of 100; the
    // left pane keeps the other 301 of 401. The blank pane was third and moves to index 1 when the
    // right one closes.
    EXPECT_EQ(Rect(Pane(1)->node), "0,0,100,301");
    EXPECT_EQ(Rect(left->node), "100,0,301,301");
    // The button is still down from the user's side. This late move and release must find no drag
    // in progress and insert nothing more.
    plat::test::injectMouseMove(page->Handle(), 80, 100);
    plat::test::injectButton(page->Handle(), 80, 100, plat::test::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(page->panes.GetSize(), 2);
}

}  // namespace
