/*
 * Tests the radio button in two layers. The drawing helpers run on a memory bitmap, where single
 * pixels of lines, circle and face are compared with exact values. The control itself runs on a
 * live form, where screenshots and injected mouse input show how checked, disabled, focused and
 * pressed states change the picture. Screenshots follow a message pump, so that pending paints are
 * done before pixels are read.
 */
#include "controls/xpradiobutton.h"

#include <algorithm>
#include <utility>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TXPRadioButton;

namespace {

// Owns a memory context and a screen-compatible bitmap filled with bg. at() takes a fresh image on
// each call, so it sees whatever has been drawn up to then.
class RadioCanvas {
public:
    RadioCanvas(int w, int h, COLORREF bg) {
        dc_ = CreateCompatibleDC(nullptr);
        HDC screen = GetDC(nullptr);
        bmp_ = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bmp_);
        RECT r{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(bg);
        FillRect(dc_, &r, b);
        DeleteObject(b);
    }
    ~RadioCanvas() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF at(int x, int y) const { return plat::test::pixel(plat::test::ImageOfDC(dc_), x, y); }

private:
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
};

// Horizontal, vertical and 45 degree lines need no blending: both end points are included, and the
// count shows that nothing else took the colour. The last case runs from bottom right to top left
// and must set the same kind of diagonal.
TEST(RadioDrawing, PlainLinesSetExactPixels) {
    const COLORREF c = 0x123456;
    struct Case { int x0, y0, x1, y1; std::vector<std::pair<int, int>> px; };
    const Case cases[] = {{3, 1, 7, 1, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
                          {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
                          {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
                          {6, 4, 3, 1, {{3, 1}, {4, 2}, {5, 3}, {6, 4}}}};
    for (const Case& k : cases) {
        RadioCanvas cv(10, 6, 0xFFFFFF);
        zqctl::DrawAntialiasedLine(cv.dc(), k.x0, k.y0, k.x1, k.y1, c);
        int set = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) set += cv.at(x, y) == c;
        EXPECT_EQ(set, static_cast<int>(k.px.size())) << k.x0 << "," << k.y0;
        for (auto [x, y] : k.px) EXPECT_EQ(cv.at(x, y), c) << x << "," << y;
    }
}

TEST(RadioDrawing, AShallowLineBlendsBothSidesOnWhiteAndOnBlack) {
    // (0, 0) to (5, 2): D = 2 * 65536 / 5 = 26214; the accumulator after each step gives the
    // weights 102, 204, 51 (a carry: y moves down) and 153.
    const COLORREF line = RGB(0x40, 0x80, 0xC0);
    // w is the high byte of the 16-bit accumulator after the step: 26214 / 256 gives 102. At the
    // third step the sum 78642 passes 65536, which leaves 13106 and so 51, one row further down.
    struct Step { int x, y, w; };
    const Step steps[] = {{1, 0, 102}, {2, 0, 204}, {3, 1, 51}, {4, 1, 153}};
    for (COLORREF bg : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
        RadioCanvas cv(8, 4, bg);
        zqctl::DrawAntialiasedLine(cv.dc(), 0, 0, 5, 2, line);
        EXPECT_EQ(cv.at(0, 0), line);
        EXPECT_EQ(cv.at(5, 2), line);
        auto bright = [](COLORREF c) { return GetRValue(c) * 299L + GetGValue(c) * 587L + GetBValue(c) * 114L; };
        const bool brighter = bright(bg) > bright(line);
        // k is the share of the larger of the two channel values, out of 255, and the cast cuts
        // the fraction off. For red on white with k = 102 this is 64 + 102 * 191 / 255 = 140; with
        // k = 153 it is 178.
        auto blend = [&](int k) {
            auto ch = [&](int p, int l) {
                const long double inv = 1.0L / 255.0L;
                return p > l ? static_cast<int>(l + k * (p - l) * inv) : static_cast<int>(p + k * (l - p) * inv);
            };
            return RGB(ch(GetRValue(bg), GetRValue(line)), ch(GetGValue(bg), GetGValue(line)),
                       ch(GetBValue(bg), GetBValue(line)));
        };
        // On either background the pixel on the line keeps w parts of background and the one below
        // it 255 - w. Since blend() weighs the larger channel, the weight is swapped on black: for
        // w = 102 the main pixel's red is 153 * 64 / 255, cut to 38.
        for (const Step& s : steps) {
            EXPECT_EQ(cv.at(s.x, s.y), blend(brighter ? s.w : 255 - s.w)) << s.x << " bg " << bg;
            EXPECT_EQ(cv.at(s.x, s.y + 1), blend(brighter ? 255 - s.w : s.w)) << s.x << " side bg " << bg;
        }
    }
}

// The corners are the centre (7, 7) plus or minus (6, 0), (0, 6), (e, g) and (g, e); (12, 4) is 7
// + 5, 7 - 3. The centre must stay white, since only the outline is drawn.
TEST(RadioDrawing, TwelveSidedCircleOfRadiusSixHitsItsCorners) {
    RadioCanvas cv(16, 16, 0xFFFFFF);
    zqctl::DrawRadioCircle(cv.dc(), 7, 7, 6, 0x80511C);
    // e = 5, g = 3.
    for (auto [x, y] : {std::pair{13, 7}, {12, 4}, {10, 2}, {7, 1}, {4, 2}, {2, 4}, {1, 7}, {2, 10}, {4, 12}, {7, 13},
                        {10, 12}, {12, 10}})
        EXPECT_EQ(cv.at(x, y), 0x80511Cu) << x << "," << y;
    EXPECT_EQ(cv.at(7, 7), 0xFFFFFFu);
}

// Swapping x and y must not change the Normal and Pressed pictures, so each literal below for
// those looks also fixes its mirror position. The corner (0, 0), outside the circle, yields 0.
TEST(RadioDrawing, FacePicturesAreSymmetricAndSparse) {
    for (zqctl::XPLook look : {zqctl::XPLook::Normal, zqctl::XPLook::Pressed})
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) EXPECT_EQ(zqctl::RadioFacePixel(look, x, y), zqctl::RadioFacePixel(look, y, x));
    EXPECT_EQ(zqctl::RadioFacePixel(zqctl::XPLook::Normal, 4, 2), 0xDBE0E0u);
    EXPECT_EQ(zqctl::RadioFacePixel(zqctl::XPLook::Pressed, 10, 8), 0xDBEBEDu);
    EXPECT_EQ(zqctl::RadioFacePixel(zqctl::XPLook::Normal, 0, 0), 0u);
    EXPECT_EQ(zqctl::RadioFacePixel(zqctl::XPLook::Hot, 11, 6), 0x45B7F0u);
    EXPECT_EQ(zqctl::RadioFacePixel(zqctl::XPLook::Hot, 6, 6), 0xDFEFF1u);
}

class XPRadioTest : public ctltest::FormFixture {};

// With a height of 17 the circle's top T is 2 and its centre (7, 8), so the dot spans x 5..9 and y
// 6..10. The samples take its centre, its right and bottom edges and its top row, first enabled
// and then greyed.
TEST_F(XPRadioTest, TheDotOfA17PixelButtonCoversFiveByFive) {
    vcl::TForm* form = makeForm(200, 100);
    auto* r = new TXPRadioButton(form);
    r->SetParent(form);
    r->SetBounds(10, 10, 17, 17);
    form->Show();
    r->SetChecked(true);
    plat::test::vclPump();
    auto img = plat::test::screenshot(r->Handle(), false);
    EXPECT_EQ(plat::test::pixel(img, 6, 6), 0xA6DCA9u);
    EXPECT_EQ(plat::test::pixel(img, 7, 8), 0x35B938u);
    EXPECT_EQ(plat::test::pixel(img, 9, 8), 0x249624u);
    EXPECT_EQ(plat::test::pixel(img, 7, 10), 0x239626u);
    EXPECT_EQ(plat::test::pixel(img, 13, 8), 0x80511Cu);  // the circle's right corner at (7 + 6, T + 6)
    r->SetEnabled(false);
    plat::test::vclPump();
    img = plat::test::screenshot(r->Handle(), false);
    EXPECT_EQ(plat::test::pixel(img, 7, 8), 0xB5BFC0u);
    EXPECT_EQ(plat::test::pixel(img, 7, 6), 0xB7C1C2u);
    EXPECT_EQ(plat::test::pixel(img, 6, 6), 0xC1CED0u);
}

}  // namespace

namespace {

class XPRadioInputTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(200, 100);
        other = new vcl::TEdit(form);
        other->SetParent(form);
        other->SetBounds(100, 10, 80, 22);
        r = new TXPRadioButton(form);
        r->SetParent(form);
        r->SetBounds(10, 10, 60, 17);
        r->SetCaption("AB");
        form->Show();
        // Keeps the focus off the radio button, so that a test can compare it before and after it
        // gains the focus.
        other->SetFocus();
        plat::test::vclPump();
    }
    plat::test::Image shot() {
        plat::test::vclPump();
        return plat::test::screenshot(r->Handle(), false);
    }
    vcl::TForm* form = nullptr;
    vcl::TEdit* other = nullptr;
    TXPRadioButton* r = nullptr;
};

