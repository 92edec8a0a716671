/*
 * Checks the up-down's drawing and its mouse behaviour. The look tests paint through DrawXPUpDown
 * into a memory bitmap without any window and compare pixels with the drawing rules restated here.
 * The window tests put a real control beside an edit, then read its part state, the edit's text
 * and screenshots. There the messages are pumped after each input, since the state follows from
 * handling them.
 */
#include "controls/xpupdown.h"

#include <string>
#include <utility>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "vcl/stdctrls.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TXPUpDown;

namespace {

constexpr COLORREF kGround = 0xFBCFB7, kFrame = 0xB99D7F, kArrow = 0x85614D;

plat::test::Image Draw(int w, int h, int state) {
    HDC dc = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would have no colours.
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    zqctl::DrawXPUpDown(dc, w, h, state);
    auto img = plat::test::ImageOfDC(dc);
    // The old bitmap goes back in before the deletion, as GDI does not delete a bitmap that is
    // selected into a DC. The pixels were read beforehand for the same reason.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return img;
}

// Arrow pixels from the drawing rules: x = (W - 1) / 2, y = H / 4, b = H - y - 1.
std::vector<std::pair<int, int>> Arrows(int w, int h) {
    // For 16 x 20 this gives x 7, y 5 and b 14: the upper arrow fills rows 4 to 7 and the lower
    // one rows 12 to 15. At height 21 y stays 5 and b becomes 15.
    const int x = (w - 1) / 2, y = h / 4, b = h - y - 1;
    std::vector<std::pair<int, int>> p{{x, y - 1}, {x, b + 1}};
    for (int d = -1; d <= 1; ++d) p.push_back({x + d, y}), p.push_back({x + d, b});
    for (int d = -2; d <= 2; ++d) p.push_back({x + d, y + 1}), p.push_back({x + d, b - 1});
    // The widest row of each arrow leaves out d = 0, so its middle pixel keeps the ground colour.
    for (int d : {-3, -2, -1, 1, 2, 3}) p.push_back({x + d, y + 2}), p.push_back({x + d, b - 2});
    return p;
}

TEST(XPUpDownLook, FrameGroundAndArrowsAtHeights20And21) {
    const int W = 16;
    for (int H : {20, 21}) {
        SCOPED_TRACE(H);
        auto img = Draw(W, H, zqctl::udpNone);
        auto arrows = Arrows(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The frame has no left side: at x 0 the rows between the top and bottom lines are
                // ground.
                bool frame = (y == 0 && x <= W - 2) || (x == W - 1 && y <= H - 2) || y == H - 1;
                bool arrow = false;
                for (auto [ax, ay] : arrows) arrow = arrow || (ax == x && ay == y);
                COLORREF want = arrow ? kArrow : frame ? kFrame : kGround;
                ASSERT_EQ(plat::test::pixel(img, x, y), want) << x << "," << y;
            }
    }
}

TEST(XPUpDownLook, HotAndPressedHalves) {
    const int W = 16;
    // top and bottom are the first and last painted rows of the half. Height 20 gives h' 10, so
    // rows 1 to 9 and 10 to 18; height 21 gives h' 11, so rows 1 to 10 and 10 to 19, with row 10
    // in either rectangle.
    struct Case { int h, state; int top, bottom; COLORREF pen, brush; };
    // Upper part (0, 1, W - 1, h'), lower (0, H - h', W - 1, H - 1), h' = (H + 1) / 2.
    const Case cases[] = {{20, zqctl::udpUpHot, 1, 9, 0xE4B198, 0xFDEFDD},
                          {20, zqctl::udpDownPressed, 10, 18, 0xD99285, 0xF4A58A},
                          {21, zqctl::udpUpPressed, 1, 10, 0xD99285, 0xF4A58A},
                          {21, zqctl::udpDownHot, 10, 19, 0xE4B198, 0xFDEFDD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.state);
        auto img = Draw(W, c.h, c.state);
        EXPECT_EQ(plat::test::pixel(img, 0, c.top), c.pen);
        EXPECT_EQ(plat::test::pixel(img, 0, c.bottom), c.pen);
        EXPECT_EQ(plat::test::pixel(img, W - 2, c.top + 1), c.pen);
        EXPECT_EQ(plat::test::pixel(img, 1, c.top + 1), c.brush);
        EXPECT_EQ(plat::test::pixel(img, 1, c.bottom - 1), c.brush);
        // The other half keeps the ground.
        int other = c.top == 1 ? c.h - 3 : 2;
        // Row 2 stands for the upper half and h - 3 for the lower. x 1 is clear of the arrows,
        // which span x 4 to 10 at this width.
        EXPECT_EQ(plat::test::pixel(img, 1, other), kGround);
    }
}

// An even height splits cleanly: of 20 rows, 0 to 9 are part 1 and 10 to 19 part 2. With 21 rows,
// row 10 is the middle and gives 0.
TEST(XPUpDownLook, MiddleRowOfAnOddHeightBelongsToNeitherPart) {
    EXPECT_EQ(zqctl::XPUpDownPartAt(9, 20), 1);
    EXPECT_EQ(zqctl::XPUpDownPartAt(10, 20), 2);
    EXPECT_EQ(zqctl::XPUpDownPartAt(9, 21), 1);
    EXPECT_EQ(zqctl::XPUpDownPartAt(10, 21), 0);
    EXPECT_EQ(zqctl::XPUpDownPartAt(11, 21), 2);
}

class XPUpDownTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(200, 120);
        edit = new vcl::TEdit(form);
        edit->SetParent(form);
        edit->SetBounds(10, 10, 60, 20);
        ud = new TXPUpDown(form);
        ud->SetParent(form);
        ud->SetMin(0);
        ud->SetMax(100);
        ud->SetAssociate(edit);
        // The starting value that the double click test counts from.
        ud->SetPosition(10);
        form->Show();
        plat::test::vclPump();
    }
    vcl::TForm* form = nullptr;
    vcl::TEdit* edit = nullptr;
    TXPUpDown* ud = nullptr;
};

