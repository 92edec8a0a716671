// The pane base: the start message, the pane data of a new place, the main-chart overlays,
// the shared view fonts, the blank pane's hint and what a click on a pane sets up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "public/utildata.h"
#include "support/pagefix.h"
#include "win/user.h"

namespace {

using fakeviews::FakeView;
using pagefix::PageTest;

class PaneBaseTest : public PageTest {};

// Replaces the blank pane by a K-line view and checks that its start message takes effect once
// only.
TEST_F(PaneBaseTest, StartRunsOnceActivatesAndAsksForTheSubscription) {
    MakePage(1, 400, 300);
    // Read after MakePage, so the tag taken for the first pane is already behind this value.
    const int tagBefore = NextRequestTag;
    Post(UM_SHOW_KLINE, Pane());
    // Collects what is sent to the main window while the queue runs, so the subscription request
    // can be counted.
    const auto toMain = PumpCapture({main->Handle()});
    FakeView* k = View(Pane());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->started, 1);
    EXPECT_EQ(k->activates, 1);
    int subscriptions = 0;
    for (const win::MSG& m : toMain) subscriptions += m.message == UM_UPDATE_SUBSCRIPTION;
    EXPECT_EQ(subscriptions, 1);
    // A second start message must do nothing: no message to the main window and no further
    // activation.
    win::PostMessageA(k->Handle(), UM_PANE_START, 0, 0);
    EXPECT_TRUE(PumpCapture({main->Handle()}).empty());
    EXPECT_EQ(k->activates, 1);
    // A replacing view keeps its place's request tag.
    EXPECT_EQ(NextRequestTag, tagBefore + 16);
    // Tags start at 1, 17, 33 and so on, which leaves sixteen values to each.
    EXPECT_EQ((k->requestTag - 1) % 16, 0);
}

// The settings must be in place before MakePage, because the pane data is filled when the pane is
// made. The second half passes in ready pane data and shows which fields the constructor leaves
// alone.
TEST_F(PaneBaseTest, ANewPlaceGetsTheDefaultsAndGivenPaneDataOnlyGivesItsLinkFlag) {
    world->Set(4, "Parameter", "SysBlocks", "上海期货交易所 中国金融期交所");
    viewfix::MakeBlock("blk.sq", "上海期货交易所", {viewfix::Stk("SQ", "cu1101")});
    viewfix::MakeBlock("blk.zj", "中国金融期交所", {viewfix::Stk("ZJ", "IF1101")});
    // Each item tests one rule: BAR is the first and is skipped as an overlay, VOL has the wrong
    // type, the blanks around BOLL are trimmed and NOSUCH is unknown. EMA and BOLL remain.
    world->Set(6, "UI", "MainGraph", "BAR,EMA,VOL, BOLL ,NOSUCH");
    world->Set(6, "UI", "SubGraph", "VOL,MACD");
    world->Set(6, "UI", "InfoVisible", "0");
    world->Set(6, "UI", "Property", "4660");
    MakePage(1, 400, 300);
    const MVCDATA_17& d = *Pane()->paneData;
    EXPECT_EQ(d.tabCount, 2);
    EXPECT_NE(d.tabIds[0], d.tabIds[1]);
    EXPECT_EQ(d.currentBlock, 0);
    EXPECT_EQ(d.columnCount, 16);
    const uint8_t columns[16] = {0, 1, 6, 24, 25, 26, 28, 29, 7, 10, 59, 30, 3, 4, 5, 11};
    EXPECT_EQ(std::memcmp(d.columnFields, columns, 16), 0);
    EXPECT_EQ(d.trendPaneCount, 2);
    // One main chart and the two SubGraph items, VOL and MACD, make three.
    EXPECT_EQ(d.klinePaneCount, 3);
    EXPECT_STREQ(d.indicators[0], "BAR");
    EXPECT_STREQ(d.indicators[1], "VOL");
    EXPECT_STREQ(d.indicators[2], "MACD");
    EXPECT_EQ(d.infoPanelShown, 0);
    EXPECT_EQ(d.linkFlag, 0);
    EXPECT_EQ(d.property, 4660u);
    // Overlays: the first MainGraph item never, then the type-2 indicators only.
    EXPECT_STREQ(d.mainIndicators[0], "EMA");
    EXPECT_STREQ(d.mainIndicators[1], "BOLL");
    EXPECT_EQ(d.mainIndicators[2][0], 0);
    EXPECT_EQ(Pane()->viewAttr.kind, 0);
    EXPECT_EQ(Pane()->linked, 0);

    MVCDATA_17 given(MVCDATA_17::Zero{});
    given.linkFlag = 1;
    given.tabCount = 7;
    given.property = 1;
    auto* p = new TMultiViewChild(page, &given, nullptr, nullptr);
    EXPECT_EQ(p->linked, 1);
    // The pane keeps the caller's pointer, not a copy, so the structure must outlive the pane.
    EXPECT_EQ(p->paneData, &given);
    EXPECT_EQ(given.tabCount, 7);
    EXPECT_EQ(given.trendPaneCount, 0);
    // Property is the exception: the setting replaces the caller's 1, in the caller's own
    // structure.
    EXPECT_EQ(given.property, 4660u);
    EXPECT_EQ(page->panes.GetSize(), 2);
    // The history is reached through the pane, so it goes first. Deleting the pane then takes it
    // out of the page's list, which drops from 2 to 1.
    delete p->history;
    delete p;
    EXPECT_EQ(page->panes.GetSize(), 1);
}

