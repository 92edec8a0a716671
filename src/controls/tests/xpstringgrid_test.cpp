/*
 * Checks pixel by pixel how the XP string grid paints its fixed band, grid lines, highlight and
 * cut text. The fixture builds a grid of three columns and six rows on a shown form, with sizes
 * and colours fixed so that coordinates can be worked out by hand. Each test changes the grid,
 * takes a picture through shot() and compares single pixels with numbers.
 */
#include "controls/xpstringgrid.h"

#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "vcl/graphics.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TXPStringGrid;

namespace {

class XPStringGridTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(340, 240);
        grid = new TXPStringGrid(form);
        grid->SetParent(form);
        grid->SetBounds(10, 10, 300, 200);
        grid->SetColCount(3);
        grid->SetRowCount(6);
        // Column and row counts come first, because a VCL grid wants fewer fixed rows and columns
        // than it has in total.
        grid->SetFixedCols(0);
        grid->SetFixedRows(2);
        grid->SetDefaultColWidth(40);
        grid->SetDefaultRowHeight(18);
        grid->SetColor(static_cast<vcl::TColor>(0xFFFFFF));
        grid->SetFixedColor(static_cast<vcl::TColor>(0x20C0C0));
        form->Show();
        plat::test::vclPump();
    }
    plat::test::Image shot() {
        // Pending paint messages are handled first, so the picture shows the changes the test has
        // just made.
        plat::test::vclPump();
        return plat::test::screenshot(grid->Handle(), false);
    }
    vcl::TForm* form = nullptr;
    TXPStringGrid* grid = nullptr;
};

TEST_F(XPStringGridTest, FixedBandReachesAsFarAsTheDrawnColumns) {
    auto img = shot();
    // Three columns of 40 plus their lines: the band ends at 123, the fixed rows at 36.
    EXPECT_EQ(plat::test::pixel(img, 20, 5), 0x20C0C0u);
    EXPECT_EQ(plat::test::pixel(img, 100, 25), 0x20C0C0u);
    EXPECT_EQ(plat::test::pixel(img, 130, 5), 0xFFFFFFu);
    EXPECT_EQ(plat::test::pixel(img, 20, 60), 0xFFFFFFu);  // row 3 (row 2 holds the current cell)
    // Grey lines below each row and right of each column.
    EXPECT_EQ(plat::test::pixel(img, 20, 18), 0xC0C0C0u);
    EXPECT_EQ(plat::test::pixel(img, 20, 36), 0xC0C0C0u);
    EXPECT_EQ(plat::test::pixel(img, 20, 55), 0xC0C0C0u);
    EXPECT_EQ(plat::test::pixel(img, 41, 50), 0xC0C0C0u);
    EXPECT_EQ(plat::test::pixel(img, 123, 50), 0xC0C0C0u);
}

TEST_F(XPStringGridTest, CurrentCellOrRowIsHighlighted) {
    const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    grid->SetRow(3);
    grid->SetCol(1);
    auto img = shot();
    // Row 3 starts at 36 + 19 = 55; its cells fill (x + 1, y + 1, ...).
    EXPECT_EQ(plat::test::pixel(img, 60, 62), hl);
    EXPECT_NE(plat::test::pixel(img, 20, 62), hl);
    auto opts = grid->Options();
    // The set is read, extended and written back, so the other options keep their values.
    opts << vcl::goRowSelect;
    grid->SetOptions(opts);
    img = shot();
    EXPECT_EQ(plat::test::pixel(img, 20, 62), hl);
    EXPECT_EQ(plat::test::pixel(img, 100, 62), hl);
    // y 80 lies in row 4, which starts at 74, so the row highlight must end with row 3.
    EXPECT_NE(plat::test::pixel(img, 20, 80), hl);
}

TEST_F(XPStringGridTest, TextIsCutThreePixelsInsideTheCell) {
    grid->SetCells(0, 4, "WWWWWWWWWWWWWWWW");
    auto img = shot();
    // Row 4 spans y 74..91 (36 + 2 * 19); the text lies within x 3 .. 36.
    bool inkInside = false;
    // Starts at 75 because the grey line above row 4 is at 36 + 2 * 19 = 74.
    for (int y = 75; y < 92; ++y) {
        for (int x = 3; x < 37; ++x) inkInside = inkInside || plat::test::pixel(img, x, y) != 0xFFFFFFu;
        for (int x : {0, 1, 2, 37, 38, 39, 40}) EXPECT_EQ(plat::test::pixel(img, x, y), 0xFFFFFFu) << x << "," << y;
    }
    EXPECT_TRUE(inkInside);
}

}  // namespace