TEST_F(XPUpDownTest, HoverAndPressFollowTheMouseAndADoubleClickStepsTwice) {
    HWND h = ud->Handle();
    const int W = ud->Width(), H = ud->Height();
    plat::test::mouseMove(h, W / 2, 2);
    plat::test::vclPump();
    EXPECT_EQ(ud->PartState(), zqctl::udpUpHot);
    EXPECT_EQ(plat::test::pixel(plat::test::screenshot(h, false), 1, 2), 0xFDEFDDu);
    plat::test::mouseMove(h, W / 2, H - 3);
    plat::test::vclPump();
    EXPECT_EQ(ud->PartState(), zqctl::udpDownHot);

    // The last argument asks for two clicks. Both must step, from 10 to 12, even though the second
    // arrives as a double click. The cursor stays on the upper half, so after release the state is
    // hot again.
    plat::test::click(h, W / 2, 2, plat::test::MouseButton::Left, {}, 2);
    plat::test::vclPump();
    EXPECT_EQ(std::string(edit->Text().c_str()), "12");
    EXPECT_EQ(ud->PartState(), zqctl::udpUpHot);

    plat::test::mouseMove(form->Handle(), 150, 100);
    plat::test::vclPump();
    EXPECT_EQ(ud->PartState(), zqctl::udpNone);
}

TEST_F(XPUpDownTest, AHorizontalUpDownPaintsNothing) {
    ud->SetOrientation(vcl::udHorizontal);
    plat::test::vclPump();
    auto img = plat::test::screenshot(ud->Handle(), false);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            COLORREF c = plat::test::pixel(img, x, y);
            // None of the three colours of the vertical look may appear anywhere in the client
            // area.
            EXPECT_TRUE(c != kGround && c != kArrow && c != kFrame) << x << "," << y;
        }
}

}  // namespace
