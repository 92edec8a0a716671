// The report list view with its flat header, the tree view and the date entry on one form,
// against a reviewed golden.
#include "controls/xpdatetimepicker.h"
#include "controls/xplistview.h"
#include "controls/xptreeview.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Builds a three-column report list, a tree with one expanded node and a date entry on a
// borderless form, then compares a single picture of them. The mouse and the caret are settled
// before the last pump, so neither can alter the picture.
class ListsForm : public ctltest::FormFixture {};

TEST_F(ListsForm, NormalStatesMatchTheGolden) {
    vcl::TForm* form = makeForm(320, 160);
    form->SetBorderStyle(vcl::bsNone);
    form->SetColor(vcl::clBtnFace);
    auto* lv = new zqctl::TXPListView(form);
    lv->SetViewStyle(vcl::vsReport);
    lv->SetParent(form);
    lv->SetBounds(8, 8, 180, 144);
    const vcl::TAlignment aligns[] = {vcl::taLeftJustify, vcl::taCenter, vcl::taRightJustify};
    for (vcl::TAlignment a : aligns) {
        vcl::TListColumn* c = lv->Columns()->Add();
        c->SetCaption("AB");
        // Three columns of 56 take 168 of the list's 180 pixels, so the header also has an empty
        // stretch after the last column.
        c->SetWidth(56);
        c->SetAlignment(a);
    }
    for (int i = 0; i < 4; ++i) {
        vcl::TListItem* it = lv->Items()->Add();
        it->SetCaption("A");
        it->SubItems()->Add("BB");
        it->SubItems()->Add("C");
    }
    auto* tv = new zqctl::TXPTreeView(form);
    tv->SetParent(form);
    tv->SetBounds(196, 8, 116, 110);
    vcl::TTreeNode* root = tv->Items()->Add(nullptr, "AAA");
    tv->Items()->AddChild(root, "BB");
    // Expanding comes after the child is added, as a node without children has nothing to open;
    // false opens this level only.
    root->Expand(false);
    auto* dt = new zqctl::TXPDateTimePicker(form);
    dt->SetParent(form);
    dt->SetBounds(196, 128, 116, 22);
    form->Show();
    // The corner point lies outside all three controls, which end at x = 312 and y = 152, so none
    // is drawn hot.
    plat::test::mouseMove(form->Handle(), 316, 156);
    plat::test::setCaretBlink(false);
    plat::test::vclPump();
    plat::test::expectGolden(plat::test::screenshot(form->Handle(), false), CONTROLS_GOLDEN_DIR, "controlset_lists_normal");
}

}  // namespace
