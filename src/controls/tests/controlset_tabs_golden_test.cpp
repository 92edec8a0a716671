// The combo box, the page control and the tab control on one form, in their normal states and
// with the hot and pressed states driven by input, against reviewed goldens; and the GDI count
// after many repaints of the form.
#include "controls/xpcombobox.h"
#include "controls/xppagecontrol.h"
#include "controls/xptabcontrol.h"
#include "plat/gdi_surface.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

class TabsForm : public ctltest::FormFixture {
protected:
    template <class T>
    T* put(int x, int y, int w, int h) {
        auto* c = new T(form);
        c->SetParent(form);
        c->SetBounds(x, y, w, h);
        return c;
    }
    void build() {
        form = makeForm(320, 160);
        form->SetBorderStyle(vcl::bsNone);
        form->SetColor(vcl::clBtnFace);
        list = put<zqctl::TXPComboBox>(8, 8, 100, 22);
        list->SetStyle(vcl::csDropDownList);
        drop = put<zqctl::TXPComboBox>(116, 8, 100, 22);
        auto* off = put<zqctl::TXPComboBox>(224, 8, 88, 22);
        off->SetEnabled(false);
        pages = put<zqctl::TXPPageControl>(8, 40, 148, 112);
        for (const char* c : {"AA", "BBB", "C"}) {
            auto* p = new vcl::TTabSheet(form);
            p->SetPageControl(pages);
            p->SetCaption(c);
        }
        pages->SetActivePageIndex(1);
        tabs = put<zqctl::TXPTabControl>(164, 40, 148, 112);
        for (const char* c : {"AA", "BBB", "C"}) tabs->Tabs()->Add(c);
        tabs->SetTabIndex(0);
        form->Show();
        plat::test::mouseMove(form->Handle(), 316, 156);
        plat::test::vclPump();
    }
    vcl::TForm* form = nullptr;
    zqctl::TXPComboBox *list = nullptr, *drop = nullptr;
    zqctl::TXPPageControl* pages = nullptr;
    zqctl::TXPTabControl* tabs = nullptr;
};

TEST_F(TabsForm, NormalStatesMatchTheGolden) {
    build();
    plat::test::expectGolden(plat::test::screenshot(form->Handle(), false), CONTROLS_GOLDEN_DIR, "controlset_tabs_normal");
}

TEST_F(TabsForm, HotAndPressedStatesMatchTheGolden) {
    build();
    // The cursor over the tab control's last tab at its paint (the tab set keeps that look
    // until it paints again), then over the second combo's button (hot); the first combo's
    // button pressed by a press message (its list opens below the form's picture).
    const vcl::TRect last = tabs->TabRect(2);
    POINT pt{last.Left + 3, last.Top + 5};
    ClientToScreen(tabs->Handle(), &pt);
    SetCursorPos(pt.x, pt.y);
    InvalidateRect(tabs->Handle(), nullptr, FALSE);
    plat::test::vclPump();
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(drop->Handle(), &info);
    plat::test::mouseMove(drop->Handle(), info.rcButton.left + 4, 8);
    plat::test::vclPump();
    GetComboBoxInfo(list->Handle(), &info);
    SendMessageA(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(info.rcButton.left + 4, 8));
    plat::test::vclPump();
    ASSERT_EQ(list->ButtonState(), zqctl::cbsPressed);
    ASSERT_EQ(drop->ButtonState(), zqctl::cbsHot);
    auto img = plat::test::screenshot(form->Handle(), false);
    list->SetDroppedDown(false);
    plat::test::expectGolden(img, CONTROLS_GOLDEN_DIR, "controlset_tabs_hot_pressed");
}

TEST_F(TabsForm, RepaintingAThousandTimesLeavesNoGdiObjects) {
    build();
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i)
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

}  // namespace
