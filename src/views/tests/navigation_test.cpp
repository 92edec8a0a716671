// The view factory and pane navigation: the back history through view switches and Esc, the
// trend view's two modes, the paging list handed from a board to a chart, the linked-pane
// services, and page messages whose pane is gone by the time they arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_msgbox.h"
#include "support/pagefix.h"
#include "win/user.h"

namespace {

using fakeviews::FakeView;
using pagefix::PageTest;

class NavigationTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        world->Set(4, "Parameter", "SysBlocks", "上海期货交易所");
        cu1101 = viewfix::Stk("SQ", "cu1101");
        cu1205 = viewfix::Stk("SQ", "cu1205");
        if1101 = viewfix::Stk("ZJ", "IF1101");
        block = viewfix::MakeBlock("blk.sq", "上海期货交易所", {cu1101, cu1205});
    }
    // A page whose only pane shows a quote board of cu1101.
    TMultiViewChild* BoardPage() {
        MakePage(1, 600, 400);
        Post(UM_SHOW_BOARD, Pane());
        Pump();
        return Pane();
    }
    // The view of v's place after the message.
    TMultiViewChild* Switch(win::UINT msg, TMultiViewChild* v, win::WPARAM w = 0) {
        PaneNode* n = v->node;
        Post(msg, v, w);
        Pump();
        return n->pane;
    }
    static std::string Kinds(TMultiViewChild* v) {
        std::string s;
        for (int i = 0; i < v->history->GetSize(); ++i) {
            char b[16];
            std::snprintf(b, sizeof b, "%s%x", i ? " " : "", static_cast<unsigned>((*v->history)[i].kind));
            s += b;
        }
        return s;
    }
    STKPTR cu1101, cu1205, if1101;
    int block = 0;
};

TEST_F(NavigationTest, BoardKlineF10ThenEscTwiceEndsOnTheBoardWithOneEntry) {
    TMultiViewChild* v = BoardPage();
    ASSERT_EQ(v->viewAttr.kind, kViewBoard);
    EXPECT_EQ(Kinds(v), "0");
    // The blank pane's entry is not a base: Esc from the board drops it and stays.
    Post(UM_VIEW_BACK, v);
    Pump();
    EXPECT_EQ(Pane(), v);
    EXPECT_EQ(Kinds(v), "");
    v = Switch(UM_SHOW_KLINE, v);
    ASSERT_EQ(v->viewAttr.kind, kViewKLine);
    EXPECT_EQ(v->viewAttr.contract.ToStk(), cu1101);
    v = Switch(UM_SHOW_F10, v);
    ASSERT_EQ(v->viewAttr.kind, kViewF10);
    EXPECT_EQ(Kinds(v), "2001 1002");
    v = Switch(UM_VIEW_BACK, v);
    EXPECT_EQ(v->viewAttr.kind, kViewKLine);
    EXPECT_EQ(Kinds(v), "2001");
    v = Switch(UM_VIEW_BACK, v);
    EXPECT_EQ(v->viewAttr.kind, kViewBoard);
    EXPECT_EQ(Kinds(v), "2001");
    EXPECT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(fakeviews::Alive(), 1);
}

TEST_F(NavigationTest, SwitchesKeepTheBaseBoardAndOneEntryPerKind) {
    TMultiViewChild* v = BoardPage();
    Post(UM_VIEW_BACK, v);
    Pump();
    v = Switch(UM_SHOW_KLINE, v);
    v = Switch(UM_SHOW_BOARD, v);
    v = Switch(UM_SHOW_KLINE, v);
    EXPECT_EQ(Kinds(v), "2001 1002 2001");
    v = Switch(UM_SHOW_BOARD, v);
    EXPECT_EQ(Kinds(v), "2001 2001 1002");
    // Twenty entries lose their oldest five before the next one.
    VIEW_ATTR_15 filler(VIEW_ATTR_15::Zero{});
    filler.kind = kViewRanking;
    v->history->RemoveAll();
    while (v->history->GetSize() < 20) v->history->Add(filler);
    v = Switch(UM_SHOW_F10, v);
    EXPECT_EQ(v->history->GetSize(), 16);
    EXPECT_EQ(v->history->GetTail().kind, kViewBoard);
}