TEST_F(XPRadioInputTest, FocusRectangleHugsTheMeasuredCaption) {
    auto before = shot();
    r->SetFocus();
    auto after = shot();
    // The rectangle from the caption's extent in the control's font.
    HDC dc = GetDC(r->Handle());
    // A context from GetDC starts with the system font, so the control's own font is selected
    // before measuring; otherwise the expected width and height would be those of another font.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(r->Handle(), WM_GETFONT, 0, 0)));
    SIZE ext{};
    GetTextExtentPoint32A(dc, "AB", 2, &ext);
    SelectObject(dc, old);
    ReleaseDC(r->Handle(), dc);
    const int W = 60, H = 17;
    // The text is centred vertically and the frame clipped to the control. A text height of 13
    // gives rows 2 to 14; one of 20 gives t = 0 and b = 17. The width gets 2 extra pixels and ends
    // at 60 at the latest.
    const int l = 17, t = std::max(0, static_cast<int>(H - ext.cy) / 2), rt = std::min(W, 17 + static_cast<int>(ext.cx) + 2),
              b = std::min(H, static_cast<int>(H + ext.cy) / 2);
    // A dotted frame: every other pixel of the edge, in the phase of the window's surface.
    const int phase = plat::test::pixel(after, l, t) != plat::test::pixel(before, l, t) ? (l + t) & 1 : (l + t + 1) & 1;
    // (Focus checks the button: the dot left of the caption area changes too.)
    for (int y = 0; y < H; ++y)
        for (int x = 14; x < W; ++x) {
            const bool edge = (y == t || y == b - 1) ? (x >= l && x < rt) : (y > t && y < b - 1 && (x == l || x == rt - 1));
            const bool dot = edge && ((x + y) & 1) == phase;
            EXPECT_EQ(plat::test::pixel(after, x, y) != plat::test::pixel(before, x, y), dot) << x << "," << y;
        }
}

