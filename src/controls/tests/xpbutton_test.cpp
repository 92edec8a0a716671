/*
 * Checks the looks, focus events and clicks of a custom-painted button by reading pixels and an
 * event log. The fixture places the button beside an edit box, which gives focus somewhere to go,
 * and logs enter, exit and click as E, X and C. Tests inject input or change properties, pump the
 * queue, then compare one telling pixel with the colour of the expected look. The last test
 * repaints many times and compares the count of live GDI objects.
 */
#include "controls/xpbutton.h"

#include <string>

#include "plat/gdi_surface.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using plat::test::MouseButton;
using zqctl::TXPButton;

namespace {

// The pixel (20, 2) tells the looks apart: white in the normal gradient's first row, the top
// lines of the default, hot and pressed faces otherwise.
constexpr COLORREF kNormalTop = 0xFFFFFF, kDefaultTop = 0xFFE7CE, kHotTop = 0xCFF0FF, kPressedTop = 0xC1CCD1;

class XPButtonTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(300, 200);
        other = new vcl::TEdit(form);
        other->SetParent(form);
        other->SetBounds(150, 10, 80, 22);
        btn = new TXPButton(form);
        btn->SetParent(form);
        btn->SetBounds(10, 10, 75, 23);
        btn->OnEnter = [this](vcl::TObject*) { log += "E"; };
        btn->OnExit = [this](vcl::TObject*) { log += "X"; };
        btn->OnClick = [this](vcl::TObject*) { log += "C"; };
        form->Show();
        plat::test::vclPump();
        // Drops what showing the form may have logged, so tests can compare the log as a whole.
        log.clear();
    }
    COLORREF top() {
        // Pumps first so that a pending repaint is on the screen before the picture is taken.
        plat::test::vclPump();
        auto img = plat::test::screenshot(btn->Handle(), false);
        return plat::test::pixel(img, 20, 2);
    }
    vcl::TForm* form = nullptr;
    vcl::TEdit* other = nullptr;
    TXPButton* btn = nullptr;
    std::string log;
};

