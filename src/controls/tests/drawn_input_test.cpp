// One table of injected input for every drawn button of the set: the look shown after each
// step (read from the pixels), the clicks, and the enter and exit notices raised.
#include <functional>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xppushradiobutton.h"
#include "controls/xpradiobutton.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using plat::test::MouseButton;
using zqctl::XPLook;

namespace {

// Where each member shows its look in one pixel, and that pixel's colour per look.
struct Probe {
    int x, y;
    COLORREF normal, hot, pressed;
};
// Buttons: row 2 of the face (the focus rectangle runs along y = 3). Check box: the first
// inside pixel of the 17-pixel-high box (top 2). Radio: picture entry (4, 2) at (1, T), T = 2.
constexpr Probe kButtonProbe{20, 2, 0xFFFFFF, 0xCFF0FF, 0xC1CCD1};
constexpr Probe kBoxProbe{2, 3, 0xD7DCDC, 0xCFF0FF, 0xA7B0B0};
constexpr Probe kRadioProbe{5, 4, 0xDBE0E0, 0x9CDFFE, 0xADB7B7};

class DrawnInputTest : public ctltest::FormFixture {
protected:
    template <class T>
    T* setUp(int w, int h) {
        form = makeForm(300, 200);
        auto* c = new T(form);
        c->SetParent(form);
        c->SetBounds(10, 10, w, h);
        other = new vcl::TEdit(form);
        other->SetParent(form);
        other->SetBounds(150, 10, 80, 22);
        c->OnEnter = [this](vcl::TObject*) { log += "E"; };
        c->OnExit = [this](vcl::TObject*) { log += "X"; };
        c->OnClick = [this](vcl::TObject*) { log += "C"; };
        form->Show();
        other->SetFocus();
        plat::test::vclPump();
        log.clear();
        control = c;
        return c;
    }
    COLORREF shown(const Probe& p) {
        plat::test::vclPump();
        return plat::test::pixel(plat::test::screenshot(control->Handle(), false), p.x, p.y);
    }
    COLORREF lookColour(const Probe& p, XPLook l) {
        return l == XPLook::Hot ? p.hot : l == XPLook::Pressed ? p.pressed : p.normal;
    }
    struct Step {
        const char* what;
        XPLook look;
        const char* events;  // enter, exit and click notices raised by the step
    };
    // The sequence every member goes through; the expected looks and notices differ.
    void run(const Probe& p, const std::vector<Step>& want) {
        HWND h = control->Handle(), f = form->Handle();
        const std::vector<std::function<void()>> acts = {
            [&] { plat::test::mouseMove(h, 12, 8); },                                   // move in
            [&] { plat::test::injectButton(h, 12, 8, MouseButton::Left, true); },       // press
            [&] { plat::test::mouseMove(f, 250, 150); },                                // out held
            [&] { plat::test::mouseMove(h, 12, 9); },                                   // back held
            [&] { plat::test::injectButton(h, 12, 9, MouseButton::Left, false); },      // release
            [&] { plat::test::mouseMove(f, 250, 150); },                                // leave
            [&] { plat::test::key(VK_TAB); },                                           // focus away
            [&] { plat::test::key(VK_TAB, plat::test::Mods{true}); },                   // and back
            [&] { plat::test::click(h, 12, 8, MouseButton::Left, {}, 2); },             // double click
            [&] { plat::test::mouseMove(f, 250, 160); },                                // leave
        };
        ASSERT_EQ(acts.size(), want.size());
        for (size_t i = 0; i < acts.size(); ++i) {
            log.clear();
            acts[i]();
            plat::test::vclPump();
            EXPECT_EQ(shown(p), lookColour(p, want[i].look)) << want[i].what;
            EXPECT_EQ(log, want[i].events) << want[i].what;
        }
    }
    vcl::TForm* form = nullptr;
    vcl::TEdit* other = nullptr;
    vcl::TWinControl* control = nullptr;
    std::string log;
};

// Focus comes with a press: the VCL's enter notice and the member's own; going away by Tab
// gives both exits. A double click is two presses.
TEST_F(DrawnInputTest, FlatButton) {
    setUp<zqctl::TXPButton>(75, 23);
    run(kButtonProbe, {{"move in", XPLook::Hot, ""},
                       {"press", XPLook::Pressed, "EE"},
                       {"move out held", XPLook::Normal, ""},
                       {"move back held", XPLook::Pressed, ""},
                       {"release", XPLook::Hot, "C"},
                       {"leave", XPLook::Normal, ""},
                       {"tab away", XPLook::Normal, "XX"},
                       {"tab back", XPLook::Normal, "EE"},
                       {"double click", XPLook::Hot, "CC"},
                       {"leave again", XPLook::Normal, ""}});
}

// The focused box keeps the hot look; every release toggles it.
TEST_F(DrawnInputTest, CheckBox) {
    auto* c = setUp<zqctl::TXPCheckBox>(60, 17);
    run(kBoxProbe, {{"move in", XPLook::Hot, ""},
                    {"press", XPLook::Pressed, "EE"},
                    {"move out held", XPLook::Hot, ""},
                    {"move back held", XPLook::Pressed, ""},
                    {"release", XPLook::Hot, "C"},
                    {"leave", XPLook::Hot, ""},
                    {"tab away", XPLook::Normal, "XX"},
                    {"tab back", XPLook::Hot, "EE"},
                    {"double click", XPLook::Hot, "CC"},
                    {"leave again", XPLook::Hot, ""}});
    EXPECT_TRUE(c->Checked());
}

TEST_F(DrawnInputTest, RadioButton) {
    auto* r = setUp<zqctl::TXPRadioButton>(60, 17);
    run(kRadioProbe, {{"move in", XPLook::Hot, ""},
                      {"press", XPLook::Pressed, "E"},
                      {"move out held", XPLook::Normal, ""},
                      {"move back held", XPLook::Pressed, ""},
                      {"release", XPLook::Hot, "C"},
                      {"leave", XPLook::Normal, ""},
                      {"tab away", XPLook::Normal, "X"},
                      {"tab back", XPLook::Normal, "E"},
                      {"double click", XPLook::Hot, ""},
                      {"leave again", XPLook::Normal, ""}});
    EXPECT_TRUE(r->Checked());
}

// Checked after the first click: the pressed look stays whatever the mouse does.
TEST_F(DrawnInputTest, PushRadioButton) {
    auto* r = setUp<zqctl::TXPPushRadioButton>(75, 23);
    run(kButtonProbe, {{"move in", XPLook::Hot, ""},
                       {"press", XPLook::Pressed, "E"},
                       {"move out held", XPLook::Normal, ""},
                       {"move back held", XPLook::Pressed, ""},
                       {"release", XPLook::Pressed, "C"},
                       {"leave", XPLook::Pressed, ""},
                       {"tab away", XPLook::Pressed, "X"},
                       {"tab back", XPLook::Pressed, "E"},
                       {"double click", XPLook::Pressed, ""},
                       {"leave again", XPLook::Pressed, ""}});
    EXPECT_TRUE(r->Checked());
}

}  // namespace

