/*
 * Checks the button and check box painters pixel by pixel, by drawing into an off-screen bitmap
 * and reading colours back. Each test fills a LookCanvas with a chosen background, calls the
 * drawing function on its memory context, then takes one image and compares single pixels with
 * literal colours or with a gradient formula worked out in the test. The canvas has to be filled
 * before the draw, because some expected pixels are the untouched background and the ring colours
 * are derived from it. Literals such as 0x743C00 are COLORREF values with blue in the high byte,
 * so that one is RGB(0, 60, 116).
 */
#include "controls/xpbutton_look.h"

#include <gtest/gtest.h>

#include <utility>

#include "plat/test_gdi.h"
#include "win/winapi.h"

using namespace win;
using zqctl::XPLook;

namespace {

// A memory context holding a w x h bitmap filled with bg, as the button's paint has it after
// the parent's brush.
class LookCanvas {
public:
    LookCanvas(int w, int h, COLORREF bg) : w_(w), h_(h) {
        dc_ = CreateCompatibleDC(nullptr);
        HDC screen = GetDC(nullptr);
        // The bitmap is made compatible with the screen, not with dc_: a new memory context holds
        // a 1 x 1 monochrome bitmap, and a bitmap matched to it would lose the colours under test.
        bmp_ = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bmp_);
        RECT r{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(bg);
        FillRect(dc_, &r, b);
        DeleteObject(b);
    }
    ~LookCanvas() {
        // A bitmap cannot be deleted while it is selected into a context, so the original one goes
        // back in first.
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    plat::test::Image image() const { return plat::test::ImageOfDC(dc_); }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
};

COLORREF At(const plat::test::Image& img, int x, int y) { return plat::test::pixel(img, x, y); }

// The check mark's pixels, y relative to the box's top.
const std::pair<int, int> kMark[] = {{10, 3}, {9, 4}, {10, 4}, {4, 5}, {8, 5}, {9, 5}, {10, 5}, {4, 6}, {5, 6}, {7, 6}, {8, 6},
                                     {9, 6},  {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {5, 8},  {6, 8},  {7, 8}, {6, 9}};

// Looks that draw the outer ring. Disabled is absent because its own test expects plain background
// there. The enum values of these four index the rows of the corner table below, so they must stay
// within 0..3.
const XPLook kRinged[] = {XPLook::Normal, XPLook::Default, XPLook::Hot, XPLook::Pressed};

TEST(XPButtonLook, RingBorderAndCornersForEverySizeBackgroundAndFace) {
    struct Size { int w, h; };
    const Size sizes[] = {{75, 23}, {40, 30}};
    // Background -> dark and light ring, clamped at 0 and 254.
    struct Bg { COLORREF bg, dark, light; };
    // The ring is the background shifted per channel: dark takes off 12, 14 and 15, light adds 14,
    // 16 and 29. RGB(5, 10, 240) gives dark (0, 0, 225), where red and green stop at 0, and light
    // (19, 26, 254), where blue would be 269 and stops at 254.
    const Bg bgs[] = {{RGB(0xD4, 0xD0, 0xC8), RGB(0xC8, 0xC2, 0xB9), RGB(0xE2, 0xE0, 0xE5)},
                      {RGB(5, 10, 240), RGB(0, 0, 225), RGB(19, 26, 254)},
                      {RGB(255, 255, 255), RGB(243, 241, 240), RGB(254, 254, 254)}};
    // (2,2), (W-3,2), (W-3,H-3), (2,H-3) by look.
    const COLORREF corner[4][4] = {{0xA27D55, 0xA27D55, 0x906E48, 0x93714A},
                                   {0x854D27, 0x854D27, 0x854D27, 0x854D27},
                                   {0xA19E8D, 0xA19E8D, 0x6F8483, 0x718684},
                                   {0x8E6D46, 0x927049, 0x9B774F, 0x98754D}};
    for (const Size& s : sizes)
        for (const Bg& b : bgs)
            for (bool face : {false, true})
                for (XPLook look : kRinged) {
                    int W = s.w, H = s.h;
                    LookCanvas c(W, H, b.bg);
                    // The face colour 0x0000FF is pure red, which no gradient or border here
                    // produces, so a face pixel cannot be mistaken for another part.
                    zqctl::DrawXPButtonLook(c.dc(), W, H, look, face, 0x0000FF);
                    auto img = c.image();
                    SCOPED_TRACE(testing::Message() << W << "x" << H << " bg " << std::hex << b.bg << " face "
                                                    << face << " look " << static_cast<int>(look));
                    EXPECT_EQ(At(img, 0, 0), b.bg);
                    EXPECT_EQ(At(img, W - 1, H - 1), b.bg);
                    // The ring is probed at the ends of its sides. With W = 75 the dark top runs
                    // from x = 1 to 72 and x = 73 is background again; the light bottom runs from
                    // x = 2 to 73. The left and right sides follow the same pattern in y.
                    EXPECT_EQ(At(img, 1, 0), b.dark);
                    EXPECT_EQ(At(img, W - 3, 0), b.dark);
                    EXPECT_EQ(At(img, W - 2, 0), b.bg);
                    EXPECT_EQ(At(img, 0, 1), b.dark);
                    EXPECT_EQ(At(img, 0, H - 3), b.dark);
                    EXPECT_EQ(At(img, 0, H - 2), b.bg);
                    EXPECT_EQ(At(img, 2, H - 1), b.light);
                    EXPECT_EQ(At(img, W - 2, H - 1), b.light);
                    EXPECT_EQ(At(img, W - 1, 2), b.light);
                    EXPECT_EQ(At(img, W - 1, H - 2), b.light);
                    EXPECT_EQ(At(img, 1, 1), b.dark);
                    EXPECT_EQ(At(img, W - 2, H - 2), b.light);
                    // Both ends of each border side: the straight part starts 3 pixels in from a
                    // corner, and the pixels between belong to the softened corners checked next.
                    for (auto [x, y] : {std::pair{3, 1}, {W - 4, 1}, {3, H - 2}, {W - 4, H - 2}, {1, 3}, {1, H - 4},
                                        {W - 2, 3}, {W - 2, H - 4}})
                        EXPECT_EQ(At(img, x, y), 0x743C00u) << x << "," << y;
                    // The eight corner pixels beside the border are not mirror images of each
                    // other, so each has its own literal. They do not vary with background, face
                    // or look.
                    EXPECT_EQ(At(img, 1, 2), 0xA79579u);
                    EXPECT_EQ(At(img, 2, 1), 0xA79579u);
                    EXPECT_EQ(At(img, W - 2, 2), 0xA8957Au);
                    EXPECT_EQ(At(img, W - 3, 1), 0x9F8766u);
                    EXPECT_EQ(At(img, W - 2, H - 3), 0xA28B6Au);
                    EXPECT_EQ(At(img, W - 3, H - 2), 0xA38C6Cu);
                    EXPECT_EQ(At(img, 1, H - 3), 0x9F8665u);
                    EXPECT_EQ(At(img, 2, H - 2), 0xAA987Du);
                    const COLORREF* k = corner[static_cast<int>(look)];
                    EXPECT_EQ(At(img, 2, 2), k[0]);
                    EXPECT_EQ(At(img, W - 3, 2), k[1]);
                    EXPECT_EQ(At(img, W - 3, H - 3), k[2]);
                    EXPECT_EQ(At(img, 2, H - 3), k[3]);
                    // The pixel right of the top left corner belongs to the face in the Normal
                    // look, so a face colour replaces it. For Pressed the same holds at the bottom
                    // left.
                    if (look == XPLook::Normal)
                        EXPECT_EQ(At(img, 3, 2), face ? 0x0000FFu : 0xDDCFC0u);
                    if (look == XPLook::Pressed)
                        EXPECT_EQ(At(img, 3, H - 3), face ? 0x0000FFu : 0xCBC1B2u);
                }
}

// Recomputes each gradient with the integer division the painter must match, so rounding counts as
// well as the end colours. Two heights are used because every divisor depends on H. Column 20
// stands for the middle of the face, away from the side lines.
TEST(XPButtonLook, GradientFacesFollowTheirRowFormulas) {
    for (int H : {23, 30}) {
        const int W = 75;
        SCOPED_TRACE(H);
        {
            LookCanvas c(W, H, 0xC8D0D4);
            zqctl::DrawXPButtonLook(c.dc(), W, H, XPLook::Normal, false, 0);
            auto img = c.image();
            // At H = 23 the divisor is 15. Row 4 has k = 2 and gives RGB(253, 253, 253), since 42
            // / 15 is cut to 2; row 17 has k = 15, the full change, and gives RGB(240, 240, 234).
            // The three rows below it are fixed shades.
            for (int y = 4; y <= H - 6; ++y) {
                int k = y - 2;
                EXPECT_EQ(At(img, 20, y), RGB(255 - 15 * k / (H - 8), 255 - 15 * k / (H - 8), 255 - 21 * k / (H - 8)));
            }
            EXPECT_EQ(At(img, 20, H - 3), 0xC5D0D6u);
            EXPECT_EQ(At(img, 20, H - 4), 0xD6DFE2u);
            EXPECT_EQ(At(img, 20, H - 5), 0xE6EBECu);
            // The two columns at the right edge run their own gradients, starting at rows 3 and 4.
            // At H = 23 the first sample is RGB(252, 251, 250) and the second RGB(244, 242, 239).
            int k = 5 - 3;
            EXPECT_EQ(At(img, W - 4, 5), RGB(254 - 21 * k / (H - 8), 254 - 23 * k / (H - 8), 253 - 29 * k / (H - 8)));
            k = 6 - 4;
            EXPECT_EQ(At(img, W - 3, 6), RGB(246 - 19 * k / (H - 9), 244 - 18 * k / (H - 9), 242 - 26 * k / (H - 9)));
        }
        for (bool face : {false, true}) {
            LookCanvas c(W, H, 0xC8D0D4);
            zqctl::DrawXPButtonLook(c.dc(), W, H, XPLook::Hot, face, 0x0000FF);
            auto img = c.image();
            // The hot look keeps its orange and yellow lines with a face colour too.
            EXPECT_EQ(At(img, 20, 2), 0xCFF0FFu);
            EXPECT_EQ(At(img, 20, H - 3), 0x0097E5u);
            EXPECT_EQ(At(img, 20, H - 5), 0xE6EBECu);
            // The orange side line reaches its full change at y = H - 4, where k equals H - 7 and
            // the colour is RGB(248, 178, 48). Row 3 is left out here and sampled at x = 20 below.
            for (int y = 3; y <= H - 4; ++y) {
                int k = y - 3;
                if (y != 3 && y != H - 3)
                    EXPECT_EQ(At(img, 3, y), RGB(253 - 5 * k / (H - 7), 216 - 38 * k / (H - 7), 137 - 89 * k / (H - 7)))
                        << y;
            }
            EXPECT_EQ(At(img, 20, 3), RGB(253, 216, 137));
            // The hot face starts two rows later than the Normal formula but ends on the same
            // RGB(240, 240, 234) at y = H - 6. With a face colour the whole span is flat.
            for (int y = 4; y <= H - 6; ++y) {
                int k = y - 4;
                EXPECT_EQ(At(img, 20, y),
                          face ? 0x0000FFu : RGB(252 - 12 * k / (H - 10), 252 - 12 * k / (H - 10), 251 - 17 * k / (H - 10)));
            }
        }
        {
            LookCanvas c(W, H, 0xC8D0D4);
            zqctl::DrawXPButtonLook(c.dc(), W, H, XPLook::Default, false, 0);
            auto img = c.image();
            EXPECT_EQ(At(img, 20, 2), 0xFFE7CEu);
            EXPECT_EQ(At(img, 20, H - 3), 0xEE8269u);
            // k equals H - 7 here, so the division is exact and the row shows the end colour
            // RGB(137, 173, 228) at either height.
            int k = H - 4 - 3;
            EXPECT_EQ(At(img, 20, H - 4), RGB(188 - 51 * k / (H - 7), 212 - 39 * k / (H - 7), 246 - 18 * k / (H - 7)));
            EXPECT_EQ(At(img, 20, 3), RGB(188, 212, 246));
        }
        {
            LookCanvas c(W, H, 0xC8D0D4);
            zqctl::DrawXPButtonLook(c.dc(), W, H, XPLook::Pressed, false, 0);
            auto img = c.image();
            EXPECT_EQ(At(img, 20, 2), 0xC1CCD1u);
            EXPECT_EQ(At(img, 20, 3), 0xCFD8DCu);
            EXPECT_EQ(At(img, 20, H - 4), 0xE3E9EAu);
            EXPECT_EQ(At(img, 20, H - 3), 0xEEF1F2u);
            // Three gradients share the divisor H - 9: the face and the shaded columns at x = 2
            // and x = W - 3. Row H - 5 has k = H - 9, so the face ends on RGB(224, 224, 215).
            for (int y = 4; y <= H - 5; ++y) {
                int k = y - 4;
                EXPECT_EQ(At(img, 20, y), RGB(229 - 5 * k / (H - 9), 228 - 4 * k / (H - 9), 221 - 6 * k / (H - 9)));
                EXPECT_EQ(At(img, 2, y), RGB(218 - 4 * k / (H - 9), 216 - 4 * k / (H - 9), 207 - 6 * k / (H - 9)));
                EXPECT_EQ(At(img, W - 3, y), RGB(230 - 4 * k / (H - 9), 230 - 4 * k / (H - 9), 225 - 7 * k / (H - 9)));
            }
        }
    }
}

TEST(XPButtonLook, DisabledLookHasNoRingAndMirroredCorners) {
    const int W = 40, H = 30;
    const COLORREF bg = 0x123456;
    LookCanvas c(W, H, bg);
    int captions = 0;
    // A face colour is passed on purpose to show that this look ignores it. The callback counts
    // how often the painter asks for the caption, which must be once even when disabled.
    zqctl::DrawXPButtonLook(c.dc(), W, H, XPLook::Disabled, true, 0x0000FF, [&] { ++captions; });
    auto img = c.image();
    EXPECT_EQ(captions, 1);
    EXPECT_EQ(At(img, 1, 0), bg);
    EXPECT_EQ(At(img, 0, 5), bg);
    EXPECT_EQ(At(img, W - 1, 5), bg);
    EXPECT_EQ(At(img, 10, 10), 0xEAF4F5u);  // no face colour when disabled
    EXPECT_EQ(At(img, 10, 1), 0xBAC7C9u);
    EXPECT_EQ(At(img, 1, 10), 0xBAC7C9u);
    // Runs the same corner checks in all four corners by reflecting coordinates: with W = 40, X(1)
    // is 1 on the left and 38 on the right.
    for (auto [mx, my] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        auto X = [&](int x) { return mx ? W - 1 - x : x; };
        auto Y = [&](int y) { return my ? H - 1 - y : y; };
        EXPECT_EQ(At(img, X(1), Y(2)), 0xC7D5D8u);
        EXPECT_EQ(At(img, X(2), Y(1)), 0xC7D5D8u);
        EXPECT_EQ(At(img, X(2), Y(2)), 0xCAD6D8u);
        EXPECT_EQ(At(img, X(3), Y(2)), 0xDEE9EAu);
        EXPECT_EQ(At(img, X(2), Y(3)), 0xDEE9EAu);
        // The fill (2, 2, W - 1, H - 1) reaches (W - 2, H - 2) only.
        EXPECT_EQ(At(img, X(1), Y(1)), mx && my ? 0xEAF4F5u : bg);
    }
}

// Has no pixel checks: it passes when every call returns. Heights 7 to 10 each make one of the
// divisors zero, which would stop the program in an integer division, and 1 and 4 make them
// negative.
TEST(XPButtonLook, TinyButtonsDrawWithoutFault) {
    // The gradients divide by H - 7 .. H - 10; low buttons must still draw.
    for (int h : {1, 4, 7, 8, 9, 10})
        for (XPLook look : {XPLook::Normal, XPLook::Default, XPLook::Hot, XPLook::Pressed, XPLook::Disabled}) {
            LookCanvas c(12, h, 0xFFFFFF);
            zqctl::DrawXPButtonLook(c.dc(), 12, h, look, false, 0);
        }
}

TEST(XPCheckBoxLook, BoxDiagonalsAndCheckMarkAtEveryHeight) {
    const COLORREF bg = 0x00FF00;
    // u and v count from the box's inner top left pixel, 0..10 each way; c is the colour without a
    // check mark.
    struct Sample { XPLook look; int u, v; COLORREF c; };
    const Sample samples[] = {{XPLook::Normal, 0, 0, 0xD7DCDC},  {XPLook::Normal, 3, 0, 0xD9DEDE},
                              {XPLook::Normal, 5, 5, 0xEFF1F1},  {XPLook::Normal, 10, 10, 0xFFFFFF},
                              {XPLook::Pressed, 0, 2, 0xA7B0B0}, {XPLook::Pressed, 4, 5, 0xC5D1D2},
                              {XPLook::Pressed, 10, 9, 0xDFEFF1}, {XPLook::Hot, 0, 0, 0xCFF0FF},
                              {XPLook::Hot, 1, 9, 0x63C8FB},      {XPLook::Hot, 2, 2, 0xE3E7E7},
                              {XPLook::Hot, 8, 8, 0xE3E7E7},      {XPLook::Hot, 9, 10, 0x33B4F8},
                              {XPLook::Hot, 10, 10, 0x30B3F8}};
    for (int height : {13, 17, 20}) {
        // The 13 pixel box is centred with the odd pixel left below: heights 13, 17 and 20 give
        // top 0, 2 and 3.
        const int top = (height - 13) / 2;
        for (bool checked : {false, true})
            for (const Sample& s : samples) {
                SCOPED_TRACE(testing::Message() << height << " " << checked << " " << static_cast<int>(s.look) << " "
                                                << s.u << "," << s.v);
                LookCanvas c(20, height, bg);
                zqctl::DrawXPCheckBoxBox(c.dc(), top, s.look, checked);
                auto img = c.image();
                EXPECT_EQ(At(img, 1, top), 0x80511Cu);
                EXPECT_EQ(At(img, 13, top + 12), 0x80511Cu);
                EXPECT_EQ(At(img, 0, top), bg);
                EXPECT_EQ(At(img, 14, top), bg);
                // The border lies at x = 1 and at the box's row 0, hence the offsets 2 and 1.
                // Among the samples only Normal's (5, 5) falls on the mark, at (7, 6), so it alone
                // changes colour when checked.
                const int px = 2 + s.u, py = 1 + s.v;
                bool onMark = false;
                for (auto [mx, my] : kMark) onMark = onMark || (mx == px && my == py);
                EXPECT_EQ(At(img, px, top + py), checked && onMark ? 0x21A121u : s.c);
                if (checked) EXPECT_EQ(At(img, 10, top + 3), 0x21A121u);
                if (checked) EXPECT_EQ(At(img, 6, top + 9), 0x21A121u);
                if (checked) {
                    EXPECT_EQ(At(img, 4, top + 7), 0x21A121u);
                    EXPECT_EQ(At(img, 8, top + 7), 0x21A121u);
                    // The notch between the mark's two arms and the pixel left of its short arm
                    // must stay clear.
                    EXPECT_NE(At(img, 6, top + 6), 0x21A121u);
                    EXPECT_NE(At(img, 3, top + 5), 0x21A121u);
                }
            }
    }
}

TEST(XPCheckBoxLook, DisabledCheckedBoxIsAGreyFrameAndGreyMark) {
    const COLORREF bg = 0x336699;
    LookCanvas c(20, 17, bg);
    zqctl::DrawXPCheckBoxBox(c.dc(), 2, XPLook::Disabled, true);
    auto img = c.image();
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(At(img, 1 + i, 2), 0xBBC8CAu);
        EXPECT_EQ(At(img, 1 + i, 14), 0xBBC8CAu);
        EXPECT_EQ(At(img, 1, 2 + i), 0xBBC8CAu);
        EXPECT_EQ(At(img, 13, 2 + i), 0xBBC8CAu);
    }
    EXPECT_EQ(At(img, 3, 4), bg);  // the inside keeps the parent's background
    // With top = 2 these are the mark's entries (10, 3), (5, 8) and (6, 9).
    EXPECT_EQ(At(img, 10, 5), 0xBBC8CAu);
    EXPECT_EQ(At(img, 5, 10), 0xBBC8CAu);
    EXPECT_EQ(At(img, 6, 11), 0xBBC8CAu);
}

}  // namespace
