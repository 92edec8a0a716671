// Members drawn from an image list: the picture of each look and check state, the entered flag
// choosing the hover picture, and no focus rectangle; the caption left out of a tiny button.
#include <memory>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "plat/gdi_surface.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "vcl/graphics.h"
#include "win/winapi.h"

using namespace win;
using plat::test::MouseButton;

namespace {

// Solid pictures, none of them white (white is the buttons' transparent colour).
const COLORREF kPictures[8] = {0x102030, 0x204060, 0x306090, 0x4080C0, 0x50A0F0, 0x600000, 0x007000, 0x000080};

// The form starts as null and each test makes its own, which must happen before pictures() is
// called because the image list takes the form as its owner.
class ImageStatesTest : public ctltest::FormFixture {
protected:
    vcl::TImageList* pictures(int w, int h) {
        auto* list = new vcl::TImageList(form);
        list->SetWidth(w);
        list->SetHeight(h);
        vcl::TBitmap bmp;
        // All eight pictures are painted side by side into one strip, which the list cuts into
        // cells of its own width. With w = 17, picture 2 covers columns 34 to 50. The list's size
        // must therefore be set before the strip is added.
        bmp.SetSize(w * 8, h);
        for (int i = 0; i < 8; ++i) {
            bmp.Canvas()->Brush()->SetColor(static_cast<vcl::TColor>(kPictures[i]));
            bmp.Canvas()->FillRect(vcl::TRect(i * w, 0, (i + 1) * w, h));
        }
        list->Add(&bmp, nullptr);
        return list;
    }
    // The picture shown, or -1 when the control's pixels are not one solid picture.
    int shownPicture(vcl::TWinControl* c) {
        // Pending paints are handled first, so the screenshot shows the state just set by the
        // test.
        plat::test::vclPump();
        auto img = plat::test::screenshot(c->Handle(), false);
        COLORREF first = plat::test::pixel(img, 0, 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (plat::test::pixel(img, x, y) != first) return -1;
        for (int i = 0; i < 8; ++i)
            if (kPictures[i] == first) return i;
        return -1;
    }
    vcl::TForm* form = nullptr;
};

TEST_F(ImageStatesTest, ButtonPicturesAndTheEnteredFlagWithoutFocusRectangle) {
    form = makeForm(300, 200);
    // A second control that can hold the focus, so the button can be looked at both without and
    // with it.
    auto* other = new vcl::TEdit(form);
    other->SetParent(form);
    other->SetBounds(150, 10, 80, 22);
    auto* b = new zqctl::TXPButton(form);
    b->SetParent(form);
    b->SetBounds(10, 10, 40, 30);
    b->SetImages(pictures(40, 30));
    // A different picture for each look, so the index read back from the pixels names the look
    // that was drawn.
    b->SetImageNormal(0), b->SetImageHover(1), b->SetImageDown(2), b->SetImageDisable(3);
    form->Show();
    other->SetFocus();
    plat::test::vclPump();
    HWND h = b->Handle();
    EXPECT_EQ(shownPicture(b), 0);
    plat::test::mouseMove(h, 5, 5);
    EXPECT_EQ(shownPicture(b), 1);
    plat::test::injectButton(h, 5, 5, MouseButton::Left, true);
    EXPECT_EQ(shownPicture(b), 2);
    // The click leaves the focus on the button, which the next block relies on once the mouse has
    // gone.
    plat::test::injectButton(h, 5, 5, MouseButton::Left, false);
    // Focused and entered: the hover picture with the mouse elsewhere, and no focus rectangle
    // (the picture stays one solid colour).
    plat::test::mouseMove(form->Handle(), 250, 150);
    EXPECT_TRUE(b->Focused());
    EXPECT_TRUE(b->Entered());
    EXPECT_EQ(shownPicture(b), 1);
    // Moving the focus away ends the entered state, and with the mouse already elsewhere the
    // normal picture returns.
    other->SetFocus();
    EXPECT_EQ(shownPicture(b), 0);
    b->SetEnabled(false);
    EXPECT_EQ(shownPicture(b), 3);
    // The index setters repaint at once.
    b->SetImageDisable(4);
    EXPECT_EQ(shownPicture(b), 4);
}

TEST_F(ImageStatesTest, CheckBoxPictureForEveryLookAndCheckState) {
    form = makeForm(300, 200);
    auto* other = new vcl::TEdit(form);
    other->SetParent(form);
    other->SetBounds(150, 10, 80, 22);
    auto* c = new zqctl::TXPCheckBox(form);
    c->SetParent(form);
    c->SetBounds(10, 10, 17, 17);
    c->SetImages(pictures(17, 17));
    c->SetImageNormal(0), c->SetImageHover(1), c->SetImageDown(2), c->SetImageDisable(3);
    c->SetImageChecked(4), c->SetImageCheckedHover(5), c->SetImageCheckedDown(6), c->SetImageCheckedDisable(7);
    form->Show();
    other->SetFocus();
    plat::test::vclPump();
    HWND h = c->Handle();
    HWND f = form->Handle();
    struct Row { bool checked; const char* look; int picture; };
    // The expected picture is the look's position, plus 4 when checked: pressed is 2 unchecked and
    // 6 checked.
    const Row rows[] = {{false, "normal", 0}, {false, "hot", 1}, {false, "pressed", 2}, {false, "disabled", 3},
                        {true, "normal", 4},  {true, "hot", 5},  {true, "pressed", 6},  {true, "disabled", 7}};
    for (const Row& r : rows) {
        // No double click from the previous row's press.
        plat::test::resetInput();
        // Every row starts from the same state: enabled again after a disabled row, focus on the
        // edit and mouse off the box. Without this, focus or hover left by one row could choose
        // the picture of the next.
        c->SetEnabled(true);
        c->SetChecked(r.checked);
        other->SetFocus();
        plat::test::mouseMove(f, 250, 150);
        plat::test::vclPump();
        // Copied into a string so that the comparisons below compare text and not pointers.
        const std::string look = r.look;
        if (look == "hot") plat::test::mouseMove(h, 5, 5);
        if (look == "pressed") plat::test::injectButton(h, 5, 5, MouseButton::Left, true);
        if (look == "disabled") c->SetEnabled(false);
        EXPECT_EQ(shownPicture(c), r.picture) << r.checked << " " << r.look;
        // Out with the button held, released there: no click.
        plat::test::mouseMove(f, 250, 150);
        if (look == "pressed") plat::test::injectButton(f, 250, 150, MouseButton::Left, false);
        plat::test::vclPump();
        // Showing a look must not change the check state, and the press in particular must not
        // have counted as a click.
        EXPECT_EQ(c->Checked(), r.checked);
    }
}

TEST_F(ImageStatesTest, AnIndexOutsideTheListDrawsNoPicture) {
    form = makeForm(300, 200);
    // Two ways to be out of range: the button gets a list without any pictures, while the check
    // box gets index 99 in a list of eight.
    auto* empty = new vcl::TImageList(form);
    auto* b = new zqctl::TXPButton(form);
    b->SetParent(form);
    b->SetBounds(10, 10, 40, 30);
    b->SetImages(empty);
    auto* c = new zqctl::TXPCheckBox(form);
    c->SetParent(form);
    c->SetBounds(10, 50, 17, 17);
    c->SetImages(pictures(17, 17));
    c->SetImageNormal(99);
    form->Show();
    plat::test::vclPump();
    // Only the background fill under both: one colour, none of the pictures'.
    for (vcl::TWinControl* w : {static_cast<vcl::TWinControl*>(b), static_cast<vcl::TWinControl*>(c)}) {
        auto img = plat::test::screenshot(w->Handle(), false);
        const COLORREF bg = plat::test::pixel(img, 0, 0);
        // A single colour alone would not prove it, since a drawn picture is one solid colour too.
        // The background must also differ from all eight.
        for (COLORREF p : kPictures) EXPECT_NE(bg, p);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) ASSERT_EQ(plat::test::pixel(img, x, y), bg) << x << "," << y;
    }
}

TEST_F(ImageStatesTest, AButtonUnderNinePixelsDrawsNoCaption) {
    form = makeForm(300, 200);
    struct Case { int w, h; bool caption; };
    // Both sides must be at least 9 pixels. 75x8 and 8x23 each fail on one side, 8x8 fails on
    // both, and 9x9 is the smallest size here that still shows its caption.
    const Case cases[] = {{75, 23, true}, {75, 8, false}, {8, 23, false}, {8, 8, false}, {9, 9, true}};
    for (const Case& k : cases) {
        auto* b = new zqctl::TXPButton(form);
        b->SetParent(form);
        b->SetBounds(10, 10, k.w, k.h);
        b->SetCaption("AB");
        form->Show();
        plat::test::vclPump();
        // Logging starts after the first paint has been pumped, so the records come from the
        // forced repaint below.
        plat::test::GdiLog log;
        InvalidateRect(b->Handle(), nullptr, FALSE);
        // Paints before it returns, so the text record, if there is one, is in the log before
        // log.stop().
        UpdateWindow(b->Handle());
        log.stop();
        bool drawn = false;
        for (const auto& r : log.records()) drawn = drawn || r.op == plat::gdi::GdiRecord::Text;
        EXPECT_EQ(drawn, k.caption) << k.w << "x" << k.h;
        // The next button takes the same place on the form, so this one has to go first or the two
        // would overlap.
        b->Free();
    }
}

}  // namespace
