// One form holding every member built so far, in its normal state and with hot and pressed
// states driven by input, compared with reviewed goldens; and the GDI object count after many
// repaints of the whole form.
#include <string>

#include "controls/msgdrawgrid.h"
#include "controls/ownerdrawpanel.h"
#include "controls/panelex.h"
#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xpchecklistbox.h"
#include "controls/xpedit.h"
#include "controls/xpeditex.h"
#include "controls/xplistbox.h"
#include "controls/xppriceeditex.h"
#include "controls/xppushradiobutton.h"
#include "controls/xpradiobutton.h"
#include "controls/xpmemo.h"
#include "controls/xprichedit.h"
#include "controls/xpstringgrid.h"
#include "controls/xpupdown.h"
#include "controls/zorqscrollbar.h"
#include "controls/zorqtabset.h"
#include "plat/gdi_surface.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Each test starts with build(), which creates the form, fills it through put() and shows it; the
// member pointers are null until then. One test photographs the form untouched, one clicks the
// check box and holds the button down before its picture, and one repaints the form in a loop and
// compares counts of live GDI objects. The drawing handlers are assigned before the form is shown,
// so the first paint already uses them.
class ControlSetForm : public ctltest::FormFixture {
protected:
    template <class T>
    T* put(int x, int y, int w, int h) {
        // The form is both the owner, which frees the control with itself, and the parent the
        // control is shown in, so form must be set before the first call.
        auto* c = new T(form);
        c->SetParent(form);
        c->SetBounds(x, y, w, h);
        return c;
    }
    void build() {
        // The layout has to stay inside this size to be in the picture: the rightmost members end
        // at x = 392 (296 + 96) and the lowest at y = 296 (274 + 22).
        form = makeForm(400, 300);
        form->SetBorderStyle(vcl::bsNone);
        form->SetColor(vcl::clBtnFace);
        btn = put<zqctl::TXPButton>(8, 8, 75, 23);
        auto* def = put<zqctl::TXPButton>(90, 8, 75, 23);
        def->SetDefault(true);
        auto* red = put<zqctl::TXPButton>(172, 8, 40, 30);
        // The colour's low byte is red, so 0x0000FF is pure red, not blue.
        red->SetFaceColor(static_cast<vcl::TColor>(0x0000FF));
        auto* off = put<zqctl::TXPButton>(220, 8, 75, 23);
        off->SetEnabled(false);
        box = put<zqctl::TXPCheckBox>(8, 44, 17, 17);
        auto* box2 = put<zqctl::TXPCheckBox>(30, 44, 17, 17);
        box2->SetChecked(true);
        auto* box3 = put<zqctl::TXPCheckBox>(52, 44, 17, 17);
        box3->SetChecked(true);
        box3->SetEnabled(false);
        put<zqctl::TXPEdit>(80, 44, 80, 22);
        put<zqctl::TXPEditEx>(168, 44, 80, 22);
        put<zqctl::TXPPriceEdit>(256, 44, 80, 22);
        ud = put<zqctl::TXPUpDown>(340, 44, 16, 21);
        put<zqctl::TXPMemo>(8, 74, 90, 50);
        auto* lb = put<zqctl::TXPListBox>(104, 74, 90, 50);
        auto* clb = put<zqctl::TXPCheckListBox>(200, 74, 90, 50);
        put<zqctl::TXPRichEdit>(296, 74, 96, 50)->SetBorderStyle(vcl::bsSingle);
        auto* sg = put<zqctl::TXPStringGrid>(8, 132, 190, 80);
        sg->SetColCount(3);
        sg->SetRowCount(5);
        sg->SetFixedCols(0);
        sg->SetCol(1);  // the current cell in the middle column
        sg->SetDefaultColWidth(50);
        sg->SetDefaultRowHeight(16);
        auto* odp = put<zqctl::TOwnerDrawPanel>(206, 132, 90, 40);
        odp->SetColor(static_cast<vcl::TColor>(0xC08040));
        put<zqctl::TPanelEx>(302, 132, 90, 40);
        auto* mg = put<zqctl::TMsgDrawGrid>(206, 180, 186, 60);
        mg->SetColCount(4);
        mg->SetRowCount(4);
        mg->SetDefaultColWidth(40);
        // Four rows of 16 need 64 pixels but the grid is 60 high, so the last row cannot show in
        // full.
        mg->SetDefaultRowHeight(16);
        tabs = put<zqctl::TZorqTabSet>(8, 250, 200, 20);
        for (const char* t : {"AAAA", "BBBB", "CCCC", "DDDD"}) tabs->Tabs()->Add(t);
        tabs->OnDrawBackGround = [](vcl::TObject*, HDC dc, RECT* r) {
            HBRUSH b = CreateSolidBrush(0x905030);
            FillRect(dc, r, b);
            DeleteObject(b);
        };
        tabs->OnDrawItem = [](vcl::TObject*, HDC dc, RECT* r, const vcl::String&, bool, bool hot) {
            HBRUSH b = CreateSolidBrush(hot ? 0x30B0F0 : 0xE0E0E0);
            // Leaving one pixel free at each side lets the background colour show between
            // neighbouring tabs. FillRect leaves out the right and bottom edges, so a tab spanning
            // 0 to 40 is filled from 1 to 38.
            RECT in{r->left + 1, 2, r->right - 1, r->bottom};
            FillRect(dc, &in, b);
            DeleteObject(b);
        };
        auto* r1 = put<zqctl::TXPRadioButton>(8, 276, 17, 17);
        r1->SetChecked(true);
        put<zqctl::TXPRadioButton>(30, 276, 17, 17);
        auto* p1 = put<zqctl::TXPPushRadioButton>(56, 274, 60, 22);
        p1->SetChecked(true);
        put<zqctl::TXPPushRadioButton>(120, 274, 60, 22);
        put<zqctl::TXPPriceEditEx>(216, 274, 80, 22)->SetDecimal(2);
        auto* sb = put<zqctl::TZorqScrollBar>(216, 250, 176, 17);
        sb->OnDraw = [](vcl::TObject*, HDC dc, RECT* r) {
            HBRUSH b = CreateSolidBrush(0xB99D7F);
            FillRect(dc, r, b);
            DeleteObject(b);
        };
        for (int i = 0; i < 3; ++i) lb->Items()->Add("");
        for (int i = 0; i < 3; ++i) clb->Items()->Add("");
        form->Show();
        plat::test::vclPump();
    }
    vcl::TForm* form = nullptr;
    zqctl::TXPButton* btn = nullptr;
    zqctl::TXPCheckBox* box = nullptr;
    zqctl::TXPUpDown* ud = nullptr;
    zqctl::TZorqTabSet* tabs = nullptr;
};