namespace {

// Pressed elsewhere and dragged in: the member shows pressed while the edit keeps the focus,
// raises its own OnEnter at that paint and OnExit at the first paint that finds it neither
// pressed nor focused.
template <class T>
void PressedWithoutFocus(DrawnInputTest* t, T* c, vcl::TEdit* other, vcl::TForm* form, const Probe& p, std::string& log,
                         const std::function<COLORREF()>& shown, COLORREF afterLeave) {
    (void)t;
    HWND h = c->Handle(), f = form->Handle();
    plat::test::mouseMove(h, 12, 8);
    plat::test::vclPump();
    EXPECT_EQ(shown(), p.hot);
    // The move the system sends for a button held down elsewhere and dragged over the member.
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 9));
    EXPECT_EQ(shown(), p.pressed);
    EXPECT_EQ(log, "E");
    EXPECT_TRUE(other->Focused());
    c->Invalidate();
    plat::test::vclPump();
    EXPECT_EQ(log, "E");  // no second enter at the next paint
    plat::test::mouseMove(f, 250, 150);
    plat::test::vclPump();
    EXPECT_EQ(shown(), afterLeave);
    EXPECT_EQ(log, "EX");
    c->Invalidate();
    EXPECT_EQ(shown(), p.normal);
    EXPECT_TRUE(other->Focused());
}

TEST_F(DrawnInputTest, ButtonPressedWhileAnotherControlKeepsTheFocus) {
    auto* b = setUp<zqctl::TXPButton>(75, 23);
    PressedWithoutFocus(this, b, other, form, kButtonProbe, log, [&] { return shown(kButtonProbe); }, kButtonProbe.normal);
}

TEST_F(DrawnInputTest, CheckBoxPressedWhileAnotherControlKeepsTheFocus) {
    auto* c = setUp<zqctl::TXPCheckBox>(60, 17);
    // The box chooses its look before its caption paint clears the entered flag (without
    // invalidating): the leave's repaint still shows hot, the next paint normal.
    PressedWithoutFocus(this, c, other, form, kBoxProbe, log, [&] { return shown(kBoxProbe); }, kBoxProbe.hot);
    EXPECT_FALSE(c->Checked());
}

}  // namespace
