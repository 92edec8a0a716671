// The command strip: cell hit testing, the message of every id by injected clicks, the gap
// cell, double clicks, the icon colour threshold, icon pixels and the hover highlight.
#include <gtest/gtest.h>

#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "public/utildata.h"
#include "support/pagefix.h"
#include "win/user.h"

namespace {

using pagefix::PageTest;

// Strips made by a test belong to the fixture, not to the pane they are placed on. TearDown
// deletes them before the base class takes the page down.
class CmdStripTest : public PageTest {
protected:
    // A K-line view's second strip on pane p, placed at the pane's top-left.
    TMVCmdBox* Strip(TMultiViewChild* p, std::vector<int> ids) {
        auto* s = new TMVCmdBox(p, ids.data(), static_cast<int>(ids.size()));
        s->MoveTo(10, 10);
        strips.push_back(s);
        return s;
    }
    void TearDown() override {
        for (TMVCmdBox* s : strips) delete s;
        PageTest::TearDown();
    }
    std::vector<TMVCmdBox*> strips;
};

TEST_F(CmdStripTest, CellsAreHitByTheirRunningWidths) {
    MakePage(1, 400, 300);
    TMVCmdBox* own = Pane()->commandStrip;
    ASSERT_NE(own, nullptr);
    // The strip has a single cell 17 wide, but its window is one pixel narrower, because the last
    // cell's spacing column is not part of the window.
    EXPECT_EQ(own->cellCount, 1);
    EXPECT_EQ(own->stripWidth, 17);
    EXPECT_EQ(own->GetWidth(), 16);
    EXPECT_EQ(own->GetHeight(), 14);
    // A position left of the strip still gives cell 0, while one at or past the total width gives
    // -1.
    const std::pair<int, int> one[] = {{0, 0}, {16, 0}, {17, -1}, {-1, 0}};
    for (auto [x, cell] : one) EXPECT_EQ(own->CellAt(x), cell) << x;
    TMVCmdBox* chart = Strip(Pane(), {8, -1, 5, 6, 7});
    // Id 8 is 31 wide and the others, the gap included, 17 each: 31 + 4 x 17 = 99.
    EXPECT_EQ(chart->stripWidth, 99);
    // Both edges of each cell are probed: cell 1 runs from 31 to 47, cell 2 from 48 to 64.
    const std::pair<int, int> k[] = {{0, 0}, {30, 0}, {31, 1}, {47, 1}, {48, 2}, {64, 2},
                                     {65, 3}, {81, 3}, {82, 4}, {98, 4}, {99, -1}};
    for (auto [x, cell] : k) EXPECT_EQ(chart->CellAt(x), cell) << x;
    // The pane's own strip sits at its top-right corner.
    win::RECT pr{}, sr{};
    win::GetClientRect(Pane()->Handle(), &pr);
    win::GetWindowRect(own->GetHandle(), &sr);
    win::POINT tl{sr.left, sr.top};
    win::ScreenToClient(Pane()->Handle(), &tl);
    // With a window 16 wide, this leaves one pixel free at the right edge, matching the one at the
    // top.
    EXPECT_EQ(tl.x, pr.right - 17);
    EXPECT_EQ(tl.y, 1);
    // The pane's colours slot recolours its strip.
    SystemColorTable[0] = 0xFFFFFF;
    // The strip takes the changed table entry over when the pane applies its colours, and the
    // bitmap is redrawn along with it.
    Pane()->ApplyColors();
    EXPECT_EQ(own->backColor, 0xFFFFFFu);
    EXPECT_EQ(own->iconColor, 0x875F0Bu);
    EXPECT_EQ(plat::test::pixel(plat::test::ImageOf(own->bitmap), 5, 5), 0xFFFFFFu);
}

TEST_F(CmdStripTest, EveryIdPostsItsMessageAndTheGapOnlyActivates) {
    MakePage(1, 400, 300);
    Post(UM_SPLIT_LEFT_RIGHT, Pane());
    Pump();
    TMultiViewChild* b = Pane(1);
    // The other pane is the active one to begin with, so that the clicks on b's strip can be seen
    // to activate b.
    ASSERT_EQ(page->activePane, Pane());
    // Ids in ascending order make the cell index, the id and the index into expected the same
    // number.
    TMVCmdBox* s = Strip(b, {0, 1, 2, 3, 4, 5, 6, 7});
    TMVCmdBox* k = Strip(b, {8, -1, 9});
    k->MoveTo(10, 40);
    const win::UINT expected[] = {UM_CLOSE_PANE,       UM_ZOOM_PANE,     UM_RESTORE_PANE,   UM_SPLIT_TOP_BOTTOM,
                                  UM_SPLIT_LEFT_RIGHT, UM_PANE_LEFT_KEY, UM_PANE_RIGHT_KEY, UM_CHART_INFO_WINDOW};
    for (int i = 0; i < 8; ++i) {
        // Aims at the middle of cell i; for i = 3 that is x = 59 in a cell from 51 to 67.
        plat::test::injectClick(s->GetHandle(), i * 17 + 8, 7);
        const auto got = PumpCapture({page->Handle(), b->Handle()});
        ASSERT_EQ(got.size(), 1u) << i;
        EXPECT_EQ(got[0].message, expected[i]) << i;
        // Seven ids address the page and carry the pane in lParam. The last one goes to the pane
        // itself, which needs no such pointer.
        EXPECT_EQ(got[0].hwnd, i == 7 ? b->Handle() : page->Handle()) << i;
        EXPECT_EQ(got[0].lParam, i == 7 ? 0 : reinterpret_cast<win::LPARAM>(b)) << i;
    }
    EXPECT_EQ(page->activePane, b);

    // Activity goes back to the first pane, so the activation by the gap cell shows up again.
    Pane()->MakeActive();
    // x = 39 lies in the gap, which covers 31 to 47 behind the wide first cell.
    plat::test::injectClick(k->GetHandle(), 31 + 8, 7);
    EXPECT_TRUE(PumpCapture({page->Handle(), b->Handle()}).empty());
    EXPECT_EQ(page->activePane, b);

    plat::test::injectClick(k->GetHandle(), 5, 7);
    auto got = PumpCapture({page->Handle(), b->Handle()});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, UM_CHART_PERIOD_MENU);
    // The strip is 14 high, so this is its bottom left corner; the menu message carries it in
    // screen coordinates.
    win::POINT corner{0, 14};
    win::ClientToScreen(k->GetHandle(), &corner);
    EXPECT_EQ(got[0].lParam, win::MAKELPARAM(corner.x, corner.y));

