/*
 * Checks the combo box's flat look and its button states in three ways: the drawing routine alone
 * on a memory bitmap, the live control under injected mouse input, and mouse messages sent
 * straight to its window. Expected pixels come from the colour constants and from Chevron(), which
 * both the bitmap test and the live test use. The fixture's make() builds a form with one combo
 * box, and button() and face() then read back where the button lies and which fill it shows. Input
 * and painting pass through the message queue, so the queue is pumped before results are read.
 */
#include "controls/xpcombobox.h"

#include <functional>
#include <set>
#include <utility>

#include "controls/flatframe.h"
#include "plat/gdi_surface.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using plat::test::MouseButton;
using zqctl::TXPComboBox;

namespace {

// COLORREF keeps red in the low byte, so 0xFBCFB7 is red B7, green CF, blue FB: a light blue.
constexpr COLORREF kNormal = 0xFBCFB7, kHot = 0xFDEFDD, kPressed = 0xF4A58A, kChevron = 0x85614D;

// The chevron pixels around (cx, cy) of the moved button rectangle.
std::set<std::pair<int, int>> Chevron(const RECT& moved) {
    // For {60, 0, 78, 20} cx is 60 + 17 / 2 = 68 and cy is 0 + 20 / 2 = 10. With an even size
    // there is no middle pixel: the column falls on the left of the two middle ones, the row on
    // the lower.
    const int cx = moved.left + (moved.right - moved.left - 1) / 2, cy = moved.top + (moved.bottom - moved.top) / 2;
    std::set<std::pair<int, int>> p{{cx - 3, cy - 2}, {cx + 3, cy - 2}, {cx, cy + 3}};
    // The rows from cy - 2 to cy + 3 form a thick V whose arms meet at cy + 1 and end in the
    // single pixel at cy + 3. The shape is symmetric about cx and at most nine pixels wide.
    for (int d : {-4, -3, -2, 2, 3, 4}) p.insert({cx + d, cy - 1});
    for (int d : {-3, -2, -1, 1, 2, 3}) p.insert({cx + d, cy});
    for (int d = -2; d <= 2; ++d) p.insert({cx + d, cy + 1});
    for (int d = -1; d <= 1; ++d) p.insert({cx + d, cy + 2});
    return p;
}

TEST(XPComboButtonLook, EveryPixelOfTheButtonAndTheEditEdgeInEachState) {
    const int W = 80, H = 22;
    const RECT button{60, 2, 78, 20};  // as the combo box reports it; drawn from y = 0
    const COLORREF own = 0x30D0F0, under = 0x123456;
    struct Case { int state; COLORREF fill; };
    for (const Case& k : {Case{zqctl::cbsNormal, kNormal}, Case{zqctl::cbsHot, kHot}, Case{zqctl::cbsPressed, kPressed}}) {
        SCOPED_TRACE(k.state);
        HDC dc = CreateCompatibleDC(nullptr);
        HDC screen = GetDC(nullptr);
        // The bitmap is made from the screen DC because a fresh memory DC holds a monochrome
        // bitmap, and one made to match it would lose the colours.
        HBITMAP bmp = CreateCompatibleBitmap(screen, W, H);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT all{0, 0, W, H};
        HBRUSH b = CreateSolidBrush(under);
        FillRect(dc, &all, b);
        DeleteObject(b);
        zqctl::DrawXPComboButton(dc, button, k.state, own);
        // The pixels are read while the bitmap is still selected. It must then be deselected
        // before DeleteObject, and all of this is done before the first ASSERT, which leaves the
        // test at once on a mismatch.
        auto img = plat::test::ImageOfDC(dc);
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);

        const RECT moved{60, 0, 78, 20};
        const auto chevron = Chevron(moved);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Pixels outside the button and the edit's edge must keep the background. In the
                // button the chevron wins over the frame column, and that over the fill. Left of
                // it, the conditions add up to the top two rows and the left two columns in the
                // control's own colour: (1, 1) is own, (5, 5) stays under.
                COLORREF want = under;
                if (x >= moved.left && x < moved.right && y >= moved.top && y < moved.bottom)
                    want = chevron.count({x, y}) ? kChevron : x == moved.left ? zqctl::kFrameColor : k.fill;
                else if (x < moved.left && y < moved.bottom && ((y == 0 && x >= 1) || x == 0 || (y == 1 && x >= 2) || (x == 1 && y >= 1)))
                    want = own;
                ASSERT_EQ(plat::test::pixel(img, x, y), want) << x << "," << y;
            }
    }
}

