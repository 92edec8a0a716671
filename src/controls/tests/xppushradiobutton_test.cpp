/*
 * Tests the push-style radio button on a live form: checking one clears its sibling, and the look
 * follows. The first test samples screen pixels, the second records the rectangle handed to the
 * caption handler.
 */
#include "controls/xppushradiobutton.h"

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TXPPushRadioButton;

namespace {

class PushRadioTest : public ctltest::FormFixture {};

TEST_F(PushRadioTest, ACheckedButtonLooksPressedAndTurnsNormalWhenASiblingIsClicked) {
    vcl::TForm* form = makeForm(300, 100);
    auto* a = new TXPPushRadioButton(form);
    a->SetParent(form);
    a->SetBounds(10, 10, 75, 23);
    auto* b = new TXPPushRadioButton(form);
    b->SetParent(form);
    b->SetBounds(100, 10, 75, 23);
    form->Show();
    a->SetChecked(true);
    plat::test::vclPump();
    // The low style bits hold the button type; 0xB is BS_OWNERDRAW.
    EXPECT_EQ(GetWindowLongA(a->Handle(), GWL_STYLE) & 0x1F, 0xB);
    auto top = [](TXPPushRadioButton* c) {
        plat::test::vclPump();
        return plat::test::pixel(plat::test::screenshot(c->Handle(), false), 20, 2);
    };
    EXPECT_EQ(top(a), 0xC1CCD1u);  // the pressed face
    EXPECT_EQ(top(b), 0xFFFFFFu);  // the normal gradient's first row
    plat::test::click(b->Handle(), 20, 10);
    plat::test::vclPump();
    // Takes the pointer off the buttons, so that hovering cannot colour the sampled row.
    plat::test::mouseMove(form->Handle(), 250, 80);
    plat::test::vclPump();
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    EXPECT_EQ(top(b), 0xC1CCD1u);
    EXPECT_EQ(top(a), 0xFFFFFFu);
}

}  // namespace

namespace {

TEST_F(PushRadioTest, OnDrawCaptionGetsTheInnerRectangleAndNothingElseIsWritten) {
    vcl::TForm* form = makeForm(300, 100);
    auto* a = new TXPPushRadioButton(form);
    a->SetParent(form);
    a->SetBounds(10, 10, 75, 23);
    a->SetCaption("AB");
    RECT got{};
    // The handler draws nothing, so any text in the log would come from the button itself.
    a->OnDrawCaption = [&](vcl::TObject*, HDC, RECT* r) { got = *r; };
    form->Show();
    plat::test::vclPump();
    // Logging starts after the first paint; the forced repaint below is then the only one
    // recorded.
    plat::test::GdiLog log;
    InvalidateRect(a->Handle(), nullptr, FALSE);
    UpdateWindow(a->Handle());
    log.stop();
    // The 75 x 23 client area less 4 pixels on each side.
    EXPECT_EQ(got.left, 4);
    EXPECT_EQ(got.top, 4);
    EXPECT_EQ(got.right, 71);
    EXPECT_EQ(got.bottom, 19);
    EXPECT_TRUE(log.texts().empty());
}

}  // namespace