TEST_F(XPRadioInputTest, PressedFaceShowsTheDotOnlyWhenChecked) {
    HWND h = r->Handle();
    // Face is read at (5, 4), above the dot's rows, so it shows the same colour whether or not the
    // button is checked.
    constexpr COLORREF kPressedFace = 0xADB7B7, kDotCentre = 0x35B938;
    // The button goes down and is not released before the picture is taken; only the release
    // further down checks the control.
    plat::test::injectButton(h, 5, 5, plat::test::MouseButton::Left, true);
    auto img = shot();
    EXPECT_EQ(plat::test::pixel(img, 5, 4), kPressedFace);
    EXPECT_NE(plat::test::pixel(img, 7, 8), kDotCentre);
    plat::test::injectButton(h, 5, 5, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
    EXPECT_TRUE(r->Checked());
    plat::test::resetInput();
    plat::test::injectButton(h, 5, 5, plat::test::MouseButton::Left, true);
    img = shot();
    EXPECT_EQ(plat::test::pixel(img, 5, 4), kPressedFace);
    EXPECT_EQ(plat::test::pixel(img, 7, 8), kDotCentre);
    // Out through the bottom edge (y equal to Height) with the button held: no longer pressed.
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 17));
    EXPECT_EQ(r->CurrentLook(), zqctl::XPLook::Hot);
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 16));
    EXPECT_EQ(r->CurrentLook(), zqctl::XPLook::Pressed);
    plat::test::injectButton(h, 5, 5, plat::test::MouseButton::Left, false);
}

}  // namespace
