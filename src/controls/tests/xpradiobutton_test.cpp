#include "controls/xpradiobutton.h"

#include <utility>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TXPRadioButton;

namespace {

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
    struct Step { int x, y, w; };
    const Step steps[] = {{1, 0, 102}, {2, 0, 204}, {3, 1, 51}, {4, 1, 153}};
    for (COLORREF bg : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
        RadioCanvas cv(8, 4, bg);
        zqctl::DrawAntialiasedLine(cv.dc(), 0, 0, 5, 2, line);
        EXPECT_EQ(cv.at(0, 0), line);
        EXPECT_EQ(cv.at(5, 2), line);
        auto bright = [](COLORREF c) { return GetRValue(c) * 299L + GetGValue(c) * 587L + GetBValue(c) * 114L; };
        const bool brighter = bright(bg) > bright(line);
        auto blend = [&](int k) {
            auto ch = [&](int p, int l) {
                const long double inv = 1.0L / 255.0L;
                return p > l ? static_cast<int>(l + k * (p - l) * inv) : static_cast<int>(p + k * (l - p) * inv);
            };
            return RGB(ch(GetRValue(bg), GetRValue(line)), ch(GetGValue(bg), GetGValue(line)),
                       ch(GetBValue(bg), GetBValue(line)));
        };
        for (const Step& s : steps) {
            EXPECT_EQ(cv.at(s.x, s.y), blend(brighter ? s.w : 255 - s.w)) << s.x << " bg " << bg;
            EXPECT_EQ(cv.at(s.x, s.y + 1), blend(brighter ? 255 - s.w : s.w)) << s.x << " side bg " << bg;
        }
    }
}

TEST(RadioDrawing, TwelveSidedCircleOfRadiusSixHitsItsCorners) {
    RadioCanvas cv(16, 16, 0xFFFFFF);
    zqctl::DrawRadioCircle(cv.dc(), 7, 7, 6, 0x80511C);
    // e = 5, g = 3.
    for (auto [x, y] : {std::pair{13, 7}, {12, 4}, {10, 2}, {7, 1}, {4, 2}, {2, 4}, {1, 7}, {2, 10}, {4, 12}, {7, 13},
                        {10, 12}, {12, 10}})
        EXPECT_EQ(cv.at(x, y), 0x80511Cu) << x << "," << y;
    EXPECT_EQ(cv.at(7, 7), 0xFFFFFFu);
}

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