    // An unknown id posts WM_NULL to the page (not a program message).
    k->RunCell(2, 0);
    EXPECT_TRUE(PumpCapture({page->Handle()}).empty());
}

TEST_F(CmdStripTest, ADoubleClickRunsTheCommandTwice) {
    MakePage(1, 400, 300);
    TMVCmdBox* own = Pane()->commandStrip;
    // Both presses of the double click run the cell, so a command that toggles would end where it
    // began.
    plat::test::injectDoubleClick(own->GetHandle(), 8, 7);
    const auto got = PumpCapture({page->Handle()});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, UM_ZOOM_PANE);
    EXPECT_EQ(got[1].message, UM_ZOOM_PANE);
}

TEST(CmdStripColour, LightBelowTheWeightedSum127001AndDarkAtIt) {
    // 1 x 299 + 204 x 587 + 61 x 114 = 127001.
    EXPECT_EQ(TMVCmdBox::IconColorFor(win::RGB(1, 204, 61)), 0x875F0Bu);
    // One step less blue takes 114 off, and 126887 is already below the threshold.
    EXPECT_EQ(TMVCmdBox::IconColorFor(win::RGB(1, 204, 60)), 0xFFBF7Fu);
    EXPECT_EQ(TMVCmdBox::IconColorFor(0x000000), 0xFFBF7Fu);
    EXPECT_EQ(TMVCmdBox::IconColorFor(0xFFFFFF), 0x875F0Bu);
}