class XPComboTest : public ctltest::FormFixture {
protected:
    void TearDown() override {
        // The version belongs to the class, not to one combo box, so a value set by one test would
        // carry over into the next.
        TXPComboBox::SetWindowsVersion(0);
        FormFixture::TearDown();
    }
    // The form owns the combo box, so tests never delete it. The final pump lets the window paint
    // before a test looks at its pixels.
    TXPComboBox* make(vcl::TComboBoxStyle style = vcl::csDropDownList) {
        form = makeForm(300, 200);
        auto* c = new TXPComboBox(form);
        c->SetStyle(style);
        c->SetParent(form);
        c->SetBounds(10, 10, 120, 22);
        for (const char* s : {"", "", ""}) c->Items()->Add(s);
        form->Show();
        plat::test::vclPump();
        return c;
    }
    RECT button(TXPComboBox* c) {
        COMBOBOXINFO info{};
        // GetComboBoxInfo fails unless cbSize is filled in first; the zeroed structure would then
        // give an empty rectangle.
        info.cbSize = sizeof info;
        GetComboBoxInfo(c->Handle(), &info);
        return info.rcButton;
    }
    // The fill at the button's lower left, clear of the chevron and the frame line.
    COLORREF face(TXPComboBox* c) {
        plat::test::vclPump();
        RECT b = button(c);
        return plat::test::pixel(plat::test::screenshot(c->Handle(), false), b.left + 2, b.bottom - 2);
    }
    vcl::TForm* form = nullptr;
};

TEST_F(XPComboTest, FlatFrameAndTheDrawnButtonFromWindows51On) {
    TXPComboBox* c = make();
    LONG style = GetWindowLongA(c->Handle(), GWL_STYLE), ex = GetWindowLongA(c->Handle(), GWL_EXSTYLE);
    EXPECT_EQ(style & WS_BORDER, 0);
    // 0x301 joins the modal frame, window edge and client edge styles, and 0x20000 is the static
    // edge. The control must have only the last of these, with its line painted in the flat frame
    // colour.
    EXPECT_EQ(ex & 0x301, 0);
    EXPECT_EQ(ex & 0x20000, 0x20000);
    auto framed = plat::test::screenshot(c->Handle(), true);
    for (int x = 0; x < framed.width; ++x) {
        EXPECT_EQ(plat::test::pixel(framed, x, 0), zqctl::kFrameColor) << x;
        EXPECT_EQ(plat::test::pixel(framed, x, framed.height - 1), zqctl::kFrameColor) << x;
    }
    auto img = plat::test::screenshot(c->Handle(), false);
    RECT b = button(c);
    // The button is drawn from two rows above the rectangle the combo box reports, with the bottom
    // unchanged. For a top of 2 and a bottom of 20 this moves the chevron's centre row from 11 to
    // 10.
    RECT moved{b.left, b.top - 2, b.right, b.bottom};
    for (auto [x, y] : Chevron(moved)) EXPECT_EQ(plat::test::pixel(img, x, y), kChevron) << x << "," << y;
    EXPECT_EQ(plat::test::pixel(img, b.left, moved.top), zqctl::kFrameColor);
    EXPECT_EQ(plat::test::pixel(img, b.left + 2, b.bottom - 2), kNormal);
    const COLORREF own = vcl::ColorToRGB(c->Color());
    EXPECT_EQ(plat::test::pixel(img, 0, 5), own);
    EXPECT_EQ(plat::test::pixel(img, 1, 5), own);
    EXPECT_EQ(plat::test::pixel(img, 20, 0), own);
    EXPECT_EQ(plat::test::pixel(img, 20, 1), own);
}

TEST_F(XPComboTest, BeforeWindows51ItIsThePlainComboBox) {
    // This comes before make() so that the version is already in force when the window gets its
    // styles.
    TXPComboBox::SetWindowsVersion(50000);
    TXPComboBox* c = make();
    EXPECT_EQ(GetWindowLongA(c->Handle(), GWL_EXSTYLE) & 0x20000, 0);
    EXPECT_NE(face(c), kNormal);
    // The same kind of move turns the button hot in the flat look; here it must neither change the
    // state nor start tracking.
    plat::test::mouseMove(c->Handle(), button(c).left + 3, 10);
    plat::test::vclPump();
    EXPECT_EQ(c->ButtonState(), zqctl::cbsNormal);
    EXPECT_FALSE(c->Tracking());
}