TEST_F(XPButtonTest, TheWindowIsAnOwnerDrawnButtonAndStaysOne) {
    // The low style bits hold the button type, and 0xB is BS_OWNERDRAW.
    EXPECT_EQ(GetWindowLongA(btn->Handle(), GWL_STYLE) & 0x1F, 0xB);
    // Asks for the ordinary default-button type, which would end owner drawing if the control let
    // it through.
    SendMessageA(btn->Handle(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(GetWindowLongA(btn->Handle(), GWL_STYLE) & 0x1F, 0xB);
}

TEST_F(XPButtonTest, ShownPixelsAreTheNormalLookOverTheParentsBackground) {
    plat::test::vclPump();
    auto img = plat::test::screenshot(btn->Handle(), false);
    ASSERT_EQ(img.width, 75);
    ASSERT_EQ(img.height, 23);
    // The corner lies outside the rounded shape and shows the form's colour; both ring colours are
    // derived from it.
    COLORREF bg = plat::test::pixel(img, 0, 0);
    EXPECT_EQ(bg, vcl::ColorToRGB(form->Color()));
    EXPECT_EQ(plat::test::pixel(img, 1, 0), zqctl::XPDarkRing(bg));
    EXPECT_EQ(plat::test::pixel(img, 74, 5), zqctl::XPLightRing(bg));
    EXPECT_EQ(plat::test::pixel(img, 3, 1), 0x743C00u);
    const int H = 23;
    for (int y = 4; y <= H - 6; ++y) {
        int k = y - 2;
        // The gradient starts white at y = 2 and darkens by integer division over H - 8 = 15
        // steps. At y = 4, k is 2 and the colour is RGB(253, 253, 253); at y = 17, k is 15 and it
        // is RGB(240, 240, 234).
        EXPECT_EQ(plat::test::pixel(img, 30, y), RGB(255 - 15 * k / (H - 8), 255 - 15 * k / (H - 8), 255 - 21 * k / (H - 8)));
    }
    btn->SetDefault(true);
    EXPECT_EQ(top(), kDefaultTop);
    // The button is still the default one here, so the disabled look must win over the default
    // look.
    btn->SetEnabled(false);
    EXPECT_EQ(top(), 0xEAF4F5u);
}

TEST_F(XPButtonTest, FaceColourPaintsTheFaceFlat) {
    btn->SetFaceColor(static_cast<vcl::TColor>(0x0000FF));
    plat::test::vclPump();
    auto img = plat::test::screenshot(btn->Handle(), false);
    EXPECT_EQ(plat::test::pixel(img, 30, 10), 0x0000FFu);
    // Row 2 is the first face row and has the flat colour too, while the frame pixel above it
    // keeps the normal look's value.
    EXPECT_EQ(plat::test::pixel(img, 3, 2), 0x0000FFu);
    EXPECT_EQ(plat::test::pixel(img, 3, 1), 0x743C00u);
    EXPECT_EQ(plat::test::pixel(img, 2, 2), 0xA27D55u);
}

TEST_F(XPButtonTest, LooksFollowInjectedMouseInput) {
    HWND h = btn->Handle();
    HWND f = form->Handle();
    struct Step { const char* what; std::function<void()> act; COLORREF look; };
    // The order matters, because each step starts from the state the one before it left: the
    // button is down from the press to the release, and moving out and back changes the look
    // without ending the press.
    const Step steps[] = {
        {"move in", [&] { plat::test::mouseMove(h, 20, 10); }, kHotTop},
        {"press", [&] { plat::test::injectButton(h, 20, 10, MouseButton::Left, true); }, kPressedTop},
        // Leaving the client area posts the leave notice even while the button is held.
        {"move out held", [&] { plat::test::mouseMove(h, 100, 10); }, kNormalTop},
        {"move back held", [&] { plat::test::mouseMove(h, 20, 11); }, kPressedTop},
        {"release", [&] { plat::test::injectButton(h, 20, 11, MouseButton::Left, false); }, kHotTop},
        {"leave", [&] { plat::test::mouseMove(f, 250, 150); }, kNormalTop},
    };
    for (const Step& s : steps) {
        s.act();
        plat::test::vclPump();
        // The focus rectangle runs along y = 3, so row 2 shows the face alone.
        EXPECT_EQ(top(), s.look) << s.what;
    }
    // Focused by the press: the VCL's enter notice and the button's own, then one click.
    EXPECT_EQ(log, "EEC");
}

TEST_F(XPButtonTest, ADoubleClickIsTwoPressesAndTwoClicks) {
    plat::test::click(btn->Handle(), 20, 10, MouseButton::Left, {}, 2);
    plat::test::vclPump();
    size_t clicks = 0;
    // Counts the clicks alone, since the first press also logs focus events.
    for (char c : log) clicks += c == 'C';
    EXPECT_EQ(clicks, 2u);
}

TEST_F(XPButtonTest, FocusRaisesOnEnterOnceAndLosingItOnExitOnce) {
    btn->SetFocus();
    plat::test::vclPump();
    btn->Invalidate();
    plat::test::vclPump();
    btn->Invalidate();
    plat::test::vclPump();
    // The VCL's own enter notice and the button's, once each; the paints add none.
    EXPECT_EQ(log, "EE");
    other->SetFocus();
    plat::test::vclPump();
    EXPECT_EQ(log, "EEXX");
}

TEST_F(XPButtonTest, RepaintingLeavesNoGdiObjects) {
    plat::test::vclPump();
    // Taken after a pump, so objects made by the first paint are already counted.
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i) {
        InvalidateRect(btn->Handle(), nullptr, FALSE);
        // Forces a paint in each round; without it the invalidations would merge into a single
        // paint and the loop would prove little.
        UpdateWindow(btn->Handle());
    }
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

}  // namespace