TEST_F(CmdStripTest, IconPixelsOnADarkAndALightBackground) {
    MakePage(1, 400, 300);
    // The weighted sums are 26080 and 240000, one on each side of the threshold, so both icon
    // colours get drawn.
    for (win::COLORREF back : {win::COLORREF(0x402000), win::COLORREF(0xF0F0F0)}) {
        SCOPED_TRACE(back);
        // Set before the strip is built, since a new strip takes its colours from the table.
        SystemColorTable[0] = back;
        TMVCmdBox* s = Strip(Pane(), {0, 1, 5, 8});
        const win::COLORREF icon = TMVCmdBox::IconColorFor(back);
        ASSERT_EQ(s->iconColor, icon);
        const plat::test::Image img = plat::test::ImageOf(s->bitmap);
        // Three cells of 17 and one of 31, less the spacing column at the end, make 81; the cells
        // start at x = 0, 17, 34 and 51.
        ASSERT_EQ(img.width, 17 * 3 + 31 - 1);
        auto px = [&](int x, int y) { return plat::test::pixel(img, x, y); };
        // Close: the frame and the cross; the cross's end point is not drawn.
        EXPECT_EQ(px(0, 0), icon);
        EXPECT_EQ(px(15, 13), icon);
        EXPECT_EQ(px(4, 3), icon);
        EXPECT_EQ(px(10, 9), icon);
        EXPECT_EQ(px(11, 10), back);
        EXPECT_EQ(px(2, 6), back);
        // Zoom (x 17): the window's title bar and sides.
        EXPECT_EQ(px(17 + 3, 2), icon);
        EXPECT_EQ(px(17 + 3, 9), icon);
        EXPECT_EQ(px(17 + 12, 9), icon);
        EXPECT_EQ(px(17 + 7, 6), back);
        // Left arrow (x 34): its tip.
        EXPECT_EQ(px(34 + 2, 6), icon);
        // Period (x 51): no frame, the underline.
        EXPECT_EQ(px(51, 0), back);
        EXPECT_EQ(px(51 + 3, 13), icon);
        EXPECT_EQ(px(51 + 26, 13), icon);
        // The hot cell in the hover colour.
        s->hotCell = 1;
        // The hot cell is set by hand here, so the strip has to be redrawn explicitly before its
        // bitmap is read again.
        s->DrawCells();
        const plat::test::Image hot = plat::test::ImageOf(s->bitmap);
        EXPECT_EQ(plat::test::pixel(hot, 17, 0), win::COLORREF(0x3F96FF));
        EXPECT_EQ(plat::test::pixel(hot, 17 + 3, 2), win::COLORREF(0x3F96FF));
        EXPECT_EQ(plat::test::pixel(hot, 0, 0), icon);
    }
}

TEST_F(CmdStripTest, HoverHighlightsACellAndLeavingClearsIt) {
    MakePage(1, 400, 300);
    TMVCmdBox* s = Strip(Pane(), {5, 6, 7});
    // x = 20 falls into cell 1, which covers 17 to 33.
    plat::test::injectMouseMove(s->GetHandle(), 20, 5);
    Pump();
    EXPECT_EQ(s->hotCell, 1);
    EXPECT_EQ(s->trackingMouse, 1);
    // A point of the pane well outside the strip, so the pointer leaves the strip's window and
    // both the highlight and the tracking end.
    plat::test::injectMouseMove(Pane()->Handle(), 200, 200);
    Pump();
    EXPECT_EQ(s->hotCell, -1);
    EXPECT_EQ(s->trackingMouse, 0);
}

}  // namespace