TEST_F(NavigationTest, TheTrendViewsTwoModes) {
    TMultiViewChild* v = BoardPage();
    // Tick chart from the board: a trend view, then switched to its tick mode by the re-post.
    v = Switch(UM_SHOW_TICK, v);
    ASSERT_EQ(v->viewAttr.kind, kViewTrend);
    FakeView* trend = View(v);
    EXPECT_EQ(trend->modeSwitches, 1);
    EXPECT_NE(v->viewAttr.viewFlags & 8, 0);
    // Already in tick mode: nothing; the minute trend: the same view changes mode.
    Post(UM_SHOW_TICK, v);
    Pump();
    EXPECT_EQ(Pane(), v);
    EXPECT_EQ(trend->modeSwitches, 1);
    Post(UM_SHOW_TREND, v);
    Pump();
    EXPECT_EQ(Pane(), v);
    EXPECT_EQ(v->viewAttr.viewFlags & 8, 0);
    Post(UM_SHOW_TICK, v);
    Pump();
    EXPECT_EQ(Pane(), v);
    EXPECT_EQ(trend->modeSwitches, 3);
    // The tick-mode entry is kept when a K-line replaces it and reused by the next tick chart.
    v->viewAttr.viewFlags |= 0x10;
    v = Switch(UM_SHOW_KLINE, v);
    EXPECT_EQ(Kinds(v), "0 2001 1001");
    EXPECT_NE(v->history->GetTail().viewFlags & 8, 0);
    v = Switch(UM_SHOW_TICK, v);
    ASSERT_EQ(v->viewAttr.kind, kViewTrend);
    EXPECT_NE(v->viewAttr.viewFlags & 8, 0);
    EXPECT_EQ(v->viewAttr.viewFlags & 0x10, 0);
    EXPECT_EQ(View(v)->modeSwitches, 0);
    EXPECT_EQ(Kinds(v), "0 2001 1001 1002");
    // A trend of a given day, from the K-line chart: the reused tick-mode entry goes back to the
    // minute trend by the re-post.
    v = Switch(UM_SHOW_KLINE, v);
    v = Switch(UM_SHOW_TREND, v, 0x12345678);
    ASSERT_EQ(v->viewAttr.kind, kViewTrend);
    EXPECT_EQ(View(v)->shownDate, 0x12345678u);
    EXPECT_EQ(v->viewAttr.viewFlags & 8, 0);
}

TEST_F(NavigationTest, ANewViewRemembersWhetherItCameFromAQuoteBoard) {
    world->Set(6, "UI", "Property", "1");
    TMultiViewChild* v = BoardPage();
    main->ClearRecords();
    v = Switch(UM_SHOW_KLINE, v);
    EXPECT_EQ(v->viewAttr.property, 0x8001u);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(6, "UI", "Property", 0), 0x8001);
    EXPECT_EQ(main->activations, 1);
    v = Switch(UM_SHOW_TREND, v);
    EXPECT_EQ(v->viewAttr.property, 0x8001u);
    v = Switch(UM_SHOW_OPTION_BOARD, v);
    ASSERT_EQ(v->viewAttr.kind, kViewOptionBoard);
    v = Switch(UM_SHOW_KLINE, v);
    EXPECT_EQ(v->viewAttr.property, 0x0001u);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(6, "UI", "Property", 0), 1);
}

TEST_F(NavigationTest, EscWithAnEmptyHistory) {
    TMultiViewChild* v = BoardPage();
    Post(UM_VIEW_BACK, v);
    Pump();
    v->history->RemoveAll();
    Post(UM_VIEW_BACK, v);
    Pump();
    EXPECT_EQ(Pane(), v);
    v = Switch(UM_SHOW_KLINE, v);
    v->history->RemoveAll();
    v->viewAttr.contract = StkRaw::From(cu1205);
    v->viewAttr.currentBlock = 77;
    v = Switch(UM_VIEW_BACK, v);
    ASSERT_EQ(v->viewAttr.kind, kViewBoard);
    EXPECT_EQ(v->viewAttr.contract.ToStk(), cu1205);
    EXPECT_EQ(v->viewAttr.currentBlock, 77);
    EXPECT_EQ(v->history->GetSize(), 0);
}

TEST_F(NavigationTest, AChartOrF10SwitchNeedsAContractWithANameRecord) {
    TMultiViewChild* v = BoardPage();
    v->viewAttr.contract = StkRaw{0, 0, 999};
    for (win::UINT msg : {UM_SHOW_TICK, UM_SHOW_TREND, UM_SHOW_KLINE, UM_SHOW_F10}) {
        Post(msg, v);
        Pump();
        EXPECT_EQ(Pane(), v) << msg;
    }
    // News needs none.
    EXPECT_EQ(Switch(UM_SHOW_NEWS, v)->viewAttr.kind, kViewNews);
}

