/*
 * Checks that the grid's added events see raw mouse and key messages before the grid's normal
 * handling does. The fixture builds a grid of 4 columns and 6 rows and logs the inherited events
 * as letters, so a test can tell whether a message went on to the base. Input is injected or sent
 * straight to the window, then the queue is pumped before results are read. The handled flag of
 * the left-button event arrives true, so a handler must clear it to let the grid act.
 */
#include "controls/msgdrawgrid.h"

#include <string>

#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TMsgDrawGrid;

namespace {

class MsgDrawGridTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(300, 200);
        grid = new TMsgDrawGrid(form);
        grid->SetParent(form);
        grid->SetBounds(10, 10, 260, 150);
        grid->SetColCount(4);
        grid->SetRowCount(6);
        grid->SetDefaultColWidth(60);
        grid->SetDefaultRowHeight(20);
        // D and U mark inherited events: a D means the mouse press got past the added hook, a U
        // that the key release did.
        grid->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { log += "D"; };
        grid->OnKeyUp = [this](vcl::TObject*, WORD&, vcl::TShiftState) { log += "U"; };
        form->Show();
        plat::test::vclPump();
    }
    vcl::TForm* form = nullptr;
    TMsgDrawGrid* grid = nullptr;
    std::string log;
};

TEST_F(MsgDrawGridTest, ALeftHandledClickNeitherSelectsNorReachesTheVcl) {
    struct Case { bool clear; int row, mouseDowns; };
    const Case cases[] = {{false, 1, 0}, {true, 3, 1}};
    for (const Case& c : cases) {
        // Both cases start from row 1. With the flag left true the click on row 3 leaves row 1
        // selected and logs nothing; with it cleared the row becomes 3 and one D is logged.
        grid->SetRow(1);
        log.clear();
        int gx = -1, gy = -1;
        grid->OnLButtonDown = [&](vcl::TObject* s, int x, int y, bool* handled) {
            EXPECT_EQ(s, grid);
            EXPECT_TRUE(*handled);
            gx = x, gy = y;
            if (c.clear) *handled = false;
        };
        // Forgets the previous case's click, so the second press at the same point does not count
        // as a double click.
        plat::test::resetInput();
        plat::test::click(grid->Handle(), 70, 70);  // column 1, row 3
        plat::test::vclPump();
        EXPECT_EQ(gx, 70);
        EXPECT_EQ(gy, 70);
        EXPECT_EQ(grid->Row(), c.row) << c.clear;
        EXPECT_EQ(static_cast<int>(log.size()), c.mouseDowns) << c.clear;
    }
}

TEST_F(MsgDrawGridTest, OnlyKeyDown2AssignedStillDeliversKeyUps) {
    std::string keys;
    // The handler leaves its flag alone, which is enough to keep VK_DOWN from moving the selection
    // off row 2.
    grid->OnKeyDown2 = [&](vcl::TObject*, DWORD k, bool*) { keys += std::to_string(k) + " "; };
    grid->SetFocus();
    grid->SetRow(2);
    plat::test::vclPump();
    plat::test::key(VK_DOWN);
    plat::test::vclPump();
    EXPECT_EQ(keys, std::to_string(VK_DOWN) + " ");
    EXPECT_EQ(grid->Row(), 2);  // the grid never saw the key down
    EXPECT_EQ(log, "U");
}

TEST_F(MsgDrawGridTest, CoordinatesAreUnsigned16Bit) {
    int gx = 0, gy = 0;
    grid->OnLButtonUp = [&](vcl::TObject*, int x, int y, bool*) { gx = x, gy = y; };
    // The message is sent directly because the test needs exact coordinate words. As 16-bit values
    // -5 becomes 65536 - 5 = 65531 and -20 becomes 65516, and the event must pass them on without
    // sign extension.
    SendMessageA(grid->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-5), static_cast<WORD>(-20)));
    EXPECT_EQ(gx, 65531);
    EXPECT_EQ(gy, 65516);
    EXPECT_GE(gx, 65000);
}

TEST_F(MsgDrawGridTest, RightButtonsAndTheAfterHooks) {
    int rd = 0, ru = 0, widths = 0, painted = 0;
    grid->OnRButtonDown = [&](vcl::TObject*, int, int, bool*) { ++rd; };
    grid->OnRButtonUp = [&](vcl::TObject*, int, int, bool*) { ++ru; };
    grid->OnColWidthsChanged = [&](vcl::TObject*) { ++widths; };
    grid->OnPainted = [&](vcl::TObject*) { ++painted; };
    plat::test::click(grid->Handle(), 30, 30, plat::test::MouseButton::Right);
    plat::test::vclPump();
    EXPECT_EQ(rd, 1);
    EXPECT_EQ(ru, 1);
    grid->SetColWidths(1, 90);
    // Lower bounds are used here and for painting, since the number of notices one change causes
    // is not part of the contract.
    EXPECT_GE(widths, 1);
    grid->Invalidate();
    plat::test::vclPump();
    EXPECT_GE(painted, 1);
}

}  // namespace