TEST_F(ControlSetForm, NormalStatesMatchTheGolden) {
    build();
    plat::test::expectGolden(plat::test::screenshot(form->Handle(), false), CONTROLS_GOLDEN_DIR, "controlset_normal");
}

TEST_F(ControlSetForm, HotAndPressedStatesMatchTheGolden) {
    // The box starts unchecked and a release toggles it, so the picture shows it checked as well
    // as hot.
    build();
    // The check box keeps the hot look while focused; the button is held down under the mouse.
    plat::test::click(box->Handle(), 5, 5);
    plat::test::vclPump();
    plat::test::resetInput();
    plat::test::mouseMove(btn->Handle(), 20, 10);
    plat::test::injectButton(btn->Handle(), 20, 10, plat::test::MouseButton::Left, true);
    plat::test::vclPump();
    // The picture has to be taken while the button is still down. It is compared only after the
    // release below, so the outcome of the comparison cannot leave the button held.
    auto img = plat::test::screenshot(form->Handle(), false);
    plat::test::injectButton(btn->Handle(), 20, 10, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
    plat::test::expectGolden(img, CONTROLS_GOLDEN_DIR, "controlset_hot_pressed");
}

TEST_F(ControlSetForm, RepaintingEveryMemberAThousandTimesLeavesNoGdiObjects) {
    build();
    // Counted after build() has pumped the first paint, so objects the controls create once and
    // keep are already in the baseline.
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i) {
        // RDW_UPDATENOW paints inside the call; without it the invalidations would merge into far
        // fewer paints. RDW_ALLCHILDREN reaches the controls and RDW_FRAME their borders. One
        // brush lost per pass would raise the count by 1000.
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    }
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

}  // namespace
