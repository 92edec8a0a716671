/*
 * Checks the drawing and mouse behaviour of a custom-painted check box through single pixels of
 * its screenshot. The fixture creates the form on first use and stacks each new box below the last
 * one. Most tests set a state or inject input, take a picture through the pumping helper and
 * compare pixels whose place follows from the control's height. The box is 13 pixels high, and its
 * top edge is half of the height left over.
 */
#include "controls/xpcheckbox.h"

#include <string>

#include "plat/gdi_surface.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using plat::test::MouseButton;
using zqctl::TXPCheckBox;

namespace {

class XPCheckBoxTest : public ctltest::FormFixture {
protected:
    TXPCheckBox* make(int w, int h, const char* caption = "") {
        if (!form) {
            form = makeForm(300, 200);
            form->Show();
        }
        auto* c = new TXPCheckBox(form);
        c->SetParent(form);
        // Boxes are 30 apart, at y = 10, 40, 70, so heights up to 30 do not overlap.
        c->SetBounds(10, 10 + 30 * count++, w, h);
        c->SetCaption(caption);
        plat::test::vclPump();
        return c;
    }
    plat::test::Image shot(TXPCheckBox* c) {
        plat::test::vclPump();
        return plat::test::screenshot(c->Handle(), false);
    }
    vcl::TForm* form = nullptr;
    int count = 0;
};

TEST_F(XPCheckBoxTest, BoxSitsAtHalfTheSpareHeightAndShowsTheCheckStateSetByCode) {
    for (int h : {13, 17, 20}) {
        TXPCheckBox* c = make(60, h);
        // Integer division rounds down: heights 13, 17 and 20 give a top of 0, 2 and 3.
        const int top = (h - 13) / 2;
        auto img = shot(c);
        EXPECT_EQ(plat::test::pixel(img, 1, top), 0x80511Cu) << h;
        EXPECT_EQ(plat::test::pixel(img, 2, top + 1), 0xD7DCDCu) << h;
        EXPECT_EQ(plat::test::pixel(img, 10, top + 3), 0xEFF1F1u) << h;  // u = 8, v = 2, d = 10
        c->SetChecked(true);
        img = shot(c);
        // The same pixel that showed the inside gradient is now part of the check mark, as is a
        // second one lower down.
        EXPECT_EQ(plat::test::pixel(img, 10, top + 3), 0x21A121u) << h;
        EXPECT_EQ(plat::test::pixel(img, 6, top + 9), 0x21A121u) << h;
        c->SetChecked(false);
        img = shot(c);
        // Unchecking must repaint, or the old mark would still be there.
        EXPECT_NE(plat::test::pixel(img, 6, top + 9), 0x21A121u) << h;
    }
}

TEST_F(XPCheckBoxTest, ClickTogglesAndLooksFollowTheMouse) {
    TXPCheckBox* c = make(60, 17);
    int clicks = 0;
    c->OnClick = [&](vcl::TObject*) { ++clicks; };
    HWND h = c->Handle();
    // (2, top + 1) is the inside's d = 0 pixel: 0xD7DCDC normal, 0xCFF0FF hot, 0xA7B0B0 pressed.
    auto corner = [&] { return plat::test::pixel(shot(c), 2, 3); };
    // x = 30 lies to the right of the box, so hover and press have to work over the whole control.
    plat::test::mouseMove(h, 30, 5);
    plat::test::vclPump();
    EXPECT_EQ(corner(), 0xCFF0FFu);
    plat::test::injectButton(h, 30, 5, MouseButton::Left, true);
    plat::test::vclPump();
    EXPECT_EQ(corner(), 0xA7B0B0u);
    plat::test::injectButton(h, 30, 5, MouseButton::Left, false);
    plat::test::vclPump();
    // The state changes and OnClick is raised once by the full press and release.
    EXPECT_TRUE(c->Checked());
    EXPECT_EQ(clicks, 1);
    // Focused by the click: stays hot when the mouse goes elsewhere.
    plat::test::mouseMove(form->Handle(), 250, 150);
    plat::test::vclPump();
    EXPECT_EQ(corner(), 0xCFF0FFu);
    EXPECT_EQ(plat::test::pixel(shot(c), 10, 5), 0x21A121u);
}

TEST_F(XPCheckBoxTest, DisabledCheckedBoxIsGreyOnTheParentsBackground) {
    TXPCheckBox* c = make(60, 17);
    c->SetChecked(true);
    c->SetEnabled(false);
    auto img = shot(c);
    COLORREF bg = plat::test::pixel(img, 0, 0);
    // For height 17 the top is 2, so (1, 2) and (13, 14) are opposite corners of the box frame.
    EXPECT_EQ(plat::test::pixel(img, 1, 2), 0xBBC8CAu);
    EXPECT_EQ(plat::test::pixel(img, 13, 14), 0xBBC8CAu);
    // The inside shows the parent's colour when disabled, and the mark takes the same grey as the
    // frame.
    EXPECT_EQ(plat::test::pixel(img, 3, 4), bg);
    EXPECT_EQ(plat::test::pixel(img, 10, 5), 0xBBC8CAu);
}

TEST_F(XPCheckBoxTest, NoCaptionAtWidth17AndAWrappedOneWhenWider) {
    TXPCheckBox* narrow = make(17, 17, "ABCDEFGH");
    auto img = shot(narrow);
    COLORREF bg = plat::test::pixel(img, 0, 0);
    // Columns 14 to 16 are what remains right of the box at width 17; any caption ink would show
    // there.
    for (int y = 0; y < 17; ++y)
        for (int x = 14; x < 17; ++x) EXPECT_EQ(plat::test::pixel(img, x, y), bg) << x << "," << y;

    TXPCheckBox* wide = make(60, 28, "AAAA BBBB CCCC");
    img = shot(wide);
    bg = plat::test::pixel(img, 0, 0);
    // The lambda reads img and bg by reference, so both must already belong to the wide box. Its
    // columns start at 19, clear of the box itself.
    auto rowHasInk = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 19; x < 60; ++x)
                if (plat::test::pixel(img, x, y) != bg) return true;
        return false;
    };
    EXPECT_TRUE(rowHasInk(0, 8));    // the first line starts at the top
    EXPECT_TRUE(rowHasInk(14, 28));  // and the caption goes on below
}

TEST_F(XPCheckBoxTest, RepaintingLeavesNoGdiObjects) {
    // A caption and a check mark are set so that the repaint loop also runs the text and mark
    // drawing.
    TXPCheckBox* c = make(60, 17, "Box");
    c->SetChecked(true);
    plat::test::vclPump();
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i) {
        InvalidateRect(c->Handle(), nullptr, FALSE);
        // Makes each round paint at once, so 1000 invalidations do not collapse into one.
        UpdateWindow(c->Handle());
    }
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

}  // namespace