TEST_F(NavigationTest, ABoardHandsItsRowsToTheChartWhichPagesAndFreesThemWhenItCloses) {
    TMultiViewChild* v = BoardPage();
    FakeView* board = View(v);
    board->rows = {cu1101, cu1205, if1101};
    board->currentRow = 2;
    v->viewAttr.contract = StkRaw::From(cu1205);
    v = Switch(UM_SHOW_KLINE, v);
    ASSERT_EQ(v->viewAttr.kind, kViewKLine);
    ASSERT_NE(v->paging, nullptr);
    EXPECT_EQ(v->paging->count, 3);
    EXPECT_EQ(v->paging->holders, 1);
    EXPECT_EQ(v->pagingIndex, 1);
    EXPECT_EQ(v->viewAttr.paging.pagingList, 0u);
    EXPECT_EQ(v->history->GetTail().paging.pagingList, 0u);
    win::PostMessageA(v->Handle(), win::WM_KEYDOWN, win::VK_NEXT, 0);
    Pump();
    EXPECT_EQ(v->pagingIndex, 2);
    EXPECT_EQ(v->viewAttr.contract.ToStk(), if1101);
    // The F10 view takes the chart's list; the chart lets it go.
    v = Switch(UM_SHOW_F10, v);
    ASSERT_NE(v->paging, nullptr);
    EXPECT_EQ(v->paging->holders, 1);
    EXPECT_EQ(v->pagingIndex, 2);
    EXPECT_EQ(LivePagingLists(), 1);
    win::PostMessageA(v->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    Pump();
    v = Pane();
    EXPECT_EQ(v->viewAttr.kind, kViewKLine);
    EXPECT_EQ(v->paging->holders, 1);
    v = Switch(UM_VIEW_BACK, v);
    EXPECT_EQ(v->viewAttr.kind, kViewBoard);
    EXPECT_EQ(LivePagingLists(), 0);
}

TEST_F(NavigationTest, ABoardWithoutAViewForTheChartKeepsNoList) {
    ClearViewKinds();
    fakeviews::RegisterAll({0x1002});
    TMultiViewChild* v = BoardPage();
    View(v)->rows = {cu1101, cu1205};
    v = Switch(UM_SHOW_KLINE, v);
    // No K-line view: the factory made the default quote board.
    EXPECT_EQ(v->viewAttr.kind, kViewBoard);
    EXPECT_EQ(LivePagingLists(), 0);
}

TEST_F(NavigationTest, PushContractAndFindViewByKindReachOnlyLinkedPanes) {
    TMultiViewChild* v = BoardPage();
    Post(UM_SPLIT_LEFT_RIGHT, v);
    Pump();
    Post(UM_SPLIT_TOP_BOTTOM, Pane(1));
    Pump();
    Switch(UM_SHOW_KLINE, Pane(1));
    Switch(UM_SHOW_F10, Pane(1));
    ASSERT_EQ(Pane(1)->viewAttr.kind, kViewKLine);
    ASSERT_EQ(Pane(2)->viewAttr.kind, kViewF10);
    TMultiViewChild* k = Pane(1);
    TMultiViewChild* f = Pane(2);
    EXPECT_EQ(page->FindViewByKind(kViewKLine, 0), nullptr);
    EXPECT_EQ(page->FindViewByKind(kViewKLine, 1), k);
    k->linked = 1;
    f->linked = 1;
    EXPECT_EQ(page->FindViewByKind(kViewKLine, 0), k);
    PagingList* list = NewPagingList(&if1101, 1);
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewKLine, a);
    a.contract = StkRaw::From(if1101);
    a.currentBlock = 5;
    a.paging.pagingList = PagingListHandle(list);
    EXPECT_EQ(page->PushContract(a, 1), 0);
    EXPECT_EQ(k->viewAttr.contract.ToStk(), if1101);
    EXPECT_EQ(f->viewAttr.contract.ToStk(), if1101);
    EXPECT_EQ(f->viewAttr.currentBlock, 5);
    EXPECT_EQ(list->holders, 2);
    const auto posted = PumpCapture({page->Handle()});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, UM_ZOOM_PANE);
    EXPECT_EQ(posted[0].lParam, reinterpret_cast<win::LPARAM>(k));
    f->linked = 0;
    EXPECT_EQ(page->PushContract(a, 0), 1);
    EXPECT_EQ(list->holders, 2);
}