TEST_F(XPComboTest, DropButtonLooksFollowInjectedInput) {
    TXPComboBox* c = make();
    HWND h = c->Handle();
    const RECT b = button(c);
    const int bx = b.left + 5, by = 8;
    HWND f = form->Handle();
    int drops = 0;
    c->OnDropDown = [&](vcl::TObject*) { ++drops; };
    // Each step starts from where the one before it ended, so the order matters. The state is what
    // the control records and the look is what it painted; checking both catches a state change
    // that never reached the screen.
    struct Step { const char* what; std::function<void()> act; int state; COLORREF look; bool dropped; };
    const Step steps[] = {
        {"move in", [&] { plat::test::mouseMove(h, bx, by); }, zqctl::cbsHot, kHot, false},
        {"press opens the list", [&] { plat::test::injectButton(h, bx, by, MouseButton::Left, true); }, zqctl::cbsPressed,
         kPressed, true},
        // The open list holds the mouse: the release is its own, the button stays pressed.
        {"release", [&] { plat::test::injectButton(h, bx, by, MouseButton::Left, false); }, zqctl::cbsPressed, kPressed,
         true},
        {"leave", [&] { plat::test::mouseMove(f, 250, 150); }, zqctl::cbsNormal, kNormal, true},
        // A press outside closes the list and is used up by it.
        {"press outside", [&] { plat::test::click(f, 250, 150); }, zqctl::cbsNormal, kNormal, false},
        {"move in again", [&] { plat::test::mouseMove(h, bx, by + 1); }, zqctl::cbsHot, kHot, false},
        {"leave again", [&] { plat::test::mouseMove(f, 250, 160); }, zqctl::cbsNormal, kNormal, false},
    };
    for (const Step& s : steps) {
        s.act();
        plat::test::vclPump();
        EXPECT_EQ(c->ButtonState(), s.state) << s.what;
        EXPECT_EQ(face(c), s.look) << s.what;
        EXPECT_EQ(c->DroppedDown(), s.dropped) << s.what;
    }
    // Only the press on the button may raise the event; the click that closes the list must not
    // raise it again.
    EXPECT_EQ(drops, 1);
}

TEST_F(XPComboTest, ReleaseInsideTurnsHotOutsideNormalAndADoubleClickIsAPress) {
    TXPComboBox* c = make();
    HWND h = c->Handle();
    struct Case { UINT msg; int x, y; WPARAM keys; int state; };
    const Case cases[] = {
        {WM_MOUSEMOVE, 10, 10, 0, zqctl::cbsHot},
        {WM_MOUSEMOVE, 10, 10, MK_LBUTTON, zqctl::cbsPressed},
        {WM_LBUTTONUP, 119, c->Height() - 1, 0, zqctl::cbsHot},  // the last pixel is inside
        {WM_LBUTTONUP, 120, 5, 0, zqctl::cbsNormal},              // one past the right edge
        {WM_LBUTTONUP, 5, c->Height(), 0, zqctl::cbsNormal},      // one below
        {WM_LBUTTONUP, 5, -1, 0, zqctl::cbsNormal},     // above, read as signed
        {WM_LBUTTONDBLCLK, 5, 5, 0, zqctl::cbsPressed}, // a second press
    };
    for (const Case& k : cases) {
        // The coordinates travel as 16-bit words, so a y of -1 is sent as 0xFFFF in the high word.
        SendMessageA(h, k.msg, k.keys, MAKELPARAM(static_cast<WORD>(k.x), static_cast<WORD>(k.y)));
        EXPECT_EQ(c->ButtonState(), k.state) << k.msg << " " << k.x << "," << k.y;
        // An open list would hold the mouse and disturb the next case, so it is closed first.
        if (c->DroppedDown()) c->SetDroppedDown(false);
    }
    // Tracking began with the mouse moves and lasts through the presses and releases until the
    // leave message, which also clears the pressed state left by the double click.
    EXPECT_TRUE(c->Tracking());
    SendMessageA(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(c->Tracking());
    EXPECT_EQ(c->ButtonState(), zqctl::cbsNormal);
}

TEST_F(XPComboTest, AHiddenParentlessComboHoldsAnotherComboBoxsHandler) {
    TXPComboBox* shown = make(vcl::csDropDown);
    auto* holder = new TXPComboBox(form);
    holder->SetVisible(false);
    holder->SetEnabled(false);
    int opened = 0;
    holder->OnDropDown = [&](vcl::TObject*) { ++opened; };
    // The holder serves only as a place to keep the handler; the count goes up through the shown
    // combo box.
    shown->OnDropDown = holder->OnDropDown;
    plat::test::click(shown->Handle(), button(shown).left + 4, 8);
    plat::test::vclPump();
    EXPECT_EQ(opened, 1);
    // HandleAllocated() only asks whether a window exists, whereas in the VCL reading Handle()
    // would try to create one.
    EXPECT_FALSE(holder->HandleAllocated());
}

TEST_F(XPComboTest, RepaintingLeavesNoGdiObjects) {
    TXPComboBox* c = make();
    // Counted after the first paint, so objects the control keeps from then on are in the
    // baseline. RDW_UPDATENOW paints within each call, so one object lost per paint would add up
    // to 1000.
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i) RedrawWindow(c->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

}  // namespace