// Table entries count from 0, so entry 4 is font 5 and entry 2 is font 3. Style 1 gives weight 700
// and style 2 gives italics.
TEST_F(PaneBaseTest, ViewFontsFromFontsThreeToFive) {
    UserFontTable[4] = UserFont{1, "Fixedsys", 12};
    UserFontTable[2] = UserFont{2, "Tahoma", 14};
    world->Set(6, "UI", "BSZoom1", "6");
    CreateViewFonts();
    ASSERT_NE(ViewFont5Zoomed, ViewFont5);
    win::LOGFONTA lf{};
    ASSERT_GT(win::GetObjectA(ViewFont5Zoomed, sizeof lf, &lf), 0);
    // For Fixedsys the zoom is not a plain sum: 12 and 6 give 21, and the face becomes Arial.
    // Tahoma below keeps its face, and 12 + 2 gives 14.
    EXPECT_EQ(lf.lfHeight, -21);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfWeight, 700);
    ASSERT_GT(win::GetObjectA(ViewFont3, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, -14);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(ViewNumberFont, ViewFont5);
    EXPECT_EQ(ViewZoomFont, ViewFont5Zoomed);

    world->Set(6, "UI", "BSZoom1", "0");
    CreateViewFonts();
    // Without a zoom both names hold one handle, so code that frees the fonts must not delete it
    // twice.
    EXPECT_EQ(ViewFont5Zoomed, ViewFont5);
    const win::HFONT shared = ViewFont5;
    // Rebuilding deletes the shared handle once and makes working fonts again.
    CreateViewFonts();
    // A type of 0 means that the old handle is no longer a GDI object.
    EXPECT_EQ(win::GetObjectType(shared), 0u);
    EXPECT_GT(win::GetObjectA(ViewFont5, sizeof lf, &lf), 0);
    EXPECT_EQ(ViewFont5Zoomed, ViewFont5);
    world->Set(6, "UI", "BSZoom1", "2");
    UserFontTable[4] = UserFont{0, "Tahoma", 12};
    CreateViewFonts();
    ASSERT_GT(win::GetObjectA(ViewFont5Zoomed, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, -14);
    EXPECT_STREQ(lf.lfFaceName, "Tahoma");
}

// The rightmost column of the pane image holding a pixel of the hint's colour.
int HintRight(const plat::test::Image& img, uint32_t colour) {
    // Stays -1 when the colour is not found, so a missing hint fails the lower bounds in the test.
    int right = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (plat::test::pixel(img, x, y) == colour) right = std::max(right, x);
    return right;
}

TEST_F(PaneBaseTest, TheHintWrapsAtWidthMinus30InANarrowPane) {
    MakePage(1, 600, 300);
    // The hint is drawn in the inverse of the first system colour, cut to 24 bits: 0x000000 would
    // give 0xFFFFFF.
    const uint32_t hint = ~SystemColorTable[0] & 0xFFFFFF;
    plat::test::Image wide = plat::test::screenshot(Pane()->Handle(), false);
    EXPECT_GT(HintRight(wide, hint), 100);
    EXPECT_LE(HintRight(wide, hint), 154);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    // Drags the divider from the middle of the 600-pixel page to x = 160, which makes the left
    // pane narrow.
    plat::test::injectDrag(page->Handle(), {299, 100}, {160, 100});
    Pump();
    TMultiViewChild* narrow = Pane();
    win::RECT c{};
    win::GetClientRect(narrow->Handle(), &c);
    // Stops here if the drag did not take hold, since the wrap check means nothing in a wide pane.
    ASSERT_LE(c.right, 180);
    plat::test::Image img = plat::test::screenshot(narrow->Handle(), false);
    const int right = HintRight(img, hint);
    EXPECT_GT(right, 20);
    // In a pane 160 pixels wide the limit is 160 - 30 + 4 = 134.
    EXPECT_LE(right, c.right - 30 + 4);
}

// Four clicks: to the K-line pane, to the blank one, back again, and once more on the pane already
// active. The records are cleared between the steps so that each check sees one click only.
TEST_F(PaneBaseTest, ClickingAPaneSetsUpTheMainWindowAndAnActivePaneOnlyRefocuses) {
    world->Set(4, "Parameter", "SysBlocks", "上海期货交易所");
    viewfix::MakeBlock("blk.sq", "上海期货交易所", {viewfix::Stk("SQ", "cu1101")});
    MakePage(1, 600, 400);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    Post(UM_SHOW_KLINE, Pane(1));
    Pump();
    TMultiViewChild* blank = Pane();
    TMultiViewChild* k = Pane(1);
    ASSERT_EQ(page->activePane, blank);
    main->ClearRecords();
    // Set by hand so that the reset to 0 by the click can be seen.
    HotKeysSuspended = 1;
    plat::test::injectClick(k->Handle(), 100, 100);
    Pump();
    EXPECT_EQ(page->activePane, k);
    EXPECT_EQ(main->toolGroups, (std::vector<std::string>{"0+", "3-", "2+"}));
    EXPECT_EQ(main->lineToolsFor, std::vector<bool>{true});
    EXPECT_EQ(main->periodReleases, 1);
    ASSERT_EQ(main->orderContracts.size(), 1u);
    EXPECT_EQ(main->orderContracts[0], k->viewAttr.contract.ToStk());
    EXPECT_EQ(win::GetFocus(), k->Handle());
    EXPECT_EQ(HotKeysSuspended, 0);

    main->ClearRecords();
    plat::test::injectClick(blank->Handle(), 100, 100);
    Pump();
    EXPECT_EQ(page->activePane, blank);
    EXPECT_EQ(k->active, 0);
    EXPECT_EQ(View(k)->paneDeactivated, 1);
    EXPECT_EQ(main->toolGroups, (std::vector<std::string>{"0-", "3-", "2-"}));
    EXPECT_EQ(main->lineToolsFor, std::vector<bool>{false});
    // A blank pane has no contract, so nothing goes to the order entry.
    EXPECT_TRUE(main->orderContracts.empty());

    plat::test::injectClick(k->Handle(), 100, 100);
    Pump();
    main->ClearRecords();
    HotKeysSuspended = 1;
    // Moves the focus without a click, so the K-line pane stays active and only the focus has to
    // come back.
    win::SetFocus(blank->Handle());
    plat::test::injectClick(k->Handle(), 120, 100);
    Pump();
    // Already active: the tool groups stay, the contract goes to the order entry again.
    EXPECT_TRUE(main->toolGroups.empty());
    EXPECT_EQ(main->periodReleases, 0);
    EXPECT_EQ(main->orderContracts.size(), 1u);
    EXPECT_EQ(win::GetFocus(), k->Handle());
    EXPECT_EQ(HotKeysSuspended, 0);
    // Two activations from the first and third clicks; the fourth adds none.
    EXPECT_EQ(View(k)->paneActivated, 2);
}

// The same two pane messages reach the view as different keys: left and right for a K-line view,
// down and up for a trend view.
TEST_F(PaneBaseTest, KeysAndShiftArrowsReachThePanes) {
    MakePage(1, 600, 400);
    Post(UM_SHOW_KLINE, Pane());
    Pump();
    FakeView* k = View(Pane());
    Post(UM_PANE_LEFT_KEY, k);
    Post(UM_PANE_RIGHT_KEY, k);
    Pump();
    EXPECT_EQ(k->shiftKeys, (std::vector<win::WORD>{win::VK_LEFT, win::VK_RIGHT}));
    Post(UM_SHOW_TREND, k);
    Pump();
    // UM_SHOW_TREND puts a new view in the pane's place, so the view is fetched again and k is not
    // used after this.
    FakeView* t = View(Pane());
    Post(UM_PANE_LEFT_KEY, t);
    Post(UM_PANE_RIGHT_KEY, t);
    Pump();
    EXPECT_EQ(t->shiftKeys, (std::vector<win::WORD>{win::VK_DOWN, win::VK_UP}));
    // A key sent to the page goes on to the active pane (Esc: the fake goes back).
    win::SendMessageA(page->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    Pump();
    EXPECT_NE(Pane()->viewAttr.kind, kViewTrend);
}

}  // namespace