class StaleMessageTest : public NavigationTest {};

TEST_F(StaleMessageTest, MessagesForAClosedPaneAreDropped) {
    TMultiViewChild* v = BoardPage();
    Post(UM_SPLIT_LEFT_RIGHT, v);
    Pump();
    TMultiViewChild* b = Pane(1);
    const int destroyed = fakeviews::Destroyed();
    Post(UM_CLOSE_PANE, v);
    Post(UM_CLOSE_PANE, v);
    Post(UM_SHOW_KLINE, v);
    Post(UM_ZOOM_PANE, v);
    Post(UM_VIEW_BACK, v);
    Pump();
    ASSERT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(Pane(), b);
    EXPECT_EQ(b->viewAttr.kind, 0);
    EXPECT_EQ(page->zoomedPane, nullptr);
    EXPECT_EQ(fakeviews::Destroyed(), destroyed + 1);
}

TEST_F(StaleMessageTest, TheTickChartsRepostForAViewReplacedMeanwhileIsDropped) {
    TMultiViewChild* v = BoardPage();
    PaneNode* place = v->node;
    win::SendMessageA(page->Handle(), UM_SHOW_TICK, 0, reinterpret_cast<win::LPARAM>(v));
    TMultiViewChild* trend = place->pane;
    ASSERT_EQ(trend->viewAttr.kind, kViewTrend);
    EXPECT_EQ(trend->viewAttr.viewFlags & 8, 0);  // the switch to the tick chart is still queued
    win::SendMessageA(page->Handle(), UM_SHOW_KLINE, 0, reinterpret_cast<win::LPARAM>(trend));
    Pump();
    EXPECT_EQ(place->pane->viewAttr.kind, kViewKLine);
    EXPECT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(fakeviews::Alive(), 1);
}

TEST_F(StaleMessageTest, AViewSwitchQueuedBeforeThePageIsReopenedIsDropped) {
    TMultiViewChild* v = BoardPage();
    Post(UM_SHOW_KLINE, v);
    Post(UM_SHOW_TICK, v);
    const int destroyed = fakeviews::Destroyed();
    page->OpenPage(nullptr, 1);
    Pump();
    // No page file: the default quote board; the queued switches found no pane of theirs.
    ASSERT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(Pane()->viewAttr.kind, kViewBoard);
    EXPECT_EQ(page->pagePath, "Default");
    EXPECT_EQ(fakeviews::Alive(), 1);
    EXPECT_EQ(fakeviews::Destroyed(), destroyed + 1);
}

TEST_F(StaleMessageTest, TheWebAddressDialogsLoopMayCloseThePane) {
    world->Set(4, "Option", "EnableCreateWebPage", "1");
    TMultiViewChild* v = BoardPage();
    Post(UM_SPLIT_LEFT_RIGHT, v);
    Pump();
    int runs = 0;
    SetWebAddressDialog([&](std::string& url) {
        ++runs;
        EXPECT_EQ(ModalDialogOpen, 1);
        // A second request while the dialog is open opens no second dialog.
        Post(UM_SHOW_WEB, Pane(1));
        Post(UM_CLOSE_PANE, v);
        Pump();
        url = "http://example.com/";
        return true;
    });
    Post(UM_SHOW_WEB, v);
    Pump();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ModalDialogOpen, 0);
    ASSERT_EQ(page->panes.GetSize(), 1);
    EXPECT_EQ(Pane()->viewAttr.kind, 0);
    // With the pane still there the typed address makes a web page.
    SetWebAddressDialog([](std::string& url) {
        url = "http://example.com/a";
        return true;
    });
    TMultiViewChild* w = Switch(UM_SHOW_WEB, Pane());
    ASSERT_EQ(w->viewAttr.kind, kViewNews);
    EXPECT_STREQ(w->viewAttr.webUrl, "http://example.com/a");
    EXPECT_EQ(View(w)->newsMode, 0);
    // Cancelled: the news view.
    w = Switch(UM_SHOW_BOARD, w);
    SetWebAddressDialog([](std::string&) { return false; });
    w = Switch(UM_SHOW_WEB, w);
    EXPECT_EQ(w->viewAttr.kind, kViewNews);
    EXPECT_EQ(View(w)->newsMode, 1);
}

}  // namespace
